#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>

#include "app/core/app_notifier.h"
#include "app/core/core_providers.h"
#include "app/core/display_settings.h"
#include "app/core/preferences_store.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"

namespace lumora {

struct AppSettings {
  bool settingsLoaded = false;
  bool welcomeSeen = false;
  QString locale = QStringLiteral("en");  // "en" or "ar"
  AppThemeMode themeMode = AppThemeMode::light;
  bool autoAdvance = false;
  bool soundEnabled = true;
  int soundVolume = 75;
  LUMORA_VALUE(AppSettings, settingsLoaded, welcomeSeen, locale, themeMode, autoAdvance,
               soundEnabled, soundVolume)
};

// The stored app settings: loaded once at start, changed by the settings and sign-in screens.
// Setters change the value and notify first, then write the preference.
class AppSettingsStore : public AppNotifier<AppSettings> {
 public:
  explicit AppSettingsStore(std::shared_ptr<PreferencesStore> preferences);

  const AppSettings& settings() const { return state(); }
  bool settingsLoaded() const { return state().settingsLoaded; }
  bool welcomeSeen() const { return state().welcomeSeen; }
  const QString& locale() const { return state().locale; }
  AppThemeMode themeMode() const { return state().themeMode; }
  bool autoAdvance() const { return state().autoAdvance; }
  bool soundEnabled() const { return state().soundEnabled; }
  int soundVolume() const { return state().soundVolume; }

  // Reads every key (legacy keys when the new one has no value), sets the loaded flag and
  // notifies, also when a read fails; the failure then reaches the caller.
  QCoro::Task<void> loadSettings();
  QCoro::Task<void> markWelcomeSeen();
  // Stores the locale's canonical language code ("ar" or "en").
  QCoro::Task<void> setLocale(QString locale);
  QCoro::Task<void> setThemeMode(AppThemeMode mode);
  QCoro::Task<void> setAutoAdvance(bool enabled);
  QCoro::Task<void> setSoundEnabled(bool enabled);
  // Clamps to 0..100 before storing and writing.
  QCoro::Task<void> setSoundVolume(int volume);

 private:
  std::shared_ptr<PreferencesStore> preferences_;
};

QString themeModeName(AppThemeMode mode);
// The canonical language code of a locale name: "ar" for Arabic, else "en".
QString languageCodeOf(const QString& locale);

inline const Provider<AppSettingsStore> appSettingsStoreProvider(
    "appSettingsStoreProvider", [](ProviderRef& ref) {
      auto store = std::make_shared<AppSettingsStore>(ref.read(preferencesStoreProvider));
      std::weak_ptr<AppSettingsStore> weak = store;
      ref.onDispose([weak] {
        if (auto s = weak.lock()) {
          s->dispose();
        }
      });
      return store;
    });

}  // namespace lumora
