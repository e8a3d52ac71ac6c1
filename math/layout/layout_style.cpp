/*
 * Resolves sizes in layers: styleScale reads a fraction from the face, styleEm multiplies it by
 * the style's size, and dimensionToEm and mathConstant scale by that em. Constants are looked up
 * by name, and the ending of the name decides how the stored integer is converted.
 */
#include "math/layout/layout_style.h"

#include <algorithm>
#include <cmath>

#include "math/front/tex_dimension.h"

namespace karvex {

double styleScale(const LayoutStyle& style) {
  switch (style.style) {
    case MathStyle::script:
      return rawMathConstant(*style.face, "scriptPercentScaleDown");
    case MathStyle::scriptScript:
      return rawMathConstant(*style.face, "scriptScriptPercentScaleDown");
    default:
      return 1.0;
  }
}

double styleEm(const LayoutStyle& style) {
  return style.size * styleScale(style);
}

// Absolute units ignore the style, so 20 pt gives 2 at any size, while 9 mu gives half of styleEm.
double dimensionToEm(const LayoutStyle& style, const MathLength& length) {
  constexpr double kLargest = 1638.399999;
  double value = 0;
  switch (length.unit) {
    case LengthUnit::em:
      value = length.value * styleEm(style);
      break;
    case LengthUnit::ex:
      value = length.value * style.face->xHeight() * styleEm(style);
      break;
    case LengthUnit::mu:
      value = length.value / 18 * styleEm(style);
      break;
    default:
      value = length.value * unitToPoints(length.unit) / 10;
      break;
  }
  // A NaN compares false with both bounds and would leave the clamp unchanged.
  if (std::isnan(value)) {
    return 0;
  }
  return std::clamp(value, -kLargest, kLargest);
}

std::int32_t mathConstantUnits(const MathConstantsTable& table, std::string_view name) {
  const auto it = table.values().find(name);
  if (it == table.values().end()) {
    throw InvalidArgumentError("name", std::string(name), "no such constant");
  }
  return it->second;
}

double rawMathConstant(MathFontFace& face, std::string_view name) {
  const double value = mathConstantUnits(face.mathTable().constants(), name);
  // A stored 70 becomes 0.7. The second ending needs its own test, since such names do not end in
  // "Percent".
  if (name.ends_with("Percent") || name.ends_with("PercentScaleDown")) {
    return value / 100;
  }
  return face.fontUnitsToEm(value);
}

double mathConstant(const LayoutStyle& style, std::string_view name) {
  return rawMathConstant(*style.face, name) * styleEm(style);
}

std::uint32_t fontGlyphId(OpenTypeFont& font, std::int64_t codePoint) {
  // Checked while still 64 bits wide: the cast would turn a negative or very large value into some
  // other code point.
  if (codePoint < 0 || codePoint > 0x10FFFF) {
    return 0;
  }
  return font.fontGlyphId(static_cast<std::uint32_t>(codePoint));
}

std::uint32_t faceGlyphId(MathFontFace& face, std::int64_t codePoint) {
  return fontGlyphId(face.font(), codePoint);
}

}  // namespace karvex
