// Lengths of the syntax tree: lengths written as text ("2.5pt", " -,5 em "), scanned
// dimensions and size arguments turned into lengths, register lengths, and the check against
// TeX's largest dimension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "math/front/math_length.h"
#include "math/front/tex_dimension.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// The whole text as one length: blanks, a run of signs, a number (a comma counts as the
// decimal point) and a two-letter unit ("in" for inches). Reports nothing.
std::optional<MathLength> parseLengthText(std::u16string_view text);

// The length, or the length clamped to "\maxdimen" (16383.99999 pt) in its own unit; reports
// "dimensionTooLarge" at the token when one is given. A finite maxSize of the options clamps
// too, with a warning.
MathLength checkLength(MathParser& parser, const MathLength& length,
                       const TexToken* token = nullptr);

// A scanned dimension as one length: as written when it was one length, else its one non-zero
// component, else em for a mix (0 pt when all are zero); five decimals, halves away from zero.
MathLength lengthFromDimension(const TexDimension& dimension);

// A size argument (braced, bracketed with the flag, or written inline) read as glue: its
// checked natural size, or nothing when no size could be read.
std::optional<MathLength> parseLengthArgument(MathParser& parser, const TexToken& token,
                                              bool bracketed = false);

// The gap after "\\": an optional "*", then a bracketed size when "[" follows.
std::optional<MathLength> parseOptionalStarredLength(MathParser& parser);

// A width written as text ("2cm"), checked; nothing when the text is no length.
std::optional<MathLength> parseWidthText(MathParser& parser, std::u16string_view text,
                                         const TexToken& token);

// The length of a dimension or glue register, only when the formula assigned it.
std::optional<MathLength> registerLength(MathParser& parser, const std::u16string& name);

// The factor of "\arraystretch" when it is a text macro holding a number.
std::optional<double> arrayStretch(MathParser& parser, const TexToken& beginToken);

}  // namespace karvex
