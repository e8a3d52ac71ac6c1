// TeX dimensions, glue and the quantities that registers hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "math/front/math_length.h"
#include "math/front/tex_token.h"

namespace karvex {

// Points per unit; NaN for the font-relative em, ex and mu.
double unitToPoints(LengthUnit unit);
// The unit written exactly so ("in" for inch; no case folding).
std::optional<LengthUnit> lengthUnitByName(std::u16string_view name);

inline constexpr double kPointsPerEm = 10.0;
inline constexpr double kPointsPerEx = 4.30554;

// A scanned dimension. The three box parts are multiples of the natural
// height, depth and width of the box being sized (read only in box-dimension
// mode); other places call them the fil, fill and filll components.
struct TexDimension {
  std::optional<MathLength> sourceLength;  // as written, when read from one number and unit
  double pt = 0;
  double em = 0;
  double ex = 0;
  double mu = 0;
  double boxHeight = 0;
  double boxDepth = 0;
  double boxWidth = 0;

  // pt + 10 em + 4.30554 ex + 10/18 mu; the box parts do not count.
  double finiteTotal() const { return pt + kPointsPerEm * em + kPointsPerEx * ex + 10 * mu / 18; }

  // The seven parts; the source length is not compared.
  friend bool operator==(const TexDimension& a, const TexDimension& b) {
    return a.pt == b.pt && a.em == b.em && a.ex == b.ex && a.mu == b.mu &&
           a.boxHeight == b.boxHeight && a.boxDepth == b.boxDepth && a.boxWidth == b.boxWidth;
  }
};

// Stretch and shrink orders: 0 finite, 1 fil, 2 fill, 3 filll. Finite
// amounts are points for ordinary glue and mu for mu glue.
struct TexGlue {
  TexDimension natural;
  double stretch = 0;
  int stretchOrder = 0;
  double shrink = 0;
  int shrinkOrder = 0;

  friend bool operator==(const TexGlue&, const TexGlue&) = default;
};

using TokenList = std::vector<TexToken>;

// What a register holds or a scanner reads: an integer (a count, or scaled
// points where a dimension is expected), a dimension, a glue or a token list.
using TexQuantity = std::variant<std::int64_t, TexDimension, TexGlue, TokenList>;

// The finite total in points with five decimals, then "pt" ("12.0pt").
std::u16string toString(const TexDimension& dimension);

TexDimension dimensionFromLength(const MathLength& length);

// Conversions and arithmetic.
std::int64_t quantityToScaledPoints(const TexQuantity& q);
TexDimension toDimension(const TexQuantity& q);
TexGlue toGlue(const TexQuantity& q);
TexDimension scaleDimension(const TexDimension& d, double f);
TexGlue scaleGlue(const TexGlue& g, double f);
TexQuantity scaleValue(const TexQuantity& q, double f);
TexQuantity addValues(const TexQuantity& a, const TexQuantity& b, int sign);
TexDimension addDimensions(const TexDimension& a, const TexDimension& b);
TexGlue addGlue(const TexGlue& a, const TexGlue& b);
bool isZeroDimension(const TexDimension& d);

// Round to the nearest integer, halves away from zero, saturating at the
// limits of the integer type (and NaN reading as 0).
std::int64_t roundToInteger(double value);

std::size_t hashValue(const TexDimension& d);
std::size_t hashValue(const TexGlue& g);

}  // namespace karvex

template <>
struct std::hash<karvex::TexDimension> {
  std::size_t operator()(const karvex::TexDimension& d) const noexcept {
    return karvex::hashValue(d);
  }
};

template <>
struct std::hash<karvex::TexGlue> {
  std::size_t operator()(const karvex::TexGlue& g) const noexcept { return karvex::hashValue(g); }
};
