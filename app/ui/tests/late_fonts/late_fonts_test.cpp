// The families registered on a worker after the first frame, as the threads that resolved them
// before see them. The font database and each thread's font cache last for the process: this
// runs in a process of its own.

#include <QFont>
#include <QFontInfo>
#include <QObject>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/ui/app_fonts.h"

namespace lumora {
namespace {

// Late in English: a brand family and an icon family.
const QStringList kLate{fonts::kCairo, fonts::kIconsRound};
const std::vector<std::string> kLateNames{fonts::kCairo.toStdString(),
                                          fonts::kIconsRound.toStdString()};

// What a new font of each late family resolves to on the calling thread.
std::vector<std::string> resolvedLateFamilies() {
  std::vector<std::string> resolved;
  for (const QString& family : kLate) {
    resolved.push_back(QFontInfo(QFont(family)).family().toStdString());
  }
  return resolved;
}

bool resolvesNone(const std::vector<std::string>& resolved) {
  for (std::size_t i = 0; i < resolved.size(); ++i) {
    if (resolved[i] == kLateNames[i]) {
      return false;
    }
  }
  return true;
}

// A window that counts its paints: text it drew before the late faces came is drawn again.
class CountingWindow : public QWidget {
 public:
  int paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++paints; }
};

TEST(LateAppFonts, ReachTheThreadsThatResolvedThemBefore) {
  QThread other;
  other.start();
  QObject onOther;
  onOther.moveToThread(&other);
  const auto resolvedOnOther = [&onOther](bool registerFirst) {
    std::vector<std::string> resolved;
    QMetaObject::invokeMethod(
        &onOther,
        [&] {
          if (registerFirst) {
            registerAppFonts();
          }
          resolved = resolvedLateFamilies();
        },
        Qt::BlockingQueuedConnection);
    return resolved;
  };

  registerStartupAppFonts(QLocale(QLocale::English));
  ASSERT_TRUE(resolvesNone(resolvedLateFamilies()));
  ASSERT_TRUE(resolvesNone(resolvedOnOther(false)));

  CountingWindow window;
  window.resize(200, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.paints > 0; }, 20000));
  QTest::qWait(50);
  const int paintsBefore = window.paints;

  registerOtherAppFontsInBackground();
  // The application's thread, without asking for it, once its events are processed.
  QTest::qWaitFor([] { return resolvedLateFamilies() == kLateNames; }, 20000);
  EXPECT_EQ(resolvedLateFamilies(), kLateNames);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window.paints > paintsBefore; }, 5000));
  // Any other thread once registerAppFonts() has returned there.
  EXPECT_EQ(resolvedOnOther(true), kLateNames);

  other.quit();
  other.wait();
}

}  // namespace
}  // namespace lumora
