#include <gtest/gtest.h>

#include <cmath>

#include "layout_test_support.h"
#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/scripts.h"
#include "math/layout/small_layouts.h"

namespace karvex {
namespace {

using namespace karvex::testing;

MathFontFace& lm() {
  return defaultMathFontFace();
}
double constant(const char* name) {
  return lm().rawMathConstant(name);
}
std::uint32_t gid(char32_t c) {
  return lm().font().fontGlyphId(c);
}
const GlyphMetrics& metrics(std::uint32_t g) {
  return lm().cachedGlyphMetrics(g);
}

// The items of one kind; shared, so they outlive the run that made them.
template <typename T>
std::vector<std::shared_ptr<const T>> itemsOf(const MathBox& box, ItemKind kind) {
  std::vector<std::shared_ptr<const T>> out;
  for (const ItemPtr& item : box.itemList()) {
    if (item->kind() == kind)
      out.push_back(std::static_pointer_cast<const T>(item));
  }
  return out;
}
auto glyphs(const MathBox& box) {
  return itemsOf<GlyphItem>(box, ItemKind::glyph);
}
auto rects(const MathBox& box) {
  return itemsOf<RectItem>(box, ItemKind::rect);
}

// The first vertical variant of a glyph at least h tall (font ems at size 1).
std::uint32_t variantFor(std::uint32_t glyph, double h) {
  const auto construction = lm().verticalConstruction(glyph);
  const GlyphMetrics& m = metrics(glyph);
  if (m.height + m.depth >= h)
    return glyph;
  for (const auto& [variant, advance] : construction->variants) {
    if (advance >= h)
      return variant;
  }
  return 0;  // an assembly
}

TEST(LayoutII, BigDelimiters) {
  const double axis = constant("axisHeight");
  const struct {
    const char16_t* source;
    double size;
  } cases[] = {{u"\\bigl(", 1.2}, {u"\\Bigl(", 1.8}, {u"\\biggl(", 2.4}, {u"\\Biggl(", 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    LayoutRun run(c.source, false);
    const MathBox& box = run.box();
    const auto items = glyphs(box);
    // Latin Modern's largest parenthesis is 2.991 em: \Bigg takes the assembly.
    const std::uint32_t variant = variantFor(gid('('), c.size);
    ASSERT_EQ(items.size(), variant ? 1u : lm().verticalConstruction(gid('('))->parts.size());
    if (variant)
      EXPECT_EQ(items[0]->glyph, variant);
    for (const auto& item : items)
      EXPECT_TRUE(item->joinable);
    EXPECT_NEAR((box.height - box.depth) / 2, axis, 1e-9);
    EXPECT_GE(box.height + box.depth, c.size - 1e-9);
  }
}

TEST(LayoutII, SumInDisplayAndText) {
  const std::uint32_t sum = gid(0x2211);
  const auto construction = lm().verticalConstruction(sum);
  std::uint32_t display = construction->variants.back().first;
  for (const auto& [variant, advance] : construction->variants) {
    if (advance >= constant("displayOperatorMinHeight")) {
      display = variant;
      break;
    }
  }
  for (const bool isDisplay : {true, false}) {
    LayoutRun run(u"\\sum", isDisplay);
    const MathBox& box = run.box();
    ASSERT_EQ(glyphs(box).size(), 1u);
    EXPECT_EQ(glyphs(box)[0]->glyph, isDisplay ? display : sum);
    EXPECT_NEAR((box.height - box.depth) / 2, constant("axisHeight"), 1e-9);
  }
}

TEST(LayoutII, Fractions) {
  for (const bool display : {true, false}) {
    SCOPED_TRACE(display);
    LayoutRun run(u"\\frac{a}{b}", display);
    const MathBox& box = run.box();
    const auto g = glyphs(box);
    ASSERT_EQ(g.size(), 2u);
    const double t = constant("fractionRuleThickness");
    const double a = constant("axisHeight");
    const double scale = constant("scriptPercentScaleDown");
    const double ns = display ? 1 : scale;
    const GlyphMetrics& na = metrics(g[0]->glyph);
    const GlyphMetrics& db = metrics(g[1]->glyph);
    const double u = std::max(
        constant(display ? "fractionNumeratorDisplayStyleShiftUp" : "fractionNumeratorShiftUp"),
        a + t / 2 +
            constant(display ? "fractionNumDisplayStyleGapMin" : "fractionNumeratorGapMin") +
            na.depth * ns);
    const double v = std::max(
        constant(display ? "fractionDenominatorDisplayStyleShiftDown"
                         : "fractionDenominatorShiftDown"),
        db.height * ns +
            constant(display ? "fractionDenomDisplayStyleGapMin" : "fractionDenominatorGapMin") -
            a + t / 2);
    EXPECT_NEAR(g[0]->y, -u, 1e-9);
    EXPECT_NEAR(g[1]->y, v, 1e-9);
    EXPECT_NEAR(g[0]->size, ns, 1e-12);
    const auto r = rects(box);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0]->y, -(a + t / 2), 1e-9);
    EXPECT_NEAR(r[0]->height, t, 1e-12);
    EXPECT_NEAR(r[0]->x, 0.12, 1e-12);  // the null delimiter space
  }
  // A binomial: no rule, parentheses asked for 2.39 em in display style.
  LayoutRun binom(u"\\binom{n}{k}");
  EXPECT_TRUE(rects(binom.box()).empty());
  EXPECT_EQ(glyphs(binom.box()).front()->glyph, variantFor(gid('('), 2.39));
  // \cfrac[l]: the numerator flush left with its strut.
  LayoutRun cfrac(u"\\cfrac[l]{1}{x+1}");
  EXPECT_NEAR(glyphs(cfrac.box())[0]->x, 0.12, 1e-12);
}

TEST(LayoutII, Radicals) {
  LayoutRun run(u"\\sqrt{x}");
  const MathBox& box = run.box();
  const auto r = rects(box);
  ASSERT_EQ(r.size(), 1u);
  const double t = constant("radicalRuleThickness");
  EXPECT_NEAR(r[0]->height, t, 1e-12);
  EXPECT_NEAR(box.height, -r[0]->y + constant("radicalExtraAscender"), 1e-9);
  const auto g = glyphs(box);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(g[0]->joinable);
  EXPECT_NEAR(r[0]->x, metrics(g[0]->glyph).advance, 1e-9);
  const GlyphMetrics& x = metrics(gid(0x1D465));
  EXPECT_GE(-r[0]->y, x.height + constant("radicalDisplayStyleVerticalGap") + t - 1e-9);

  // \leftroot moves only the degree.
  const auto degreeRow = [](double left) {
    auto space = node<SpaceNode>();
    space->command = u"\\leftroot";
    space->amount = MathLength{left, LengthUnit::mu};
    return row({space, sym(u"n")});
  };
  const auto root = [&](double left) {
    auto sqrt = node<SqrtNode>();
    sqrt->body = row({sym(u"x")}, true);
    sqrt->index = degreeRow(left);
    LayoutRun r(LayoutRun::tree({sqrt}));
    return glyphs(r.box());
  };
  const auto plain = root(0), moved = root(2);
  EXPECT_NEAR(moved[0]->x, plain[0]->x - 2.0 / 18, 1e-9);
  EXPECT_NEAR(moved[1]->x, plain[1]->x, 1e-9);
  EXPECT_NEAR(plain[0]->size, constant("scriptScriptPercentScaleDown"), 1e-12);
}

TEST(LayoutII, Scripts) {
  const std::uint32_t x = gid(0x1D465);
  const GlyphMetrics& xm = metrics(x);
  const double scale = constant("scriptPercentScaleDown");
  {
    LayoutRun run(u"x^2");
    const auto g = glyphs(run.box());
    ASSERT_EQ(g.size(), 2u);
    const GlyphMetrics& two = lm().cachedGlyphMetrics(g[1]->glyph);
    const double u = std::max(constant("superscriptShiftUp"),
                              two.depth * scale + constant("superscriptBottomMin"));
    EXPECT_NEAR(g[1]->y, -u, 1e-9);
    EXPECT_NEAR(g[1]->x, xm.advance + xm.italicCorrection, 1e-9);
    EXPECT_NEAR(
        run.box().width,
        xm.advance + xm.italicCorrection + two.advance * scale + constant("spaceAfterScript"),
        1e-9);
  }
  {
    LayoutRun run(u"x'");
    const auto g = glyphs(run.box());
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1]->size, 1);
    EXPECT_NEAR(run.box().width, xm.advance + xm.italicCorrection + metrics(g[1]->glyph).advance,
                1e-9);
  }
  {
    LayoutRun run(u"x''^2");
    EXPECT_EQ(glyphs(run.box()).size(), 4u);
    EXPECT_LT(glyphs(run.box())[3]->y, 0);
  }
  {
    LayoutRun run(u"x_i^2");
    const auto g = glyphs(run.box());
    ASSERT_EQ(g.size(), 3u);
    EXPECT_LT(g[1]->y, 0);                   // the superscript
    EXPECT_GT(g[2]->y, 0);                   // the subscript
    EXPECT_NEAR(g[2]->x, xm.advance, 1e-9);  // the subscript starts at the advance
  }
  {
    LayoutRun run(u"{}_a^b X");
    const auto g = glyphs(run.box());
    ASSERT_EQ(g.size(), 3u);
  }
  {
    LayoutRun limits(u"\\sum_{i=1}^{n}");
    LayoutRun side(u"\\sum\\nolimits_{i=1}^{n}");
    EXPECT_GT(limits.box().height, side.box().height);
    EXPECT_LT(limits.box().width, side.box().width);
  }
  {
    LayoutRun smash(u"\\smashoperator{\\sum_{i=1000}^{n}}");
    LayoutRun plain(u"\\sum_{i=1000}^{n}");
    EXPECT_LT(smash.box().width, plain.box().width);
  }
}

TEST(LayoutII, Accents) {
  LayoutRun f(u"\\hat{f}");
  const auto g = glyphs(f.box());
  ASSERT_EQ(g.size(), 2u);
  const GlyphMetrics& fm = metrics(gid(0x1D453));
  const GlyphMetrics& hat = metrics(g[1]->glyph);
  EXPECT_NEAR(g[1]->x, fm.topAccentAttachment - hat.topAccentAttachment, 1e-9);
  LayoutRun wide(u"\\widehat{xxxxxxxxxxxxxxxxxxxx}");
  EXPECT_NEAR(wide.box().width, LayoutRun(u"xxxxxxxxxxxxxxxxxxxx").box().width, 1e-9);
  LayoutRun arrow(u"\\overrightarrow{AB}");
  EXPECT_GT(arrow.box().height, LayoutRun(u"AB").box().height);
}

TEST(LayoutII, BracesArrowsAndGroups) {
  LayoutRun brace(u"\\overbrace{a+b}^{n}");
  EXPECT_GT(brace.box().height, constant("stretchStackTopShiftUp"));
  LayoutRun arrow(u"\\xrightarrow{}");
  EXPECT_NEAR(arrow.box().width, 1.5, 0.03);
  LayoutRun labelled(u"\\xrightarrow{aaaaaaaaaa}");
  EXPECT_GE(labelled.box().width, LayoutRun(u"\\scriptstyle aaaaaaaaaa").box().width + 0.7 * 0.98);

  LayoutRun group(u"\\left(\\frac{a}{b}\\middle|c\\right)");
  const auto g = glyphs(group.box());
  ASSERT_GE(g.size(), 4u);
  const double h0 = metrics(g.front()->glyph).height + metrics(g.front()->glyph).depth;
  EXPECT_GT(h0, 1.0);
  LayoutRun empty(u"\\left(\\right)");
  EXPECT_EQ(glyphs(empty.box()).size(), 2u);

  // Ellipses: three dots 3 mu apart in text style, touching in script style.
  const double dot = metrics(gid('.')).advance;
  EXPECT_NEAR(LayoutRun(u"\\ldots", false).box().width, 3 * dot + 6.0 / 18, 1e-9);
  EXPECT_NEAR(
      LayoutRun(u"\\scriptstyle\\ldots", false).box().width,
      3 * lm().cachedGlyphMetrics(glyphs(LayoutRun(u"\\scriptstyle .").box())[0]->glyph).advance *
          constant("scriptPercentScaleDown"),
      1e-9);
}

TEST(LayoutII, Assemblies) {
  const GlyphAssembler assembler(lm());
  const std::uint32_t brace = gid('{');
  const auto construction = lm().verticalConstruction(brace);
  ASSERT_TRUE(construction && !construction->parts.empty());
  const double largest = construction->variants.back().second;
  const MathBox above = stretchVertically(assembler, brace, {}, largest + 0.01, 1);
  EXPECT_GT(above.itemCount(), 1u);
  EXPECT_GE(above.height, largest + 0.01 - 1e-9);
  EXPECT_EQ(above.depth, 0);
  const MathBox huge = glyphAssemblyBox(assembler, *construction, {}, true, 1e9, 1);
  std::size_t extenders = 0, parts = 0;
  for (const auto& part : construction->parts)
    (part.extender ? extenders : parts)++;
  EXPECT_EQ(huge.itemCount(), parts + 500 * extenders);
  for (const double target : {0.0, -5.0, std::nan("")}) {
    EXPECT_LE(stretchVertically(assembler, brace, {}, target, 1).itemCount(), 1u);
  }
}

TEST(LayoutII, MathKernInfoOnStix) {
  MathFontFace& stix = fallbackMathFontFace();
  const auto& records = stix.mathTable().mathKernInfoOffsets();
  ASSERT_EQ(records.size(), 233u);
  std::size_t withTable = 0;
  for (const auto& [glyph, offset] : records) {
    const MathKernInfo* info = mathKernInfoOf(stix, glyph);
    ASSERT_TRUE(info);
    for (const auto& table : info->corners) {
      if (!table)
        continue;
      ++withTable;
      ASSERT_EQ(table->kerns.size(), table->heights.size() + 1);
      EXPECT_EQ(kernAtHeight(*table, -1e9), table->kerns.front());
      EXPECT_EQ(kernAtHeight(*table, 1e9), table->kerns.back());
      EXPECT_EQ(kernAtHeight(*table, std::nan("")), table->kerns.back());
      if (!table->heights.empty()) {
        EXPECT_EQ(kernAtHeight(*table, table->heights[0]), table->kerns[1]);
      }
    }
  }
  EXPECT_GT(withTable, 0u);
  EXPECT_EQ(mathKernInfoOf(lm(), gid(0x1D465)), nullptr);
}

TEST(LayoutII, HugeTargetsStayBounded) {
  LayoutRun run(u"\\left(\\rule{1pt}{10000pt}\\right)");
  EXPECT_GT(run.box().height, 100);
  LayoutRun nested(u"\\frac{\\frac{\\frac{\\frac{a}{b}}{c}}{d}}{e}x^{y^{z^{w}}}");
  EXPECT_GT(nested.box().width, 0);
}

}  // namespace
}  // namespace karvex
