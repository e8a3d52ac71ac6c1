#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace lumora {

// One SQLite value as our tables use it: NULL, INTEGER, REAL or TEXT.
class SqlValue {
 public:
  SqlValue() = default;
  SqlValue(std::nullptr_t) {}
  SqlValue(std::int64_t v) : v_(v) {}
  SqlValue(int v) : v_(std::int64_t(v)) {}
  SqlValue(double v) : v_(v) {}
  SqlValue(QString v) : v_(std::move(v)) {}
  SqlValue(const char* v) : v_(QString::fromUtf8(v)) {}

  bool isNull() const { return std::holds_alternative<std::monostate>(v_); }
  bool isInteger() const { return std::holds_alternative<std::int64_t>(v_); }
  bool isReal() const { return std::holds_alternative<double>(v_); }
  bool isText() const { return std::holds_alternative<QString>(v_); }

  std::int64_t integer() const { return std::get<std::int64_t>(v_); }
  double real() const { return std::get<double>(v_); }
  const QString& text() const { return std::get<QString>(v_); }

  // "null", the number, or the text as it is.
  QString toString() const;

  friend bool operator==(const SqlValue& a, const SqlValue& b) { return a.v_ == b.v_; }

 private:
  std::variant<std::monostate, std::int64_t, double, QString> v_;
};

// Writes the UTF-8 form of `text` to `out` exactly as QString::toUtf8() gives it (an unpaired
// surrogate becomes '?') and returns the end. `out` needs room for 3 bytes per UTF-16 unit.
char* appendUtf8(QStringView text, char* out);

// The usual decimal form of a real: shortest round trip, always with a fractional part or an
// exponent ("0.0", "12.5", "1e+21"), "NaN", "Infinity", "-Infinity".
QString formatReal(double value);

// One result row: the values under their result column labels.
class SqlRow {
 public:
  SqlRow(std::shared_ptr<const std::vector<QString>> labels, std::vector<SqlValue> values)
      : labels_(std::move(labels)), values_(std::move(values)) {}

  std::size_t size() const { return values_.size(); }
  const QString& label(std::size_t i) const { return (*labels_)[i]; }
  const SqlValue& at(std::size_t i) const { return values_[i]; }
  // The value under `label`, or nullptr when the row has no such column.
  const SqlValue* find(const QString& label) const;

 private:
  std::shared_ptr<const std::vector<QString>> labels_;
  std::vector<SqlValue> values_;
};

}  // namespace lumora
