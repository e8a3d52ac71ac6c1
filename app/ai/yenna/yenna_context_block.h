#pragma once

// The active question as the text that opens every request to the companion's model, and the
// essay player's question as an active question.

#include <QString>

#include <optional>

#include "app/core/yenna_study_context.h"

namespace lumora {

class StudyCompanion;

namespace essays {
struct EssayPlayerState;
class EssayPlayerController;
}  // namespace essays

// The "### Active Study Context" block: the fields present, each section once, trimmed.
QString buildYennaContextBlock(const YennaStudyContext& context);

// The essay player's current question with the student's draft (or the graded answer) and the
// latest grading; none without a loaded set or with the index outside its questions.
std::optional<YennaStudyContext> buildEssayStudyContext(const essays::EssayPlayerState& state,
                                                        const QString& draftText);

// A score as the context prints it: whole numbers with ".0" ("8.0"), others in their
// shortest form ("7.25").
QString yennaScoreText(double value);

// Hands the player's current question to the companion, owned by `owner` (the screen). Keeps
// the previous context when none results; never throws.
void pushEssayContextToYenna(StudyCompanion* companion, const essays::EssayPlayerController& player,
                             const void* owner);

}  // namespace lumora
