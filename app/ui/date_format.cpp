/*
 * Formats dates in US English whatever the system locale, translating the app's three known
 * patterns into Qt's spelling first.
 */
#include "app/ui/date_format.h"

#include <QLocale>

namespace lumora {
namespace {

QString qtPatternOf(const QString& pattern) {
  if (pattern == QLatin1String("E")) {
    return QStringLiteral("ddd");
  }
  if (pattern == QLatin1String("MMMd")) {
    return QStringLiteral("MMM d");
  }
  if (pattern == QLatin1String("MMM d, h:mm a")) {
    // AP is Qt's upper-case AM/PM marker; with it, h counts twelve hours.
    return QStringLiteral("MMM d, h:mm AP");
  }
  return pattern;
}

const QLocale& english() {
  static const QLocale locale(QLocale::English, QLocale::UnitedStates);
  return locale;
}

}  // namespace

QString formatDatePattern(const QDateTime& when, const QString& pattern) {
  return english().toString(when, qtPatternOf(pattern));
}

QString formatDatePattern(QDate date, const QString& pattern) {
  return english().toString(date, qtPatternOf(pattern));
}

}  // namespace lumora
