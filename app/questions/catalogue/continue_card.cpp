// The continue-learning choice on its own, without the home's views, so that the command-line
// tools can link it.

#include "app/core/route_location.h"
#include "app/questions/catalogue/home_question_bank.h"
#include "app/questions/lists/test_locations.h"

namespace lumora {
namespace {

std::vector<StudentSubject> subjectsOf(const SubjectsCatalogState& state) {
  std::vector<StudentSubject> subjects;
  for (const SubjectCardSummary& summary : state.summaries) {
    subjects.push_back(summary.subject);
  }
  return subjects;
}

// A total of zero never counts as finished: 10 of 10 is, 0 of 0 is not.
bool finished(std::int64_t done, std::int64_t total) {
  return total >= 1 && done >= total;
}

}  // namespace

// Either sign is enough: a set with 5 of 5 questions solved is completed even while its last
// status is "in_progress".
bool isEssaySetCompleted(const EssayCatalogEntry& set) {
  return set.lastStatus == QStringLiteral("completed") ||
         (set.questionCount >= 1 && set.solvedQuestions >= set.questionCount);
}

// Completion is ruled out first, so a set is never both completed and in progress.
bool isEssaySetInProgress(const EssayCatalogEntry& set) {
  return !isEssaySetCompleted(set) &&
         (set.lastStatus == QStringLiteral("in_progress") || set.solvedQuestions > 0);
}

std::optional<ContinueCardChoice> chooseContinueCard(const SubjectsCatalogState& state) {
  if (state.continueHidden || (!state.continueTest && !state.continueEssay)) {
    return std::nullopt;
  }
  const bool testOpen = state.continueTest && !state.continueTest->isCompleted;
  const bool essayOpen = state.continueEssay && !isEssaySetCompleted(*state.continueEssay);
  // An open test wins over any essay set, and a completed test wins only when no essay set is
  // open. With a completed test and an open set this is false and the set is chosen. False also
  // implies that a set exists, which the else branch relies on when it dereferences continueEssay.
  const bool useTest = testOpen || (!essayOpen && state.continueTest);
  ContinueCardChoice choice;
  const std::vector<StudentSubject> subjects = subjectsOf(state);
  if (useTest) {
    const TestListItem& test = *state.continueTest;
    choice.test = test;
    choice.subjectLabel = findSubjectNameBySlug(test.subject, subjects);
    // The counts matter here but not in the choice above: a test with 10 of 10 answered and
    // isCompleted unset is still chosen as open, yet its button reads "Try again".
    choice.completed = test.isCompleted || finished(test.answeredCount, test.questionCount);
    choice.location = practiceTestLocation(test);
  } else {
    const EssayCatalogEntry& set = *state.continueEssay;
    choice.essaySet = set;
    choice.subjectLabel = findSubjectNameBySlug(set.unitId, subjects);
    choice.completed = isEssaySetCompleted(set) || finished(set.solvedQuestions, set.questionCount);
    choice.location = QStringLiteral("/essays/set/") + encodeUriComponent(set.id);
  }
  return choice;
}

}  // namespace lumora
