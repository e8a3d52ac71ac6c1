#pragma once

// The player's active question as the study companion sees it: lettered choices in the shown
// order, the student's response and the model answer in "B) text" form, and at most six
// images (passage, question, then option images, each URL once).

#include <QString>

#include <optional>

#include "app/core/yenna_study_context.h"
#include "app/questions/player/test_session_controller.h"

namespace lumora {

// None when the state has no current question.
std::optional<YennaStudyContext> buildPlayerStudyContext(const TestSessionState& state,
                                                         const QString& routeSubject);

}  // namespace lumora
