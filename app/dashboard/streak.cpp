/*
 * Turns calendar dates into zero-padded text keys and counts a streak by looking those keys up one
 * day at a time.
 */
#include "app/dashboard/streak.h"

namespace lumora {

QString dateKey(QDate date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

QString localDateKey(const QDateTime& when) {
  return dateKey(when.toLocalTime().date());
}

int computeCurrentStreak(const QSet<QString>& completedDates, const QDateTime& now) {
  if (completedDates.isEmpty()) {
    return 0;
  }
  QDate cursor = now.toLocalTime().date();
  int count = 0;
  if (completedDates.contains(dateKey(cursor))) {
    count = 1;
  }
  // With the 7th and 8th completed, the 9th gives 2 before it is completed and 3 after.
  cursor = cursor.addDays(-1);
  while (completedDates.contains(dateKey(cursor))) {
    ++count;
    cursor = cursor.addDays(-1);
  }
  return count;
}

}  // namespace lumora
