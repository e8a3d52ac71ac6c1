#pragma once

// The provider entries of the essays: the store, the grading client and the browser state.
// The shell tells the browser controller of every change of the signed-in user.

#include <memory>

#include "app/ai/essays/essay_browser_controller.h"
#include "app/ai/essays/essay_grader_client.h"
#include "app/ai/essays/essays_store.h"
#include "app/core/core_providers.h"
#include "app/data/api_client_provider.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database_provider.h"
#include "app/data/subject_icon_cache.h"

namespace lumora::essays {

// The backend client's current session token, or none.
AccessTokenProvider readSessionAccessToken(std::weak_ptr<BackendClient> client);

// The configured grader base, else the built-in origin.
QString essayGraderBase(const std::optional<BackendConfig>& config);

inline const Provider<EssaysStore> essaysStoreProvider("essaysStoreProvider", [](ProviderRef& ref) {
  EssaysStoreParts parts;
  parts.api = ref.watch(apiClientProvider);
  parts.database = ref.watch(localDatabaseProvider);
  parts.cipher = ref.read(contentCipherProvider);
  parts.monitor = ref.read(connectivityMonitorProvider);
  parts.icons = ref.read(subjectIconCacheProvider);
  parts.clock = ref.read(clockProvider);
  auto store = std::make_shared<EssaysStore>(std::move(parts));
  std::weak_ptr<EssaysStore> weak = store;
  ref.onDispose([weak] {
    if (auto s = weak.lock()) {
      s->disposeEssaysStore();
    }
  });
  return store;
});

inline const Provider<EssayGraderClient> essayGraderProvider(
    "essayGraderProvider", [](ProviderRef& ref) {
      auto grader = std::make_shared<EssayGraderClient>(
          essayGraderBase(*ref.read(backendConfigProvider)),
          readSessionAccessToken(ref.watch(backendClientProvider)));
      std::weak_ptr<EssayGraderClient> weak = grader;
      ref.onDispose([weak] {
        if (auto g = weak.lock()) {
          g->clearGraderImageCache();
        }
      });
      return grader;
    });

inline const NotifierProvider<EssayBrowserController> essayBrowserProvider(
    "essayBrowserProvider", [](ProviderRef& ref) {
      return std::make_shared<EssayBrowserController>(ref.watch(essaysStoreProvider),
                                                      ref.read(essayGraderProvider));
    });

}  // namespace lumora::essays
