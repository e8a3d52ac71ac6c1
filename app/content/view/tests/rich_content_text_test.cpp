// The app's one content view: built once per text and style, whatever the screen rebuilds.

#include <QApplication>

#include <gtest/gtest.h>

#include "app/content/view/markdown_view.h"
#include "app/content/view/rich_content_text.h"
#include "app/ui/app_theme.h"

namespace lumora {
namespace {

TEST(RichContentTextTest, BuildsOncePerTextAndStyle) {
  const AppTheme theme = buildLightTheme(QLocale(QStringLiteral("en")));
  const TextStyle body = theme.textTheme.bodyLarge;
  RichContentText view(QStringLiteral("Find $x$ when **2x = 4**."), body);
  view.resize(400, 100);
  velmark::MarkdownView* first = view.renderedView();
  ASSERT_NE(first, nullptr);
  first->refresh();
  const int parses = first->parseCount();
  for (int i = 0; i < 50; ++i) {
    view.setContent(QStringLiteral("Find $x$ when **2x = 4**."), body);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(view.buildCount(), 1);
  EXPECT_EQ(view.renderedView(), first);
  first->refresh();
  EXPECT_EQ(first->parseCount(), parses) << "unchanged content is not parsed again";

  // Only the style changes (a larger passage size): a new view, and only one of them.
  view.setContent(view.text(), body.withSize(18));
  EXPECT_EQ(view.buildCount(), 2);
  EXPECT_NE(view.renderedView(), first);
  view.setContent(QStringLiteral("Another text"), body.withSize(18));
  EXPECT_EQ(view.buildCount(), 3);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(view.findChildren<velmark::MarkdownView*>().size(), 1u);
  EXPECT_EQ(view.renderedView()->layoutDirection(), Qt::LeftToRight);
  EXPECT_GT(view.heightForWidth(400), 0);
  view.setBaseDirection(Qt::RightToLeft);
  EXPECT_EQ(view.buildCount(), 4);
  EXPECT_EQ(view.renderedView()->layoutDirection(), Qt::RightToLeft);
}

}  // namespace
}  // namespace lumora
