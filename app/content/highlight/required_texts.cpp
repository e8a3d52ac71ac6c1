/*
 * Reads a regex pattern, without matching it, for texts that a match must contain, and offers the
 * byte tests and searches that look for such texts in a line. Reader descends recursively:
 * alternation calls sequence for each branch, sequence takes literals and atoms with their
 * quantifiers, and a group atom leads back to alternation. The result travels up as a Need: a
 * sequence keeps the strongest need among its parts, while an alternation joins those of its
 * branches. Position, depth and a sticky failure flag are shared by the whole descent, and one
 * failure discards the reading. A need left out only costs a search, whereas a wrong one would
 * hide a match, so doubt ends in an unknown need.
 */
#include "app/content/highlight/required_texts.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velmark::highlight {

namespace {

// A match holds one of the texts; nothing is known when known is false.
struct Need {
  bool known = false;
  std::vector<std::string> texts;
  // Other texts one of which a match holds: those of the first and of the last part of a
  // sequence that needs any, and every such need of the part; empty when only texts is known.
  std::vector<std::string> firstTexts;
  std::vector<std::string> lastTexts;
  std::vector<std::vector<std::string>> each;
  // The one text the part matches, when it matches nothing else: runs go on across it.
  std::optional<std::string> exact;
};

// Past these limits knowledge is dropped, not cut short: a list of more than 48 texts becomes
// unknown, nesting deeper than 200 fails the reading, and a class of more than 8 characters needs
// nothing. Needs after the first 16 are left out.
constexpr std::size_t kMaxTexts = 48;
constexpr int kMaxDepth = 200;
constexpr std::size_t kMaxClassTexts = 8;
constexpr std::size_t kMaxNeeds = 16;

// Equal needs are found by comparing whole lists, which works because lists of several texts are
// sorted before they get here. Dropping a need once the list is full only makes the filter weaker.
void addNeed(std::vector<std::vector<std::string>>& each, const std::vector<std::string>& texts) {
  if (!texts.empty() && each.size() < kMaxNeeds &&
      std::find(each.begin(), each.end(), texts) == each.end()) {
    each.push_back(texts);
  }
}

// Adds the needs of n to those a match meets each of.
void addNeeds(std::vector<std::vector<std::string>>& each, const Need& n) {
  if (!n.known) {
    return;
  }
  addNeed(each, n.texts);
  for (const std::vector<std::string>& texts : n.each) {
    addNeed(each, texts);
  }
}

std::size_t shortest(const Need& n) {
  std::size_t m = SIZE_MAX;
  for (const std::string& t : n.texts) {
    m = std::min(m, t.size());
  }
  return m;
}

// Whether a is the stronger filter: longer texts, then fewer of them.
bool stronger(const Need& a, const Need& b) {
  if (!a.known) {
    return false;
  }
  if (!b.known) {
    return true;
  }
  // Lengths count up to 4 only, so past that the number of texts decides. One text "function"
  // beats "let" or "var" (4 against 3), but against "return" it ties at 4 and 1 text each, and on
  // a tie the earlier need stays.
  const std::size_t la = std::min<std::size_t>(shortest(a), 4);
  const std::size_t lb = std::min<std::size_t>(shortest(b), 4);
  return la != lb ? la > lb : a.texts.size() < b.texts.size();
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A recursive reading of the pattern. Anything it does not know for certain (option groups,
// conditionals, verbs, a brace where an atom stands, control escapes) fails the whole reading.
class Reader {
 public:
  // With lookBehinds false, what look-behinds hold is not counted: the texts are then held at
  // or after the start of the match.
  Reader(std::string_view p, bool lookBehinds) : p_(p), lookBehinds_(lookBehinds) {}

  std::optional<Need> read() {
    Need n = alternation();
    // A sequence stops at a closing parenthesis, so an unmatched one at the top level leaves the
    // position short of the end and is caught here.
    if (failed_ || i_ != p_.size()) {
      return std::nullopt;
    }
    return n;
  }

 private:
  // False after a failure too, which is what ends the loops of the callers still on the stack.
  bool more() const { return !failed_ && i_ < p_.size(); }
  // Gives a zero byte past the end, so callers can look ahead without checking the length.
  char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }
  void fail() { failed_ = true; }

  Need alternation() {
    // Bounds the recursion, and with it the stack, for deeply nested patterns; skipClass counts on
    // the same depth.
    if (++depth_ > kMaxDepth) {
      fail();
      return {};
    }
    Need out = sequence();
    bool known = out.known;
    bool branches = false;
    while (more() && peek() == '|') {
      ++i_;
      // With two or more branches there is no single text the part matches, so a run may not
      // continue across it.
      out.exact.reset();
      Need branch = sequence();
      // One branch without a known need makes the whole alternation unknown, since a match may
      // take that branch.
      known = known && branch.known;
      out.texts.insert(out.texts.end(), branch.texts.begin(), branch.texts.end());
      if (!branches) {
        // A branch's needs hold only for that branch; one need of each, together, for all.
        branches = true;
        out.each.clear();
      }
      out.firstTexts.insert(out.firstTexts.end(), branch.firstTexts.begin(),
                            branch.firstTexts.end());
      out.lastTexts.insert(out.lastTexts.end(), branch.lastTexts.begin(), branch.lastTexts.end());
    }
    --depth_;
    if (branches) {
      // Sorted once for all the branches: a word list has hundreds.
      for (std::vector<std::string>* texts : {&out.firstTexts, &out.lastTexts}) {
        std::sort(texts->begin(), texts->end());
        texts->erase(std::unique(texts->begin(), texts->end()), texts->end());
      }
      // The first and last parts give needs besides the strongest. In "if\s+then|for\s+do" the
      // branches keep "then" and "for" as texts, while the first parts give "for" or "if" and the
      // last parts "do" or "then"; a match meets both of these.
      for (std::vector<std::string>* texts : {&out.firstTexts, &out.lastTexts}) {
        if (texts->size() > kMaxTexts) {
          texts->clear();
        }
        addNeed(out.each, *texts);
      }
    }
    std::sort(out.texts.begin(), out.texts.end());
    out.texts.erase(std::unique(out.texts.begin(), out.texts.end()), out.texts.end());
    if (!known || out.texts.size() > kMaxTexts) {
      // The exact text survives for an empty group, whose text is the empty string: "ab()cd" still
      // reads as the one run "abcd".
      return Need{false, {}, {}, {}, {}, std::move(out.exact)};
    }
    out.known = true;
    return out;
  }

  // Collects adjoining literals into a run and offers the run as a need when something breaks it.
  // For "colou?r" the optional u ends the run "colo" and adds nothing, then "r" forms a run of its
  // own; "colo" is the stronger, with first texts "colo" and last texts "r".
  Need sequence() {
    Need best;
    std::vector<std::string> first;
    std::vector<std::string> last;
    std::vector<std::vector<std::string>> each;
    std::string run;
    const auto offer = [&](Need n) {
      if (n.known) {
        // The needs, first and last texts are copied out before n may be moved into best below.
        addNeeds(each, n);
        if (first.empty()) {
          first = n.firstTexts.empty() ? n.texts : n.firstTexts;
        }
        last = n.lastTexts.empty() ? n.texts : n.lastTexts;
      }
      if (stronger(n, best)) {
        best = std::move(n);
      }
    };
    const auto flush = [&] {
      if (!run.empty()) {
        offer(Need{true, {run}, {}, {}, {}, std::nullopt});
        run.clear();
      }
    };
    bool exact = true;  // nothing but the run so far
    while (more() && peek() != '|' && peek() != ')') {
      if (const std::optional<char> c = literal()) {
        // A quantifier binds to the last character alone, so the character joins the run only once
        // none is found after it.
        const int least = quantifier();
        if (least < 0) {
          run.push_back(*c);
          continue;
        }
        exact = false;
        flush();
        if (least > 0) {
          offer(Need{true, {std::string(1, *c)}, {}, {}, {}, std::nullopt});
        }
        continue;
      }
      Need inner = atom();
      const int least = quantifier();
      // An unquantified group with one exact text melts into the run: "a(?:bc)d" gives "abcd".
      if (least < 0 && inner.exact) {
        run.append(*inner.exact);
        continue;
      }
      exact = false;
      flush();
      if (least != 0) {
        offer(std::move(inner));
      }
    }
    std::optional<std::string> whole;
    // Taken before the flush, which empties the run.
    if (exact) {
      whole = run;
    }
    flush();
    best.exact = std::move(whole);
    if (best.known) {
      // These replace the lists that best brought from a single part with those of the whole
      // sequence.
      best.firstTexts = std::move(first);
      best.lastTexts = std::move(last);
      best.each = std::move(each);
    }
    return best;
  }

  // A character standing for itself, consumed; none (nothing consumed) otherwise.
  std::optional<char> literal() {
    const char c = peek();
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\') {
      const char d = peek(1);
      const auto v = static_cast<unsigned char>(d);
      if (v >= 0x20 && v < 0x7F && !isAsciiAlnum(d)) {
        i_ += 2;
        return d;
      }
      return std::nullopt;
    }
    if (u >= 0x80) {
      return std::nullopt;
    }
    switch (c) {
      case '^':
      case '$':
      case '.':
      case '|':
      case '?':
      case '*':
      case '+':
      case '(':
      case ')':
      case '[':
      case ']':
      case '{':
      case '}':
        return std::nullopt;
      default:
        ++i_;
        return c;
    }
  }

  // The least count of the quantifiers after an atom, consumed: -1 when there are none, else
  // 0 or 1 (one or more).
  int quantifier() {
    int least = -1;
    bool afterPlus = false;
    while (more()) {
      const char c = peek();
      // The mark after a plus makes it lazy and leaves the least count at 1; read as a quantifier
      // of its own it would make the atom optional.
      if (c == '?' && afterPlus) {
        ++i_;  // lazy
        afterPlus = false;
        continue;
      }
      afterPlus = false;
      if (c == '?' || c == '*') {
        least = 0;
        ++i_;
      } else if (c == '+') {
        // A count of 0 already found stays 0, since repeating an optional atom does not make it
        // required.
        least = least < 0 ? 1 : least;
        afterPlus = true;
        ++i_;
      } else if (c == '{') {
        const std::optional<int> low = interval();
        if (!low) {
          break;
        }
        least = *low == 0 ? 0 : (least < 0 ? 1 : least);
      } else {
        break;
      }
    }
    return least;
  }

  // {n}, {n,}, {,n} or {n,m}: the lower count, consumed; none when it is not an interval.
  std::optional<int> interval() {
    std::size_t j = i_ + 1;
    int low = 0;
    bool lowDigits = false;
    while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
      // The cap keeps a long row of digits from overflowing; callers only ask whether the count is
      // 0.
      low = std::min(low * 10 + (p_[j] - '0'), 100000);
      lowDigits = true;
      ++j;
    }
    bool highDigits = false;
    if (j < p_.size() && p_[j] == ',') {
      ++j;
      while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') {
        highDigits = true;
        ++j;
      }
    }
    // Nothing has been consumed yet, so "{,}" or "{x" leaves the position at the brace, where atom
    // then fails the reading.
    if (j >= p_.size() || p_[j] != '}' || (!lowDigits && !highDigits)) {
      return std::nullopt;
    }
    i_ = j + 1;
    return low;
  }

  // Any atom that is not a literal character, consumed, with what it needs.
  Need atom() {
    const char c = peek();
    const auto u = static_cast<unsigned char>(c);
    if (c == '(') {
      return group();
    }
    if (c == '[') {
      return classNeed();
    }
    if (c == '\\') {
      skipEscape();
      return {};
    }
    if (u >= 0x80) {
      ++i_;
      // Takes the continuation bytes as well, so that a following quantifier applies to the whole
      // character. The character gives no need and ends the run.
      while (more() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) {
        ++i_;
      }
      return {};
    }
    if (c == '.' || c == '^' || c == '$' || c == ']' || c == '}') {
      ++i_;
      return {};
    }
    fail();  // a brace or a quantifier without an atom
    return {};
  }

  Need group() {
    ++i_;  // (
    // Without keep the body is still read, to find its end and to fail on unknown syntax, but its
    // needs are dropped: what a negative look-around names is not something a match holds.
    bool keep = true;
    bool consumes = true;
    if (peek() == '?') {
      const char kind = peek(1);
      if (kind == ':' || kind == '>' || kind == '=') {
        consumes = kind != '=';
        i_ += 2;
      } else if (kind == '!') {
        i_ += 2;
        keep = false;
      } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
        keep = peek(2) == '=' && lookBehinds_;
        consumes = false;
        i_ += 3;
      } else if (kind == '<' || kind == '\'') {
        const char close = kind == '<' ? '>' : '\'';
        i_ += 2;
        while (more() && (isAsciiAlnum(peek()) || peek() == '_')) {
          ++i_;
        }
        if (peek() != close) {
          fail();
          return {};
        }
        ++i_;
      } else if (kind == '#') {
        while (more() && peek() != ')') {
          ++i_;
        }
        if (!more()) {
          fail();
          return {};
        }
        ++i_;
        return {};
      } else {
        fail();  // options, conditionals, absence and the like
        return {};
      }
    } else if (peek() == '*') {
      fail();
      return {};
    }
    Need inner = alternation();
    if (!more() || peek() != ')') {
      fail();
      return {};
    }
    ++i_;
    if (!keep) {
      return {};
    }
    // A look-around takes no text, so its content does not adjoin what follows. Were exact kept,
    // "(?=ab)abc" would ask for "ababc", which a match need not hold.
    if (!consumes) {
      inner.exact.reset();
    }
    return inner;
  }

  // A class of a few plain characters ("[,;(]") needs one of them; any other needs nothing.
  Need classNeed() {
    Need n{true, {}, {}, {}, {}, std::nullopt};
    std::size_t j = i_ + 1;
    // Lets one text more than the limit in, so that the check after the loop can tell a class that
    // is too long. Repeated characters count here, as they are removed only afterwards.
    while (j < p_.size() && p_[j] != ']' && n.texts.size() <= kMaxClassTexts) {
      char c = p_[j];
      if (c == '\\' && j + 1 < p_.size()) {
        c = p_[j + 1];
        if (isAsciiAlnum(c) || static_cast<unsigned char>(c) < 0x20 ||
            static_cast<unsigned char>(c) >= 0x7F) {
          break;
        }
        j += 2;
      } else if (c == '[' || c == '^' || c == '-' || c == '&' || c == '\\' ||
                 static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) {
        break;
      } else {
        ++j;
      }
      n.texts.emplace_back(1, c);
    }
    // An empty list also covers a class that opens with a closing bracket, which skipClass reads
    // as a member.
    if (j < p_.size() && p_[j] == ']' && !n.texts.empty() && n.texts.size() <= kMaxClassTexts) {
      i_ = j + 1;
      std::sort(n.texts.begin(), n.texts.end());
      n.texts.erase(std::unique(n.texts.begin(), n.texts.end()), n.texts.end());
      return n;
    }
    skipClass();
    return {};
  }

  // Finds the end of a class without reading its members. A bracket inside opens a nested class,
  // and "[:alpha:]" is passed over in the same way.
  void skipClass() {
    ++i_;  // [
    if (peek() == '^') {
      ++i_;
    }
    if (peek() == ']') {
      ++i_;
    }
    while (more()) {
      const char c = peek();
      if (c == '\\') {
        const char d = peek(1);
        if (d == 'c' || d == 'C' || d == 'M' || d == '\0') {
          fail();
          return;
        }
        i_ += 2;
      } else if (c == '[') {
        if (++depth_ > kMaxDepth) {
          fail();
          return;
        }
        skipClass();
        --depth_;
      } else if (c == ']') {
        ++i_;
        return;
      } else {
        ++i_;
      }
    }
    fail();
  }

  void skipTo(char close) {
    while (more() && peek() != close) {
      ++i_;
    }
    if (!more()) {
      fail();
      return;
    }
    ++i_;
  }

  // Each escape must be consumed with its operands: if "\x41" left its digits behind, they would
  // be read as the literal text "41" and become a false need.
  void skipEscape() {
    const char d = peek(1);
    i_ += 2;
    switch (d) {
      // The pattern ends in a lone backslash, for which peek gives a zero byte.
      case '\0':
      case 'c':
      case 'C':
      case 'M':
      case 'Q':
      case 'E':
        fail();
        return;
      case 'x':
        if (peek() == '{') {
          skipTo('}');
        } else {
          for (int k = 0; k < 2 && isHex(peek()); ++k) {
            ++i_;
          }
        }
        return;
      case 'u':
        for (int k = 0; k < 4 && isHex(peek()); ++k) {
          ++i_;
        }
        return;
      case 'o':
      case 'p':
      case 'P':
        if (peek() == '{') {
          skipTo('}');
        }
        return;
      case 'k':
      case 'g':
        if (peek() == '<') {
          skipTo('>');
        } else if (peek() == '\'') {
          ++i_;
          skipTo('\'');
        } else {
          fail();
        }
        return;
      default:
        if (d >= '0' && d <= '9') {
          while (more() && peek() >= '0' && peek() <= '9') {
            ++i_;
          }
        } else if ((static_cast<unsigned char>(d) & 0x80) != 0) {
          while (more() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80) {
            ++i_;
          }
        }
        return;
    }
  }

  std::string_view p_;
  bool lookBehinds_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool failed_ = false;
};

}  // namespace

namespace {

// A failed reading and an unknown need both come out as an empty list, which callers must take as
// "search anyway".
std::vector<std::string> textsOf(std::string_view pattern, bool lookBehinds) {
  std::optional<Need> need = Reader(pattern, lookBehinds).read();
  if (!need || !need->known) {
    return {};
  }
  return std::move(need->texts);
}

}  // namespace

std::vector<std::string> requiredTexts(std::string_view pattern) {
  return textsOf(pattern, true);
}

std::vector<std::string> textsAfterStart(std::string_view pattern) {
  return textsOf(pattern, false);
}

std::vector<std::vector<std::string>> needsAfterStart(std::string_view pattern) {
  std::optional<Need> need = Reader(pattern, false).read();
  std::vector<std::vector<std::string>> each;
  if (need) {
    // The strongest need goes in first, so the limit on the list cannot push it out.
    addNeeds(each, *need);
  }
  return each;
}

PatternTexts patternTexts(std::string_view pattern, bool after) {
  PatternTexts out;
  std::optional<Need> need = Reader(pattern, true).read();
  if (after) {
    // A plain text search: an escaped parenthesis that happens to fit costs a second reading but
    // changes no result.
    if (pattern.find("(?<=") != std::string_view::npos) {
      out.after = needsAfterStart(pattern);
    } else if (need) {
      // Copies the texts, and so has to come before they are moved into required below.
      addNeeds(out.after, *need);
    }
  }
  if (need && need->known) {
    out.required = std::move(need->texts);
  }
  return out;
}

std::size_t lastStartOf(std::string_view text, std::string_view needle, std::size_t from) {
  std::size_t last = text.find(needle, from);
  if (last != std::string_view::npos) {
    // Forward searches: they look for the first byte quickly, where rfind compares at each place.
    for (std::size_t next = text.find(needle, last + 1); next != std::string_view::npos;
         next = text.find(needle, last + 1)) {
      last = next;
    }
  }
  return last;
}

bool holdsAny(std::string_view text, const std::vector<std::string>& texts) {
  // No texts means nothing is known, so the line has to count as a possible match.
  if (texts.empty()) {
    return true;
  }
  return std::any_of(texts.begin(), texts.end(), [text](const std::string& t) {
    return text.find(t) != std::string_view::npos;
  });
}

ByteSet::ByteSet(std::string_view text) {
  for (const char c : text) {
    // The cast matters where char is signed, since a byte past ASCII would give a negative index.
    // The high two bits choose the word and the low six the bit: "a", 97, is bit 33 of word 1.
    const auto u = static_cast<unsigned char>(c);
    bits_[u >> 6] |= std::uint64_t{1} << (u & 63);
  }
}

ByteSet ByteSet::all() {
  ByteSet b;
  std::fill(std::begin(b.bits_), std::end(b.bits_), ~std::uint64_t{0});
  return b;
}

bool ByteSet::holdsEach(std::string_view bytes) const {
  return std::all_of(bytes.begin(), bytes.end(), [this](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (bits_[u >> 6] >> (u & 63) & 1) != 0;
  });
}

// The set must cover all bytes of the text, or a needle that is there is missed; a set with extra
// bytes only costs the search. An empty needle passes the test and is found at 0.
std::size_t firstStartOf(std::string_view text, const ByteSet& bytes, std::string_view needle) {
  return bytes.holdsEach(needle) ? text.find(needle) : std::string_view::npos;
}

}  // namespace velmark::highlight
