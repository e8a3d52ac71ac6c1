/*
 * Builds the display texts of the backend and data-layer errors; what() on the DataException side
 * goes through the virtual toString(), so a subclass supplies only its wording.
 */
#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

QString orNull(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("null");
}

}  // namespace

QString TolmiRpcException::toString() const {
  return QStringLiteral("TolmiRpcException: ") + message() + QStringLiteral(" (code: ") +
         orNull(code_) + QStringLiteral(", details: ") + orNull(details_) +
         QStringLiteral(", hint: ") + orNull(hint_) + QStringLiteral(")");
}

// The text is rebuilt on each call and kept in the mutable member because the returned pointer
// must outlive the function; a later call on the same object may invalidate it.
const char* DataException::what() const noexcept {
  what_ = toString().toStdString();
  return what_.c_str();
}

QString CryptoTamperException::toString() const {
  QString text = QStringLiteral("CryptoTamperException: ") + message_;
  if (cause_) {
    text += QStringLiteral(" (Cause: ") + *cause_ + QStringLiteral(")");
  }
  return text;
}

QString OfflineCacheMissException::toString() const {
  return QStringLiteral("OfflineCacheMissException: ") + message_;
}

}  // namespace lumora
