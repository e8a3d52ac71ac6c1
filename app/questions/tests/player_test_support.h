#pragma once

// A window for player tests: theme, language scope, a navigator that records, the screen
// filling it, and pictures saved under the screenshot folder.

#include <QDir>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/core/navigator.h"
#include "app/core/study_services.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/overlays.h"

namespace lumora::qbank_testing {

class RecordingCompanion : public StudyCompanion {
 public:
  void setYennaStudyContext(const YennaStudyContext& context, const void*) override {
    contexts.push_back(context);
  }
  void reportAnswerToYenna(bool right) override { reports.push_back(right); }
  void clearYennaStudyContext(const void*) override { ++cleared; }
  std::vector<YennaStudyContext> contexts;
  std::vector<bool> reports;
  int cleared = 0;
};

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

class PlayerHost : public QWidget {
 public:
  PlayerHost(Brightness b, const char* lang, QSize size)
      : scope_(this, QLocale(QString::fromLatin1(lang))) {
    setAppTheme(this, buildAppTheme(b, QLocale(QString::fromLatin1(lang))));
    setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft
                                                                  : Qt::LeftToRight);
    Navigator::install(this, &navigator);
    resize(size);
    show();
  }
  ~PlayerHost() override {
    delete screen;
    Navigator::install(this, nullptr);
  }
  void place() {
    screen->setGeometry(rect());
    screen->show();
    settle();
  }
  void resize(QSize size) {
    QWidget::resize(size);
    if (screen) {
      screen->setGeometry(rect());
    }
    settle();
  }
  void settle() { settleEvents(5); }
  PracticeResultDialog* resultDialog() const {
    for (auto* overlay : screen->findChildren<ModalOverlay*>()) {
      if (!overlay->closing()) {
        if (auto* d = overlay->findChild<PracticeResultDialog*>()) {
          return d;
        }
      }
    }
    return nullptr;
  }
  QString lastSnack() const {
    const auto bars = screen->findChildren<SnackBar*>();
    return bars.isEmpty() ? QString() : bars.back()->message();
  }
  void save(const QString& name) { saveScreenshot(this, name); }

  PracticeTestPlayerScreen* screen = nullptr;
  RecordingNavigator navigator;

 private:
  AppLocalizationScope scope_;
};

}  // namespace lumora::qbank_testing
