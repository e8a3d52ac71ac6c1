#pragma once

#include <QString>

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "app/core/value.h"
#include "app/data/sql_value.h"

namespace lumora {

// One field of a partial row: absent, or present with a value. Only present fields are written.
template <class T>
class Value {
 public:
  Value() = default;
  template <class U>
  requires(std::constructible_from<T, U&&> && !std::same_as<std::remove_cvref_t<U>, Value>)
      Value(U&& value)
      : value_(T(std::forward<U>(value))) {}

  static Value absent() { return Value(); }

  bool present() const { return value_.has_value(); }
  const T& value() const { return *value_; }

  friend bool operator==(const Value& a, const Value& b) { return a.value_ == b.value_; }
  std::size_t hashValue() const { return valueHash(value_); }

 private:
  std::optional<T> value_;
};

// Text forms of field values: text as it is, integers in decimal, reals always with a
// fractional part, an absent optional text as "null".
inline QString fieldText(const QString& v) {
  return v;
}
inline QString fieldText(std::int64_t v) {
  return QString::number(v);
}
inline QString fieldText(double v) {
  return formatReal(v);
}
inline QString fieldText(const std::optional<QString>& v) {
  return v ? *v : QStringLiteral("null");
}
template <class T>
QString fieldText(const Value<T>& v) {
  return v.present() ? QStringLiteral("Value(") + fieldText(v.value()) + QLatin1Char(')')
                     : QStringLiteral("Value.absent()");
}

// Field values as SQL values.
inline SqlValue toSqlValue(const QString& v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(std::int64_t v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(double v) {
  return SqlValue(v);
}
inline SqlValue toSqlValue(const std::optional<QString>& v) {
  return v ? SqlValue(*v) : SqlValue();
}

}  // namespace lumora
