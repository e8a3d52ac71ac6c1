#pragma once

// A window for the essay screens' tests: theme, language scope, a navigator that records,
// the screen filling it, and pictures saved under the screenshot folder.

#include <vector>

#include "app/core/study_services.h"
#include "app/ui/tests/screen_test_support.h"

namespace lumora::essays::testing {

using screen_testing::RecordingNavigator;
using screen_testing::saveScreenshot;
using screen_testing::settleEvents;

class RecordingCompanion : public StudyCompanion {
 public:
  void setYennaStudyContext(const YennaStudyContext& context, const void* owner) override {
    contexts.emplace_back(context, owner);
  }
  void reportAnswerToYenna(bool right) override { reports.push_back(right); }
  void clearYennaStudyContext(const void* owner) override {
    ++cleared;
    clearedBy = owner;
  }
  std::vector<std::pair<YennaStudyContext, const void*>> contexts;
  std::vector<bool> reports;
  int cleared = 0;
  const void* clearedBy = nullptr;
};

class RecordingProgress : public StudyProgressRecorder {
 public:
  // The body never suspends and a QCoro task starts at once, so the entry is there when the call
  // returns.
  QCoro::Task<void> recordSolvedQuestion(std::int64_t points, int passages) override {
    solved.emplace_back(points, passages);
    co_return;
  }
  std::vector<std::pair<std::int64_t, int>> solved;
};

class ScreenHost : public screen_testing::ThemedWindow {
 public:
  ScreenHost(Brightness b, const char* lang, QSize size)
      : ThemedWindow(b, lang, size, &navigator) {}
  // Deleting here closes the screen while navigator still exists. A test that deletes the screen
  // itself must set this pointer to null first.
  ~ScreenHost() override { delete screen; }
  template <class Screen>
  Screen* place(Screen* s) {
    screen = s;
    s->setParent(this);
    s->setGeometry(rect());
    s->show();
    settleEvents();
    return s;
  }
  void save(const QString& name) { saveScreenshot(this, name); }
  QWidget* screen = nullptr;
  RecordingNavigator navigator;
};

}  // namespace lumora::essays::testing
