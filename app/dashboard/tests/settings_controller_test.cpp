#include "app/dashboard/settings_controller.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"

namespace lumora {
namespace {

struct Harness {
  QTemporaryDir dir;
  std::shared_ptr<AppSettingsStore> store;
  std::shared_ptr<SettingsController> controller;
  std::shared_ptr<DisplaySettings> display;

  // `writable` false puts the preferences under a plain file, so every save fails.
  explicit Harness(bool writable = true) {
    QString path = dir.filePath(QStringLiteral("prefs.json"));
    if (!writable) {
      QFile blocker(dir.filePath(QStringLiteral("blocker")));
      EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
      path = dir.filePath(QStringLiteral("blocker/prefs.json"));
    }
    store = std::make_shared<AppSettingsStore>(std::make_shared<PreferencesStore>(path));
    controller = std::make_shared<SettingsController>(store);
    display = makeDisplaySettings(controller);
  }
};

TEST(SettingsControllerTest, UpdatesReachTheStateAndTheStore) {
  Harness h;
  int told = 0;
  const ListenerId id = h.display->addListener([&] { ++told; });
  h.display->updateThemeMode(AppThemeMode::light);  // unchanged: nothing happens
  EXPECT_EQ(told, 0);
  h.display->updateThemeMode(AppThemeMode::dark);
  EXPECT_EQ(h.display->themeMode(), AppThemeMode::dark);
  EXPECT_EQ(h.store->themeMode(), AppThemeMode::dark);
  EXPECT_EQ(told, 2);  // the controller, then the store
  h.display->removeListener(id);
  h.display->updateLocale(QStringLiteral("ar"));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(h.display->locale(), QStringLiteral("ar"));
  EXPECT_EQ(h.store->locale(), QStringLiteral("ar"));

  waitForTask(h.store->setThemeMode(AppThemeMode::system));
  h.controller->applyLoadedSettings(*h.store);
  EXPECT_EQ(h.display->themeMode(), AppThemeMode::system);
}

TEST(SettingsControllerTest, ToggleLanguageSwitchesAndReportsAFailedSave) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable);
    Harness h(writable);
    EXPECT_EQ(waitForTask(toggleLanguage(h.display, QStringLiteral("en"))), writable);
    EXPECT_EQ(h.display->locale(), QStringLiteral("ar"));  // switched also when not saved
    EXPECT_EQ(h.store->locale(), QStringLiteral("ar"));
    EXPECT_EQ(waitForTask(toggleLanguage(h.display, QStringLiteral("ar"))), writable);
    EXPECT_EQ(h.display->locale(), QStringLiteral("en"));
  }
}

TEST(SettingsControllerTest, ThemeCycle) {
  EXPECT_EQ(nextThemeMode(AppThemeMode::system), AppThemeMode::light);
  EXPECT_EQ(nextThemeMode(AppThemeMode::light), AppThemeMode::dark);
  EXPECT_EQ(nextThemeMode(AppThemeMode::dark), AppThemeMode::system);
}

}  // namespace
}  // namespace lumora
