/*
 * Lays out small formulas and compares the resulting boxes with positions and sizes worked out
 * again from the font's own constants and glyph metrics. A typical test builds a LayoutRun from
 * source text, takes its box, pulls out the glyph and rule items, and addresses them by their
 * place in the list, so the tests depend on the order in which the layout code emits items. Others
 * call the stretching and assembly helpers directly. Lengths are in ems and y grows downwards: an
 * item above the baseline has a negative y, while a box's height and depth are both measured
 * outwards from the baseline.
 */
#include <gtest/gtest.h>

#include <algorithm>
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

// The metrics are those of size 1, so a caller checking a smaller glyph multiplies them by that
// glyph's scale.
const GlyphMetrics& metrics(std::uint32_t g) {
  return lm().cachedGlyphMetrics(g);
}

auto glyphs(const MathBox& box) {
  return itemsOf<GlyphItem>(box, ItemKind::glyph);
}
auto rects(const MathBox& box) {
  return itemsOf<RectItem>(box, ItemKind::rect);
}

// The first vertical variant of a glyph at least h tall (font ems at size 1).
std::uint32_t variantFor(std::uint32_t glyph, double h) {
  // The construction is dereferenced only when the base glyph is too short, so a glyph passed with
  // a larger h must have one. Variants are tried in list order and the first that reaches h is
  // taken.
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
    // A variant of 0 means that no single glyph is tall enough. The assembly is then expected to
    // use each part of the construction once, extenders included.
    ASSERT_EQ(items.size(), variant ? 1u : lm().verticalConstruction(gid('('))->parts.size());
    if (variant)
      EXPECT_EQ(items[0]->glyph, variant);
    for (const auto& item : items)
      EXPECT_TRUE(item->joinable);
    // Half of height minus depth is how far the box's middle lies above the baseline. With height
    // 1.45 and depth 0.95 it is 0.25, which has to equal the axis height.
    EXPECT_NEAR((box.height - box.depth) / 2, axis, 1e-9);
    EXPECT_GE(box.height + box.depth, c.size - 1e-9);
  }
}

TEST(LayoutII, SumInDisplayAndText) {
  const std::uint32_t sum = gid(0x2211);
  const auto construction = lm().verticalConstruction(sum);
  // The largest variant is the fallback when no variant reaches the display minimum; otherwise the
  // loop replaces it with the first one that does. In text style the unstretched glyph is
  // expected.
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
    // The parts of a display fraction keep size 1, while those of a text-style fraction drop to
    // script size, so their metrics need this factor.
    const double ns = display ? 1 : scale;
    const GlyphMetrics& na = metrics(g[0]->glyph);
    const GlyphMetrics& db = metrics(g[1]->glyph);
    // The numerator rises by the font's standard shift, or by more if its depth would come too
    // close to the rule. The second value stacks the rule's top edge (a + t / 2), the minimum gap
    // and the scaled depth.
    const double u = std::max(
        constant(display ? "fractionNumeratorDisplayStyleShiftUp" : "fractionNumeratorShiftUp"),
        a + t / 2 +
            constant(display ? "fractionNumDisplayStyleGapMin" : "fractionNumeratorGapMin") +
            na.depth * ns);
    // The rule's bottom edge lies a - t / 2 above the baseline, and that distance is already
    // available to the denominator, hence the subtraction. With height 0.7, gap 0.12, a = 0.25 and
    // t = 0.04 the second value is 0.7 + 0.12 - 0.25 + 0.02 = 0.59.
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
    // A rectangle's y is its top edge, so a rule centred on the axis starts half its thickness
    // above it.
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
  // Only the null delimiter space stands before the numerator. Were it centred over the wider x+1,
  // its x would be larger.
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
  // The rule has to start exactly where the sign's advance ends, or the two would show a gap or an
  // overlap.
  EXPECT_NEAR(r[0]->x, metrics(g[0]->glyph).advance, 1e-9);
  const GlyphMetrics& x = metrics(gid(0x1D465));
  // The top of the rule must clear the radicand by at least the display gap plus the rule's own
  // thickness. This is a lower bound only, so a taller sign still passes.
  EXPECT_GE(-r[0]->y, x.height + constant("radicalDisplayStyleVerticalGap") + t - 1e-9);

  // \leftroot moves only the degree.
  const auto degreeRow = [](double left) {
    auto space = node<SpaceNode>();
    space->command = u"\\leftroot";
    space->amount = MathLength{left, LengthUnit::mu};
    return row({space, sym(u"n")});
  };
  // Both trees hold a \leftroot node, one of them with amount 0, so they differ in nothing but the
  // distance.
  const auto root = [&](double left) {
    auto sqrt = node<SqrtNode>();
    sqrt->body = row({sym(u"x")}, true);
    sqrt->index = degreeRow(left);
    LayoutRun r(LayoutRun::tree({sqrt}));
    return glyphs(r.box());
  };
  const auto plain = root(0), moved = root(2);
  // There are 18 mu to the em, so 2 mu move the degree 0.111 em to the left, while the sign in
  // moved[1] must stay where it was.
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
    // The superscript's shift is the larger of the standard one and the one that keeps its bottom
    // edge at the required minimum above the baseline.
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
    // The prime is set at full size instead of script size, and the width checked next contains no
    // space after the script.
    EXPECT_EQ(g[1]->size, 1);
    EXPECT_NEAR(run.box().width, xm.advance + xm.italicCorrection + metrics(g[1]->glyph).advance,
                1e-9);
  }
  {
    LayoutRun run(u"x''^2");
    // The four glyphs are the base, two primes and the 2, so the explicit superscript joins the
    // primes instead of replacing them.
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
    // The empty group contributes no glyph, which leaves the two scripts and the X.
    ASSERT_EQ(g.size(), 3u);
  }
  {
    LayoutRun limits(u"\\sum_{i=1}^{n}");
    LayoutRun side(u"\\sum\\nolimits_{i=1}^{n}");
    // Limits stack above and below the sign, which makes the box taller but narrower than the same
    // scripts set at the side.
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
  // The hat is shifted so that its attachment point falls on that of the base, which for a slanted
  // letter need not be the middle of its advance.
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
  // The tolerance is two percent of the 1.5 em minimum length: a stretched arrow may stop at 0.98
  // of its target.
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
  // Asking for slightly more than the largest variant leaves the assembly as the only way to reach
  // the target, hence more than one item.
  const MathBox above = stretchVertically(assembler, brace, {}, largest + 0.01, 1);
  EXPECT_GT(above.itemCount(), 1u);
  EXPECT_GE(above.height, largest + 0.01 - 1e-9);
  EXPECT_EQ(above.depth, 0);
  // The enormous target shows the limit on repetition: each extender is used 500 times and no
  // more. A construction with three fixed parts and two extenders would give 3 + 500 * 2 = 1003
  // items.
  const MathBox huge = glyphAssemblyBox(assembler, *construction, {}, true, 1e9, 1);
  std::size_t extenders = 0, parts = 0;
  for (const auto& part : construction->parts)
    (part.extender ? extenders : parts)++;
  EXPECT_EQ(huge.itemCount(), parts + 500 * extenders);
  // Zero, negative and NaN targets must not start an assembly; a single glyph or nothing is
  // accepted.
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
      // The heights are the borders between kerns, so n heights separate n + 1 kerns, and a table
      // without heights still has one.
      ASSERT_EQ(table->kerns.size(), table->heights.size() + 1);
      EXPECT_EQ(kernAtHeight(*table, -1e9), table->kerns.front());
      EXPECT_EQ(kernAtHeight(*table, 1e9), table->kerns.back());
      // NaN has to end up in the topmost interval, just like a very large height.
      EXPECT_EQ(kernAtHeight(*table, std::nan("")), table->kerns.back());
      if (!table->heights.empty()) {
        // A height equal to a border belongs to the interval above it, so the first border already
        // selects the second kern.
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

// Fractions in script style: the constants of that style, the parts a style smaller.
TEST(LayoutII, FractionInScriptStyle) {
  LayoutRun run(u"\\scriptstyle\\frac{a}{b}", false);
  const auto g = glyphs(run.box());
  ASSERT_EQ(g.size(), 2u);
  const double s = constant("scriptPercentScaleDown");
  const double ss = constant("scriptScriptPercentScaleDown");
  const double t = constant("fractionRuleThickness") * s;
  const double a = constant("axisHeight") * s;
  // The fraction itself is in script style, so its constants and rule are scaled by s, but the
  // numerator's depth is scaled by ss, the size at which its glyph is drawn.
  const double u = std::max(
      constant("fractionNumeratorShiftUp") * s,
      a + t / 2 + constant("fractionNumeratorGapMin") * s + metrics(g[0]->glyph).depth * ss);
  EXPECT_NEAR(g[0]->y, -u, 1e-9);
  EXPECT_NEAR(g[0]->size, ss, 1e-12);
  EXPECT_NEAR(g[1]->size, ss, 1e-12);
  const auto r = rects(run.box());
  ASSERT_EQ(r.size(), 1u);
  EXPECT_NEAR(r[0]->x, 0.12 * s, 1e-12);
  EXPECT_NEAR(r[0]->height, t, 1e-12);
}

// \genfrac with thickness 0 keeps the fraction constants and draws no rule.
TEST(LayoutII, GenfracWithoutRule) {
  LayoutRun ruled(u"\\frac{a}{b}");
  LayoutRun bare(u"\\genfrac{}{}{0pt}{}{a}{b}");
  const auto g = glyphs(bare.box());
  ASSERT_EQ(g.size(), 2u);
  EXPECT_TRUE(rects(bare.box()).empty());
  const double a = constant("axisHeight");
  const double u =
      std::max(constant("fractionNumeratorDisplayStyleShiftUp"),
               a + constant("fractionNumDisplayStyleGapMin") + metrics(g[0]->glyph).depth);
  EXPECT_NEAR(g[0]->y, -u, 1e-9);
  // Dropping the rule must not change the horizontal layout: the null delimiter spaces and the
  // width of the parts remain.
  EXPECT_NEAR(bare.box().width, ruled.box().width, 1e-9);
}

TEST(LayoutII, RootDegree) {
  LayoutRun run(u"\\sqrt[3]{x}");
  const auto g = glyphs(run.box());
  ASSERT_EQ(g.size(), 3u);  // the degree, the sign, the radicand
  const double p = constant("radicalDegreeBottomRaisePercent");
  const GlyphMetrics& sign = metrics(g[1]->glyph);
  // The glyph's y is added because the sign may be shifted vertically; the sum is how far it
  // reaches below the baseline.
  const double signDepth = sign.depth + g[1]->y;
  // The degree's baseline lies the fraction p of the sign's full height above the sign's lowest
  // point. With p = 0.6, a full height of 1.2 and a depth of 0.2 it is 0.72 - 0.2 = 0.52 above the
  // baseline, so y is -0.52.
  EXPECT_NEAR(g[0]->y, -(p * (sign.height + sign.depth) - signDepth), 1e-9);
  EXPECT_NEAR(g[0]->size, constant("scriptScriptPercentScaleDown"), 1e-12);
  const double kb = constant("radicalKernBeforeDegree");
  const double ka = constant("radicalKernAfterDegree");
  // This is where the sign would start after the degree and both kerns. The kern after the degree
  // can be negative and pull j below zero; the whole root then moves right by -j. With j = -0.07
  // the sign starts at 0 and the degree at kb + 0.07.
  const double j = kb + metrics(g[0]->glyph).advance * g[0]->size + ka;
  EXPECT_NEAR(g[0]->x, kb + std::max(0.0, -j), 1e-9);
  EXPECT_NEAR(g[1]->x, j + std::max(0.0, -j), 1e-9);
  EXPECT_GE(g[0]->x, 0);
}

TEST(LayoutII, AccentAttachment) {
  const struct {
    const char16_t* source;
    double attachment;  // where the hat's own attachment lands
  } cases[] = {
      {u"\\hat{x}", metrics(gid(0x1D465)).topAccentAttachment},
      // A group that holds a group is no single symbol: its centre counts.
      {u"\\hat{{x}}", metrics(gid(0x1D465)).advance / 2},
      {u"\\hat{xy}", LayoutRun(u"xy").box().width / 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    LayoutRun run(c.source);
    const auto g = glyphs(run.box());
    ASSERT_GE(g.size(), 2u);
    // The accent is emitted after its base, so the hat is the last glyph whatever the base
    // contains.
    const auto& hat = *g.back();
    EXPECT_NEAR(hat.x + metrics(hat.glyph).topAccentAttachment, c.attachment, 1e-9);
  }
}

// Wider than the largest hat: the largest variant's outline scaled to the base's width.
TEST(LayoutII, WideHatScalesTheLargestVariant) {
  const std::u16string base(20, u'x');
  LayoutRun run(u"\\widehat{" + base + u"}");
  const auto& items = run.box().itemList();
  const auto path = std::find_if(items.begin(), items.end(),
                                 [](const ItemPtr& i) { return i->kind() == ItemKind::path; });
  ASSERT_NE(path, items.end());
  const auto& item = static_cast<const PathItem&>(**path);
  ASSERT_TRUE(item.outline);
  const auto construction = lm().horizontalConstruction(gid(0x0302));
  // Without parts there is no assembly to fall back on, which is why a base this wide needs a
  // scaled outline.
  ASSERT_TRUE(construction && construction->parts.empty());
  EXPECT_EQ(item.outline->glyph, construction->variants.back().first);
  const double w = LayoutRun(base).box().width;
  // The outline is in font units, so the horizontal factor combines the stretch with the
  // conversion to ems. For w = 11, a variant advance of 2 and 1000 units per em it is 11 / 2 /
  // 1000 = 0.0055.
  EXPECT_NEAR(item.outline->transform.a,
              w / construction->variants.back().second / lm().unitsPerEm(), 1e-12);
}

TEST(LayoutII, NamedOperatorLimits) {
  LayoutRun run(u"\\lim_{x\\to 0}");
  const MathBox& box = run.box();
  const auto& items = box.itemList();
  ASSERT_FALSE(items.empty());
  // "lim" stays on the baseline, the limit goes below it.
  const auto g = glyphs(box);
  // Three letters of the operator come first, then x, the arrow and 0, so index 3 is the first
  // glyph of the limit.
  ASSERT_EQ(g.size(), 6u);
  for (std::size_t i = 0; i < g.size(); ++i)
    EXPECT_EQ(g[i]->y > 0, i >= 3) << i;
  EXPECT_NEAR(box.depth, g[3]->y + LayoutRun(u"{\\scriptstyle x\\to 0}").box().depth + 0.1, 1e-9);
  LayoutRun side(u"\\textstyle\\lim_{x\\to 0}", false);
  // In text style the limit becomes an ordinary subscript, which does not reach as far down.
  EXPECT_LT(side.box().depth, box.depth);
}

TEST(LayoutII, BraceLabels) {
  const double drop = constant("stretchStackBottomShiftDown");
  // A subscript under an underbrace sits at least the stretch-stack drop below it.
  LayoutRun under(u"\\underbrace{a+b}_{n}");
  EXPECT_GE(glyphs(under.box()).back()->y, drop - 1e-9);
  // \underbrace{x}^{a}_{b} uses the limit placement: 0.1 em beyond both limits.
  LayoutRun limits(u"\\underbrace{x}^{a}_{b}");
  const auto g = glyphs(limits.box());
  ASSERT_GE(g.size(), 4u);
  const double scale = constant("scriptPercentScaleDown");
  const auto& a = *g[g.size() - 2];
  const auto& b = *g.back();
  EXPECT_LT(a.y, 0);
  EXPECT_NEAR(limits.box().height, -a.y + metrics(a.glyph).height * scale + 0.1, 1e-9);
  EXPECT_NEAR(limits.box().depth, b.y + metrics(b.glyph).depth * scale + 0.1, 1e-9);
  // A label wider than the brace widens the box and centres the brace.
  LayoutRun wide(u"\\overbrace{x}^{aaaaaaaaaa}");
  EXPECT_GT(wide.box().width, 10 * metrics(gid(0x1D44E)).advance * scale - 1e-9);
}

TEST(LayoutII, ArrowLabelsOfSeveralWidths) {
  for (const int n : {0, 1, 4, 12}) {
    SCOPED_TRACE(n);
    const std::u16string label(n, u'a');
    LayoutRun run(u"\\xrightarrow{" + label + u"}");
    const double labelWidth = LayoutRun(u"{\\scriptstyle " + label + u"}").box().width;
    // The arrow is asked to be 0.7 em longer than its label, but never shorter than 1.5 em. A 3 em
    // label gives a target of 3.7, so widths from 3.626 to 3.7 pass.
    const double target = std::max(1.5, labelWidth + 0.7);
    const MathBox& box = run.box();
    EXPECT_GE(box.width, 0.98 * target - 1e-9);
    EXPECT_LE(box.width, target + 1e-9);
    if (n > 0) {
      const auto g = glyphs(box);
      // The arrow is drawn at size 1 and the label in script size, so the first smaller glyph is
      // where the label begins.
      const auto first =
          std::find_if(g.begin(), g.end(), [](const auto& item) { return item->size < 1; });
      ASSERT_NE(first, g.end());
      EXPECT_NEAR((*first)->x, (box.width - labelWidth) / 2, 1e-9);  // centred
    }
  }
}

TEST(LayoutII, MiddleSizedLikeTheFences) {
  const GlyphAssembler assembler(lm());
  const double a = constant("axisHeight");
  const auto size = [&](const MathBox& content) {
    // Delta is the content's farther reach from the axis, and a fence centred there must cover it
    // on both sides. It may fall short by 9.9 percent or by 0.5 em, whichever leaves the larger
    // size. For delta = 1.09 the choices are 1.964 and 1.68, so 1.964 is used.
    const double delta = std::max(content.height - a, content.depth + a);
    return std::max(0.901 * 2 * delta, 2 * delta - 0.5);
  };
  const auto expected = [&](char32_t c, double s) {
    return glyphs(stretchVertically(assembler, gid(c), {}, s, 1)).front()->glyph;
  };
  LayoutRun run(u"\\left(\\frac{a}{b}\\middle|c\\right)");
  const double s = size(LayoutRun(u"\\frac{a}{b}").box());
  std::vector<std::uint32_t> fences;
  for (const auto& item : glyphs(run.box())) {
    // The joinable flag separates the delimiters from the letters, so the list holds the left,
    // middle and right fence in order.
    if (item->joinable)
      fences.push_back(item->glyph);
  }
  EXPECT_EQ(fences,
            (std::vector<std::uint32_t>{expected('(', s), expected('|', s), expected(')', s)}));
  // An empty group: its delimiters are sized for twice the axis height.
  LayoutRun empty(u"\\left(\\right)");
  const auto g = glyphs(empty.box());
  ASSERT_EQ(g.size(), 2u);
  // An empty box has no height or depth, so delta is the axis height itself. With a = 0.25 the
  // requested size is 0.901 * 0.5 = 0.4505.
  EXPECT_EQ(g[0]->glyph, expected('(', size(emptyBox())));
}

TEST(LayoutII, AssemblyOneExtenderSpreadsTheExcess) {
  const GlyphAssembler assembler(lm());
  const auto construction = lm().verticalConstruction(gid('('));
  ASSERT_TRUE(construction);
  ASSERT_EQ(construction->parts.size(), 3u);
  const double m = lm().faceMinConnectorOverlap();
  const auto& p = construction->parts;
  // This is the length of the two end parts alone, joined with the smallest permitted overlap. A
  // target above it needs the extender.
  const double fixed = p[0].fullAdvance + p[2].fullAdvance - m;
  const double all = p[0].fullAdvance + p[1].fullAdvance + p[2].fullAdvance;
  // Two parts can overlap by no more than the shorter of the connectors that meet. The second case
  // uses this limit for both joints, so all - 2 * cap is the shortest assembly of three parts.
  const double cap = std::min(p[0].endConnectorLength, p[1].startConnectorLength);
  const struct {
    double target;
    double height;
  } cases[] = {
      // The excess split over the two joints.
      {fixed + 0.1, fixed + 0.1},
      // Joints capped by their connectors: the assembly stays longer than asked.
      {all - 2 * cap - 0.05, all - 2 * cap},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const MathBox box = glyphAssemblyBox(assembler, *construction, {}, true, c.target, 1);
    ASSERT_EQ(box.itemCount(), 3u);
    EXPECT_NEAR(box.height, c.height, 1e-9);
    EXPECT_EQ(box.depth, 0);
  }
}

TEST(LayoutII, ScaledGlyphBoxStretchesTheOutline) {
  const std::uint32_t g = gid(0x23D0);
  ASSERT_NE(g, 0u);
  LayoutStyle style;
  style.face = &lm();
  const auto box = scaledGlyphBox(lm(), g, style, {}, 5);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->height, 5);
  EXPECT_EQ(box->depth, 0);
  const auto& path = static_cast<const PathItem&>(*box->itemList().front());
  // The bounds start inverted, so the first segment that has a y sets both. Segment types without
  // a y member are skipped by the requires test.
  double top = INFINITY, bottom = -INFINITY;
  for (const PathSegment& segment : path.segments()) {
    std::visit(
        [&](const auto& s) {
          if constexpr (requires { s.y; }) {
            top = std::min(top, s.y);
            bottom = std::max(bottom, s.y);
          }
        },
        segment);
  }
  // The stretched outline must fill the box exactly, from 5 em above the baseline down to the
  // baseline itself.
  EXPECT_NEAR(top, -5, 1e-6);
  EXPECT_NEAR(bottom, 0, 1e-6);
}

TEST(LayoutII, NestedToTheParserLimit) {
  for (const bool scripts : {false, true}) {
    SCOPED_TRACE(scripts);
    // Depth 2 gives x^{x^{x}} for scripts and \frac{\frac{x}{y}}{y} for fractions, so each level
    // adds one group inside the previous one.
    const auto nested = [&](int depth) {
      std::u16string source;
      for (int i = 0; i < depth; ++i)
        source += scripts ? u"x^{" : u"\\frac{";
      source += u"x";
      for (int i = 0; i < depth; ++i)
        source += scripts ? u"}" : u"}{y}";
      return source;
    };
    // The deepest nesting the parser accepts.
    int accepted = 1, refused = 400;
    // The bisection narrows the range until accepted and refused are neighbours. It relies on
    // depth 1 parsing without diagnostics and depth 400 producing some, since neither starting
    // value is tried in the loop.
    while (refused - accepted > 1) {
      const int depth = (accepted + refused) / 2;
      (parseMath(nested(depth), viewParserOptions()).diagnostics.empty() ? accepted : refused) =
          depth;
    }
    const std::u16string source = nested(accepted);
    // This confirms that the upper bound is really refused, which also covers the case where it
    // never moved from 400.
    ASSERT_FALSE(parseMath(nested(refused), viewParserOptions()).diagnostics.empty());
    LayoutRun run(source);
    EXPECT_GT(run.box().width, 0);
    EXPECT_TRUE(std::isfinite(run.box().height));
  }
}

}  // namespace
}  // namespace karvex
