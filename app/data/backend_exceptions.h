#pragma once

#include <QString>

#include <exception>
#include <optional>
#include <string>

#include "app/core/app_exception.h"

namespace lumora {

// A call that timed out, failed in transport, or whose result had the wrong shape.
class BackendNetworkException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("BackendNetworkException"); }
};

// A call refused for an expired, missing or rejected session, or made while the backend is
// not configured.
class BackendAuthException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("BackendAuthException"); }
};

// Any other error that the backend's database interface reports.
class TolmiRpcException : public AppException {
 public:
  TolmiRpcException(QString message, std::optional<QString> cause, std::optional<QString> code,
                    std::optional<QString> details, std::optional<QString> hint,
                    std::optional<int> status = std::nullopt)
      : AppException(std::move(message), std::move(cause)),
        code_(std::move(code)),
        details_(std::move(details)),
        hint_(std::move(hint)),
        status_(status) {}

  const std::optional<QString>& code() const { return code_; }
  const std::optional<QString>& details() const { return details_; }
  const std::optional<QString>& hint() const { return hint_; }
  // The HTTP status of the answer, when the error came with one.
  const std::optional<int>& status() const { return status_; }

  QString typeName() const override { return QStringLiteral("TolmiRpcException"); }
  // "TolmiRpcException: <message> (code: <code>, details: <details>, hint: <hint>)".
  QString toString() const override;

 private:
  std::optional<QString> code_;
  std::optional<QString> details_;
  std::optional<QString> hint_;
  std::optional<int> status_;
};

// Base of the two errors that stand beside the AppException family.
class DataException : public std::exception {
 public:
  const char* what() const noexcept override;
  virtual QString toString() const = 0;

 private:
  mutable std::string what_;
};

// Raised by content decryption when a payload is damaged or was altered.
class CryptoTamperException : public DataException {
 public:
  explicit CryptoTamperException(QString message, std::optional<QString> cause = std::nullopt)
      : message_(std::move(message)), cause_(std::move(cause)) {}
  const QString& message() const { return message_; }
  const std::optional<QString>& cause() const { return cause_; }
  QString toString() const override;

 private:
  QString message_;
  std::optional<QString> cause_;
};

// Raised by the offline-first content cache when a read must reach the backend while offline.
class OfflineCacheMissException : public DataException {
 public:
  explicit OfflineCacheMissException(QString message) : message_(std::move(message)) {}
  const QString& message() const { return message_; }
  QString toString() const override;

 private:
  QString message_;
};

}  // namespace lumora
