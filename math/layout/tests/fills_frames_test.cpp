// Fill commands, frames and notations, and CD diagrams.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_test_support.h"
#include "math/layout/fills.h"
#include "math/layout/frames.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/small_layouts.h"

namespace karvex {
namespace {
// Named, so that the helpers stay apart from their neighbours' in a unity batch.
namespace fills_frames_test {

using namespace karvex::testing;

constexpr double kEps = 1e-6;

std::shared_ptr<SpaceNode> fill(const std::u16string& command) {
  auto n = node<SpaceNode>();
  n->command = command;
  return n;
}

double emOf(const NodePtr& n) {
  const auto* space = dynamic_cast<const SpaceNode*>(n.get());
  return space && space->amount ? space->amount->value : NAN;
}

// ---- Fills ----

TEST(Fills, CountAndExpandWithoutChangingTheTree) {
  auto fraction = node<FracNode>();
  fraction->numerator = row({fill(u"\\hfill")});
  const auto cell =
      row({sym(u"a"), fill(u"\\hfill"), sym(u"b"), fill(u"\\hfill"), sym(u"c"), fraction});
  EXPECT_EQ(countFills(*cell), 2);  // the one in the fraction is not counted
  LayoutRun run(u"x");
  const LayoutStyle& style = run.ts().baseStyle();
  const NodePtr expanded = expandFillCommand(cell, 2, style);
  const auto& items = static_cast<const RowNode&>(*expanded).items;
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(emOf(items[1]), 2);
  EXPECT_EQ(emOf(items[3]), 2);
  EXPECT_EQ(items[0], cell->items[0]);  // shared
  EXPECT_EQ(items[5], cell->items[5]);
  EXPECT_FALSE(static_cast<const SpaceNode&>(*cell->items[1]).amount);  // unchanged
  // A cell without fills is returned as it is.
  const auto plain = row({sym(u"a")});
  EXPECT_EQ(expandFillCommand(plain, 3, style), plain);
}

TEST(Fills, DotsBracesArrowsAndRules) {
  {
    // \dotfill over 3 em: d = 0.44 em, 6 dots, 0.18 em margins.
    const NodePtr dots = dotsFill(*fill(u"\\dotfill"), 3);
    const auto& items = static_cast<const RowNode&>(*dots).items;
    ASSERT_EQ(items.size(), 2u + 3 * 6);
    EXPECT_NEAR(emOf(items.front()), 0.18, kEps);
    EXPECT_NEAR(emOf(items[1]), 0.081, kEps);
    EXPECT_EQ(static_cast<const SymbolNode&>(*items[2]).text, u".");
  }
  {
    // \hdotsfor[2]: a = 3/18 em, d = 0.611 em.
    auto hdots = fill(u"\\hdotsfor");
    hdots->amount = MathLength{2, LengthUnit::em};
    const NodePtr dots = dotsFill(*hdots, 1.3);
    const auto& items = static_cast<const RowNode&>(*dots).items;
    ASSERT_EQ(items.size(), 2u + 3 * 2);
    EXPECT_NEAR(emOf(items[1]), 3.0 / 18, kEps);
    EXPECT_NEAR(emOf(items.front()), (1.3 - 2 * (6.0 / 18 + 0.278)) / 2, kEps);
    // A huge width stops at 10,000 dots.
    const NodePtr many = dotsFill(*hdots, 1e9);
    EXPECT_EQ(static_cast<const RowNode&>(*many).items.size(), 2u + 3 * 10000);
  }
  {
    const auto down = fill(u"\\downbracefill");
    EXPECT_EQ(emOf(braceFill(*down, 0)), 0);
    const NodePtr small = braceFill(*down, 1);
    const auto* brace = dynamic_cast<const BraceNode*>(small.get());
    ASSERT_NE(brace, nullptr);
    EXPECT_TRUE(brace->over);
    EXPECT_EQ(brace->brace, u"\u23DE");
    EXPECT_EQ(emOf(brace->body), 1);
    const NodePtr wide = braceFill(*down, 5);
    const auto& pieces = static_cast<const RowNode&>(*wide).items;
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(static_cast<const SymbolNode&>(*pieces[0]).command, u"\\braceld");
    EXPECT_EQ(static_cast<const SymbolNode&>(*pieces[2]).command, u"\\braceru");
    EXPECT_EQ(static_cast<const SymbolNode&>(*pieces[5]).text, u"\U000F002A");
    const auto& bar = static_cast<const RuleNode&>(*pieces[1]);
    EXPECT_NEAR(bar.width.value, 1.6, kEps);
    EXPECT_NEAR(bar.shift->value, -0.04, kEps);
    const NodePtr up = braceFill(*fill(u"\\upbracefill"), 5);
    EXPECT_EQ(static_cast<const SymbolNode&>(*static_cast<const RowNode&>(*up).items[0]).command,
              u"\\bracelu");
  }
  {
    LayoutRun run(u"x");
    const LayoutStyle& style = run.ts().baseStyle();
    const auto arrow = fill(u"\\rightarrowfill");
    EXPECT_EQ(emOf(expandFillCommand(*arrow, 0, style)), 0);
    const NodePtr expanded = expandFillCommand(*arrow, 1, style);
    const auto* x = dynamic_cast<const XArrowNode*>(expanded.get());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->command, u"\\xrightarrow");
    // 0.3 em of the fill's style, written in ems of the label's script style.
    EXPECT_NEAR(emOf(x->above), 0.3 * styleEm(style) / styleEm(labelStyleAbove(style)), kEps);
    // Laid out, the arrow stays at its 1.5 em minimum.
    EXPECT_NEAR(layoutNodeAsRow(run.ts(), *expandFillCommand(*arrow, 1, style), style).width, 1.5,
                1e-3);
    const NodePtr ruled = expandFillCommand(*fill(u"\\hrulefill"), 2, style);
    const auto* rule = dynamic_cast<const RuleNode*>(ruled.get());
    ASSERT_NE(rule, nullptr);
    EXPECT_NEAR(rule->height.value, 0.04, kEps);
  }
}

// The horizontal extent of the glyphs and rectangles of a box, without the rectangles of
// the given height.
std::pair<double, double> inkAcross(const MathBox& box, double skippedHeight) {
  double left = INFINITY, right = -INFINITY;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == ItemKind::rect &&
        std::abs(static_cast<const RectItem&>(*item).height - skippedHeight) < kEps)
      continue;
    if (item->kind() != ItemKind::glyph && item->kind() != ItemKind::rect)
      continue;
    const auto [l, r] = itemAcross(*item);
    left = std::min(left, l);
    right = std::max(right, r);
  }
  return {left, right};
}

TEST(Fills, ArrowFillsSpanTheCellAsTheRuleFillDoes) {
  // In a column 5 or 10 em wide (set by a 1 em high rule of 50 or 100 pt), \rightarrowfill and
  // \leftarrowfill reach from the cell's left edge to its right edge, as \hrulefill does;
  // in a text-style array and in a script-style matrix.
  struct Case {
    const char16_t* begin;
    const char16_t* end;
    const char16_t* rule;
  };
  const Case cases[] = {
      {u"\\begin{array}{c}", u"\\end{array}", u"\\rule{50pt}{10pt}"},
      {u"\\begin{array}{c}", u"\\end{array}", u"\\rule{100pt}{10pt}"},
      {u"\\begin{smallmatrix}", u"\\end{smallmatrix}", u"\\rule{100pt}{10pt}"},
  };
  for (const Case& c : cases) {
    const auto cellInk = [&](const char16_t* fill) {
      LayoutRun run(std::u16string(c.begin) + c.rule + u"\\\\" + fill + c.end);
      return inkAcross(run.box(), 1);
    };
    const std::u16string tex = std::u16string(c.begin) + c.rule;
    SCOPED_TRACE(std::string(tex.begin(), tex.end()));
    const auto rule = cellInk(u"\\hrulefill");
    for (const char16_t* arrow : {u"\\rightarrowfill", u"\\leftarrowfill"}) {
      const auto ink = cellInk(arrow);
      EXPECT_NEAR(ink.first, rule.first, 1e-3);
      EXPECT_NEAR(ink.second, rule.second, 1e-3);
    }
  }
}

TEST(Fills, CellsShareTheColumnsExcess) {
  // \hfill in a 5 em column between two 1 em rules: the second rule at the right edge.
  LayoutRun run(
      u"\\begin{array}{c}\\rule{5em}{1em}\\\\\\rule{1em}{1em}\\hfill\\rule{1em}{1em}"
      u"\\end{array}");
  const auto rects = itemsOf<RectItem>(run.box(), ItemKind::rect);
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_NEAR(rects[1]->x, 0.5, kEps);
  EXPECT_NEAR(rects[2]->x, 4.5, kEps);
  // A narrower cell keeps the fill at width 0 and is centred.
  LayoutRun narrow(u"\\begin{array}{c}\\rule{1em}{1em}\\hfill\\rule{1em}{1em}\\end{array}");
  EXPECT_NEAR(narrow.box().width, 3, kEps);
}

// ---- Frames ----

struct FrameCase {
  const char16_t* tex;
  double width, height, depth;
};

TEST(Frames, ExtentsOfTheNotations) {
  // Bodies are 1 em rules 1 em high.
  const FrameCase cases[] = {
      {u"\\boxed{\\rule{1em}{1em}}", 1.6, 1.3, 0.3},
      {u"\\colorbox{red}{\\rule{1em}{1em}}", 1.6, 1.3, 0.3},
      {u"\\longdiv{\\rule{1em}{1em}}", 0.4 + 1 + 0.1, 1.1, 0},
      {u"\\cancel{\\rule{1em}{1em}}", 1, 1, 0},
  };
  for (const FrameCase& c : cases) {
    const std::string what(c.tex, c.tex + std::char_traits<char16_t>::length(c.tex));
    LayoutRun run(c.tex);
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, c.width, kEps) << what;
    EXPECT_NEAR(box.height, c.height, kEps) << what;
    EXPECT_NEAR(box.depth, c.depth, kEps) << what;
  }
  {
    // The frame's outer edge is the box edge; the background lies under the body.
    LayoutRun run(u"\\boxed{\\rule{1em}{1em}}");
    const auto rects = itemsOf<RectItem>(run.box(), ItemKind::rect);
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_NEAR(rects[0]->x, 0.3, kEps);  // the body
    EXPECT_NEAR(rects[1]->y, -1.3, kEps);
    EXPECT_NEAR(rects[2]->y, 0.3 - 0.04, kEps);
    EXPECT_NEAR(rects[4]->x, 1.6 - 0.04, kEps);
    LayoutRun colour(u"\\colorbox{red}{\\rule{1em}{1em}}");
    const auto under = itemsOf<RectItem>(colour.box(), ItemKind::rect);
    ASSERT_EQ(under.size(), 2u);
    EXPECT_EQ(under[0]->color->argb, 0xFFFF0000u);
    EXPECT_NEAR(under[0]->height, 1.6, kEps);
  }
}

TEST(Frames, CancelStrikesAndCancelto) {
  {
    // One symbol: 0.2 em above and below, not sideways; 0.046 em thick.
    LayoutRun run(u"\\cancel{x}");
    const MathBox& box = run.box();
    const auto lines = itemsOf<LineItem>(box, ItemKind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->x1, 0, kEps);
    EXPECT_NEAR(lines[0]->y1, box.depth + 0.2, kEps);
    EXPECT_NEAR(lines[0]->y2, -box.height - 0.2, kEps);
    EXPECT_NEAR(lines[0]->thickness, 0.046, kEps);
  }
  {
    // Several symbols: 0.2 em left and right, not vertically.
    LayoutRun run(u"\\cancel{xy}");
    const MathBox& box = run.box();
    const auto lines = itemsOf<LineItem>(box, ItemKind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->x1, -0.2, kEps);
    EXPECT_NEAR(lines[0]->x2, box.width + 0.2, kEps);
    EXPECT_NEAR(lines[0]->y1, box.depth, kEps);
  }
  {
    // \cancelto: the arrow from the lower left to the upper right corner; the value in
    // script size 0.05 em right of the body and 0.1 em above it.
    LayoutRun run(u"\\cancelto{\\rule{1em}{1em}}{\\rule{1em}{1em}}");
    const MathBox& box = run.box();
    const auto lines = itemsOf<LineItem>(box, ItemKind::line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0]->x1, 0, kEps);
    EXPECT_NEAR(lines[0]->y1, 0, kEps);
    EXPECT_NEAR(lines[0]->x2, 1, kEps);
    EXPECT_NEAR(lines[0]->y2, -1, kEps);
    const auto rects = itemsOf<RectItem>(box, ItemKind::rect);
    ASSERT_EQ(rects.size(), 2u);
    const double script = defaultMathFontFace().rawMathConstant("scriptPercentScaleDown");
    EXPECT_NEAR(rects[1]->x, 1.05, kEps);
    EXPECT_NEAR(rects[1]->width, script, kEps);
    EXPECT_NEAR(rects[1]->y + rects[1]->height, -1.1, kEps);
  }
}

TEST(Frames, Paths) {
  // A small rounded box: the radius is half its smaller side.
  const auto path = roundedRectPath(0, 0.3, 0.2, 0.2);
  ASSERT_EQ(path.size(), 10u);
  EXPECT_EQ(std::get<PathMoveTo>(path[0]), (PathMoveTo{0.1, 0}));
  EXPECT_NEAR(std::get<PathLineTo>(path[1]).x, 0.2, 1e-12);
  EXPECT_EQ(std::get<PathCubicTo>(path[2]).y, 0.1);
  const auto ellipse = ellipsePath(1, 0, 1, 0.5);
  ASSERT_EQ(ellipse.size(), 6u);
  EXPECT_EQ(std::get<PathMoveTo>(ellipse[0]), (PathMoveTo{2, 0}));
  EXPECT_EQ(std::get<PathCubicTo>(ellipse[1]).y, 0.5);
  EXPECT_NEAR(std::get<PathCubicTo>(ellipse[1]).c1y, 0.5522847498 * 0.5, 1e-12);
  LayoutRun run(u"x");
  const auto arrow = diagonalArrowItems(run.ts().baseStyle(), std::nullopt, {}, 0, 0, 1, 0, 0.04);
  ASSERT_EQ(arrow.size(), 2u);
  const auto& head = static_cast<const PathItem&>(*arrow[1]);
  EXPECT_TRUE(head.fill);
  const auto& side = std::get<PathLineTo>(head.segments()[1]);
  EXPECT_NEAR(side.x, 1 - 0.2 * std::cos(-0.45), 1e-12);
  EXPECT_NEAR(side.y, -0.2 * std::sin(-0.45), 1e-12);
}

TEST(Frames, SingleSymbolAndUnknownNotations) {
  auto colour = node<ColorNode>();
  colour->body = row({sym(u"x")});
  EXPECT_TRUE(isSingleSymbol(*row({colour})));
  EXPECT_FALSE(isSingleSymbol(*row({sym(u"x"), sym(u"y")})));
  auto enclose = node<EncloseNode>();
  enclose->body = row({sym(u"x")});
  enclose->notations = {u"nonsense"};
  LayoutRun run(LayoutRun::tree({enclose}));
  const MathBox box = layoutEncloseNode(run.ts(), *enclose, run.ts().baseStyle());
  EXPECT_EQ(box.itemCount(), 1u);  // the body only
}

// ---- CD diagrams ----

TEST(CdDiagrams, ArrowColumnsRowsAndLabels) {
  {
    // A @>>> B in text size: a 4 em arrow column, the arrow 3 em long.
    LayoutRun run(u"\\begin{CD}\\rule{1em}{1em}@>>>\\rule{1em}{1em}\\end{CD}", false);
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, 6, kEps);
    const auto rects = itemsOf<RectItem>(box, ItemKind::rect);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[1]->x, 5, kEps);
    // One row of 1.36 em centred on the axis.
    EXPECT_NEAR(box.height + box.depth, 1.36, kEps);
  }
  {
    // Only a label wider than 2.3 em widens the column: to label + 1.7 em.
    // The label rule is 4 em wide in script size (0.7).
    const std::u16string tex =
        u"\\begin{CD}\\rule{1em}{1em}@>\\rule{5.714285714285714em}{0.1em}>>\\rule{1em}{1em}"
        u"\\end{CD}";
    LayoutRun run(tex, false);
    EXPECT_NEAR(run.box().width, 2 + 4 + 1.7, 1e-9);
    LayoutRun narrow(u"\\begin{CD}\\rule{1em}{1em}@>\\rule{2em}{0.1em}>>\\rule{1em}{1em}\\end{CD}",
                     false);
    EXPECT_NEAR(narrow.box().width, 6, kEps);
  }
  {
    // Vertical arrows: the row is 1.5 em high and 0.8 em deep; arrows in columns 0, 2, 4.
    LayoutRun run(u"\\begin{CD}@VVV @. @AAA\\end{CD}", false);
    EXPECT_NEAR(run.box().height + run.box().depth, 2.3, kEps);
    // Five grid columns: the two arrow columns between them are 4 em wide, the columns of
    // the arrows as wide as the arrows.
    const auto arrowWidth = [&](const char16_t* direction) {
      auto arrow = node<CdArrowNode>();
      arrow->direction = direction;
      return layoutCdArrow(run.ts(), *arrow, run.ts().baseStyle(), 2.3).width;
    };
    EXPECT_GT(arrowWidth(u"down"), 0.3);
    EXPECT_NEAR(run.box().width, 8 + arrowWidth(u"down") + arrowWidth(u"up"), kEps);
  }
  {
    // A vertical arrow with only a left label is balanced on the right.
    auto arrow = node<CdArrowNode>();
    arrow->direction = u"down";
    arrow->labelA = row({sym(u"f")});
    LayoutRun run(LayoutRun::tree({arrow}));
    const LayoutStyle& style = run.ts().baseStyle();
    const MathBox labelled = layoutCdArrow(run.ts(), *arrow, style, 2.3);
    const MathBox label = layoutNodeAsRow(run.ts(), *arrow->labelA, labelStyleAbove(style));
    arrow->labelA = nullptr;
    const MathBox bare = layoutCdArrow(run.ts(), *arrow, style, 2.3);
    EXPECT_NEAR(labelled.width, bare.width + 2 * (label.width + 0.15), kEps);
  }
}

}  // namespace fills_frames_test
}  // namespace
}  // namespace karvex
