// Extensible arrows, \overset and \underset stacks, limits and braces.
#include <algorithm>

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"
#include "math/parser/accent_tables.h"

namespace karvex {

namespace {

// x and y give the top left corner, with y growing downwards from the baseline.
std::shared_ptr<RectItem> rule(const LayoutStyle& style, const ItemSource& source, double x,
                               double y, double width, double height) {
  auto rect = std::make_shared<RectItem>();
  rect->color = style.color;
  rect->source = source;
  rect->x = x;
  rect->y = y;
  rect->width = width;
  rect->height = height;
  return rect;
}

const char16_t* arrowCharacter(const std::u16string& command) {
  const char16_t* character = extensibleArrowCharacter(command);
  // A command without an entry in the table still gets an arrow, the plain one to the right.
  return character ? character : u"\u2192";
}

// An absent node gives no box rather than an empty one, so callers can leave out its gap and shift
// as well.
std::optional<MathBox> rowOf(MathTypesetter& ts, const NodePtr& node, const LayoutStyle& style) {
  if (!node)
    return std::nullopt;
  return layoutNodeAsRow(ts, *node, style);
}

double widthOf(const std::optional<MathBox>& box) {
  return box ? box->width : 0;
}

}  // namespace

// Asks the font to stretch the character first, and draws the arrow from rules when the font lacks
// the glyph or can't reach the width.
MathBox extensibleArrowBody(MathTypesetter& ts, const std::u16string& character,
                            const LayoutStyle& style, const ItemSource& source, double width) {
  const double em = styleEm(style);
  const std::uint32_t g = faceGlyphId(ts.face(), firstCodePoint(character));
  if (g != 0) {
    const MathBox stretched = stretchHorizontally(ts.stretcher(), g, source, width, em);
    // A result up to 2 percent short is accepted, since a font's own shape is preferred to a drawn
    // one.
    if (stretched.width >= 0.98 * width)
      return annotateBox(stretched, style.color);
  }
  const double t = mathConstant(style, "fractionRuleThickness");
  MathBox box;
  box.width = width;
  if (character == u"=") {
    // The two bars lie evenly about the baseline. With an em of 1 and t of 0.04 the upper one
    // spans -0.14 to -0.1, the lower one 0.1 to 0.14, and height and depth are both 0.14.
    box.height = box.depth = 0.1 * em + t;
    box.items = makeItemList({rule(style, source, 0, -(0.1 * em + t), width, t),
                              rule(style, source, 0, 0.1 * em, width, t)});
    return box;
  }
  const MathBox head =
      g != 0 ? annotateBox(glyphBox(ts.stretcher(), g, source, em), style.color) : emptyBox();
  // The unstretched glyph serves as the head at the right end and the rule fills the rest. Without
  // a glyph the head is empty and the rule runs the full width.
  const double shaft = std::max(0.0, width - head.width);
  // The shaft reaches t into the head so that no seam shows between them.
  std::vector<ItemPtr> items{rule(style, source, 0, -t / 2, shaft + t, t)};
  if (const ItemList moved = translateItems(head, shaft, 0)) {
    items.insert(items.end(), moved->begin(), moved->end());
  }
  box.height = std::max(head.height, t);
  box.depth = std::max(head.depth, t);
  box.items = makeItemList(std::move(items));
  return box;
}

MathBox stretchStack(const MathBox& arrow, const std::optional<MathBox>& above,
                     const std::optional<MathBox>& below, const LayoutStyle& style) {
  // The arrow is centred on the axis first, because the label shifts below are measured from its
  // final height and depth.
  const MathBox a = centerOnAxis(arrow, style);
  const double m = std::max({a.width, widthOf(above), widthOf(below)});
  std::vector<BoxPlacement> placements{{a, 0, (m - a.width) / 2}};
  if (above) {
    // The shift is the distance between the two baselines. Adding the label's depth keeps its
    // bottom clear of the arrow: arrow height 0.4, gap 0.1 and label depth 0.2 ask for at least
    // 0.7. Half of the font's shift constant is the lower bound.
    const double shift =
        std::max(0.5 * mathConstant(style, "stretchStackTopShiftUp"),
                 a.height + mathConstant(style, "stretchStackGapAboveMin") + above->depth);
    placements.push_back({*above, -shift, (m - above->width) / 2});
  }
  if (below) {
    const double shift =
        std::max(0.5 * mathConstant(style, "stretchStackBottomShiftDown"),
                 a.depth + mathConstant(style, "stretchStackGapBelowMin") + below->height);
    placements.push_back({*below, shift, (m - below->width) / 2});
  }
  return overlayBoxes(placements, m);
}

MathBox layoutXArrow(MathTypesetter& ts, const XArrowNode& node, const LayoutStyle& style) {
  const std::optional<MathBox> above = rowOf(ts, node.above, labelStyleAbove(style));
  const std::optional<MathBox> below = rowOf(ts, node.below, subscriptStyle(style));
  // The labels are laid out before the arrow because they set its length: a label 2 em wide gives
  // 2.7 em, while one of 0.5 em would give 1.2 and is lifted to the minimum of 1.5.
  const double width = std::max(1.5 * styleEm(style),
                                std::max(widthOf(above), widthOf(below)) + 0.7 * styleEm(style));
  const MathBox body =
      extensibleArrowBody(ts, arrowCharacter(node.command), style, sourceOfNode(ts, node), width);
  return stretchStack(body, above, below, style);
}

// Stacks limits centred over and under a base. k spreads them sideways for a slanted base: the
// upper one moves right by k / 2 and the lower one left by k / 2.
MathBox attachLimits(const MathBox& base, const std::optional<MathBox>& upper,
                     const std::optional<MathBox>& lower, const LayoutStyle& style, double k) {
  const double m = std::max({base.width, widthOf(upper), widthOf(lower)});
  std::vector<BoxPlacement> placements{{base, 0, (m - base.width) / 2}};
  const double extra = 0.1 * styleEm(style);
  double top = base.height;
  double bottom = base.depth;
  if (upper) {
    // v runs from the base's top edge to the limit's baseline, not from baseline to baseline, so
    // base.height is added when the limit is placed.
    const double v = std::max(mathConstant(style, "upperLimitBaselineRiseMin"),
                              mathConstant(style, "upperLimitGapMin") + upper->depth);
    placements.push_back({*upper, -(base.height + v), (m - upper->width) / 2 + k / 2});
    top = base.height + v + upper->height + extra;
  }
  if (lower) {
    const double v = std::max(mathConstant(style, "lowerLimitBaselineDropMin"),
                              mathConstant(style, "lowerLimitGapMin") + lower->height);
    placements.push_back({*lower, base.depth + v, (m - lower->width) / 2 - k / 2});
    bottom = base.depth + v + lower->depth + extra;
  }
  const MathBox r = overlayBoxes(placements, m);
  // The extra 0.1 em beyond a limit is not part of any placed box, so it has to be added to the
  // result here. Note that depth comes before height in the arguments.
  return withHeightDepth(r, std::max(r.depth, bottom), std::max(r.height, top));
}

MathBox layoutOverUnder(MathTypesetter& ts, const OverUnderNode& node, const LayoutStyle& style) {
  const MathBox base = node.base ? layoutNodeAsRow(ts, *node.base, style) : emptyBox();
  return attachLimits(base, rowOf(ts, node.over, labelStyleAbove(style)),
                      rowOf(ts, node.under, subscriptStyle(style)), style);
}

MathBox braceGlyph(MathTypesetter& ts, const BraceNode& node, const LayoutStyle& style,
                   double width) {
  const std::uint32_t g = faceGlyphId(ts.face(), firstCodePoint(node.brace));
  if (g == 0)
    return spaceBox(width);
  return annotateBox(
      stretchBraceGlyph(ts.stretcher(), g, sourceOfNode(ts, node), width, styleEm(style)),
      style.color);
}

MathBox layoutBraceNode(MathTypesetter& ts, const BraceNode& node, const LayoutStyle& style) {
  const MathBox body = node.body ? layoutNodeAsRow(ts, *node.body, style) : emptyBox();
  MathBox g = braceGlyph(ts, node, style, body.width);
  // The gap constants are named from the brace's side: a brace over the body has the body below
  // it, hence the gap below. Adding the brace's own depth, or its height when it goes under, puts
  // its near edge exactly one gap from the body.
  g = node.over
          ? raiseBox(g, body.height + mathConstant(style, "stretchStackGapBelowMin") + g.depth)
          : raiseBox(g, -(body.depth + mathConstant(style, "stretchStackGapAboveMin") + g.height));
  // Whichever of the two is narrower moves. A brace 2.4 wide over a body 2 wide gives d = -0.2, so
  // the body shifts right by 0.2 and the brace stays at 0.
  const double d = (body.width - g.width) / 2;
  return overlayBoxes({{body, 0, std::max(0.0, -d)}, {g, 0, std::max(0.0, d)}});
}

MathBox layoutStretchStack(MathTypesetter& ts, const ScriptsNode& node, const BraceNode& brace,
                           const LayoutStyle& style) {
  const MathBox b = layoutBraceNode(ts, brace, style);
  const std::optional<MathBox> up = rowOf(ts, node.sup, labelStyleAbove(style));
  const std::optional<MathBox> down = rowOf(ts, node.sub, subscriptStyle(style));
  // A superscript on an under brace sits above the body, away from the brace, so it is spaced as a
  // limit, and a subscript present with it is too. Other combinations use the stretch stack
  // constants.
  if (!brace.over && up) {
    return attachLimits(b, up, down, style);
  }
  const double w = std::max({b.width, widthOf(up), widthOf(down)});
  std::vector<BoxPlacement> placements{{b, 0, (w - b.width) / 2}};
  if (up) {
    // b already includes the brace, so the label clears the outer edge of the whole. Unlike in
    // stretchStack, the font's shift constant counts in full.
    const double shift =
        std::max(mathConstant(style, "stretchStackTopShiftUp"),
                 b.height + mathConstant(style, "stretchStackGapAboveMin") + up->depth);
    placements.push_back({*up, -shift, (w - up->width) / 2});
  }
  if (down) {
    const double shift =
        std::max(mathConstant(style, "stretchStackBottomShiftDown"),
                 b.depth + mathConstant(style, "stretchStackGapBelowMin") + down->height);
    placements.push_back({*down, shift, (w - down->width) / 2});
  }
  return overlayBoxes(placements, w);
}

}  // namespace karvex
