#pragma once

// Instants of the timed exams: microseconds since the epoch in UTC, read from ISO-8601 texts
// and written in the two forms the exams use.

#include <QString>

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumora {

class UtcTime {
 public:
  using Micros = std::chrono::microseconds;
  using TimePoint = std::chrono::sys_time<Micros>;

  constexpr UtcTime() = default;
  constexpr explicit UtcTime(TimePoint at) : at_(at) {}
  static constexpr UtcTime fromMicros(std::int64_t micros) {
    return UtcTime(TimePoint(Micros(micros)));
  }

  constexpr std::int64_t micros() const { return at_.time_since_epoch().count(); }
  constexpr TimePoint timePoint() const { return at_; }

  constexpr UtcTime operator+(Micros d) const { return UtcTime(at_ + d); }
  constexpr UtcTime operator-(Micros d) const { return UtcTime(at_ - d); }
  constexpr Micros operator-(UtcTime other) const { return at_ - other.at_; }
  friend constexpr auto operator<=>(UtcTime, UtcTime) = default;

 private:
  TimePoint at_{};
};

// An ISO-8601 date or date and time ("T" or a space between them), seconds optional, 0 to 6
// fraction digits, and "Z", "+HH", "+HHMM" or "+HH:MM" (either sign); without an offset the
// time is local. Nothing when the text is not such a time or names no real date.
std::optional<UtcTime> parseIsoTime(std::string_view text);
std::optional<UtcTime> parseIsoTime(const QString& text);

// "YYYY-MM-DDTHH:MM:SS.mmm" with three more digits when the microseconds are not zero, "Z".
QString isoUtcText(UtcTime time);
// The local date and time as the app writes dates for the student: "Dec 17, 12:44 PM".
QString localTimeText(UtcTime time);

// Whole seconds from `from` to `to`, truncated towards zero.
inline std::int64_t wholeSecondsBetween(UtcTime from, UtcTime to) {
  return (to - from).count() / 1'000'000;
}

}  // namespace lumora
