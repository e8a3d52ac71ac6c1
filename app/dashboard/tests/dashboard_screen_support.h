#pragma once

// A themed window for the dashboard's widget tests, with a navigator that records where the
// screens went, and the screenshot folder.

#include <QDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "app/core/navigator.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/overlays.h"

namespace lumora::dashboard_testing {

class RecordingNavigator : public Navigator {
 public:
  void go(const QString& location) override { visits.push_back(QStringLiteral("go ") + location); }
  void push(const QString& location) override {
    visits.push_back(QStringLiteral("push ") + location);
  }
  bool canPop() const override { return false; }
  void pop() override { visits.push_back(QStringLiteral("pop")); }
  void goToTabByPath(const QString& location) override {
    visits.push_back(QStringLiteral("tab ") + location);
  }
  void shellBack() override { visits.push_back(QStringLiteral("back")); }
  std::vector<QString> visits;
};

inline void settle(int rounds = 6) {
  for (int i = 0; i < rounds; ++i) {
    QTest::qWait(2);
  }
}

inline QString themeName(Brightness b) {
  return b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
}

class Host : public QWidget {
 public:
  explicit Host(Brightness b, QSize size = QSize(1100, 800), const char* lang = "en")
      : scope_(this, QLocale(QString::fromLatin1(lang))) {
    registerAppFonts();
    setAppTheme(this, buildAppTheme(b, QLocale(QString::fromLatin1(lang))));
    setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft
                                                                  : Qt::LeftToRight);
    Navigator::install(this, &navigator);
    resize(size);
    show();
    settle();
  }
  ~Host() override {
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      delete child;
    }
    Navigator::install(this, nullptr);
  }
  // The top overlay that is not closing, or null.
  ModalOverlay* overlay() const {
    ModalOverlay* top = nullptr;
    for (auto* o : findChildren<ModalOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!o->closing()) {
        top = o;
      }
    }
    return top;
  }
  void save(const QString& name) {
    settle();
    const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                             QDir::tempPath() + QStringLiteral("/lumora-shots"));
    QDir().mkpath(out);
    EXPECT_TRUE(grab().save(QDir(out).filePath(name))) << name.toStdString();
  }
  RecordingNavigator navigator;

 private:
  AppLocalizationScope scope_;
};

}  // namespace lumora::dashboard_testing
