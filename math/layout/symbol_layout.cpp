/*
 * Turns the text of a symbol node into a box. layoutSymbol drops invisible characters and sends
 * the rest to a single code point, a shaped text run or a cluster. For one code point
 * layoutCodePoint tries the math face, a drawn shape, the fallback face and a substitute, in that
 * order, and a text run is the last resort. Clusters cut the node into parts of one code point and
 * send these through layoutSymbol again, so the recursion ends after one level.
 */
#include "math/layout/symbol_layout.h"

#include <algorithm>
#include <cmath>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_alphabets.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/font/gsub_table.h"

namespace karvex {

std::vector<char32_t> codePointsOf(const std::u16string& text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate counts as half of a pair just when a low one follows; a lone surrogate is
    // kept under its own value. D835 DC00 gives 0x10000 + (0x35 << 10) + 0 = U+1D400.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Decodes as codePointsOf does but without building a vector. Empty text gives 0.
char32_t firstCodePoint(const std::u16string& text) {
  if (text.empty())
    return 0;
  const char16_t u = text[0];
  if (u >= 0xD800 && u <= 0xDBFF && text.size() > 1 && text[1] >= 0xDC00 && text[1] <= 0xDFFF) {
    return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[1] - 0xDC00);
  }
  return u;
}

// The inverse of codePointsOf for one code point: U+1D400 less 0x10000 is 0xD400, whose upper bits
// 0x35 give D835 and whose lower ten bits give DC00. A lone surrogate comes back as the same
// single unit.
std::u16string textOfCodePoint(char32_t c) {
  if (c < 0x10000)
    return std::u16string(1, char16_t(c));
  c -= 0x10000;
  return {char16_t(0xD800 + (c >> 10)), char16_t(0xDC00 + (c & 0x3FF))};
}

// Characters that steer shaping or line breaking but have no ink, such as joiners, direction marks
// and variation selectors. Looked up as glyphs they could show up as boxes for missing characters.
bool isIgnorableCodePoint(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || (c >= 0x180B && c <= 0x180F) ||
         (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Empty text counts as ignorable too.
bool isOnlyIgnorable(const std::u16string& text) {
  for (char32_t c : codePointsOf(text)) {
    if (!isIgnorableCodePoint(c))
      return false;
  }
  return true;
}

bool isCombiningMark(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20F0) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

namespace {

// Marks struck through the base. They are centred on it and not raised above it.
bool isOverlayMark(char32_t c) {
  return (c >= 0x0334 && c <= 0x0338) || c == 0x20D2 || c == 0x20D3 ||
         (c >= 0x20D8 && c <= 0x20DA) || c == 0x20E5 || c == 0x20E6 || c == 0x20EA || c == 0x20EB;
}

bool isEnclosingMark(char32_t c) {
  // U+20E1 lies inside the range but is an arrow above the base, so it is placed like an accent.
  return c >= 0x20DD && c <= 0x20E4 && c != 0x20E1;
}

bool isEllipsis(char32_t c) {
  return c == 0x2026 || c == 0x22EE || c == 0x22EF || c == 0x22F1;
}

// The part keeps the span of the whole node, so its source position still covers the full symbol.
std::shared_ptr<SymbolNode> symbolPart(const SymbolNode& node, const std::u16string& text,
                                       AtomType atom) {
  auto part = std::make_shared<SymbolNode>();
  part->span = node.span;
  part->text = text;
  part->atom = atom;
  return part;
}

}  // namespace

bool isJoinableGlyph(char32_t c, AtomType atomType) {
  // The atom type decides before the character does: a vertical bar is joinable as a delimiter but
  // not as an ordinary symbol, since it is not in the set below.
  if (atomType == AtomType::open || atomType == AtomType::close || atomType == AtomType::op) {
    return true;
  }
  if ((c >= 0x2190 && c <= 0x21FF) || (c >= 0x27F0 && c <= 0x27FF) ||
      (c >= 0x2900 && c <= 0x297F)) {
    return true;
  }
  static const std::u32string kJoinSet = [] {  // sorted, for a binary search
    std::u32string set =
        U"<>()[]{}\u2264\u2265\u2266\u2267\u2A7D\u2A7E\u226A\u226B\u22D8\u22D9\u227A\u227B"
        U"\u2AAF\u2AB0\u227C\u227D\u2282\u2283\u2286\u2287\u228A\u228B\u2AC5\u2AC6\u228F\u2290"
        U"\u2291\u2292\u2208\u220B\u2209\u220C\u22A2\u22A3\u22A8\u22A9\u221D\u2216\u2272\u2273"
        U"\u22B2\u22B3\u22B4\u22B5\u221A\u2202\u00AC\u2211\u222B\u222C\u222D\u222E\u222F\u2230"
        U"\u22C9\u22CA\u22CB\u22CC\u226E\u226F\u2270\u2271\u2284\u2285\u2288\u2289\u27E8\u27E9"
        U"\u230A\u230B\u2308\u2309\u27E6\u27E7\u2201";
    std::sort(set.begin(), set.end());
    return set;
  }();
  return std::binary_search(kJoinSet.begin(), kJoinSet.end(), c);
}

std::uint32_t scriptStyleAlternate(MathFontFace& face, std::uint32_t glyph, int level) {
  // Beyond the quick return, this keeps level - 1 below from wrapping around as an unsigned index.
  if (level < 1)
    return glyph;
  const std::shared_ptr<GsubTable> gsub = gsubTable(face.font());
  if (!gsub)
    return glyph;
  const GlyphAlternates& alternates = gsub->alternatesFor("ssty");
  const auto it = alternates.find(glyph);
  if (it == alternates.end() || it->second.empty())
    return glyph;
  // Level 1 takes the first alternate and level 2 the second. A glyph with a single alternate uses
  // it for both, as min(1, 0) is 0.
  const std::size_t index = std::min<std::size_t>(level - 1, it->second.size() - 1);
  return it->second[index];
}

MathBox symbolTextRun(MathTypesetter& ts, const SymbolNode& node, const LayoutStyle& style) {
  return textRunBox(ts, node.text, style.font, style, sourceOfNode(ts, node));
}

namespace {

MathBox layoutOneCodePoint(MathTypesetter& ts, const SymbolNode& node, char32_t c,
                           const LayoutStyle& style) {
  if (isIgnorableCodePoint(c))
    return emptyBox();
  if (auto box = layoutCodePoint(ts, node, c, style))
    return *box;
  // The run is made from the node's whole text, not from c alone.
  return symbolTextRun(ts, node, style);
}

}  // namespace

MathBox layoutSymbol(MathTypesetter& ts, const SymbolNode& node, const LayoutStyle& style) {
  if (node.text.size() == 1)  // most symbols: one unit, one code point
    return layoutOneCodePoint(ts, node, node.text.front(), style);
  const std::vector<char32_t> all = codePointsOf(node.text);
  if (all.empty()) {
    return emptyBox();
  }
  if (all.size() == 1) {
    return layoutOneCodePoint(ts, node, all[0], style);
  }
  std::vector<char32_t> kept;
  for (char32_t c : all) {
    if (!isIgnorableCodePoint(c))
      kept.push_back(c);
  }
  if (kept.empty()) {
    return emptyBox();
  }
  // Tested before the single code point case, so a letter of such a script followed by a joiner is
  // still shaped. The unfiltered text is passed on because shaping needs the joiners and selectors
  // that were dropped from kept.
  if (writingSystemOf(kept[0]) != 0) {
    return textRunBox(ts, node.text, style.font, style, sourceOfNode(ts, node));
  }
  // Typically a symbol followed by a variation selector.
  if (kept.size() == 1) {
    return layoutOneCodePoint(ts, node, kept[0], style);
  }
  return layoutCluster(ts, node, kept, style);
}

std::optional<MathBox> layoutCodePoint(MathTypesetter& ts, const SymbolNode& node, char32_t c,
                                       const LayoutStyle& style) {
  // When layoutEllipsis gives nothing, the dots are looked up like any other character.
  if (isEllipsis(c)) {
    if (auto box = layoutEllipsis(ts, node, c, style))
      return box;
  }
  const MathVariant variant =
      style.alphabet ? variantForCommand(*style.alphabet, c) : defaultVariant(c);
  const char32_t m = styledCodePoint(c, variant);
  const double em = styleEm(style);
  const bool joinable = isJoinableGlyph(c, node.atom);
  MathFontFace& face = ts.face();
  std::uint32_t g = faceGlyphId(face, m);
  // The plain character from the math face is preferred to a styled one from the fallback face.
  if (g == 0)
    g = faceGlyphId(face, c);
  if (g != 0) {
    // The script alternates come from the math face's own table, so the fallback glyph further
    // down is used without one.
    const int level = style.style == MathStyle::script         ? 1
                      : style.style == MathStyle::scriptScript ? 2
                                                               : 0;
    if (level > 0)
      g = scriptStyleAlternate(face, g, level);
    return annotateBox(glyphBox(ts.stretcher(), g, sourceOfNode(ts, node), em, joinable),
                       style.color);
  }
  if (auto drawn = drawSymbol(ts, node, c, style)) {
    return drawn;
  }
  MathFontFace& fallback = fallbackMathFontFace();
  // If the face is itself the fallback, a second lookup would fail again. Characters of a writing
  // system skip the fallback face, so that they can end up in a shaped text run.
  if (&face == &fallback || writingSystemOf(c) != 0) {
    return substituteShape(ts, c, node, style);
  }
  g = faceGlyphId(fallback, m);
  if (g == 0)
    g = faceGlyphId(fallback, c);
  if (g == 0) {
    return substituteShape(ts, c, node, style);
  }
  // A glyph id has a meaning only within its own face, so the fallback glyph needs an assembler
  // for the fallback face and not the typesetter's.
  return annotateBox(glyphBox(GlyphAssembler(fallback), g, sourceOfNode(ts, node), em, joinable),
                     style.color);
}

MathBox layoutCluster(MathTypesetter& ts, const SymbolNode& node, const std::vector<char32_t>& cps,
                      const LayoutStyle& style) {
  // A base followed by combining marks is stacked. U+0338 directly after the base is kept out,
  // because the negation stroke is drawn with a full slash below.
  if (cps.size() >= 2 && cps[1] != 0x0338 &&
      std::all_of(cps.begin() + 1, cps.end(), isCombiningMark)) {
    return layoutCombiningSequence(ts, node, cps, style);
  }
  if (cps.size() == 2 && cps[1] == 0x0338) {
    const MathBox base =
        layoutSymbol(ts, *symbolPart(node, textOfCodePoint(cps[0]), node.atom), style);
    const MathBox slash = layoutSymbol(ts, *symbolPart(node, u"/", AtomType::ord), style);
    MathBox out;
    // The width stays that of the base, so negating a relation does not change the spacing around
    // it. A base of 0.78 and a slash of 0.5 put the slash at 0.14.
    out.width = base.width;
    out.height = std::max(base.height, slash.height);
    out.depth = std::max(base.depth, slash.depth);
    std::vector<ItemPtr> items = base.itemList();
    if (slash.items) {
      const ItemList moved = translateItems(slash, (base.width - slash.width) / 2, 0);
      items.insert(items.end(), moved->begin(), moved->end());
    }
    out.items = makeItemList(std::move(items));
    return annotateBox(out, style.color);
  }
  std::vector<MathBox> boxes;
  // The other clusters are set side by side and tightened to read as one sign. Three parts have
  // two kerns, so they come out 0.12 em narrower than their sum.
  const double kern = -0.06 * styleEm(style);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i > 0)
      boxes.push_back(spaceBox(kern));
    boxes.push_back(layoutSymbol(ts, *symbolPart(node, textOfCodePoint(cps[i]), node.atom), style));
  }
  return packHorizontal(boxes);
}

// Adds the marks one after another to a growing box. Each step takes the height left by the step
// before, so a second accent lands above the first.
MathBox layoutCombiningSequence(MathTypesetter& ts, const SymbolNode& node,
                                const std::vector<char32_t>& cps, const LayoutStyle& style) {
  MathBox b = layoutSymbol(ts, *symbolPart(node, textOfCodePoint(cps[0]), node.atom), style);
  const double em = styleEm(style);
  MathFontFace& face = ts.face();
  for (std::size_t i = 1; i < cps.size(); ++i) {
    const char32_t k = cps[i];
    // Enclosing marks are drawn around what has been built so far and need no glyph, so they are
    // handled before the lookup.
    if (isEnclosingMark(k)) {
      b = enclosingMarkBox(ts, b, k, node, style);
      continue;
    }
    MathFontFace* markFace = &face;
    std::uint32_t g = faceGlyphId(face, k);
    if (g == 0) {
      MathFontFace& fallback = fallbackMathFontFace();
      if (&face != &fallback) {
        markFace = &fallback;
        g = faceGlyphId(fallback, k);
      }
    }
    // A mark that neither face has is left out, and the base stays readable without it.
    if (g == 0)
      continue;
    const GlyphMetrics m = markFace->cachedGlyphMetrics(g);
    const MathBox t = annotateBox(
        glyphBox(GlyphAssembler(*markFace), g, sourceOfNode(ts, node), em, false), style.color);
    double dx = 0;
    double dy = 0;
    if (isOverlayMark(k)) {
      // Lines up the middle of the mark's ink with the middle of the base. The ink edges are used
      // because combining glyphs often have no advance and lie left of their origin.
      dx = b.width / 2 - (m.left + m.right) / 2 * em;
    } else {
      // Puts the mark's attachment point over the middle of the base, moved by its skew: width
      // 0.5, skew 0.05 and attachment 0.25 give 0.05.
      dx = b.width / 2 + b.skew - m.topAccentAttachment * em;
      // A mark without ink above the baseline belongs below and is not raised. An unknown height
      // is NaN, for which the comparison is false, so it is tested separately and treated as an
      // accent.
      if (m.height > 0.05 || std::isnan(m.height)) {
        // Accents are drawn to fit letters of x-height and rise by what the base has beyond that.
        // Base height 0.7 and x-height 0.45 give a rise of 0.25; a mark of height 0.7 then brings
        // the box to 0.95.
        dy = -std::max(0.0, b.height - markFace->xHeight() * em);
      }
    }
    MathBox next;
    // Marks never widen the base, and its skew and italic correction are carried over for the
    // marks and scripts that follow.
    next.width = b.width;
    next.height = std::max(b.height, t.height - dy);
    next.depth = std::max(b.depth, t.depth + dy);
    next.italicCorrection = b.italicCorrection;
    next.skew = b.skew;
    std::vector<ItemPtr> items = b.itemList();
    if (t.items) {
      const ItemList moved = translateItems(t, dx, dy);
      items.insert(items.end(), moved->begin(), moved->end());
    }
    next.items = makeItemList(std::move(items));
    b = std::move(next);
  }
  return b;
}

// A cubic curve close to a quarter of an ellipse. The flag gives the direction in which it leaves
// the start; it arrives at right angles to that, so it must match the line drawn before it. From
// (0, 0) to (1, 1), horizontal first, the control points are (0.5523, 0) and (1, 0.4477).
PathSegment quarterArc(bool horizontalFirst, double x0, double y0, double x1, double y1) {
  constexpr double k = 0.5523;
  if (horizontalFirst) {
    return PathCubicTo{x0 + k * (x1 - x0), y0, x1, y1 + k * (y0 - y1), x1, y1};
  }
  return PathCubicTo{x0, y0 + k * (y1 - y0), x1 + k * (x0 - x1), y1, x1, y1};
}

// Starts at the rightmost point and runs through the bottom, left and top, as y grows downwards.
std::vector<PathSegment> circlePath(double cx, double cy, double r) {
  const double k = 0.5523 * r;
  return {PathMoveTo{cx + r, cy},
          PathCubicTo{cx + r, cy + k, cx + k, cy + r, cx, cy + r},
          PathCubicTo{cx - k, cy + r, cx - r, cy + k, cx - r, cy},
          PathCubicTo{cx - r, cy - k, cx - k, cy - r, cx, cy - r},
          PathCubicTo{cx + k, cy - r, cx + r, cy - k, cx + r, cy},
          PathClose{}};
}

// Draws the enclosure about the centre of the base in the base's own coordinates, then moves both
// into a wider box. In the branches v becomes the vertical half extent and r the horizontal one,
// from which the size of the result follows.
MathBox enclosingMarkBox(MathTypesetter& ts, const MathBox& base, char32_t mark,
                         const SymbolNode& node, const LayoutStyle& style) {
  const double w = base.width;
  const double h = base.height;
  const double d = base.depth;
  const double t = mathConstant(style, "fractionRuleThickness");
  const double pad = 0.12 * styleEm(style);
  double r = std::max(w / 2, (h + d) / 2) + pad;
  const double cx = w / 2 + pad;
  // The vertical middle of the base with y downwards: height 0.7 and depth 0.1 give -0.3.
  const double cy = (d - h) / 2;
  std::vector<PathSegment> shape;
  double v = r;
  if (mark == 0x20DD || mark == 0x20E0) {
    v = 1.1 * r;
    shape = circlePath(cx, cy, v);
    if (mark == 0x20E0) {
      // The diagonal ends on the circle, 0.7071 being the cosine of 45 degrees.
      shape.push_back(PathMoveTo{cx - 0.7071 * v, cy - 0.7071 * v});
      shape.push_back(PathLineTo{cx + 0.7071 * v, cy + 0.7071 * v});
    }
    r = v;
  } else if (mark == 0x20DE || mark == 0x20E2 || mark == 0x20E3) {
    // The corner radius. With 0 the arcs are skipped and the four lines meet in sharp corners.
    const double c = mark == 0x20DE ? 0 : 0.25 * r;
    shape.push_back(PathMoveTo{cx - r + c, cy - r});
    shape.push_back(PathLineTo{cx + r - c, cy - r});
    if (c > 0)
      shape.push_back(quarterArc(true, cx + r - c, cy - r, cx + r, cy - r + c));
    shape.push_back(PathLineTo{cx + r, cy + r - c});
    if (c > 0)
      shape.push_back(quarterArc(false, cx + r, cy + r - c, cx + r - c, cy + r));
    shape.push_back(PathLineTo{cx - r + c, cy + r});
    if (c > 0)
      shape.push_back(quarterArc(true, cx - r + c, cy + r, cx - r, cy + r - c));
    shape.push_back(PathLineTo{cx - r, cy - r + c});
    if (c > 0)
      shape.push_back(quarterArc(false, cx - r, cy - r + c, cx - r + c, cy - r));
    shape.push_back(PathClose{});
    if (mark == 0x20E3) {
      // The keycap gets a second line just above its bottom edge, kept between the rounded
      // corners.
      shape.push_back(PathMoveTo{cx - r + c, cy + 0.85 * r});
      shape.push_back(PathLineTo{cx + r - c, cy + 0.85 * r});
    }
    v = r;
  } else if (mark == 0x20DF) {
    v = 1.4 * r;
    shape = {PathMoveTo{cx, cy - v}, PathLineTo{cx + v, cy}, PathLineTo{cx, cy + v},
             PathLineTo{cx - v, cy}, PathClose{}};
    r = v;
  } else {  // U+20E4 triangle
    v = 1.3 * r;
    shape = {PathMoveTo{cx, cy - v}, PathLineTo{cx + 1.5 * r, cy + 0.75 * v},
             PathLineTo{cx - 1.5 * r, cy + 0.75 * v}, PathClose{}};
    r = 1.5 * r;
  }
  // For a base of width 0.5, height 0.7 and depth 0.1 with an em of 1 and t of 0.04, a square has
  // r = 0.4 + 0.12 = 0.52. Then o is 0.4, the width 2 * 0.56 = 1.12, the height 0.52 + 0.3 + 0.04
  // = 0.86 and the depth 0.26.
  const double o = std::max(w / 2, r - pad);
  MathBox out;
  out.width = 2 * (pad + o + t);
  out.height = std::max(h, v - cy + t);
  out.depth = std::max(d, cy + v + t);
  std::vector<ItemPtr> items;
  if (base.items) {
    // Centres the base in the new width. In the example above it moves by 0.31, which puts its
    // middle at 0.56.
    const ItemList moved = translateItems(base, (out.width - w) / 2, 0);
    items.insert(items.end(), moved->begin(), moved->end());
  }
  auto path = std::make_shared<PathItem>();
  path->color = style.color;
  path->source = sourceOfNode(ts, node);
  path->commands = std::make_shared<const std::vector<PathSegment>>(std::move(shape));
  path->strokeWidth = t;
  // The shape was built about cx, so it moves by the difference to the new middle, 0.56 - 0.37 =
  // 0.19 in the same example. Base and enclosure then share one centre.
  items.push_back(path->translate(out.width / 2 - cx, 0));
  out.items = makeItemList(std::move(items));
  return out;
}

}  // namespace karvex
