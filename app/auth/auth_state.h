#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "app/core/value.h"
#include "app/data/backend_client.h"

namespace lumora {

// restoring first, awaitingGoogle second, admissionRetry fifth, securityBlocked last.
LUMORA_ENUM(AuthStatus, restoring, awaitingGoogle, authenticated, authenticating, admissionRetry,
            profileRequired, unauthenticated, verificationRequired, securityBlocked)

// The sign-in state. Immutable, and without value equality: two states are the same only when
// they are the same object, so states travel as AuthStatePtr.
struct AuthState {
  AuthStatus status = AuthStatus::unauthenticated;
  std::optional<BackendUser> user;
  std::optional<QString> messageCode;

  // Status authenticated with a user.
  bool isSignedIn() const { return status == AuthStatus::authenticated && user.has_value(); }
};

using AuthStatePtr = std::shared_ptr<const AuthState>;

AuthStatePtr makeAuthState(AuthStatus status, std::optional<BackendUser> user = std::nullopt,
                           std::optional<QString> messageCode = std::nullopt);

// The shared fixed states.
namespace auth_states {
AuthStatePtr unauthenticated();
AuthStatePtr invalidCallback();  // unauthenticated with "invalid_callback"
AuthStatePtr authenticating();
AuthStatePtr awaitingGoogle();
AuthStatePtr verificationRequired();
AuthStatePtr securityBlocked();  // with "storage"
}  // namespace auth_states

// The message-code argument of copyAuthState: keep the old one, or set this one (none clears).
struct MessageCodeChange {
  bool keep = false;
  std::optional<QString> code;
};
inline const MessageCodeChange kKeepMessageCode{true, std::nullopt};

// A new state with the same user, `status` (none keeps the old one) and the message code.
AuthStatePtr copyAuthState(const AuthStatePtr& state, std::optional<AuthStatus> status,
                           MessageCodeChange messageCode);

}  // namespace lumora
