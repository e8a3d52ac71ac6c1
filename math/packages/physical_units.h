// Physical quantities in plain notation ("1.2e3 kJ/mol"), as "\pu" writes them: numbers
// with powers of ten, upright units, exponents, products and fractions.
#pragma once

#include <string>
#include <string_view>

namespace karvex {

std::u16string expandPhysicalUnit(std::u16string_view text);
// A unit expression; a fraction when the text contains "//".
std::u16string unitsToTex(std::u16string_view text);
// A unit list without "//".
std::u16string unitListToTex(std::u16string_view text);

}  // namespace karvex
