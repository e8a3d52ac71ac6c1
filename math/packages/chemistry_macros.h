// The chemistry commands after mhchem: \ce, \pu, \cee, \cf, \cesplit, \mhchemoptions, the
// long arrow names and \tripledash.
#pragma once

#include <string>
#include <string_view>

#include "math/packages/macro_table_builder.h"

namespace karvex {

// Built on first use.
const OrderedMacroTable& chemistryMacroTable();

// TeX of one \ce argument: pieces split at top-level "&" and "\\[gap]", each converted in
// its own group, the separators kept as written.
std::u16string expandCeLines(std::u16string_view text);
// TeX of \cesplit: the formula split at the separators of the (separator, replacement) pairs.
std::u16string expandCeSplit(std::u16string_view pairs, std::u16string_view formula);

}  // namespace karvex
