#pragma once

#include <QDate>
#include <QString>

#include <optional>
#include <vector>

#include "app/dashboard/daily_progress_controller.h"

namespace lumora {

// The five streak tiers. The multiplier is shown only: nothing counts or stores it.
struct StreakTier {
  QString name;
  double multiplier = 1.0;
  std::optional<int> nextThreshold;  // none at the top tier
  int daysToNext = 0;
};

StreakTier streakTierFor(int streak);
// The shortest decimal form with at least one digit after the point ("1.0", "1.05").
QString multiplierText(double multiplier);
// "1 Day" / "5 Days".
QString dayCountText(int days);

// What the streak dialog shows of a state and the recent calendar days.
struct StreakDialogModel {
  int streak = 0;
  StreakTier tier;
  bool extendedToday = false;
  bool active = false;
  int activeDays = 0;
  QString title;        // "5 Days Streak"
  QString statusLine;   // "✓ Streak extended today!" and the two others
  QString tierLine;     // "Tier: Dedicated (1.15× XP)"
  QString tierRight;    // "Next: 7 days" or "Max Boost! 🏆"
  double progress = 0;  // streak / next threshold, 0..1
  std::optional<QString> remainingLine;
};
StreakDialogModel streakDialogModel(const DailyProgressState& state,
                                    const std::vector<StreakDay>& recentDays);

// One of the 28 days of the activity grid, oldest first; the last one is `today`.
struct StreakCalendarCell {
  QDate date;
  bool completed = false;
  bool today = false;
  QString weekday;  // the first two letters of the weekday's abbreviation
  QString tooltip;  // "Mar 9: Completed"
};
inline constexpr int kStreakCalendarDays = 28;
// Steps by calendar days, so a 23- or 25-hour day is still one cell.
std::vector<StreakCalendarCell> streakCalendarCells(const std::vector<StreakDay>& recentDays,
                                                    QDate today);

}  // namespace lumora
