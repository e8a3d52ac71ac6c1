/*
 * Builds the exception's text from its type name, message and optional cause.
 */
#include "app/core/app_exception.h"

namespace lumora {

AppException::AppException(QString message, std::optional<QString> cause)
    : message_(std::move(message)), cause_(std::move(cause)) {}

QString AppException::toString() const {
  QString text = typeName() + QStringLiteral(": ") + message_;
  if (cause_) {
    text += QStringLiteral(" (Cause: ") + *cause_ + QStringLiteral(")");
  }
  return text;
}

const char* AppException::what() const noexcept {
  // Kept in a member so the returned pointer outlives this call; the next call replaces it.
  what_ = toString().toStdString();
  return what_.c_str();
}

}  // namespace lumora
