/*
 * Steps through the theme modes and switches the language, applying the new language before its
 * save is awaited.
 */
#include "app/core/display_settings.h"

namespace lumora {

AppThemeMode nextThemeMode(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::system:
      return AppThemeMode::light;
    case AppThemeMode::light:
      return AppThemeMode::dark;
    case AppThemeMode::dark:
      break;
  }
  return AppThemeMode::system;
}

// The settings pointer is taken by value so the coroutine keeps the object alive while suspended.
QCoro::Task<bool> toggleLanguage(std::shared_ptr<DisplaySettings> settings, QString shownLanguage) {
  const QString next =
      shownLanguage == QLatin1String("ar") ? QStringLiteral("en") : QStringLiteral("ar");
  settings->updateLocale(next);
  try {
    // Bound to a named local because GCC 12 destroys temporaries inside a co_await expression
    // twice.
    auto saving = settings->setLocale(next);
    co_await saving;
  } catch (...) {
    co_return false;
  }
  co_return true;
}

}  // namespace lumora
