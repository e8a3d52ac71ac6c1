// Alternations with several branches that are each one assertion, as grammars write a
// separator ("(\s++|(?<=\W)|(?=\W)|^|\n?$|\A|\Z)"). Where two of them hold at one place, the
// engine tries what follows the group once for each, and a failure repeats every time, nested
// groups multiplying it. An assertion branch is tried only where no earlier one holds: the
// pattern matches the same texts with the same groups, in the same order.
#pragma once

#include <string>
#include <string_view>

namespace velmark::highlight {

// The pattern (Oniguruma syntax, UTF-8) with each assertion branch (^, $, \A, \Z, \z, \b, \B,
// \G, or a look-around without groups) that follows others in an alternation of three or more
// guarded by their negation; the pattern as it stands when there is none, or when it holds anything
// the reading does not know (options, comments, quoting, callouts).
std::string guardRepeatedAssertions(std::string_view pattern);

}  // namespace velmark::highlight
