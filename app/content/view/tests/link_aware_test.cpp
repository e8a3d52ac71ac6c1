/*
 * Checks rich text links, code spans, selection and citation badges by building spans, laying them
 * out and sending synthetic mouse and key events to a BoxHost. Link positions are character
 * offsets into the whole text, end exclusive; Host turns such a range into a point in the widget,
 * which then goes to sendMouse or click. Taps come back through the callback of tapConfig into a
 * Tapped record that the test owns. A box must be laid out before its sizes or positions are read,
 * so Host does that in its constructor.
 */
#include "app/content/view/link_aware_rich_text.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include "app/content/view/box_host.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/tests/view_test_support.h"
#include "app/ui/app_theme.h"

namespace velmark {
namespace {

using test::group;
using test::text;

// sendEvent delivers before it returns and takes no ownership, so the event can live on the stack
// and a check may follow on the next line.
void sendMouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button = Qt::NoButton,
               Qt::MouseButtons buttons = Qt::NoButton) {
  QMouseEvent e(type, pos, w.mapToGlobal(pos), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

// Qt's buttons value tells the state after the event: the left button is held once pressed, and
// none is held at the release.
void click(QWidget& w, QPointF pos) {
  sendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton);
  sendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton);
}

struct Tapped {
  QString url;
  std::optional<QString> title;
  int count = 0;
};

// The callback holds a reference to the record, so the record has to outlive the config and the
// spans built from it.
MarkdownRenderConfig tapConfig(Tapped& tapped) {
  MarkdownRenderConfig c;
  SpanStyle base;
  base.fontSize = 16;
  c.style = base;
  c.callbacks = std::make_shared<MarkdownCallbacks>();
  c.callbacks->onLinkTap = [&tapped](const QString& url, const std::optional<QString>& title) {
    tapped.url = url;
    tapped.title = title;
    ++tapped.count;
  };
  return c;
}

// A host showing one rich text, laid out at a width.
struct Host {
  BoxHost widget;
  explicit Host(SpanPtr root, int width = 420) {
    widget.resize(width, 200);
    widget.setRoot(buildRichTextView(widget.buildContext(), std::move(root)));
    widget.ensureLayout();
  }
  LinkAwareRichText* view() { return dynamic_cast<LinkAwareRichText*>(widget.root()); }
  ParagraphBox* paragraph() { return view()->paragraph(); }
  // Takes the first box of the range, so a range that wraps gives a point on its first line. Boxes
  // are relative to the paragraph; adding its offset gives widget coordinates.
  QPointF centreOf(int start, int end) {
    const auto boxes = paragraph()->boxesForRange(start, end, BoxHeightStyle::tight);
    return boxes.at(0).center() + paragraph()->offset();
  }
};

TEST(LinkAwareRichText, LinkInThreePiecesHoversAsAWholeAndTaps) {
  BuildContext context;
  Tapped tapped;
  const MarkdownRenderConfig config = tapConfig(tapped);
  auto label = [](const MarkdownRenderConfig& c) {
    SpanStyle bold = *c.style;
    bold.fontWeight = 700;
    SpanStyle italic = *c.style;
    italic.italic = true;
    return SpanList{text("one ", c.style), text("two", bold), text(" three", italic)};
  };
  const SpanPtr link = buildLinkSpan(context, config, "one two three", "https://x.org/a", label);
  Host host(group({text("Go to ", config.style), link, text(" now.", config.style)}));
  ASSERT_NE(host.view(), nullptr);
  ParagraphBox* p = host.paragraph();
  const int layouts = p->lineLayoutCount();
  // "Go to " fills offsets 0 to 5, so the pieces begin at 6, 10 and 13 and the link ends before
  // 19. One offset is tested in each piece.
  for (int pos : {6, 10, 14}) {
    EXPECT_EQ(p->styleAt(pos)->color, 0xFF2196F3u);
  }
  sendMouse(host.widget, QEvent::MouseMove, host.centreOf(10, 13));
  ASSERT_TRUE(host.view()->hovered());
  EXPECT_EQ(*host.view()->hovered(), std::make_pair(6, 19));
  for (int pos : {6, 10, 14, 18}) {
    EXPECT_EQ(p->styleAt(pos)->color, 0xFFF44336u) << pos;
    EXPECT_EQ(p->styleAt(pos)->decorationColor, 0xFFF44336u) << pos;
  }
  EXPECT_EQ(p->styleAt(2)->color, p->styleAt(21)->color);
  EXPECT_NE(p->styleAt(2)->color, 0xFFF44336u);
  EXPECT_EQ(host.widget.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(p->lineLayoutCount(), layouts);  // colours only

  // Offsets 15 to 18 are in the third piece; a tap there has to reach the same callback, with the
  // whole label as title.
  click(host.widget, host.centreOf(15, 18));
  EXPECT_EQ(tapped.count, 1);
  EXPECT_EQ(tapped.url, QStringLiteral("https://x.org/a"));
  EXPECT_EQ(tapped.title, QStringLiteral("one two three"));

  // Over plain text the hover ends by itself. The Leave sent afterwards finds nothing hovered and
  // must change nothing.
  sendMouse(host.widget, QEvent::MouseMove, host.centreOf(1, 3));
  EXPECT_FALSE(host.view()->hovered());
  EXPECT_EQ(p->styleAt(10)->color, 0xFF2196F3u);
  EXPECT_NE(host.widget.cursor().shape(), Qt::PointingHandCursor);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&host.widget, &leave);
  EXPECT_FALSE(host.view()->hovered());
}

TEST(LinkAwareRichText, SmallerOfTwoNestedRangesWins) {
  BuildContext context;
  Tapped tapped;
  const MarkdownRenderConfig config = tapConfig(tapped);
  const SpanPtr inner = buildLinkSpan(context, config, "inner", "https://x.org/in");
  const SpanPtr outer =
      buildLinkSpan(context, config, "", "https://x.org/out", [&](const MarkdownRenderConfig& c) {
        return SpanList{text("outer ", c.style), inner, text(" end", c.style)};
      });
  Host host(group({outer}));
  ParagraphBox* p = host.paragraph();
  // linkRangeAt takes paragraph coordinates, so the offset added by centreOf comes off again.
  // Offsets 7 to 10 lie in both links, (6, 11) and (0, 15); the inner one covers 5 characters
  // against 15 and is chosen.
  EXPECT_EQ(p->linkRangeAt(host.centreOf(7, 10) - p->offset()), std::make_pair(6, 11));
  EXPECT_EQ(p->linkRangeAt(host.centreOf(1, 4) - p->offset()), std::make_pair(0, 15));
  EXPECT_FALSE(p->linkRangeAt(QPointF(p->size().width() + 5, 1)));
}

TEST(LinkAwareRichText, SixthWalkDisposesTheFirstWalksRecognizers) {
  BuildContext context;
  Tapped tapped;
  const MarkdownRenderConfig config = tapConfig(tapped);
  const SpanPtr root = group({buildLinkSpan(context, config, "a link", "https://x.org")});
  auto ranges = [&] { return collectLinkRanges(*root); };
  // The constructor makes the first walk; the loop's four updates make the second to the fifth.
  LinkAwareRichText view(context, root, false, {}, ranges());
  const std::vector<RecognizerPtr> first = view.recognizers();
  ASSERT_FALSE(first.empty());
  for (int build = 2; build <= 5; ++build) {
    view.update(root, false, {}, ranges());
  }
  // The current walk is kept apart from the four older ones. One more update goes past that
  // number, and the first walk's recognizers are disposed.
  EXPECT_EQ(view.olderRecognizers().size(), 4u);
  for (const RecognizerPtr& r : first) {
    EXPECT_FALSE(r->isDisposed());
  }
  view.update(root, false, {}, ranges());
  for (const RecognizerPtr& r : first) {
    EXPECT_TRUE(r->isDisposed());
  }
  // The test still holds a pointer to the disposed recognizer; a late tap on it must not reach the
  // callback.
  first.front()->handleTap();
  EXPECT_EQ(tapped.count, 0);
  EXPECT_FALSE(view.recognizers().front()->isDisposed());

  // Text without links gets no recognizers.
  LinkAwareRichText plain(context, group({buildCodeSpan(context, "x", config)}), false,
                          collectCodeRanges(*group({buildCodeSpan(context, "x", config)})), {});
  EXPECT_TRUE(plain.recognizers().empty());
}

TEST(LinkAwareRichText, WrappedCodeSpanPaintsTwoRectanglesRoundedAtItsEnds) {
  BuildContext context;
  MarkdownRenderConfig config;
  SpanStyle base;
  base.fontSize = 16;
  config.style = base;
  const SpanPtr root =
      group({text("Call ", base), buildCodeSpan(context, "alpha beta gamma delta epsilon", config),
             text(" now", base)});
  Host host(root, 180);
  ParagraphBox* p = host.paragraph();
  ASSERT_GE(p->lineCount(), 2);
  const auto backgrounds = p->codeBackgrounds();
  ASSERT_EQ(backgrounds.size(), 2u);
  // The outer ends are rounded and the ends at the line break are square, so the two parts read as
  // one span.
  EXPECT_TRUE(backgrounds[0].roundLeft);
  EXPECT_FALSE(backgrounds[0].roundRight);
  EXPECT_FALSE(backgrounds[1].roundLeft);
  EXPECT_TRUE(backgrounds[1].roundRight);
  EXPECT_LT(backgrounds[0].rect.bottom(), backgrounds[1].rect.bottom());
  const QImage image = host.widget.grab().toImage();
  EXPECT_FALSE(image.isNull());
}

TEST(BoxHost, SelectionOverTwoParagraphsCopiesBoth) {
  BoxHost host;
  host.resize(400, 200);
  const BuildContext context = host.buildContext();
  std::vector<BoxPtr> children;
  children.push_back(buildRichTextView(context, group({text("First paragraph")})));
  children.push_back(buildRichTextView(context, group({text("Second paragraph")})));
  host.setRoot(std::make_unique<ColumnBox>(std::move(children)));
  host.setSelectionEnabled(true);
  host.ensureLayout();
  const double bottom = host.root()->size().height();
  sendMouse(host, QEvent::MouseButtonPress, QPointF(0, 2), Qt::LeftButton, Qt::LeftButton);
  // No button causes a move event, while the held left button makes it a drag. The last move goes
  // to x 399, towards the right edge, to take in the whole line.
  sendMouse(host, QEvent::MouseMove, QPointF(200, bottom - 2), Qt::NoButton, Qt::LeftButton);
  sendMouse(host, QEvent::MouseMove, QPointF(399, bottom - 2), Qt::NoButton, Qt::LeftButton);
  sendMouse(host, QEvent::MouseButtonRelease, QPointF(399, bottom - 2), Qt::LeftButton);
  EXPECT_EQ(host.selectedText(), QStringLiteral("First paragraph\nSecond paragraph"));
  QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier);
  QApplication::sendEvent(&host, &copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("First paragraph\nSecond paragraph"));

  host.selectBetween(QPointF(0, 2), QPointF(40, 2));
  // startsWith also holds for an empty string, so the next check is needed to show that something
  // was selected.
  EXPECT_TRUE(QStringLiteral("First paragraph").startsWith(host.selectedText()));
  EXPECT_FALSE(host.selectedText().isEmpty());
  EXPECT_FALSE(host.root()->accessibleText().isEmpty());
}

TEST(CitationBadge, FitsTheLabelAndTapsOnlyWithTargetAndCallback) {
  BuildContext context;
  Tapped tapped;
  const MarkdownRenderConfig config = tapConfig(tapped);
  const SpanPtr withTarget = buildCitationSpan(context, "12", config, QStringLiteral("src-12"));
  const auto& e = static_cast<const EmbeddedSpan&>(*withTarget);
  EXPECT_EQ(e.alignment, PlaceholderAlignment::middle);
  BoxPtr padded = e.child(context);
  padded->layout(BoxConstraints{});
  // The box around the badge adds 4 pixels each way: 20 + 4 = 24.
  EXPECT_EQ(padded->size(), QSizeF(24, 24));
  auto* badge = dynamic_cast<CitationBadgeBox*>(padded->childAt(0));
  ASSERT_NE(badge, nullptr);
  EXPECT_EQ(badge->size(), QSizeF(20, 20));
  EXPECT_EQ(badge->fill(), context.theme().colorScheme.onInverseSurface);
  EXPECT_LE(badge->labelScale(), 1.0);
  EXPECT_TRUE(badge->tappable());
  EXPECT_TRUE(badge->tap({10, 10}));
  EXPECT_EQ(tapped.url, QStringLiteral("src-12"));
  EXPECT_EQ(tapped.title, QStringLiteral("12"));

  const SpanPtr noTarget = buildCitationSpan(context, "3", config);
  BoxPtr plain = static_cast<const EmbeddedSpan&>(*noTarget).child(context);
  plain->layout(BoxConstraints{});
  auto* quiet = dynamic_cast<CitationBadgeBox*>(plain->childAt(0));
  EXPECT_FALSE(quiet->tappable());
  EXPECT_FALSE(quiet->tap({10, 10}));
  // Still 1 from the first badge: the one without a target takes no tap and calls nothing.
  EXPECT_EQ(tapped.count, 1);
}

}  // namespace
}  // namespace velmark
