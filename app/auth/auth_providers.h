#pragma once

// Provider entry of the sign-in service.

#include <memory>

#include "app/auth/auth_service.h"
#include "app/auth/profile_form_controller.h"
#include "app/auth/url_launcher.h"
#include "app/data/backend_providers.h"

namespace lumora {

inline const Provider<UrlLauncher> urlLauncherProvider("urlLauncherProvider", [](ProviderRef&) {
  return std::make_shared<DesktopUrlLauncher>();
});

// AuthService over the start-up results; the client only when no start-up error is present.
inline const Provider<AuthService> authServiceProvider("authServiceProvider", [](ProviderRef& ref) {
  const std::optional<BackendConfig> config = *ref.watch(backendConfigProvider);
  const std::optional<AuthError> startupError = *ref.watch(startupErrorProvider);
  std::shared_ptr<BackendClient> client = startupError ? nullptr : ref.read(backendClientProvider);
  AuthServiceOptions options;
  options.config = config;
  options.startupError = startupError;
  options.backendClient = client;
  options.sessionStore = ref.read(sessionStoreProvider);
  options.secureStorage = ref.read(secureStorageProvider);
  options.clock = ref.read(clockProvider);
  options.urlLauncher = ref.read(urlLauncherProvider);
  options.folders = *ref.read(foldersProvider);
  std::shared_ptr<AuthService> service = AuthService::create(std::move(options));
  ref.onDispose([service] { service->disposeAuthService(); });
  return service;
});

// The sign-up form of the whole run, over the sign-in service's API client.
inline const Provider<ProfileFormController> profileFormControllerProvider(
    "profileFormControllerProvider", [](ProviderRef& ref) {
      auto controller =
          std::make_shared<ProfileFormController>(ref.read(authServiceProvider)->api());
      std::weak_ptr<ProfileFormController> weak = controller;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->dispose();
        }
      });
      return controller;
    });

}  // namespace lumora
