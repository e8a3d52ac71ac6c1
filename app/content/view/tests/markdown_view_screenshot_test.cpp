#include <QApplication>
#include <QFile>
#include <QLocale>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace velmark
