// The two math fonts held as data in the program: Latin Modern Math 1.959 (default face) and
// STIX Two Math 2.12 b168 (fallback face).
#pragma once

#include <cstdint>
#include <span>

#include "math/render/font/math_font_face.h"

namespace karvex {

std::span<const std::uint8_t> defaultMathFontBytes();
std::span<const std::uint8_t> fallbackMathFontBytes();

// Built on first use and kept for the life of the process. A failed build throws and is tried
// again at the next request.
MathFontFace& defaultMathFontFace();
MathFontFace& fallbackMathFontFace();

}  // namespace karvex
