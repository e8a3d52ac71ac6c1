// Fractions, radicals and large operators.
#include <algorithm>
#include <cmath>

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"
#include "math/render/font/embedded_math_fonts.h"

namespace karvex {

namespace {

// Goes one step down. Script and scriptScript both end at scriptScript, so deeper nesting stops
// shrinking there.
MathStyle smallerStyle(MathStyle style) {
  switch (style) {
    case MathStyle::display:
      return MathStyle::text;
    case MathStyle::text:
      return MathStyle::script;
    default:
      return MathStyle::scriptScript;
  }
}

}  // namespace

// Changes only the style size; whether the numerator is cramped is inherited, whereas the
// denominator below is always cramped.
LayoutStyle fractionNumeratorStyle(const LayoutStyle& style) {
  return copyLayoutStyle(style, {.style = smallerStyle(style.style)});
}

LayoutStyle fractionDenominatorStyle(const LayoutStyle& style) {
  return copyLayoutStyle(style, {.style = smallerStyle(style.style), .cramped = true});
}

// Lays out both parts, finds how far to move them off the baseline, stacks them, draws the bar and
// adds the delimiters. A part given as a box is used as it is, so it should come from the style
// that would be chosen here. A part that is neither given nor present in the node counts as an
// empty box.
MathBox layoutFraction(MathTypesetter& ts, const FracNode& node, const LayoutStyle& style,
                       const std::optional<MathBox>& numerator,
                       const std::optional<MathBox>& denominator) {
  // A style set on the node replaces the size and also lifts cramping; without one the surrounding
  // style is used unchanged.
  const LayoutStyle s =
      node.style ? copyLayoutStyle(style, {.style = *node.style, .cramped = false}) : style;
  // Both parts of a continued fraction stay in display style, so nested levels keep their full
  // size.
  const LayoutStyle ns = node.continued ? copyLayoutStyle(s, {.style = MathStyle::display})
                                        : fractionNumeratorStyle(s);
  const LayoutStyle ds = node.continued
                             ? copyLayoutStyle(s, {.style = MathStyle::display, .cramped = true})
                             : fractionDenominatorStyle(s);
  const auto part = [&](const std::optional<MathBox>& given, const NodePtr& child,
                        const LayoutStyle& partStyle) {
    if (given)
      return *given;
    return child ? layoutNodeAsRow(ts, *child, partStyle) : emptyBox();
  };
  MathBox n = part(numerator, node.numerator, ns);
  const MathBox d = part(denominator, node.denominator, ds);
  if (node.continued) {
    n = withHeightDepth(n, std::max(n.depth, 0.3 * styleEm(ns)),
                        std::max(n.height, 0.7 * styleEm(ns)));
  }
  const bool display = s.style == MathStyle::display;
  // Chooses by the fraction's own style s, not by the smaller styles of its parts.
  const auto constant = [&](const char* displayName, const char* name) {
    return mathConstant(s, display ? displayName : name);
  };
  const double a = mathConstant(s, "axisHeight");
  double t = 0;
  if (node.hasBar) {
    t = node.barThickness ? dimensionToEm(s, *node.barThickness)
                          : mathConstant(s, "fractionRuleThickness");
    // With a bar of zero thickness the gaps below are still computed as for a barred fraction;
    // only the drawing of the rule is skipped.
    t = std::max(0.0, t);
  }
  double u = 0, v = 0;
  if (node.hasBar) {
    u = constant("fractionNumeratorDisplayStyleShiftUp", "fractionNumeratorShiftUp");
    v = constant("fractionDenominatorDisplayStyleShiftDown", "fractionDenominatorShiftDown");
    const double gn = constant("fractionNumDisplayStyleGapMin", "fractionNumeratorGapMin");
    const double gd = constant("fractionDenomDisplayStyleGapMin", "fractionDenominatorGapMin");
    // Raises the numerator until its bottom clears the top edge of the bar by gn. With axis 0.25,
    // t = 0.04, gn = 0.12 and depth 0.2, u is at least 0.25 + 0.02 + 0.12 + 0.2 = 0.59.
    u = std::max(u, a + t / 2 + gn + n.depth);
    // The axis height is subtracted because the bar sits above the baseline, which already gives
    // the denominator that much room.
    v = std::max(v, d.height + gd - a + t / 2);
  } else {
    u = constant("stackTopDisplayStyleShiftUp", "stackTopShiftUp");
    v = constant("stackBottomDisplayStyleShiftDown", "stackBottomShiftDown");
    const double g = constant("stackDisplayStyleGapMin", "stackGapMin");
    // The distance from the numerator's bottom to the denominator's top, negative when they
    // overlap. With u = 0.7, depth 0.2, denominator height 0.7 and v = 0.3 it is 0.1; if 0.3 is
    // required, both parts move by 0.1.
    const double gap = (u - n.depth) - (d.height - v);
    if (gap < g) {
      u += (g - gap) / 2;
      v += (g - gap) / 2;
    }
  }
  const double w = std::max(n.width, d.width);
  // The alignment applies to the numerator alone and shows only when the denominator is wider; the
  // denominator is always centred.
  const double nx = node.align == u"l" ? 0 : node.align == u"r" ? w - n.width : (w - n.width) / 2;
  MathBox frac = overlayBoxes({{n, -u, nx}, {d, v, (w - d.width) / 2}}, w);
  if (t > 0) {
    auto rule = std::make_shared<RectItem>();
    rule->color = s.color;
    rule->source = sourceOfNode(ts, node);
    // Vertical positions grow downwards, so the top edge of a bar centred on the axis lies at
    // minus (a + t / 2).
    rule->y = -(a + t / 2);
    rule->width = w;
    rule->height = t;
    std::vector<ItemPtr> items = frac.itemList();
    items.push_back(std::move(rule));
    // Only the item list is replaced, so the bar adds nothing to the height or depth measured from
    // the two parts.
    frac.items = makeItemList(std::move(items));
  }
  const double em = styleEm(s);
  // The requested delimiter size depends on the style alone and does not follow the height of the
  // parts.
  const double delimiterSize = em * (display ? 2.39 : 1.01);
  const auto delimiter = [&](const std::optional<std::u16string>& text) {
    // A side without a delimiter still takes 0.12 em, so a plain fraction is 0.24 em wider than
    // its wider part.
    if (!text)
      return spaceBox(0.12 * em);
    return stretchyDelimiter(ts, *text, s, sourceOfNode(ts, node), delimiterSize);
  };
  return packHorizontal({delimiter(node.leftDelimiter), frac, delimiter(node.rightDelimiter)});
}

namespace {

// The \leftroot and \uproot amounts of a degree row, and the row without them.
struct Degree {
  NodePtr node;
  // Both amounts are in eighteenths of an em; layoutRadical converts them.
  double left = 0;
  double up = 0;
};

Degree readDegree(const RowPtr& index) {
  Degree degree{index};
  std::vector<NodePtr> kept;
  bool removed = false;
  for (const NodePtr& child : index->items) {
    const auto* space = dynamic_cast<const SpaceNode*>(child.get());
    if (space && (space->command == u"\\leftroot" || space->command == u"\\uproot")) {
      const double amount = space->amount ? space->amount->value : 0;
      (space->command == u"\\leftroot" ? degree.left : degree.up) += amount;
      removed = true;
    } else {
      kept.push_back(child);
    }
  }
  if (removed) {
    auto row = std::make_shared<RowNode>();
    row->span = index->span;
    row->braced = index->braced;
    row->items = std::move(kept);
    degree.node = std::move(row);
  }
  return degree;
}

}  // namespace

// Stretches a root sign to the height of the body plus gap and bar, hangs it from the top of the
// bar, and then sets the optional degree to its left. The body is always cramped.
MathBox layoutRadical(MathTypesetter& ts, const SqrtNode& node, const LayoutStyle& style) {
  const LayoutStyle cramped = copyLayoutStyle(style, {.cramped = true});
  const MathBox r = node.body ? layoutNodeAsRow(ts, *node.body, cramped) : emptyBox();
  const double t = std::max(0.0, mathConstant(style, "radicalRuleThickness"));
  double gap =
      mathConstant(style, style.style == MathStyle::display ? "radicalDisplayStyleVerticalGap"
                                                            : "radicalVerticalGap");
  const double target = r.height + r.depth + gap + t;
  const ItemSource source = sourceOfNode(ts, node);
  const double em = styleEm(style);
  MathBox sign =
      stretchVertically(ts.stretcher(), faceGlyphId(ts.face(), 0x221A), source, target, em);
  const double excess = sign.height + sign.depth - target;
  // The sign comes in steps and may exceed the target. Half of the excess widens the gap and the
  // rest hangs below the body: a target of 1.2 and a sign of 1.4 add 0.1 to the gap.
  if (excess > 0)
    gap += excess / 2;
  // The height of the bar's top edge. The sign is raised to end exactly there, so that the two
  // join; gap must have its final value by now.
  const double v = r.height + gap + t;
  sign = annotateBox(raiseBox(sign, v - sign.height), style.color);
  const double a = sign.width;
  auto rule = std::make_shared<RectItem>();
  rule->color = style.color;
  rule->source = source;
  rule->x = a;
  rule->y = -v;
  rule->width = r.width;
  rule->height = t;
  std::vector<ItemPtr> items = sign.itemList();
  const ItemList radicand = translateItems(r, a, 0);
  if (radicand)
    items.insert(items.end(), radicand->begin(), radicand->end());
  items.push_back(std::move(rule));
  MathBox q;
  q.width = a + r.width;
  // The extra ascender is blank room above the bar and enters only the height.
  q.height = v + mathConstant(style, "radicalExtraAscender");
  q.depth = std::max(r.depth, sign.depth);
  q.items = makeItemList(std::move(items));
  if (!node.index) {
    return q;
  }
  const Degree degree = readDegree(node.index);
  const LayoutStyle degreeStyle = copyLayoutStyle(style, {.style = MathStyle::scriptScript});
  MathBox g = layoutNodeAsRow(ts, *degree.node, degreeStyle);
  const double p = rawMathConstant(ts.face(), "radicalDegreeBottomRaisePercent");
  // Places the degree's baseline at the fraction p of the sign's full extent, measured from its
  // bottom. With p = 0.6, height 1 and depth 0.2 that is 0.6 * 1.2 - 0.2 = 0.52 above the
  // baseline. The constant is read raw because it is a ratio, not a length.
  g = raiseBox(g, p * (sign.height + sign.depth) - sign.depth + degree.up * em / 18);
  const double kb = mathConstant(style, "radicalKernBeforeDegree");
  const double ka = mathConstant(style, "radicalKernAfterDegree");
  const double j = kb + g.width + ka;
  // The kern after the degree can be negative and pull the root left past the origin. Kerns of
  // 0.28 and -0.56 around a degree 0.2 wide give j = -0.08, so everything moves right by 0.08 and
  // the root starts at 0.
  const double shift = j < 0 ? -j : 0;
  MathBox out = overlayBoxes({{g, 0, kb - degree.left * em / 18 + shift}, {q, 0, j + shift}});
  // The width is set from the root alone, so \leftroot moves the degree without changing the space
  // the radical takes.
  out.width = q.width + j + shift;
  out.height = std::max(q.height, g.height);
  out.depth = std::max(q.depth, g.depth);
  return out;
}

// Named operators are set as an upright row. Symbol operators use a larger glyph in display style
// and are centred on the axis. A body that is neither a symbol nor a row holding just one is laid
// out as an ordinary row.
MathBox layoutOperator(MathTypesetter& ts, const OpNode& node, const LayoutStyle& style) {
  const double em = styleEm(style);
  if (!node.isSymbol) {
    const LayoutStyle upright = applyFontCommand(ts, style, u"mathrm");
    const MathBox box = node.body ? layoutNodeAsRow(ts, *node.body, upright) : emptyBox();
    return withGroup(box, ++ts.groupCounter);
  }
  const SymbolNode* symbol = dynamic_cast<const SymbolNode*>(node.body.get());
  if (const auto* row = dynamic_cast<const RowNode*>(node.body.get());
      row && row->items.size() == 1) {
    symbol = dynamic_cast<const SymbolNode*>(row->items.front().get());
  }
  if (!symbol) {
    return node.body ? layoutNodeAsRow(ts, *node.body, style) : emptyBox();
  }
  if (symbol->text.empty()) {
    return layoutSymbol(ts, *symbol, style);
  }
  const char32_t c = firstCodePoint(symbol->text);
  // Glyph 0 means that the face lacks the character. Glyph ids are valid only within their own
  // face, so face and base must change together, and the glyph lookups below go through face.
  MathFontFace* face = &ts.face();
  std::uint32_t base = faceGlyphId(*face, c);
  if (base == 0) {
    face = &fallbackMathFontFace();
    base = faceGlyphId(*face, c);
  }
  if (base == 0) {
    return layoutSymbol(ts, *symbol, style);
  }
  std::uint32_t g = base;
  if (style.style == MathStyle::display) {
    if (const auto construction = face->verticalConstruction(base)) {
      const double minHeight = rawMathConstant(ts.face(), "displayOperatorMinHeight");
      if (!construction->variants.empty()) {
        // Starts from the last variant in case none is tall enough; otherwise the first that
        // reaches the minimum wins. For a minimum of 1.3 and variants of 1.0, 1.4 and 2.0 that is
        // 1.4.
        g = construction->variants.back().first;
        for (const auto& [variant, advance] : construction->variants) {
          if (advance >= minHeight) {
            g = variant;
            break;
          }
        }
      }
    }
  }
  const ItemSource source = sourceOfNode(ts, node);
  const GlyphAssembler assembler(*face);
  MathBox box = annotateBox(glyphBox(assembler, g, source, em, true), style.color);
  const GlyphMetrics& m = face->cachedGlyphMetrics(g);
  const double extent = m.height + m.depth;
  // Commands that begin with \big whose glyph is small and has no larger forms are enlarged by
  // scaling the outline. The test for a positive extent also guards the division below.
  if (node.command && node.command->rfind(u"\\big", 0) == 0 && extent > 0 && extent < 0.8 &&
      !face->verticalConstruction(g)) {
    // Scales the glyph to a total height of 1.4 em in display style and 1 em elsewhere: an extent
    // of 0.7 gives a factor of 2 in display.
    const double s = (style.style == MathStyle::display ? 1.4 : 1.0) / extent;
    const double u = face->unitsPerEm();
    box = MathBox{};
    box.width = m.advance * s * em;
    box.height = m.height * s * em;
    box.depth = m.depth * s * em;
    // The outline is in font units with y upwards, hence the division by u and the negative
    // vertical scale.
    box.items = makeItemList({glyphOutlineItem(
        {face, g, ItemTransform{s * em / u, 0, 0, -s * em / u, 0, 0}}, source, style.color)});
  }
  return centerOnAxis(box, style);
}

}  // namespace karvex
