#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace lumora {

// Base of the program's exceptions: a message and an optional cause.
// Text form: "<TypeName>: <message>" plus " (Cause: <cause>)" when a cause is set.
class AppException : public std::exception {
 public:
  explicit AppException(QString message, std::optional<QString> cause = std::nullopt);

  const QString& message() const { return message_; }
  const std::optional<QString>& cause() const { return cause_; }

  virtual QString typeName() const { return QStringLiteral("AppException"); }
  virtual QString toString() const;
  const char* what() const noexcept override;

 private:
  QString message_;
  std::optional<QString> cause_;
  mutable std::string what_;
};

}  // namespace lumora
