#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumora {

// The Google sign-in return address.
inline constexpr const char* kAuthCallbackScheme = "tavisko-lumora";
inline const QString kAuthCallbackUrl = QStringLiteral("tavisko-lumora://auth/callback");

// A callback link that failed its checks. Text form: "OAuthGuardException: <message>".
class OAuthGuardException : public std::exception {
 public:
  explicit OAuthGuardException(QString message)
      : message_(std::move(message)), what_(toString().toStdString()) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("OAuthGuardException: ") + message_; }
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  QString message_;
  std::string what_;
};

// Checks a callback link strictly and yields its authorization code; the "state" value is
// only length-checked. Throws OAuthGuardException.
QString parseOAuthCallback(const QString& link);

// Lower-case hexadecimal SHA-256 of the code's UTF-8 bytes.
QString callbackCodeHash(const QString& code);

}  // namespace lumora
