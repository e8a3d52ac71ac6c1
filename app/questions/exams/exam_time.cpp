/*
 * Converts between ISO-8601 texts and microseconds since the epoch. Parsing moves a single
 * position through the text, gives up at the first misfit, and turns date, time and offset into
 * one count with integer calendar arithmetic. Qt's time zone handling is used only for texts
 * without an offset and for the student's local display. Writing goes the other way, splitting the
 * count into days and a time of day with floored division, so that instants before 1970 come out
 * right too.
 */
#include "app/questions/exams/exam_time.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <algorithm>

#include "app/ui/date_format.h"

namespace lumora {
namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMicrosPerDay = 86'400 * kMicrosPerSecond;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // The year is taken to start in March, which puts the leap day at its very end; January and
  // February therefore belong to the year before. For 1970-01-01 y becomes 1969, era 4, yoe 369,
  // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 31 for
  // April, 61 for May.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of daysFromCivil, with the same March-based year. Day 0 gives era 4, doe 135080, yoe
// 369, doy 306 and mp 10, which is January 1; the year is raised by one for January and February,
// so 1969 becomes 1970.
Civil civilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

bool isLeap(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1 to 12, as it indexes the table directly.
int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `count` digits at `pos`.
bool digits(std::string_view s, std::size_t& pos, int count, int& out) {
  // On failure neither pos nor out is changed. Signs and spaces are not digits, so "+5" is
  // refused.
  if (pos + count > s.size()) {
    return false;
  }
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') {
      return false;
    }
    value = value * 10 + (c - '0');
  }
  pos += count;
  out = value;
  return true;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  // C++ division rounds towards zero, so -1 / 86400 would be 0; the correction makes it -1, which
  // keeps the remainder from being negative.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

QString padded(std::int64_t value, int width) {
  return QString::number(value).rightJustified(width, u'0');
}

}  // namespace

std::optional<UtcTime> parseIsoTime(std::string_view s) {
  std::size_t pos = 0;
  int year = 0, month = 0, day = 0;
  // Each size check stands before the s[pos++] that tests and steps over a separator, so a text
  // cut short ends in nullopt without a read past its end.
  if (!digits(s, pos, 4, year) || pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, month) ||
      pos >= s.size() || s[pos++] != '-' || !digits(s, pos, 2, day)) {
    return std::nullopt;
  }
  // The month is checked first because daysInMonth() can't take one out of range. 2024-02-29
  // passes and 2023-02-29 doesn't.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) {
    return std::nullopt;
  }
  int hour = 0, minute = 0, second = 0;
  std::int64_t fraction = 0;
  bool hasOffset = false;
  std::int64_t offsetMicros = 0;
  // A date alone is accepted; it keeps the zero time and, having no offset, means local midnight.
  if (pos < s.size()) {
    if (s[pos] != 'T' && s[pos] != 't' && s[pos] != ' ') {
      return std::nullopt;
    }
    ++pos;
    if (!digits(s, pos, 2, hour) || pos >= s.size() || s[pos++] != ':' ||
        !digits(s, pos, 2, minute)) {
      return std::nullopt;
    }
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!digits(s, pos, 2, second)) {
        return std::nullopt;
      }
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        // Digits past the microseconds are dropped.
        int count = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (++count <= 6) {
            fraction = fraction * 10 + (s[pos] - '0');
          }
          ++pos;
        }
        if (count == 0) {
          return std::nullopt;
        }
        // Short fractions are scaled up to microseconds: ".5" is read as 5 and becomes 500000.
        for (int i = std::min(count, 6); i < 6; ++i) {
          fraction *= 10;
        }
      }
    }
    // Hour 24 and a leap second of 60 are refused.
    if (hour > 23 || minute > 59 || second > 59) {
      return std::nullopt;
    }
    if (pos < s.size()) {
      hasOffset = true;
      if (s[pos] == 'Z' || s[pos] == 'z') {
        ++pos;
      } else if (s[pos] == '+' || s[pos] == '-') {
        const int sign = s[pos] == '-' ? -1 : 1;
        ++pos;
        int oh = 0, om = 0;
        if (!digits(s, pos, 2, oh)) {
          return std::nullopt;
        }
        // Offset minutes may be left out, but whatever follows the hours must be two digits with
        // at most one colon before them: "+05:" fails.
        if (pos < s.size()) {
          if (s[pos] == ':') {
            ++pos;
          }
          if (!digits(s, pos, 2, om)) {
            return std::nullopt;
          }
        }
        if (oh > 23 || om > 59) {
          return std::nullopt;
        }
        offsetMicros = sign * (oh * 3600 + om * 60) * kMicrosPerSecond;
      } else {
        return std::nullopt;
      }
      if (pos != s.size()) {
        return std::nullopt;
      }
    }
  }
  if (!hasOffset) {
    // A time without an offset is the local time of that date.
    const QDateTime local(QDate(year, month, day), QTime(hour, minute, second), Qt::LocalTime);
    if (!local.isValid()) {
      return std::nullopt;
    }
    // The QTime holds whole seconds only, so the fraction is added after the conversion.
    return UtcTime::fromMicros(local.toMSecsSinceEpoch() * 1000 + fraction);
  }
  // The offset is subtracted to reach UTC: 12:00+05:30 is 06:30Z.
  const std::int64_t micros = daysFromCivil(year, month, day) * kMicrosPerDay +
                              (hour * 3600 + minute * 60 + second) * kMicrosPerSecond + fraction -
                              offsetMicros;
  return UtcTime::fromMicros(micros);
}

std::optional<UtcTime> parseIsoTime(const QString& text) {
  // The bytes stay in a local variable because the string_view only points into them.
  const QByteArray utf8 = text.toUtf8();
  return parseIsoTime(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

QString isoUtcText(UtcTime time) {
  const std::int64_t micros = time.micros();
  // For -1 microsecond this gives day -1 and leaves 86399999999 within the day, written as
  // 1969-12-31T23:59:59.999999Z.
  const std::int64_t days = floorDiv(micros, kMicrosPerDay);
  const std::int64_t inDay = micros - days * kMicrosPerDay;
  const Civil c = civilFromDays(days);
  const std::int64_t seconds = inDay / kMicrosPerSecond;
  const std::int64_t sub = inDay % kMicrosPerSecond;
  QString out = padded(c.year, 4) + u'-' + padded(c.month, 2) + u'-' + padded(c.day, 2) + u'T' +
                padded(seconds / 3600, 2) + u':' + padded(seconds / 60 % 60, 2) + u':' +
                padded(seconds % 60, 2) + u'.' + padded(sub / 1000, 3);
  // 500000 microseconds end in ".500" and 500020 in ".500020".
  if (sub % 1000 != 0) {
    out += padded(sub % 1000, 3);
  }
  return out + u'Z';
}

QString localTimeText(UtcTime time) {
  const QDateTime local =
      QDateTime::fromMSecsSinceEpoch(floorDiv(time.micros(), 1000), Qt::LocalTime);
  return formatDatePattern(local, QStringLiteral("MMM d, h:mm a"));
}

}  // namespace lumora
