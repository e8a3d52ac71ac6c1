#pragma once

#include <QString>

#include <exception>
#include <string>

namespace lumora {

// A sign-in failure: a code text and whether retrying may help. Screens show the code's message.
class AuthError : public std::exception {
 public:
  AuthError(QString code, bool retryable) : code_(std::move(code)), retryable_(retryable) {}

  const QString& code() const { return code_; }
  bool retryable() const { return retryable_; }

  const char* what() const noexcept override {
    what_ = "AuthError(" + code_.toStdString() + ")";
    return what_.c_str();
  }

  friend bool operator==(const AuthError& a, const AuthError& b) {
    return a.code_ == b.code_ && a.retryable_ == b.retryable_;
  }

 private:
  QString code_;
  bool retryable_;
  mutable std::string what_;
};

}  // namespace lumora
