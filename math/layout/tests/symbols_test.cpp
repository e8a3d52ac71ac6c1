/*
 * Checks which glyph, face, size and position each symbol of a formula gets, and how symbols join
 * into number and script runs. Formulas are laid out through LayoutRun and their display items
 * written out as strings, which are compared with strings built from the fonts' own character
 * maps, alternates and metrics. Because the expected values are read from the fonts, few numbers
 * are fixed here. The last tests leave the boxes aside and check font commands, text measuring and
 * the mapping of characters to styled code points.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "layout_test_support.h"
#include "math/layout/layout_style.h"
#include "math/layout/math_alphabets.h"
#include "math/layout/math_row.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/row_helpers.h"
#include "math/layout/symbol_layout.h"
#include "math/layout/typeset_cache.h"
#include "math/render/font/gsub_table.h"

namespace karvex {
namespace {

using namespace karvex::testing;

// Returned by reference because the tests tell the two faces apart by address.
MathFontFace& lm() {
  return defaultMathFontFace();
}
MathFontFace& stix() {
  return fallbackMathFontFace();
}

// The glyph of a code point read through the font's own character map.
std::uint32_t gid(MathFontFace& face, char32_t c) {
  return face.font().fontGlyphId(c);
}

// Levels count from 1, and a level beyond the last alternate takes the last one: with a single
// alternate, level 2 gives min(2, 1) - 1 = 0, the first entry. A glyph without alternates stands
// for itself. Level 0 must not be passed, as the subtraction would wrap around.
std::uint32_t ssty(std::uint32_t glyph, std::size_t level) {
  const auto& alternates = gsubTable(lm().font())->alternatesFor("ssty");
  const auto it = alternates.find(glyph);
  if (it == alternates.end())
    return glyph;
  return it->second[std::min(level, it->second.size()) - 1];
}

// The scale comes from the main face even for glyphs of the fallback face, so that both shrink
// alike within one formula. Any level other than 0 and 1 counts as the smallest size.
double scriptScale(int level) {
  return level == 0   ? 1.0
         : level == 1 ? lm().rawMathConstant("scriptPercentScaleDown")
                      : lm().rawMathConstant("scriptScriptPercentScaleDown");
}

// "glyph <face> <gid> <size>" or "text <text> <spec>" per item.
std::vector<std::string> describe(const MathBox& box) {
  std::vector<std::string> out;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == ItemKind::glyph) {
      const auto& g = static_cast<const GlyphItem&>(*item);
      char size[32];
      // Three decimals hide rounding noise in the scale. glyphOf formats its size in the same way,
      // and the two have to change together or no string will match.
      std::snprintf(size, sizeof size, "%.3f", g.size);
      // Any face that is not the main one is written as stix, so a third face would go unnoticed
      // here.
      out.push_back(std::string("glyph ") + (g.face == &lm() ? "lm " : "stix ") +
                    std::to_string(g.glyph) + " " + size + (g.joinable ? " joinable" : ""));
    } else if (item->kind() == ItemKind::textRun) {
      const auto& t = static_cast<const TextRunItem&>(*item);
      out.push_back("text " + utf16ToUtf8(t.text) + " " + t.font.text());
    } else {
      out.push_back("other");
    }
  }
  return out;
}

std::string glyphOf(MathFontFace& face, std::uint32_t glyph, int level = 0, bool joinable = false) {
  char size[32];
  std::snprintf(size, sizeof size, "%.3f", scriptScale(level));
  return std::string("glyph ") + (&face == &lm() ? "lm " : "stix ") + std::to_string(glyph) + " " +
         size + (joinable ? " joinable" : "");
}

TEST(Symbols, OnLatinModernMath) {
  struct Case {
    const char* name;
    std::u16string source;
    std::vector<std::string> items;
  };
  const std::uint32_t x = gid(lm(), 0x1D465);
  // Some expected code points lie outside the regular alphabets because Unicode encoded those
  // letters earlier: italic h is U+210E, double-struck R is U+211D and script B is U+212C. Unicode
  // has no light sans-serif Greek, so \mathsf{\alpha} takes the bold one. The negation mark is
  // drawn with the slash glyph, and a character that is ignorable by default leaves no item.
  const Case cases[] = {
      {"italic letter", u"x", {glyphOf(lm(), x)}},
      {"italic h", u"h", {glyphOf(lm(), gid(lm(), 0x210E))}},
      {"small Greek italic", u"\\alpha", {glyphOf(lm(), gid(lm(), 0x1D6FC))}},
      {"capital Greek upright", u"\\Gamma", {glyphOf(lm(), gid(lm(), 0x0393))}},
      {"mathrm alpha", u"\\mathrm{\\alpha}", {glyphOf(lm(), gid(lm(), 0x03B1))}},
      {"mathbb R", u"\\mathbb{R}", {glyphOf(lm(), gid(lm(), 0x211D))}},
      {"mathcal B", u"\\mathcal{B}", {glyphOf(lm(), gid(lm(), 0x212C))}},
      {"mathbf alpha", u"\\mathbf{\\alpha}", {glyphOf(lm(), gid(lm(), 0x1D6C2))}},
      {"mathsf alpha", u"\\mathsf{\\alpha}", {glyphOf(lm(), gid(lm(), 0x1D770))}},
      {"mathsf x", u"\\mathsf{x}", {glyphOf(lm(), gid(lm(), 0x1D5D1))}},
      {"boldsymbol Gamma", u"\\boldsymbol{\\Gamma}", {glyphOf(lm(), gid(lm(), 0x1D6AA))}},
      {"boldsymbol digit", u"\\boldsymbol{2}", {glyphOf(lm(), gid(lm(), 0x1D7D0))}},
      {"mathtt digit", u"\\mathtt{2}", {glyphOf(lm(), gid(lm(), 0x1D7F8))}},
      {"script level 1", u"\\scriptstyle x", {glyphOf(lm(), ssty(x, 1), 1)}},
      {"scriptscript level 2", u"\\scriptscriptstyle x", {glyphOf(lm(), ssty(x, 2), 2)}},
      {"STIX only", u"\u2AFD", {glyphOf(stix(), gid(stix(), 0x2AFD))}},
      {"STIX only, no alternate in script",
       u"\\scriptstyle \u2AFD",
       {glyphOf(stix(), gid(stix(), 0x2AFD), 1)}},
      {"lone ignorable", u"\u200B", {}},
      {"ignorables after a letter", u"x\u00AD\uFEFF", {glyphOf(lm(), x)}},
      {"joinable delimiter", u"(", {glyphOf(lm(), gid(lm(), '('), 0, true)}},
      {"joinable relation", u"\u2264", {glyphOf(lm(), gid(lm(), 0x2264), 0, true)}},
      {"plus is not joinable",
       u"1+2",
       {glyphOf(lm(), gid(lm(), '1')), glyphOf(lm(), gid(lm(), '+')),
        glyphOf(lm(), gid(lm(), '2'))}},
      {"overlay mark", u"x\u0335", {glyphOf(lm(), x), glyphOf(stix(), gid(stix(), 0x0335))}},
      {"negation", u"a\u0338", {glyphOf(lm(), gid(lm(), 0x1D44E)), glyphOf(lm(), gid(lm(), '/'))}},
      {"Arabic run", u"\u0633\u0644\u0627\u0645", {"text \u0633\u0644\u0627\u0645 roman"}},
      {"number run",
       u"1,234.5",
       {glyphOf(lm(), gid(lm(), '1')), glyphOf(lm(), gid(lm(), ',')), glyphOf(lm(), gid(lm(), '2')),
        glyphOf(lm(), gid(lm(), '3')), glyphOf(lm(), gid(lm(), '4')), glyphOf(lm(), gid(lm(), '.')),
        glyphOf(lm(), gid(lm(), '5'))}},
      {"text", u"\\text{ab}", {"text ab roman"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LayoutRun run(c.source);
    // Checked first, so that a formula the parser rejects is reported as such and not only as a
    // list of wrong glyphs.
    EXPECT_FALSE(parseHasErrors(*run.result));
    EXPECT_EQ(describe(run.box()), c.items);
  }
}

const GlyphMetrics& metricsOf(char32_t c) {
  return lm().cachedGlyphMetrics(gid(lm(), c));
}

// The item at i has to be a glyph, since the cast does not check it. Spaces leave no items, so in
// "a\quad b" the b is item 1, while in "a+b" it is item 2.
double glyphX(const MathBox& box, std::size_t i) {
  return static_cast<const GlyphItem&>(*box.itemList()[i]).x;
}

TEST(Symbols, PositionsFromTheFontsMetrics) {
  const GlyphMetrics& a = metricsOf(0x1D44E);
  const GlyphMetrics& plus = metricsOf('+');
  // A letter's italic correction counts as part of its width, so whatever follows starts after
  // both.
  const double aWidth = a.advance + a.italicCorrection;
  EXPECT_NEAR(LayoutRun(u"a").box().width, aWidth, 1e-12);
  // The 8/18 is the 4mu space on either side of the plus. The next line expects the same place in
  // inline mode, as only script styles drop this space.
  EXPECT_NEAR(glyphX(LayoutRun(u"a+b").box(), 2), aWidth + 8.0 / 18 + plus.advance, 1e-12);
  EXPECT_NEAR(glyphX(LayoutRun(u"a+b", false).box(), 2), aWidth + 8.0 / 18 + plus.advance, 1e-12);
  EXPECT_NEAR(glyphX(LayoutRun(u"a\\quad b").box(), 1), aWidth + 1, 1e-12);
  EXPECT_NEAR(glyphX(LayoutRun(u"a~b").box(), 1), aWidth + metricsOf(' ').advance, 1e-12);
  EXPECT_NEAR(glyphX(LayoutRun(u"a\\,b").box(), 1), aWidth + 3.0 / 18, 1e-12);
  // a comma is followed by a thin space in display style only
  const GlyphMetrics& comma = metricsOf(',');
  EXPECT_NEAR(glyphX(LayoutRun(u"a,b").box(), 2), aWidth + comma.advance + 3.0 / 18, 1e-12);
  // In script style the comma adds nothing but its own advance, taken from its script alternate
  // and scaled. The width of the letter is measured by a layout of its own, because it too is
  // drawn with an alternate glyph.
  EXPECT_NEAR(glyphX(LayoutRun(u"\\scriptstyle a,b").box(), 2),
              LayoutRun(u"\\scriptstyle a").box().width +
                  lm().cachedGlyphMetrics(ssty(gid(lm(), ','), 1)).advance * scriptScale(1),
              1e-12);
}

TEST(Symbols, MarksAndEnclosures) {
  // The parser makes an accent of a typed acute; a symbol holding the cluster places it.
  // An acute on a b rises by as much as the b is taller than an x.
  const MathBox marked = LayoutRun(LayoutRun::tree({sym(u"b\u0301")})).box();
  ASSERT_EQ(marked.itemCount(), 2u);
  const GlyphMetrics& b = metricsOf(0x1D44F);
  const GlyphMetrics& mark = metricsOf(0x0301);
  const auto& item = static_cast<const GlyphItem&>(*marked.itemList()[1]);
  // The y axis points down, so raising the mark makes y negative. Over a letter no taller than an
  // x the mark stays at 0, where the font drew it.
  EXPECT_NEAR(item.y, -std::max(0.0, b.height - lm().xHeight()), 1e-12);
  // The half advances cancel out, which leaves the letter's attachment point minus the mark's: the
  // two points end up on one vertical.
  EXPECT_NEAR(item.x,
              b.advance / 2 + (b.topAccentAttachment - b.advance / 2) - mark.topAccentAttachment,
              1e-12);
  // A circle around A: radius 1.1 (max(half width, half height) + 0.12).
  const MathBox circled = LayoutRun(u"A\u20DD").box();
  const GlyphMetrics& capA = metricsOf(0x1D434);
  const double t = lm().rawMathConstant("fractionRuleThickness");
  // The larger half extent decides, so the circle also clears a letter that is taller than it is
  // wide. With a half extent of 0.4 the radius is 1.1 * 0.52 = 0.572.
  const double r = 1.1 * (std::max(capA.advance / 2, (capA.height + capA.depth) / 2) + 0.12);
  ASSERT_EQ(circled.itemCount(), 2u);
  EXPECT_EQ(circled.itemList()[1]->kind(), ItemKind::path);
  // The factor 1.1 keeps r - 0.12 above the half advance, so the width comes to 2 * (r + t), the
  // circle with its stroke on both sides.
  EXPECT_NEAR(circled.width, 2 * (0.12 + std::max(capA.advance / 2, r - 0.12) + t), 1e-12);
  EXPECT_EQ(*static_cast<const PathItem&>(*circled.itemList()[1]).strokeWidth, t);
}

TEST(Symbols, RunsGroupsAndClasses) {
  LayoutRun run(u"1,2+3");
  const auto& items = run.box().itemList();
  ASSERT_EQ(items.size(), 5u);
  // The digits and the comma between them share group 1. The plus belongs to no group, and the
  // single digit after it still opens group 2.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(items[i]->source.group, 1);
  EXPECT_EQ(items[3]->source.group, std::nullopt);
  EXPECT_EQ(items[4]->source.group, 2);

  const std::vector<NodePtr> digits = {sym(u"1"), sym(u"."), sym(u"."), sym(u"2")};
  // The result is the index just past the run. Two points in a row cannot both belong to a number,
  // so the run is the first digit alone.
  EXPECT_EQ(numberRunEnd(run.ts(), digits, 0), 1u);
  const std::vector<NodePtr> arabicIndic = {sym(u"\u0661"), sym(u"2")};
  // A result equal to the start means that no run begins here: digits of two different scripts do
  // not make one number.
  EXPECT_EQ(numberRunEnd(run.ts(), arabicIndic, 0), 0u);
  // The digits of a script give 0 just as neutral characters would, while its letters give the
  // script's own value: compare the Devanagari digit U+0966 with the letter U+0915.
  EXPECT_EQ(writingSystemOf(0x0966), 0);
  EXPECT_EQ(writingSystemOf(0x0915), 16);
  EXPECT_EQ(writingSystemOf(0x05D0), 1);
  EXPECT_EQ(writingSystemOf(0x0660), 0);

  // Full-width and ideographic punctuation takes the class of its ASCII counterpart, so it is
  // spaced in the same way.
  EXPECT_EQ(atomClassOfSymbol(*sym(u"\u3001")), AtomType::punct);
  EXPECT_EQ(atomClassOfSymbol(*sym(u"\uFF08")), AtomType::open);
  EXPECT_EQ(atomClassOfSymbol(*sym(u"\uFF1D")), AtomType::rel);
  EXPECT_EQ(atomClassOfSymbol(*sym(u"\uFF0B")), AtomType::bin);

  const auto root = sym(u"\u221B");
  // The cube root sign becomes an ordinary root whose index is a 3. An operator cannot stand under
  // the sign, and the result is then null.
  const auto sqrt = std::dynamic_pointer_cast<const SqrtNode>(radicalSignToNode(*root, sym(u"x")));
  ASSERT_TRUE(sqrt);
  EXPECT_EQ(static_cast<const SymbolNode&>(*sqrt->index->items[0]).text, u"3");
  EXPECT_FALSE(radicalSignToNode(*root, sym(u"+", AtomType::bin)));
}

// The items of the source range [start, end) as "kind glyph-or-text x y size group?", x and y
// relative to the range's first item and divided by `scale`: a picture of a piece of a
// formula that is the same wherever the piece sits.
std::vector<std::string> pieceOf(const MathBox& box, int start, int end, double scale = 1) {
  std::vector<std::string> out;
  std::optional<std::pair<double, double>> origin;
  for (const ItemPtr& item : box.itemList()) {
    // An item that reaches even partly outside the range is left out, which keeps the wrapper's
    // own delimiters out of the picture.
    if (item->source.span.start < start || item->source.span.end > end)
      continue;
    double x = 0, y = 0, size = 0;
    std::string what;
    if (item->kind() == ItemKind::glyph) {
      const auto& g = static_cast<const GlyphItem&>(*item);
      x = g.x, y = g.y, size = g.size;
      what = "glyph " + std::to_string(g.glyph);
    } else if (item->kind() == ItemKind::textRun) {
      const auto& t = static_cast<const TextRunItem&>(*item);
      x = t.x, y = t.y, size = t.size;
      what = "text " + utf16ToUtf8(t.text);
    } else if (item->kind() == ItemKind::line) {
      const auto& l = static_cast<const LineItem&>(*item);
      x = l.x1, y = l.y1;
      // Lengths are divided by the scale before they are rounded to thousandths, so the bar of a
      // root in a larger size gives the same text as the plain one.
      what = "line " + std::to_string(std::lround((l.x2 - l.x1) / scale * 1000));
    } else if (item->kind() == ItemKind::rect) {
      const auto& r = static_cast<const RectItem&>(*item);
      x = r.x, y = r.y;
      what = "rect " + std::to_string(std::lround(r.width / scale * 1000)) + " " +
             std::to_string(std::lround(r.height / scale * 1000));
    } else {
      what = "other";
    }
    // The first item that is kept sets the origin, so it prints as 0 0 and the piece may sit
    // anywhere in its formula.
    if (!origin)
      origin = std::make_pair(x, y);
    char place[96];
    std::snprintf(place, sizeof place, " %.4f %.4f %.3f", (x - origin->first) / scale,
                  (y - origin->second) / scale, size / scale);
    // Only whether an item is grouped is written, not the number of its group, so a run may be
    // numbered differently inside the wrapper.
    out.push_back(what + place + (item->source.group ? " grouped" : ""));
  }
  return out;
}

// Number runs, runs of one script and typed radicals form inside \left...\right (around and
// between \middle), style switches and size switches as they do at the top of a row.
TEST(Symbols, RunsFormInsideGroupsAndSwitches) {
  struct Wrapper {
    const char* name;
    std::u16string before;
    std::u16string after;
    bool display;  // the plain formula's mode it matches
    double scale;
  };
  // \textstyle is compared with the piece laid out inline, the others with the display layout. The
  // size commands need their factor as the scale, 0.5 for \tiny and 2.488 for \Huge, to bring
  // positions and sizes back to those of the plain piece.
  const Wrapper wrappers[] = {
      {"left-right", u"\\left(", u"\\right)", true, 1},
      {"before a middle", u"\\left(", u"\\middle|x\\right)", true, 1},
      {"after a middle", u"\\left(x\\middle|", u"\\right)", true, 1},
      {"displaystyle", u"\\displaystyle ", u"", true, 1},
      {"textstyle", u"\\textstyle ", u"", false, 1},
      {"tiny", u"\\tiny ", u"", true, 0.5},
      {"Huge", u"\\Huge ", u"", true, 2.488},
  };
  const std::u16string pieces[] = {u"2,5", u"1,25+3", u"\u0633\u0644\u0627\u0645", u"\u221A2",
                                   u"\u221A2+\u0633"};
  for (const std::u16string& piece : pieces) {
    // Counted in UTF-16 units, as the source spans are. Behind "\left(", which takes 6 units, the
    // piece "2,5" covers the range from 6 to 9.
    const int n = static_cast<int>(piece.size());
    for (const Wrapper& w : wrappers) {
      SCOPED_TRACE(utf16ToUtf8(w.before + piece + w.after));
      LayoutRun plain(piece, w.display);
      LayoutRun wrapped(w.before + piece + w.after);
      ASSERT_FALSE(parseHasErrors(*wrapped.result));
      const int start = static_cast<int>(w.before.size());
      const std::vector<std::string> expected = pieceOf(plain.box(), 0, n);
      // Without this check two empty lists would compare equal and the case would prove nothing.
      ASSERT_FALSE(expected.empty());
      EXPECT_EQ(pieceOf(wrapped.box(), start, start + n, w.scale), expected);
    }
  }
}

TEST(Symbols, FontCommandsAndTextMode) {
  LayoutRun run(u"");
  MathTypesetter& ts = run.ts();
  const LayoutStyle base = ts.baseStyle();
  // Text commands add up when nested, and they leave the math alphabet unset.
  const LayoutStyle boldItalic =
      applyFontCommand(ts, applyFontCommand(ts, base, u"textbf"), u"textit");
  EXPECT_EQ(boldItalic.font.text(), "roman+bold+italic");
  EXPECT_FALSE(boldItalic.alphabet);
  // \emph inside italic text turns the italic off and keeps the bold, while \textnormal drops
  // both.
  EXPECT_EQ(applyFontCommand(ts, boldItalic, u"emph").font.text(), "roman+bold");
  EXPECT_EQ(applyFontCommand(ts, boldItalic, u"textnormal").font.text(), "roman");
  const LayoutStyle mathbf = applyFontCommand(ts, base, u"mathbf");
  // A math command sets the alphabet by its name. \mathbf also makes the text font bold, whereas
  // \mathcal below leaves it plain roman.
  EXPECT_EQ(mathbf.alphabet, u"mathbf");
  EXPECT_EQ(mathbf.font.text(), "roman+bold");
  const LayoutStyle cal = applyFontCommand(ts, base, u"mathcal");
  EXPECT_EQ(cal.alphabet, u"mathcal");
  EXPECT_EQ(cal.font.text(), "roman");

  // Math inside text, and each text measured once.
  LayoutRun mixed(u"\\text{a $x$ a $x$ b}");
  const std::vector<std::string> expected = {"text a  roman", glyphOf(lm(), gid(lm(), 0x1D465)),
                                             "text  a  roman", glyphOf(lm(), gid(lm(), 0x1D465)),
                                             "text  b roman"};
  EXPECT_EQ(describe(mixed.box()), expected);
  // One call for each of the three different strings. The spaces beside the inline math belong to
  // the text, so "a " and " a " are measured separately.
  EXPECT_EQ(mixed.backend->calls, 3);
  LayoutRun again(u"\\text{a $x$ a $x$ b}");
  again.measurer.measureTextCached(u"z", TextFontSpec{});
  again.measurer.measureTextCached(u"z", TextFontSpec{});
  // The second request for the same text and font is answered from the cache. The formula's own
  // strings add no call, as nothing here asks for that run's box.
  EXPECT_EQ(again.backend->calls, 1);
}

TEST(Alphabets, StyledCodePoints) {
  using V = MathVariant;
  // Unicode has double-struck italics for a few letters only. The d has one, while the x falls
  // back to the plain math italic.
  EXPECT_EQ(styledCodePoint('x', variantForCommand(u"mathbbit", 'x')), 0x1D465u);
  EXPECT_EQ(styledCodePoint('d', variantForCommand(u"mathbbit", 'd')), 0x2146u);
  // Upright sans-serif alpha does not exist in Unicode either, so the letter gets its default
  // form, which for small Greek is italic.
  EXPECT_EQ(styledCodePoint(0x03B1, variantForCommand(u"mathsfup", 0x03B1)), 0x1D6FCu);
  EXPECT_EQ(styledCodePoint('x', variantForCommand(u"boldsymbol", 'x')), 0x1D499u);
  // Characters without a form in the wanted alphabet come back unchanged, as do the digits in the
  // next two lines.
  EXPECT_EQ(styledCodePoint('+', variantForCommand(u"boldsymbol", '+')), U'+');
  EXPECT_EQ(styledCodePoint('2', variantForCommand(u"mathit", '2')), U'2');
  EXPECT_EQ(styledCodePoint('2', variantForCommand(u"mathcal", '2')), U'2');
  // The dotless i has an italic code point but no bold one, so in bold it stays as it is.
  EXPECT_EQ(styledCodePoint(0x0131, V::italic), 0x1D6A4u);
  EXPECT_EQ(styledCodePoint(0x0131, V::bold), 0x0131u);
  EXPECT_EQ(variantForCommand(u"symnormal", 'x'), defaultVariant('x'));
  // An unknown command gives the normal variant and not the character's default one, while
  // \symnormal above asks for the default by name.
  EXPECT_EQ(variantForCommand(u"unknown", 0x0393), V::normal);
  EXPECT_EQ(styledCodePoint('Z', V::fraktur), 0x2128u);
  EXPECT_EQ(styledCodePoint('z', V::monospace), 0x1D6A3u);
}

}  // namespace
}  // namespace karvex
