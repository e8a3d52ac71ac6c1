#pragma once

// The statistics screen's page builder for the shell's table.

namespace lumora {

class PageBuilderTable;

// "/statistics": the screen over the statistics, daily progress and leaderboard controllers.
void registerStatisticsPages(PageBuilderTable& pages);

}  // namespace lumora
