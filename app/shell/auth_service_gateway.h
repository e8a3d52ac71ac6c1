/*
 * Declares the adapter that lets code written against AuthGateway run on the real sign-in service.
 */
#pragma once

#include <memory>

#include "app/auth/auth_service.h"
#include "app/shell/auth_gateway.h"

namespace lumora {

// The frame's view of AuthService.
class AuthServiceGateway : public AuthGateway {
 public:
  explicit AuthServiceGateway(std::shared_ptr<AuthService> service);

  // Static and free of state, so the mapping can be used without a service.
  static AuthGateStatus gateStatusOf(AuthStatus status);

  AuthSnapshot snapshot() const override;
  std::uint64_t addListener(std::function<void()> callback) override;
  void removeListener(std::uint64_t id) override;
  QCoro::Task<void> restoreSession() override;
  QCoro::Task<void> handleAuthCallbackLink(QString link) override;
  void setSignOutWipe(std::function<QCoro::Task<void>()> wipe) override;
  void followBackendSignOut() override;
  QCoro::Task<void> signOut() override;

 private:
  // Shared ownership; must not be null, since the methods call through it unchecked.
  std::shared_ptr<AuthService> service_;
};

}  // namespace lumora
