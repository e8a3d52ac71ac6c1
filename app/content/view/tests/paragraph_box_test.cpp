/*
 * Tests how a paragraph places text and embedded boxes on its lines. Spans are assembled with the
 * test helpers, passed to a ParagraphBox directly or through buildRichTextView, and laid out under
 * a given width; positions are read only after that. Text offsets count an embedded box as one
 * character, while inlineBoxRect numbers the boxes separately from 0. The cases cover baselines,
 * alignment, wrapping, scaling, reuse of layouts and right-to-left runs.
 */
#include "app/content/view/paragraph_box.h"

#include <gtest/gtest.h>

#include "app/content/view/containers.h"
#include "app/content/view/link_spans.h"
#include "app/content/view/markdown_render_config.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/tests/view_test_support.h"

namespace velmark {
namespace {

using test::embedded;
using test::fixedView;
using test::group;
using test::text;

// Fixing the line height at 1.0 ties the line metrics to the font size, so the pixel limits in the
// tests do not hang on a default line spacing.
SpanStyle sized(double size) {
  SpanStyle s;
  s.fontSize = size;
  s.height = 1.0;
  return s;
}

TEST(ParagraphBox, TallInlineBoxLowersTheBaseline) {
  BuildContext context;
  ParagraphBox plain(context, group({text("ab cd", sized(16))}), 1.0);
  plain.layout(BoxConstraints::looseWidth(400));
  ParagraphBox tall(
      context, group({text("ab ", sized(16)), embedded(fixedView(10, 60)), text(" cd", sized(16))}),
      1.0);
  tall.layout(BoxConstraints::looseWidth(400));
  ASSERT_TRUE(plain.baseline() && tall.baseline());
  // Without a baseline of its own the box stands on the text's baseline.
  EXPECT_NEAR(*tall.baseline(), 60, 0.5);
  EXPECT_LT(*plain.baseline(), 20);
  EXPECT_NEAR(tall.inlineBoxRect(0).bottom(), *tall.baseline(), 0.5);
  EXPECT_GT(tall.size().height(), 60);
}

TEST(ParagraphBox, FourAlignments) {
  BuildContext context;
  struct Case {
    PlaceholderAlignment alignment;
    const char* name;
  };
  const Case cases[] = {{PlaceholderAlignment::baseline, "baseline"},
                        {PlaceholderAlignment::top, "top"},
                        {PlaceholderAlignment::bottom, "bottom"},
                        {PlaceholderAlignment::middle, "middle"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A tall neighbour makes the line taller than the small box.
    ParagraphBox p(context,
                   group({text("Hx ", sized(16)), embedded(fixedView(8, 40, 30)),
                          embedded(fixedView(8, 12, 9), c.alignment), text(" y", sized(16))}),
                   1.0);
    p.layout(BoxConstraints::looseWidth(400));
    // Top and bottom are compared with the paragraph's own edges, which are the line's edges only
    // when there is a single line.
    ASSERT_EQ(p.lineCount(), 1);
    const double baseline = *p.baseline();
    const QRectF box = p.inlineBoxRect(1);
    EXPECT_NEAR(p.inlineBoxRect(0).top(), baseline - 30, 0.5);
    switch (c.alignment) {
      case PlaceholderAlignment::baseline:
        EXPECT_NEAR(box.top(), baseline - 9, 0.5);
        break;
      case PlaceholderAlignment::top:
        EXPECT_NEAR(box.top(), 0, 0.5);
        break;
      case PlaceholderAlignment::bottom:
        EXPECT_NEAR(box.bottom(), p.size().height(), 0.5);
        break;
      case PlaceholderAlignment::middle:
        // Centred a little above the baseline, on the middle of the text.
        EXPECT_LT(box.center().y(), baseline);
        EXPECT_GT(box.center().y(), baseline - 12);
        break;
    }
  }
}

TEST(ParagraphBox, InlineBoxWiderThanTheLineTakesALineOfItsOwn) {
  BuildContext context;
  ParagraphBox p(
      context,
      group({text("aa bb ", sized(16)), embedded(fixedView(300, 20)), text(" cc", sized(16))}),
      1.0);
  p.layout(BoxConstraints::looseWidth(100));
  // The first line holds the text before the box, the second the box alone, cut from 300 to the
  // available 100, and the third the text after it.
  EXPECT_EQ(p.lineCount(), 3);
  EXPECT_NEAR(p.inlineBoxRect(0).left(), 0, 0.5);
  // The box is laid out at most as wide as the line.
  EXPECT_NEAR(p.inlineBoxRect(0).width(), 100, 0.5);
  EXPECT_EQ(p.size().width(), 100);
  // Text after the box starts on the next line, not under it.
  const auto boxes = p.boxesForRange(8, 10, BoxHeightStyle::max);
  ASSERT_FALSE(boxes.empty());
  EXPECT_GE(boxes.front().top(), p.inlineBoxRect(0).bottom() - 0.5);
}

TEST(ParagraphBox, TenThousandDeepEmphasisBuildsLaysOutAndPaints) {
  BuildContext context;
  SpanPtr inner = text("word");
  // Even steps add italic and odd steps add weight, so no single level sets both. The word has to
  // collect them from different ancestors, and the depth would exhaust the stack of code that
  // recursed once per level.
  for (int i = 0; i < 10000; ++i) {
    SpanStyle s;
    if (i % 2 == 0) {
      s.italic = true;
    } else {
      s.fontWeight = 700;
    }
    inner = group({inner}, s);
  }
  auto box = buildRichTextView(context, inner);
  box->layout(BoxConstraints::looseWidth(300));
  auto* p = dynamic_cast<ParagraphBox*>(box.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->plainText(), QStringLiteral("word"));
  const auto style = p->styleAt(0);
  ASSERT_TRUE(style);
  EXPECT_EQ(style->fontWeight, 700);
  EXPECT_EQ(style->italic, true);
  // Measuring the span tree walks the same 10000 levels as building it, so it must cope with the
  // depth too.
  EXPECT_EQ(spanTextLength(*inner), 4);
  test::paintBox(*box);
  EXPECT_GT(box->size().height(), 0);
}

TEST(ParagraphBox, TopLevelParagraphMagnifiesInlineBoxesOnce) {
  BuildContext context = BuildContext().withTextScale(1.5);
  double nestedScale = -1;
  ParagraphBox* nested = nullptr;
  // Runs while the outer paragraph is built and notes the scale it is given. The box it returns
  // then belongs to the outer tree, so the saved pointer is good only as long as top lives.
  View inner = [&](const BuildContext& c) -> BoxPtr {
    nestedScale = c.textScale();
    BoxPtr b = buildRichTextView(c, group({text("x", sized(10))}));
    nested = dynamic_cast<ParagraphBox*>(b.get());
    return b;
  };
  BoxPtr top =
      buildRichTextView(context,
                        group({text("Top ", sized(10)), embeddedViewSpan(fixedView(20, 10)),
                               embeddedViewSpan(inner)}),
                        false, true);
  top->layout(BoxConstraints::looseWidth(500));
  auto* p = dynamic_cast<ParagraphBox*>(top.get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->textScale(), 1.5);
  // The paragraph magnifies the 20 × 10 box to 30 × 15. Embedded views therefore get a context
  // with scale 1.0; passing 1.5 on would enlarge nested text twice, to 2.25.
  EXPECT_NEAR(p->inlineBoxRect(0).width(), 30, 1e-6);
  EXPECT_NEAR(p->inlineBoxRect(0).height(), 15, 1e-6);
  EXPECT_EQ(nestedScale, 1.0);
  ASSERT_NE(nested, nullptr);
  EXPECT_EQ(nested->textScale(), 1.0);
  EXPECT_NEAR(p->inlineBoxRect(1).width(), nested->size().width() * 1.5, 1e-6);
  // Hit testing goes through the magnification.
  HitTestResult hits;
  const QRectF r = p->inlineBoxRect(0);
  // The point is given in the paragraph's magnified coordinates and has to be scaled back down
  // before it is tested against the embedded box.
  top->hitTest(hits, r.center());
  ASSERT_FALSE(hits.empty());

  // Nested content built without the top-level flag is not scaled at all.
  BoxPtr nestedView = buildRichTextView(context, group({text("n", sized(10))}));
  EXPECT_EQ(dynamic_cast<ParagraphBox*>(nestedView.get())->textScale(), 1.0);
}

TEST(ParagraphBox, LayoutIsReusedWhileNothingChanges) {
  BuildContext context;
  ParagraphBox p(context, group({text("one two three four five six seven", sized(16))}), 1.0);
  p.layout(BoxConstraints::looseWidth(120));
  // Taken after the first layout, so the check below fails if equal constraints break the lines
  // again.
  const int layouts = p.lineLayoutCount();
  p.layout(BoxConstraints::looseWidth(120));
  EXPECT_EQ(p.lineLayoutCount(), layouts);
  const double h = p.size().height();
  // A dry layout at another width leaves the laid-out lines intact for painting.
  EXPECT_LT(p.dryLayout(BoxConstraints::looseWidth(1000)).height(), h);
  EXPECT_GT(p.lineCount(), 1);
  // The maximum is the width of the text without wrapping, the minimum that of its longest
  // unbreakable piece, so text of several words must keep them apart.
  EXPECT_GT(p.maxIntrinsicWidth(kInfinity), p.minIntrinsicWidth(kInfinity));
}

TEST(ParagraphBox, ArabicRunsKeepTheirOrderInsideLeftToRightText) {
  BuildContext context;
  const QString arabic = QString::fromUtf16(u"\u0645\u0631\u062D\u0628\u0627");
  ParagraphBox p(context,
                 group({text("ab ", sized(16)), text(arabic, sized(16)), text(" cd", sized(16))}),
                 1.0);
  p.layout(BoxConstraints::looseWidth(400));
  // Offsets follow the order of the characters in memory: ab and a space are 0 to 2, the five
  // Arabic letters 3 to 7, then a space and cd. On one line each range must give a single box, and
  // the boxes must stand left to right in that order.
  const auto latin = p.boxesForRange(0, 2, BoxHeightStyle::max);
  const auto rtl = p.boxesForRange(3, 8, BoxHeightStyle::max);
  const auto after = p.boxesForRange(9, 11, BoxHeightStyle::max);
  ASSERT_EQ(latin.size(), 1u);
  ASSERT_EQ(rtl.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_LT(latin[0].right(), rtl[0].left() + 0.5);
  EXPECT_LT(rtl[0].right(), after[0].left() + 0.5);
  // The first Arabic letter sits at the right end of its run.
  const auto first = p.boxesForRange(3, 4, BoxHeightStyle::max);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NEAR(first[0].right(), rtl[0].right(), 0.5);
}

// Inline boxes (formulas on the baseline, images at the bottom, citation badges in the middle)
// and code spans in Arabic text: each box stands in the room its line left for it, over no
// letter, in right-to-left text, in left-to-right text holding Arabic words, on every line of
// a wrapped paragraph and in a paragraph set to the right.
TEST(ParagraphBox, InlineBoxesFillTheirRoomInRightToLeftRuns) {
  BuildContext context;
  MarkdownRenderConfig config;
  config.style = sized(16);
  const auto ar = [](const char16_t* s) { return QString::fromUtf16(s); };
  // The formula has a baseline at 13 of its 18 units, while the image and the badge have none and
  // are placed by the alignment passed with them.
  const auto formula = [] { return embedded(fixedView(34, 18, 13)); };
  const auto image = [] {
    return embedded(fixedView(24, 20), PlaceholderAlignment::bottom, false);
  };
  const auto badge = [] {
    return embedded(fixedView(16, 16), PlaceholderAlignment::middle, false);
  };
  // "What is the result of <f> when <f>?"
  const QString what = ar(u"\u0645\u0627 \u0647\u0648 \u0646\u0627\u062A\u062C ");
  const QString when = ar(u" \u0639\u0646\u062F\u0645\u0627 ");
  const QString mark = ar(u"\u061F");
  const QString word = ar(u"\u0627\u0644\u0645\u0633\u0627\u0641\u0629");  // "the distance"
  // The width decides whether a case wraps. Only the narrow one, at 150, asks for several lines,
  // and the others keep the default minimum of one.
  struct Case {
    const char* name;
    SpanPtr root;
    double width;
    Qt::Alignment alignment = Qt::AlignLeft;
    int minLines = 1;
  };
  const Case cases[] = {
      {"right to left",
       group({text(what, sized(16)), formula(), text(when, sized(16)), formula(),
              text(mark, sized(16))}),
       600},
      {"image and badge between Arabic words",
       group({text(word + " ", sized(16)), image(), text(" " + word + " ", sized(16)), badge(),
              text(" " + word, sized(16))}),
       600},
      {"box at the start and at the end of Arabic text",
       group({formula(), text(" " + word + " " + word + " ", sized(16)), formula()}), 600},
      {"left to right text holding Arabic words",
       group({text("Compute " + word + " ", sized(16)), formula(),
              text(" " + word + " then ", sized(16)), formula(), text(" done.", sized(16))}),
       600},
      {"code span and formula in Arabic",
       group({text(word + " ", sized(16)), buildCodeSpan(context, "print(x)", config),
              text(" " + word + " ", sized(16)), formula(), text(" " + word, sized(16))}),
       600},
      {"across line breaks",
       group({text(what, sized(16)), formula(), text(when + word + " " + word + " ", sized(16)),
              image(), text(" " + word + " " + word + " ", sized(16)), formula(),
              text(" " + word + mark, sized(16))}),
       150, Qt::AlignLeft, 3},
      {"set to the right",
       group({text(what, sized(16)), formula(), text(when, sized(16)), image(),
              text(mark, sized(16))}),
       500, Qt::AlignRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParagraphBox p(context, c.root, 1.0);
    // Code ranges and alignment are set before layout, so the positions checked afterwards take
    // both into account.
    p.setCodeRanges(collectCodeRanges(*c.root));
    p.setAlignment(c.alignment);
    // A tight width makes the paragraph exactly as wide as the case says, which leaves the
    // right-aligned case free space to shift its line across.
    p.layout(BoxConstraints::tightWidth(c.width));
    EXPECT_GE(p.lineCount(), c.minLines);
    // Each fault is reported without stopping, so one run lists the misplaced boxes of every case
    // under its name.
    for (const std::string& fault : test::inlinePlacementFaults(p)) {
      ADD_FAILURE() << fault;
    }
  }
}

}  // namespace
}  // namespace velmark
