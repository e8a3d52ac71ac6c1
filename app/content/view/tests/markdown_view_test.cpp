#include "app/content/view/markdown_view.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "app/content/view/link_aware_rich_text.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

struct View {
  std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
  std::unique_ptr<MarkdownView> view = std::make_unique<MarkdownView>(nullptr, timers);
  View() { view->resize(500, 300); }
  void show(const QString& text) {
    view->setText(text);
    view->refresh();
  }
};

TEST(MarkdownView, NormalizesText) {
  EXPECT_EQ(normalizeViewText(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nb\nc"));
  EXPECT_EQ(normalizeViewText(QString::fromUtf16(u"\u00A0 x \uFEFF")), QStringLiteral("x"));
  const QString lone = QString(QChar(u'a')) + QChar(char16_t(0xDC00)) + QChar(u'b');
  EXPECT_EQ(normalizeViewText(lone), QString::fromUtf16(u"a\uFFFDb"));
  const QString highThenLetter = QString(QChar(char16_t(0xD800))) + QChar(u'b');
  EXPECT_EQ(normalizeViewText(highThenLetter), QString::fromUtf16(u"\uFFFDb"));
  const QString trailingHigh = QStringLiteral("ab") + QChar(char16_t(0xD800));
  EXPECT_EQ(normalizeViewText(trailingHigh), QStringLiteral("ab"));
  const QString pair = QString::fromUtf16(u"a\U0001F600");
  EXPECT_EQ(normalizeViewText(pair), pair);
}

TEST(MarkdownView, LineEndingsGiveOnePicture) {
  QImage pictures[3];
  const QString texts[3] = {QStringLiteral("one\r\ntwo\r\n\r\nthree"),
                            QStringLiteral("one\rtwo\r\rthree"),
                            QStringLiteral("one\ntwo\n\nthree")};
  for (int i = 0; i < 3; ++i) {
    View v;
    v.show(texts[i]);
    pictures[i] = v.view->grab().toImage();
  }
  EXPECT_EQ(pictures[0], pictures[2]);
  EXPECT_EQ(pictures[1], pictures[2]);
}

TEST(MarkdownView, ParsesOnceBuildsPerPosition) {
  View v;
  v.show(QStringLiteral("Same paragraph.\n\nSame paragraph."));
  EXPECT_EQ(v.view->blocks().size(), 2u);
  EXPECT_EQ(v.view->parseCount(), 1);
  EXPECT_EQ(v.view->spanBuildCount(), 2);

  // A block on top keeps the parses and rebuilds the spans of the moved blocks: (0, new)
  // and (2, same) are built, (1, same) was built before.
  v.show(QStringLiteral("New top.\n\nSame paragraph.\n\nSame paragraph."));
  EXPECT_EQ(v.view->parseCount(), 2);
  EXPECT_EQ(v.view->spanBuildCount(), 4);

  // A theme change builds again without parsing.
  lumora::setAppTheme(v.view.get(), lumora::buildDarkTheme(QLocale(QLocale::English)));
  v.view->refresh();
  EXPECT_EQ(v.view->parseCount(), 2);
  EXPECT_EQ(v.view->spanBuildCount(), 7);
}

TEST(MarkdownView, ChangedDefinitionReparsesOnlyItsUsers) {
  View v;
  v.show(QStringLiteral("Uses [a][x].\n\nPlain.\n\n[x]: https://one.org"));
  const int parses = v.view->parseCount();
  v.show(QStringLiteral("Uses [a][x].\n\nPlain.\n\n[x]: https://two.org"));
  // The definition block itself and its user.
  EXPECT_EQ(v.view->parseCount(), parses + 2);
}

TEST(MarkdownView, StreamingAfterGrowthOnly) {
  View v;
  v.show(QStringLiteral("Hello"));
  EXPECT_FALSE(v.view->streaming());
  v.show(QStringLiteral("Hello wor"));
  EXPECT_TRUE(v.view->streaming());
  setAccessibilityActiveOverride(true);
  EXPECT_EQ(v.view->semanticsLabel(), QStringLiteral("Hello wor"));
  setAccessibilityActiveOverride(false);
  EXPECT_EQ(v.view->semanticsLabel(), QString());
  setAccessibilityActiveOverride(std::nullopt);
  v.timers->advance(249);
  EXPECT_TRUE(v.view->streaming());
  v.timers->advance(1);
  EXPECT_FALSE(v.view->streaming());
  EXPECT_FALSE(v.view->semanticsLabel());
  v.show(QStringLiteral("Something else"));
  EXPECT_FALSE(v.view->streaming());

  // A destroyed view's timer does nothing.
  v.show(QStringLiteral("Something else again"));
  v.view.reset();
  v.timers->advance(1000);
}

TEST(MarkdownView, NewLinkCallbackRunsAndOldReceiverIsNotCalled) {
  View v;
  int first = 0;
  int second = 0;
  v.view->setOnLinkTap([&](const QString&, const std::optional<QString>&) { ++first; });
  v.show(QStringLiteral("A [link](https://x.org) here."));
  v.view->setOnLinkTap([&](const QString&, const std::optional<QString>&) { ++second; });
  v.view->refresh();
  auto* column = v.view->root();
  ASSERT_EQ(column->childCount(), 1);
  auto* aware = dynamic_cast<LinkAwareRichText*>(column->childAt(0));
  ASSERT_NE(aware, nullptr);
  ASSERT_FALSE(aware->recognizers().empty());
  aware->recognizers().front()->handleTap();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

}  // namespace
}  // namespace velmark
