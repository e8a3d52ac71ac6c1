/*
 * Exposes two font files linked into the program, as raw byte spans and as faces parsed on demand,
 * each face kept in its own static slot.
 */
#include "math/render/font/embedded_math_fonts.h"

#include <memory>

extern "C" {
extern const std::uint8_t karvex_latinmodern_math_otf[];
extern const std::uint8_t karvex_latinmodern_math_otf_end[];
extern const std::uint8_t karvex_stix_two_math_otf[];
extern const std::uint8_t karvex_stix_two_math_otf_end[];
}

namespace karvex {

namespace {

// If parsing throws, the assignment never happens and the slot stays empty, which is what lets a
// later call try again.
MathFontFace& faceOf(std::shared_ptr<MathFontFace>& slot, std::span<const std::uint8_t> bytes) {
  if (!slot) {
    slot = mathFaceFromBytes(bytes);
  }
  return *slot;
}

}  // namespace

std::span<const std::uint8_t> defaultMathFontBytes() {
  return {karvex_latinmodern_math_otf, karvex_latinmodern_math_otf_end};
}

std::span<const std::uint8_t> fallbackMathFontBytes() {
  return {karvex_stix_two_math_otf, karvex_stix_two_math_otf_end};
}

MathFontFace& defaultMathFontFace() {
  static std::shared_ptr<MathFontFace> face;
  return faceOf(face, defaultMathFontBytes());
}

MathFontFace& fallbackMathFontFace() {
  static std::shared_ptr<MathFontFace> face;
  return faceOf(face, fallbackMathFontBytes());
}

}  // namespace karvex
