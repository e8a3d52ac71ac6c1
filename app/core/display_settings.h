#pragma once

// The theme mode and language as the screens below the settings feature read and change
// them, with the welcome-seen flag. The app root fills this from the settings controller and
// the settings store, which sit above those screens.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "app/core/app_notifier.h"
#include "app/core/value.h"

namespace lumora {

LUMORA_ENUM(AppThemeMode, system, light, dark)

class DisplaySettings {
 public:
  virtual ~DisplaySettings() = default;

  // The settings controller's theme mode and locale ("en" or "ar").
  virtual AppThemeMode themeMode() const = 0;
  virtual QString locale() const = 0;
  // Replace the controller's value and start the store's save without waiting for it.
  virtual void updateThemeMode(AppThemeMode mode) = 0;
  virtual void updateLocale(const QString& locale) = 0;
  // The store's own operations; a failed save reaches the caller.
  virtual QCoro::Task<void> setLocale(QString locale) = 0;
  virtual QCoro::Task<void> markWelcomeSeen() = 0;
  // Told whenever the controller or the store notifies.
  virtual ListenerId addListener(std::function<void()> callback) = 0;
  virtual void removeListener(ListenerId id) = 0;
};

// system, light, dark, then system again.
AppThemeMode nextThemeMode(AppThemeMode mode);

// The language switch: English when `shownLanguage` is "ar", else Arabic; updates the
// controller, then saves through the store and waits. False when the save failed (the
// language stays switched for this run).
QCoro::Task<bool> toggleLanguage(std::shared_ptr<DisplaySettings> settings, QString shownLanguage);

}  // namespace lumora
