/*
 * Holds the app settings in memory and mirrors them to the preferences store. loadSettings fills
 * them from the stored keys, with defaults for absent ones, and a setter publishes a changed copy
 * before it awaits the write of its own key. A failed write therefore does not undo the published
 * value; the error goes to whoever awaits the setter.
 */
#include "app/data/app_settings_store.h"

#include <algorithm>

namespace lumora {

QString languageCodeOf(const QString& locale) {
  // Lower-cases and then cuts at the first separator: " AR_eg" becomes "ar_eg" and then "ar",
  // while "fr-CA" becomes "fr" and so falls back to "en", as empty text does.
  QString code = locale.trimmed().toLower();
  for (qsizetype i = 0; i < code.size(); ++i) {
    if (code[i] == u'_' || code[i] == u'-') {
      code.truncate(i);
      break;
    }
  }
  return code == QLatin1String("ar") ? QStringLiteral("ar") : QStringLiteral("en");
}

namespace {

[[noreturn]] void wrongType(const QString& key) {
  throw PreferencesException(QStringLiteral("Stored value of ") + key +
                             QStringLiteral(" has another type"));
}

// The value under `key`, else under `legacy`; a value of another type is an error.
template <class T, class Get>
std::optional<T> readWithLegacy(const PreferencesStore& p, const QString& key,
                                const QString& legacy, Get get) {
  // The new key wins by being present: if it holds another type, the error is raised without a
  // look at the legacy key. An empty name means there is no legacy key to try.
  for (const QString& k : {key, legacy}) {
    if (k.isEmpty() || !p.contains(k)) {
      continue;
    }
    const auto v = get(p, k);
    if (!v) {
      wrongType(k);
    }
    return v;
  }
  return std::nullopt;
}

}  // namespace

// These names are the stored form. loadSettings looks for "dark" and "system" and takes other text
// as light, so a name changed here alone would come back as light.
QString themeModeName(AppThemeMode mode) {
  switch (mode) {
    case AppThemeMode::system:
      return QStringLiteral("system");
    case AppThemeMode::dark:
      return QStringLiteral("dark");
    case AppThemeMode::light:
      break;
  }
  return QStringLiteral("light");
}

AppSettingsStore::AppSettingsStore(std::shared_ptr<PreferencesStore> preferences)
    : AppNotifier<AppSettings>(AppSettings{}), preferences_(std::move(preferences)) {}

QCoro::Task<void> AppSettingsStore::loadSettings() {
  // Starts from the current state, so a read that fails half-way keeps what came before it: with a
  // wrongly typed theme mode, the welcome flag and locale are the stored ones, and the remaining
  // fields stay as they were.
  AppSettings s = state();
  std::exception_ptr failure;
  try {
    if (!preferences_->loaded()) {
      auto loading = preferences_->load();
      co_await loading;
    }
    const PreferencesStore& p = *preferences_;
    auto getBool = [](const PreferencesStore& st, const QString& k) { return st.getBool(k); };
    auto getString = [](const PreferencesStore& st, const QString& k) { return st.getString(k); };
    auto getInt = [](const PreferencesStore& st, const QString& k) { return st.getInt(k); };
    s.welcomeSeen = readWithLegacy<bool>(p, QStringLiteral("lumora_welcome_seen"),
                                         QStringLiteral("tolmi_welcome_seen"), getBool)
                        .value_or(false);
    const auto locale = readWithLegacy<QString>(p, QStringLiteral("lumora_locale"),
                                                QStringLiteral("tolmi_locale"), getString);
    // The comparison is exact, which is enough for values written by setLocale, since that stores
    // the canonical code.
    s.locale =
        locale && *locale == QLatin1String("ar") ? QStringLiteral("ar") : QStringLiteral("en");
    const auto mode = readWithLegacy<QString>(p, QStringLiteral("lumora_theme_mode"),
                                              QStringLiteral("tolmi_theme_mode"), getString);
    s.themeMode = !mode                              ? AppThemeMode::light
                  : *mode == QLatin1String("dark")   ? AppThemeMode::dark
                  : *mode == QLatin1String("system") ? AppThemeMode::system
                                                     : AppThemeMode::light;
    s.autoAdvance = readWithLegacy<bool>(p, QStringLiteral("lumora_auto_advance"),
                                         QStringLiteral("tolmi_auto_advance"), getBool)
                        .value_or(false);
    s.soundEnabled =
        readWithLegacy<bool>(p, QStringLiteral("lumora_sound_enabled"), QString(), getBool)
            .value_or(true);
    s.soundVolume =
        static_cast<int>(readWithLegacy<qint64>(p, QStringLiteral("lumora_sound_volume"),
                                                QStringLiteral("tolmi_sound_volume"), getInt)
                             .value_or(75));
  } catch (...) {
    failure = std::current_exception();
  }
  s.settingsLoaded = true;
  publishState(s);
  // Rethrown only after publishing, so listeners have the loaded flag before the caller sees the
  // failure.
  if (failure) {
    std::rethrow_exception(failure);
  }
}

QCoro::Task<void> AppSettingsStore::markWelcomeSeen() {
  // The state is copied and published with no suspension in between, here and in the setters
  // below, so two overlapping setters keep each other's change.
  AppSettings s = state();
  s.welcomeSeen = true;
  publishState(s);
  auto write = preferences_->setBool(QStringLiteral("lumora_welcome_seen"), true);
  co_await write;
}

QCoro::Task<void> AppSettingsStore::setLocale(QString locale) {
  AppSettings s = state();
  s.locale = languageCodeOf(locale);
  publishState(s);
  // Writes the reduced code and not the argument, so a later load reads the same language.
  auto write = preferences_->setString(QStringLiteral("lumora_locale"), s.locale);
  co_await write;
}

QCoro::Task<void> AppSettingsStore::setThemeMode(AppThemeMode mode) {
  AppSettings s = state();
  s.themeMode = mode;
  publishState(s);
  auto write = preferences_->setString(QStringLiteral("lumora_theme_mode"), themeModeName(mode));
  co_await write;
}

QCoro::Task<void> AppSettingsStore::setAutoAdvance(bool enabled) {
  AppSettings s = state();
  s.autoAdvance = enabled;
  publishState(s);
  auto write = preferences_->setBool(QStringLiteral("lumora_auto_advance"), enabled);
  co_await write;
}

QCoro::Task<void> AppSettingsStore::setSoundEnabled(bool enabled) {
  AppSettings s = state();
  s.soundEnabled = enabled;
  publishState(s);
  auto write = preferences_->setBool(QStringLiteral("lumora_sound_enabled"), enabled);
  co_await write;
}

QCoro::Task<void> AppSettingsStore::setSoundVolume(int volume) {
  AppSettings s = state();
  // 130 is kept as 100 and -5 as 0, and the same clamped number is written to the preferences.
  s.soundVolume = std::clamp(volume, 0, 100);
  publishState(s);
  auto write = preferences_->setInt(QStringLiteral("lumora_sound_volume"), s.soundVolume);
  co_await write;
}

}  // namespace lumora
