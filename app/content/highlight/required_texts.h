// Texts a pattern cannot match without: a line holding none of them is not searched. Read
// conservatively from the pattern; a pattern beyond this reading gives none.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmark::highlight {

// Every match of the pattern (Oniguruma syntax, UTF-8), look-arounds included, holds at least
// one of the texts. Empty when no such texts are known.
std::vector<std::string> requiredTexts(std::string_view pattern);

// Whether the text holds one of the texts; true when there are none.
bool holdsAny(std::string_view text, const std::vector<std::string>& texts);

}  // namespace velmark::highlight
