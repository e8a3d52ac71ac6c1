/*
 * Turns lengths and units into source-like text, choosing a number format by magnitude and never
 * using an exponent.
 */
#include "math/front/math_length.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace karvex {

namespace {

// Indexed by the enumerator's value, so the order must match LengthUnit.
constexpr std::u16string_view kUnitNames[kLengthUnitCount] = {u"pt", u"mm", u"cm", u"in", u"bp",
                                                              u"pc", u"dd", u"cc", u"nd", u"nc",
                                                              u"sp", u"px", u"em", u"ex", u"mu"};

std::u16string widen(std::string_view s) {
  return std::u16string(s.begin(), s.end());
}

}  // namespace

std::u16string_view unitName(LengthUnit unit) {
  return kUnitNames[static_cast<int>(unit)];
}

std::u16string toString(LengthUnit unit) {
  return u"LengthUnit." + std::u16string(unitName(unit));
}

std::u16string lengthNumberText(double v) {
  // Large enough for the longest whole double in fixed form, 309 digits and a sign.
  char buffer[400];
  if (v == std::trunc(v)) {
    // Also catches negative zero, which would otherwise print its sign.
    if (v == 0)
      return u"0";
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 0);
    return widen(std::string_view(buffer, r.ptr - buffer));
  }
  if (std::fabs(v) >= 0.0001) {
    auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
    return widen(std::string_view(buffer, r.ptr - buffer));
  }
  // Tiny values are rounded to five decimals and trimmed: 0.00002 stays "0.00002", while -0.000001
  // passes through "-0.00000" and "-0" to become "0".
  auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 5);
  std::string s(buffer, r.ptr);
  while (!s.empty() && s.back() == '0')
    s.pop_back();
  if (!s.empty() && s.back() == '.')
    s.pop_back();
  if (s == "-0")
    s = "0";
  return widen(s);
}

std::u16string toString(const MathLength& length) {
  if (std::isnan(length.value) || std::isinf(length.value)) {
    // NaN compares false with zero and so takes the positive text.
    return length.value < 0 ? u"-16383.99999pt" : u"16383.99999pt";
  }
  return lengthNumberText(length.value) + std::u16string(unitName(length.unit));
}

}  // namespace karvex
