#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "math/front/math_node_classes.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {
namespace {

TEST(LengthTextTest, WholeTextLengths) {
  struct Case {
    const char16_t* text;
    std::optional<MathLength> length;
  };
  const Case cases[] = {
      {u"2.5pt", MathLength{2.5, LengthUnit::pt}},
      {u"  -,5 em ", MathLength{-0.5, LengthUnit::em}},
      {u"--+3in", MathLength{3, LengthUnit::inch}},
      {u"5.mm", MathLength{5, LengthUnit::mm}},
      {u"0pt", MathLength{0, LengthUnit::pt}},
      {u"1 mu", MathLength{1, LengthUnit::mu}},
      {u"abc", std::nullopt},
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
