// Colours as 32-bit ARGB values.
#pragma once

#include <cstdint>
#include <string>

namespace karvex {

struct MathColor {
  // Opaque black, so a default colour is visible.
  std::uint32_t argb = 0xff000000u;

  // The narrowing cast keeps the low eight bits, so the accessors need no mask.
  std::uint8_t alpha() const { return static_cast<std::uint8_t>(argb >> 24); }
  std::uint8_t red() const { return static_cast<std::uint8_t>(argb >> 16); }
  std::uint8_t green() const { return static_cast<std::uint8_t>(argb >> 8); }
  std::uint8_t blue() const { return static_cast<std::uint8_t>(argb); }

  static MathColor fromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    // Each byte is widened before shifting, because a promoted int could overflow at 24 bits. Red
    // 255 alone, with default alpha, gives 0xffff0000.
    return MathColor{(std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) |
                     std::uint32_t(b)};
  }

  friend bool operator==(const MathColor&, const MathColor&) = default;
};

// "#rrggbb", then "aa" when the colour is not opaque.
std::u16string toString(const MathColor& color);

}  // namespace karvex
