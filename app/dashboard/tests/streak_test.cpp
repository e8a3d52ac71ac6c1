/*
 * Checks how a streak is counted from a set of date keys and a local time. The count starts at
 * today, or at yesterday when today is missing, and runs back until the first gap. Keys are
 * compared as text, so dateKey must pad them to a fixed form.
 */
#include "app/dashboard/streak.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace lumora {
namespace {

QDateTime local(const char* text) {
  return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-ddTHH:mm"));
}

TEST(StreakTest, CountsBackFromTodayOrYesterday) {
  struct Case {
    const char* now;
    QStringList dates;
    int streak;
  };
  // With today the 9th, a lone 7th gives 0 because the gap is already a full day. A date after
  // today is ignored: on 1 March, the 2nd adds nothing to the two February days.
  const Case cases[] = {
      {"2026-03-09T10:00", {}, 0},
      {"2026-03-09T10:00", {"2026-03-08", "2026-03-07", "2026-03-06"}, 3},
      {"2026-03-09T10:00", {"2026-03-09", "2026-03-08", "2026-03-07", "2026-03-06"}, 4},
      {"2026-03-09T10:00", {"2026-03-07"}, 0},
      {"2026-03-09T00:00", {"2026-03-09"}, 1},
      {"2026-03-01T23:59", {"2026-02-28", "2026-02-27", "2026-03-02"}, 2},
      {"2024-03-01T08:00", {"2024-02-29", "2024-02-28"}, 2},
      {"2027-01-01T08:00", {"2026-12-31", "2026-12-30", "2026-12-28"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(computeCurrentStreak(QSet<QString>(c.dates.begin(), c.dates.end()), local(c.now)),
              c.streak);
  }
}

// Days of 23 and 25 hours: the cursor moves by calendar days, not by 24 hours.
TEST(StreakTest, DaylightSavingDaysNeitherSkipNorRepeatADate) {
  const QByteArray saved = qgetenv("TZ");
  qputenv("TZ", "Europe/Berlin");
  tzset();
  // 29 March 2026 has 23 hours: 24 hours before 00:30 on the 30th is the 28th.
  EXPECT_EQ(
      computeCurrentStreak({"2026-03-29", "2026-03-28", "2026-03-27"}, local("2026-03-30T00:30")),
      3);
  // Yesterday, the 29th, is missing, so the streak is broken; a step of 24 hours would land on the
  // 28th and count 2.
  EXPECT_EQ(computeCurrentStreak({"2026-03-28", "2026-03-27"}, local("2026-03-30T00:30")), 0);
  // 25 October 2026 has 25 hours: 24 hours before 23:30 is the same date.
  EXPECT_EQ(computeCurrentStreak({"2026-10-25"}, local("2026-10-25T23:30")), 1);
  EXPECT_EQ(computeCurrentStreak({"2026-10-25", "2026-10-24"}, local("2026-10-25T23:30")), 2);
  // A null value means TZ was unset, which differs from empty. The non-fatal EXPECT checks above
  // let this restore run even after a failure.
  if (saved.isNull()) {
    qunsetenv("TZ");
  } else {
    qputenv("TZ", saved);
  }
  tzset();
}

TEST(StreakTest, DateKeysArePadded) {
  EXPECT_EQ(dateKey(QDate(26, 3, 9)), QStringLiteral("0026-03-09"));
  EXPECT_EQ(dateKey(QDate(2026, 11, 30)), QStringLiteral("2026-11-30"));
}

}  // namespace
}  // namespace lumora
