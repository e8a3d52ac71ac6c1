/*
 * Turns the unit argument of a quantity into TeX. Text made only of unit macros is split into
 * tokens, expanded into a flat item list by tokenizeUnitMacros, folded into parts with a signed
 * power by collectUnitParts, and laid out by renderUnitParts according to the per mode. Text that
 * is not a pure macro list goes through formatLiteralUnit, which scans characters and sends single
 * macros back through the same path. formatUnit chooses between the two and adds the colour.
 * Settings are only read, and the tables are built once on first use.
 */
#include "math/packages/siunitx_units.h"

#include <cmath>
#include <map>

#include "math/packages/argument_spec_macro.h"

namespace karvex {

namespace {

using Text = std::u16string;
using View = std::u16string_view;
using Table = std::map<Text, Text, std::less<>>;

// Keys keep their backslash, and the transparent comparator lets a view be looked up without
// building a string. A value that itself starts with a backslash, such as the one for \bohr, is
// used as it stands: collectUnitParts puts the unit font only around the other values.
const Table& units() {
  static const Table table = {
      {u"\\metre", u"m"},
      {u"\\second", u"s"},
      {u"\\gram", u"g"},
      {u"\\ampere", u"A"},
      {u"\\kelvin", u"K"},
      {u"\\mole", u"mol"},
      {u"\\candela", u"cd"},
      {u"\\becquerel", u"Bq"},
      {u"\\degreeCelsius", u"\u00b0C"},
      {u"\\coulomb", u"C"},
      {u"\\farad", u"F"},
      {u"\\gray", u"Gy"},
      {u"\\hertz", u"Hz"},
      {u"\\henry", u"H"},
      {u"\\joule", u"J"},
      {u"\\katal", u"kat"},
      {u"\\lumen", u"lm"},
      {u"\\lux", u"lx"},
      {u"\\newton", u"N"},
      {u"\\ohm", u"\u03a9"},
      {u"\\pascal", u"Pa"},
      {u"\\radian", u"rad"},
      {u"\\siemens", u"S"},
      {u"\\sievert", u"Sv"},
      {u"\\steradian", u"sr"},
      {u"\\tesla", u"T"},
      {u"\\volt", u"V"},
      {u"\\watt", u"W"},
      {u"\\weber", u"Wb"},
      {u"\\astronomicalunit", u"au"},
      {u"\\bel", u"B"},
      {u"\\dalton", u"Da"},
      {u"\\day", u"d"},
      {u"\\electronvolt", u"eV"},
      {u"\\hectare", u"ha"},
      {u"\\hour", u"h"},
      {u"\\litre", u"L"},
      {u"\\minute", u"min"},
      {u"\\neper", u"Np"},
      {u"\\tonne", u"t"},
      {u"\\arcminute", u"\u2032"},
      {u"\\arcsecond", u"\u2033"},
      {u"\\degree", u"\u00b0"},
      {u"\\percent", u"\\%"},
      {u"\\bit", u"bit"},
      {u"\\byte", u"B"},
      {u"\\atomicmassunit", u"u"},
      {u"\\bar", u"bar"},
      {u"\\barn", u"b"},
      {u"\\bohr", u"\\text{$a$}_{0}"},
      {u"\\clight", u"\\text{$c$}_{0}"},
      {u"\\electronmass", u"\\text{$m$}_{\\mathrm{e}}"},
      {u"\\elementarycharge", u"\\text{$e$}"},
      {u"\\hartree", u"\\text{$E$}_{\\mathrm{h}}"},
      {u"\\knot", u"kn"},
      {u"\\mmHg", u"mmHg"},
      {u"\\nauticalmile", u"M"},
      {u"\\planckbar", u"\\text{$\\hbar$}"},
      {u"\\angstrom", u"\u00c5"},
      {u"\\molar", u"M"},
      {u"\\calorie", u"cal"},
      {u"\\atm", u"atm"},
  };
  return table;
}

// The values are plain letters because collectUnitParts places them inside a font group, usually
// together with the unit symbol.
const Table& prefixes() {
  static const Table table = {
      {u"\\quecto", u"q"},     {u"\\ronto", u"r"}, {u"\\yocto", u"y"}, {u"\\zepto", u"z"},
      {u"\\atto", u"a"},       {u"\\femto", u"f"}, {u"\\pico", u"p"},  {u"\\nano", u"n"},
      {u"\\micro", u"\u00b5"}, {u"\\milli", u"m"}, {u"\\centi", u"c"}, {u"\\deci", u"d"},
      {u"\\deca", u"da"},      {u"\\deka", u"da"}, {u"\\hecto", u"h"}, {u"\\kilo", u"k"},
      {u"\\mega", u"M"},       {u"\\giga", u"G"},  {u"\\tera", u"T"},  {u"\\peta", u"P"},
      {u"\\exa", u"E"},        {u"\\zetta", u"Z"}, {u"\\yotta", u"Y"}, {u"\\ronna", u"R"},
      {u"\\quetta", u"Q"},     {u"\\kibi", u"Ki"}, {u"\\mebi", u"Mi"}, {u"\\gibi", u"Gi"},
      {u"\\tebi", u"Ti"},      {u"\\pebi", u"Pi"}, {u"\\exbi", u"Ei"}, {u"\\zebi", u"Zi"},
      {u"\\yobi", u"Yi"},
  };
  return table;
}

// Abbreviation name to its items.
const std::map<Text, std::vector<Text>, std::less<>>& abbreviations() {
  static const auto table = [] {
    std::map<Text, std::vector<Text>, std::less<>> t;
    t[u"\\kilogram"] = {u"\\kilo", u"\\gram"};
    t[u"\\meter"] = {u"\\metre"};
    t[u"\\liter"] = {u"\\litre"};
    t[u"\\decibel"] = {u"\\deci", u"\\bel"};
    t[u"\\celsius"] = {u"\\degreeCelsius"};
    t[u"\\kWh"] = {u"\\kilo", u"\\watt", u"\\hour"};
    // Maps the letters used in the group strings below to prefix macros. A letter in a group that
    // is absent here makes prefix.at throw while the table is being built.
    const std::map<char16_t, Text> prefix = {
        {u'a', u"\\atto"},  {u'f', u"\\femto"}, {u'p', u"\\pico"},  {u'n', u"\\nano"},
        {u'u', u"\\micro"}, {u'm', u"\\milli"}, {u'c', u"\\centi"}, {u'd', u"\\deci"},
        {u'h', u"\\hecto"}, {u'k', u"\\kilo"},  {u'M', u"\\mega"},  {u'G', u"\\giga"},
        {u'T', u"\\tera"}};
    struct Group {
      const char16_t* unit;
      const char16_t* shortName;
      const char16_t* prefixes;  // "-" for the bare short name
    };
    const Group groups[] = {
        {u"\\ampere", u"A", u"-pnumk"},  {u"\\hertz", u"Hz", u"-mkMGT"},
        {u"\\mole", u"mol", u"-fpnumk"}, {u"\\volt", u"V", u"-pnumk"},
        {u"\\litre", u"l", u"-hmu"},     {u"\\liter", u"L", u"-hmu"},
        {u"\\gram", u"g", u"-fpnumk"},   {u"\\watt", u"W", u"-numkMG"},
        {u"\\joule", u"J", u"-umk"},     {u"\\electronvolt", u"eV", u"-mkMGT"},
        {u"\\metre", u"m", u"-pnumcdk"}, {u"\\kelvin", u"K", u"-"},
        {u"\\bel", u"B", u"d"},          {u"\\farad", u"F", u"-fpnum"},
        {u"\\henry", u"H", u"-fpnum"},   {u"\\coulomb", u"C", u"-num"},
        {u"\\tesla", u"T", u"-um"},      {u"\\newton", u"N", u"-mkM"},
        {u"\\pascal", u"Pa", u"-kMG"},   {u"\\ohm", u"ohm", u"mkM"},
        {u"\\second", u"s", u"-afpnum"},
    };
    for (const Group& g : groups) {
      for (const char16_t* p = g.prefixes; *p; ++p) {
        if (*p == u'-')
          t[u"\\" + Text(g.shortName)] = {Text(g.unit)};
        else
          t[u"\\" + Text(1, *p) + g.shortName] = {prefix.at(*p), Text(g.unit)};
      }
    }
    return t;
  }();
  return table;
}

// Macros that stand alone in the item list. A name added here also needs a branch in
// collectUnitParts, which passes over items it does not recognise.
bool isKeyword(View item) {
  return item == u"\\per" || item == u"\\square" || item == u"\\cubic" || item == u"\\squared" ||
         item == u"\\cubed" || item == u"\\cancel";
}
// Macros that consume the following token. tokenizeItems copies that token unchecked, and
// collectUnitParts takes it back out with next(), so the two must agree on this set.
bool takesArgument(View item) {
  return item == u"\\tothe" || item == u"\\raiseto" || item == u"\\of" || item == u"\\highlight";
}

// Splits in the manner of TeX: a control word, a control symbol such as \%, a whole brace group
// with its braces, or one other character. White space between tokens is dropped. For "\tothe{10}"
// the items are "\tothe" and "{10}".
std::vector<Text> splitUnitTokens(View text) {
  std::vector<Text> items;
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (c == u'\\') {
      std::size_t j = i + 1;
      while (j < text.size() && isAsciiLetter(text[j]))
        ++j;
      // No letter followed the backslash, so the name is the single next character. A backslash at
      // the very end stays an item of its own.
      if (j == i + 1 && j < text.size())
        ++j;
      items.emplace_back(text.substr(i, j - i));
      i = j;
    } else if (c == u'{') {
      int depth = 0;
      std::size_t j = i;
      for (; j < text.size(); ++j) {
        // An escaped brace must not change the depth, so the character after a backslash is
        // skipped.
        if (text[j] == u'\\') {
          ++j;
          continue;
        }
        if (text[j] == u'{')
          ++depth;
        else if (text[j] == u'}' && --depth == 0)
          break;
      }
      // An unclosed group, or a backslash as the last character, leaves j at or past the end; the
      // clamp makes the group run to the end of the text.
      j = std::min(j + 1, text.size());
      items.emplace_back(text.substr(i, j - i));
      i = j;
    } else {
      if (!isWhiteSpace(c))
        items.emplace_back(1, c);
      ++i;
    }
  }
  return items;
}

// Shared by all levels of one expansion. The depth limit alone would not hold back units that each
// name the next one twice, because the number of tokens doubles at every level.
struct TokenizeBudget {
  std::size_t items = 0;
};

// Returns nothing as soon as a token is not a known macro, which sends the caller to literal
// formatting. Declared units are looked up before abbreviations and built-in names, so a user's
// declaration replaces a built-in one of the same name.
std::optional<std::vector<Text>> tokenizeItems(View text, const SiunitxSettings& s, int depth,
                                               TokenizeBudget& budget) {
  const std::vector<Text> items = splitUnitTokens(text);
  std::vector<Text> out;
  // Counted before the loop so that nested calls already see the tokens of this level.
  budget.items += items.size();
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Text& item = items[i];
    if (item.empty() || item.front() != u'\\')
      return std::nullopt;
    if (auto it = s.declaredUnits.find(item); it != s.declaredUnits.end()) {
      std::optional<std::vector<Text>> inner;
      // A unit declared in terms of itself ends here, at the depth limit or when the item budget
      // is used up.
      if (depth < kMaxUnitDepth && budget.items < kMaxUnitItems)
        inner = tokenizeItems(it->second, s, depth + 1, budget);
      // When the declared text is not a pure macro list, or a limit is reached, the name itself
      // stays in the list and collectUnitParts uses the declared text as the symbol.
      if (inner && out.size() + inner->size() <= kMaxUnitItems)
        out.insert(out.end(), inner->begin(), inner->end());
      else
        out.push_back(item);
      continue;
    }
    if (auto it = abbreviations().find(item); it != abbreviations().end()) {
      out.insert(out.end(), it->second.begin(), it->second.end());
      continue;
    }
    if (units().count(item) || prefixes().count(item) || s.declaredPrefixes.count(item) ||
        s.declaredQualifiers.count(item) || s.declaredPowers.count(item) || isKeyword(item)) {
      out.push_back(item);
      continue;
    }
    if (takesArgument(item)) {
      if (i + 1 >= items.size())
        return std::nullopt;
      out.push_back(item);
      // The argument is exactly one token. In "\tothe12" it is "1"; the "2" is then met as an
      // ordinary item and the whole text is rejected, whereas "\tothe{12}" works.
      out.push_back(items[++i]);
      continue;
    }
    return std::nullopt;
  }
  // The cut may separate a macro from its argument, which collectUnitParts tolerates by reading an
  // empty one.
  if (out.size() > kMaxUnitItems)
    out.resize(kMaxUnitItems);
  return out;
}

Text argumentValue(View item) {
  if (item.size() >= 2 && item.front() == u'{' && item.back() == u'}')
    item = item.substr(1, item.size() - 2);
  return trimWhite(item);
}

// Reads a power argument such as "{-2}". Empty or unreadable text gives 1, and so does exponent
// notation: readDecimalDouble accepts "1e3", but the search for e or E turns it down.
double powerValue(View item) {
  const Text text = argumentValue(item);
  if (std::optional<double> v = readDecimalDouble(text);
      v && text.find_first_of(u"eE") == Text::npos)
    return *v;
  return 1;
}

Text powerText(double p) {
  if (p == std::floor(p) && std::fabs(p) < 1e15)
    return formatDouble(p);
  return formatDouble(p);
}

// Builds from the inside out: qualifier, power, cancel stroke, colour. The power therefore follows
// the qualifier, and the colour also covers the stroke. With absolute set, the sign is dropped
// because the place below a fraction line or after a per symbol already expresses it, so a power
// of -1 prints no exponent there.
Text renderUnitPart(const SiunitxUnitPart& part, const SiunitxSettings& s, bool absolute) {
  const Text font = siunitxSetting(s, u"unit-font-command");
  const double p = absolute ? std::fabs(part.power) : part.power;
  Text t = part.text;
  bool phrase = false;
  if (part.qualifier) {
    const Text mode = siunitxSetting(s, u"qualifier-mode");
    const Text& q = *part.qualifier;
    if (mode == u"bracket") {
      t += u"(" + font + u"{" + q + u"})";
    } else if (mode == u"combine") {
      t += font + u"{" + q + u"}";
    } else if (mode == u"phrase") {
      t += siunitxSetting(s, u"qualifier-phrase") + font + u"{" + q + u"}";
      // A phrase puts more words after the unit, so a later power needs parentheses to cover both.
      phrase = true;
    } else {
      t += u"_{" + font + u"{" + q + u"}}";
    }
  }
  if (p != 1) {
    if (std::fabs(p) == 0.5 && booleanSetting(s, u"power-half-as-sqrt"))
      t = p > 0 ? u"\\sqrt{" + t + u"}" : u"\\sqrt{" + t + u"}^{-1}";
    else if (phrase)
      t = u"(" + t + u")^{" + powerText(p) + u"}";
    else
      t += u"^{" + powerText(p) + u"}";
  }
  if (part.cancelled)
    t = u"\\cancel{" + t + u"}";
  if (part.colour)
    t = u"\\textcolor{" + *part.colour + u"}{" + t + u"}";
  return t;
}

// The length of a leading font group ("\mathrm{...}" with no inner brace), or 0.
std::size_t leadingFontGroup(View text, View font) {
  if (text.substr(0, font.size()) != font || text.size() <= font.size() ||
      text[font.size()] != u'{')
    return 0;
  // The first brace after the opening one must close it; an opening brace there means a nested
  // group, which is not merged. For "\mathrm{m}^{2}" with the font \mathrm the result is 10, the
  // length of "\mathrm{m}".
  const std::size_t close = text.find_first_of(u"{}", font.size() + 1);
  return close != View::npos && text[close] == u'}' ? close + 1 : 0;
}

// True only when the last group is a plain font group, so text ending in an exponent such as
// "^{2}" does not count, nor does a font group nested in a subscript.
bool endsWithFontGroup(View text, View font) {
  if (text.empty() || text.back() != u'}')
    return false;
  const std::size_t open = text.find_last_of(u"{", text.size() - 1);
  // The size test comes first because the subtraction after it would wrap around for a brace too
  // near the start.
  if (open == View::npos || open < font.size() ||
      text.substr(open - font.size(), font.size()) != font)
    return false;
  return text.substr(open + 1, text.size() - open - 2).find_first_of(u"{}") == View::npos;
}

// Writes the parts in the given order with the product between them. With an empty product,
// neighbouring font groups are merged, so "\mathrm{N}" and "\mathrm{m}" become "\mathrm{Nm}".
Text joinUnitParts(const std::vector<const SiunitxUnitPart*>& parts, const SiunitxSettings& s,
                   bool absolute) {
  const Text product = siunitxSetting(s, u"inter-unit-product");
  const Text font = siunitxSetting(s, u"unit-font-command");
  Text out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Text t = renderUnitPart(*parts[i], s, absolute);
    if (i > 0 && product.empty() && !font.empty() && endsWithFontGroup(out, font)) {
      if (const std::size_t n = leadingFontGroup(t, font); n > 0) {
        // Drops the closing brace of the previous group and then appends the new part from just
        // after its opening brace, so the new part's own closing brace ends the merged group.
        out.pop_back();
        out += View(t).substr(font.size() + 1);
        continue;
      }
    }
    if (i > 0)
      out += product;
    out += t;
  }
  return out;
}

}  // namespace

// The pointer refers to the static table and stays valid; it is null for a name that is not built
// in, including abbreviations and declared units.
const Text* builtinUnitSymbol(View name) {
  auto it = units().find(name);
  return it == units().end() ? nullptr : &it->second;
}

// An empty list is reported as no list, so a caller holding a result has at least one item.
std::optional<std::vector<Text>> tokenizeUnitMacros(View text, const SiunitxSettings& settings,
                                                    int depth) {
  TokenizeBudget budget;
  std::optional<std::vector<Text>> items = tokenizeItems(text, settings, depth, budget);
  if (items && items->empty())
    return std::nullopt;
  return items;
}

// Walks the items once, keeping modifiers until a unit arrives. For \kilo\gram\per\cubic\metre,
// "k" is held until \gram makes a part "kg" with power 1; \per and \cubic are then held until
// \metre makes a part "m" with power -3. Modifiers written after a unit change the last part, and
// are ignored when there is none.
std::vector<SiunitxUnitPart> collectUnitParts(const std::vector<Text>& items,
                                              const SiunitxSettings& s, double multiplier) {
  const Text font = siunitxSetting(s, u"unit-font-command");
  std::vector<SiunitxUnitPart> parts;
  Text prefix;
  std::optional<double> pending;
  bool per = false;
  bool sticky = false;
  std::optional<Text> highlight;
  bool cancel = false;
  const auto addUnitPart = [&](const Text& symbol) {
    SiunitxUnitPart part;
    // A symbol that is already TeX stays outside the font group, so \kilo\planckbar gives a font
    // group with "k" followed by the symbol.
    if (symbol.empty() || symbol.front() != u'\\')
      part.text = font + u"{" + prefix + symbol + u"}";
    else
      part.text = prefix.empty() ? symbol : font + u"{" + prefix + u"}" + symbol;
    part.power = pending.value_or(1);
    if (per || sticky)
      part.power = -part.power;
    part.colour = highlight;
    part.cancelled = cancel;
    parts.push_back(std::move(part));
    // These modifiers belong to one unit only and must be cleared here, or they would leak into
    // the next. The sticky flag is left alone on purpose of its meaning: it holds for the rest of
    // the list.
    prefix.clear();
    pending.reset();
    per = false;
    highlight.reset();
    cancel = false;
  };
  // Keeps the side of the fraction that \per chose: in \per\second\squared the part has -1 when
  // \squared arrives and ends with -2.
  const auto setLastPower = [&](double value) {
    if (!parts.empty())
      parts.back().power = parts.back().power < 0 ? -value : value;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Text& item = items[i];
    // Advances the loop index, so the argument is not visited as an item. At the end of the list
    // it gives an empty view.
    const auto next = [&]() -> View { return i + 1 < items.size() ? View(items[++i]) : View(); };
    if (auto it = s.declaredPrefixes.find(item); it != s.declaredPrefixes.end()) {
      prefix += it->second;
    } else if (auto p = prefixes().find(item); p != prefixes().end()) {
      prefix += p->second;
    } else if (auto d = s.declaredUnits.find(item); d != s.declaredUnits.end()) {
      addUnitPart(d->second);
    } else if (const Text* symbol = builtinUnitSymbol(item)) {
      addUnitPart(*symbol);
    } else if (auto q = s.declaredQualifiers.find(item); q != s.declaredQualifiers.end()) {
      if (!parts.empty())
        parts.back().qualifier = q->second;
    } else if (auto w = s.declaredPowers.find(item); w != s.declaredPowers.end()) {
      // The stored text is "pre:" or "post:" followed by the power. A "pre:" power waits for the
      // next unit as \square does; otherwise the power goes to the last part and keeps its sign.
      const std::size_t colon = w->second.find(u':');
      const double value =
          powerValue(colon == Text::npos ? View() : View(w->second).substr(colon + 1));
      if (w->second.starts_with(u"pre:"))
        pending = value;
      else if (!parts.empty())
        parts.back().power = value * (parts.back().power < 0 ? -1 : 1);
    } else if (item == u"\\per") {
      (siunitxSetting(s, u"sticky-per") == u"true" ? sticky : per) = true;
    } else if (item == u"\\square") {
      pending = 2;
    } else if (item == u"\\cubic") {
      pending = 3;
    } else if (item == u"\\raiseto") {
      pending = powerValue(next());
    } else if (item == u"\\squared") {
      setLastPower(2);
    } else if (item == u"\\cubed") {
      setLastPower(3);
    } else if (item == u"\\tothe") {
      setLastPower(powerValue(next()));
    } else if (item == u"\\of") {
      const Text value = argumentValue(next());
      if (!parts.empty())
        parts.back().qualifier = value;
    } else if (item == u"\\highlight") {
      highlight = argumentValue(next());
    } else if (item == u"\\cancel") {
      cancel = true;
    }
  }
  // A prefix with no unit after it is still printed, as a part of its own.
  if (!prefix.empty()) {
    SiunitxUnitPart part;
    part.text = font + u"{" + prefix + u"}";
    parts.push_back(std::move(part));
  }
  // Scales numerator and denominator alike: with a multiplier of 2, powers 1 and -1 become 2 and
  // -2.
  if (multiplier != 1) {
    for (SiunitxUnitPart& part : parts)
      part.power *= multiplier;
  }
  return parts;
}

// The lists hold pointers into the caller's vector and keep the written order within each side.
// Without a negative power the per mode has no effect, and the parts are simply joined.
Text renderUnitParts(const std::vector<SiunitxUnitPart>& parts, const SiunitxSettings& s) {
  std::vector<const SiunitxUnitPart*> all, numerator, denominator;
  for (const SiunitxUnitPart& part : parts) {
    all.push_back(&part);
    if (part.power > 0)
      numerator.push_back(&part);
    else if (part.power < 0)
      denominator.push_back(&part);
  }
  Text mode = siunitxSetting(s, u"per-mode");
  // The option wins when it has a value; the perMode field decides only when the option is empty.
  if (mode.empty())
    mode = s.perMode == PerMode::fraction ? u"fraction"
           : s.perMode == PerMode::symbol ? u"symbol"
                                          : u"power";
  if (denominator.empty())
    return joinUnitParts(all, s, false);
  // A unit with nothing above the line, such as \per\second, needs a 1 there.
  const auto top = [&] {
    return numerator.empty() ? Text(u"1") : joinUnitParts(numerator, s, false);
  };
  if (mode == u"power-positive-first") {
    std::vector<const SiunitxUnitPart*> ordered = numerator;
    ordered.insert(ordered.end(), denominator.begin(), denominator.end());
    return joinUnitParts(ordered, s, false);
  }
  if (mode == u"fraction")
    return siunitxSetting(s, u"fraction-command") + u"{" + top() + u"}{" +
           joinUnitParts(denominator, s, true) + u"}";
  if (mode == u"symbol" || mode == u"symbol-or-fraction") {
    Text bottom = joinUnitParts(denominator, s, true);
    // Brackets are needed only for several denominator units, where "J/mol K" could be read with K
    // in the numerator.
    if (denominator.size() > 1 && booleanSetting(s, u"bracket-unit-denominator"))
      bottom = u"(" + bottom + u")";
    return top() + siunitxSetting(s, u"per-symbol") + bottom;
  }
  if (mode == u"repeated-symbol") {
    // Puts the symbol before each denominator unit, as in J/mol/K, so no brackets are needed.
    Text out = top();
    for (const SiunitxUnitPart* part : denominator)
      out += siunitxSetting(s, u"per-symbol") + renderUnitPart(*part, s, true);
    return out;
  }
  // Reached for "power" and for any mode not matched above: written order with negative exponents.
  return joinUnitParts(all, s, false);
}

// Scans mixed text such as "m.s^-1", which gives a font group with "m", the product, a font group
// with "s" and "^{-1}". Runs of unit letters are gathered in letters, and each other kind of
// character flushes them first so that the output keeps the input order.
Text formatLiteralUnit(View text, const SiunitxSettings& s) {
  const Text font = siunitxSetting(s, u"unit-font-command");
  const Text product = siunitxSetting(s, u"inter-unit-product");
  Text out;
  Text letters;
  const auto flush = [&] {
    if (!letters.empty())
      out += font + u"{" + letters + u"}";
    letters.clear();
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char16_t c = text[i];
    if (isAsciiLetter(c) || c == u'\u00b5' || c == u'\u03a9' || c == u'\u00c5' || c == u'\u00b0') {
      letters += c;
      ++i;
    } else if (c == u'^') {
      flush();
      std::size_t j = i + 1;
      while (j < text.size() && isWhiteSpace(text[j]))
        ++j;
      if (j < text.size() && text[j] == u'{') {
        // The braced exponent is copied up to the first closing brace, so it cannot contain a
        // nested group.
        const std::size_t close = text.find_first_of(u"}", j + 1);
        if (close != View::npos) {
          out += u"^" + Text(text.substr(j, close + 1 - j));
          i = close + 1;
          continue;
        }
      }
      std::size_t k = j;
      if (k < text.size() && (text[k] == u'-' || text[k] == u'+' || text[k] == u'\u2212'))
        ++k;
      const std::size_t digits = k;
      while (k < text.size() && text[k] >= u'0' && text[k] <= u'9')
        ++k;
      // A bare exponent takes an optional sign and all the digits after it, so "^-12" becomes
      // "^{-12}". A caret followed by neither form is skipped.
      if (k > digits) {
        out += u"^{" + Text(text.substr(j, k - j)) + u"}";
        i = k;
      } else {
        ++i;
      }
    } else if (c == u'.' || c == u'~' || c == u' ') {
      flush();
      // Separators at the start add nothing, and a run such as " . " adds the product once.
      if (!out.empty() && !(product.empty() || out.ends_with(product)))
        out += product;
      ++i;
    } else if (c == u'\\') {
      flush();
      std::size_t j = i + 1;
      while (j < text.size() && isAsciiLetter(text[j]))
        ++j;
      if (j == i + 1) {
        // A lone backslash at the end of the text is left out.
        if (j >= text.size()) {
          ++i;
          continue;
        }
        ++j;
      }
      const Text name(text.substr(i, j - i));
      std::optional<std::vector<Text>> items;
      // On its own, \per is a valid item list that yields no part, so rendering it would leave
      // nothing; its name is copied instead.
      if (name != u"\\per")
        items = tokenizeUnitMacros(name, s);
      if (items) {
        out += renderUnitParts(collectUnitParts(*items, s, 1), s);
      } else {
        out += name;
        // A macro that is not a unit keeps the brace and bracket groups directly after it, copied
        // unchanged, so their letters are not put into the unit font.
        while (j < text.size() && (text[j] == u'{' || text[j] == u'[')) {
          const char16_t open = text[j];
          const char16_t close = open == u'{' ? u'}' : u']';
          int depth = 0;
          std::size_t k = j;
          for (; k < text.size(); ++k) {
            if (text[k] == u'\\') {
              ++k;
              continue;
            }
            if (text[k] == open)
              ++depth;
            else if (text[k] == close && --depth == 0)
              break;
          }
          // As in splitUnitTokens, an unclosed group runs to the end of the text.
          k = std::min(k + 1, text.size());
          out += text.substr(j, k - j);
          j = k;
        }
      }
      i = j;
    } else {
      flush();
      out += c;
      ++i;
    }
  }
  flush();
  return out;
}

// Blank input returns empty text before any colour is added. Any value of parse-units other than
// "false" turns parsing on; with "false" the trimmed text is passed through as TeX.
Text formatUnit(View text, const SiunitxSettings& s, double multiplier) {
  const Text trimmed = trimWhite(text);
  if (trimmed.empty())
    return {};
  Text out;
  if (siunitxSetting(s, u"parse-units") != u"false") {
    if (std::optional<std::vector<Text>> items = tokenizeUnitMacros(trimmed, s))
      out = renderUnitParts(collectUnitParts(*items, s, multiplier), s);
    else
      out = formatLiteralUnit(trimmed, s);
  } else {
    out = trimmed;
  }
  // The colour for units takes precedence, and the general one is used only when it is empty.
  Text colour = siunitxSetting(s, u"unit-color");
  if (colour.empty())
    colour = siunitxSetting(s, u"color");
  if (!colour.empty())
    out = u"\\textcolor{" + colour + u"}{" + out + u"}";
  return out;
}

}  // namespace karvex
