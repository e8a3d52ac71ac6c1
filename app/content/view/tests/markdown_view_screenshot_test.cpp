#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include "app/content/view/code_block_view.h"
#include "app/content/view/markdown_view.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

QString fixture(const char* name) {
  QFile file(QStringLiteral(LUMORA_TEST_SOURCE_DIR "/app/content/view/tests/fixtures/") +
             QString::fromLatin1(name));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return QString::fromUtf8(file.readAll());
}

void shoot(const lumora::AppTheme& theme, const QString& name,
           const char* source = "velmark-view.md", int minimumBlocks = 10) {
  constexpr int kWidth = 640;
  MarkdownView view;
  lumora::setAppTheme(&view, theme);
  view.setAutoFillBackground(true);
  view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
  view.setOnLinkTap([](const QString&, const std::optional<QString>&) {});
  view.setText(fixture(source));
  view.resize(kWidth, 1);
  view.resize(kWidth, view.heightForWidth(kWidth));
  view.refresh();
  ASSERT_GE(view.root()->childCount(), minimumBlocks);
  // Blocks stay left to right whatever the app's direction.
  for (int i = 0; i < view.root()->childCount(); ++i) {
    EXPECT_EQ(view.root()->childAt(i)->offset().x(), 0) << i;
  }
  EXPECT_TRUE(view.grab().toImage().save(test::screenshotPath(name)));
}

TEST(MarkdownViewScreens, BothThemesAndRightToLeftApp) {
  const QLocale en(QLocale::English);
  const QLocale ar(QLocale::Arabic);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-view-light.png"));
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-view-dark.png"));
  QApplication::setLayoutDirection(Qt::RightToLeft);
  shoot(lumora::buildLightTheme(ar), QStringLiteral("velmark-view-light-rtl.png"));
  shoot(lumora::buildDarkTheme(ar), QStringLiteral("velmark-view-dark-rtl.png"));
  QApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(MarkdownViewScreens, TablesInBothThemes) {
  const QLocale en(QLocale::English);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-tables-light.png"),
        "velmark-tables.md", 2);
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-tables-dark.png"), "velmark-tables.md",
        2);
}

TEST(MarkdownViewScreens, FormulasInBothThemes) {
  const QLocale en(QLocale::English);
  shoot(lumora::buildLightTheme(en), QStringLiteral("velmark-math-light.png"), "velmark-math.md",
        8);
  shoot(lumora::buildDarkTheme(en), QStringLiteral("velmark-math-dark.png"), "velmark-math.md", 8);
}

// Copies the first code block, through a clipboard that only records.
class RecordingClipboard : public CodeClipboard {
 public:
  bool setText(const QString&) override { return true; }
};

TEST(MarkdownViewScreens, CodeBlocksInBothThemes) {
  const QLocale en(QLocale::English);
  auto timers = std::make_shared<test::FakeTimers>();
  setCodeBlockPlatform({std::make_shared<RecordingClipboard>(), timers});
  for (const bool dark : {false, true}) {
    const lumora::AppTheme theme = dark ? lumora::buildDarkTheme(en) : lumora::buildLightTheme(en);
    MarkdownView view;
    lumora::setAppTheme(&view, theme);
    view.setAutoFillBackground(true);
    view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
    view.setText(fixture("velmark-code.md"));
    view.resize(560, 1);
    view.resize(560, view.heightForWidth(560));
    view.refresh();
    std::vector<Box*> stack{view.root()};
    CopyButtonBox* first = nullptr;
    while (!stack.empty() && first == nullptr) {
      Box* b = stack.back();
      stack.pop_back();
      first = dynamic_cast<CopyButtonBox*>(b);
      for (int i = b->childCount() - 1; i >= 0; --i) {
        stack.push_back(b->childAt(i));
      }
    }
    ASSERT_NE(first, nullptr);
    first->tap({16, 16});
    EXPECT_TRUE(first->copied());
    QTest::qWait(200);  // the icon's change runs its course
    EXPECT_TRUE(view.grab().toImage().save(
        test::screenshotPath(dark ? QStringLiteral("velmark-code-dark.png")
                                  : QStringLiteral("velmark-code-light.png"))));
    timers->advance(2000);
  }
  setCodeBlockPlatform({});
}

}  // namespace
}  // namespace velmark
