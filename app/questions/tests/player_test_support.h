/*
 * Gives player tests a real window to drive and a companion that records what it is told. A test
 * assigns `screen`, then calls place() to size, show and settle it; resultDialog() and lastSnack()
 * search that screen's children, so they need it set.
 */
#pragma once

// A window for player tests: theme, language scope, a navigator that records, the screen
// filling it, and pictures saved under the screenshot folder.

#include <memory>
#include <vector>

#include "app/core/study_services.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/screen_test_support.h"

namespace lumora::qbank_testing {

class RecordingCompanion : public StudyCompanion {
 public:
  // Keeps a copy of each context in order of arrival; the second argument is ignored.
  void setYennaStudyContext(const YennaStudyContext& context, const void*) override {
    contexts.push_back(context);
  }
  void reportAnswerToYenna(bool right) override { reports.push_back(right); }
  void clearYennaStudyContext(const void*) override { ++cleared; }
  std::vector<YennaStudyContext> contexts;
  std::vector<bool> reports;
  int cleared = 0;
};

using screen_testing::RecordingNavigator;
using screen_testing::saveScreenshot;
using screen_testing::settleEvents;

class PlayerHost : public screen_testing::ThemedWindow {
 public:
  PlayerHost(Brightness b, const char* lang, QSize size)
      : ThemedWindow(b, lang, size, &navigator) {}
  // The screen goes first, while `navigator` still exists; members and the base window are
  // destroyed after this body.
  ~PlayerHost() override { delete screen; }
  void place() {
    screen->setGeometry(rect());
    screen->show();
    settle();
  }
  void resize(QSize size) {
    QWidget::resize(size);
    // A resize may come before a screen is assigned.
    if (screen) {
      screen->setGeometry(rect());
    }
    settle();
  }
  void settle() { settleEvents(5); }
  PracticeResultDialog* resultDialog() const {
    for (auto* overlay : screen->findChildren<ModalOverlay*>()) {
      // A dismissed overlay can still be a child while it closes, so it is passed over.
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
};

}  // namespace lumora::qbank_testing
