#include "math/layout/substitute_shapes.h"

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"
#include "math/render/font/embedded_math_fonts.h"

namespace karvex {

namespace {

// The glyph outline in the glyph's own box, through a transform of font units.
std::optional<MathBox> outlineGlyphBox(MathTypesetter& ts, char32_t c, const LayoutStyle& style,
                                       const SymbolNode& node,
                                       ItemTransform (*transform)(const GlyphMetrics&, double em,
                                                                  double units, bool rotate),
                                       bool rotate) {
  MathFontFace& face = ts.face();
  const std::uint32_t g = faceGlyphId(face, c);
  if (g == 0)
    return std::nullopt;
  const GlyphMetrics& m = face.cachedGlyphMetrics(g);
  const double em = styleEm(style);
  MathBox box;
  // Metrics are in ems and the outline in font units, which is why the transform gets both the em
  // and the units per em. The box is that of the untransformed glyph, so a transform has to map
  // the ink back into it.
  box.width = m.advance * em;
  box.height = m.height * em;
  box.depth = m.depth * em;
  box.items =
      makeItemList({glyphOutlineItem({&face, g, transform(m, em, face.unitsPerEm(), rotate)},
                                     sourceOfNode(ts, node), style.color)});
  return box;
}

// U+1EE00 onwards: the base letters by the low five bits.
constexpr char16_t kArabicMathLetters[32] = {
    0x0627, 0x0628, 0x062C, 0x062F, 0x0647, 0x0648, 0x0632, 0x062D, 0x0637, 0x064A, 0x0643,
    0x0644, 0x0645, 0x0646, 0x0633, 0x0639, 0x0641, 0x0635, 0x0642, 0x0631, 0x0634, 0x062A,
    0x062B, 0x062E, 0x0630, 0x0636, 0x0638, 0x063A, 0x066E, 0x06BA, 0x06A1, 0x066F};

// Indexed by the low four bits of the code point, for the capital and the small numerals alike.
const char16_t* const kRomanNumerals[16] = {u"I",   u"II",   u"III", u"IV", u"V",  u"VI",
                                            u"VII", u"VIII", u"IX",  u"X",  u"XI", u"XII",
                                            u"L",   u"C",    u"D",   u"M"};

}  // namespace

std::optional<MathBox> mirroredGlyphBox(MathTypesetter& ts, char32_t c, const LayoutStyle& style,
                                        const SymbolNode& node) {
  return outlineGlyphBox(
      ts, c, style, node,
      [](const GlyphMetrics& m, double em, double u, bool) {
        // Font units grow upwards and items downwards, so the negative y scale is the upright one.
        // x is negated and moved back by the advance: with 1000 units per em, an advance of 0.5
        // and an em of 1, x = 100 lands at 0.4.
        return ItemTransform{-em / u, 0, 0, -em / u, m.advance * em, 0};
      },
      false);
}

std::optional<MathBox> turnedGlyphBox(MathTypesetter& ts, char32_t c, const LayoutStyle& style,
                                      const SymbolNode& node, bool rotate) {
  return outlineGlyphBox(
      ts, c, style, node,
      [](const GlyphMetrics& m, double em, double u, bool turn) {
        // The positive y scale turns the glyph upside down, and the last term moves it back into
        // its box. With height 0.7 and depth 0 the old top lands at 0 and the old baseline at
        // -0.7. Negating x as well makes the flip a half turn.
        return ItemTransform{turn ? -em / u : em / u,  0, 0, em / u, turn ? m.advance * em : 0,
                             (m.depth - m.height) * em};
      },
      rotate);
}

std::optional<MathBox> subscriptSchwaBox(MathTypesetter& ts, const SymbolNode& node,
                                         const LayoutStyle& style) {
  MathFontFace& fallback = fallbackMathFontFace();
  const std::uint32_t s = faceGlyphId(fallback, 0x0259);
  if (s == 0)
    return std::nullopt;
  const double em = styleEm(style);
  const MathBox schwa = glyphBox(GlyphAssembler(fallback), s, sourceOfNode(ts, node), 0.65 * em);
  MathFontFace& face = ts.face();
  const std::uint32_t a = faceGlyphId(face, 0x2090);
  // Without a subscript a in the face, three quarters of its x-height stand for that letter's
  // height.
  const double reference = a != 0 ? face.cachedGlyphMetrics(a).height : 0.75 * face.xHeight();
  // Aligns the tops: a reference of 0.4 and a schwa height of 0.45 give 0.4 - 0.2925, a rise of
  // 0.1075 em. A negative rise lowers the glyph.
  const double rise = (reference - 0.65 * fallback.cachedGlyphMetrics(s).height) * em;
  return annotateBox(raiseBox(schwa, rise), style.color);
}

std::optional<MathBox> digitRunBox(MathTypesetter& ts, const std::u16string& text, double size,
                                   const SymbolNode& node) {
  std::vector<MathBox> boxes;
  for (char32_t c : codePointsOf(text)) {
    const std::uint32_t g = faceGlyphId(ts.face(), c);
    // One missing glyph gives up the whole run, since a number with a digit left out would read as
    // another number. Empty text is no failure and packs no boxes.
    if (g == 0)
      return std::nullopt;
    boxes.push_back(glyphBox(ts.stretcher(), g, sourceOfNode(ts, node), size));
  }
  return packHorizontal(boxes);
}

std::optional<MathBox> glyphStringBox(MathTypesetter& ts, const std::u16string& text,
                                      const SymbolNode& node, const LayoutStyle& style) {
  std::optional<MathBox> box = digitRunBox(ts, text, styleEm(style), node);
  if (!box)
    return std::nullopt;
  return annotateBox(*box, style.color);
}

std::optional<MathBox> vulgarFractionBox(MathTypesetter& ts, const std::u16string& numerator,
                                         const std::u16string& denominator, const SymbolNode& node,
                                         const LayoutStyle& style) {
  MathFontFace& face = ts.face();
  // The fraction slash is preferred, and the ordinary slash is used when the face lacks it.
  std::uint32_t slash = faceGlyphId(face, 0x2044);
  if (slash == 0)
    slash = faceGlyphId(face, U'/');
  if (slash == 0)
    return std::nullopt;
  const double em = styleEm(style);
  const std::optional<MathBox> n = digitRunBox(ts, numerator, 0.6 * em, node);
  const std::optional<MathBox> q = digitRunBox(ts, denominator, 0.6 * em, node);
  if (!n || !q)
    return std::nullopt;
  // The negative spaces pull the digits in under the slash's slant. With digits 0.3 em wide and a
  // slash of 0.5 em the whole is 0.3 - 0.08 + 0.5 - 0.08 + 0.3 = 0.94 em wide. The denominator
  // stays on the baseline.
  const MathBox packed = packHorizontal(
      {raiseBox(*n, 0.33 * em), spaceBox(-0.08 * em),
       glyphBox(ts.stretcher(), slash, sourceOfNode(ts, node), em), spaceBox(-0.08 * em), *q});
  return annotateBox(packed, style.color);
}

std::optional<MathBox> substituteShape(MathTypesetter& ts, char32_t c, const SymbolNode& node,
                                       const LayoutStyle& style) {
  // Tested before the switch, so a mapped punctuation mark never reaches the cases below.
  if (const std::optional<char32_t> m = mapCjkPunctuation(c))
    return layoutCodePoint(ts, node, *m, style);
  switch (c) {
    case 0x037B:
    case 0x2184:
      return mirroredGlyphBox(ts, U'c', style, node);
    case 0x03FD:
    case 0x2183:
      return mirroredGlyphBox(ts, U'C', style, node);
    case 0x037F:
      return layoutCodePoint(ts, node, U'J', style);
    case 0x03F2:
      return layoutCodePoint(ts, node, U'c', style);
    case 0x03F3:
      return layoutCodePoint(ts, node, U'j', style);
    case 0x03F9:
      return layoutCodePoint(ts, node, U'C', style);
    case 0x2094:
      return subscriptSchwaBox(ts, node, style);
    case 0x2150:
      return vulgarFractionBox(ts, u"1", u"7", node, style);
    case 0x2151:
      return vulgarFractionBox(ts, u"1", u"9", node, style);
    case 0x2152:
      return vulgarFractionBox(ts, u"1", u"10", node, style);
    case 0x2189:
      return vulgarFractionBox(ts, u"0", u"3", node, style);
    case 0x215F:
      // This character is a numerator one with an open denominator; the empty text leaves the
      // place after the slash blank.
      return vulgarFractionBox(ts, u"1", u"", node, style);
    case 0x218A:
      return turnedGlyphBox(ts, U'2', style, node, true);
    case 0x218B:
      return turnedGlyphBox(ts, U'3', style, node, true);
    case 0x3000:
      // The ideographic space has no ink, just a width of one em.
      return spaceBox(styleEm(style));
    default:
      break;
  }
  if (c >= 0x2160 && c <= 0x217F) {
    // U+2173 has the low bits 3 and gives IV; being at or above U+2170 it is then lowered letter
    // by letter to iv.
    std::u16string text = kRomanNumerals[c & 0xF];
    if (c >= 0x2170) {
      for (char16_t& u : text)
        u = static_cast<char16_t>(u - u'A' + u'a');
    }
    return glyphStringBox(ts, text, node, style);
  }
  if (c >= 0x1EE00 && c <= 0x1EEBB) {
    const char16_t letter = kArabicMathLetters[c & 0x1F];
    std::u16string text;
    // Blocks of 32 share the letter order and differ in form. U+1EE21 is 33 past the start, so it
    // is in block 1 with letter index 1. The zero width joiner after or before the letter asks
    // text shaping for a joined form, and U+0640 lengthens the letter.
    switch ((c - 0x1EE00) / 32) {
      case 1:
        text = {letter, u'\u200D'};
        break;
      case 2:
        text = {u'\u200D', letter};
        break;
      case 3:
        text = {letter, u'\u0640'};
        break;
      default:
        text = {letter};
        break;
    }
    // The result needs joining and shaping, so it is set as a text run and not glyph by glyph.
    return textRunBox(ts, text, style.font, style, sourceOfNode(ts, node));
  }
  return std::nullopt;
}

}  // namespace karvex
