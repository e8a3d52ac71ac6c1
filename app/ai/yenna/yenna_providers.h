#pragma once

// The study companion's entries of the provider scope: its key store over the app's secure
// storage, the chat client, the image cache and the one controller, created on first read
// (which starts loading the stored key and switches) and disposed with its entry.

#include <memory>

#include "app/ai/yenna/gemini_client.h"
#include "app/ai/yenna/yenna_controller.h"
#include "app/ai/yenna/yenna_key_store.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"

namespace lumora {

inline const Provider<YennaKeyStore> yennaKeyStoreProvider("yennaKeyStoreProvider",
                                                           [](ProviderRef& ref) {
                                                             return std::make_shared<YennaKeyStore>(
                                                                 ref.read(secureStorageProvider));
                                                           });

inline const Provider<GeminiClient> geminiClientProvider("geminiClientProvider", [](ProviderRef&) {
  return std::make_shared<GeminiClient>();
});

inline const Provider<YennaImageCache> yennaImageCacheProvider(
    "yennaImageCacheProvider", [](ProviderRef&) { return std::make_shared<YennaImageCache>(); });

inline const Provider<YennaController> yennaControllerProvider(
    "yennaControllerProvider", [](ProviderRef& ref) {
      auto controller = std::make_shared<YennaController>(
          ref.read(yennaKeyStoreProvider), ref.read(geminiClientProvider),
          ref.read(yennaImageCacheProvider), ref.read(clockProvider));
      std::weak_ptr<YennaController> weak = controller;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->disposeYennaController();
        }
      });
      auto loading = controller->loadYennaSettings();
      Q_UNUSED(loading);  // runs on; the state follows when it ends
      return controller;
    });

}  // namespace lumora
