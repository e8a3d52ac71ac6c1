// Stretchy delimiters, \big sizes, \left ... \middle ... \right groups and ellipses.
#include "math/layout/delimiters.h"

#include <algorithm>

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"
#include "math/render/font/embedded_math_fonts.h"

namespace karvex {

char32_t delimiterCodePoint(const std::u16string& text) {
  if (text == u"\u2223")
    return U'|';
  if (text == u"\u2225")
    return 0x2016;
  return firstCodePoint(text);
}

bool isStrokedPathItem(const DisplayItem& item) {
  // The cast is valid only for path items, so the kind has to be checked first.
  return item.kind() == ItemKind::path && static_cast<const PathItem&>(item).strokeWidth;
}

MathBox scaleDrawnDelimiter(const MathBox& box, double h) {
  // The box's middle in coordinates that grow downwards. With height 0.75 and depth 0.25, c is
  // -0.25; scaling to h = 3 then gives height 1.75 and depth 1.25, with the same middle.
  const double c = (box.depth - box.height) / 2;
  const double extent = box.height + box.depth;
  const double f = extent > 0 ? h / extent : 1;
  std::vector<ItemPtr> items;
  for (const ItemPtr& item : box.itemList()) {
    // Items that are not paths are left out of the result.
    if (item->kind() != ItemKind::path)
      continue;
    const auto& path = static_cast<const PathItem&>(*item);
    auto scaled = std::make_shared<PathItem>(path);
    // The copy carries its new segments in commands, so it must not keep the unscaled outline. The
    // original item stays untouched, as other boxes may share it.
    scaled->outline.reset();
    // Maps y to f * y + c - c * f, which leaves y = c fixed: with f = 3 and c = -0.25 the top at
    // -0.75 moves to -1.75. The stroke width is copied as it is, so lines do not get thicker.
    const ItemTransform about{1, 0, 0, f, 0, c - c * f};
    scaled->commands =
        std::make_shared<const std::vector<PathSegment>>(transformOutline(about, path.segments()));
    items.push_back(std::move(scaled));
  }
  MathBox out;
  out.width = box.width;
  out.height = h / 2 - c;
  out.depth = c + h / 2;
  out.items = makeItemList(std::move(items));
  return out;
}

namespace {

// Unicode's extension pieces for the curly bracket, the integral and the vertical line.
bool isExtensionPiece(char32_t c) {
  return c == 0x23AA || c == 0x23AE || c == 0x23D0;
}

}  // namespace

// h is the wanted height plus depth. The formula's own face is tried first, then the fallback
// face, and last the symbol layout, whose drawn strokes can be scaled.
MathBox stretchyDelimiter(MathTypesetter& ts, const std::u16string& text, const LayoutStyle& style,
                          const ItemSource& source, double h) {
  const double em = styleEm(style);
  if (text == u".") {
    return spaceBox(0.12 * em);
  }
  const char32_t c = delimiterCodePoint(text);
  MathFontFace& face = ts.face();
  MathBox box;
  if (const std::uint32_t g = faceGlyphId(face, c)) {
    box = stretchVertically(ts.stretcher(), g, source, h, em);
    // Without a vertical construction the piece cannot grow by assembly, so the glyph itself is
    // scaled, but only when it falls clearly short: a 1 em box is kept for h = 1.1 em and scaled
    // for h = 1.5 em.
    if (isExtensionPiece(c) && h > 1.2 * (box.height + box.depth) &&
        !face.verticalConstruction(g)) {
      if (auto scaled = scaledGlyphBox(face, g, style, source, h))
        box = *scaled;
    }
  } else {
    MathFontFace& fallback = fallbackMathFontFace();
    const std::uint32_t e = faceGlyphId(fallback, c);
    if (e == 0) {
      auto symbol = std::make_shared<SymbolNode>();
      symbol->span = source.span;
      symbol->text = text;
      const MathBox drawn = layoutSymbol(ts, *symbol, style);
      const auto& items = drawn.itemList();
      // Only drawings with a stroked path are scaled. Anything else, or a drawing already close to
      // the wanted size, is returned as the symbol layout made it.
      if (items.empty() ||
          std::none_of(items.begin(), items.end(),
                       [](const ItemPtr& item) { return isStrokedPathItem(*item); }) ||
          !(h > 1.2 * (drawn.height + drawn.depth))) {
        return drawn;
      }
      return centerOnAxis(scaleDrawnDelimiter(drawn, h), style);
    }
    // Glyph ids belong to one font, so the fallback's glyph needs an assembler of its own instead
    // of the typesetter's stretcher.
    box = stretchVertically(GlyphAssembler(fallback), e, source, h, em);
    const std::optional<ScaledConstruction> construction = fallback.verticalConstruction(e);
    // With no parts to assemble, the size variants are the limit, so the last variant is scaled up
    // to h.
    if ((!construction || construction->parts.empty()) && h > 1.2 * (box.height + box.depth)) {
      const std::uint32_t largest =
          construction && !construction->variants.empty() ? construction->variants.back().first : e;
      if (auto scaled = scaledGlyphBox(fallback, largest, style, source, h))
        box = *scaled;
    }
  }
  return annotateBox(centerOnAxis(box, style), style.color);
}

MathBox layoutDelimSize(MathTypesetter& ts, const DelimSizeNode& node, const LayoutStyle& style) {
  static constexpr double kSizes[] = {0, 1.2, 1.8, 2.4, 3.0};
  // The range check comes before the table lookup, and a size outside 0 to 4 asks for height 0.
  // Size 2 asks for 1.8 em in the current style.
  const double size = node.size >= 0 && node.size <= 4 ? kSizes[node.size] : 0;
  return stretchyDelimiter(ts, node.delimiter, style, sourceOfNode(ts, node),
                           size * styleEm(style));
}

MathBox layoutLeftRight(MathTypesetter& ts, const LeftRightNode& node, const LayoutStyle& style) {
  return finishRow(ts, leftRightItems(ts, node, style), style);
}

// The delimiters can be sized only after the body is laid out, so placeholders hold their
// positions and are replaced by index once the height is known.
RowItems leftRightItems(MathTypesetter& ts, const LeftRightNode& node, const LayoutStyle& style) {
  RowItems items;
  items.emplace_back(RowAtom{});  // the left delimiter, filled in below
  std::vector<std::pair<std::size_t, const MiddleNode*>> middles;
  if (node.body) {
    // Each stretch between \middle delimiters is collected as a row of its own.
    std::vector<NodePtr> stretch;
    for (const NodePtr& child : node.body->items) {
      if (!child)
        continue;
      if (const auto* middle = dynamic_cast<const MiddleNode*>(child.get())) {
        collectRowItems(ts, stretch, style, items);
        stretch.clear();
        // The index is taken just before the placeholder is added. It stays valid because later
        // items are only appended.
        middles.emplace_back(items.size(), middle);
        RowAtom placeholder;
        placeholder.atomType = AtomType::open;
        placeholder.style = style;
        items.push_back(std::move(placeholder));
      } else {
        stretch.push_back(child);
      }
    }
    collectRowItems(ts, stretch, style, items);
  }
  double height = 0, depth = 0;
  // Starts at 1 to pass over the left delimiter's placeholder.
  for (std::size_t i = 1; i < items.size(); ++i) {
    const MathBox& box = rowItemBox(items[i]);
    height = std::max(height, box.height);
    depth = std::max(depth, box.depth);
  }
  const double a = mathConstant(style, "axisHeight");
  // The larger reach from the axis counts on both sides, since the delimiters are centred on the
  // axis.
  const double delta = std::max(height - a, depth + a);
  // TeX's rule: cover 90.1% of the extent or fall at most 0.5 em short, whichever is larger. With
  // a 1 em font, delta = 1 gives max(1.802, 1.5) = 1.802 and delta = 5 gives max(9.01, 9.5) = 9.5.
  const double size = std::max(0.901 * 2 * delta, 2 * delta - 0.5 * styleEm(style));
  for (const auto& [index, middle] : middles) {
    RowAtom atom;
    atom.box = stretchyDelimiter(ts, middle->delimiter, style, sourceOfNode(ts, *middle), size);
    atom.atomType = AtomType::open;
    atom.style = style;
    items[index] = std::move(atom);
  }
  const ItemSource source = sourceOfNode(ts, node);
  RowAtom left;
  left.box = stretchyDelimiter(ts, node.left, style, source, size);
  left.atomType = AtomType::open;
  left.style = style;
  // Balanced by the -1 on the right delimiter, so the nesting level is back where it was after the
  // group.
  left.nestingDelta = 1;
  items.front() = std::move(left);
  RowAtom right;
  right.box = stretchyDelimiter(ts, node.right, style, source, size);
  right.atomType = AtomType::close;
  right.style = style;
  right.nestingDelta = -1;
  items.push_back(std::move(right));
  return items;
}

std::optional<MathBox> layoutEllipsis(MathTypesetter& ts, const SymbolNode& node, char32_t c,
                                      const LayoutStyle& style) {
  auto dot = std::make_shared<SymbolNode>();
  dot->span = node.span;
  // The centred ellipsis U+22EF repeats the dot operator; the others repeat the full stop.
  dot->text = c == 0x22EF ? u"\u22C5" : u".";
  const MathBox p = layoutSymbol(ts, *dot, style);
  const double em = styleEm(style);
  const double mu = em / 18;
  if (c == 0x22EE) {
    const MathBox stack = overlayBoxes({{p, -0.8 * em, 0}, {p, -0.4 * em, 0}, {p, 0, 0}}, p.width);
    // Vertical dots stand on the baseline and get 0.6 em of clear space above: a dot 0.1 em high
    // gives a height of 1.5 em and no depth.
    return withHeightDepth(stack, 0, 0.8 * em + p.height + 0.6 * em);
  }
  if (c == 0x22F1) {
    return packHorizontal({spaceBox(mu), raiseBox(p, 0.7 * em), spaceBox(2 * mu),
                           raiseBox(p, 0.4 * em), spaceBox(2 * mu), raiseBox(p, 0.1 * em),
                           spaceBox(mu)});
  }
  const bool small = style.style == MathStyle::script || style.style == MathStyle::scriptScript;
  // Dots are set without extra gaps in script sizes, and a thin space of 3 mu apart otherwise.
  const MathBox gap = spaceBox(small ? 0 : 3 * mu);
  return packHorizontal({p, gap, p, gap, p});
}

}  // namespace karvex
