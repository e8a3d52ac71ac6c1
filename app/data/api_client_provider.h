#pragma once

#include <memory>

#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/api_client.h"
#include "app/data/backend_client.h"

namespace lumora {

// The hosted backend's client made at start-up; none when the configuration was rejected.
// Start-up overrides this entry with the initialised client.
inline const Provider<BackendClient> backendClientProvider(
    "backendClientProvider", [](ProviderRef&) { return std::shared_ptr<BackendClient>(); });

// The one call wrapper of the run; without a backend client every call fails with
// BackendAuthException "configuration".
inline const Provider<ApiClient> apiClientProvider("apiClientProvider", [](ProviderRef& ref) {
  return ApiClient::create(ref.watch(backendClientProvider), ref.read(clockProvider));
});

}  // namespace lumora
