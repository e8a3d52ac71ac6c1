#include "app/data/sql_value.h"

#include <charconv>
#include <cmath>

namespace lumora {

QString SqlValue::toString() const {
  if (isNull()) {
    return QStringLiteral("null");
  }
  if (isInteger()) {
    return QString::number(integer());
  }
  if (isReal()) {
    return formatReal(real());
  }
  return text();
}

QString formatReal(double value) {
  if (std::isnan(value)) {
    return QStringLiteral("NaN");
  }
  if (std::isinf(value)) {
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  }
  char buffer[64];
  const double magnitude = std::fabs(value);
  const bool fixed = magnitude == 0.0 || (magnitude >= 1e-6 && magnitude < 1e21);
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    fixed ? std::chars_format::fixed : std::chars_format::scientific);
  QString text = QString::fromLatin1(buffer, result.ptr - buffer);
  if (fixed && !text.contains(QLatin1Char('.'))) {
    text += QStringLiteral(".0");
  }
  return text;
}

const SqlValue* SqlRow::find(const QString& label) const {
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if ((*labels_)[i] == label) {
      return &values_[i];
    }
  }
  return nullptr;
}

}  // namespace lumora
