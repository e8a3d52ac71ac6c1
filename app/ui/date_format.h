#pragma once

#include <QDateTime>
#include <QString>

namespace lumora {

// The app's dates in English through QLocale: "E" gives the weekday abbreviation,
// "MMMd" the month abbreviation and day ("Mar 9"), "MMM d, h:mm a" the notification time
// ("Mar 9, 4:05 PM"); any other pattern is handed to QLocale as it is.
QString formatDatePattern(const QDateTime& when, const QString& pattern);
QString formatDatePattern(QDate date, const QString& pattern);

}  // namespace lumora
