#pragma once

// What the router, the app root and the shell need of the sign-in service. The production
// adapter wraps AuthService; until that adapter is wired, the app runs on a signed-out gateway.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/listener_list.h"

namespace lumora {

// Mirrors the sign-in statuses by name.
enum class AuthGateStatus {
  restoring,
  awaitingGoogle,
  authenticated,
  authenticating,
  admissionRetry,
  profileRequired,
  unauthenticated,
  verificationRequired,
  securityBlocked,
};

struct AuthSnapshot {
  AuthGateStatus status = AuthGateStatus::unauthenticated;
  bool userPresent = false;
  bool hasMessageCode = false;
  std::optional<QString> email;  // the signed-in user's address

  bool signedIn() const { return status == AuthGateStatus::authenticated && userPresent; }
};

class AuthGateway {
 public:
  virtual ~AuthGateway() = default;
  virtual AuthSnapshot snapshot() const = 0;
  virtual std::uint64_t addListener(std::function<void()> callback) = 0;
  virtual void removeListener(std::uint64_t id) = 0;
  virtual QCoro::Task<void> restoreSession() = 0;
  virtual QCoro::Task<void> handleAuthCallbackLink(QString link) = 0;
  // The root's full local wipe, run by sign-out.
  virtual void setSignOutWipe(std::function<QCoro::Task<void>()> wipe) = 0;
  // From now on the backend ending the session while signed in signs out.
  virtual void followBackendSignOut() {}
  virtual QCoro::Task<void> signOut() = 0;
};

// A gateway whose state is set by hand: the stand-in until the service adapter is wired, and
// the tests' double.
class ManualAuthGateway : public AuthGateway {
 public:
  AuthSnapshot snapshot() const override { return state_; }
  void set(AuthSnapshot state) {
    state_ = std::move(state);
    listeners_.notify();
  }
  std::uint64_t addListener(std::function<void()> callback) override {
    return listeners_.add(std::move(callback));
  }
  void removeListener(std::uint64_t id) override { listeners_.remove(id); }
  QCoro::Task<void> restoreSession() override {
    ++restores;
    co_return;
  }
  QCoro::Task<void> handleAuthCallbackLink(QString link) override {
    links.push_back(link);
    co_return;
  }
  void setSignOutWipe(std::function<QCoro::Task<void>()> wipe) override { wipe_ = std::move(wipe); }
  QCoro::Task<void> signOut() override {
    set({});
    co_return;
  }
  std::size_t listenerCount() const { return listeners_.size(); }
  bool hasWipe() const { return static_cast<bool>(wipe_); }

  int restores = 0;
  std::vector<QString> links;

 private:
  AuthSnapshot state_;
  ListenerList listeners_;
  std::function<QCoro::Task<void>()> wipe_;
};

}  // namespace lumora
