/*
 * Fills the shell's page table with builders that turn a matched route into a new screen, taking
 * the services from the provider scope. Most builders only pass route values on. The practice-test
 * player also shares state: pages with equal arguments get the same session controller from the
 * scope, a process-wide map counts the pages of each controller, and destroying the last one
 * invalidates its entry.
 */
#include "app/questions/question_pages.h"

#include <any>
#include <map>
#include <memory>

#include "app/core/page_builders.h"
#include "app/core/provider_scope.h"
#include "app/core/study_services.h"
#include "app/data/subject_icon_cache.h"
#include "app/questions/exams/exam_results_screen.h"
#include "app/questions/exams/exams_list_screen.h"
#include "app/questions/exams/timed_exam_player_screen.h"
#include "app/questions/lists/mcq_browser_screen.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/questions/practice_sets/practice_list_screens.h"
#include "app/ui/subject_avatar.h"

namespace lumora {
namespace {

// The route's exam id; 0 when it is not a number.
std::int64_t examIdOf(const RouteMatch& match) {
  bool ok = false;
  const std::int64_t id = match.param(QStringLiteral("examId")).toLongLong(&ok);
  return ok ? id : 0;
}

// Pages showing each open session; a page opened again during the old one's exit shares it.
using SessionPages = std::map<std::weak_ptr<TestSessionController>, int,
                              std::owner_less<std::weak_ptr<TestSessionController>>>;
// The keys are weak pointers, so counting a session doesn't keep it alive. They are ordered by
// owner, which stays valid after the controller is gone, so a page closing late still finds its
// count. There is no lock: pages are created and destroyed on the GUI thread.
SessionPages& sessionPages() {
  static SessionPages pages;
  return pages;
}

// The session ends with the last page that shows it: a test opened again loads afresh and
// resumes from its saved progress.
void disposeWithLastPage(ProviderScope& scope, const TestPlayerArgs& args,
                         const std::shared_ptr<TestSessionController>& controller, QObject* page) {
  std::weak_ptr<TestSessionController> weak = controller;
  ++sessionPages()[weak];
  // The signal comes from the QObject destructor, when the screen's own part is already gone, so
  // the handler works only with what it captured. The scope is captured by address and must
  // outlive every player page.
  QObject::connect(page, &QObject::destroyed, [scope = &scope, args, weak] {
    auto it = sessionPages().find(weak);
    // With two pages open the first close lowers the count from 2 to 1 and stops here; the second
    // reaches 0 and goes on.
    if (it == sessionPages().end() || --it->second > 0) {
      return;
    }
    sessionPages().erase(it);
    const std::shared_ptr<TestSessionController> current = weak.lock();
    const auto& entry = testSessionControllerProvider(args);
    // The entry may have been invalidated and built again for the same arguments in the meantime;
    // a newer controller must not be ended by an old page. Checking existence first keeps the
    // lookup from creating an entry.
    if (current && scope->exists(entry) && scope->notifier(entry) == current) {
      scope->invalidate(entry);
    }
  });
}

}  // namespace

void registerQuestionPages(PageBuilderTable& pages) {
  pages.add(RouteId::mcqBrowser, [](const RouteMatch&, ProviderScope& scope) -> QWidget* {
    return new McqBrowserScreen(scope.read(mcqBrowserProvider),
                                subjectIconSourceOf(scope.read(subjectIconCacheProvider)));
  });
  pages.add(RouteId::savedQuestions, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    return new SavedQuestionsScreen(&scope, match.location.queryValue(QStringLiteral("subject")));
  });
  pages.add(RouteId::mistakes, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    return new MistakesScreen(&scope, match.location.queryValue(QStringLiteral("subject")));
  });
  pages.add(RouteId::testPlayer, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    const TestPlayerRouteArgs route = testPlayerArgsOf(match);
    TestPlayerArgs args;
    args.testId = route.testId;
    args.title = route.title;
    args.subject = route.subject;
    args.isUrt = route.split;
    // A practice set built by its opener travels with the page, never in the location.
    if (const auto* test = std::any_cast<std::shared_ptr<const PracticeTest>>(&match.extra)) {
      // The pointer form of any_cast gives null instead of throwing when the route carries
      // something else, so a page without a ready set opens by its other arguments. The arguments
      // must be complete before they serve as the provider key below.
      args.initialTest.ptr = *test;
    }
    const std::optional<QString> start = match.location.queryValue(QStringLiteral("questionId"));
    auto controller = scope.notifier(testSessionControllerProvider(args));
    auto* screen =
        new PracticeTestPlayerScreen(args, start, controller, scope.read(studyCompanionProvider));
    disposeWithLastPage(scope, args, controller, screen);
    return screen;
  });
  pages.add(RouteId::exams, [](const RouteMatch&, ProviderScope& scope) -> QWidget* {
    ProviderScope* shared = &scope;
    return new ExamsListScreen(scope.read(examRepositoryProvider), scope.read(clockProvider),
                               [shared] {
                                 // Read on each call, not when the page is built, so the screen
                                 // gets the subjects as they stand then; the list is empty while
                                 // there is no value.
                                 const auto subjects = shared->read(studentSubjectsProvider);
                                 return subjects.value.value_or(std::vector<StudentSubject>{});
                               });
  });
  pages.add(RouteId::examSession, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    return new TimedExamPlayerScreen(examIdOf(match), TimedExamController::servicesOf(scope));
  });
  pages.add(RouteId::examResults, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    return new ExamResultsScreen(examIdOf(match), scope.read(examRepositoryProvider));
  });
}

}  // namespace lumora
