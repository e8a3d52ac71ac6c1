// Classic TeX math character codes: the four 128-slot font layouts, the
// translation of a math code into tokens, and the primitives \mathchar,
// \delimiter, \mathaccent and \radical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "math/front/macro_definition.h"
#include "math/front/source_span.h"

namespace karvex {

// The slot's text (a character, or a command name for some big operators of
// family 3); none for an empty slot, a family above 3 or a position above 127.
std::optional<std::u16string> mathCharForCode(int family, int position);
// The tokens naming the character of a math code, with its font and class
// wrappers; empty when the code names no character.
TokenList mathCharTokens(std::int64_t code, SourceSpan span);
// The accent command of a \mathaccent code without its class bits, or null.
const char16_t* mathAccentByCode(std::int64_t code);

// "\mathchar", "\delimiter", "\mathaccent" and "\radical".
const MacroMap& mathCharPrimitives();

}  // namespace karvex
