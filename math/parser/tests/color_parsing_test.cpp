/*
 * Checks colour parsing at three levels: the functions that read expressions and model values, the
 * caller's own lookup of defined colours, and the two name tables beneath. A table of cases runs
 * through one function or the other, and argbOf folds a missing colour into 0 so that success and
 * rejection are compared in the same way. Defined colours are asked first, then dvips names in
 * exact case, then SVG names in any case.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/parser/color_parsing.h"
#include "math/parser/named_colors.h"

namespace karvex {
namespace {

// 0 stands for "no colour".
std::uint32_t argbOf(const std::optional<MathColor>& color) {
  // Works as a marker because no case expects the colour 0x00000000; a fully transparent black
  // would look like a rejection here.
  return color ? color->argb : 0;
}

// An empty model sends the value to parseColorExpression, any other model to parseColorModelValue.
struct ColorCase {
  const char* model;
  const char* value;
  std::uint32_t argb;
};

// Halves round up, and alpha comes last in the input but first in the result: aabbcc00!50 mixes
// half way to opaque white, so 0, 170, 187, 204 become 127.5, 212.5, 221, 229.5 and then
// 0x80D5DDE6. For cmyk the black is added and capped, so 0.6 + 0.6 gives red 0. A leading minus
// inverts the finished mix: red!0 is white and becomes black.
TEST(ColorParsingTest, ModelsNamesHexAndMixes) {
  const std::vector<ColorCase> cases = {
      // Names: dvips in exact case, then SVG in lower case.
      {"", "Red", 0xFFFF0000},
      {"", "red", 0xFFFF0000},
      {"", "RED", 0xFFFF0000},
      {"", "Orange", 0xFFFF6321},
      {"", "orange", 0xFFFFA500},
      {"", "Tan", 0xFFDB9470},
      {"", "tan", 0xFFD2B48C},
      {"", "rebeccapurple", 0xFF663399},
      {"", "LightGoldenRodYellow", 0xFFFAFAD2},
      {"", "  teal ", 0xFF008080},
      // Hexadecimal forms.
      {"", "#ff8000", 0xFFFF8000},
      {"", "ff8000", 0xFFFF8000},
      {"", "abc", 0xFFAABBCC},
      {"", "#F0A", 0xFFFF00AA},
      {"", "aabbcc80", 0x80AABBCC},
      {"", "abcd", 0},
      {"", "#", 0},
      {"", "", 0},
      {"", "nosuch", 0},
      // Models.
      {"rgb", "1,0.5,0", 0xFFFF8000},
      {"rgb", " 0.3 , 0.3, .3 ", 0xFF4D4D4D},  // 76.5 rounds up
      {"rgb", "1,0.5", 0},
      {"rgb", "2,0,0", 0},
      {"rgb", "NaN,0,0", 0},
      {"rgb", "-0.1,0,0", 0},
      {"rgb", "1,0,0,0", 0},
      {"RGB", "255,128,0", 0xFFFF8000},
      {"RGB", "256,0,0", 0},
      {"RGB", "1.5,0,0", 0},
      {"HTML", "ff8000", 0xFFFF8000},
      {"HTML", "#ff8000", 0},
      {"HTML", "fff", 0},
      {"gray", "0.5", 0xFF808080},
      {"gray", "0", 0xFF000000},
      {"gray", "1.01", 0},
      {"gray", "0.5,0.5", 0},
      {"cmyk", "0,1,1,0", 0xFFFF0000},
      {"cmyk", "0.6,0,0,0.6", 0xFF006666},
      {"cmyk", "0,0,0,0", 0xFFFFFFFF},
      {"cmyk", "0,0,0", 0},
      {"rgb/cmyk", "1,0,0/0,1,1,0", 0xFFFF0000},
      {" rgb / cmyk", "0,0,1", 0xFF0000FF},
      {"named", "blue!50", 0xFF8080FF},
      {"Rgb", "1,0,0", 0},
      {"hsb", "0,1,1", 0},
      // Mixes and complements.
      {"", "blue!50", 0xFF8080FF},
      {"", "red!30", 0xFFFFB3B3},  // 178.5 rounds up
      {"", "red!30!blue", 0xFF4D00B3},
      {"", "red!30!blue!50", 0xFFA680D9},
      {"", "-blue", 0xFFFFFF00},
      {"", "--blue", 0xFF0000FF},
      {"", "-red", 0xFF00FFFF},
      {"", "- red!0", 0xFF000000},
      {"", "red!100", 0xFFFF0000},
      {"", "red!150", 0},
      {"", "red!x", 0},
      {"", "red!-5", 0},
      {"", "red!50!nosuch", 0},
      {"", "nosuch!50", 0},
      {"", "aabbcc00!50", 0x80D5DDE6},
  };
  for (const ColorCase& c : cases) {
    const std::u16string model = fromUtf8(c.model);
    const std::u16string value = fromUtf8(c.value);
    const std::optional<MathColor> color =
        model.empty() ? parseColorExpression(value) : parseColorModelValue(model, value);
    EXPECT_EQ(argbOf(color), c.argb) << "[" << c.model << "]{" << c.value << "}";
  }
}

TEST(ColorParsingTest, DefinedColoursComeFirst) {
  // Gives red the value of green, so that 0xFF00FF00 proves the lookup was asked before the
  // tables.
  const DefinedColorLookup lookup = [](const std::u16string& name) -> std::optional<MathColor> {
    if (name == u"mine")
      return MathColor{0xFF102030};
    if (name == u"red")
      return MathColor{0xFF00FF00};
    return std::nullopt;
  };
  EXPECT_EQ(argbOf(parseColorExpression(u"mine", lookup)), 0xFF102030u);
  EXPECT_EQ(argbOf(parseColorExpression(u"red", lookup)), 0xFF00FF00u);
  // With no second colour named, the partner is white, so 0% of mine leaves pure white.
  EXPECT_EQ(argbOf(parseColorExpression(u"mine!0", lookup)), 0xFFFFFFFFu);
  EXPECT_EQ(argbOf(parseColorExpression(u"mine!100!blue", lookup)), 0xFF102030u);
  EXPECT_EQ(argbOf(parseColorModelValue(u"named", u"mine", lookup)), 0xFF102030u);
  EXPECT_EQ(argbOf(parseColorExpression(u"mine")), 0u);
}

// The tables hold 24-bit RGB values without alpha, unlike the parsed results above.
TEST(ColorParsingTest, NamedColourTables) {
  EXPECT_EQ(kSvgColorRowCount, 148u);
  EXPECT_EQ(lookupSvgColor(u"grey"), lookupSvgColor(u"gray"));
  EXPECT_EQ(lookupSvgColor(u"DarkSlateGrey"), std::optional<std::uint32_t>(0x2F4F4F));
  EXPECT_EQ(lookupSvgColor(u"aliceblue"), std::optional<std::uint32_t>(0xF0F8FF));
  EXPECT_EQ(lookupSvgColor(u"yellowgreen"), std::optional<std::uint32_t>(0x9ACD32));
  EXPECT_EQ(lookupDvipsColor(u"GreenYellow"), std::optional<std::uint32_t>(0xD9FF4F));
  EXPECT_EQ(lookupDvipsColor(u"White"), std::optional<std::uint32_t>(0xFFFFFF));
  EXPECT_EQ(lookupDvipsColor(u"red"), std::nullopt);
}

}  // namespace
}  // namespace karvex
