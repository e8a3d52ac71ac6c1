/*
 * Declares shared provider entries together with their default factories. The variables are
 * inline, so every source file that includes this header refers to the same entry objects. Only
 * preferencesStoreProvider reads another entry; the other factories ignore the ProviderRef.
 */
#pragma once

// Entries of the provider scope that every module may read: the start-up results and the
// platform seams. main overrides the first two; tests override the seams.

#include <optional>

#include "app/core/auth_error.h"
#include "app/core/backend_config.h"
#include "app/core/clock.h"
#include "app/core/deep_link_source.h"
#include "app/core/folders.h"
#include "app/core/preferences_store.h"
#include "app/core/provider_scope.h"
#include "app/core/secure_storage.h"

namespace lumora {

// The default is a non-null pointer to an empty optional, so readers must test the optional, not
// just the pointer, to learn whether a configuration exists.
inline const Provider<std::optional<BackendConfig>> backendConfigProvider(
    "backendConfigProvider",
    [](ProviderRef&) { return std::make_shared<std::optional<BackendConfig>>(); });

inline const Provider<std::optional<AuthError>> startupErrorProvider(
    "startupErrorProvider",
    [](ProviderRef&) { return std::make_shared<std::optional<AuthError>>(); });

inline const Provider<Folders> foldersProvider("foldersProvider", [](ProviderRef&) {
  return std::make_shared<Folders>(Folders::standard());
});

// Typed as the Clock interface, so a FakeClock can take the place of the default.
inline const Provider<Clock> clockProvider("clockProvider", [](ProviderRef&) {
  return std::make_shared<SystemClock>();
});

inline const Provider<SecureStorage> secureStorageProvider(
    "secureStorageProvider",
    [](ProviderRef&) { return std::make_shared<KeychainSecureStorage>(QStringLiteral("lumora")); });

inline const Provider<PreferencesStore> preferencesStoreProvider(
    "preferencesStoreProvider", [](ProviderRef& ref) {
      // Taking the folder from foldersProvider means that overriding the folders moves the
      // preferences file too: a config folder "/tmp/t/config" gives
      // "/tmp/t/config/preferences.json".
      const auto folders = ref.read(foldersProvider);
      return std::make_shared<PreferencesStore>(folders->applicationConfig +
                                                QStringLiteral("/preferences.json"));
    });

inline const Provider<DeepLinkSource> deepLinkSourceProvider(
    "deepLinkSourceProvider", [](ProviderRef&) { return std::make_shared<DeepLinkSource>(); });

}  // namespace lumora
