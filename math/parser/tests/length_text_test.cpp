/*
 * Checks the path of a TeX length from source text to a checked MathLength: reading a number with
 * its unit, clamping it to \maxdimen or to a finite maxSize, folding a dimension of several units
 * into one, and fetching values from registers and \arraystretch. Most tests run a table of cases
 * through one function and look at both the value and the diagnostics. Diagnostics pile up in a
 * parser, so the tables that count them build a new MathParser for each row. The last test covers
 * \smashoperator and reads the node tree instead.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "math/front/formula_expansion.h"
#include "math/front/math_node_classes.h"
#include "math/front/node_dump.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {
namespace {

// The whole text must be one length. Signs multiply, so "--+3in" is 3 and "+-3 mm" is -3; a comma
// serves as decimal point, and spaces may stand around the number and the unit. A digit is needed
// on one side of the point: "5.mm" reads as 5, ".pt" fails. Units are case sensitive, and text
// left after the unit rejects the length, so "1 inch" fails although "in" is a unit.
TEST(LengthTextTest, WholeTextLengths) {
  struct Case {
    const char16_t* text;
    std::optional<MathLength> length;
  };
  const Case cases[] = {
      {u"2.5pt", MathLength{2.5, LengthUnit::pt}},
      {u"  -,5 em ", MathLength{-0.5, LengthUnit::em}},
      {u"--+3in", MathLength{3, LengthUnit::inch}},
      {u"+-3 mm", MathLength{-3, LengthUnit::mm}},
      {u" -1,5 em ", MathLength{-1.5, LengthUnit::em}},
      {u"5.mm", MathLength{5, LengthUnit::mm}},
      {u"0pt", MathLength{0, LengthUnit::pt}},
      {u"1 mu", MathLength{1, LengthUnit::mu}},
      {u"abc", std::nullopt},
      {u"2EM", std::nullopt},
      {u"em", std::nullopt},
      {u"1", std::nullopt},
      {u"1ptx", std::nullopt},
      {u"1 inch", std::nullopt},
      {u"1xy", std::nullopt},
      {u".pt", std::nullopt},
      {u"", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseLengthText(c.text), c.length);
}

// 16384pt lies just above the limit, so the bar thickness is clamped and reported once, and the
// fraction is still built.
TEST(LengthTextTest, GenfracThicknessIsClampedToMaxdimen) {
  const MathParseResult result = parseMath(u"\\genfrac{}{}{16384pt}{}{a}{b}");
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].code, u"dimensionTooLarge");
  EXPECT_EQ(result.diagnostics[0].message,
            u"Dimension too large for \\genfrac (the largest is \\maxdimen, 16383.99999pt)");
  const auto* frac = dynamic_cast<const FracNode*>(result.root->items.at(0).get());
  ASSERT_NE(frac, nullptr);
  ASSERT_TRUE(frac->barThickness);
  EXPECT_NEAR(frac->barThickness->value, 16383.99999, 1e-6);
}

// checkLength needs a parser for its reports; the formula itself does not matter.
struct LengthCheck {
  MathLength length;
  MathLength expected;
  // True when the call with a token must leave exactly one diagnostic, false when it must leave
  // none.
  bool reported;
};

TEST(LengthTextTest, CheckLengthClampsToMaxdimen) {
  // The limit is converted into the unit of the length, which keeps its unit and sign. An em
  // counts as 10pt, so 16383.99999pt is 1638.399999em, and at 18mu to the em that is
  // 29491.199982mu. For inches it is 16383.99999 / 72.27, about 226.7, which is why 226 passes and
  // 227 does not.
  const LengthCheck cases[] = {
      {{16383, LengthUnit::pt}, {16383, LengthUnit::pt}, false},
      {{16384, LengthUnit::pt}, {16383.99999, LengthUnit::pt}, true},
      {{-20000, LengthUnit::pt}, {-16383.99999, LengthUnit::pt}, true},
      {{1638.4, LengthUnit::em}, {1638.399999, LengthUnit::em}, true},
      {{7066, LengthUnit::ex}, {1638.399999 * 2.320185614849188, LengthUnit::ex}, true},
      {{29491.2, LengthUnit::mu}, {29491.199982, LengthUnit::mu}, true},
      {{0, LengthUnit::pt}, {0, LengthUnit::pt}, false},
      {{226, LengthUnit::inch}, {226, LengthUnit::inch}, false},
      {{227, LengthUnit::inch}, {16383.99999 / 72.27, LengthUnit::inch}, true},
  };
  const TexToken token = makeToken(TokenKind::controlWord, u"\\rule", {0, 5});
  for (const LengthCheck& c : cases) {
    // A new parser per row keeps the count below at 0 or 1.
    MathParser parser(u"", MathParserOptions());
    const MathLength checked = checkLength(parser, c.length, &token);
    EXPECT_EQ(checked.unit, c.expected.unit) << toUtf8(toString(c.length));
    // The tolerance has to stay well below 1e-6, the gap between 1638.4em and its clamped value; a
    // looser one would accept an unclamped result.
    EXPECT_NEAR(checked.value, c.expected.value, 1e-9) << toUtf8(toString(c.length));
    ASSERT_EQ(parser.diagnostics().size(), c.reported ? 1u : 0u) << toUtf8(toString(c.length));
    if (c.reported) {
      EXPECT_EQ(toString(parser.diagnostics()[0]),
                u"error dimensionTooLarge at [0, 5): Dimension too large for \\rule (the largest "
                u"is \\maxdimen, 16383.99999pt)");
    }
    // Without a token the value is clamped just the same, but nothing is reported.
    MathParser silent(u"", MathParserOptions());
    EXPECT_EQ(checkLength(silent, c.length), checked);
    EXPECT_TRUE(silent.diagnostics().empty());
  }
}

TEST(LengthTextTest, CheckLengthClampsToAFiniteMaxSize) {
  MathParserOptions options;
  // maxSize is in em, so 10 allows 100pt in either direction.
  options.maxSize = 10;
  const TexToken token = makeToken(TokenKind::controlWord, u"\\hspace", {0, 7});
  MathParser parser(u"", options);
  EXPECT_EQ(checkLength(parser, {50, LengthUnit::pt}, &token), (MathLength{50, LengthUnit::pt}));
  EXPECT_EQ(checkLength(parser, {-200, LengthUnit::pt}, &token),
            (MathLength{-100, LengthUnit::pt}));
  // 20000pt breaks both limits. It comes back at the smaller one, 100pt, but adds a single
  // diagnostic, the \maxdimen error, so the three calls leave two in total.
  EXPECT_EQ(checkLength(parser, {20000, LengthUnit::pt}, &token),
            (MathLength{100, LengthUnit::pt}));
  ASSERT_EQ(parser.diagnostics().size(), 2u);
  EXPECT_EQ(toString(parser.diagnostics()[0]),
            u"warning dimensionTooLarge at [0, 7): Size for \\hspace larger than maxSize (10em); "
            u"clamped");
  EXPECT_EQ(parser.diagnostics()[1].code, u"dimensionTooLarge");
  EXPECT_EQ(parser.diagnostics()[1].severity, Severity::error);
}

// Mixed units are summed in em: 5pt + 1em gives 0.5 + 1 = 1.5em, and 1pt + 1ex + 18mu gives 0.1 +
// 0.43055 + 1 = 1.53055em. A dimension with one nonzero unit keeps that unit, and an all-zero one
// becomes 0pt. Computed values are rounded to five decimals with halves going away from zero, so
// 2.5e-5 becomes 3e-5 and -2.5e-5 becomes -3e-5.
TEST(LengthTextTest, LengthFromDimension) {
  const auto dimension = [](double pt, double em, double ex, double mu) {
    TexDimension d;
    d.pt = pt;
    d.em = em;
    d.ex = ex;
    d.mu = mu;
    return d;
  };
  struct Case {
    TexDimension dimension;
    MathLength length;
  };
  TexDimension written = dimensionFromLength({2, LengthUnit::em});
  // A dimension made from a length must give back that length as written, in inches and with all
  // seven decimals, where a computed value would be rounded to five.
  TexDimension writtenInches = dimensionFromLength({1.2345678, LengthUnit::inch});
  const Case cases[] = {
      {written, {2, LengthUnit::em}},
      {writtenInches, {1.2345678, LengthUnit::inch}},
      {dimension(5, 1, 0, 0), {1.5, LengthUnit::em}},
      {dimension(0, 0, 0, 0), {0, LengthUnit::pt}},
      {dimension(0, 0, 7066, 0), {7066, LengthUnit::ex}},
      {dimension(0, 0, 0, -3), {-3, LengthUnit::mu}},
      {dimension(16383, 0, 0, 0), {16383, LengthUnit::pt}},
      {dimension(1, 0, 1, 18), {1.53055, LengthUnit::em}},
      {dimension(0, 1.0 / 3, 0, 0), {0.33333, LengthUnit::em}},
      {dimension(2.5e-5, 0, 0, 0), {3e-5, LengthUnit::pt}},
      {dimension(-2.5e-5, 0, 0, 0), {-3e-5, LengthUnit::pt}},
  };
  for (const Case& c : cases) {
    const MathLength length = lengthFromDimension(c.dimension);
    EXPECT_EQ(length.unit, c.length.unit) << toUtf8(toString(c.length));
    EXPECT_NEAR(length.value, c.length.value, 1e-12) << toUtf8(toString(c.length));
  }
}

TEST(LengthTextTest, RegisterLengthsOnlyWhenAssigned) {
  MathParser parser(u"", MathParserOptions());
  // \arraycolsep is a known register, as the lookup below relies on, yet it yields no length until
  // something is assigned; callers can't tell this from an unknown name.
  EXPECT_FALSE(registerLength(parser, u"\\arraycolsep"));
  EXPECT_FALSE(registerLength(parser, u"\\nosuchregister"));
  const TexRegister colsep = *parser.macroStore().findRegister(u"\\arraycolsep");
  parser.macroStore().setRegisterValue(colsep, dimensionFromLength({2, LengthUnit::pt}));
  EXPECT_EQ(registerLength(parser, u"\\arraycolsep"), (MathLength{2, LengthUnit::pt}));
  const TexRegister thin = *parser.macroStore().findRegister(u"\\thinmuskip");
  TexGlue glue;
  glue.natural.mu = 5;
  // Only the natural part of a glue counts as its length; the stretch is dropped.
  glue.stretch = 1;
  parser.macroStore().setRegisterValue(thin, glue);
  EXPECT_EQ(registerLength(parser, u"\\thinmuskip"), (MathLength{5, LengthUnit::mu}));
  const TexRegister count = *parser.macroStore().findRegister(u"\\tolerance");
  parser.macroStore().setRegisterValue(count, std::int64_t{3});
  // An assigned integer register still gives nothing, since its value has no unit.
  EXPECT_FALSE(registerLength(parser, u"\\tolerance"));
}

// The factor is limited so that a 12pt row stays within \maxdimen: 16383.99999 / 12 =
// 1365.3333325, with the sign kept. Text that isn't a plain finite number gives no factor and no
// diagnostic, while "0" gives a real factor of 0, which differs from having none.
TEST(LengthTextTest, ArrayStretch) {
  struct Case {
    const char16_t* body;
    std::optional<double> factor;
    bool reported;
  };
  const Case cases[] = {
      {u"1.5", 1.5, false},
      {u" 2 ", 2.0, false},
      {u"abc", std::nullopt, false},
      {u"0", 0.0, false},
      {u"-1.25", -1.25, false},
      {u"2000", 1365.3333325, true},
      {u"-2000", -1365.3333325, true},
      {u"inf", std::nullopt, false},
      {u"1.5pt", std::nullopt, false},
  };
  const TexToken begin = makeToken(TokenKind::controlWord, u"\\begin", {0, 6});
  for (const Case& c : cases) {
    MathParser parser(u"", MathParserOptions());
    // Before the macro is defined there is no factor, so a caller can tell the default from a
    // written value.
    EXPECT_FALSE(arrayStretch(parser, begin));
    parser.macroStore().defineMacro(u"\\arraystretch", initTextMacro(c.body, 0));
    EXPECT_EQ(arrayStretch(parser, begin), c.factor) << toUtf8(c.body);
    ASSERT_EQ(parser.diagnostics().size(), c.reported ? 1u : 0u) << toUtf8(c.body);
    if (c.reported) {
      EXPECT_EQ(toString(parser.diagnostics()[0]),
                u"error dimensionTooLarge at [0, 6): \\arraystretch too large (the rows would pass "
                u"\\maxdimen)");
    }
  }
}

// The side is stored on the operator itself, which may sit below other nodes. With a braced
// argument the path is an unbraced row, then the scripts, then their base; a bare \sum is the
// operator directly. Without the optional argument the side is "lr".
TEST(MathCommandNodesTest, SmashoperatorSetsTheSide) {
  const MathParseResult result =
      parseMath(u"\\smashoperator[r]{\\sum_{i=1}^n}\\smashoperator\\sum");
  ASSERT_EQ(result.root->items.size(), 2u);
  const auto* row = dynamic_cast<const RowNode*>(result.root->items[0].get());
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->braced);
  const auto* scripts = dynamic_cast<const ScriptsNode*>(row->items.at(0).get());
  ASSERT_NE(scripts, nullptr);
  const auto* op = dynamic_cast<const OpNode*>(scripts->base.get());
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->smashSide, std::u16string(u"r"));
  const auto* bare = dynamic_cast<const OpNode*>(result.root->items[1].get());
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->smashSide, std::u16string(u"lr"));
}

}  // namespace
}  // namespace karvex
