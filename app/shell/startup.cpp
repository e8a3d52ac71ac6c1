/*
 * Reduces configuration loading and the backend client's start to one StartupResult, so a caller
 * awaits runStartup and reads its fields instead of catching exceptions, while
 * makeAppBackendClient assembles the client's options from that configuration.
 */
#include "app/shell/startup.h"

#include "app/core/log.h"
#include "app/data/pkce_store.h"

namespace lumora {

QCoro::Task<StartupResult> runStartup(BackendClientInitialiser initialise,
                                      std::function<BackendConfig()> load) {
  StartupResult result;
  // Lives outside the try block so that the return after the handlers can tell the cases apart: it
  // is still empty when load threw, and filled when initialise threw.
  std::optional<BackendConfig> config;
  try {
    config = load();
    if (initialise) {
      auto initialising = initialise(*config);
      co_await initialising;
    }
    result.config = config;
    co_return result;
  } catch (const AuthError& e) {
    // Caught ahead of the general handlers, which would replace its code with "startup".
    result.error = e;
  } catch (const std::exception& e) {
    logFailure(QStringLiteral("[Startup] Backend client start"), QString::fromUtf8(e.what()));
    result.error = AuthError(QStringLiteral("startup"), false);
  } catch (...) {
    result.error = AuthError(QStringLiteral("startup"), false);
  }
  result.config = config;
  co_return result;
}

std::shared_ptr<BackendClient> makeAppBackendClient(const BackendConfig& config,
                                                    std::shared_ptr<SessionStore> sessions,
                                                    std::shared_ptr<SecureStorage> storage) {
  BackendClientOptions options;
  options.origin = config.backendOrigin;
  options.publishableKey = config.publishableKey;
  options.flow = AuthFlow::pkce;
  options.sessionStorage = std::move(sessions);
  options.itemStorage = std::make_shared<PkceStore>(std::move(storage));
  options.autoRefresh = true;
  return std::make_shared<BackendClient>(std::move(options));
}

}  // namespace lumora
