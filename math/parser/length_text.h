// Lengths written as text ("2.5pt", " -,5 em ") and the check against TeX's largest
// dimension.
#pragma once

#include <optional>
#include <string_view>

#include "math/front/math_length.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// The whole text as one length: blanks, a run of signs, a number (a comma counts as the
// decimal point) and a two-letter unit ("in" for inches). Reports nothing.
std::optional<MathLength> parseLengthText(std::u16string_view text);

// The length, or the length clamped to "\maxdimen" (16383.99999 pt) in its own unit; reports
// "dimensionTooLarge" at the token when one is given.
MathLength checkLength(MathParser& parser, const MathLength& length,
                       const TexToken* token = nullptr);

}  // namespace karvex
