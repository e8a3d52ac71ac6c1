/*
 * Decides whether a password sign-in may go ahead by counting the recent times kept per address
 * and per client. admit checks both counts and records the attempt under one hold of the mutex,
 * and succeeded later takes back an attempt that went well. The helpers that drop old times take
 * no lock themselves, so they must be called with the mutex held.
 */
#include "devbackend/sign_in_limiter.h"

#include <cctype>

namespace lumora::devbackend {
namespace {

constexpr std::size_t kPruneAbove = 10'000;

std::string addressKey(const std::string& email) {
  std::string key = email;
  for (char& c : key)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

}  // namespace

std::size_t SignInLimiter::recent(Attempts& attempts, const std::string& key, std::int64_t now) {
  auto it = attempts.find(key);
  if (it == attempts.end())
    return 0;
  auto& times = it->second;
  // Times are appended in call order, so the oldest is in front. With a 60-second window, a time
  // of 100 still counts at 159 and is dropped at 160.
  while (!times.empty() && times.front() <= now - limits_.windowSeconds)
    times.pop_front();
  return times.size();
}

void SignInLimiter::prune(Attempts& attempts, std::int64_t now) {
  if (attempts.size() <= kPruneAbove)
    return;
  for (auto it = attempts.begin(); it != attempts.end();) {
    // The newest time is at the back: once that has left the window, so has the whole entry.
    if (it->second.empty() || it->second.back() <= now - limits_.windowSeconds) {
      it = attempts.erase(it);
    } else {
      ++it;
    }
  }
}

bool SignInLimiter::admit(const std::string& email, const std::string& client, std::int64_t now) {
  const std::string address = addressKey(email);
  std::lock_guard lock(mutex_);
  // Both counts are checked before anything is recorded, so a refused attempt does not prolong the
  // wait.
  if (recent(byAddress_, address, now) >= limits_.perAddress ||
      recent(byClient_, client, now) >= limits_.perClient) {
    return false;
  }
  prune(byAddress_, now);
  prune(byClient_, now);
  byAddress_[address].push_back(now);
  byClient_[client].push_back(now);
  return true;
}

void SignInLimiter::succeeded(const std::string& email, const std::string& client) {
  std::lock_guard lock(mutex_);
  // The address loses its earlier failures too, while the client gets back a single attempt.
  byAddress_.erase(addressKey(email));
  if (auto it = byClient_.find(client); it != byClient_.end() && !it->second.empty())
    it->second.pop_back();
}

}  // namespace lumora::devbackend
