#pragma once

// Provider entries of the backend client and the call wrapper.

#include <memory>

#include "app/data/api_client.h"
#include "app/data/backend_client.h"
#include "app/data/session_store.h"
#include "app/shell/core/core_providers.h"

namespace lumora {

// The initialised backend client, or nothing when start-up did not initialise one. main
// overrides it with the client it initialised.
inline const Provider<BackendClient> backendClientProvider(
    "backendClientProvider", [](ProviderRef&) { return std::shared_ptr<BackendClient>(); });

// The one process-wide session store, shared by the backend client and AuthService.
inline const Provider<SessionStore> sessionStoreProvider("sessionStoreProvider",
                                                         [](ProviderRef& ref) {
                                                           return std::make_shared<SessionStore>(
                                                               ref.read(secureStorageProvider));
                                                         });

// ApiClient with its 15-second limit; without a client every call fails with "configuration".
inline const Provider<ApiClient> apiClientProvider("apiClientProvider", [](ProviderRef& ref) {
  return ApiClient::create(ref.watch(backendClientProvider), ref.read(clockProvider));
});

}  // namespace lumora
