/*
 * Adds the builders of the essay browser, the saved list and the player to the page table. Each
 * builder runs when its route is opened, reads what it needs from the route match, and takes
 * shared state from the provider scope it is given.
 */
#include "app/ai/essays/essay_pages.h"

#include "app/ai/essays/essay_player_screen.h"
#include "app/ai/essays/essay_providers.h"
#include "app/ai/essays/essays_browser_screen.h"
#include "app/ai/essays/essays_saved_screen.h"
#include "app/core/page_builders.h"
#include "app/core/provider_scope.h"
#include "app/data/subject_icon_cache.h"
#include "app/ui/subject_avatar.h"

namespace lumora::essays {

void registerEssayPages(PageBuilderTable& pages, EssayPageServices services) {
  pages.add(RouteId::essayBrowser, [](const RouteMatch&, ProviderScope& scope) -> QWidget* {
    return new EssaysBrowserScreen(scope.notifier(essayBrowserProvider),
                                   subjectIconSourceOf(scope.read(subjectIconCacheProvider)));
  });
  pages.add(
      RouteId::savedEssays, [services](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
        // The reader keeps this pointer and may be called long after the builder returns, so the
        // scope must outlive the screen.
        ProviderScope* shared = &scope;
        SavedEssaysScreen::StudentSubjects subjects;
        // Wrapping an unset reader would throw std::bad_function_call when called, so the screen
        // gets an empty function instead.
        if (services.studentSubjects) {
          subjects = [reader = services.studentSubjects, shared] { return reader(*shared); };
        }
        // A route without "kind" opens the flagged list.
        return new SavedEssaysScreen(
            match.location.queryValue(QStringLiteral("kind")).value_or(QStringLiteral("flagged")),
            scope.notifier(essayBrowserProvider), std::move(subjects));
      });
  pages.add(RouteId::essaySet, [](const RouteMatch& match, ProviderScope& scope) -> QWidget* {
    const std::int64_t setId = essaySetIdOf(match.param(QStringLiteral("essayId")));
    // The set comes from the path, while the prompt to start at is an optional query value.
    const std::optional<std::int64_t> start =
        essayQuestionIdOf(match.location.queryValue(QStringLiteral("questionId")));
    return new EssayPlayerScreen(setId, start, EssayPlayerServices::of(scope));
  });
}

}  // namespace lumora::essays
