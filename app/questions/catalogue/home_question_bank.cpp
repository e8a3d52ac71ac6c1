/*
 * Connects the home and settings screens to the question bank by reading controllers and caches
 * from the caller's ProviderScope. Refreshes and the subject selection go to those controllers,
 * which keep the state; nothing is stored here. The events section gets callbacks that outlast the
 * building call, so they hold the home weakly and the scope as a plain pointer.
 */
#include "app/questions/catalogue/home_question_bank.h"

#include <QPointer>
#include <QWidget>

#include "app/core/navigator.h"
#include "app/data/student_features_repository.h"
#include "app/data/subject_icon_cache.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/practice_sets/random_practice.h"
#include "app/ui/subject_avatar.h"

namespace lumora {

bool examsTileShown(const AsyncValue<FeatureFlags>& features) {
  // While the flags have no value the tile stays hidden, as it does when the flag is absent from
  // the list.
  if (!features.value) {
    return false;
  }
  const FeatureFlag* flag = features.value->find(kExamsFeatureKey);
  return flag && flag->enabled;
}

bool examsTileShown(ProviderScope& scope) {
  return examsTileShown(scope.read(featureFlagsProvider));
}

void startHomeCatalogue(ProviderScope& scope) {
  // A QCoro task starts running when called and goes on after its handle is destroyed, so dropping
  // it here does not cancel the refresh.
  auto refreshing = scope.read(subjectsCatalogControllerProvider)->refreshSubjectsCatalog(false);
  Q_UNUSED(refreshing);
}

QCoro::Task<void> refreshHomeCatalogue(ProviderScope& scope) {
  // The shared pointer lives in the coroutine's frame and keeps the controller alive until the
  // refresh ends.
  std::shared_ptr<SubjectsCatalogController> catalogue =
      scope.read(subjectsCatalogControllerProvider);
  auto refreshing = catalogue->refreshSubjectsCatalog(true);
  co_await refreshing;
}

void hideHomeContinueCard(ProviderScope& scope) {
  scope.read(subjectsCatalogControllerProvider)->hideContinueCard();
}

void selectHomeSubject(ProviderScope& scope, const QString& slug) {
  auto selecting = scope.read(mcqBrowserProvider)->selectBrowserSubject(slug);
  Q_UNUSED(selecting);
}

SpecialEventsSection* buildHomeEventsSection(QWidget* home, ProviderScope* scope,
                                             const SpecialEvents& events, QWidget* parent) {
  // Becomes null when the home is destroyed, so a late callback can tell. The scope has no such
  // guard and must outlive the section.
  QPointer<QWidget> screen(home);
  const auto practice = [screen, scope](const SpecialEvent& event,
                                        std::optional<SpecialEventSubject> subject) {
    if (!screen) {
      return;
    }
    auto flow = startEventPractice(screen, scope, event, std::move(subject));
    Q_UNUSED(flow);
  };
  // Both practice actions share one handler; an event started without a subject passes nullopt.
  return new SpecialEventsSection(
      events,
      [practice](const SpecialEvent& event, const SpecialEventSubject& subject) {
        practice(event, subject);
      },
      [practice](const SpecialEvent& event) { practice(event, std::nullopt); },
      [screen, scope](const QString& slug) {
        // The subject is selected before the tab opens, and it stays selected even if no navigator
        // is found.
        selectHomeSubject(*scope, slug);
        if (Navigator* navigator = screen ? Navigator::of(screen) : nullptr) {
          navigator->goToTabByPath(kQuestionBankTab);
        }
      },
      subjectIconSourceOf(scope->read(subjectIconCacheProvider)), parent ? parent : home);
}

bool settingsOffersPassageGoal(const StudentProfile& profile) {
  return isUrtEligible(profile);
}

}  // namespace lumora
