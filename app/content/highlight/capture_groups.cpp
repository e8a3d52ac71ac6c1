/*
 * Rewrites a regular expression so that capturing groups nobody reads become non-capturing. A
 * first pass records where capturing groups open and which groups calls name, and gives up on
 * constructs it can't follow. The second pass walks the same text, skipping escapes and bracket
 * classes by the same rules so that the recorded offsets line up. For (a)(b)\g<2> with only group
 * 0 asked for, the call keeps group 2, and the result is (?:a)(b)\g<1> with groupOf {0, 2}.
 */
#include "app/content/highlight/capture_groups.h"

#include "app/content/highlight/word_alternations.h"

namespace velmark::highlight {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A call's group number written at i (after "\g"), and one past it; -1 when it is not a
// number in <> or ''.
int callAt(std::string_view p, std::size_t i, std::size_t& end) {
  if (i >= p.size() || (p[i] != '<' && p[i] != '\'')) {
    return -1;
  }
  const char close = p[i] == '<' ? '>' : '\'';
  std::size_t j = i + 1;
  int n = 0;
  // The bound keeps n below a million, so it can't overflow. If digits remain, p[j] is not the
  // closing sign and the call is refused.
  while (j < p.size() && isDigit(p[j]) && n < 100000) {
    n = n * 10 + (p[j] - '0');
    ++j;
  }
  // Having no digits also refuses calls by name and relative ones such as \g<-1>.
  if (j == i + 1 || j >= p.size() || p[j] != close) {
    return -1;
  }
  end = j + 1;
  return n;
}

struct Reading {
  std::vector<std::size_t> opens;  // where each capturing group opens, group 1 first
  std::vector<int> calls;          // the groups calls name
  bool sure = true;
};

// False when the pattern holds what the reading leaves alone.
bool read(std::string_view p, Reading& out) {
  std::vector<bool> open;  // of each group open, whether it is a look-behind
  int behinds = 0;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\\') {
      if (i + 1 >= p.size()) {
        return false;
      }
      const char d = p[i + 1];
      // Back-references are not renumbered, so they would name the wrong group. Control and meta
      // escapes take in more than two characters, perhaps a parenthesis.
      if ((d >= '1' && d <= '9') || d == 'k' || d == 'c' || d == 'C' || d == 'M') {
        return false;
      }
      if (d == 'g') {
        std::size_t end = 0;
        const int n = callAt(p, i + 2, end);
        if (n < 0) {
          return false;
        }
        out.calls.push_back(n);
        i = end;
        continue;
      }
      i += 2;
    } else if (c == '[') {
      // Parentheses inside a bracket class are literal and must not count as groups.
      i = classEndOf(p, i);
    } else if (c == '(') {
      if (i + 1 < p.size() && p[i + 1] == '*') {
        return false;
      }
      if (i + 1 < p.size() && p[i + 1] == '?') {
        const char e = i + 2 < p.size() ? p[i + 2] : '\0';
        if (e == '#' || e == '\'' || e == 'P' || e == '(' || e == '\0') {
          return false;
        }
        if (e == '<' && (i + 3 >= p.size() || (p[i + 3] != '=' && p[i + 3] != '!'))) {
          return false;  // a named group
        }
        if (e == '{') {
          out.sure = false;
        }
        // Named groups were refused above, so '<' here means a look-behind, (?<= or (?<!.
        open.push_back(e == '<');
        behinds += e == '<' ? 1 : 0;
        // Options: the extended syntax reads '#' and spaces otherwise.
        std::size_t j = i + 2;
        while (j < p.size() && (p[j] == '-' || (p[j] >= 'a' && p[j] <= 'z'))) {
          if (p[j] == 'x') {
            return false;
          }
          ++j;
        }
        i += 2;
        continue;
      }
      // Engines differ on groups inside look-behinds: this one takes none in a negative one.
      out.sure = out.sure && behinds == 0;
      open.push_back(false);
      out.opens.push_back(i);
      ++i;
    } else if (c == ')') {
      if (!open.empty()) {
        behinds -= open.back() ? 1 : 0;
        open.pop_back();
      }
      ++i;
    } else {
      ++i;
    }
  }
  for (const int n : out.calls) {
    // Checked after the scan because a call may stand before its group. It also keeps the calls
    // within kept's range in pruneGroups.
    if (n > static_cast<int>(out.opens.size())) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<PrunedPattern> pruneGroups(std::string_view pattern, const std::vector<bool>& keep) {
  Reading reading;
  if (!read(pattern, reading)) {
    return std::nullopt;
  }
  const auto groups = static_cast<int>(reading.opens.size());
  std::vector<bool> kept(static_cast<std::size_t>(groups) + 1, false);
  kept[0] = true;
  for (std::size_t g = 1; g < kept.size(); ++g) {
    kept[g] = g < keep.size() && keep[g];
  }
  for (const int n : reading.calls) {
    kept[static_cast<std::size_t>(n)] = true;
  }
  PrunedPattern out;
  out.groups = groups;
  out.sure = reading.sure;
  std::vector<int> renumbered(kept.size(), 0);
  for (std::size_t g = 0; g < kept.size(); ++g) {
    if (kept[g]) {
      renumbered[g] = static_cast<int>(out.groupOf.size());
      out.groupOf.push_back(static_cast<int>(g));
    }
  }
  if (out.groupOf.size() == kept.size()) {
    return std::nullopt;
  }
  // Turning "(" into "(?:" adds two characters for each group dropped.
  out.pattern.reserve(pattern.size() + 2 * (kept.size() - out.groupOf.size()));
  std::size_t group = 0;
  for (std::size_t i = 0; i < pattern.size();) {
    // The offsets rise, so one index is enough. It goes up first because kept counts group 0 and
    // opens does not.
    if (group < reading.opens.size() && i == reading.opens[group]) {
      ++group;
      out.pattern += kept[group] ? "(" : "(?:";
      ++i;
      continue;
    }
    const char c = pattern[i];
    // Reading i + 1 is in range: read refuses a pattern that ends in a lone backslash.
    if (c == '\\' && pattern[i + 1] == 'g') {
      std::size_t end = 0;
      const int n = callAt(pattern, i + 2, end);
      out.pattern += "\\g<" + std::to_string(renumbered[static_cast<std::size_t>(n)]) + ">";
      i = end;
    } else if (c == '\\') {
      out.pattern.append(pattern.substr(i, 2));
      i += 2;
    } else if (c == '[') {
      const std::size_t end = classEndOf(pattern, i);
      out.pattern.append(pattern.substr(i, end - i));
      i = end;
    } else {
      out.pattern.push_back(c);
      ++i;
    }
  }
  return out;
}

}  // namespace velmark::highlight
