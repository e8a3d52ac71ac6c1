#pragma once

#include <memory>

#include "app/data/backend_client.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora::testing {

// A backend client for the local backend at `origin`: the code-exchange flow keeps its session
// in `sessions` and its verifier in `storage`; the implicit flow (password reset) keeps nothing.
inline std::shared_ptr<BackendClient> makeDevBackendClient(const QString& origin,
                                                           const QString& caFile, AuthFlow flow,
                                                           std::shared_ptr<SessionStore> sessions,
                                                           std::shared_ptr<SecureStorage> storage) {
  BackendClientOptions options;
  options.origin = origin;
  options.publishableKey = DevBackendProcess::kPublishableKey;
  options.flow = flow;
  if (flow == AuthFlow::pkce) {
    options.sessionStorage = std::move(sessions);
    options.itemStorage = std::make_shared<PkceStore>(std::move(storage));
  } else {
    options.autoRefresh = false;
  }
  options.extraCaFile = caFile;
  return std::make_shared<BackendClient>(options);
}

}  // namespace lumora::testing
