#pragma once

#include <exception>
#include <string>

namespace lumora {

// The wait for a sign-in step ended at its time limit (the step itself may still run).
class AuthTimeoutError : public std::exception {
 public:
  explicit AuthTimeoutError(int seconds)
      : what_("TimeoutException after " + std::to_string(seconds) + "s") {}
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  std::string what_;
};

}  // namespace lumora
