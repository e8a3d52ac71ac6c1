// Patterns of plain text. Long alternations of plain words, as grammars write keyword lists
// ("(?:static_cast|struct|switch|...)"), are factored by their common starts
// ("(?:s(?:t(?:atic_cast|ruct)|witch)|...)"), so that the engine rules out most of them at the
// first character instead of trying each word. The factored pattern matches the same texts
// with the same groups, and where two words can both match at a place the earlier one is still
// tried first.
#pragma once

#include <string>
#include <string_view>

namespace velmark::highlight {

// The pattern (Oniguruma syntax, UTF-8) with every group whose whole content is an
// alternation of at least kMinWords plain words factored; the pattern as it stands when
// nothing is, or when it is written in a mode where letters or spaces read otherwise (case
// folding, extended syntax).
std::string factorWordAlternations(std::string_view pattern);

inline constexpr int kMinWords = 4;

// The text of a pattern that matches one plain text ("\\(", "(;)"), with the number of groups
// around it; false for any other pattern.
bool plainTextOf(std::string_view pattern, std::string& text, int& groups);

// One past the last ']' of the character class opening at at (classes nest); the pattern's
// size when it does not close.
std::size_t classEndOf(std::string_view pattern, std::size_t at);

}  // namespace velmark::highlight
