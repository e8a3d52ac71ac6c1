#pragma once

#include <QString>

#include <memory>

#include "app/core/app_notifier.h"
#include "app/core/display_settings.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/dashboard/app_settings_store.h"

namespace lumora {

struct SettingsState {
  AppThemeMode themeMode = AppThemeMode::light;
  QString locale = QStringLiteral("en");
  LUMORA_VALUE(SettingsState, themeMode, locale)
};

// The settings screen's controller: the theme mode and the language shown, written back
// through the settings store.
class SettingsController : public AppNotifier<SettingsState> {
 public:
  explicit SettingsController(std::shared_ptr<AppSettingsStore> store);

  const std::shared_ptr<AppSettingsStore>& store() const { return store_; }
  // Copies the loaded values of the store.
  void applyLoadedSettings(const AppSettingsStore& store);
  // When the mode differs: the new mode, and the store saves it (not awaited).
  void updateThemeMode(AppThemeMode mode);
  // The new locale, and the store saves it (not awaited).
  void updateLocale(const QString& locale);

 private:
  std::shared_ptr<AppSettingsStore> store_;
};

// The settings controller and the store as the sign-in screens see them.
std::shared_ptr<DisplaySettings> makeDisplaySettings(
    std::shared_ptr<SettingsController> controller);

inline const Provider<SettingsController> settingsControllerProvider(
    "settingsControllerProvider", [](ProviderRef& ref) {
      auto controller = std::make_shared<SettingsController>(ref.read(appSettingsStoreProvider));
      std::weak_ptr<SettingsController> weak = controller;
      ref.onDispose([weak] {
        if (auto c = weak.lock()) {
          c->dispose();
        }
      });
      return controller;
    });

}  // namespace lumora
