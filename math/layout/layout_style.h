// Styles and lengths of the layout: the em of a style, TeX lengths in ems, the MATH
// constants read by their OpenType names, and glyph ids of code points.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "math/front/math_length.h"
#include "math/layout/layout_types.h"
#include "math/render/font/math_font_face.h"
#include "math/render/font/open_type_font.h"

namespace karvex {

// An invalid argument with the parameter's name and the value given.
class InvalidArgumentError : public std::invalid_argument {
 public:
  InvalidArgumentError(std::string parameter, std::string value, const std::string& message)
      : std::invalid_argument(message),
        parameter_(std::move(parameter)),
        value_(std::move(value)) {}
  const std::string& parameter() const { return parameter_; }
  const std::string& value() const { return value_; }

 private:
  std::string parameter_;
  std::string value_;
};

// 1 for display and text; the face's script scale-downs below.
double styleScale(const LayoutStyle& style);
// One em of the style: size factor times styleScale.
double styleEm(const LayoutStyle& style);
// pt and the other absolute units by TeX's factors (10 pt = 1 em), mu as 1/18 em, em, ex as
// the face's x-height; clamped to ±1638.399999, NaN gives 0.
double dimensionToEm(const LayoutStyle& style, const MathLength& length);

// The stored value of a MathConstants name; InvalidArgumentError("name", name,
// "no such constant") for a name the table lacks.
std::int32_t mathConstantUnits(const MathConstantsTable& table, std::string_view name);
// Percentages as fractions, every other constant in ems of the font.
double rawMathConstant(MathFontFace& face, std::string_view name);
// The constant in ems of the base size at the style.
double mathConstant(const LayoutStyle& style, std::string_view name);

// The glyph of a code point, 0 when the font lacks it (also for a negative code point or one
// beyond U+10FFFF).
std::uint32_t fontGlyphId(OpenTypeFont& font, std::int64_t codePoint);
std::uint32_t faceGlyphId(MathFontFace& face, std::int64_t codePoint);

}  // namespace karvex
