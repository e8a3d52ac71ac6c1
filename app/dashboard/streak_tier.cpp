/*
 * Maps a streak length to a tier and builds the text, progress and calendar cells shown for it.
 * The dialog model takes the streak, solved count and goal from the state, gets its tier from
 * streakTierFor and uses the recent days only for a count of completed ones. The calendar is built
 * apart from it: it indexes the recent days by date key and walks a fixed window ending today.
 */
#include "app/dashboard/streak_tier.h"

#include <QHash>

#include <algorithm>

#include "app/dashboard/streak.h"
#include "app/ui/date_format.h"

namespace lumora {

// Each range stops one day before its next threshold, so the days to go stay at least 1 below the
// top tier: 6 gives Dedicated with 1 to go, 7 gives Expert with 7 to go.
StreakTier streakTierFor(int s) {
  if (s < 1) {
    return {QStringLiteral("Novice"), 1.0, 1, 1};
  }
  if (s <= 2) {
    return {QStringLiteral("Starter"), 1.05, 3, 3 - s};
  }
  if (s <= 6) {
    return {QStringLiteral("Dedicated"), 1.15, 7, 7 - s};
  }
  if (s <= 13) {
    return {QStringLiteral("Expert"), 1.25, 14, 14 - s};
  }
  return {QStringLiteral("Grandmaster"), 1.4, std::nullopt, 0};
}

QString multiplierText(double multiplier) {
  QString text = QString::number(multiplier, 'f', 2);
  // The second test keeps one zero after the point: 1.40 becomes 1.4, while 1.00 stops at 1.0.
  while (text.endsWith(u'0') && !text.endsWith(QLatin1String(".0"))) {
    text.chop(1);
  }
  return text;
}

QString dayCountText(int days) {
  return QString::number(days) + (days == 1 ? QStringLiteral(" Day") : QStringLiteral(" Days"));
}

StreakDialogModel streakDialogModel(const DailyProgressState& state,
                                    const std::vector<StreakDay>& recentDays) {
  StreakDialogModel m;
  m.streak = state.currentStreakDays;
  m.tier = streakTierFor(m.streak);
  m.extendedToday = state.solvedToday >= state.dailyGoalQuestions;
  m.active = m.extendedToday || m.streak >= 1;
  m.activeDays = static_cast<int>(std::count_if(recentDays.begin(), recentDays.end(),
                                                [](const StreakDay& d) { return d.completed; }));
  m.title = dayCountText(m.streak) + QStringLiteral(" Streak");
  if (m.extendedToday) {
    m.statusLine = QStringLiteral("✓ Streak extended today!");
  } else if (m.streak < 1) {
    m.statusLine = QStringLiteral("Start your daily streak today!");
  } else {
    m.statusLine = QStringLiteral("Solve 1 question today to keep it going!");
  }
  const QString boost = multiplierText(m.tier.multiplier);
  m.tierLine = QStringLiteral("Tier: ") + m.tier.name + QStringLiteral(" (") + boost +
               QStringLiteral("× XP)");
  // The top tier has no threshold to divide by, so progress stays 0 and remainingLine stays empty.
  if (!m.tier.nextThreshold) {
    m.tierRight = QStringLiteral("Max Boost! 🏆");
    return m;
  }
  const int next = *m.tier.nextThreshold;
  m.tierRight = QStringLiteral("Next: ") + QString::number(next) + QStringLiteral(" days");
  m.progress = std::clamp(double(m.streak) / next, 0.0, 1.0);
  const int left = m.tier.daysToNext;
  m.remainingLine =
      QString::number(left) +
      (left == 1 ? QStringLiteral(" more active day") : QStringLiteral(" more active days")) +
      QStringLiteral(" to unlock the next multiplier level");
  return m;
}

std::vector<StreakCalendarCell> streakCalendarCells(const std::vector<StreakDay>& recentDays,
                                                    QDate today) {
  QHash<QString, bool> completedByDate;
  for (const StreakDay& day : recentDays) {
    // A later entry for the same date replaces an earlier one.
    completedByDate.insert(day.date, day.completed);
  }
  std::vector<StreakCalendarCell> cells;
  cells.reserve(kStreakCalendarDays);
  for (int i = 0; i < kStreakCalendarDays; ++i) {
    StreakCalendarCell cell;
    // i = 0 lands 27 days back and i = 27 on today; a date without an entry counts as incomplete.
    cell.date = today.addDays(i - (kStreakCalendarDays - 1));
    cell.completed = completedByDate.value(dateKey(cell.date), false);
    cell.today = i == kStreakCalendarDays - 1;
    cell.weekday = formatDatePattern(cell.date, QStringLiteral("E")).left(2);
    cell.tooltip = formatDatePattern(cell.date, QStringLiteral("MMMd")) + QStringLiteral(": ") +
                   (cell.completed ? QStringLiteral("Completed") : QStringLiteral("Incomplete"));
    cells.push_back(cell);
  }
  return cells;
}

}  // namespace lumora
