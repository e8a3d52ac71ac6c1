/*
 * Ties the statistics route to a builder that takes the controllers and the clock from the
 * provider scope and returns a new screen without naming a parent, so the caller has to take it
 * over.
 */
#include "app/dashboard/statistics/statistics_pages.h"

#include "app/core/core_providers.h"
#include "app/core/page_builders.h"
#include "app/dashboard/daily_progress_controller.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/statistics/statistics_controller.h"
#include "app/dashboard/statistics/statistics_screen.h"

namespace lumora {

void registerStatisticsPages(PageBuilderTable& pages) {
  pages.add(RouteId::statistics, [](const RouteMatch&, ProviderScope& scope) -> QWidget* {
    return new StatisticsScreen(
        scope.notifier(statisticsStateProvider), scope.notifier(dailyProgressNotifierProvider),
        scope.read(leaderboardControllerProvider), scope.read(clockProvider));
  });
}

}  // namespace lumora
