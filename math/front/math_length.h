// Lengths as written in a formula: a value in its written unit.
#pragma once

#include <string>
#include <string_view>

namespace karvex {

enum class LengthUnit { pt, mm, cm, inch, bp, pc, dd, cc, nd, nc, sp, px, em, ex, mu };

inline constexpr int kLengthUnitCount = 15;

// Unit as written in source ("in" for inch).
std::u16string_view unitName(LengthUnit unit);
// "LengthUnit.pt", "LengthUnit.in", ...
std::u16string toString(LengthUnit unit);

struct MathLength {
  double value = 0;
  LengthUnit unit = LengthUnit::pt;

  // NaN values compare unequal to everything, as with plain doubles.
  friend bool operator==(const MathLength&, const MathLength&) = default;
};

// The written value followed by the unit, e.g. "2.5in"; infinite and NaN
// values read "16383.99999pt".
std::u16string toString(const MathLength& length);

// The written number of a length (without the unit); shared with the
// dimension text forms.
std::u16string lengthNumberText(double value);

}  // namespace karvex
