#pragma once

// Random practice over a special event: the backend samples questions from the event's tests
// (one subject's or all) and the drawn set opens in the player as the route's extra object. The
// draw itself is StudyRepository::drawEventRandomPractice; startEventPractice is the whole flow
// behind an event card's practice buttons (draw at once, or the panel first).
//
//   auto flow = startEventPractice(homeScreen, scope, event, subject);

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/data/backend_client.h"
#include "app/questions/catalogue/special_events.h"
#include "app/questions/player/practice_test.h"

class QWidget;

namespace lumora {

class ProviderScope;

inline const QString kRandomPracticeProcedure =
    QStringLiteral("web_get_special_event_practice_questions");
inline const QString kRandomPracticeOffline = QStringLiteral(
    "Randomized practice tests require an internet connection to sample live questions.");
inline const QString kRandomPracticeSetPrefix = QStringLiteral("random_event_");
inline const QString kAllSubjectsLabel = QStringLiteral("All Subjects");
inline constexpr int kRandomPracticeMaxLimit = 100;
inline constexpr std::size_t kRandomPracticeMaxTestIds = 200;
// How long the flow's messages show.
inline constexpr int kRandomPracticeMessageMs = 3000;

inline const QString kPracticeDrawFailed =
    QStringLiteral("Unable to generate practice questions right now. Please try again.");
// "No practice questions are available for " + label + " yet."
QString noQuestionsAvailableText(const QString& label);

// The slug sent: trimmed when not blank, else "all".
QString randomPracticeDrawSlug(const std::optional<QString>& subjectSlug);
// The set id's slug part: lower case, every run outside a-z, 0-9 and "_" made one "_", "all"
// when nothing is left.
QString randomPracticeSlugPart(const QString& slug);
// Positive ids, the first of repeats, at most 200.
std::vector<std::int64_t> randomPracticeTestIds(const std::vector<std::int64_t>& ids);
// "p_event_id", "p_subject_slug", "p_limit" (clamped to 1..100), then "p_test_ids" only when
// the cleaned list is not empty.
BackendJson randomPracticeDrawParams(std::int64_t eventId,
                                     const std::optional<QString>& subjectSlug, int limit,
                                     const std::optional<std::vector<std::int64_t>>& testIds);
// The set from the procedure's answer (an object with "test" and "questions", or a bare list of
// questions); the questions keep their own "test_id", else take the set id.
PracticeTest randomPracticeSetFromAnswer(const BackendJson& answer, const QString& setId,
                                         const QString& fallbackTitle,
                                         const QString& fallbackSubject);

// Sums of the tests' question counts: every subject of the event, or one subject.
std::int64_t eventPracticeQuestionCount(const SpecialEvent& event);
std::int64_t subjectPracticeQuestionCount(const SpecialEventSubject& subject);

// The flow of an event's practice action on `screen` (the home): nothing to draw shows the
// "are available" message; a forced event draws at once, another opens the panel; the set then
// opens in the player. Messages and navigation only while the screen is still shown.
QCoro::Task<void> startEventPractice(QWidget* screen, ProviderScope* scope, SpecialEvent event,
                                     std::optional<SpecialEventSubject> subject);

}  // namespace lumora
