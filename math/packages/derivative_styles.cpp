/*
 * Turns the option text of a derivative or differential command into a style record, and adds up a
 * list of derivative orders into one written total. A style starts from the defaults for the
 * command name; the option text is then split into key and value pairs, and each pair goes through
 * a setter that changes the record, so a later pair overrides an earlier one. The derivative and
 * differential setters share one helper for the keys they have in common. The order sum reads its
 * sorting choices from the finished record, so options must be applied first. It works in checked
 * 64-bit integers and falls back to joining the orders as written when a step overflows.
 */
#include "math/packages/derivative_styles.h"

#include <algorithm>
#include <cstdint>

#include "math/packages/argument_spec_macro.h"

namespace karvex {

namespace {

// Widening char by char is enough because the digits and the minus sign are plain ASCII.
std::u16string decimal(std::int64_t v) {
  const std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// The search resumes after the inserted text, so a replacement may contain the pattern: sumOrders
// turns "-" into ",-" and would loop forever otherwise. The pattern must not be empty, as it would
// match at every position without end.
void replaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::u16string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

bool startsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::u16string_view text, std::u16string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The longest endings go first. "eval-/!" becomes "eval_slash_compact"; were "-/" replaced before
// "-/!", the result would be "eval_slash!", a key of its own.
std::u16string derivativeMapKey(std::u16string key) {
  replaceAll(key, u"-/!", u"_slash_compact");
  replaceAll(key, u"-!", u"_compact");
  replaceAll(key, u"-/", u"_slash");
  replaceAll(key, u"-", u"_");
  return key;
}

// "-*" has to go before the bare "-", which would otherwise eat the dash and leave the star in the
// key.
std::u16string differentialMapKey(std::u16string key) {
  replaceAll(key, u"-*", u"_star");
  replaceAll(key, u"-", u"_");
  return key;
}

bool isScaleWord(std::u16string_view v) {
  return v == u"auto" || v == u"none" || v == u"big" || v == u"Big" || v == u"bigg" || v == u"Bigg";
}

std::u16string optionText(const std::optional<TokenGroup>& options) {
  return options ? argumentText(options->tokens) : std::u16string();
}

// The keys both records read the same way: var, order, and the scale, delimiter and
// separator maps under their rewritten map keys.
template <typename Style>
bool setSharedOption(Style& style, const std::u16string& key,
                     const std::optional<std::u16string>& value,
                     std::u16string (*mapKey)(std::u16string)) {
  // A missing value reads as empty text here, so the branches that must tell a bare key from an
  // empty value look at the optional itself.
  const std::u16string v = value ? *value : std::u16string();
  if (key == u"var") {
    style.var = value ? splitOptionList(v) : std::vector<std::u16string>{u"all"};
    return true;
  }
  if (key == u"order" || key == u"ord") {
    style.order = splitOptionList(v);
    return true;
  }
  // A scale word outside the known set is refused. As such a pair carries a value,
  // applyDerivativeOptions then drops it instead of taking it for an order.
  if (startsWith(key, u"scale-") && isScaleWord(v)) {
    style.scales[mapKey(key.substr(6))] = v;
    return true;
  }
  if (startsWith(key, u"delims-")) {
    // Text that is not exactly two tokens leaves the earlier delimiters in place, yet the key
    // still counts as handled.
    if (auto pair = parseDelimiterPair(v))
      style.delimiters[mapKey(key.substr(7))] = std::move(*pair);
    return true;
  }
  if (startsWith(key, u"sep-")) {
    style.separators[mapKey(key.substr(4))] = separatorToMuSkip(v);
    return true;
  }
  return false;
}

// Runs every pair through the setter; the refused bare words become the order list.
template <typename Style, typename Setter>
void applyDerivativeOptions(Style& style, std::u16string_view text, Setter setter) {
  // Bare words are gathered first and stored after the loop, so they replace a list given by
  // "order=" wherever that key stands. For "2,3" the order list becomes 2 and 3. A refused pair
  // that has a value is ignored.
  std::vector<std::u16string> bare;
  for (const KeyValue& pair : parseKeyValueList(text)) {
    if (!setter(style, pair.first, pair.second) && !pair.second)
      bare.push_back(pair.first);
  }
  if (!bare.empty())
    style.order = std::move(bare);
}

// Thrown when a step of the order sum would overflow 64 bits.
struct OrderOverflow {};

// The builtin reports overflow instead of running into undefined signed arithmetic. The exception
// ends the whole sum and is caught in sumDerivativeOrders.
std::int64_t checkedAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_add_overflow(a, b, &r))
    throw OrderOverflow{};
  return r;
}

std::int64_t checkedMultiply(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (__builtin_mul_overflow(a, b, &r))
    throw OrderOverflow{};
  return r;
}

// The smallest 64-bit value has no positive counterpart, so its negation is treated as an
// overflow.
std::int64_t checkedNegate(std::int64_t a) {
  if (a == INT64_MIN)
    throw OrderOverflow{};
  return -a;
}

// Euclid's algorithm on the absolute values, so the result is not negative. For 6 and 4 the pair
// goes to (4, 2), then (2, 0), and gives 2. A zero second argument returns the first.
std::int64_t greatestCommonDivisor(std::int64_t a, std::int64_t b) {
  a = a < 0 ? checkedNegate(a) : a;
  b = b < 0 ? checkedNegate(b) : b;
  if (b == 0)
    return a;
  while (b != 0) {
    const std::int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}

// The leading run of digits and minus signs is the coefficient, the rest the symbol.
std::pair<std::int64_t, std::u16string> splitOrderCoefficient(std::u16string_view text) {
  // "2n" gives 2 and "n", "3" gives 3 and an empty symbol, and "n" gives 1 and "n".
  std::size_t n = 0;
  while (n < text.size() && ((text[n] >= u'0' && text[n] <= u'9') || text[n] == u'-'))
    ++n;
  const std::u16string_view run = text.substr(0, n);
  std::u16string symbol(text.substr(n));
  if (run.empty())
    return {1, symbol};
  // A lone minus stands for minus one, so "-n" reads as -1 times "n".
  if (run == u"-")
    return {-1, symbol};
  std::size_t i = 0;
  const bool negative = run[0] == u'-';
  if (negative)
    i = 1;
  if (i == run.size())
    return {1, symbol};
  std::int64_t value = 0;
  for (; i < run.size(); ++i) {
    if (run[i] == u'-')
      return {1, symbol};  // not one decimal integer
    // The digits are built up as a positive number and the sign is applied at the end, which keeps
    // the final negation within range.
    value = checkedAdd(checkedMultiply(value, 10), run[i] - u'0');
  }
  return {negative ? -value : value, symbol};
}

// One entry of the sum: an integer fraction times a symbol fraction. "2n/3" has numerator 2 with
// symbol "n" and denominator 3 with no symbol. Entries with the same two symbols are merged into
// one.
struct OrderTerm {
  std::u16string numeratorSymbol;
  std::u16string denominatorSymbol;
  std::int64_t numerator = 0;
  std::int64_t denominator = 1;
};

// A reduced term ready for sorting and writing. The text leaves out the numerator coefficient:
// 3n/2 is stored as "n/2" with coefficient 3.
struct ListedTerm {
  std::u16string text;
  std::int64_t coefficient = 0;
};

// Used for comparison alone, so the smallest 64-bit value is clamped to the largest rather than
// negated, which would overflow.
std::int64_t magnitude(std::int64_t v) {
  if (v == INT64_MIN)
    return INT64_MAX;
  return v < 0 ? -v : v;
}

int compareValues(std::int64_t a, std::int64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// A brace group counts as one token: its opening brace is counted at depth zero, while its
// contents and closing brace are met at depth one or more. "a{bc}" gives 2.
int countTopLevelTokens(std::u16string_view text) {
  int count = 0;
  int depth = 0;
  for (const TexToken& t : tokensOfText(text)) {
    if (t.kind == TokenKind::space)
      continue;
    if (depth == 0)
      ++count;
    if (t.isChar(u"{"))
      ++depth;
    else if (t.isChar(u"}"))
      --depth;
  }
  return count;
}

// A positive result means that a belongs after b. The first method that tells the two apart
// decides, and a method name not listed here leaves them equal. The comparison is negated by
// default, which puts positive signs, longer symbols and larger values first; a reversed method
// skips the negation.
int compareOrderTerms(const ListedTerm& a, const ListedTerm& b, const DerivativeStyle& style) {
  for (const std::u16string& method : style.sortMethod) {
    int v = 0;
    if (method == u"sign") {
      const bool an = a.coefficient < 0;
      const bool bn = b.coefficient < 0;
      v = an == bn ? 0 : (bn ? 1 : -1);
    } else if (method == u"symbol") {
      v = compareValues(countTopLevelTokens(a.text), countTopLevelTokens(b.text));
    } else if (method == u"abs") {
      v = compareValues(magnitude(a.coefficient), magnitude(b.coefficient));
    } else if (method == u"number") {
      v = compareValues(a.coefficient, b.coefficient);
    } else if (method == u"lexical") {
      // The operands are swapped so that the negation below yields ascending text order.
      v = b.text.compare(a.text);
      v = v < 0 ? -1 : (v > 0 ? 1 : 0);
    }
    if (v != 0)
      return style.reversedSortMethods.count(method) ? v : -v;
  }
  return 0;
}

// Splits the orders into signed terms, merges like terms, reduces them, sorts them and writes them
// out. For n, 2 and n-1 the terms are n, 2, n and -1, which merge to 2n and 1 and, with numbers
// placed last, give "2n+1". Throws OrderOverflow if the arithmetic leaves 64 bits.
std::u16string sumOrders(const std::vector<std::u16string>& orders, const DerivativeStyle& style) {
  std::u16string joined;
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (i > 0)
      joined += u',';
    joined += orders[i];
  }
  joined.erase(std::remove(joined.begin(), joined.end(), u' '), joined.end());
  // A double minus is an addition, so it has to become a separator before single minus signs are
  // handled. A single minus stays with the term after it: "n-1" becomes "n,-1".
  replaceAll(joined, u"--", u",");
  replaceAll(joined, u"-", u",-");
  replaceAll(joined, u"+", u",");

  std::vector<std::u16string> items;
  std::size_t start = 0;
  for (std::size_t comma; (comma = joined.find(u',', start)) != std::u16string::npos;
       start = comma + 1)
    items.push_back(joined.substr(start, comma - start));
  items.push_back(joined.substr(start));

  std::vector<OrderTerm> terms;
  for (const std::u16string& item : items) {
    // Empty items are normal here: a leading minus turns "-n" into ",-n", whose first item is
    // empty.
    if (item.empty())
      continue;
    OrderTerm term;
    const std::size_t slash = item.find(u'/');
    if (slash == std::u16string::npos) {
      auto [c, s] = splitOrderCoefficient(item);
      term = {std::move(s), u"", c, 1};
    } else {
      auto [c1, s1] = splitOrderCoefficient(std::u16string_view(item).substr(0, slash));
      std::u16string_view right = std::u16string_view(item).substr(slash + 1);
      // Parentheses around the denominator are dropped, so "n/(2k)" and "n/2k" both read as
      // denominator coefficient 2 with symbol "k".
      if (right.size() >= 2 && right.front() == u'(' && right.back() == u')')
        right = right.substr(1, right.size() - 2);
      auto [c2, s2] = splitOrderCoefficient(right);
      // Equal symbols cancel, which makes "2n/3n" the plain number 2/3 and lets it merge with
      // other numbers.
      if (s1 == s2) {
        s1.clear();
        s2.clear();
      }
      term = {std::move(s1), std::move(s2), c1, c2};
    }
    // Both symbols must match for the coefficients to be added as ordinary fractions.
    const auto same = std::find_if(terms.begin(), terms.end(), [&](const OrderTerm& t) {
      return t.numeratorSymbol == term.numeratorSymbol &&
             t.denominatorSymbol == term.denominatorSymbol;
    });
    if (same == terms.end()) {
      terms.push_back(std::move(term));
    } else {
      const std::int64_t p = same->numerator;
      const std::int64_t q = same->denominator;
      // Cross-multiplied sum: 1/2 plus 1/3 gives (3*1 + 1*2) / (3*2) = 5/6. The fraction is not
      // reduced until all items have been merged.
      same->numerator =
          checkedAdd(checkedMultiply(term.denominator, p), checkedMultiply(term.numerator, q));
      same->denominator = checkedMultiply(term.denominator, q);
    }
  }

  // One slot is enough for the plain number, as merging leaves at most one term without symbols.
  std::optional<std::u16string> numeric;
  std::vector<ListedTerm> listed;
  for (OrderTerm& t : terms) {
    // Terms that cancelled out, such as n and -n, disappear here.
    if (t.numerator == 0)
      continue;
    if (t.numerator == t.denominator) {
      t.numerator = 1;
      t.denominator = 1;
    } else {
      // The sign is moved to the numerator, because sorting and writing read a term's sign from
      // that coefficient.
      if (t.denominator < 0) {
        t.numerator = checkedNegate(t.numerator);
        t.denominator = checkedNegate(t.denominator);
      }
      const std::int64_t g = greatestCommonDivisor(t.numerator, t.denominator);
      if (g > 1) {
        t.numerator /= g;
        t.denominator /= g;
      }
    }
    const std::int64_t p = t.numerator;
    const std::int64_t q = t.denominator;
    const std::u16string& s1 = t.numeratorSymbol;
    const std::u16string& s2 = t.denominatorSymbol;
    std::u16string text;
    if (s1.empty() && s2.empty()) {
      // The plain number is kept apart and placed after sorting, unless it is to be sorted among
      // the symbolic terms.
      if (style.sortNumerical != u"symbolic") {
        numeric = q == 1 ? decimal(p) : decimal(p) + u"/" + decimal(q);
        continue;
      }
      // With no symbols the text is empty or just the divisor: 3/2 is held as "/2" with
      // coefficient 3.
      text = q == 1 ? u"" : u"/" + decimal(q);
    } else if (s2.empty()) {
      text = q == 1 ? s1 : s1 + u"/" + decimal(q);
    } else if (!s1.empty()) {
      // The parentheses keep the number and the symbol together below the slash, as in "n/(2k)".
      text = q == 1 ? s1 + u"/" + s2 : s1 + u"/(" + decimal(q) + s2 + u")";
    } else {
      text = q == 1 ? u"/" + s2 : u"/(" + decimal(q) + s2 + u")";
    }
    listed.push_back({std::move(text), p});
  }

  // Insertion sort that swaps on a strictly positive result, so terms that compare equal keep the
  // order in which they were first read.
  if (style.switchSort) {
    for (std::size_t i = 1; i < listed.size(); ++i) {
      for (std::size_t j = i; j > 0 && compareOrderTerms(listed[j - 1], listed[j], style) > 0; --j)
        std::swap(listed[j - 1], listed[j]);
    }
  }

  std::u16string written;
  for (const ListedTerm& t : listed) {
    if (!written.empty())
      written += u'+';
    // The coefficient must be written even when it is 1 if no symbol follows it directly: "/2"
    // with coefficient 1 becomes "1/2". Before a symbol, 1 is left out and -1 shrinks to a minus
    // sign.
    if (t.text.empty() || t.text.front() == u'/')
      written += decimal(t.coefficient) + t.text;
    else if (t.coefficient == 1)
      written += t.text;
    else if (t.coefficient == -1)
      written += u"-" + t.text;
    else
      written += decimal(t.coefficient) + t.text;
  }

  // Without an explicit "first" or "last", the number goes last, except when the symbolic part
  // opens with a minus: 2 and "-n" give "2-n" rather than "-n+2".
  std::u16string result = written;
  if (numeric) {
    if (written.empty())
      result = *numeric;
    else if (style.sortNumerical == u"first")
      result = *numeric + u"+" + written;
    else if (style.sortNumerical == u"last")
      result = written + u"+" + *numeric;
    else if (written.front() == u'-')
      result = *numeric + written;
    else
      result = written + u"+" + *numeric;
  }
  // Terms were joined with a plus whatever their sign, so "n+-1" is tidied to "n-1" here. If
  // nothing is left, the sum is "0".
  replaceAll(result, u"+-", u"-");
  return result.empty() ? u"0" : result;
}

}  // namespace

// The first letter alone decides, so a derivative and its differential, such as "odv" and "odif",
// get the same symbol. An empty or unknown name gives the upright d.
std::u16string derivativeSymbol(std::u16string_view name) {
  switch (name.empty() ? u' ' : name.front()) {
    case u'o':
      return u"\\mathrm{d}";
    case u'p':
    case u'j':
      return u"\\partial";
    case u'm':
      return u"\\mathrm{D}";
    case u'f':
      return u"\\delta";
    case u'a':
      return u"\\Delta";
    default:
      return u"\\mathrm{d}";
  }
}

// Commas inside braces do not split, and empty items are dropped: "a, {b,c},," gives "a" and
// "b,c". Each item is trimmed before it loses one outer brace pair, since the braces are
// recognised only at the very ends.
std::vector<std::u16string> splitOptionList(std::u16string_view text) {
  std::vector<std::u16string> items;
  int depth = 0;
  std::size_t start = 0;
  const auto finish = [&](std::size_t end) {
    std::u16string item = stripOuterBraces(trimWhite(text.substr(start, end - start)));
    if (!item.empty())
      items.push_back(std::move(item));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'{') {
      ++depth;
    } else if (c == u'}') {
      --depth;
    } else if (c == u',' && depth < 1) {
      finish(i);
      start = i + 1;
    }
  }
  finish(text.size());
  return items;
}

// Removes one pair, and only if the first brace is closed by the last. In "{a}{b}" the depth
// returns to zero before the final character, so the text stays as it is.
std::u16string stripOuterBraces(std::u16string_view text) {
  if (text.size() < 2 || text.front() != u'{' || text.back() != u'}')
    return std::u16string(text);
  int depth = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == u'{')
      ++depth;
    else if (text[i] == u'}')
      --depth;
    if (depth == 0)
      return std::u16string(text);
  }
  return std::u16string(text.substr(1, text.size() - 2));
}

// Index of the first equals sign outside braces, or -1 if there is none.
int topLevelEqualsIndex(std::u16string_view text) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'{')
      ++depth;
    else if (text[i] == u'}')
      --depth;
    else if (text[i] == u'=' && depth == 0)
      return static_cast<int>(i);
  }
  return -1;
}

std::vector<KeyValue> parseKeyValueList(std::u16string_view text) {
  std::vector<KeyValue> pairs;
  for (const std::u16string& item : splitOptionList(text)) {
    const int at = topLevelEqualsIndex(item);
    // Covers both a missing equals sign and one at the very start, where there would be no key;
    // the whole item is then a bare word. By contrast "key=" yields a present but empty value.
    if (at < 1) {
      pairs.emplace_back(item, std::nullopt);
      continue;
    }
    const auto cut = static_cast<std::size_t>(at);
    pairs.emplace_back(trimWhite(std::u16string_view(item).substr(0, cut)),
                       stripOuterBraces(trimWhite(std::u16string_view(item).substr(cut + 1))));
  }
  return pairs;
}

// A bare key switches the option on; any value other than "true" switches it off.
bool parseOptionBool(const std::optional<std::u16string>& value) {
  return !value || trimWhite(*value) == u"true";
}

// Spaces are not counted, so "( )" and "()" give the same pair. Any count other than two gives no
// pair, and setSharedOption then keeps the old one.
std::optional<DelimiterPair> parseDelimiterPair(std::u16string_view text) {
  std::vector<std::u16string> texts;
  for (const TexToken& t : tokensOfText(text)) {
    if (t.kind != TokenKind::space)
      texts.push_back(t.text);
  }
  if (texts.size() != 2)
    return std::nullopt;
  return DelimiterPair{texts[0], texts[1]};
}

// Reads one to three comma-separated integers as width, stretch and shrink: "3,1,2" becomes
// "\mskip 3mu plus 1mu minus 2mu". Text of another shape, including a trailing comma or a fourth
// number, is returned unchanged with its spaces.
std::u16string separatorToMuSkip(std::u16string_view text) {
  std::u16string v(text);
  v.erase(std::remove(v.begin(), v.end(), u' '), v.end());
  std::vector<std::u16string> numbers;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    // A minus sign is accepted on the first number alone.
    if (numbers.empty() && i < v.size() && v[i] == u'-')
      ++i;
    const std::size_t digits = i;
    while (i < v.size() && v[i] >= u'0' && v[i] <= u'9')
      ++i;
    if (i == digits)
      return std::u16string(text);
    numbers.push_back(v.substr(start, i - start));
    if (i == v.size())
      break;
    if (v[i] != u',' || numbers.size() == 3)
      return std::u16string(text);
    ++i;
  }
  const bool allZero = std::all_of(numbers.begin(), numbers.end(), [](const std::u16string& n) {
    return n.find_first_not_of(u"-0") == std::u16string::npos;
  });
  // An all-zero skip yields no TeX at all instead of a skip of zero width.
  if (allZero)
    return u"";
  std::u16string out = u"\\mskip " + numbers[0] + u"mu";
  if (numbers.size() > 1)
    out += u" plus " + numbers[1] + u"mu";
  if (numbers.size() > 2)
    out += u" minus " + numbers[2] + u"mu";
  return out;
}

// Positions in the selection count from 1: "1" and "3" with n = 3 give true, false, true. "all"
// wins over "none", and "none" over single numbers.
std::vector<bool> delimitFlags(const std::vector<std::u16string>& selection, std::size_t n) {
  const auto has = [&](std::u16string_view word) {
    return std::find(selection.begin(), selection.end(), word) != selection.end();
  };
  std::vector<bool> flags(n, false);
  for (std::size_t j = 1; j <= n; ++j) {
    if (has(u"all"))
      flags[j - 1] = true;
    else if (has(u"none"))
      flags[j - 1] = false;
    else
      flags[j - 1] = has(decimal(static_cast<std::int64_t>(j)));
  }
  return flags;
}

// Returns true when the key was taken. A false result matters to applyDerivativeOptions, which
// turns a refused bare word such as "2" into an order.
bool setDerivativeOption(DerivativeStyle& style, const std::u16string& key,
                         const std::optional<std::u16string>& value) {
  const std::u16string v = value ? *value : std::u16string();
  const auto oneOf = [&](std::initializer_list<std::u16string_view> words) {
    return std::find(words.begin(), words.end(), v) != words.end();
  };
  if (key == u"style-inf") {
    style.infNum = v;
    style.infDen = v;
    return true;
  }
  if (key == u"style-inf-num") {
    style.infNum = v;
    return true;
  }
  if (key == u"style-inf-den") {
    style.infDen = v;
    return true;
  }
  if (key == u"style-frac") {
    style.frac = v;
    return true;
  }
  if (key == u"style-frac-/") {
    style.fracSlash = v;
    return true;
  }
  // These two keys do not accept "mixed", unlike the compact ones below. A word outside the list
  // is refused and leaves the record unchanged.
  if ((key == u"style-var" || key == u"style-var-/") && oneOf({u"single", u"multiple"})) {
    (key == u"style-var" ? style.styleVar : style.styleVarSlash) = v;
    return true;
  }
  if ((key == u"style-var-!" || key == u"style-var-/!") &&
      oneOf({u"single", u"multiple", u"mixed"})) {
    (key == u"style-var-!" ? style.styleVarCompact : style.styleVarSlashCompact) = v;
    return true;
  }
  if (key == u"switch-*" || key == u"switch-/" || key == u"switch-!" || key == u"switch-sort" ||
      key == u"fun" || key == u"frac") {
    const bool on = parseOptionBool(value);
    if (key == u"switch-*")
      style.switchStar = on;
    else if (key == u"switch-/")
      style.switchSlash = on;
    else if (key == u"switch-!")
      style.switchBang = on;
    else if (key == u"switch-sort")
      style.switchSort = on;
    else if (key == u"fun")
      style.fun = on;
    else
      style.delimitFraction = on;
    return true;
  }
  if (key == u"sort-method") {
    std::vector<std::u16string> methods = splitOptionList(v);
    // At most three sort methods are kept, in the order given, which is also their priority in
    // compareOrderTerms.
    if (methods.size() > 3)
      methods.resize(3);
    style.sortMethod = std::move(methods);
    return true;
  }
  if (key == u"sort-numerical") {
    style.sortNumerical = v;
    return true;
  }
  if (key == u"mixed-order" || key == u"mixord") {
    style.mixedOrder = v;
    return true;
  }
  if (setSharedOption(style, key, value, derivativeMapKey))
    return true;
  // The prefix and suffix take 5 + 8 = 13 characters, so a longer key has a method name between
  // them: "sort-abs-reverse" has 16 and yields the 3 characters "abs". A false value takes the
  // method out of the reversed set again.
  if (startsWith(key, u"sort-") && endsWith(key, u"-reverse") && key.size() > 13 &&
      (!value || *value == u"true" || *value == u"false")) {
    const std::u16string method = key.substr(5, key.size() - 13);
    if (parseOptionBool(value))
      style.reversedSortMethods.insert(method);
    else
      style.reversedSortMethods.erase(method);
    return true;
  }
  return false;
}

// Follows the same contract as setDerivativeOption: false marks a key that was not taken, and a
// bare one then becomes an order.
bool setDifferentialOption(DifferentialStyle& style, const std::u16string& key,
                           const std::optional<std::u16string>& value) {
  const std::u16string v = value ? *value : std::u16string();
  const bool styleWord = v == u"single" || v == u"multiple" || v == u"mixed";
  if (key == u"style-inf") {
    style.inf = v;
    return true;
  }
  if ((key == u"style-var" || key == u"style-var-*") && styleWord) {
    (key == u"style-var" ? style.styleVar : style.styleVarStar) = v;
    return true;
  }
  if (key == u"switch-*") {
    style.switchStar = parseOptionBool(value);
    return true;
  }
  return setSharedOption(style, key, value, differentialMapKey);
}

// Defaults that depend on the command name are set before the options run, so the user's options
// win over them.
DerivativeStyle derivativeStyleFor(std::u16string_view name,
                                   const std::optional<TokenGroup>& options) {
  DerivativeStyle style;
  style.infNum = style.infDen = derivativeSymbol(name);
  if (name == u"jdv") {
    style.fun = true;
    style.var = {u"1"};
  } else if (name == u"pdv") {
    style.styleVar = u"multiple";
    style.styleVarSlash = u"multiple";
    style.styleVarCompact = u"mixed";
    style.styleVarSlashCompact = u"multiple";
    // These are the keys in the form derivativeMapKey produces, so a user's "delims-eval-/"
    // replaces the "eval_slash" entry set here.
    for (const char16_t* key : {u"eval", u"eval_slash", u"eval_compact"})
      style.delimiters[key] = {u"(", u")"};
  }
  if (options)
    applyDerivativeOptions(style, optionText(options), setDerivativeOption);
  return style;
}

DifferentialStyle differentialStyleFor(std::u16string_view name,
                                       const std::optional<TokenGroup>& options) {
  DifferentialStyle style;
  style.inf = derivativeSymbol(name);
  if (name == u"pdif" || name == u"mdif") {
    style.styleVar = u"mixed";
    style.styleVarStar = u"multiple";
  }
  if (options)
    applyDerivativeOptions(style, optionText(options), setDifferentialOption);
  return style;
}

// On overflow the orders are joined with plus signs exactly as given, without merging or sorting.
// sumOrders works on its own copies, so the list is still intact at that point.
std::u16string sumDerivativeOrders(const std::vector<std::u16string>& orders,
                                   const DerivativeStyle& style) {
  try {
    return sumOrders(orders, style);
  } catch (const OrderOverflow&) {
    std::u16string written;
    for (std::size_t i = 0; i < orders.size(); ++i) {
      if (i > 0)
        written += u'+';
      written += orders[i];
    }
    return written;
  }
}

}  // namespace karvex
