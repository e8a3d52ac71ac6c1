#pragma once

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>

namespace lumora {

// The local calendar date of `when`, as "2026-03-09".
QString localDateKey(const QDateTime& when);
QString dateKey(QDate date);

// Consecutive completed days ending today, or ending yesterday while today is not yet
// completed. The cursor moves by calendar days, so a 23- or 25-hour day counts as one.
int computeCurrentStreak(const QSet<QString>& completedDates, const QDateTime& now);

}  // namespace lumora
