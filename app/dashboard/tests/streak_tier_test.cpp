/*
 * Checks the plain values behind the streak dialog, its calendar and the daily goal sheet, without
 * opening a widget. Streak length picks a tier, the tier feeds the dialog's texts and progress,
 * and the day rows fill a grid of 28 dates. The goal sheet derives its percentage, ring and bonus
 * from two numbers. Tables of cases sit on both sides of the thresholds, so moving a limit means
 * changing the rows next to it.
 */
#include "app/dashboard/streak_tier.h"

#include <gtest/gtest.h>

#include "app/dashboard/daily_goal_values.h"
#include "app/dashboard/streak.h"
#include "app/ui/date_format.h"

namespace lumora {
namespace {

TEST(StreakTierTest, TiersByStreak) {
  struct Case {
    int streak;
    const char* name;
    const char* multiplier;
    std::optional<int> next;
    int daysToNext;
  };
  // Tiers begin at 1, 3, 7 and 14 days, and a negative streak is treated like zero. The days left
  // are the next threshold minus the streak: 7 - 3 = 4 at the start of Dedicated. The top tier has
  // no next threshold, and its days left are 0.
  const Case cases[] = {
      {-2, "Novice", "1.0", 1, 1},       {0, "Novice", "1.0", 1, 1},
      {1, "Starter", "1.05", 3, 2},      {2, "Starter", "1.05", 3, 1},
      {3, "Dedicated", "1.15", 7, 4},    {6, "Dedicated", "1.15", 7, 1},
      {7, "Expert", "1.25", 14, 7},      {13, "Expert", "1.25", 14, 1},
      {14, "Grandmaster", "1.4", {}, 0}, {400, "Grandmaster", "1.4", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streak);
    const StreakTier tier = streakTierFor(c.streak);
    EXPECT_EQ(tier.name, QString::fromLatin1(c.name));
    // The text keeps at least one decimal but adds no padding: 1.0 and 1.4, yet 1.05.
    EXPECT_EQ(multiplierText(tier.multiplier), QString::fromLatin1(c.multiplier));
    EXPECT_EQ(tier.nextThreshold, c.next);
    EXPECT_EQ(tier.daysToNext, c.daysToNext);
  }
}

TEST(StreakTierTest, DialogTexts) {
  struct Case {
    int streak, solved, goal;
    const char* title;
    const char* status;
    const char* tierLine;
    const char* right;
    double progress;
    std::optional<QString> remaining;
  };
  // Progress is the streak divided by the next threshold, counted from zero and not from the start
  // of the tier: 5 days give 5/7, although Dedicated begins at 3. At the top tier it is 0.0 and
  // there is no remaining line. The extended status appears with 10 of 10 solved, not with 3 of
  // 10.
  const Case cases[] = {
      {0, 0, 10, "0 Days Streak", "Start your daily streak today!", "Tier: Novice (1.0× XP)",
       "Next: 1 days", 0.0, "1 more active day to unlock the next multiplier level"},
      {1, 0, 10, "1 Day Streak", "Solve 1 question today to keep it going!",
       "Tier: Starter (1.05× XP)", "Next: 3 days", 1.0 / 3,
       "2 more active days to unlock the next multiplier level"},
      {2, 3, 10, "2 Days Streak", "Solve 1 question today to keep it going!",
       "Tier: Starter (1.05× XP)", "Next: 3 days", 2.0 / 3,
       "1 more active day to unlock the next multiplier level"},
      {5, 10, 10, "5 Days Streak", "✓ Streak extended today!", "Tier: Dedicated (1.15× XP)",
       "Next: 7 days", 5.0 / 7, "2 more active days to unlock the next multiplier level"},
      {14, 0, 10, "14 Days Streak", "Solve 1 question today to keep it going!",
       "Tier: Grandmaster (1.4× XP)", "Max Boost! 🏆", 0.0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streak);
    DailyProgressState state;
    state.currentStreakDays = c.streak;
    state.solvedToday = c.solved;
    state.dailyGoalQuestions = c.goal;
    const StreakDialogModel m = streakDialogModel(state, {});
    // The expected texts contain a multiplication sign, a check mark and an emoji, so they must be
    // read as UTF-8; Latin-1 would split those characters.
    EXPECT_EQ(m.title, QString::fromUtf8(c.title));
    EXPECT_EQ(m.statusLine, QString::fromUtf8(c.status));
    EXPECT_EQ(m.tierLine, QString::fromUtf8(c.tierLine));
    EXPECT_EQ(m.tierRight, QString::fromUtf8(c.right));
    EXPECT_DOUBLE_EQ(m.progress, c.progress);
    EXPECT_EQ(m.remainingLine, c.remaining);
  }
  // Goal met with no streak yet: active, extended.
  DailyProgressState met;
  // The goal keeps its default value here, and ten solved questions meet it.
  met.solvedToday = 10;
  const StreakDialogModel m = streakDialogModel(met, {{QStringLiteral("2026-03-09"), true, 0},
                                                      {QStringLiteral("2026-03-08"), false, 0},
                                                      {QStringLiteral("2026-03-01"), true, 0}});
  EXPECT_TRUE(m.active);
  EXPECT_TRUE(m.extendedToday);
  // Counts the completed rows, 9 and 1 March, even though they are not consecutive; it is not the
  // streak.
  EXPECT_EQ(m.activeDays, 2);
}

// 28 calendar days ending today, stepped by dates: across the 23-hour day of a clock change
// every day appears once; days missing from the 60 newest rows are incomplete.
TEST(StreakTierTest, CalendarCellsStepByDays) {
  const QDate today(2026, 4, 5);  // a week after the change to summer time
  // The rows are out of date order, so cells must be filled by key and not by position. Today's
  // row exists but is not completed, and 1 February lies before the first cell, 9 March.
  const std::vector<StreakDay> days = {{QStringLiteral("2026-04-05"), false, 0},
                                       {QStringLiteral("2026-03-29"), true, 0},
                                       {QStringLiteral("2026-03-30"), true, 0},
                                       {QStringLiteral("2026-02-01"), true, 0}};
  const auto cells = streakCalendarCells(days, today);
  ASSERT_EQ(cells.size(), 28u);
  EXPECT_EQ(cells.front().date, QDate(2026, 3, 9));
  EXPECT_EQ(cells.back().date, today);
  EXPECT_TRUE(cells.back().today);
  EXPECT_FALSE(cells.back().completed);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i - 1].date.addDays(1), cells[i].date);
    EXPECT_FALSE(cells[i - 1].today);
  }
  const auto& sunday = cells[20];  // 2026-03-29, the 23-hour day
  EXPECT_EQ(sunday.date, QDate(2026, 3, 29));
  EXPECT_TRUE(sunday.completed);
  EXPECT_EQ(sunday.weekday, QStringLiteral("Su"));
  EXPECT_EQ(sunday.tooltip, QStringLiteral("Mar 29: Completed"));
  EXPECT_TRUE(cells[21].completed);
  EXPECT_EQ(cells[0].tooltip, QStringLiteral("Mar 9: Incomplete"));
}

TEST(StreakTierTest, DatePatternsInEnglish) {
  const QDateTime when(QDate(2026, 3, 9), QTime(16, 5));
  EXPECT_EQ(formatDatePattern(when, QStringLiteral("E")), QStringLiteral("Mon"));
  EXPECT_EQ(formatDatePattern(when, QStringLiteral("MMMd")), QStringLiteral("Mar 9"));
  EXPECT_EQ(formatDatePattern(when, QStringLiteral("MMM d, h:mm a")),
            QStringLiteral("Mar 9, 4:05 PM"));
  // Sixteen hours before 16:05 is 00:05, which the 12-hour clock writes as 12:05 AM, not 0:05.
  EXPECT_EQ(formatDatePattern(when.addSecs(-16 * 3600), QStringLiteral("MMM d, h:mm a")),
            QStringLiteral("Mar 9, 12:05 AM"));
}

TEST(GoalSheetTest, Values) {
  struct Case {
    int solved, goal;
    bool achieved;
    int remaining, percent;
    double ring;
    int bonus;
  };
  // The bonus depends on the goal: 15 below 20, 30 from 20, 50 from 35 and 75 from 50. The
  // percentage is rounded, so 2 of 3 gives 67, while the ring keeps the exact fraction. Both are
  // capped, as 7 of 5 shows. A goal of zero counts as achieved with an empty ring.
  const Case cases[] = {
      {7, 20, false, 13, 35, 0.35, 30},  {7, 5, true, 0, 100, 1.0, 15},
      {0, 19, false, 19, 0, 0.0, 15},    {0, 34, false, 34, 0, 0.0, 30},
      {0, 35, false, 35, 0, 0.0, 50},    {0, 49, false, 49, 0, 0.0, 50},
      {0, 50, false, 50, 0, 0.0, 75},    {1, 3, false, 2, 33, 1.0 / 3, 15},
      {2, 3, false, 1, 67, 2.0 / 3, 15}, {0, 0, true, 0, 0, 0.0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("%1 of %2").arg(c.solved).arg(c.goal).toStdString());
    const GoalSheetValues v = goalSheetValues(c.solved, c.goal);
    EXPECT_EQ(v.achieved, c.achieved);
    EXPECT_EQ(v.remaining, c.remaining);
    EXPECT_EQ(v.percent, c.percent);
    EXPECT_DOUBLE_EQ(v.ringFill, c.ring);
    EXPECT_EQ(v.bonus, c.bonus);
  }
  // The starting value is held between 5 and 80.
  EXPECT_EQ(goalSheetStart(3), 5);
  EXPECT_EQ(goalSheetStart(120), 80);
  EXPECT_EQ(goalSheetStart(20), 20);
}

}  // namespace
}  // namespace lumora
