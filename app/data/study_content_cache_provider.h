#pragma once

#include <memory>

#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database_provider.h"
#include "app/data/study_content_cache.h"

namespace lumora {

// The study variant's holder for the run; replaced with the local database, closed when its
// entry is disposed.
inline const Provider<StudyContentCache> studyContentCacheProvider(
    "studyContentCacheProvider", [](ProviderRef& ref) {
      auto cache = std::make_shared<StudyContentCache>(
          ref.watch(localDatabaseProvider), ref.read(contentCipherProvider),
          ref.read(connectivityMonitorProvider), ref.read(clockProvider));
      std::weak_ptr<StudyContentCache> weak = cache;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->close();
        }
      });
      return cache;
    });

}  // namespace lumora
