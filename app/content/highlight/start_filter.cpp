#include "app/content/highlight/start_filter.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <memory>

#include "app/content/highlight/word_alternations.h"

namespace velmark::highlight {

namespace {

// Symbols of one place: the 128 ASCII bytes, the end of the text, a character past ASCII,
// and (for the place before a match only) the start of the text.
constexpr int kEnd = 128;
constexpr int kNonAscii = 129;
constexpr int kStart = 130;
constexpr int kRows = 130;  // first symbols: ASCII, the end and past ASCII

struct Bits {
  std::uint64_t w[3] = {};
  void set(int i) { w[i >> 6] |= std::uint64_t{1} << (i & 63); }
  bool has(int i) const { return (w[i >> 6] >> (i & 63) & 1) != 0; }
  bool any() const { return (w[0] | w[1] | w[2]) != 0; }
  Bits& operator|=(const Bits& o) {
    for (int i = 0; i < 3; ++i) {
      w[i] |= o.w[i];
    }
    return *this;
  }
  Bits& operator&=(const Bits& o) {
    for (int i = 0; i < 3; ++i) {
      w[i] &= o.w[i];
    }
    return *this;
  }
  friend bool operator==(const Bits&, const Bits&) = default;
  static Bits range(int from, int to) {
    Bits b;
    for (int i = from; i <= to; ++i) {
      b.set(i);
    }
    return b;
  }
  static const Bits& all() {
    static const Bits b = range(0, kStart);
    return b;
  }
};

bool isWordByte(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

Bits asciiWhere(bool (*pred)(int)) {
  Bits b;
  for (int c = 0; c < 128; ++c) {
    if (pred(c)) {
      b.set(c);
    }
  }
  return b;
}

const Bits& wordBits() {
  static const Bits b = asciiWhere(isWordByte);
  return b;
}

// The first symbols that share one set of second symbols.
struct Group {
  Bits firsts;
  Bits seconds;
};

// Groups in order, the first few held in place.
class Groups {
 public:
  std::size_t size() const { return size_; }
  Group& operator[](std::size_t i) { return i < kLocal ? local_[i] : more_[i - kLocal]; }
  const Group& operator[](std::size_t i) const {
    return i < kLocal ? local_[i] : more_[i - kLocal];
  }
  void push(const Group& g) {
    if (size_ < kLocal) {
      local_[size_] = g;
    } else {
      more_.push_back(g);
    }
    ++size_;
  }
  void clear() {
    size_ = 0;
    more_.clear();
  }
  // Drops the groups left without first symbols.
  void dropEmpty() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      if ((*this)[i].firsts.any()) {
        if (kept != i) {
          (*this)[kept] = (*this)[i];
        }
        ++kept;
      }
    }
    size_ = kept;
    more_.resize(kept > kLocal ? kept - kLocal : 0);
  }

 private:
  static constexpr std::size_t kLocal = 4;
  std::array<Group, kLocal> local_;
  std::vector<Group> more_;
  std::size_t size_ = 0;
};

Bits without(Bits a, const Bits& b) {
  for (int i = 0; i < 3; ++i) {
    a.w[i] &= ~b.w[i];
  }
  return a;
}

Bits both(Bits a, const Bits& b) {
  a &= b;
  return a;
}

// Places a match can start from: the pairs of its first two symbols (a row of second symbols
// for each first) and the symbols the place before can hold. The rows are kept as groups of
// first symbols with the same row: no two groups share a first symbol or a row, and none is
// empty.
struct Part {
  Groups groups;
  Bits before;

  static const Part& all() {
    static const Part s = [] {
      Part p;
      p.groups.push({Bits::range(0, kRows - 1), Bits::all()});
      p.before = Bits::all();
      return p;
    }();
    return s;
  }
  Bits firsts() const {
    Bits b;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      b |= groups[i].firsts;
    }
    return b;
  }
  // The row of a first symbol.
  Bits row(int r) const {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].firsts.has(r)) {
        return groups[i].seconds;
      }
    }
    return Bits{};
  }
  bool hasRow(int r) const {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].firsts.has(r)) {
        return true;
      }
    }
    return false;
  }
  // The rows of firsts, none of which has a row yet, set to seconds.
  void place(const Bits& firsts, const Bits& seconds) {
    if (!firsts.any() || !seconds.any()) {
      return;
    }
    for (std::size_t i = 0; i < groups.size(); ++i) {
      if (groups[i].seconds == seconds) {
        groups[i].firsts |= firsts;
        return;
      }
    }
    groups.push({firsts, seconds});
  }
  // The rows of firsts joined with seconds.
  void join(const Bits& firsts, const Bits& seconds) {
    if (!firsts.any() || !seconds.any()) {
      return;
    }
    Bits rest = firsts;
    bool emptied = false;
    const std::size_t n = groups.size();
    for (std::size_t i = 0; i < n && rest.any(); ++i) {
      const Bits shared = both(groups[i].firsts, rest);
      if (!shared.any()) {
        continue;
      }
      rest = without(rest, shared);
      Bits joined = groups[i].seconds;
      joined |= seconds;
      if (joined == groups[i].seconds) {
        continue;
      }
      groups[i].firsts = without(groups[i].firsts, shared);
      emptied = emptied || !groups[i].firsts.any();
      place(shared, joined);
    }
    place(rest, seconds);
    if (emptied) {
      groups.dropEmpty();
    }
  }
  // Only the rows of firsts kept.
  void keepRows(const Bits& firsts) {
    for (std::size_t i = 0; i < groups.size(); ++i) {
      groups[i].firsts &= firsts;
    }
    groups.dropEmpty();
  }
  Part& operator|=(const Part& o) {
    for (std::size_t i = 0; i < o.groups.size(); ++i) {
      join(o.groups[i].firsts, o.groups[i].seconds);
    }
    before |= o.before;
    return *this;
  }
  Part& operator&=(const Part& o) {
    Part out;
    for (std::size_t i = 0; i < groups.size(); ++i) {
      for (std::size_t j = 0; j < o.groups.size(); ++j) {
        out.place(both(groups[i].firsts, o.groups[j].firsts),
                  both(groups[i].seconds, o.groups[j].seconds));
      }
    }
    groups = std::move(out.groups);
    before &= o.before;
    return *this;
  }
  friend bool operator==(const Part& a, const Part& b) {
    if (!(a.before == b.before) || a.groups.size() != b.groups.size()) {
      return false;
    }
    // Rows are told apart by their groups: each row stands in one group.
    for (std::size_t i = 0; i < a.groups.size(); ++i) {
      bool found = false;
      for (std::size_t j = 0; j < b.groups.size() && !found; ++j) {
        found =
            a.groups[i].seconds == b.groups[j].seconds && a.groups[i].firsts == b.groups[j].firsts;
      }
      if (!found) {
        return false;
      }
    }
    return true;
  }
};

// Read apart for the places at a line start, where ^ can match (the start of the text, and
// after a line feed but for the end), and for the rest.
struct Start {
  Part line;
  Part rest;
  friend bool operator==(const Start&, const Start&) = default;

  static const Start& all() {
    static const Start s{Part::all(), Part::all()};
    return s;
  }
  Start& operator|=(const Start& o) {
    line |= o.line;
    rest |= o.rest;
    return *this;
  }
};

enum class Type : std::uint8_t { empty, chars, seq, alt, repeat, ahead, behind, anchor, any, fail };

struct Node {
  Type type = Type::empty;
  Bits chars;             // chars: the symbols of one character (ASCII and past ASCII)
  bool exact = true;      // chars: its ASCII members are known exactly
  bool negative = false;  // ahead, behind
  char anchor = 0;        // anchor: ^ $ A z Z G b B
  int min = 0;
  int max = -1;  // repeat: -1 for no bound
  std::vector<Node> kids;
};

Node charsNode(Bits b, bool exact = true) {
  Node n;
  n.type = Type::chars;
  n.chars = b;
  n.exact = exact;
  return n;
}

Node typed(Type t) {
  Node n;
  n.type = t;
  return n;
}

bool isDigitChar(char c) {
  return c >= '0' && c <= '9';
}

bool isHexChar(char c) {
  return isDigitChar(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c) {
  return isDigitChar(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

bool isAsciiLetter(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isSpaceByte(int c) {
  return (c >= 0x09 && c <= 0x0D) || c == ' ';
}

bool isHexByte(int c) {
  return isHexChar(static_cast<char>(c));
}

bool isDigitByte(int c) {
  return isDigitChar(static_cast<char>(c));
}

Bits complementAscii(const Bits& b) {
  Bits out;
  for (int c = 0; c < 128; ++c) {
    if (!b.has(c)) {
      out.set(c);
    }
  }
  return out;
}

// The letters of b in both cases; a character past ASCII may fold to ASCII letters (or to two
// of them) and ASCII letters to characters past ASCII.
Bits folded(Bits b) {
  // The ASCII letters are bits 1 to 26 (upper case) and 33 to 58 (lower case) of the second
  // word.
  constexpr std::uint64_t kUpper = 0x7FFFFFEULL;
  constexpr std::uint64_t kLower = kUpper << 32;
  const std::uint64_t w = b.w[1];
  b.w[1] |= (w & kUpper) << 32 | (w & kLower) >> 32;
  if (b.has(kNonAscii)) {
    b.w[1] |= kUpper | kLower;
  }
  b.set(kNonAscii);
  return b;
}

constexpr int kMaxDepth = 60;

// A reading of the pattern into nodes. Anything it does not know for certain fails the whole
// reading.
class Parser {
 public:
  explicit Parser(std::string_view p) : p_(p) {}

  std::optional<Node> read() {
    bool ignoreCase = false;
    Node n = alternation(ignoreCase);
    if (failed_ || i_ != p_.size()) {
      return std::nullopt;
    }
    return n;
  }

 private:
  bool more() const { return !failed_ && i_ < p_.size(); }
  char peek(std::size_t ahead = 0) const { return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0'; }
  Node fail() {
    failed_ = true;
    return typed(Type::fail);
  }

  // An option set without a colon holds to the end of its group.
  Node alternation(bool& ignoreCase) {
    if (++depth_ > kMaxDepth) {
      return fail();
    }
    Node alt = typed(Type::alt);
    alt.kids.push_back(sequence(ignoreCase));
    while (more() && peek() == '|') {
      ++i_;
      alt.kids.push_back(sequence(ignoreCase));
    }
    --depth_;
    if (alt.kids.size() == 1) {
      return std::move(alt.kids.front());
    }
    return alt;
  }

  Node sequence(bool& ignoreCase) {
    Node seq = typed(Type::seq);
    while (more() && peek() != '|' && peek() != ')') {
      Node item = atom(ignoreCase);
      if (isolatedOption_) {
        // The rest of the group, later branches too, follows the option: a(?i)b|c is
        // a(?i:b|c).
        isolatedOption_ = false;
        seq.kids.push_back(alternation(ignoreCase));
        return seq;
      }
      quantified(item);
      seq.kids.push_back(std::move(item));
    }
    return seq;
  }

  void quantified(Node& item) {
    while (more()) {
      const char c = peek();
      int min = 0;
      int max = -1;
      if (c == '?' || c == '*' || c == '+') {
        ++i_;
        min = c == '+' ? 1 : 0;
        max = c == '?' ? 1 : -1;
        if (peek() == '?' || peek() == '+') {
          ++i_;  // lazy or possessive: the same texts
        }
      } else if (c == '{' && (isDigitChar(peek(1)) || peek(1) == ',')) {
        if (!interval(min, max)) {
          fail();
          return;
        }
        if (peek() == '?') {
          ++i_;
        }
      } else {
        return;
      }
      Node repeat = typed(Type::repeat);
      repeat.min = min;
      repeat.max = max;
      repeat.kids.push_back(std::move(item));
      item = std::move(repeat);
    }
  }

  // {n}, {n,}, {,m} or {n,m}, consumed.
  bool interval(int& min, int& max) {
    std::size_t j = i_ + 1;
    const auto number = [&](int& out) {
      const std::size_t first = j;
      out = 0;
      while (j < p_.size() && isDigitChar(p_[j])) {
        out = std::min(out * 10 + (p_[j] - '0'), 100000);
        ++j;
      }
      return j > first;
    };
    int low = 0;
    int high = 0;
    const bool hasLow = number(low);
    bool hasHigh = false;
    bool comma = false;
    if (j < p_.size() && p_[j] == ',') {
      comma = true;
      ++j;
      hasHigh = number(high);
    }
    if (j >= p_.size() || p_[j] != '}' || (!hasLow && !hasHigh)) {
      return false;
    }
    if (!comma) {
      high = low;
      hasHigh = true;
    }
    // An upper count below the lower one repeats as often as it may, none included.
    const bool reversed = hasHigh && high < low;
    min = reversed ? 0 : low;
    max = hasHigh && !reversed ? high : -1;
    i_ = j + 1;
    return true;
  }

  Node literal(int c, bool ignoreCase) {
    Bits b;
    b.set(c < 0x80 ? c : kNonAscii);
    return charsNode(ignoreCase ? folded(b) : b);
  }

  Node atom(bool& ignoreCase) {
    const char c = peek();
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '(':
        return group(ignoreCase);
      case '[': {
        bool exact = true;
        Bits b = charClass(exact);
        return charsNode(ignoreCase ? folded(b) : b, exact);
      }
      case '\\':
        return escape(ignoreCase);
      case '.':
        ++i_;
        return charsNode(Bits::range(0, kNonAscii), false);
      case '^':
      case '$': {
        ++i_;
        Node n = typed(Type::anchor);
        n.anchor = c;
        return n;
      }
      case '?':
      case '*':
      case '+':
        return fail();  // a quantifier without an atom
      case '{':
        if (isDigitChar(peek(1)) || peek(1) == ',') {
          return fail();
        }
        break;
      default:
        break;
    }
    if (u >= 0x80) {
      skipUtf8();
      return ignoreCase ? typed(Type::any) : literal(kNonAscii, false);
    }
    ++i_;
    return literal(u, ignoreCase);
  }

  void skipUtf8() {
    ++i_;
    while (i_ < p_.size() && (static_cast<unsigned char>(p_[i_]) & 0xC0) == 0x80) {
      ++i_;
    }
  }

  Node group(bool& ignoreCase) {
    ++i_;  // (
    Node wrapped = typed(Type::empty);
    bool inner = ignoreCase;
    if (peek() == '?') {
      const char kind = peek(1);
      if (kind == ':' || kind == '>') {
        i_ += 2;
      } else if (kind == '=' || kind == '!') {
        i_ += 2;
        wrapped = typed(Type::ahead);
        wrapped.negative = kind == '!';
      } else if (kind == '<' && (peek(2) == '=' || peek(2) == '!')) {
        wrapped = typed(Type::behind);
        wrapped.negative = peek(2) == '!';
        i_ += 3;
      } else if (kind == '<' || kind == '\'') {
        const char close = kind == '<' ? '>' : '\'';
        i_ += 2;
        while (more() && peek() != close && peek() != ')') {
          ++i_;
        }
        if (peek() != close) {
          return fail();
        }
        ++i_;
      } else if (kind == '#') {
        while (more() && peek() != ')') {
          ++i_;
        }
        if (!more()) {
          return fail();
        }
        ++i_;
        return typed(Type::empty);
      } else if (kind == 'i' || kind == 'm' || kind == '-') {
        // Options: ignoring case may only be added (reading it where it was turned off only
        // lets more through); extended syntax is beyond the reading.
        i_ += 1;
        bool on = true;
        bool caseless = false;
        while (more() && peek() != ':' && peek() != ')') {
          const char o = peek();
          if (o == '-') {
            on = false;
          } else if (o == 'i') {
            caseless = caseless || on;
          } else if (o != 'm') {
            return fail();
          }
          ++i_;
        }
        if (!more()) {
          return fail();
        }
        if (peek() == ')') {
          ++i_;
          ignoreCase = ignoreCase || caseless;
          isolatedOption_ = true;
          return typed(Type::empty);
        }
        ++i_;  // :
        inner = ignoreCase || caseless;
      } else {
        return fail();  // conditionals, absence, callouts and the like
      }
    } else if (peek() == '*') {
      return fail();
    }
    Node body = alternation(inner);
    if (!more() || peek() != ')') {
      return fail();
    }
    ++i_;
    if (wrapped.type == Type::empty) {
      return body;
    }
    wrapped.kids.push_back(std::move(body));
    return wrapped;
  }

  // \w, \d, \s, \h and their negations; none for other escapes.
  static std::optional<Bits> shorthand(char d) {
    static const Bits word = wordBits();
    static const Bits digit = asciiWhere(isDigitByte);
    static const Bits space = asciiWhere(isSpaceByte);
    static const Bits hex = asciiWhere(isHexByte);
    Bits b;
    switch (d | 0x20) {
      case 'w':
        b = word;
        break;
      case 'd':
        b = digit;
        break;
      case 's':
        b = space;
        break;
      case 'h':
        b = hex;
        break;
      default:
        return std::nullopt;
    }
    if (d >= 'A' && d <= 'Z') {
      b = complementAscii(b);
    }
    b.set(kNonAscii);
    return b;
  }

  // A character escape (\t, \x41, \u00e9, \0, \o{7} ...) after the backslash: its code, or
  // -1 when it is none.
  int characterEscape(char d) {
    const auto hexDigits = [this](std::size_t most) {
      long v = 0;
      std::size_t k = 0;
      while (k < most && isHexChar(peek())) {
        v = std::min(v * 16 + hexValue(peek()), 0x10FFFFL);
        ++i_;
        ++k;
      }
      return k == 0 ? -1L : v;
    };
    switch (d) {
      case 't':
        return '\t';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 'f':
        return '\f';
      case 'v':
        return '\v';
      case 'a':
        return 7;
      case 'e':
        return 27;
      case 'x':
        if (peek() == '{') {
          ++i_;
          const long v = hexDigits(8);
          if (v < 0 || peek() != '}') {
            fail();
            return -1;
          }
          ++i_;
          return static_cast<int>(v);
        } else {
          const long v = hexDigits(2);
          if (v < 0) {
            fail();
            return -1;
          }
          return static_cast<int>(v);
        }
      case 'u': {
        const long v = hexDigits(4);
        if (v < 0) {
          fail();
          return -1;
        }
        return static_cast<int>(v);
      }
      case '0': {
        int v = 0;
        for (int k = 0; k < 2 && peek() >= '0' && peek() <= '7'; ++k) {
          v = v * 8 + (peek() - '0');
          ++i_;
        }
        return v;
      }
      default:
        return -1;
    }
  }

  Bits codeBits(int code) const {
    Bits b;
    b.set(code < 0x80 ? code : kNonAscii);
    return b;
  }

  Node escape(bool ignoreCase) {
    const char d = peek(1);
    const auto v = static_cast<unsigned char>(d);
    i_ += 2;
    if (const std::optional<Bits> b = shorthand(d)) {
      return charsNode(ignoreCase ? folded(*b) : *b);
    }
    switch (d) {
      case 'b':
      case 'B':
      case 'A':
      case 'z':
      case 'Z':
      case 'G': {
        Node n = typed(Type::anchor);
        n.anchor = d;
        return n;
      }
      case 'y':
      case 'Y':
        return typed(Type::empty);
      case 'p':
      case 'P': {
        Bits b;
        bool exact = true;
        if (!property(d == 'P', b, exact)) {
          return fail();
        }
        return charsNode(ignoreCase ? folded(b) : b, exact);
      }
      case 'N':
      case 'O':
        return charsNode(Bits::range(0, kNonAscii), false);
      case 'R':
      case 'X':
      case 'k':
      case 'g':
        if (d == 'k' || d == 'g') {
          const char open = peek();
          const char close = open == '<' ? '>' : '\'';
          if (open != '<' && open != '\'') {
            return fail();
          }
          ++i_;
          while (more() && peek() != close) {
            ++i_;
          }
          if (!more()) {
            return fail();
          }
          ++i_;
        }
        return typed(Type::any);
      default:
        break;
    }
    if (d >= '1' && d <= '9') {
      while (more() && isDigitChar(peek())) {
        ++i_;
      }
      return typed(Type::any);  // a back-reference (or an octal code)
    }
    const int code = characterEscape(d);
    if (failed_) {
      return typed(Type::fail);
    }
    if (code >= 0) {
      return code < 0x80 ? literal(code, ignoreCase)
                         : (ignoreCase ? typed(Type::any) : literal(kNonAscii, false));
    }
    if (v >= 0x80) {
      --i_;
      skipUtf8();
      return ignoreCase ? typed(Type::any) : literal(kNonAscii, false);
    }
    if (v >= 0x20 && v < 0x7F && !isAsciiLetter(v) && !isDigitChar(d)) {
      return literal(v, ignoreCase);
    }
    return fail();  // \c, \C-, \M-, \K, \Q and other letters
  }

  // One member of a class: a character's code, or -1 for a set given in members.
  int classMember(Bits& members, bool& exact) {
    const char c = peek();
    if (c == '\\') {
      const char d = peek(1);
      i_ += 2;
      if (const std::optional<Bits> b = shorthand(d)) {
        members |= *b;
        return -1;
      }
      if (d == 'p' || d == 'P') {
        Bits b;
        if (!property(d == 'P', b, exact)) {
          fail();
          return -1;
        }
        members |= b;
        return -1;
      }
      if (d == 'b') {
        return 8;
      }
      const int code = characterEscape(d);
      if (failed_) {
        return -1;
      }
      if (code >= 0) {
        return code;
      }
      const auto v = static_cast<unsigned char>(d);
      if (v >= 0x80) {
        --i_;
        skipUtf8();
        return 0x80;
      }
      if (v >= 0x20 && v < 0x7F && !isAsciiLetter(v) && !isDigitChar(d)) {
        return v;
      }
      fail();
      return -1;
    }
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      skipUtf8();
      return 0x80;
    }
    ++i_;
    return u;
  }

  // [...] with ranges, escapes, POSIX brackets and nested classes; an intersection gives
  // every character, inexactly.
  Bits charClass(bool& exact) {
    if (++depth_ > kMaxDepth) {
      fail();
      return {};
    }
    ++i_;  // [
    bool negated = false;
    if (peek() == '^') {
      negated = true;
      ++i_;
    }
    Bits members;
    bool contentExact = true;
    bool first = true;
    while (more()) {
      const char c = peek();
      if (c == ']' && !first) {
        ++i_;
        --depth_;
        if (!contentExact) {
          exact = false;
          return negated ? Bits::range(0, kNonAscii) : members;
        }
        if (negated) {
          members = complementAscii(members);
          members.set(kNonAscii);
        }
        return members;
      }
      first = false;
      if (c == '&' && peek(1) == '&') {
        i_ += 2;
        contentExact = false;
        members |= Bits::range(0, kNonAscii);
        continue;
      }
      if (c == '[' && peek(1) == ':') {
        if (posix(members, contentExact)) {
          continue;
        }
        if (failed_) {
          return {};
        }
      }
      if (c == '[') {
        bool innerExact = true;
        members |= charClass(innerExact);
        contentExact = contentExact && innerExact;
        continue;
      }
      const int low = classMember(members, contentExact);
      if (failed_) {
        return {};
      }
      if (low < 0) {
        continue;
      }
      if (peek() == '-' && peek(1) != ']' && peek(1) != '\0') {
        ++i_;
        Bits ignored;
        const int high = classMember(ignored, contentExact);
        if (failed_ || high < 0 || high < low) {
          fail();
          return {};
        }
        for (int k = low; k <= std::min(high, 127); ++k) {
          members.set(k);
        }
        if (high >= 0x80) {
          members.set(kNonAscii);
        }
        continue;
      }
      members.set(low < 0x80 ? low : kNonAscii);
    }
    fail();  // unclosed
    return {};
  }

  // [:name:] or [:^name:]; false (nothing consumed) when it is not one.
  bool posix(Bits& members, bool& exact) {
    const std::size_t close = p_.find(":]", i_ + 2);
    if (close == std::string_view::npos) {
      return false;
    }
    std::string_view name = p_.substr(i_ + 2, close - i_ - 2);
    const bool negated = !name.empty() && name.front() == '^';
    if (negated) {
      name.remove_prefix(1);
    }
    if (!named(name, negated, members, exact)) {
      return false;
    }
    i_ = close + 2;
    return true;
  }

  // {name}, {^name} after \p or \P: the class of a property. One beyond the table gives every
  // character, inexactly.
  bool property(bool negated, Bits& out, bool& exact) {
    if (peek() != '{') {
      return false;
    }
    const std::size_t close = p_.find('}', i_);
    if (close == std::string_view::npos) {
      return false;
    }
    std::string_view name = p_.substr(i_ + 1, close - i_ - 1);
    if (!name.empty() && name.front() == '^') {
      negated = !negated;
      name.remove_prefix(1);
    }
    i_ = close + 1;
    std::string key;
    for (const char c : name) {
      if (c != ' ' && c != '_' && c != '-') {
        key.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
      }
    }
    static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
        {"lu", "upper"}, {"uppercase", "upper"},     {"uppercaseletter", "upper"},
        {"ll", "lower"}, {"lowercase", "lower"},     {"lowercaseletter", "lower"},
        {"l", "alpha"},  {"letter", "alpha"},        {"alphabetic", "alpha"},
        {"nd", "digit"}, {"decimalnumber", "digit"}, {"whitespace", "space"}};
    for (const auto& [alias, target] : kAliases) {
      if (key == alias) {
        key = target;
      }
    }
    if (!named(key, negated, out, exact)) {
      out |= Bits::range(0, kNonAscii);
      exact = false;
    }
    return true;
  }

  // The ASCII members of a named class, and every character past ASCII; false for a name
  // beyond the table.
  static bool named(std::string_view name, bool negated, Bits& members, bool& exact) {
    struct Named {
      std::string_view name;
      bool (*pred)(int);
      bool exact;
    };
    static constexpr Named kNamed[] = {
        {"alpha", isAsciiLetter, true},
        {"digit", isDigitByte, true},
        {"alnum", [](int c) { return isAsciiLetter(c) || isDigitByte(c); }, true},
        {"upper", [](int c) { return c >= 'A' && c <= 'Z'; }, true},
        {"lower", [](int c) { return c >= 'a' && c <= 'z'; }, true},
        {"space", isSpaceByte, true},
        {"blank", [](int c) { return c == ' ' || c == '\t'; }, true},
        {"xdigit", isHexByte, true},
        {"word", isWordByte, true},
        {"cntrl", [](int c) { return c < 0x20 || c == 0x7F; }, true},
        // Which symbols count as punctuation differs between versions.
        {"punct",
         [](int c) { return c > 0x20 && c < 0x7F && !isAsciiLetter(c) && !isDigitByte(c); }, false},
        {"graph", [](int c) { return c > 0x20 && c < 0x7F; }, true},
        {"print", [](int c) { return c >= 0x20 && c < 0x7F; }, true},
        {"ascii", [](int c) { return c < 0x80; }, true},
    };
    for (const Named& n : kNamed) {
      if (n.name == name) {
        if (negated && !n.exact) {
          members |= Bits::range(0, kNonAscii);
          exact = false;
          return true;
        }
        Bits b = asciiWhere(n.pred);
        if (negated) {
          b = complementAscii(b);
        }
        b.set(kNonAscii);
        members |= b;
        exact = exact && n.exact;
        return true;
      }
    }
    return false;
  }

  std::string_view p_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool failed_ = false;
  // Set by an option group without a colon, for the sequence that read it.
  bool isolatedOption_ = false;
};

// The least count of characters a node consumes, up to 2.
int leastLength(const Node& n) {
  switch (n.type) {
    case Type::chars:
      return 1;
    case Type::fail:
      return 2;
    case Type::seq: {
      int sum = 0;
      for (const Node& k : n.kids) {
        sum = std::min(2, sum + leastLength(k));
      }
      return sum;
    }
    case Type::alt: {
      int least = 2;
      for (const Node& k : n.kids) {
        least = std::min(least, leastLength(k));
      }
      return least;
    }
    case Type::repeat:
      return std::min(2, n.min * leastLength(n.kids.front()));
    default:
      return 0;
  }
}

// The union of what part gives for each branch of an alternation; none when a branch gives
// none.
template <typename Part>
std::optional<Bits> overBranches(const Node& alt, Part part) {
  Bits b;
  for (const Node& k : alt.kids) {
    const std::optional<Bits> one = part(k);
    if (!one) {
      return std::nullopt;
    }
    b |= *one;
  }
  return b;
}

// The characters a look-behind's text may end with; none when unknown.
std::optional<Bits> lastCharacter(const Node& n) {
  switch (n.type) {
    case Type::chars:
      return n.chars;
    case Type::seq:
      return n.kids.empty() ? std::nullopt : lastCharacter(n.kids.back());
    case Type::alt:
      return overBranches(n, lastCharacter);
    case Type::repeat:
      return n.min >= 1 ? lastCharacter(n.kids.front()) : std::nullopt;
    default:
      return std::nullopt;
  }
}

// The exact set of a node that is one character of known ASCII members (or a choice of
// them); none otherwise.
std::optional<Bits> singleCharacter(const Node& n) {
  if (n.type == Type::chars) {
    return n.exact ? std::optional<Bits>(n.chars) : std::nullopt;
  }
  if (n.type == Type::seq && n.kids.size() == 1) {
    return singleCharacter(n.kids.front());
  }
  if (n.type == Type::alt) {
    return overBranches(n, singleCharacter);
  }
  return std::nullopt;
}

bool matchesOnlyEmpty(const Node& n) {
  return n.type == Type::empty || (n.type == Type::seq && n.kids.empty());
}

class Analysis {
 public:
  // Where the node can start, followed by what cont allows.
  Start after(const Node& n, const Start& cont) {
    if (++steps_ > kMaxSteps) {
      exhausted_ = true;
    }
    if (exhausted_) {
      return Start::all();
    }
    switch (n.type) {
      case Type::empty:
        return cont;
      case Type::fail:
        return Start{};
      case Type::any:
        return Start::all();
      case Type::chars: {
        // After a line feed the next place is a line start, unless it is the end.
        Start s;
        const Bits next = cont.rest.firsts();
        Bits afterFeed = cont.line.firsts();
        if (next.has(kEnd)) {
          afterFeed.set(kEnd);
        }
        static const Bits rows = [] {
          Bits b = Bits::range(0, kRows - 1);
          Bits end;
          end.set(kEnd);
          return without(b, end);
        }();
        Bits firsts = both(n.chars, rows);
        if (firsts.has('\n')) {
          Bits feed;
          feed.set('\n');
          firsts = without(firsts, feed);
          s.line.place(feed, afterFeed);
        }
        s.line.place(firsts, next);
        s.rest.groups = s.line.groups;
        s.line.before = s.rest.before = Bits::all();
        return s;
      }
      case Type::seq: {
        // Past the first two characters nothing matters.
        std::size_t last = n.kids.size();
        int sum = 0;
        for (std::size_t i = 0; i < n.kids.size(); ++i) {
          sum += leastLength(n.kids[i]);
          if (sum >= 2) {
            last = i + 1;
            break;
          }
        }
        Start s = sum >= 2 ? Start::all() : cont;
        for (std::size_t i = last; i-- > 0;) {
          s = after(n.kids[i], s);
        }
        return s;
      }
      case Type::alt: {
        Start s;
        for (const Node& k : n.kids) {
          s |= after(k, cont);
        }
        return s;
      }
      case Type::repeat:
        return repeated(n, cont);
      case Type::ahead: {
        const Node& body = n.kids.front();
        if (!n.negative) {
          const Start inner = after(body, Start::all());
          Start s = cont;
          s.line &= inner.line;
          s.rest &= inner.rest;
          return s;
        }
        return matchesOnlyEmpty(body) ? Start{} : cont;
      }
      case Type::behind: {
        Start s = cont;
        const Node& body = n.kids.front();
        if (!n.negative) {
          if (const std::optional<Bits> last = lastCharacter(body)) {
            s.line.before &= *last;
            s.rest.before &= *last;
          }
        } else if (const std::optional<Bits> one = singleCharacter(body)) {
          Bits allowed = complementAscii(*one);
          allowed.set(kNonAscii);
          allowed.set(kStart);
          s.line.before &= allowed;
          s.rest.before &= allowed;
        }
        return s;
      }
      case Type::anchor:
        return anchored(n.anchor, cont);
    }
    return Start::all();
  }

  bool exhausted() const { return exhausted_; }

 private:
  static constexpr int kMaxSteps = 20000;

  Start repeated(const Node& n, const Start& cont) {
    const Node& body = n.kids.front();
    if (n.max == 0) {
      return cont;
    }
    Start tail = cont;
    if (n.max != n.min) {
      // The optional repetitions: cont, or one more and the rest again.
      for (int round = 0;; ++round) {
        Start more = cont;
        more |= after(body, tail);
        if (more == tail) {
          break;
        }
        tail = more;
        if (round == 5) {
          tail = Start::all();
          break;
        }
      }
    }
    int times = n.min;
    if (times > 2) {
      // Monotone: what the body allows after anything covers it after itself.
      tail = Start::all();
      times = 2;
    }
    for (int k = 0; k < times; ++k) {
      tail = after(body, tail);
    }
    return tail;
  }

  static Start anchored(char anchor, Start s) {
    switch (anchor) {
      case '^':
      case 'A': {
        // Only at a line start: ^ after a line feed too, \A at the start of the text alone.
        Bits b;
        b.set(kStart);
        if (anchor == '^') {
          b.set('\n');
        }
        s.line.before &= b;
        s.rest = Part{};
        break;
      }
      default:
        anchoredPart(anchor, s.line);
        anchoredPart(anchor, s.rest);
        break;
    }
    return s;
  }

  static void anchoredPart(char anchor, Part& s) {
    const auto keepRows = [&s](std::initializer_list<int> kept) {
      Bits rows;
      for (const int r : kept) {
        rows.set(r);
      }
      s.keepRows(rows);
    };
    switch (anchor) {
      case '$':
      case 'Z':
        keepRows({'\n', kEnd});
        break;
      case 'z':
        keepRows({kEnd});
        break;
      case 'b':
      case 'B': {
        // Decided by the ASCII characters (and the end) that can follow: a character past
        // ASCII is let through without looking before it.
        Bits next = s.firsts();
        bool anyWord = false;
        bool anyOther = false;
        for (int c = 0; c <= kEnd; ++c) {
          if (next.has(c)) {
            (c < 128 && isWordByte(c) ? anyWord : anyOther) = true;
          }
        }
        Bits word = wordBits();
        word.set(kNonAscii);
        Bits other = complementAscii(wordBits());
        other.set(kNonAscii);
        other.set(kStart);
        const bool boundary = anchor == 'b';
        if (!anyOther) {
          s.before &= boundary ? other : word;
        } else if (!anyWord) {
          s.before &= boundary ? word : other;
        }
        break;
      }
      default:
        break;  // \G: where the search began
    }
  }

  int steps_ = 0;
  bool exhausted_ = false;
};

}  // namespace

namespace {

// The most patterns a head alternation is read as, one for each branch: past a few, the
// branches cost more to ask than they refuse.
constexpr std::size_t kMaxBranches = 3;

// One past the parenthesis closing the group that opens at i; npos when it does not close.
std::size_t groupEnd(std::string_view p, std::size_t i) {
  int depth = 0;
  while (i < p.size()) {
    const char c = p[i];
    depth += c == '(' ? 1 : c == ')' ? -1 : 0;
    if (c == ')' && depth == 0) {
      return i + 1;
    }
    i = c == '\\' ? i + 2 : c == '[' ? classEndOf(p, i) : i + 1;
  }
  return std::string_view::npos;
}

// The pattern once for each branch of the first alternation at its head, the branch alone in
// its place: a match of the pattern is one of theirs. The alternation is the content of a group
// the pattern begins with (or that begins such a group's content), unquantified: a plain
// group, a capturing, atomic or look-ahead one. Empty when there is none.
std::vector<std::string> headBranches(std::string_view p) {
  std::size_t i = 0;
  while (i < p.size() && p[i] == '(') {
    std::size_t content = i + 1;
    if (p.substr(i, 2) == "(?") {
      const std::string_view kind = p.substr(i, 3);
      if (kind != "(?:" && kind != "(?>" && kind != "(?=") {
        return {};
      }
      content = i + 3;
    } else if (p.substr(i, 2) == "(*") {
      return {};
    }
    const std::size_t end = groupEnd(p, i);
    if (end == std::string_view::npos) {
      return {};
    }
    if (end < p.size() && (p[end] == '*' || p[end] == '+' || p[end] == '?' || p[end] == '{')) {
      return {};
    }
    // The branches of the content, split at its own bars.
    std::vector<std::size_t> bars;
    for (std::size_t j = content; j + 1 < end;) {
      const char c = p[j];
      if (c == '(') {
        j = groupEnd(p, j);
        if (j == std::string_view::npos) {
          return {};
        }
        continue;
      }
      if (c == '|') {
        bars.push_back(j);
      }
      j = c == '\\' ? j + 2 : c == '[' ? classEndOf(p, j) : j + 1;
    }
    if (!bars.empty()) {
      if (bars.size() + 1 > kMaxBranches) {
        return {};
      }
      std::vector<std::string> out;
      std::size_t from = content;
      bars.push_back(end - 1);
      for (const std::size_t bar : bars) {
        std::string one(p.substr(0, content));
        one.append(p.substr(from, bar - from));
        one.append(p.substr(end - 1));
        out.push_back(std::move(one));
        from = bar + 1;
      }
      return out;
    }
    i = content;
  }
  return {};
}

// Whether a branch read alone in its place may read otherwise than in the pattern: options
// reach past a bar, a call may take another branch, comments and quotes hide bars.
bool branchesReadOtherwise(std::string_view p) {
  for (std::size_t i = p.find("(?"); i != std::string_view::npos; i = p.find("(?", i + 1)) {
    const char c = i + 2 < p.size() ? p[i + 2] : '\0';
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '#') {
      return true;
    }
  }
  return p.find("\\g") != std::string_view::npos || p.find("\\G") != std::string_view::npos ||
         p.find("\\Q") != std::string_view::npos;
}

// Whether p has a bar outside its groups: then a branch after it matches without what is
// before it.
bool hasOwnBar(std::string_view p) {
  for (std::size_t j = 0; j < p.size();) {
    const char c = p[j];
    if (c == '|') {
      return true;
    }
    j = c == '(' ? groupEnd(p, j) : c == '\\' ? j + 2 : c == '[' ? classEndOf(p, j) : j + 1;
  }
  return false;
}

}  // namespace

std::vector<StartFilter::PairBefore> StartFilter::pairsBeforeOf(std::string_view p) {
  if (p.substr(0, 4) != "(?<=") {
    return {};
  }
  const std::size_t end = groupEnd(p, 0);
  if (end == std::string_view::npos ||
      (end < p.size() && (p[end] == '*' || p[end] == '+' || p[end] == '?' || p[end] == '{'))) {
    return {};
  }
  // The look-behind holds for every match only where the pattern has no bar of its own.
  if (hasOwnBar(p.substr(end))) {
    return {};
  }
  // The bytes a character of the pattern may be: those a match of it alone starts with.
  const auto bytesOf = [](std::string_view item, std::uint64_t(&bits)[2]) {
    const std::optional<StartFilter> f = of(item);
    bits[0] = bits[1] = f ? 0 : ~0ULL;
    for (unsigned b = 0; f && b < 128; ++b) {
      bits[b >> 6] |= f->mayStartWith(static_cast<unsigned char>(b)) ? 1ULL << (b & 63) : 0;
    }
  };
  std::vector<PairBefore> out;
  PairBefore pair{{~0ULL, ~0ULL}, {~0ULL, ~0ULL}, true};
  int characters = 0;
  for (std::size_t i = 4; i < end;) {
    const char c = p[i];
    if (c == '|' || i + 1 == end) {
      if (characters == 0 || (c != '|' && i + 1 != end)) {
        return {};
      }
      pair.one = characters == 1;
      out.push_back(pair);
      pair = {{~0ULL, ~0ULL}, {~0ULL, ~0ULL}, true};
      characters = 0;
      ++i;
      continue;
    }
    std::size_t next = i + 1;
    if (c == '\\') {
      const char d = p[i + 1];
      next = i + 2;
      if (d == 'b' || d == 'B' || d == 'A' || d == 'z' || d == 'Z') {
        i = next;  // an assertion: what it asks is left out
        continue;
      }
      const bool letter =
          (d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9');
      if (letter && std::string_view("wWdDsShHntrfv").find(d) == std::string_view::npos) {
        return {};
      }
    } else if (c == '[') {
      next = classEndOf(p, i);
    } else if (c == '^' || c == '$') {
      ++i;
      continue;
    } else if (c == '(' || c == ')' || c == '*' || c == '+' || c == '?' || c == '{' ||
               static_cast<unsigned char>(c) >= 0x80) {
      return {};
    }
    if (next >= end || p[next] == '*' || p[next] == '+' || p[next] == '?' || p[next] == '{') {
      return {};
    }
    pair.prior[0] = pair.last[0];
    pair.prior[1] = pair.last[1];
    bytesOf(p.substr(i, next - i), pair.last);
    ++characters;
    i = next;
  }
  return out;
}

bool StartFilter::readRun(std::string_view p) {
  std::size_t i = 0;
  bool inLookAhead = false;
  int groups = 0;
  // What takes no text first: word boundaries and negative look-aheads; then at most one
  // look-ahead holding the rest of the pattern and two groups around the run.
  while (i < p.size()) {
    if (p.substr(i, 2) == "\\b") {
      i += 2;
    } else if (p.substr(i, 3) == "(?!") {
      i = groupEnd(p, i);
      if (i == std::string_view::npos) {
        return false;
      }
    } else if (p.substr(i, 3) == "(?=" && !inLookAhead && groups == 0) {
      if (groupEnd(p, i) != p.size()) {
        return false;
      }
      inLookAhead = true;
      i += 3;
    } else if (p[i] == '(' && groups < 2 && (i + 1 >= p.size() || p[i + 1] != '?')) {
      ++groups;
      ++i;
    } else if (p.substr(i, 3) == "(?:" && groups < 2) {
      ++groups;
      i += 3;
    } else {
      break;
    }
  }
  // One character of the class, or a class repeated once or more, then the class repeated.
  const auto itemEnd = [p](std::size_t at) -> std::size_t {
    if (at >= p.size()) {
      return std::string_view::npos;
    }
    if (p[at] == '[') {
      const std::size_t end = classEndOf(p, at);
      return end <= p.size() && p[end - 1] == ']' ? end : std::string_view::npos;
    }
    if (p[at] == '\\' && at + 1 < p.size() &&
        std::string_view("wdh").find(p[at + 1]) != std::string_view::npos) {
      return at + 2;
    }
    return std::string_view::npos;
  };
  const std::size_t first = i;
  std::size_t end = itemEnd(first);
  if (end == std::string_view::npos) {
    return false;
  }
  std::size_t repeated = first;
  if (end < p.size() && p[end] != '+') {
    repeated = end;
    end = itemEnd(repeated);
    if (end == std::string_view::npos || end >= p.size() || p[end] != '*') {
      return false;
    }
  } else if (end >= p.size()) {
    return false;
  }
  const std::size_t repeatedEnd = end;
  ++end;  // the * or +
  if (end < p.size() && (p[end] == '+' || p[end] == '?')) {
    ++end;
  }
  for (; groups > 0; --groups) {
    if (end >= p.size() || p[end] != ')') {
      return false;
    }
    ++end;
    if (end < p.size() && std::string_view("*+?{").find(p[end]) != std::string_view::npos) {
      return false;  // the run may be left out
    }
  }
  std::string_view rest = p.substr(end, inLookAhead ? p.size() - 1 - end : std::string_view::npos);
  if (hasOwnBar(rest)) {
    return false;  // a branch of the rest matches without the run
  }
  const std::optional<StartFilter> run = of(p.substr(repeated, repeatedEnd - repeated));
  const std::optional<StartFilter> after = rest.empty() ? std::nullopt : of(rest);
  if (!run || !after) {
    return false;
  }
  std::uint64_t on[2] = {};
  std::uint64_t follow[2] = {};
  for (unsigned b = 0; b < 128; ++b) {
    on[b >> 6] |= run->mayStartWith(static_cast<unsigned char>(b)) ? 1ULL << (b & 63) : 0;
    follow[b >> 6] |= after->mayStartWith(static_cast<unsigned char>(b)) ? 1ULL << (b & 63) : 0;
  }
  if ((on[0] & follow[0]) != 0 || (on[1] & follow[1]) != 0) {
    return false;  // the rest may begin inside the run
  }
  follows_ = true;
  runOn_[0] = on[0];
  runOn_[1] = on[1];
  follow_[0] = follow[0];
  follow_[1] = follow[1];
  followAtEnd_ = after->mayMatchAtEnd();
  return true;
}

bool StartFilter::followAdmits(std::string_view text, std::size_t p) const {
  std::size_t q = p + 1;
  while (q < text.size()) {
    const auto c = static_cast<unsigned char>(text[q]);
    if (c >= 0x80) {
      return true;  // past ASCII, the run is not read
    }
    if ((runOn_[c >> 6] >> (c & 63) & 1) == 0) {
      return (follow_[c >> 6] >> (c & 63) & 1) != 0;
    }
    ++q;
  }
  return followAtEnd_;
}

bool StartFilter::pairsBeforeAdmit(std::string_view text, std::size_t p) const {
  if (p == 0 || p > text.size()) {
    return false;
  }
  const auto last = static_cast<unsigned char>(text[p - 1]);
  if (last >= 0x80) {
    return true;
  }
  return std::any_of(pairsBefore_.begin(), pairsBefore_.end(), [&](const PairBefore& b) {
    if ((b.last[last >> 6] >> (last & 63) & 1) == 0) {
      return false;
    }
    if (b.one) {
      return true;
    }
    if (p < 2) {
      return false;
    }
    const auto prior = static_cast<unsigned char>(text[p - 2]);
    return prior >= 0x80 || (b.prior[prior >> 6] >> (prior & 63) & 1) != 0;
  });
}

std::optional<StartFilter> StartFilter::of(std::string_view pattern) {
  std::optional<StartFilter> whole = ofWhole(pattern);
  if (!whole || branchesReadOtherwise(pattern)) {
    return whole;
  }
  whole->readRun(pattern);
  // Kept where a branch asks something of the byte before the last.
  std::vector<PairBefore> pairs = pairsBeforeOf(pattern);
  if (std::any_of(pairs.begin(), pairs.end(), [](const PairBefore& b) {
        return !b.one && (b.prior[0] != ~0ULL || b.prior[1] != ~0ULL);
      })) {
    whole->pairsBefore_ = std::move(pairs);
  }
  // Branches read apart keep what each asks of the byte before with what it starts with.
  std::vector<std::string> branches = headBranches(pattern);
  for (std::size_t k = 0; k < branches.size() && branches.size() < kMaxBranches;) {
    std::vector<std::string> inner = headBranches(branches[k]);
    if (inner.empty() || branches.size() - 1 + inner.size() > kMaxBranches) {
      ++k;
      continue;
    }
    branches.erase(branches.begin() + static_cast<long>(k));
    branches.insert(branches.begin() + static_cast<long>(k), inner.begin(), inner.end());
  }
  std::vector<StartFilter> anyOf;
  bool runs = false;
  for (const std::string& branch : branches) {
    std::optional<StartFilter> f = ofWhole(branch);
    if (!f) {
      return whole;
    }
    runs = f->readRun(branch) || runs;
    anyOf.push_back(std::move(*f));
  }
  // Kept where a branch reads a run, or where they refuse a first byte after a byte before
  // that the whole admits.
  if (runs) {
    whole->anyOf_ = std::move(anyOf);
    return whole;
  }
  // The first bytes (128 for one past ASCII, 129 for the end of the text) a filter admits.
  const auto firstsOf = [](const StartFilter& f) {
    std::bitset<130> firsts;
    for (unsigned first = 0; first < 130; ++first) {
      firsts[first] = first < 129
                          ? f.mayStartWith(static_cast<unsigned char>(first < 128 ? first : 0xC0))
                          : f.mayMatchAtEnd();
    }
    return firsts;
  };
  const std::bitset<130> wholeFirsts = firstsOf(*whole);
  std::vector<std::bitset<130>> branchFirsts;
  branchFirsts.reserve(anyOf.size());
  for (const StartFilter& f : anyOf) {
    branchFirsts.push_back(firstsOf(f));
  }
  for (unsigned before = 0; before < 130; ++before) {
    if (!whole->mayFollow(before)) {
      continue;
    }
    std::bitset<130> refused = wholeFirsts;
    for (std::size_t k = 0; k < anyOf.size(); ++k) {
      if (anyOf[k].mayFollow(before)) {
        refused &= ~branchFirsts[k];
      }
    }
    if (refused.any()) {
      whole->anyOf_ = std::move(anyOf);
      return whole;
    }
  }
  return whole;
}

std::optional<StartFilter> StartFilter::ofWhole(std::string_view pattern) {
  const std::optional<Node> root = Parser(pattern).read();
  if (!root) {
    return std::nullopt;
  }
  Analysis analysis;
  const auto start = std::make_unique<Start>(analysis.after(*root, Start::all()));
  if (analysis.exhausted()) {
    return std::nullopt;
  }
  StartFilter f;
  // Rows of second bytes, shared by the first bytes that take the same.
  const auto rowsOf = [&f](const Part& part, std::array<std::uint8_t, 128>& rowOf) {
    rowOf.fill(kNoRow);
    // The group of each ASCII first byte; each group's row and the printable pairs it admits,
    // found once.
    std::array<std::uint8_t, 128> groupOf;
    groupOf.fill(kNoRow);
    for (std::size_t g = 0; g < part.groups.size(); ++g) {
      const Bits& firsts = part.groups[g].firsts;
      for (std::size_t w = 0; w < 2; ++w) {
        for (std::uint64_t b = firsts.w[w]; b != 0; b &= b - 1) {
          groupOf[w * 64 + static_cast<std::size_t>(std::countr_zero(b))] =
              static_cast<std::uint8_t>(g);
        }
      }
    }
    std::array<std::uint8_t, kRows> rowOfGroup;
    rowOfGroup.fill(kNoRow);
    std::array<int, kRows> pairsOfGroup{};
    int admitted = 0;
    for (std::size_t c = 0; c < 128; ++c) {
      const std::uint8_t g = groupOf[c];
      if (g == kNoRow) {
        continue;
      }
      if (rowOfGroup[g] == kNoRow) {
        const Bits& row = part.groups[g].seconds;
        std::array<std::uint64_t, 2> bits{row.w[0], row.w[1]};
        if (row.has(kEnd)) {
          bits[0] |= 1;
        }
        if (row.has(kNonAscii)) {
          bits[1] |= std::uint64_t{1} << 63;
        }
        const auto same = std::find(f.rows_.begin(), f.rows_.end(), bits);
        rowOfGroup[g] = static_cast<std::uint8_t>(same - f.rows_.begin());
        if (same == f.rows_.end()) {
          f.rows_.push_back(bits);
        }
        pairsOfGroup[g] = std::popcount(bits[0] >> 32) + std::popcount(bits[1] & ~(1ULL << 63));
      }
      rowOf[c] = rowOfGroup[g];
      if (c >= 0x20 && c < 0x7F) {
        admitted += pairsOfGroup[g];
      }
    }
    return admitted;
  };
  const int admitted = rowsOf(start->rest, f.rowOf_);
  f.split_ = !(start->line == start->rest);
  if (f.split_) {
    rowsOf(start->line, f.lineRowOf_);
    f.lineNonAsciiFirst_ = start->line.hasRow(kNonAscii);
    f.lineAtEnd_ = start->line.hasRow(kEnd);
    f.lineAfterStart_ = start->line.before.has(kStart);
    f.lineAfterFeed_ = start->line.before.has('\n');
  }
  f.nonAsciiFirst_ = start->rest.hasRow(kNonAscii);
  f.atEnd_ = start->rest.hasRow(kEnd);
  if (!f.split_) {
    f.lineRowOf_ = f.rowOf_;
    f.lineNonAsciiFirst_ = f.nonAsciiFirst_;
    f.lineAtEnd_ = f.atEnd_;
  }
  const Bits& before = start->rest.before;
  f.before_[0] = before.w[0];
  f.before_[1] = before.w[1];
  f.beforeNonAscii_ = before.has(kNonAscii);
  f.beforeStart_ = before.has(kStart);
  // A match from any place of a run of the class goes on from the run's end (possessive)
  // or tries what a match from an earlier place of the run tries (greedy or lazy).
  const auto lead = std::find_if(root->kids.begin(), root->kids.end(),
                                 [](const Node& k) { return k.type != Type::empty; });
  if (root->type == Type::seq && lead != root->kids.end() && lead->type == Type::repeat &&
      lead->max < 0 && lead->kids.front().type == Type::chars && lead->kids.front().exact &&
      pattern.find("\\G") == std::string_view::npos &&
      pattern.find("(?i") == std::string_view::npos) {
    f.run_[0] = lead->kids.front().chars.w[0];
    f.run_[1] = lead->kids.front().chars.w[1];
  }
  f.checkBefore_ =
      !(before.w[0] == ~0ULL && before.w[1] == ~0ULL && f.beforeNonAscii_ && f.beforeStart_);
  // Printable pairs it lets through, of 95 * 95.
  if (!f.checkBefore_ && admitted > 95 * 95 * 3 / 4) {
    return std::nullopt;
  }
  return f;
}

bool StartFilter::beforeAdmits(std::string_view text, std::size_t p) const {
  if (p == 0) {
    return beforeStart_;
  }
  const auto c = static_cast<unsigned char>(text[p - 1]);
  if (c >= 0x80) {
    return beforeNonAscii_;
  }
  return (before_[c >> 6] >> (c & 63) & 1) != 0;
}

bool StartFilter::pairAdmits(const std::array<std::uint8_t, 128>& rowOf, std::string_view text,
                             std::size_t p) const {
  const std::uint8_t row = rowOf[static_cast<unsigned char>(text[p])];
  if (row == kNoRow) {
    return false;
  }
  unsigned d = p + 1 < text.size() ? static_cast<unsigned char>(text[p + 1]) : 0;
  if (d >= 0x80) {
    d = 127;
  }
  return (rows_[row][d >> 6] >> (d & 63) & 1) != 0;
}

bool StartFilter::admits(std::string_view text, std::size_t p) const {
  if (!pairsBefore_.empty() && !pairsBeforeAdmit(text, p)) {
    return false;
  }
  if (follows_ && p < text.size() && static_cast<unsigned char>(text[p]) < 0x80 &&
      !followAdmits(text, p)) {
    return false;
  }
  if (!anyOf_.empty() &&
      std::none_of(anyOf_.begin(), anyOf_.end(),
                   [text, p](const StartFilter& f) { return f.admits(text, p); })) {
    return false;
  }
  // A character past ASCII first is let through whatever comes before it.
  const auto c = p < text.size() ? static_cast<unsigned char>(text[p]) : 0u;
  if (split_ && (p == 0 || (p < text.size() && text[p - 1] == '\n'))) {
    if (p < text.size() && c >= 0x80) {
      return c >= 0xC0 && lineNonAsciiFirst_;
    }
    if (!(p == 0 ? lineAfterStart_ : lineAfterFeed_)) {
      return false;
    }
    return p == text.size() ? lineAtEnd_ : pairAdmits(lineRowOf_, text, p);
  }
  if (p >= text.size()) {
    return p == text.size() && atEnd_ && (!checkBefore_ || beforeAdmits(text, p));
  }
  if (c >= 0x80) {
    return c >= 0xC0 && nonAsciiFirst_;
  }
  return pairAdmits(rowOf_, text, p) && (!checkBefore_ || beforeAdmits(text, p));
}

std::size_t StartFilter::next(std::string_view text, std::size_t from) const {
  if (split_ || !anyOf_.empty()) {
    for (std::size_t p = from; p <= text.size(); ++p) {
      if (admits(text, p)) {
        return p;
      }
    }
    return text.size() + 1;
  }
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t p = from; p < n; ++p) {
    const unsigned c = b[p];
    if (c >= 0x80) {
      if (c >= 0xC0 && nonAsciiFirst_ && (pairsBefore_.empty() || pairsBeforeAdmit(text, p))) {
        return p;
      }
      continue;
    }
    const std::uint8_t row = rowOf_[c];
    if (row == kNoRow) {
      continue;
    }
    unsigned d = p + 1 < n ? b[p + 1] : 0;
    if (d >= 0x80) {
      d = 127;
    }
    if ((rows_[row][d >> 6] >> (d & 63) & 1) != 0 && (!checkBefore_ || beforeAdmits(text, p)) &&
        (pairsBefore_.empty() || pairsBeforeAdmit(text, p)) &&
        (!follows_ || followAdmits(text, p))) {
      return p;
    }
  }
  return from <= n && admits(text, n) ? n : n + 1;
}

}  // namespace velmark::highlight
