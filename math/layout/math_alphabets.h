// Math alphabets: the alphabet of a character under a math alphabet command (or TeX's
// default), and the character of that alphabet.
#pragma once

#include <string>

namespace karvex {

enum class MathVariant {
  normal,
  bold,
  italic,
  boldItalic,
  script,
  boldScript,
  fraktur,
  boldFraktur,
  doubleStruck,
  doubleStruckItalic,
  sans,
  sansBold,
  sansItalic,
  sansBoldItalic,
  monospace
};

// Italic for Latin letters, dotless i and j and small Greek; normal otherwise.
MathVariant defaultVariant(char32_t codePoint);
// The variant of a command name (without backslash) for the character.
MathVariant variantForCommand(const std::u16string& command, char32_t codePoint);
// The character of the alphabet, or the code point itself when the alphabet has none.
char32_t styledCodePoint(char32_t codePoint, MathVariant variant);

}  // namespace karvex
