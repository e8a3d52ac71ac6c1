/*
 * Adapts the sign-in service to the narrower interface the shell works with. Reads go through
 * snapshot(), which copies the service's current state into a plain value with the status
 * translated; listeners, session calls and the sign-out wipe are forwarded to the service. The
 * gateway keeps no sign-in state of its own, so each snapshot reflects the service at the time of
 * the call.
 */
#include "app/shell/auth_service_gateway.h"

#include "app/auth/auth_state.h"

namespace lumora {

AuthServiceGateway::AuthServiceGateway(std::shared_ptr<AuthService> service)
    : service_(std::move(service)) {}

// The switch has no default, so a compiler that checks enum switches can point out a status added
// later. The return after it covers a value outside the listed ones and treats it as signed out.
AuthGateStatus AuthServiceGateway::gateStatusOf(AuthStatus status) {
  switch (status) {
    case AuthStatus::restoring:
      return AuthGateStatus::restoring;
    case AuthStatus::awaitingGoogle:
      return AuthGateStatus::awaitingGoogle;
    case AuthStatus::authenticated:
      return AuthGateStatus::authenticated;
    case AuthStatus::authenticating:
      return AuthGateStatus::authenticating;
    case AuthStatus::admissionRetry:
      return AuthGateStatus::admissionRetry;
    case AuthStatus::profileRequired:
      return AuthGateStatus::profileRequired;
    case AuthStatus::unauthenticated:
      return AuthGateStatus::unauthenticated;
    case AuthStatus::verificationRequired:
      return AuthGateStatus::verificationRequired;
    case AuthStatus::securityBlocked:
      return AuthGateStatus::securityBlocked;
  }
  return AuthGateStatus::unauthenticated;
}

AuthSnapshot AuthServiceGateway::snapshot() const {
  const AuthStatePtr& state = service_->state();
  AuthSnapshot snapshot;
  // Without a state the default snapshot goes out: unauthenticated, no user, no message code, no
  // email.
  if (!state) {
    return snapshot;
  }
  snapshot.status = gateStatusOf(state->status);
  snapshot.userPresent = state->user.has_value();
  snapshot.hasMessageCode = state->messageCode.has_value();
  // An empty address is left as nullopt, so a reader of the snapshot needs one test rather than
  // two.
  if (state->user && !state->user->email.isEmpty()) {
    snapshot.email = state->user->email;
  }
  return snapshot;
}

std::uint64_t AuthServiceGateway::addListener(std::function<void()> callback) {
  return service_->addListener(std::move(callback));
}

void AuthServiceGateway::removeListener(std::uint64_t id) {
  service_->removeListener(id);
}

QCoro::Task<void> AuthServiceGateway::restoreSession() {
  auto restoring = service_->restoreSession();
  co_await restoring;
}

QCoro::Task<void> AuthServiceGateway::handleAuthCallbackLink(QString link) {
  auto handling = service_->handleAuthCallbackLink(link);
  co_await handling;
}

void AuthServiceGateway::setSignOutWipe(std::function<QCoro::Task<void>()> wipe) {
  service_->installSignOutWipe(std::move(wipe));
}

void AuthServiceGateway::followBackendSignOut() {
  service_->followBackendSignOut();
}

QCoro::Task<void> AuthServiceGateway::signOut() {
  // The local copy lives in the coroutine frame and keeps the service alive until the sign-out
  // ends, even if this gateway is destroyed while it is suspended.
  const std::shared_ptr<AuthService> service = service_;
  auto signingOut = service->signOut();
  co_await signingOut;
}

}  // namespace lumora
