/*
 * Runs the statistics screen, its streak card and its leaderboard panel on real controllers, over
 * a fake RPC backend and a fake clock. A screen test stores canned JSON under an RPC name, opens
 * the screen in a themed host window, lets events settle and reads the widgets back. Holding an
 * RPC freezes a load midway so that the loading state can be seen; leaving its answer out makes
 * the load fail. The clock must be set before a screen opens, since calendar dates and the alias
 * cooldown are measured from it.
 */
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/leaderboard/leaderboard_panel.h"
#include "app/dashboard/statistics/statistics_charts.h"
#include "app/dashboard/statistics/statistics_screen.h"
#include "app/dashboard/streak.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/ui/app_button.h"
#include "app/ui/app_text_field.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/shared_views.h"

namespace lumora::statistics_view_tests {
namespace {

using dashboard_testing::Host;
using dashboard_testing::settle;
using dashboard_testing::themeName;

constexpr Brightness kThemes[] = {Brightness::light, Brightness::dark};
constexpr const char* kOverview = "web_get_my_statistics_payload";
constexpr const char* kBoard = "web_get_program_leaderboard";

BackendJson json(const char* text) {
  return BackendJson::parse(text);
}

// Seven days ending on the fixture's today, 9 March. The daily values add up to the totals:
// 4+0+12+25+6+9+5 = 61 solved and 3+0+9+20+3+6+3 = 44 correct. The subject counts are independent
// of these totals.
const char* kFigures = R"({"total_questions_solved":61,"total_correct_answers":44,
  "daily_series_14d":[{"date":"2026-03-03","solved":4,"correct":3},
    {"date":"2026-03-04","solved":0,"correct":0},{"date":"2026-03-05","solved":12,"correct":9},
    {"date":"2026-03-06","solved":25,"correct":20},{"date":"2026-03-07","solved":6,"correct":3},
    {"date":"2026-03-08","solved":9,"correct":6},{"date":"2026-03-09","solved":5,"correct":3}],
  "subjects":[{"subject_name":"Physics","solved_count":10,"correct":7},
    {"subject_name":"Chemistry","solved_count":200,"correct":139},
    {"subject_name":"Mathematics","solved_count":12,"correct":5}]})";

// Rank 3.0 is a floating-point number and the fifth row has no display_name; both rows must still
// be shown. The student appears twice, as row 4 and under self, and the alias stays locked until
// five days after the fixture's clock.
const char* kRanking = R"({"leaderboard":[
    {"rank":1,"display_name":"QuantumScholar","points":1840},
    {"rank":2,"display_name":"Nova_Learner","points":1525},
    {"rank":3.0,"display_name":"MathWizard","points":1210},
    {"rank":4,"display_name":"Sami","points":990,"is_self":true},
    {"rank":5,"points":720}],
  "self":{"rank":4,"display_name":"Sami","points":990,"is_self":true},
  "alias_editable_at":"2026-03-14T09:00:00Z"})";

// GoogleTest builds a new fixture object for each TEST_F. Inside one test, a loop over the themes
// shares the backend and the database, so it replaces a controller itself when the second pass
// must start unloaded.
class StatisticsScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A QDateTime without a zone is local time, so today is 9 March wherever the test runs.
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(12, 0)).toMSecsSinceEpoch());
    api = std::make_shared<ApiClient>(backend.runner(), clock);
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    auto repository = std::make_shared<DailyProgressRepository>(database, api, clock);
    progress = std::make_shared<DailyProgressController>(repository);
    statistics =
        std::make_shared<StatisticsController>(std::make_shared<StatisticsRepository>(api, clock));
    leaderboard = std::make_shared<LeaderboardController>(repository, clock);
    backend.answers["web_get_my_gamification_profile"] =
        json(R"({"student":{"points":990,"xp":399,"daily_goal_questions":10,
                 "today_questions_solved":4}})");
  }
  // The controllers go first, since progress and leaderboard read through the database. Waiting
  // for the close keeps the temporary folder from being removed while it is still running.
  void TearDown() override {
    statistics->dispose();
    progress->dispose();
    leaderboard->disposeLeaderboardController();
    waitForTask(database->close());
  }

  // The host is passed in as parent and would delete the screen at its own end. Tests delete it
  // earlier, so that the view is gone before its controllers are disposed.
  StatisticsScreen* open(Host& host) {
    auto* screen = new StatisticsScreen(statistics, progress, leaderboard, clock, &host);
    screen->setGeometry(host.rect());
    screen->show();
    settle(12);
    return screen;
  }
  std::vector<QString> insightTexts(StatisticsScreen* screen) {
    std::vector<QString> texts;
    for (QWidget* w :
         screen->performanceContent()->findChildren<QWidget*>(QStringLiteral("insight-card"))) {
      texts.push_back(w->accessibleName());
    }
    return texts;
  }
  bool hasHeading(StatisticsScreen* screen, const QString& text) {
    for (auto* block : screen->performanceContent()->findChildren<TextBlock*>()) {
      if (block->text() == text) {
        return true;
      }
    }
    return false;
  }

  // Members are destroyed in reverse order, so the folder outlives the database and the backend
  // outlives the ApiClient member that uses its runner.
  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  testing::FakeRpcBackend backend;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<DailyProgressController> progress;
  std::shared_ptr<StatisticsController> statistics;
  std::shared_ptr<LeaderboardController> leaderboard;
};

TEST_F(StatisticsScreenTest, FirstLoadThenFigures) {
  for (Brightness b : kThemes) {
    SCOPED_TRACE(themeName(b).toStdString());
    // A new controller gives the second theme a first load too; one that already holds figures
    // would keep the loading indicator hidden.
    statistics =
        std::make_shared<StatisticsController>(std::make_shared<StatisticsRepository>(api, clock));
    backend.answers[kOverview] = json(kFigures);
    backend.held = kOverview;
    Host host(b, QSize(1180, 980));
    StatisticsScreen* screen = open(host);
    EXPECT_TRUE(statistics->state().loading);
    EXPECT_TRUE(screen->showsLoadingIndicator());
    host.save(QStringLiteral("statistics-first-load-%1.png").arg(themeName(b)));

    backend.release();
    // The profile behind the XP card comes through the database's thread.
    ASSERT_TRUE(QTest::qWaitFor([&] { return progress->hasLoaded(); }, 10000));
    settle(20);
    ASSERT_FALSE(screen->showsLoadingIndicator());
    EXPECT_EQ(screen->statCardColumns(), 4);
    EXPECT_TRUE(screen->chartsSideBySide());
    auto* chart = screen->performanceContent()->findChild<WeeklySolvedChart*>();
    ASSERT_NE(chart, nullptr);
    // The busiest day has 25 solved: 25 + 4 = 29 is the top of the axis, and a top above 20 takes
    // steps of 10.
    EXPECT_EQ(chart->range().max, 29);
    EXPECT_EQ(chart->range().interval, 10);
    std::vector<QString> cards;
    for (QWidget* w :
         screen->performanceContent()->findChildren<QWidget*>(QStringLiteral("stat-card"))) {
      cards.push_back(w->accessibleName());
    }
    // 44 / 61 is 72.13%, shown with one decimal. The profile's 399 XP is one short of level 3,
    // which starts at 400.
    EXPECT_EQ(cards, (std::vector<QString>{"OVERALL ACCURACY 72.1%", "QUESTIONS SOLVED 61",
                                           "XP LEVEL Level 2", "ACTIVE STREAK 0 Days"}));
    std::vector<QString> pills;
    for (QWidget* w : screen->performanceContent()->findChildren<QWidget*>(
             QStringLiteral("subject-score-row"))) {
      pills.push_back(w->accessibleName());
    }
    // 7/10 is 70%, 139/200 is 69.5% and rounds to 70%, 5/12 is 41.7% and rounds to 42%. The order
    // is best to weakest by the unrounded values.
    EXPECT_EQ(pills, (std::vector<QString>{"Physics 70%", "Chemistry 70%", "Mathematics 42%"}));
    EXPECT_EQ(insightTexts(screen),
              (std::vector<QString>{"Target practice on Mathematics (currently 42% accuracy).",
                                    "Review your flagged questions to reinforce key concepts."}));
    QTest::qWait(300);  // the charts' 150 ms animation runs on real time
    host.save(QStringLiteral("statistics-figures-%1.png").arg(themeName(b)));

    // A reload keeps the figures in view.
    backend.held = kOverview;
    // This load is held as well: the controller reports loading, yet the indicator stays away
    // because there are figures to show.
    screen->refreshButton()->click();
    settle();
    EXPECT_TRUE(statistics->state().loading);
    EXPECT_FALSE(screen->showsLoadingIndicator());
    backend.release();
    settle(20);
    delete screen;
    statistics->dispose();
  }
}

// The cards go from two columns to four at a viewport width of 820, and the charts move side by
// side at 860. The cases sit on both sides of each boundary.
TEST_F(StatisticsScreenTest, WidthsDecideColumns) {
  backend.answers[kOverview] = json(kFigures);
  waitForTask(statistics->loadStatistics());
  struct Case {
    int viewport;
    int columns;
    bool side;
  };
  const Case cases[] = {{819, 2, false}, {820, 4, false}, {859, 4, false}, {860, 4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.viewport);
    Host host(Brightness::light, QSize(1180, 900));
    StatisticsScreen* screen = open(host);
    // Find the window width that gives the viewport width asked for.
    for (int w = c.viewport; w < c.viewport + 200; ++w) {
      screen->resize(w, 900);
      settle(2);
      // The viewport can be narrower than the screen around it. Starting at the wanted width and
      // growing one pixel at a time finds the smallest screen that reaches it; the search ends
      // after 200 widths, and the check below the loop demands an exact match.
      auto* area = screen->performanceContent()->parentWidget();
      if (area->width() >= c.viewport) {
        break;
      }
    }
    EXPECT_EQ(screen->performanceContent()->parentWidget()->width(), c.viewport);
    EXPECT_EQ(screen->statCardColumns(), c.columns);
    EXPECT_EQ(screen->chartsSideBySide(), c.side);
    if (c.viewport == 819) {
      host.resize(screen->size());
      host.save(QStringLiteral("statistics-narrow-light.png"));
    }
    delete screen;
  }
}

// No answer is registered for kOverview, so the figures fail to load, while the profile from SetUp
// is still served. The screen must open anyway, with a seven-day series, the smallest chart range
// and a starting hint, but without the subject ranking.
TEST_F(StatisticsScreenTest, AllSourcesFailing) {
  for (Brightness b : kThemes) {
    Host host(b, QSize(1180, 980));
    StatisticsScreen* screen = open(host);
    settle(20);
    ASSERT_NE(screen->performanceContent(), nullptr);
    auto* chart = screen->performanceContent()->findChild<WeeklySolvedChart*>();
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->range().max, 10);
    EXPECT_EQ(chart->range().interval, 5);
    EXPECT_FALSE(hasHeading(screen, QStringLiteral("Subject Score Ranking")));
    EXPECT_TRUE(hasHeading(screen, QStringLiteral("Study Insights")));
    EXPECT_EQ(
        insightTexts(screen),
        std::vector<QString>{"Solve your first question set to view your performance metrics!"});
    EXPECT_EQ(statistics->state().data.series.size(), 7u);
    QTest::qWait(300);
    host.save(QStringLiteral("statistics-empty-%1.png").arg(themeName(b)));
    delete screen;
  }
}

// Holds the statistics answer after the pull, so the refresh state must stay on until that answer
// is let through. The leaderboard is not part of this refresh: its RPC count stays at zero.
TEST_F(StatisticsScreenTest, PullToRefreshWaitsForBothLoads) {
  backend.answers[kOverview] = json(kFigures);
  waitForTask(statistics->loadStatistics());
  Host host(Brightness::light, QSize(1100, 800));
  StatisticsScreen* screen = open(host);
  const int before = backend.count(kOverview);
  backend.held = kOverview;
  screen->performancePull()->pullBy(PullToRefresh::kThreshold + 10);
  screen->performancePull()->release();
  settle();
  EXPECT_TRUE(screen->performancePull()->refreshing());
  EXPECT_EQ(backend.count(kOverview), before + 1);
  EXPECT_EQ(backend.count(kBoard), 0);
  backend.release();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->performancePull()->refreshing(); }, 10000));
  delete screen;
}

TEST(StatisticsFiguresTest, LevelsGoalAndChartRanges) {
  // Level n starts at 100 times (n - 1) squared: 100, 400 and 900 XP open levels 2, 3 and 4. A
  // negative amount stays at level 1.
  const std::pair<std::int64_t, int> levels[] = {{0, 1},   {99, 1},  {100, 2}, {399, 2},
                                                 {400, 3}, {900, 4}, {-5, 1}};
  for (const auto& [xp, level] : levels) {
    EXPECT_EQ(statisticsLevel(xp), level) << xp;
  }
  DailyProgressState s;
  // A goal of zero counts as met, so there is no division by zero. Above the goal the value is
  // capped: 25 of 10 gives 1.0, not 2.5.
  s.dailyGoalQuestions = 0;
  EXPECT_EQ(goalProgressOf(s), 1.0);
  s.dailyGoalQuestions = 10;
  s.solvedToday = 25;
  EXPECT_EQ(goalProgressOf(s), 1.0);
  s.solvedToday = 4;
  EXPECT_DOUBLE_EQ(goalProgressOf(s), 0.4);

  struct Range {
    std::vector<int> solved;
    int max, interval;
  };
  // The top is the largest value plus 4, but at least 10: 6 gives 10 and 7 gives 11. The interval
  // is 5 up to a top of 20 and 10 beyond it, so 16 gives 20 by 5 and 17 gives 21 by 10.
  const Range ranges[] = {{{0, 0, 0}, 10, 5}, {{6}, 10, 5},   {{7}, 11, 5},
                          {{16}, 20, 5},      {{17}, 21, 10}, {{3, 25, 1}, 29, 10}};
  for (const Range& r : ranges) {
    std::vector<DailySeriesPoint> series;
    for (int n : r.solved) {
      series.push_back({QStringLiteral("Mon"), n, 0});
    }
    EXPECT_EQ(weeklyChartRange(series).max, r.max);
    EXPECT_EQ(weeklyChartRange(series).interval, r.interval);
  }
  EXPECT_EQ(weeklyBarTooltip({QStringLiteral("Fri"), 25, 20}),
            QStringLiteral("Fri\n25 solved\n20 correct (80%)"));
  EXPECT_EQ(accuracyPointTooltip({QStringLiteral("Sat"), 3, 2}),
            QStringLiteral("Sat: 66.7%\n2/3 correct"));
}

TEST(StreakCardTest, CellsRingAndPrompt) {
  const QDate today(2026, 3, 9);
  // Rows are matched by date key, so they may be unsorted and have gaps. The grid spans today and
  // the 27 days before it.
  std::vector<StreakDay> days = {{dateKey(today.addDays(-30)), true, 50},
                                 {dateKey(today.addDays(-1)), true, 12},
                                 {dateKey(today.addDays(-2)), false, 3}};
  DailyProgressState state;
  state.dailyGoalQuestions = 10;
  state.solvedToday = 10;
  StreakCard card(state, days, today);
  const auto& cells = card.cells();
  ASSERT_EQ(cells.size(), 28u);
  EXPECT_EQ(cells.front().date, today.addDays(-27));
  EXPECT_TRUE(cells.back().today);
  // Ten of ten solved reaches the goal, but there is no row for today, and the counter in the
  // state does not fill the cell.
  EXPECT_FALSE(cells.back().completed);
  // Index 27 is today, so 26 is yesterday and 25 the day before. Points are shown for the
  // completed day; the 3 points of 7 March are not.
  EXPECT_EQ(cells[26].tooltip, QStringLiteral("Mar 8: 12 pts earned"));
  EXPECT_EQ(cells[25].tooltip, QStringLiteral("Mar 7: Incomplete"));
  EXPECT_EQ(cells.back().weekday, QStringLiteral("Mo"));
  int completed = 0;
  for (const auto& c : cells) {
    completed += c.completed ? 1 : 0;
  }
  EXPECT_EQ(completed, 1);  // thirty days ago is outside the grid
  EXPECT_TRUE(card.goalReached());
  // The prompt follows the streak, not the goal: here the goal is reached without a streak, below
  // the streak is 3 with 9 of 10 solved.
  EXPECT_EQ(card.promptLine(), QStringLiteral("Solve 10 questions today to start your streak!"));
  state.currentStreakDays = 3;
  state.solvedToday = 9;
  StreakCard going(state, days, today);
  EXPECT_FALSE(going.goalReached());
  EXPECT_EQ(going.promptLine(), QStringLiteral("Great job keeping the streak alive!"));

  for (Brightness b : kThemes) {
    Host host(b, QSize(760, 700));
    DailyProgressState shown;
    shown.currentStreakDays = 1;
    shown.dailyGoalQuestions = 10;
    shown.solvedToday = 4;
    auto* c = new StreakCard(shown, days, today, &host);
    c->setGeometry(40, 40, 640, c->heightForWidth(640));
    c->show();
    settle();
    host.save(QStringLiteral("statistics-streak-card-%1.png").arg(themeName(b)));
  }
}

TEST_F(StatisticsScreenTest, StreakTab) {
  waitForTask(progress->refreshDailyProgress());
  Host host(Brightness::light, QSize(1100, 800));
  StatisticsScreen* screen = open(host);
  screen->selectTab(1);
  settle();
  ASSERT_NE(screen->streakCard(), nullptr);
  EXPECT_TRUE(screen->streakCard()->isVisible());
  EXPECT_EQ(screen->streakCard()->cells().back().date, QDate(2026, 3, 9));
  host.save(QStringLiteral("statistics-streak-light.png"));
  delete screen;
}

TEST_F(StatisticsScreenTest, LeaderboardTab) {
  for (Brightness b : kThemes) {
    SCOPED_TRACE(themeName(b).toStdString());
    // The error page needs a controller without rows, because after a successful load a failure
    // keeps the list, as checked further down.
    leaderboard = std::make_shared<LeaderboardController>(
        std::make_shared<DailyProgressRepository>(database, api, clock), clock);
    backend.answers.erase(kBoard);
    Host host(b, QSize(1000, 820));
    StatisticsScreen* screen = open(host);
    screen->selectTab(2);
    settle(12);
    LeaderboardPanel* panel = screen->leaderboardPanel();
    // No answer: the error with its button.
    EXPECT_EQ(panel->page(), 1);
    EXPECT_EQ(leaderboard->state().error, leaderboard_texts::kLoadError);
    host.save(QStringLiteral("statistics-leaderboard-error-%1.png").arg(themeName(b)));

    backend.answers[kBoard] = json(kRanking);
    panel->tryAgainButton()->click();
    settle(12);
    EXPECT_EQ(panel->page(), 2);
    EXPECT_EQ(panel->rowCount(), 5);
    ASSERT_NE(panel->ownCard(), nullptr);
    // One row is marked although the answer names the student twice; the own card is a separate
    // widget.
    EXPECT_EQ(panel->findChildren<QWidget*>(QStringLiteral("leaderboard-row-self")).size(), 1);
    host.save(QStringLiteral("statistics-leaderboard-%1.png").arg(themeName(b)));

    // A failed reload keeps the rows.
    backend.answers.erase(kBoard);
    waitForTask(leaderboard->loadLeaderboard(true));
    settle();
    EXPECT_EQ(panel->page(), 2);
    EXPECT_EQ(panel->rowCount(), 5);

    // The editor during the cooldown.
    panel->editAliasButton()->click();
    settle(20);
    ASSERT_NE(host.overlay(), nullptr);
    auto* editor = host.overlay()->findChild<AliasEditor*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->cooldownNotice(), nullptr);
    EXPECT_EQ(editor->cooldownNotice()->text(),
              QStringLiteral("Next alias change available on 2026-03-14 (7-day cooldown)."));
    EXPECT_EQ(editor->field()->text(), QStringLiteral("Sami"));
    editor->field()->setText(QStringLiteral("Somebody New"));
    editor->saveButton()->click();
    settle(12);
    // The cooldown is checked before sending: the field shows the error and no alias RPC goes out.
    EXPECT_EQ(editor->field()->errorText(), leaderboard_texts::kCooldown);
    EXPECT_EQ(backend.count("set_my_leaderboard_alias"), 0);
    host.save(QStringLiteral("statistics-alias-cooldown-%1.png").arg(themeName(b)));
    editor->cancelButton()->click();
    settle(40);
    EXPECT_EQ(host.overlay(), nullptr);
    delete screen;
    leaderboard->disposeLeaderboardController();
  }
}

TEST(AliasNoticeTest, OnlyWhileTheCooldownRuns) {
  const QDateTime now(QDate(2026, 3, 9), QTime(12, 0), QTimeZone::utc());
  EXPECT_EQ(aliasCooldownNotice(std::nullopt, now), std::nullopt);
  // The end moment itself is already free, so a limit equal to now gives no notice.
  EXPECT_EQ(aliasCooldownNotice(now, now), std::nullopt);
  // The notice shows a local date, so the expected text is converted the same way and holds in any
  // time zone.
  EXPECT_EQ(aliasCooldownNotice(now.addDays(3), now),
            QStringLiteral("Next alias change available on ") +
                now.addDays(3).toLocalTime().date().toString(Qt::ISODate) +
                QStringLiteral(" (7-day cooldown)."));
}

}  // namespace
}  // namespace lumora::statistics_view_tests
