/*
 * Checks how the settings store reads, limits and saves preferences, with a JSON file in a
 * temporary folder. The fixture writes raw JSON and loads it through a new store over a new
 * PreferencesStore, so a value read back after a setter has come from the file and not from the
 * first store's memory. Listeners show what the store already holds when it notifies.
 */
#include "app/data/app_settings_store.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"

namespace lumora {
namespace {

struct Fixture {
  QTemporaryDir dir;
  // Built from dir, which must therefore stay declared before it.
  QString path = dir.filePath(QStringLiteral("prefs.json"));
  void write(const QByteArray& json) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The data is flushed and the file closed when f goes out of scope, before a store reads it.
    f.write(json);
  }
  AppSettings load() {
    AppSettingsStore store(std::make_shared<PreferencesStore>(path));
    waitForTask(store.loadSettings());
    return store.settings();
  }
};

TEST(AppSettingsStoreTest, LoadReadsNewKeysThenLegacyKeys) {
  struct Case {
    const char* json;
    QString locale;
    AppThemeMode mode;
    bool welcome;
    int volume;
  };
  // A "lumora_" key wins over its "tolmi_" one: in the fourth row "en" beats "ar", while dark
  // comes from the old key because the new one is absent. "fr" and the upper-case "DARK" fall back
  // to the defaults. Loading does not clamp: 250 stays 250, where the setter would keep 100.
  const Case cases[] = {
      {"{}", "en", AppThemeMode::light, false, 75},
      {R"({"lumora_locale":"fr","lumora_theme_mode":"DARK"})", "en", AppThemeMode::light, false,
       75},
      {R"({"tolmi_locale":"ar","lumora_theme_mode":"system"})", "ar", AppThemeMode::system, false,
       75},
      {R"({"lumora_locale":"en","tolmi_locale":"ar","tolmi_theme_mode":"dark"})", "en",
       AppThemeMode::dark, false, 75},
      {R"({"tolmi_welcome_seen":true,"lumora_sound_volume":250})", "en", AppThemeMode::light, true,
       250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Fixture f;
    f.write(c.json);
    const AppSettings s = f.load();
    EXPECT_TRUE(s.settingsLoaded);
    EXPECT_EQ(s.locale, c.locale);
    EXPECT_EQ(s.themeMode, c.mode);
    EXPECT_EQ(s.welcomeSeen, c.welcome);
    EXPECT_EQ(s.soundVolume, c.volume);
    EXPECT_TRUE(s.soundEnabled);
  }
}

TEST(AppSettingsStoreTest, AValueOfAnotherTypeFailsTheLoadButMarksItLoaded) {
  Fixture f;
  f.write(R"({"lumora_welcome_seen":"yes","lumora_locale":"ar"})");
  AppSettingsStore store(std::make_shared<PreferencesStore>(f.path));
  int told = 0;
  store.addListener([&] { ++told; });
  EXPECT_THROW(waitForTask(store.loadSettings()), PreferencesException);
  EXPECT_TRUE(store.settingsLoaded());
  EXPECT_EQ(store.locale(), QStringLiteral("en"));  // stopped before the locale
  // Listeners are told once even though the load throws.
  EXPECT_EQ(told, 1);
}

TEST(AppSettingsStoreTest, SettersNotifyFirstThenPersist) {
  Fixture f;
  auto prefs = std::make_shared<PreferencesStore>(f.path);
  AppSettingsStore store(prefs);
  waitForTask(store.loadSettings());
  QString seenLocale;
  store.addListener([&] { seenLocale = store.locale(); });
  waitForTask(store.setLocale(QStringLiteral("ar_EG")));
  // The region is already cut off when the listener runs: "ar_EG" is seen as "ar".
  EXPECT_EQ(seenLocale, QStringLiteral("ar"));
  waitForTask(store.setThemeMode(AppThemeMode::dark));
  waitForTask(store.markWelcomeSeen());
  const AppSettings again = f.load();
  EXPECT_EQ(again.locale, QStringLiteral("ar"));
  EXPECT_EQ(again.themeMode, AppThemeMode::dark);
  EXPECT_TRUE(again.welcomeSeen);
}

TEST(AppSettingsStoreTest, SoundAndAdvanceSettersClampAndPersist) {
  Fixture f;
  AppSettingsStore store(std::make_shared<PreferencesStore>(f.path));
  waitForTask(store.loadSettings());
  // Outside the range 0 to 100, so a missing notification cannot pass for a volume.
  int seenVolume = -1;
  store.addListener([&] { seenVolume = store.soundVolume(); });
  for (const auto& [given, kept] : {std::pair{250, 100}, {-5, 0}, {40, 40}}) {
    waitForTask(store.setSoundVolume(given));
    EXPECT_EQ(seenVolume, kept);
    EXPECT_EQ(f.load().soundVolume, kept);
  }
  waitForTask(store.setSoundEnabled(false));
  waitForTask(store.setAutoAdvance(true));
  const AppSettings again = f.load();
  EXPECT_FALSE(again.soundEnabled);
  EXPECT_TRUE(again.autoAdvance);
}

}  // namespace
}  // namespace lumora
