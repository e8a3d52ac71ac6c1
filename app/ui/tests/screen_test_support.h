#pragma once

// Widget-test helpers shared by the feature tests: a themed window in one language with a
// navigator installed, a navigator that records locations, event settling and screenshots
// saved under the screenshot folder.

#include <QDir>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "app/core/navigator.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"

namespace lumora::screen_testing {

// Lets queued events and short timers run.
inline void settleEvents(int rounds = 6) {
  for (int i = 0; i < rounds; ++i) {
    QTest::qWait(2);
  }
}

// Saves a picture of `widget` under the screenshot folder.
inline void saveScreenshot(QWidget* widget, const QString& name) {
  settleEvents();
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  EXPECT_TRUE(widget->grab().save(QDir(out).filePath(name))) << name.toStdString();
}

inline QString themeName(Brightness b) {
  return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class RecordingNavigator : public Navigator {
 public:
  void go(const QString& location) override { visits.push_back(location); }
  void push(const QString& location) override { visits.push_back(location); }
  bool canPop() const override { return true; }
  void pop() override { visits.push_back(QStringLiteral("pop")); }
  void goToTabByPath(const QString& location) override { visits.push_back(location); }
  void shellBack() override { visits.push_back(QStringLiteral("back")); }
  std::vector<QString> visits;
};

enum class AppFonts { system, registered };

// A shown window with the theme, the language (right to left for "ar") and `navigator` installed
// for everything inside it. The navigator must outlive the window's children.
class ThemedWindow : public QWidget {
 public:
  ThemedWindow(Brightness b, const char* lang, QSize size, Navigator* navigator,
               AppFonts fonts = AppFonts::system)
      : scope_(this, QLocale(QString::fromLatin1(lang))) {
    if (fonts == AppFonts::registered) {
      registerAppFonts();
    }
    setAppTheme(this, buildAppTheme(b, QLocale(QString::fromLatin1(lang))));
    setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft
                                                                  : Qt::LeftToRight);
    Navigator::install(this, navigator);
    resize(size);
    show();
  }
  ~ThemedWindow() override { Navigator::install(this, nullptr); }

 private:
  AppLocalizationScope scope_;
};

}  // namespace lumora::screen_testing
