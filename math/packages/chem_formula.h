// Chemical notation as written inside \ce, turned into TeX math text: element symbols
// upright, stoichiometric numbers as subscripts, coefficients, charges, states, bonds,
// reaction arrows with labels, and TeX passed through. It never fails: whatever it does not
// recognise is copied through as TeX.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace karvex {

struct MhchemToken {
  enum class Kind { character, space, math, brace, command };
  Kind kind = Kind::character;
  std::u16string text;
};

using MhchemTokens = std::vector<MhchemToken>;

// Groups, brackets, arrow labels and \frac arguments nested deeper than this are not
// converted further: the rest of such a group is copied through as TeX.
constexpr int kMaxChemNesting = 64;

// TeX text of one line of notation; empty for empty or blank input.
std::u16string chemToTex(std::u16string_view text, int depth = 0);
// The contents of the top-level brace groups of a text (a backslash skips the next
// character).
std::vector<std::u16string> topLevelGroups(std::u16string_view text);
MhchemTokens tokenizeChem(std::u16string_view text);
// Words split at spaces outside brackets.
std::vector<MhchemTokens> groupChemWords(const MhchemTokens& tokens);
std::u16string chemWordToTex(const MhchemTokens& word, int depth = 0);
// The TeX of a bond key of "\bond{...}" ("-" for an unknown key).
const std::u16string& bondTex(std::u16string_view key);

}  // namespace karvex
