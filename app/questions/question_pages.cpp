#include "app/questions/question_pages.h"

#include <any>

#include "app/core/page_builders.h"
#include "app/core/provider_scope.h"
#include "app/core/study_services.h"
#include "app/questions/player/practice_test_player_screen.h"

namespace lumora {

void registerQuestionPages(PageBuilderTable& pages) {
  pages.add(RouteId::testPlayer, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    const TestPlayerRouteArgs route = testPlayerArgsOf(match);
    TestPlayerArgs args;
    args.testId = route.testId;
    args.title = route.title;
    args.subject = route.subject;
    args.isUrt = route.split;
    // A practice set built by its opener travels with the page, never in the location.
    if (const auto* test = std::any_cast<std::shared_ptr<const PracticeTest>>(&match.extra)) {
      args.initialTest.ptr = *test;
    }
    const std::optional<QString> start = match.location.queryValue(QStringLiteral("questionId"));
    auto controller = scope.notifier(testSessionControllerProvider(args));
    return new PracticeTestPlayerScreen(args, start, controller,
                                        scope.read(studyCompanionProvider));
  });
}

}  // namespace lumora
