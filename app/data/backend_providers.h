#pragma once

// Provider entries of the backend side: the client, the call wrapper and the session store.

#include <memory>

#include "app/core/core_providers.h"
#include "app/data/api_client_provider.h"
#include "app/data/session_store.h"

namespace lumora {

// The one process-wide session store, shared by the backend client and AuthService.
inline const Provider<SessionStore> sessionStoreProvider("sessionStoreProvider",
                                                         [](ProviderRef& ref) {
                                                           return std::make_shared<SessionStore>(
                                                               ref.read(secureStorageProvider));
                                                         });

}  // namespace lumora
