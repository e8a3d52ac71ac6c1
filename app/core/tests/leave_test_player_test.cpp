// Leaving the player through the navigator seam.

#include <QObject>

#include <gtest/gtest.h>

#include "app/core/leave_test_player.h"
#include "app/core/navigator.h"

namespace lumora {
namespace {

struct PlayerNavigator : Navigator {
  bool poppable = false;
  bool shell = false;
  QStringList moves;
  void go(const QString& location) override { moves << QStringLiteral("go ") + location; }
  void push(const QString& location) override { moves << QStringLiteral("push ") + location; }
  bool canPop() const override { return poppable; }
  void pop() override { moves << QStringLiteral("pop"); }
  void goToTabByPath(const QString& location) override {
    moves << QStringLiteral("tab ") + location;
  }
  void shellBack() override { moves << QStringLiteral("back"); }
  bool isTabShell() const override { return shell; }
};

TEST(LeaveTestPlayerTest, BackThenShellThenTheBrowser) {
  struct Case {
    bool poppable;
    bool shell;
    const char* move;
  };
  const Case cases[] = {{true, true, "pop"}, {false, true, "back"}, {false, false, "go /tolmi"}};
  for (const Case& c : cases) {
    QObject host;
    QObject screen(&host);
    PlayerNavigator navigator;
    navigator.poppable = c.poppable;
    navigator.shell = c.shell;
    Navigator::install(&host, &navigator);
    leaveTestPlayer(&screen);
    EXPECT_EQ(navigator.moves, QStringList{QString::fromLatin1(c.move)});
    Navigator::install(&host, nullptr);
  }
}

}  // namespace
}  // namespace lumora
