/*
 * Creates the immutable sign-in states, either fresh through makeAuthState() or as shared objects
 * for the fixed cases, and derives changed copies.
 */
#include "app/auth/auth_state.h"

namespace lumora {

AuthStatePtr makeAuthState(AuthStatus status, std::optional<BackendUser> user,
                           std::optional<QString> messageCode) {
  return std::make_shared<const AuthState>(
      AuthState{status, std::move(user), std::move(messageCode)});
}

namespace auth_states {

// The static is built on the first call, and every later call returns the same object. Callers can
// therefore recognise this state by comparing pointers; the functions below work alike.
AuthStatePtr unauthenticated() {
  static const AuthStatePtr state = makeAuthState(AuthStatus::unauthenticated);
  return state;
}
AuthStatePtr invalidCallback() {
  static const AuthStatePtr state =
      makeAuthState(AuthStatus::unauthenticated, std::nullopt, QStringLiteral("invalid_callback"));
  return state;
}
AuthStatePtr authenticating() {
  static const AuthStatePtr state = makeAuthState(AuthStatus::authenticating);
  return state;
}
AuthStatePtr awaitingGoogle() {
  static const AuthStatePtr state = makeAuthState(AuthStatus::awaitingGoogle);
  return state;
}
AuthStatePtr verificationRequired() {
  static const AuthStatePtr state = makeAuthState(AuthStatus::verificationRequired);
  return state;
}
AuthStatePtr securityBlocked() {
  static const AuthStatePtr state =
      makeAuthState(AuthStatus::securityBlocked, std::nullopt, QStringLiteral("storage"));
  return state;
}

}  // namespace auth_states

// The given state must not be null. The result is a new object even when nothing differs, so it
// never compares equal to its source by pointer.
AuthStatePtr copyAuthState(const AuthStatePtr& state, std::optional<AuthStatus> status,
                           MessageCodeChange messageCode) {
  return makeAuthState(status.value_or(state->status), state->user,
                       messageCode.keep ? state->messageCode : messageCode.code);
}

}  // namespace lumora
