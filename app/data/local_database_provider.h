#pragma once

#include <memory>

#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/local_database.h"

namespace lumora {

// The scope's one local database. Creating it does no input or output; disposing the entry
// (sign-out invalidates it) closes the database, and the next read creates a fresh one.
inline const Provider<LocalDatabase> localDatabaseProvider(
    "localDatabaseProvider", [](ProviderRef& ref) {
      const std::shared_ptr<Folders> folders = ref.read(foldersProvider);
      auto database = std::make_shared<LocalDatabase>(*folders);
      std::weak_ptr<LocalDatabase> weak = database;
      ref.onDispose([weak] {
        if (auto db = weak.lock()) {
          auto closing = db->close();
        }
      });
      return database;
    });

}  // namespace lumora
