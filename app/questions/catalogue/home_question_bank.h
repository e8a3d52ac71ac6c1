#pragma once

// What the home and settings screens take from the question bank: the continue-learning
// choice and its location, the exams tile's rule, the catalogue refreshes of the first frame
// and of pull-to-refresh, the subject selection, the special events section with the home's
// actions, and the settings' reading-passage goal gate.
//
//   const auto choice = chooseContinueCard(catalogue->state());
//   if (choice) { ...card for choice->test or choice->essaySet, button to choice->location... }

#include <QCoroTask>
#include <QString>

#include <optional>

#include "app/core/async_value.h"
#include "app/core/provider_scope.h"
#include "app/data/feature_flags.h"
#include "app/data/student_profile.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/questions/catalogue/subjects_catalog_controller.h"

class QWidget;

namespace lumora {

inline const QString kExamsFeatureKey = QStringLiteral("mcqs.exams");
inline const QString kExamsLocation = QStringLiteral("/exams");
inline const QString kQuestionBankTab = QStringLiteral("/tolmi");

// The item the continue-learning card resumes: exactly one of a test and an essay set.
struct ContinueCardChoice {
  std::optional<TestListItem> test;
  std::optional<EssayCatalogEntry> essaySet;
  // The subject's name among the summaries' subjects (the test's subject, the set's unit).
  std::optional<QString> subjectLabel;
  // Completed items read "Try again", the others "Continue".
  bool completed = false;
  // What the card's button pushes (no extra object): the player with the test's title,
  // subject and split in the query, or "/essays/set/" + the set's id.
  QString location;

  QString buttonText() const {
    return completed ? QStringLiteral("Try again") : QStringLiteral("Continue");
  }
};

// The unfinished test, else the unfinished essay set, else the completed test, else the
// completed essay set; none while the card is dismissed or there is nothing to resume.
std::optional<ContinueCardChoice> chooseContinueCard(const SubjectsCatalogState& state);

// The exams tile shows only while the feature list has a value in which "mcqs.exams" is on.
bool examsTileShown(const AsyncValue<FeatureFlags>& features);
bool examsTileShown(ProviderScope& scope);

// After the home's first frame: the catalogue refresh without force, not awaited.
void startHomeCatalogue(ProviderScope& scope);
// The question-bank half of pull-to-refresh: the catalogue refresh with force.
QCoro::Task<void> refreshHomeCatalogue(ProviderScope& scope);
// Dismisses the continue card until the catalogue controller is built anew.
void hideHomeContinueCard(ProviderScope& scope);

// Opens `slug`'s page in the MCQ browser (not awaited); the caller then opens "/tolmi".
void selectHomeSubject(ProviderScope& scope, const QString& slug);

// The special events section with the home's actions: both practice actions run
// startEventPractice on `home`; opening a subject selects it and opens "/tolmi".
SpecialEventsSection* buildHomeEventsSection(QWidget* home, ProviderScope* scope,
                                             const SpecialEvents& events,
                                             QWidget* parent = nullptr);

// Whether the settings' daily goal offers a reading-passage target: only to a student
// eligible for reading passages (an empty profile is not).
bool settingsOffersPassageGoal(const StudentProfile& profile);

}  // namespace lumora
