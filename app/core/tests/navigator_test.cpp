#include <QObject>

#include <gtest/gtest.h>

#include "app/core/navigator.h"

namespace lumora {
namespace {

struct RecordingNavigator : Navigator {
  QStringList moves;
  void go(const QString& l) override { moves << "go " + l; }
  void push(const QString& l) override { moves << "push " + l; }
  bool canPop() const override { return true; }
  void pop() override { moves << QStringLiteral("pop"); }
  void goToTabByPath(const QString& l) override { moves << "tab " + l; }
  void shellBack() override { moves << QStringLiteral("back"); }
};

struct NavigatorObject : QObject, RecordingNavigator {};

TEST(NavigatorTest, TheNearestNavigatorAboveAnObjectWins) {
  RecordingNavigator outer;
  QObject root;
  Navigator::install(&root, &outer);
  auto* shell = new NavigatorObject;
  shell->setParent(&root);
  auto* page = new QObject(shell);
  auto* beside = new QObject(&root);

  EXPECT_EQ(Navigator::of(page), static_cast<Navigator*>(shell));
  EXPECT_EQ(Navigator::of(beside), &outer);
  EXPECT_EQ(Navigator::of(&root), &outer);
  Navigator::of(page)->goToTabByPath(QStringLiteral("/home"));
  EXPECT_EQ(shell->moves, QStringList{QStringLiteral("tab /home")});

  Navigator::install(&root, nullptr);
  EXPECT_EQ(Navigator::of(beside), nullptr);
  EXPECT_EQ(Navigator::of(nullptr), nullptr);
}

}  // namespace
}  // namespace lumora
