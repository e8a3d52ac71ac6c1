#pragma once

// Provider entry of the sign-in service.

#include <QDir>
#include <QFile>

#include <memory>

#include "app/auth/auth_service.h"
#include "app/auth/profile_form_controller.h"
#include "app/auth/url_launcher.h"
#include "app/data/backend_providers.h"
#include "app/data/local_database.h"
#include "app/data/student_profile_loader.h"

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
  // Read only where a database of this device exists; never made for the question.
  options.hasCachedProfile = [scope = &ref.scope()](QString userId) -> QCoro::Task<bool> {
    const Folders folders = *scope->read(foldersProvider);
    if (!QFile::exists(
            QDir(folders.documents).filePath(QString::fromLatin1(LocalDatabase::kFileName)))) {
      co_return false;
    }
    auto checking = isProfileCachedFor(scope->read(studyContentCacheProvider), userId);
    co_return co_await checking;
  };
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
