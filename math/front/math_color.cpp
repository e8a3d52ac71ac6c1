/*
 * Writes a colour as lowercase hex with alpha moved from the top byte to the end: argb 0x80ff0000
 * becomes "#ff000080".
 */
#include "math/front/math_color.h"

namespace karvex {

namespace {
void appendHex(std::u16string& out, std::uint32_t value, int digits) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  for (int i = digits - 1; i >= 0; --i)
    out += kDigits[(value >> (4 * i)) & 0xf];
}
}  // namespace

std::u16string toString(const MathColor& color) {
  std::u16string out = u"#";
  appendHex(out, color.argb & 0xffffffu, 6);
  if (color.alpha() != 255)
    appendHex(out, color.alpha(), 2);
  return out;
}

}  // namespace karvex
