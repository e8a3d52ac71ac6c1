/*
 * Gives widget tests a themed window whose navigator only writes down each request, so a test can
 * trigger a screen and then compare the visits in order. Building the window already lets pending
 * events run.
 */
#pragma once

// A themed window for the dashboard's widget tests, with a navigator that records where the
// screens went, and the screenshot folder.

#include <vector>

#include "app/ui/overlays.h"
#include "app/ui/tests/screen_test_support.h"

namespace lumora::dashboard_testing {

class RecordingNavigator : public Navigator {
 public:
  void go(const QString& location) override { visits.push_back(QStringLiteral("go ") + location); }
  void push(const QString& location) override {
    visits.push_back(QStringLiteral("push ") + location);
  }
  // Screens are told that there is nothing to pop, so they take the path meant for that case.
  bool canPop() const override { return false; }
  void pop() override { visits.push_back(QStringLiteral("pop")); }
  void goToTabByPath(const QString& location) override {
    visits.push_back(QStringLiteral("tab ") + location);
  }
  void shellBack() override { visits.push_back(QStringLiteral("back")); }
  std::vector<QString> visits;
};

inline void settle(int rounds = 6) {
  screen_testing::settleEvents(rounds);
}

using screen_testing::themeName;

class Host : public screen_testing::ThemedWindow {
 public:
  explicit Host(Brightness b, QSize size = QSize(1100, 800), const char* lang = "en")
      : ThemedWindow(b, lang, size, &navigator, screen_testing::AppFonts::registered) {
    settle();
  }
  ~Host() override {
    // Children are deleted here while navigator still exists. The base class would delete them
    // only after this class's members are gone, and a child could then use a dead navigator.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      delete child;
    }
  }
  // The top overlay that is not closing, or null.
  ModalOverlay* overlay() const {
    ModalOverlay* top = nullptr;
    // Qt lists children in stacking order, so the last match is the uppermost.
    for (auto* o : findChildren<ModalOverlay*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (!o->closing()) {
        top = o;
      }
    }
    return top;
  }
  void save(const QString& name) { screen_testing::saveScreenshot(this, name); }
  RecordingNavigator navigator;
};

}  // namespace lumora::dashboard_testing
