#pragma once

// A window for the essay screens' tests: theme, language scope, a navigator that records,
// the screen filling it, and pictures saved under the screenshot folder.

#include <QDir>
#include <QLocale>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "app/core/navigator.h"
#include "app/core/study_services.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"

namespace lumora::essays::testing {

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

class RecordingCompanion : public StudyCompanion {
 public:
  void setYennaStudyContext(const YennaStudyContext&, const void*) override {}
  void reportAnswerToYenna(bool right) override { reports.push_back(right); }
  void clearYennaStudyContext(const void*) override { ++cleared; }
  std::vector<bool> reports;
  int cleared = 0;
};

class RecordingProgress : public StudyProgressRecorder {
 public:
  QCoro::Task<void> recordSolvedQuestion(std::int64_t points, int passages) override {
    solved.emplace_back(points, passages);
    co_return;
  }
  std::vector<std::pair<std::int64_t, int>> solved;
};

inline void settle(int rounds = 6) {
  for (int i = 0; i < rounds; ++i) {
    QTest::qWait(2);
  }
}

inline void saveShot(QWidget* widget, const QString& name) {
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  EXPECT_TRUE(widget->grab().save(QDir(out).filePath(name))) << name.toStdString();
}

class ScreenHost : public QWidget {
 public:
  ScreenHost(Brightness b, const char* lang, QSize size)
      : scope_(this, QLocale(QString::fromLatin1(lang))) {
    setAppTheme(this, buildAppTheme(b, QLocale(QString::fromLatin1(lang))));
    setLayoutDirection(QLatin1String(lang) == QLatin1String("ar") ? Qt::RightToLeft
                                                                  : Qt::LeftToRight);
    Navigator::install(this, &navigator);
    resize(size);
    show();
  }
  ~ScreenHost() override {
    delete screen;
    Navigator::install(this, nullptr);
  }
  template <class Screen>
  Screen* place(Screen* s) {
    screen = s;
    s->setParent(this);
    s->setGeometry(rect());
    s->show();
    settle();
    return s;
  }
  void save(const QString& name) {
    settle();
    saveShot(this, name);
  }
  QWidget* screen = nullptr;
  RecordingNavigator navigator;

 private:
  AppLocalizationScope scope_;
};

}  // namespace lumora::essays::testing
