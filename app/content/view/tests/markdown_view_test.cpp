/*
 * Checks how MarkdownView turns text into blocks, spans and pixels, and how little of that it
 * repeats when the text changes. Counters on the view show the work done: parses, span builds and
 * blocks whose kept pixels were copied. A text that extends the one before it puts the view in a
 * streaming state, which 250 ms without growth end; fake timers let the tests move that clock by
 * hand. Pictures of a reused view are compared with those of a fresh one, so the saved work must
 * not show.
 */
#include "app/content/view/markdown_view.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "app/content/view/link_aware_rich_text.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

struct View {
  std::shared_ptr<test::FakeTimers> timers = std::make_shared<test::FakeTimers>();
  // Built from timers, which must therefore be declared first: members are initialised in the
  // order of declaration. The shared pointer also keeps the timers alive once a test has destroyed
  // the view.
  std::unique_ptr<MarkdownView> view = std::make_unique<MarkdownView>(nullptr, timers);
  View() { view->resize(500, 300); }
  void show(const QString& text) {
    view->setText(text);
    view->refresh();
  }
};

TEST(MarkdownView, NormalizesText) {
  // The pair \r\n becomes one line feed, a lone \r becomes one too, and the final line feed is
  // trimmed.
  EXPECT_EQ(normalizeViewText(QStringLiteral("a\r\nb\rc\n")), QStringLiteral("a\nb\nc"));
  EXPECT_EQ(normalizeViewText(QString::fromUtf16(u"\u00A0 x \uFEFF")), QStringLiteral("x"));
  const QString lone = QString(QChar(u'a')) + QChar(char16_t(0xDC00)) + QChar(u'b');
  EXPECT_EQ(normalizeViewText(lone), QString::fromUtf16(u"a\uFFFDb"));
  const QString highThenLetter = QString(QChar(char16_t(0xD800))) + QChar(u'b');
  EXPECT_EQ(normalizeViewText(highThenLetter), QString::fromUtf16(u"\uFFFDb"));
  // A high surrogate at the very end is dropped, not replaced as it is before a letter. Text cut
  // in the middle of a pair thus shows no replacement mark.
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
  // Equal blocks share one parse, while spans are built for each position.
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
  // Three blocks, all built again under the new theme: 4 + 3 = 7.
  EXPECT_EQ(v.view->spanBuildCount(), 7);
}

TEST(MarkdownView, ChangedDefinitionReparsesOnlyItsUsers) {
  View v;
  v.show(QStringLiteral("Uses [a][x].\n\nPlain.\n\n[x]: https://one.org"));
  // The first paragraph's own text stays the same, yet its link target does not, so its text alone
  // cannot decide whether the old parse still holds.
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
  // The label has three states: the text while streaming with accessibility on, an empty string
  // while streaming with it off, and no value once streaming has ended.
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
  // This text extends the one before, so a streaming timer is pending when the view goes. The
  // clock then runs past it.
  v.view.reset();
  v.timers->advance(1000);
}

TEST(MarkdownView, TheAccessibleInterfaceSpeaksTheStreamingLabelAndIsToldOfGrowth) {
  View v;
  v.show(QStringLiteral("Hello \\(x+1\\)"));
  setAccessibilityActiveOverride(true);
  std::vector<std::pair<QObject*, QAccessible::Event>> events;
  setAccessibilityObserver(
      [&](const QAccessibleEvent& event) { events.emplace_back(event.object(), event.type()); });
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(v.view.get());
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->childCount(), 1) << "the formula speaks for itself";
  v.show(QStringLiteral("Hello \\(x+1\\) and more words"));
  const auto toldOfGrowth = [&] {
    return std::count(
        events.begin(), events.end(),
        std::pair<QObject*, QAccessible::Event>(v.view.get(), QAccessible::NameChanged));
  };
  EXPECT_EQ(toldOfGrowth(), 1);
  EXPECT_EQ(iface->text(QAccessible::Name), *v.view->semanticsLabel());
  EXPECT_TRUE(iface->text(QAccessible::Name).endsWith(QStringLiteral("and more words")));
  EXPECT_EQ(iface->childCount(), 0) << "one node stands in for the blocks while streaming";
  v.timers->advance(250);
  EXPECT_EQ(iface->childCount(), 1);
  v.show(QStringLiteral("Another text"));
  EXPECT_EQ(toldOfGrowth(), 1) << "a replaced text is no growth";
  // The observer refers to the local events list, so it is removed before that list is destroyed.
  setAccessibilityObserver(nullptr);
  setAccessibilityActiveOverride(std::nullopt);
}

// The view's picture as a window with `ratio` device pixels to a pixel paints it.
QImage pictureOf(MarkdownView& view, double ratio, QColor background = Qt::white) {
  view.refresh();
  QImage image((QSizeF(view.size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  // With the ratio set the painter works in logical pixels, so the view paints at its usual
  // coordinates while the image has ratio times as many pixels each way.
  image.setDevicePixelRatio(ratio);
  image.fill(background);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  PaintContext context{&painter, QRectF(QPointF(0, 0), QSizeF(view.size()))};
  view.root()->paint(context);
  return image;
}

TEST(MarkdownView, GrowingTextLaysOutAndPaintsOnlyItsTail) {
  // The last paragraph is wider than all before it, so the text's widest line grows with it.
  const QString text = QStringLiteral(
      "A stone falls \\(d = \\frac{1}{2} g t^2\\) from rest.\n\n"
      "- **Energy** is kept: \\(\\Delta E = 0\\).\n- Drag adds \\(F = k v^2\\).\n\n"
      "\\[E_k = \\frac{1}{2} m v^2\\]\n\n"
      "```python\nprint(1)\n```\n\n"
      "A last paragraph, longer than any line before it, with \\(v = g t\\) and words that "
      "follow.");
  constexpr int kWidth = 300;
  View v;
  struct Kept {
    Box* box;
    std::uint64_t changes;
  };
  std::vector<Kept> finished;
  // The text grows by 7 characters a step. min() cuts the last step to the full length, so the
  // whole text is tested too, and the break at the end of the body is what ends the loop.
  for (qsizetype n = 7;; n = std::min(n + 7, text.size())) {
    const QString prefix = text.left(n);
    SCOPED_TRACE(prefix.toStdString());
    v.view->setText(prefix);
    const int height = v.view->heightForWidth(kWidth);
    v.view->sizeHint();
    v.view->resize(kWidth, height);
    const QImage streamed = pictureOf(*v.view, 1);

    View fresh;
    fresh.view->setText(prefix);
    fresh.view->resize(kWidth, fresh.view->heightForWidth(kWidth));
    // A growing text shows an unfinished formula closed for the moment; otherwise it shows as
    // a fresh view does.
    const bool unfinished =
        prefix.count(QStringLiteral("\\(")) > prefix.count(QStringLiteral("\\)")) ||
        prefix.count(QStringLiteral("\\[")) > prefix.count(QStringLiteral("\\]"));
    if (!unfinished) {
      EXPECT_EQ(v.view->blocks(), fresh.view->blocks());
      EXPECT_EQ(height, fresh.view->height());
      EXPECT_TRUE(streamed == pictureOf(*fresh.view, 1));
    }

    // A finished block keeps its box, is not laid out again and asks for no layout or paint.
    Box* column = v.view->root();
    ASSERT_LE(int(finished.size()), column->childCount());
    for (std::size_t i = 0; i < finished.size(); ++i) {
      EXPECT_EQ(column->childAt(int(i)), finished[i].box) << i;
      EXPECT_EQ(column->childAt(int(i))->changeCount(), finished[i].changes) << i;
    }
    // The last block may still grow, so it is left out. Starting at finished.size() records each
    // block once, when another first follows it; later steps compare with that first count.
    for (int i = int(finished.size()); i < column->childCount() - 1; ++i) {
      finished.push_back({column->childAt(i), column->childAt(i)->changeCount()});
    }
    if (n == text.size()) {
      break;
    }
  }
  EXPECT_EQ(finished.size(), 4u);
  EXPECT_TRUE(v.view->streaming());
  EXPECT_EQ(v.view->copiedBlockCount(), 4) << "the finished blocks gave their pixels again";

  // At twice the pixels the first paint keeps new pictures, the next one gives them.
  View fresh;
  fresh.view->setText(text);
  fresh.view->resize(v.view->size());
  const int blocks = v.view->root()->childCount();
  pictureOf(*v.view, 2);
  // Pictures kept at one device pixel per pixel do not fit two, so nothing is copied. The repeat
  // with unchanged text copies every block, the last one included.
  EXPECT_EQ(v.view->copiedBlockCount(), 0);
  EXPECT_TRUE(pictureOf(*v.view, 2) == pictureOf(*fresh.view, 2));
  EXPECT_EQ(v.view->copiedBlockCount(), blocks);

  // Over other pixels, painted anew.
  const QColor tint(240, 236, 250);
  // Kept pixels include the background they were painted on; copying them here would leave white
  // areas on the tint.
  EXPECT_TRUE(pictureOf(*v.view, 2, tint) == pictureOf(*fresh.view, 2, tint));
  EXPECT_EQ(v.view->copiedBlockCount(), 0);

  // Inside a window, away from its corner.
  auto inWindow = [](MarkdownView& view) {
    QWidget window;
    window.resize(view.width() + 40, view.height() + 60);
    QWidget* old = view.parentWidget();
    view.setParent(&window);
    view.move(13, 27);
    view.show();
    // The first grab lets the view keep its pictures in this place; the second is the one compared
    // and counted.
    window.grab();
    const QImage image = window.grab().toImage();
    // A window deletes its children when destroyed, so the view has to leave it before the lambda
    // returns.
    view.setParent(old);
    return image;
  };
  EXPECT_TRUE(inWindow(*v.view) == inWindow(*fresh.view));
  EXPECT_EQ(v.view->copiedBlockCount(), blocks);

  // A paint of part of the view, with a hole across the first block, keeps nothing of it.
  auto rendered = [](MarkdownView& view, const QRegion& region) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    view.render(&painter, QPoint(), region);
    return image;
  };
  const QRegion all(v.view->rect());
  // The picture itself is thrown away; what counts is what the view keeps from it. Were the torn
  // first block kept, the full paint below would show the hole, from y 20 to 60.
  rendered(*v.view, all - QRegion(0, 20, kWidth, 40));
  EXPECT_TRUE(rendered(*v.view, all) == rendered(*fresh.view, all));

  // Once the text stops growing, every block paints anew.
  v.timers->advance(250);
  EXPECT_FALSE(v.view->streaming());
  EXPECT_TRUE(pictureOf(*v.view, 1) == pictureOf(*fresh.view, 1));
  EXPECT_EQ(v.view->copiedBlockCount(), 0);
}

TEST(MarkdownView, NewLinkCallbackRunsAndOldReceiverIsNotCalled) {
  View v;
  int first = 0;
  int second = 0;
  v.view->setOnLinkTap([&](const QString&, const std::optional<QString>&) { ++first; });
  v.show(QStringLiteral("A [link](https://x.org) here."));
  // The text does not change here, so the link must pick up the new callback without a new
  // setText.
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
