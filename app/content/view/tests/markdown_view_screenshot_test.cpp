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

void shoot(const lumora::AppTheme& theme, const QString& name) {
  constexpr int kWidth = 640;
  MarkdownView view;
  lumora::setAppTheme(&view, theme);
  view.setAutoFillBackground(true);
  view.setTextStyle(SpanStyle::fromAppStyle(theme.textTheme.bodyMedium));
  view.setOnLinkTap([](const QString&, const std::optional<QString>&) {});
  view.setText(fixture("velmark-view.md"));
  view.resize(kWidth, 1);
  view.resize(kWidth, view.heightForWidth(kWidth));
  view.refresh();
  ASSERT_GT(view.root()->childCount(), 10);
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

}  // namespace
}  // namespace velmark
