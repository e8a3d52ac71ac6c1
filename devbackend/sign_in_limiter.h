#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace lumora::devbackend {

// Password sign-ins in a sliding window, per e-mail address and per client address. An
// attempt counts from the moment it is admitted, so parallel guesses cannot slip past the
// limit; a successful one is taken back and clears its address.
class SignInLimiter {
 public:
  struct Limits {
    std::size_t perAddress = 10;
    std::size_t perClient = 30;
    std::int64_t windowSeconds = 60;
  };
  SignInLimiter() = default;
  explicit SignInLimiter(Limits limits) : limits_(limits) {}

  // Counts an attempt and returns true, or returns false when either limit is reached.
  bool admit(const std::string& email, const std::string& client, std::int64_t now);
  void succeeded(const std::string& email, const std::string& client);

 private:
  using Attempts = std::unordered_map<std::string, std::deque<std::int64_t>>;
  void prune(Attempts& attempts, std::int64_t now);
  std::size_t recent(Attempts& attempts, const std::string& key, std::int64_t now);

  Limits limits_;
  std::mutex mutex_;
  Attempts byAddress_;
  Attempts byClient_;
};

}  // namespace lumora::devbackend
