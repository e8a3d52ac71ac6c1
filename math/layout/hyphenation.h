// Hyphenation of English words by Liang's algorithm with the American English patterns.
#pragma once

#include <string_view>
#include <vector>

namespace karvex {

// The numbers of letters after which the word may break, ascending: at least 2 letters
// before a break and 3 after it. Words shorter than 5 letters or with characters other than
// A to Z and a to z give none.
std::vector<int> hyphenationPoints(std::u16string_view word);

}  // namespace karvex
