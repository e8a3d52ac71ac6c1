// Over- and underlines and accents: combining accents on the base's attachment point,
// accents stretched or scaled to the base's width, arrows, line segments and triangles.
#include <algorithm>

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

namespace {

LayoutStyle crampedStyle(const LayoutStyle& style) {
  return copyLayoutStyle(style, {.cramped = true});
}

// Compares the whole text, so a name such as "widetriangle" has no mapping. Callers use the empty
// result as well as the value: a stretchy accent without a mapping is drawn as an extensible
// arrow. Characters that are already combining, such as U+20D7, map to themselves so that they
// count as mapped.
std::optional<char32_t> mappedAccent(const std::u16string& text) {
  static const std::pair<const char16_t*, char32_t> kAccents[] = {
      {u"^", 0x0302},      {u"\u02C7", 0x030C}, {u"~", 0x0303},      {u"\u00B4", 0x0301},
      {u"`", 0x0300},      {u"\u02D9", 0x0307}, {u"\u00A8", 0x0308}, {u"\u20DB", 0x20DB},
      {u"\u20DC", 0x20DC}, {u"\u02D8", 0x0306}, {u"\u02C9", 0x0304}, {u"\u20D7", 0x20D7},
      {u"\u02DA", 0x030A}, {u"\u02DD", 0x030B}, {u"\u00B8", 0x0327}, {u"\u02DB", 0x0328},
      {u".", 0x0323},      {u"\u02CD", 0x0331}, {u"_", 0x0332}};
  for (const auto& [from, to] : kAccents) {
    if (text == from)
      return to;
  }
  return std::nullopt;
}

char32_t accentCodePoint(const std::u16string& text) {
  return mappedAccent(text).value_or(firstCodePoint(text));
}

MathBox withItems(MathBox box, std::vector<ItemPtr> items) {
  box.items = makeItemList(std::move(items));
  return box;
}

// Either list may be null, which stands for no items. The items of a come before those of b.
std::vector<ItemPtr> joined(const ItemList& a, const ItemList& b) {
  std::vector<ItemPtr> items;
  if (a)
    items.insert(items.end(), a->begin(), a->end());
  if (b)
    items.insert(items.end(), b->begin(), b->end());
  return items;
}

// The base of an accent or a script: a symbol (or a row of exactly one) through
// layoutSymbol, so that it keeps its italic correction and skew.
const SymbolNode* singleSymbol(const MathNode* node) {
  // A null node fails both casts and gives null, as does a row whose one item is not a symbol.
  if (const auto* symbol = dynamic_cast<const SymbolNode*>(node))
    return symbol;
  const auto* row = dynamic_cast<const RowNode*>(node);
  if (row && row->items.size() == 1)
    return dynamic_cast<const SymbolNode*>(row->items[0].get());
  return nullptr;
}

// Whichever box is narrower is moved right by half the difference, so nothing starts left of 0.
// With a base of 10 and an accent of 14, l is -2: the result is 14 wide, the base moves to 2 and
// the accent stays at 0. The caller gives height and depth, as the accent is already raised or
// lowered.
MathBox centredOver(const MathBox& base, const MathBox& accent, double height, double depth) {
  const double l = (base.width - accent.width) / 2;
  MathBox out;
  out.width = std::max(base.width, accent.width);
  out.height = height;
  out.depth = depth;
  out.items = makeItemList(joined(translateItems(base, std::max(0.0, -l), 0),
                                  translateItems(accent, std::max(0.0, l), 0)));
  return out;
}

MathBox lineSegmentBox(const LayoutStyle& style, const ItemSource& source, double w) {
  const double t = mathConstant(style, "overbarRuleThickness");
  const double h = 0.2 * styleEm(style);
  std::vector<ItemPtr> items;
  // y grows downwards from the baseline. With h = 4 and t = 1 the bar covers -2.5 to -1.5, the
  // middle of the height, and the two end strokes cover -4 to 0.
  for (const auto& [x, y, rw, rh] : {std::tuple{0.0, -h / 2 - t / 2, w, t},
                                     std::tuple{0.0, -h, t, h}, std::tuple{w - t, -h, t, h}}) {
    auto rect = std::make_shared<RectItem>();
    rect->color = style.color;
    rect->source = source;
    rect->x = x;
    rect->y = y;
    rect->width = rw;
    rect->height = rh;
    items.push_back(std::move(rect));
  }
  MathBox box;
  box.width = w;
  box.height = h;
  return withItems(box, std::move(items));
}

MathBox wideTriangleBox(const LayoutStyle& style, const ItemSource& source, double w) {
  const double t = mathConstant(style, "overbarRuleThickness");
  const double em = styleEm(style);
  // At least half an em wide, so the triangle can be wider than its base; centredOver then widens
  // the result.
  w = std::max(w, 0.5 * em);
  // The height grows with the width up to a cap: 0.24 em at a width of 0.5 em, 0.4 em from 2.5 em
  // on. The lines below are set in by t / 2 at top and bottom to leave room for their thickness.
  const double f = std::min(0.08 * w / em + 0.2, 0.4) * em;
  std::vector<ItemPtr> items;
  for (const auto& [x1, y1, x2, y2] :
       {std::tuple{0.0, -t / 2, w, -t / 2}, std::tuple{0.0, -t / 2, w / 2, -f + t / 2},
        std::tuple{w / 2, -f + t / 2, w, -t / 2}}) {
    auto line = std::make_shared<LineItem>();
    line->color = style.color;
    line->source = source;
    line->x1 = x1;
    line->y1 = y1;
    line->x2 = x2;
    line->y2 = y2;
    line->thickness = t;
    items.push_back(std::move(line));
  }
  MathBox box;
  box.width = w;
  box.height = f;
  return withItems(box, std::move(items));
}

MathBox accentGlyphOfWidth(MathTypesetter& ts, std::uint32_t glyph, const ItemSource& source,
                           double width, double em) {
  const MathBox a = stretchHorizontally(ts.stretcher(), glyph, source, width, em);
  MathFontFace& face = ts.face();
  const auto construction = face.horizontalConstruction(glyph);
  // Applies when the font offers larger variants but no parts to assemble, and the stretched
  // result is still too narrow. The last variant is then scaled in width alone.
  if (construction && !construction->variants.empty() && construction->parts.empty() &&
      a.width < width) {
    const auto [variant, advance] = construction->variants.back();
    // The advance is in ems. It must be positive because it is a divisor below.
    if (advance * em < width && advance > 0) {
      const GlyphMetrics& m = face.cachedGlyphMetrics(variant);
      const double u = face.unitsPerEm();
      MathBox box;
      box.width = width;
      box.height = m.height * em;
      box.depth = m.depth * em;
      // With width 12, em 10 and an advance of 0.8 the variant is 8 wide, so x is scaled by 1.5 on
      // top of em / u. The y factor has no such stretch, and its minus sign turns the font's
      // upward axis downwards.
      box.items = makeItemList({glyphOutlineItem(
          {&face, variant, ItemTransform{width / (advance * em) * em / u, 0, 0, -em / u, 0, 0}},
          source)});
      return box;
    }
  }
  return a;
}

MathBox layoutWideAccent(MathTypesetter& ts, const AccentNode& node, const MathBox& base,
                         const LayoutStyle& style, const ItemSource& source) {
  const double g = mathConstant(style, "overbarVerticalGap");
  MathBox a = node.accent == u"overlinesegment" ? lineSegmentBox(style, source, base.width)
              : node.accent == u"widetriangle"
                  ? wideTriangleBox(style, source, base.width)
                  : extensibleArrowBody(ts, node.accent, style, source, base.width);
  // Adding the accent's own depth puts its bottom edge half the gap above the base. With base
  // height 7, g = 2 and an accent of height 3 and depth 1, the shift is 9: the accent spans 8 to
  // 12, and 12 becomes the height of the result.
  a = annotateBox(raiseBox(a, base.height + 0.5 * g + a.depth), style.color);
  return centredOver(base, a, a.height, base.depth);
}

MathBox layoutUnderAccent(MathTypesetter& ts, const AccentNode& node, const MathBox& base,
                          const LayoutStyle& style, const ItemSource& source) {
  const double g = mathConstant(style, "underbarVerticalGap");
  const double w = base.width;
  const double em = styleEm(style);
  MathBox a;
  if (node.accent == u"underlinesegment") {
    a = lineSegmentBox(style, source, w);
  } else {
    const char32_t c = accentCodePoint(node.accent);
    const char32_t k = firstCodePoint(node.accent);
    MathFontFace& face = ts.face();
    std::uint32_t glyph = 0;
    // A stretchy accent keeps the glyph of the character as written unless the mapped one has a
    // horizontal construction and so can grow. One that does not stretch prefers the mapped glyph.
    if (node.stretchy) {
      glyph = faceGlyphId(face, k);
      const std::uint32_t mapped = faceGlyphId(face, c);
      if (c != k && mapped && face.horizontalConstruction(mapped))
        glyph = mapped;
    } else {
      glyph = faceGlyphId(face, c);
    }
    if (glyph == 0)
      glyph = faceGlyphId(face, k);
    // Glyph 0 means the font lacks the character, so the base is returned without an accent. This
    // check also comes before the arrow case, which does not use the glyph.
    if (glyph == 0)
      return base;
    if (node.stretchy && !mappedAccent(node.accent)) {
      a = extensibleArrowBody(ts, node.accent, style, source, w);
    } else if (node.stretchy) {
      a = accentGlyphOfWidth(ts, glyph, source, w, em);
    } else {
      a = glyphBox(ts.stretcher(), glyph, source, em);
    }
  }
  // The mirror of layoutWideAccent: the accent's top edge ends half the gap below the base's
  // depth. With depth 2, g = 2 and accent height 3 it moves down by 6, so its top is 3 below the
  // baseline.
  a = annotateBox(raiseBox(a, -(base.depth + 0.5 * g + a.height)), style.color);
  return centredOver(base, a, base.height, a.depth);
}

}  // namespace

// Only an overline sets its body cramped, as in TeX. The extra ascender or descender is blank
// space beyond the rule: for a body of height 7 with g = 2, t = 1 and x = 1, the rule's top is at
// -10 and the box is 11 high.
MathBox layoutOverUnderline(MathTypesetter& ts, const LineNode& node, const LayoutStyle& style) {
  const bool over = node.over;
  const LayoutStyle bodyStyle = over ? crampedStyle(style) : style;
  const MathBox b = node.body ? layoutNodeAsRow(ts, *node.body, bodyStyle) : emptyBox();
  const double g = mathConstant(style, over ? "overbarVerticalGap" : "underbarVerticalGap");
  const double t =
      std::max(0.0, mathConstant(style, over ? "overbarRuleThickness" : "underbarRuleThickness"));
  const double x = mathConstant(style, over ? "overbarExtraAscender" : "underbarExtraDescender");
  auto rect = std::make_shared<RectItem>();
  rect->color = style.color;
  rect->source = sourceOfNode(ts, node);
  rect->y = over ? -(b.height + g + t) : b.depth + g;
  rect->width = b.width;
  rect->height = t;
  std::vector<ItemPtr> items = b.itemList();
  items.push_back(std::move(rect));
  MathBox out;
  out.width = b.width;
  out.height = over ? b.height + g + t + x : b.height;
  out.depth = over ? b.depth : b.depth + g + t + x;
  return withItems(out, std::move(items));
}

// Tries the cases in order: under accents, then accents drawn to the base's width, then a single
// glyph placed by attachment points.
MathBox layoutAccent(MathTypesetter& ts, const AccentNode& node, const LayoutStyle& style) {
  const LayoutStyle cramped = crampedStyle(style);
  const SymbolNode* symbol = singleSymbol(node.base.get());
  const MathBox b = symbol      ? layoutSymbol(ts, *symbol, cramped)
                    : node.base ? layoutNodeAsRow(ts, *node.base, cramped)
                                : emptyBox();
  const ItemSource source = sourceOfNode(ts, node);
  if (node.under) {
    return layoutUnderAccent(ts, node, b, style, source);
  }
  // The size counts UTF-16 units, so names such as "overlinesegment" go this way even when not
  // stretchy.
  if ((node.stretchy && !mappedAccent(node.accent)) || node.accent.size() > 1) {
    return layoutWideAccent(ts, node, b, style, source);
  }
  MathFontFace& face = ts.face();
  std::uint32_t glyph = faceGlyphId(face, accentCodePoint(node.accent));
  // Falls back from the mapped character to the one written; with neither in the font the base
  // stands alone.
  if (glyph == 0)
    glyph = faceGlyphId(face, firstCodePoint(node.accent));
  if (glyph == 0)
    return b;
  const double em = styleEm(style);
  MathBox a = node.stretchy ? accentGlyphOfWidth(ts, glyph, source, b.width, em)
                            : glyphBox(ts.stretcher(), glyph, source, em);
  // Accent glyphs are drawn to fit a base of accentBaseHeight, so only the excess is added: with a
  // constant of 4.5, a base of height 7 raises the accent by 2.5. The limit of 0 keeps it from
  // sinking onto a lower base.
  a = annotateBox(raiseBox(a, std::max(0.0, b.height - mathConstant(style, "accentBaseHeight"))),
                  style.color);
  const double attachment = b.width / 2 + (symbol ? b.skew : 0);
  // Half the width is the fallback for an accent that holds no glyph item; otherwise the first
  // glyph's own attachment point is used.
  double own = a.width / 2;
  for (const ItemPtr& item : a.itemList()) {
    if (item->kind() == ItemKind::glyph) {
      const auto& g = static_cast<const GlyphItem&>(*item);
      own = face.cachedGlyphMetrics(g.glyph).topAccentAttachment * em;
      break;
    }
  }
  // Width and depth stay those of the base, so a wide accent may overhang without moving its
  // neighbours.
  MathBox out = b;
  out.height = std::max(b.height, a.height);
  out.items =
      makeItemList(joined(b.items, translateItems(a, attachment + node.skew * em / 18 - own, 0)));
  return out;
}

}  // namespace karvex
