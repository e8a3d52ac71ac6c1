/*
 * Pins down the small value types of the math front end: spans, lengths, colours, diagnostics and
 * parser options. The tests fix their text forms exactly and check which fields take part in
 * equality and hashing. They share no state, so each can be read and changed alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <unordered_set>

#include "math/front/math_color.h"
#include "math/front/math_diagnostic.h"
#include "math/front/math_length.h"
#include "math/front/math_parser_options.h"
#include "math/front/source_span.h"

namespace karvex {
namespace {

// The order of the arguments does not matter, and the gap from 2 to 3 is covered. In the set, the
// repeated span collapses while {2, 1} stays distinct from {1, 2}, which leaves two entries.
TEST(SourceSpanTest, MergeCoversBothAndTheGap) {
  EXPECT_EQ(mergeSourceSpans({3, 5}, {1, 2}), (SourceSpan{1, 5}));
  EXPECT_EQ(mergeSourceSpans({1, 2}, {3, 5}), (SourceSpan{1, 5}));
  EXPECT_EQ(mergeSourceSpans({2, 4}, {2, 4}), (SourceSpan{2, 4}));
  EXPECT_EQ(toString(SourceSpan{4, 10}), u"[4, 10)");
  std::unordered_set<SourceSpan> set{{1, 2}, {1, 2}, {2, 1}};
  EXPECT_EQ(set.size(), 2u);
}

// Numbers print without an exponent and with at most five decimals: 0.00004 survives, while
// 0.000004 rounds to 0 and drops its minus sign. Infinities and NaN print as the limit
// 16383.99999, and the unit becomes pt even when em was written. NaN takes the positive limit.
TEST(MathLengthTest, TextForms) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    MathLength length;
    const char16_t* text;
  } cases[] = {
      {{2.5, LengthUnit::inch}, u"2.5in"},
      {{3, LengthUnit::pt}, u"3pt"},
      {{1.25, LengthUnit::em}, u"1.25em"},
      {{-0.0, LengthUnit::mu}, u"0mu"},
      {{0.1, LengthUnit::cm}, u"0.1cm"},
      {{-7, LengthUnit::sp}, u"-7sp"},
      {{1e20, LengthUnit::pt}, u"100000000000000000000pt"},
      {{0.00004, LengthUnit::ex}, u"0.00004ex"},
      {{0.000004, LengthUnit::ex}, u"0ex"},
      {{-0.000004, LengthUnit::ex}, u"0ex"},
      {{-inf, LengthUnit::pt}, u"-16383.99999pt"},
      {{inf, LengthUnit::em}, u"16383.99999pt"},
      {{std::nan(""), LengthUnit::em}, u"16383.99999pt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(toString(c.length), c.text);
}

// Lengths compare by number and unit with no conversion between units. A NaN length is unequal
// even to itself, as with plain doubles.
TEST(MathLengthTest, EqualityKeepsTheWrittenUnit) {
  EXPECT_NE((MathLength{1, LengthUnit::em}), (MathLength{10, LengthUnit::pt}));
  EXPECT_EQ((MathLength{1, LengthUnit::em}), (MathLength{1, LengthUnit::em}));
  const MathLength nan{std::nan(""), LengthUnit::pt};
  EXPECT_FALSE(nan == nan);
  EXPECT_EQ(toString(LengthUnit::inch), u"LengthUnit.in");
  EXPECT_EQ(toString(LengthUnit::mu), u"LengthUnit.mu");
}

// The top byte is alpha. It is printed last, and only when it is not ff, so opaque black has six
// digits and fully transparent black has eight.
TEST(MathColorTest, TextForms) {
  EXPECT_EQ(toString(MathColor::fromRgb(0x33, 0x66, 0x99)), u"#336699");
  EXPECT_EQ(toString(MathColor::fromRgb(0x33, 0x66, 0x99, 0x80)), u"#33669980");
  EXPECT_EQ(toString(MathColor{0xff000000u}), u"#000000");
  EXPECT_EQ(toString(MathColor{0x00000000u}), u"#00000000");
}

TEST(MathDiagnosticTest, TextForm) {
  MathDiagnostic d{u"untrusted", u"M", {4, 10}, Severity::warning};
  EXPECT_EQ(toString(d), u"warning untrusted at [4, 10): M");
  d.severity = Severity::error;
  EXPECT_EQ(toString(d), u"error untrusted at [4, 10): M");
  EXPECT_EQ(toString(Severity::warning), u"Severity.warning");
}

// Besides the default limits, this checks that macros and the nested physics options both count in
// equality: changing either one on a single side makes the options differ.
TEST(MathParserOptionsTest, DefaultsEqualityAndHash) {
  MathParserOptions a;
  EXPECT_EQ(a.maxExpand, 1000);
  EXPECT_EQ(a.maxTokens, 500000);
  EXPECT_EQ(a.maxNesting, 128);
  EXPECT_EQ(a.maxNodes, 100000);
  EXPECT_EQ(a.extensions, (std::set{LatexExtension::mhchem, LatexExtension::siunitx}));
  MathParserOptions b = a;
  b.macros[u"\\R"] = u"\\mathbb{R}";
  EXPECT_NE(a, b);
  a.macros[u"\\R"] = u"\\mathbb{R}";
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::hash<MathParserOptions>()(a), std::hash<MathParserOptions>()(b));
  b.physicsOptions.arrowDel = true;
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace karvex
