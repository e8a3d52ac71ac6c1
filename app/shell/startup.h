#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/auth_error.h"
#include "app/core/backend_config.h"
#include "app/core/secure_storage.h"
#include "app/data/backend_client.h"
#include "app/data/session_store.h"

namespace lumora {

// What start-up hands the provider scope: the configuration and the start-up error.
struct StartupResult {
  std::optional<BackendConfig> config;
  std::optional<AuthError> error;
};

// Initialises the backend client for a valid configuration (its session and code-verifier
// stores, then the client itself). Throws on failure.
using BackendClientInitialiser = std::function<QCoro::Task<void>(BackendConfig)>;

// Loads and validates the configuration, then initialises the backend client. Never throws:
// a configuration failure gives no configuration and its AuthError; any other failure keeps the
// configuration and gives the thrown AuthError, or AuthError "startup".
QCoro::Task<StartupResult> runStartup(BackendClientInitialiser initialise,
                                      std::function<BackendConfig()> load = loadBackendConfig);

// The application's backend client for `config`: the PKCE flow, the session in `sessions`, the
// sign-in items in `storage` and refreshing by itself. Not yet initialised.
std::shared_ptr<BackendClient> makeAppBackendClient(const BackendConfig& config,
                                                    std::shared_ptr<SessionStore> sessions,
                                                    std::shared_ptr<SecureStorage> storage);

}  // namespace lumora
