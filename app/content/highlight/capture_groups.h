// Groups a pattern captures that no one reads. The engine saves the start and end of each
// capturing group as it goes, and sets aside room for all of them at every match it begins;
// a group no scope, back-reference or call reads is as well written non-capturing.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmark::highlight {

struct PrunedPattern {
  std::string pattern;
  // The group of the pattern as written that each group left stands for; 0 first.
  std::vector<int> groupOf;
  int groups = 0;  // the groups of the pattern as written
  // Whether the engine takes the pattern as written exactly when it takes this one, with the
  // groups counted as read: false where a group may not capture (inside a look-behind) or
  // where text may hide parentheses (callout contents).
  bool sure = false;
};

// The pattern (Oniguruma syntax, UTF-8) with the groups past keep's (or false there) made
// non-capturing, but for those a call (\g<n>) names, and the calls renumbered. None when
// nothing would change, or when the pattern holds what the reading leaves alone: names,
// back-references, conditions, comments, extended syntax, callouts.
std::optional<PrunedPattern> pruneGroups(std::string_view pattern, const std::vector<bool>& keep);

}  // namespace velmark::highlight
