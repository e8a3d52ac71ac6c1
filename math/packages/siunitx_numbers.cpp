/*
 * Turns the text of a number into TeX source, steered by string options. Parsing splits the text
 * into digit strings, processing moves the decimal point, rounds and pads those strings, and
 * formatting writes them out with grouping, signs, uncertainty and exponent. Digits stay text all
 * the way, so no binary rounding creeps in. A settings record holds only the options that were
 * set; lookups fall back to a table of defaults. The record in force is kept in the expander's
 * macro store, inside the handler of a specially named macro. Text that does not parse as a number
 * is handed back as written.
 */
#include "math/packages/siunitx_numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "math/front/macro_definition.h"
#include "math/front/macro_expander.h"
#include "math/packages/argument_spec_macro.h"

namespace karvex {

namespace {

using Text = std::u16string;
using View = std::u16string_view;

// One character above 0x7f makes the whole result empty, so a caller can tell failure from success
// by comparing the lengths.
std::string ascii(View text) {
  std::string out;
  for (char16_t c : text) {
    if (c > 0x7f)
      return {};
    out += static_cast<char>(c);
  }
  return out;
}

Text fromAscii(std::string_view text) {
  return Text(text.begin(), text.end());
}

Text numberText(std::int64_t n) {
  return fromAscii(std::to_string(n));
}

// A negative count gives an empty text, and the cap of 1 << 20 bounds the memory an option can ask
// for.
Text zeros(std::int64_t n) {
  return Text(static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, 1 << 20)), u'0');
}

// The last digit stays whatever it is: "000" becomes "0" and "007" becomes "7". Empty input stays
// empty.
Text stripLeadingZeros(View digits) {
  std::size_t i = 0;
  while (i + 1 < digits.size() && digits[i] == u'0')
    ++i;
  return Text(digits.substr(i));
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, because an empty one matches at every position
// and the loop would not end.
void replaceAll(Text& text, View from, View to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != Text::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// A settings record rides in the handler of the settings macro.
struct SettingsCarrier {
  // Shared and const: copying the handler copies a pointer and not the option map, and a record
  // already handed out cannot change.
  std::shared_ptr<const SiunitxSettings> settings;
  TokenList operator()(MacroExpander&, const TexToken&) const { return {}; }
};

// The leading control character keeps the name apart from the names of ordinary commands.
const Text& settingsMacroName() {
  static const Text name = Text(1, u'\x01') + u"siunitx settings";
  return name;
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------

const std::vector<std::pair<View, View>>& siunitxDefaults() {
  // The views point at string literals, so they stay valid for the whole run. Phrases such as the
  // list separators have their defaults in phraseSetting, and the per-mode lives in the perMode
  // field, so neither has a row here.
  static const std::vector<std::pair<View, View>> table = {
      {u"bracket-ambiguous-numbers", u"true"},
      {u"bracket-negative-numbers", u"false"},
      {u"drop-exponent", u"false"},
      {u"drop-uncertainty", u"false"},
      {u"drop-zero-decimal", u"false"},
      {u"exponent-base", u"10"},
      {u"exponent-mode", u"input"},
      {u"exponent-product", u"\\times"},
      {u"exponent-thresholds", u"-3:3"},
      {u"fixed-exponent", u"0"},
      {u"digit-group-size", u"3"},
      {u"group-digits", u"all"},
      {u"group-minimum-digits", u"5"},
      {u"group-separator", u"\\,"},
      {u"input-decimal-markers", u".,"},
      {u"minimum-decimal-digits", u"0"},
      {u"minimum-integer-digits", u"0"},
      {u"negative-color", u""},
      {u"output-close-uncertainty", u")"},
      {u"output-decimal-marker", u"."},
      {u"output-exponent-marker", u""},
      {u"output-open-uncertainty", u"("},
      {u"parse-numbers", u"true"},
      {u"print-exponent-implicit-plus", u"false"},
      {u"print-implicit-plus", u"false"},
      {u"print-mantissa-implicit-plus", u"false"},
      {u"print-unity-mantissa", u"true"},
      {u"print-zero-exponent", u"false"},
      {u"print-zero-integer", u"true"},
      {u"retain-explicit-decimal-marker", u"false"},
      {u"retain-explicit-plus", u"false"},
      {u"retain-negative-zero", u"false"},
      {u"retain-zero-uncertainty", u"false"},
      {u"round-direction", u"nearest"},
      {u"round-half", u"up"},
      {u"round-minimum", u"0"},
      {u"round-mode", u"none"},
      {u"round-pad", u"true"},
      {u"round-precision", u"2"},
      {u"round-zero-positive", u"true"},
      {u"tight-spacing", u"false"},
      {u"uncertainty-mode", u"compact"},
      {u"uncertainty-separator", u""},
      {u"zero-decimal-as-symbol", u"false"},
      {u"zero-symbol", u"\\mbox{---}"},
      {u"color", u""},
      {u"number-color", u""},
      {u"unit-color", u""},
      {u"quantity-product", u"\\,"},
      {u"separate-uncertainty-units", u"bracket"},
      {u"bracket-unit-denominator", u"true"},
      {u"fraction-command", u"\\frac"},
      {u"inter-unit-product", u"\\,"},
      {u"parse-units", u"true"},
      {u"per-symbol", u"/"},
      {u"power-half-as-sqrt", u"false"},
      {u"qualifier-mode", u"subscript"},
      {u"qualifier-phrase", u""},
      {u"sticky-per", u"false"},
      {u"unit-font-command", u"\\mathrm"},
      {u"list-close-bracket", u")"},
      {u"list-open-bracket", u"("},
      {u"list-units", u"repeat"},
      {u"product-close-bracket", u")"},
      {u"product-mode", u"symbol"},
      {u"product-open-bracket", u"("},
      {u"product-symbol", u"\\times"},
      {u"product-units", u"repeat"},
      {u"range-close-bracket", u")"},
      {u"range-open-bracket", u"("},
      {u"range-units", u"repeat"},
      {u"complex-angle-unit", u"degrees"},
      {u"complex-mode", u"input"},
      {u"complex-root-position", u"after-number"},
      {u"complex-symbol-angle", u"\\angle"},
      {u"input-complex-root", u"ij"},
      {u"output-complex-root", u"\\mathrm{i}"},
      {u"print-complex-unity", u"false"},
      {u"angle-mode", u"input"},
      {u"angle-symbol-degree", u"\\degree"},
      {u"angle-symbol-minute", u"\\arcminute"},
      {u"angle-symbol-over-decimal", u"false"},
      {u"angle-symbol-second", u"\\arcsecond"},
      {u"angle-separator", u""},
      {u"fill-angle-degrees", u"false"},
      {u"fill-angle-minutes", u"false"},
      {u"fill-angle-seconds", u"false"},
      {u"duration-unit-hour", u"\\hour"},
      {u"duration-unit-minute", u"\\minute"},
      {u"duration-unit-second", u"\\second"},
  };
  return table;
}

const SiunitxSettings& defaultSiunitxSettings() {
  static const SiunitxSettings settings;
  return settings;
}

namespace {

// Keys are looked up very often: a hash of a few characters is enough to spread the 90 of
// them; equal hashes are told apart by comparing the keys.
struct KeyHash {
  // Length, middle, last and second character are mixed. The remainder in the last term keeps the
  // index valid for a key of one character, where it picks character 0; the empty key has to leave
  // early because there is nothing to index or divide by.
  std::size_t operator()(View key) const {
    if (key.empty())
      return 0;
    return key.size() * 1031 + key[key.size() / 2] * 37 + key[key.size() - 1] * 7 +
           key[1 % key.size()];
  }
};

// Equal keys, compared as bytes.
bool sameKey(View a, View b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

struct KeyEqual {
  bool operator()(View a, View b) const { return sameKey(a, b); }
};

using DefaultMap = std::unordered_map<View, View, KeyHash, KeyEqual>;

const DefaultMap& defaultMap() {
  static const DefaultMap map(siunitxDefaults().begin(), siunitxDefaults().end());
  // Keys and values are views of the literals in the defaults table, so the map owns no text.
  return map;
}

// The value in force, without a copy: it lives as long as the settings.
View settingView(const SiunitxSettings& settings, View key) {
  // A few keys set: comparing lengths first rules most of them out at once.
  if (settings.options.size() <= 8) {
    for (const auto& [k, v] : settings.options) {
      if (sameKey(k, key))
        return v;
    }
  } else if (auto it = settings.options.find(key); it != settings.options.end()) {
    return it->second;
  }
  static const DefaultMap& defaults = defaultMap();
  if (auto it = defaults.find(key); it != defaults.end())
    return it->second;
  // An unknown key and a key set to nothing look the same to the caller: both give an empty view.
  return {};
}

}  // namespace

Text siunitxSetting(const SiunitxSettings& settings, View key) {
  return Text(settingView(settings, key));
}

// Only the exact text "true" counts as set; any other value, the empty one included, is false.
bool booleanSetting(const SiunitxSettings& settings, View key) {
  return settingView(settings, key) == u"true";
}

// Reads an optional sign and digits, and nothing else: "-12" gives -12, while "", "+" and "1.5"
// give no value.
std::optional<std::int64_t> readSaturatedInteger(View text) {
  constexpr std::int64_t kCap = 1'000'000'000'000'000;
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    negative = text[i++] == u'-';
  if (i == text.size())
    return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!isAsciiDigit(text[i]))
      return std::nullopt;
    // Capping at 10^15 after each digit keeps the next value * 10 + 9 far inside 64 bits. The loop
    // still runs on to the end, so a bad character after a huge run of digits is refused too.
    value = std::min(kCap, value * 10 + (text[i] - u'0'));
  }
  return negative ? -value : value;
}

// The fallback counts when the setting is no integer, which includes a key that is neither set nor
// in the defaults table. The clamp to kMaxSiunitxCount on both sides bounds the padding and
// shifting done with the result.
std::int64_t integerSetting(const SiunitxSettings& settings, View key, std::int64_t fallback) {
  const std::optional<std::int64_t> value =
      readSaturatedInteger(trimWhite(settingView(settings, key)));
  return std::clamp<std::int64_t>(value.value_or(fallback), -kMaxSiunitxCount, kMaxSiunitxCount);
}

Text phraseSetting(const SiunitxSettings& settings, View key) {
  // A phrase that was set is plain text and gets wrapped in \text; one set to nothing gives no
  // phrase at all. The built-in phrases below are finished TeX source and are returned unwrapped.
  if (auto it = settings.options.find(key); it != settings.options.end())
    return it->second.empty() ? Text() : u"\\text{" + it->second + u"}";
  if (key == u"list-separator")
    return u"\\text{, }";
  if (key == u"list-final-separator" || key == u"list-pair-separator")
    return u"\\text{ and }";
  if (key == u"range-phrase")
    return u"\\text{ to }";
  if (key == u"product-phrase")
    return u"\\text{ by }";
  if (key == u"duration-separator")
    return u"\\ ";
  return {};
}

// Takes off one outer pair of braces, and only if the first brace is closed by the last one: "{a}"
// gives "a", but in "{a}{b}" the depth is back at 0 before the end, so the value stays whole.
Text unwrapOptionValue(View text) {
  Text value = trimWhite(text);
  if (value.size() <= 1 || value.front() != u'{' || value.back() != u'}')
    return value;
  int depth = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == u'\\') {
      // Skips the escaped character, so \{ and \} do not count towards the depth.
      ++i;
    } else if (value[i] == u'{') {
      ++depth;
    } else if (value[i] == u'}' && --depth == 0) {
      if (i + 1 != value.size())
        return value;
      break;
    }
  }
  return value.substr(1, value.size() - 2);
}

namespace {

// Besides old names this holds current ones, such as list-units, whose values have old spellings.
// translateLegacyOption returns early for a key that is not in this set, so a new branch there
// needs its key here as well.
const std::unordered_set<View>& legacyOptionKeys() {
  static const std::unordered_set<View> legacy = {
      u"separate-uncertainty",
      u"number-unit-product",
      u"number-unit-separator",
      u"bracket-numbers",
      u"retain-unity-mantissa",
      u"retain-zero-exponent",
      u"add-integer-zero",
      u"zero-decimal-to-integer",
      u"omit-uncertainty",
      u"arc-separator",
      u"group-four-digits",
      u"multi-part-units",
      u"explicit-sign",
      u"scientific-notation",
      u"per-mode",
      u"inline-per-mode",
      u"display-per-mode",
      u"qualifier-mode",
      u"list-units",
      u"range-units",
      u"product-units",
      u"group-digits",
  };
  return legacy;
}

}  // namespace

// Maps one option to the options that replace it. The result is a list because one old setting can
// stand for two new ones; a key that needs no translation comes back unchanged as a single pair.
std::vector<std::pair<Text, Text>> translateLegacyOption(View key, View value) {
  if (!legacyOptionKeys().contains(key))
    return {{Text(key), Text(value)}};
  const Text trim = trimWhite(value);
  const Text v(value);
  const auto one = [](View k, View val) {
    return std::vector<std::pair<Text, Text>>{{Text(k), Text(val)}};
  };
  // A value other than "false" switches the separate form on, so the bare key, which arrives as
  // "true", does too.
  if (key == u"separate-uncertainty")
    return one(u"uncertainty-mode", trim == u"false" ? u"compact" : u"separate");
  if (key == u"number-unit-product" || key == u"number-unit-separator")
    return one(u"quantity-product", v);
  // These keys change their name and keep their value. The empty pair only fills the array, and
  // the loop passes over it.
  static const std::array<std::pair<View, View>, 8> renamed = {{
      {u"bracket-numbers", u"bracket-ambiguous-numbers"},
      {u"retain-unity-mantissa", u"print-unity-mantissa"},
      {u"retain-zero-exponent", u"print-zero-exponent"},
      {u"add-integer-zero", u"print-zero-integer"},
      {u"zero-decimal-to-integer", u"drop-zero-decimal"},
      {u"omit-uncertainty", u"drop-uncertainty"},
      {u"arc-separator", u"angle-separator"},
      {u"", u""},
  }};
  for (const auto& [from, to] : renamed) {
    if (!from.empty() && key == from)
      return one(to, v);
  }
  // Grouping starts at group-minimum-digits, so lowering it from 5 to 4 is what makes 1234 a
  // grouped number.
  if (key == u"group-four-digits")
    return one(u"group-minimum-digits", trim == u"false" ? u"5" : u"4");
  // The singular "bracket" is the spelling kept here, while list-units, range-units and
  // product-units below keep the plural "brackets".
  if (key == u"multi-part-units")
    return one(u"separate-uncertainty-units", v == u"brackets" ? View(u"bracket") : View(v));
  if (key == u"explicit-sign")
    return one(u"retain-explicit-plus", v.empty() ? u"false" : u"true");
  if (key == u"scientific-notation")
    return one(u"exponent-mode", v == u"true"    ? View(u"scientific")
                                 : v == u"false" ? View(u"input")
                                                 : View(v));
  // The inline and display variants fold into the one per-mode, so when several of them are given
  // the last one counts.
  if (key == u"per-mode" || key == u"inline-per-mode" || key == u"display-per-mode") {
    return one(u"per-mode", v == u"reciprocal"                  ? View(u"power")
                            : v == u"reciprocal-positive-first" ? View(u"power-positive-first")
                                                                : View(v));
  }
  if (key == u"qualifier-mode") {
    if (v == u"space")
      return {{u"qualifier-mode", u"phrase"}, {u"qualifier-phrase", u"\\ "}};
    return one(key, v == u"brackets" ? View(u"bracket")
                    : v == u"text"   ? View(u"combine")
                                     : View(v));
  }
  if (key == u"list-units" || key == u"range-units" || key == u"product-units")
    return one(key, v == u"bracket" ? View(u"brackets") : View(v));
  if (key == u"group-digits")
    return one(key, v == u"true" ? View(u"all") : v == u"false" ? View(u"none") : View(v));
  return one(key, v);
}

namespace {

// The trimmed pieces between commas at brace depth 0; an escaped comma ("\\,") is no
// separator.
std::vector<View> splitOptionPieces(View text) {
  // The pieces are views into the text passed in and must not outlive it.
  std::vector<View> pieces;
  int depth = 0;
  std::size_t start = 0;
  // The index runs one past the last character so that the final piece, which no comma ends, is
  // stored too. A trailing comma therefore gives an empty last piece, which the caller has to
  // skip.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] == u'\\') {
      ++i;
    } else if (i < text.size() && text[i] == u'{') {
      ++depth;
    } else if (i < text.size() && text[i] == u'}') {
      --depth;
    } else if (i == text.size() || (text[i] == u',' && depth == 0)) {
      pieces.push_back(trimmedWhite(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  return pieces;
}

// Only three modes are told apart later on: the symbol variants fall together, and an unknown
// value is treated as power.
void setPerMode(SiunitxSettings& out, View v) {
  out.perMode = (v == u"symbol" || v == u"repeated-symbol" || v == u"symbol-or-fraction")
                    ? PerMode::symbol
                : v == u"fraction" ? PerMode::fraction
                                   : PerMode::power;
}

}  // namespace

// Returns a changed copy and leaves the settings passed in alone. Pieces are applied from left to
// right, so a later one overrides an earlier one with the same key. A bare "scientific-notation"
// gets the value "true" and ends up as exponent-mode = scientific.
SiunitxSettings applySiunitxOptions(const SiunitxSettings& settings, std::optional<View> text) {
  if (!text || trimmedWhite(*text).empty())
    return settings;
  SiunitxSettings out = settings;
  for (const View piece : splitOptionPieces(*text)) {
    if (piece.empty())
      continue;
    int depth = 0;
    std::size_t equals = Text::npos;
    // Stops at the first "=" outside braces, so the value itself may contain further ones.
    for (std::size_t i = 0; i < piece.size() && equals == Text::npos; ++i) {
      if (piece[i] == u'\\')
        ++i;
      else if (piece[i] == u'{')
        ++depth;
      else if (piece[i] == u'}')
        --depth;
      else if (piece[i] == u'=' && depth == 0)
        equals = i;
    }
    const View key = trimmedWhite(piece.substr(0, std::min(equals, piece.size())));
    // A key without "=" is a switch being turned on, hence "true".
    Text value = equals == Text::npos ? Text(u"true") : unwrapOptionValue(piece.substr(equals + 1));
    if (!legacyOptionKeys().contains(key)) {
      // "per-mode" is a legacy name: a key that is not keeps its value as written.
      out.options.insert_or_assign(Text(key), std::move(value));
      continue;
    }
    for (auto& [k, v] : translateLegacyOption(key, value)) {
      // The per-mode is kept twice, as the enum in perMode and as text among the options, and both
      // are updated here.
      if (k == u"per-mode")
        setPerMode(out, v);
      out.options[k] = v;
    }
  }
  return out;
}

// Layers the options that belong to a unit beneath those already set: the unit's options are
// applied first, then each option in the settings is written over them again. So \degree sits
// right against its number, unless quantity-product was set explicitly.
SiunitxSettings unitSettings(const SiunitxSettings& settings, View unit) {
  const Text name = trimWhite(unit);
  std::optional<Text> options;
  // Options registered for the unit replace the built-in ones below; the two are not merged.
  if (auto it = settings.unitOptions.find(name); it != settings.unitOptions.end())
    options = it->second;
  else if (name == u"\\arcminute" || name == u"\\arcsecond" || name == u"\\degree")
    options = u"quantity-product = {}";
  else if (name == u"\\kWh")
    options = u"inter-unit-product = {}";
  if (!options)
    return settings;
  SiunitxSettings out = applySiunitxOptions(settings, *options);
  for (const auto& [key, value] : settings.options)
    out.options[key] = value;
  // A per-mode among the unit's options has changed this field by now, so the caller's value is
  // put back.
  out.perMode = settings.perMode;
  return out;
}

// Falls back to one shared record of defaults when the macro is undefined or its handler is not a
// SettingsCarrier, so the result is never null.
std::shared_ptr<const SiunitxSettings> currentSiunitxSettings(MacroExpander& expander) {
  static const auto fallback = std::make_shared<const SiunitxSettings>();
  const MacroPtr macro = expander.store().lookupMacro(settingsMacroName());
  if (const auto* primitive = dynamic_cast<const PrimitiveMacro*>(macro.get())) {
    if (const auto* carrier = primitive->handler.target<SettingsCarrier>())
      return carrier->settings;
  }
  return fallback;
}

// Wraps the settings in a fresh record and redefines the macro. A record obtained earlier from
// currentSiunitxSettings keeps its old values. The definition is not global, so it is local to the
// store's current scope.
void storeSiunitxSettings(MacroExpander& expander, SiunitxSettings settings) {
  auto macro = std::make_shared<PrimitiveMacro>(
      SettingsCarrier{std::make_shared<const SiunitxSettings>(std::move(settings))});
  expander.store().defineMacro(settingsMacroName(), std::move(macro), /*global=*/false);
}

// ---- texts ---------------------------------------------------------------------------------

Text joinTex(View a, View b) {
  // Puts a space between a trailing control word and a following letter or digit: "\pm" and "x"
  // must not run together into "\pmx", and "\times" with "10" gives "\times 10". A control symbol
  // such as "\," ends in no letter, so it needs no space.
  if (!a.empty() && !b.empty() && (isAsciiLetter(b.front()) || isAsciiDigit(b.front()))) {
    std::size_t i = a.size();
    while (i > 0 && isAsciiLetter(a[i - 1]))
      --i;
    // Three things must hold: there are trailing letters, something stands before them, and that
    // something is a backslash. Otherwise the letters are ordinary text.
    if (i < a.size() && i > 0 && a[i - 1] == u'\\')
      return Text(a) + u" " + Text(b);
  }
  return Text(a) + Text(b);
}

// std::to_chars gives the shortest text that reads back as the same double and does not depend on
// the locale. Very large or small values stay in exponent form. A value that is not finite gives
// "0".
Text formatDouble(double value) {
  if (!std::isfinite(value))
    return u"0";
  std::array<char, 64> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  std::string text(buffer.data(), result.ptr);
  // Zeros are cut only behind a decimal point; without this test 100 would turn into 1.
  if (text.find('.') != std::string::npos && text.find_first_of("eE") == std::string::npos) {
    while (text.back() == '0')
      text.pop_back();
    if (text.back() == '.')
      text.pop_back();
  }
  if (text == "-0")
    text = "0";
  return fromAscii(text);
}

// Checks the grammar itself before converting, since std::from_chars would also take "inf" and
// "nan" and would stop quietly at the first odd character. The whole text must be a number:
// "1.5e3" passes, "1.5x" does not.
std::optional<double> readDecimalDouble(View text) {
  std::string s = ascii(text);
  if (s.empty() || s.size() != text.size())
    return std::nullopt;
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  bool digits = false;
  bool point = false;
  bool exponent = false;
  for (std::size_t j = i; j < s.size(); ++j) {
    const char c = s[j];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point && !exponent) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits && !exponent) {
      exponent = true;
      // Digits are demanded anew after the exponent letter, so "1e" and "1e+" are refused.
      digits = false;
      if (j + 1 < s.size() && (s[j + 1] == '+' || s[j + 1] == '-'))
        ++j;
    } else {
      return std::nullopt;
    }
  }
  if (!digits)
    return std::nullopt;
  // std::from_chars accepts a leading minus but no leading plus.
  if (s[0] == '+')
    s.erase(0, 1);
  double value = 0;
  const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Too small is 0, too large is infinite.
    const std::size_t e = s.find_first_of("eE");
    if (e != std::string::npos && e + 1 < s.size() && s[e + 1] == '-')
      return 0.0;
    return s[0] == '-' ? -HUGE_VAL : HUGE_VAL;
  }
  if (result.ec != std::errc() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// ---- parsing -------------------------------------------------------------------------------

bool isZeroNumber(const SiunitxNumber& number) {
  // A number made of an exponent alone has no mantissa and does not count as zero. The uncertainty
  // plays no part in the test.
  if (!number.integer)
    return false;
  const auto allZero = [](View digits) {
    return std::all_of(digits.begin(), digits.end(), [](char16_t c) { return c == u'0'; });
  };
  return allZero(*number.integer) && allZero(number.decimal.value_or(Text()));
}

// Removes white space, ties and the spacing commands, then brings the various spellings of signs
// and relations to one TeX command each. "1\,000 +- 5" becomes "1000\pm5".
Text normaliseNumberText(View text) {
  Text out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\\' && i + 1 < text.size() && Text(u",;:! ").find(text[i + 1]) != Text::npos) {
      ++i;
      continue;
    }
    if (c == u'~' || isWhiteSpace(c))
      continue;
    out += c;
  }
  // Applied from top to bottom, and the order matters: the Unicode minus becomes "-" first, so
  // that a plus followed by it is still recognised as "+-" and turned into \pm.
  static const std::array<std::pair<View, View>, 12> replacements = {{
      {u"\u2212", u"-"},
      {u"+-", u"\\pm"},
      {u"\u00b1", u"\\pm"},
      {u"-+", u"\\mp"},
      {u"\u2213", u"\\mp"},
      {u"<=", u"\\leq"},
      {u"\u2264", u"\\leq"},
      {u">=", u"\\geq"},
      {u"\u2265", u"\\geq"},
      {u"<<", u"\\ll"},
      {u">>", u"\\gg"},
      {u"\u2248", u"\\approx"},
  }};
  for (const auto& [from, to] : replacements)
    replaceAll(out, from, to);
  return out;
}

namespace {

// One of the words at the position; a control word is not taken when a letter follows it.
std::optional<View> readWord(View text, std::size_t& at, std::initializer_list<View> words) {
  // Returns the first word that fits and moves the position behind it; without a match the
  // position stays put. Because a following letter rules a control word out, "\geq5" cannot be
  // taken for "\ge" followed by "q5".
  for (View word : words) {
    if (text.substr(at, word.size()) != word)
      continue;
    const std::size_t end = at + word.size();
    if (word.front() == u'\\' && end < text.size() && isAsciiLetter(text[end]))
      continue;
    at = end;
    return word;
  }
  return std::nullopt;
}

Text readDigits(View text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && isAsciiDigit(text[at]))
    ++at;
  return Text(text.substr(start, at - start));
}

struct Mantissa {
  Text integer;
  // No value means that no marker was written ("5"), an empty text that nothing followed it
  // ("5.").
  std::optional<Text> decimal;
};

// Accepts "5", "5.", ".5" and "5.2". A missing integer part becomes "0", so a mantissa that was
// read has at least one integer digit. A lone marker is refused and the position is set back to
// where it was.
std::optional<Mantissa> readMantissa(View text, std::size_t& at, View markers) {
  const std::size_t start = at;
  Mantissa m;
  m.integer = readDigits(text, at);
  if (at < text.size() && markers.find(text[at]) != View::npos) {
    ++at;
    m.decimal = readDigits(text, at);
  }
  if (m.integer.empty() && (!m.decimal || m.decimal->empty())) {
    at = start;
    return std::nullopt;
  }
  if (m.integer.empty())
    m.integer = u"0";
  return m;
}

}  // namespace

// Reads comparator, sign, mantissa, uncertainty and exponent in this fixed order, where each may
// be absent but a mantissa or an exponent must be there. "1.23(4)e5" gives integer "1", decimal
// "23", uncertainty "4" and exponent "5". Anything left over makes the whole text fail, and
// formatSiunitxNumber then prints it as typed.
std::optional<SiunitxNumber> parseSiunitxNumber(View input, const SiunitxSettings& settings) {
  const Text text = normaliseNumberText(input);
  if (text.empty())
    return std::nullopt;
  SiunitxNumber n;
  std::size_t at = 0;
  if (auto c = readWord(text, at,
                        {u"\\approx", u"\\geq", u"\\ge", u"\\gg", u"\\leq", u"\\le", u"\\ll",
                         u"\\sim", u"<", u"=", u">"}))
    n.comparator = Text(*c);
  if (auto s = readWord(text, at, {u"\\pm", u"\\mp", u"+", u"-"}))
    n.sign = Text(*s);
  const Text markers = siunitxSetting(settings, u"input-decimal-markers");
  if (std::optional<Mantissa> m = readMantissa(text, at, markers)) {
    n.integer = m->integer;
    n.decimal = m->decimal;
    std::optional<Mantissa> u;
    bool counted = false;
    if (at < text.size() && text[at] == u'(') {
      ++at;
      u = readMantissa(text, at, markers);
      if (!u || at >= text.size() || text[at] != u')')
        return std::nullopt;
      ++at;
      // Digits in brackets without a decimal part count in units of the number's last place, so
      // 1.23(4) means 0.04. With a decimal part, as in 12.3(1.5), they are the value itself.
      counted = !u->decimal || u->decimal->empty();
    } else if (View(text).substr(at, 3) == u"\\pm") {
      at += 3;
      u = readMantissa(text, at, markers);
      if (!u)
        return std::nullopt;
    }
    if (u) {
      if (counted) {
        // Turns counted digits into an ordinary decimal with d places. For 1.2(34), d is 1 and the
        // split gives 3.4; for 1.234(56), d is 3 and the digits are padded to 0.056.
        const std::size_t d = n.decimal ? n.decimal->size() : 0;
        const Text digits = u->integer;
        if (d < digits.size()) {
          u->integer = digits.substr(0, digits.size() - d);
          u->decimal = digits.substr(digits.size() - d);
        } else {
          u->integer = u"0";
          u->decimal = d == 0 ? Text() : Text(d - digits.size(), u'0') + digits;
        }
      }
      Text numberDecimals = n.decimal.value_or(Text());
      Text uncertaintyDecimals = u->decimal.value_or(Text());
      // Brings number and uncertainty to the same number of decimals by padding the shorter one:
      // 1.2\pm0.34 makes the number 1.20, and 1.234\pm0.5 makes the uncertainty 0.500.
      if (uncertaintyDecimals.size() > numberDecimals.size()) {
        numberDecimals.resize(uncertaintyDecimals.size(), u'0');
        n.decimal = numberDecimals;
      } else {
        uncertaintyDecimals.resize(numberDecimals.size(), u'0');
      }
      // The uncertainty is stored as bare digits counted in the number's last decimal place,
      // without leading zeros: 0.34 beside 1.20 is "34". Later steps that add or cut decimals must
      // therefore treat both alike.
      Text stored = u->integer + uncertaintyDecimals;
      const std::size_t first = stored.find_first_not_of(u'0');
      n.uncertainty = first == Text::npos ? Text(u"0") : stored.substr(first);
    }
  }
  if (at < text.size() && Text(u"dDeE").find(text[at]) != Text::npos) {
    ++at;
    if (auto s = readWord(text, at, {u"\\pm", u"\\mp", u"+", u"-"})) {
      // An exponent has one definite sign, so "3e\pm2" is no number.
      if (*s == u"\\pm" || *s == u"\\mp")
        return std::nullopt;
      n.exponentSign = Text(*s);
    }
    Text digits = readDigits(text, at);
    if (digits.empty())
      return std::nullopt;
    n.exponent = std::move(digits);
  }
  // The text must be used up to its end, and a bare sign or comparator is not enough.
  if (at != text.size() || (!n.integer && !n.exponent))
    return std::nullopt;
  const bool retainPlus = booleanSetting(settings, u"retain-explicit-plus");
  if (n.sign == u"+" && !retainPlus)
    n.sign.clear();
  if (n.exponentSign == u"+" && !retainPlus)
    n.exponentSign.clear();
  if (n.integer)
    n.integer = stripLeadingZeros(*n.integer);
  if (n.exponent)
    n.exponent = stripLeadingZeros(*n.exponent);
  if (n.uncertainty == u"0" && !booleanSetting(settings, u"retain-zero-uncertainty"))
    n.uncertainty.clear();
  if (n.decimal && n.decimal->empty() &&
      !booleanSetting(settings, u"retain-explicit-decimal-marker"))
    n.decimal.reset();
  // This needs the mantissa as well as the sign: "-0.0" loses its minus, "-0.1" keeps it.
  if (n.sign == u"-" && isZeroNumber(n) && !booleanSetting(settings, u"retain-negative-zero"))
    n.sign.clear();
  return n;
}

// ---- processing ----------------------------------------------------------------------------

namespace {

// The index counts through integer and decimal digits joined together: 0.0123 is "00123" and gives
// 2. A zero gives the length of the joined digits.
std::size_t firstSignificant(const SiunitxNumber& n) {
  const Text all = n.integer.value_or(Text()) + n.decimal.value_or(Text());
  const std::size_t at = all.find_first_not_of(u'0');
  return at == Text::npos ? all.size() : at;
}

std::int64_t exponentValue(const SiunitxNumber& n) {
  if (!n.exponent)
    return 0;
  const std::int64_t value = readSaturatedInteger(*n.exponent).value_or(0);
  return n.exponentSign == u"-" ? -value : value;
}

// The sign is written only for a negative exponent, so a plus kept by the parser disappears here.
void setExponent(SiunitxNumber& n, std::int64_t e) {
  n.exponentSign = e < 0 ? Text(u"-") : Text();
  n.exponent = numberText(e < 0 ? -e : e);
}

// Multiplies the mantissa by 10^k without touching the exponent, which the caller has to lower by
// k to keep the value.
void shiftDecimalPoint(SiunitxNumber& n, std::int64_t k) {
  Text integer = n.integer.value_or(Text());
  Text decimal = n.decimal.value_or(Text());
  if (k > 0) {
    const auto places = static_cast<std::size_t>(k);
    if (decimal.size() < places) {
      const std::size_t added = places - decimal.size();
      decimal.append(added, u'0');
      // New decimals make the last place smaller, so the uncertainty needs the same zeros.
      // Shifting 1.2(3) by 3 gives 1200 with uncertainty 300.
      if (!n.uncertainty.empty())
        n.uncertainty.append(added, u'0');
    }
    integer += decimal.substr(0, places);
    decimal.erase(0, places);
  } else if (k < 0) {
    const auto places = static_cast<std::size_t>(-k);
    // Pads so that one integer digit remains after the cut. For 12 and k = -3 the digits become
    // "0012", which splits into 0 and 012, that is 0.012.
    if (integer.size() < places + 1)
      integer.insert(0, places + 1 - integer.size(), u'0');
    decimal.insert(0, integer.substr(integer.size() - places));
    integer.erase(integer.size() - places);
  }
  n.integer = stripLeadingZeros(integer);
  n.decimal = decimal.empty() ? std::nullopt : std::optional<Text>(decimal);
}

// Chooses the exponent e that the number is to be shown with, then shifts the mantissa by the
// difference to the written exponent a, so the value is unchanged. Zero has no leading digit to go
// by and is left alone, as is a number without a mantissa.
void applyExponentMode(SiunitxNumber& n, const SiunitxSettings& settings) {
  const Text mode = siunitxSetting(settings, u"exponent-mode");
  if (mode == u"input" || !n.integer || isZeroNumber(n))
    return;
  const std::int64_t a = exponentValue(n);
  const auto s = static_cast<std::int64_t>(firstSignificant(n));
  const auto count = static_cast<std::int64_t>(n.integer->size());
  // The exponent that leaves one non-zero digit before the point. For 0.0123, a is 0, count 1 and
  // s 2, so e is -2; the shift of 2 then gives 1.23 with exponent -2. The scientific mode uses
  // this value as it stands.
  std::int64_t e = a + count - s - 1;
  if (mode == u"fixed") {
    e = integerSetting(settings, u"fixed-exponent", 0);
  } else if (mode == u"scientific") {
  } else if (mode == u"engineering") {
    // Rounds down to a multiple of 3, below zero too, where plain division would round up: 5 gives
    // 3, -2 gives -3 and -4 gives -6. So one to three digits stand before the point.
    e = (e >= 0 ? e / 3 : -((-e + 2) / 3)) * 3;
  } else if (mode == u"threshold") {
    const Text thresholds = siunitxSetting(settings, u"exponent-thresholds");
    const std::size_t colon = thresholds.find(u':');
    const std::size_t last = thresholds.rfind(u':');
    const std::int64_t lower = std::clamp<std::int64_t>(
        readSaturatedInteger(trimWhite(View(thresholds).substr(0, colon))).value_or(-3),
        -kMaxSiunitxCount, kMaxSiunitxCount);
    const std::int64_t upper = std::clamp<std::int64_t>(
        readSaturatedInteger(
            trimWhite(last == Text::npos ? View(thresholds) : View(thresholds).substr(last + 1)))
            .value_or(3),
        -kMaxSiunitxCount, kMaxSiunitxCount);
    // Both bounds are exclusive. With -3:3, exponents from -2 to 2 are written out as plain
    // decimals.
    if (lower < e && e < upper)
      e = 0;
  } else {
    return;
  }
  const std::int64_t shift = a - e;
  if (shift > kMaxSiunitxCount || shift < -kMaxSiunitxCount)
    return;  // the number keeps the exponent it was written with
  shiftDecimalPoint(n, shift);
  setExponent(n, e);
  // Removed and not left at "0", so print-zero-exponent cannot bring it back in this mode.
  if (mode == u"threshold" && e == 0) {
    n.exponent.reset();
    n.exponentSign.clear();
  }
}

bool hasNonZero(View digits) {
  return digits.find_first_not_of(u'0') != View::npos;
}

// Keeps the first digits and rounds by the rest. A carry can make the result one digit longer,
// "996" with keep 2 giving "100", so callers must split it from the right. With keep 0 the result
// is "0" or "1"; a negative keep gives an empty text.
Text roundDigitString(View digits, std::int64_t keep, const SiunitxSettings& settings) {
  if (keep >= static_cast<std::int64_t>(digits.size()))
    return Text(digits);
  if (keep < 0)
    return {};
  Text head(digits.substr(0, static_cast<std::size_t>(keep)));
  const View tail = digits.substr(static_cast<std::size_t>(keep));
  const auto below = [&] { return head.empty() ? Text(u"0") : head; };
  const auto increment = [&] {
    // Carries from the right: each 9 turns into 0 until a smaller digit takes the one. If all were
    // 9, or there is no head, a new leading 1 is needed.
    std::size_t i = head.size();
    while (i > 0) {
      --i;
      if (head[i] == u'9') {
        head[i] = u'0';
      } else {
        ++head[i];
        return head;
      }
    }
    return u"1" + head;
  };
  // The sign is not known here, so "down" means towards zero and "up" away from it, and "up" acts
  // only if something other than zeros is cut off.
  const Text direction = siunitxSetting(settings, u"round-direction");
  if (direction == u"down")
    return below();
  if (direction == u"up")
    return hasNonZero(tail) ? increment() : below();
  if (tail.front() < u'5')
    return below();
  if (tail.front() > u'5' || hasNonZero(tail.substr(1)))
    return increment();
  // Reached only for an exact half. Under "even", "25" cut to one digit gives "2" and "35" gives
  // "4"; an empty head stands for 0 and counts as even.
  if (siunitxSetting(settings, u"round-half") == u"even" &&
      (head.empty() || (head.back() - u'0') % 2 == 0))
    return below();
  return increment();
}

// Rounds to q decimals; a negative q rounds left of the point. When there are too few decimals
// nothing is rounded, and zeros are added to the number and its uncertainty alike if round-pad is
// set.
void roundToPlaces(SiunitxNumber& n, std::int64_t q, const SiunitxSettings& settings) {
  const auto d = static_cast<std::int64_t>(n.decimal ? n.decimal->size() : 0);
  if (q >= d) {
    if (booleanSetting(settings, u"round-pad") && d < q) {
      Text decimal = n.decimal.value_or(Text());
      decimal += zeros(q - d);
      n.decimal = decimal;
      if (!n.uncertainty.empty())
        n.uncertainty += zeros(q - d);
    }
    return;
  }
  const Text integer = n.integer.value_or(Text(u"0"));
  const auto count = static_cast<std::int64_t>(integer.size());
  // Integer and decimal digits are rounded as one string so that a carry can cross the point. For
  // 9.96 and q = 1, "996" becomes "100", which splits from the right into 10 and 0, that is 10.0.
  const Text rounded = roundDigitString(integer + n.decimal.value_or(Text()), count + q, settings);
  if (q < 0) {
    // The digits rounded away left of the point must be put back as zeros: 1234 with q = -2 keeps
    // "12" and becomes 1200.
    n.integer = stripLeadingZeros((rounded.empty() ? Text(u"0") : rounded) + zeros(-q));
    n.decimal.reset();
  } else {
    const auto places = static_cast<std::size_t>(q);
    const std::size_t split = rounded.size() > places ? rounded.size() - places : 0;
    const Text rest = rounded.substr(0, split);
    n.integer = rest.empty() ? Text(u"0") : stripLeadingZeros(rest);
    n.decimal = q == 0 ? std::nullopt : std::optional<Text>(rounded.substr(split));
  }
  if (!n.uncertainty.empty()) {
    // The number loses k places, so the uncertainty loses its last k digits too. For 1.2345(67)
    // and q = 2, k is 2, and "67" rounded to no digits gives "1", hence 1.23(1).
    const std::int64_t k = d - q;
    const auto u = static_cast<std::int64_t>(n.uncertainty.size());
    Text result;
    if (u > k) {
      result = roundDigitString(n.uncertainty, u - k, settings);
    } else if (u == k) {
      result = roundDigitString(n.uncertainty, 0, settings);
      if (result.empty())
        result = u"0";
    } else {
      result = u"0";
    }
    // The integer part got the same zeros, and the uncertainty is now counted in units of one.
    if (q < 0)
      result += zeros(-q);
    n.uncertainty = stripLeadingZeros(result);
  }
}

// Works out how many decimals the mode asks for and leaves the cutting to roundToPlaces. An
// unknown mode changes nothing.
void roundNumber(SiunitxNumber& n, const SiunitxSettings& settings) {
  const Text mode = siunitxSetting(settings, u"round-mode");
  if (mode == u"none" || !n.integer)
    return;
  const std::int64_t p = integerSetting(settings, u"round-precision", 2);
  const SiunitxNumber before = n;
  if (mode == u"places") {
    roundToPlaces(n, p, settings);
  } else if (mode == u"figures") {
    if (isZeroNumber(n)) {
      // Zero has no significant digits, so its integer 0 counts as the first figure: three figures
      // give 0.00.
      roundToPlaces(n, p - 1, settings);
    } else {
      const auto s = static_cast<std::int64_t>(firstSignificant(n));
      const auto count = static_cast<std::int64_t>(n.integer->size());
      // Turns figures into decimals. For 0.01234 with p = 2, s is 2 and count 1, so q is 3 and the
      // result 0.012; for 1234, q is -2 and the result 1200.
      const std::int64_t q = s + p - count;
      roundToPlaces(n, q, settings);
      const Text all = n.integer.value_or(Text()) + n.decimal.value_or(Text());
      const std::size_t first = all.find_first_not_of(u'0');
      const auto significant =
          static_cast<std::int64_t>(first == Text::npos ? 0 : all.size() - first);
      // A carry adds a figure: 9.96 to two figures is rounded to 10.0, which shows three. Dropping
      // the last decimal gives 10.
      if (significant > std::max<std::int64_t>(p, 1) && n.decimal && !n.decimal->empty() && q > 0) {
        n.decimal->pop_back();
        if (n.decimal->empty())
          n.decimal.reset();
      }
    }
  } else if (mode == u"uncertainty") {
    const std::size_t s = n.uncertainty.find_first_not_of(u'0');
    if (n.uncertainty.empty() || s == Text::npos)
      return;
    const auto d = static_cast<std::int64_t>(n.decimal ? n.decimal->size() : 0);
    const auto u = static_cast<std::int64_t>(n.uncertainty.size());
    // Keeps p figures of the uncertainty and lets the number follow. For 1.2345(678) with p = 2, q
    // is 4 + 0 + 2 - 3 = 3, which gives 1.235(68).
    roundToPlaces(n, d + static_cast<std::int64_t>(s) + p - u, settings);
  } else {
    return;
  }
  // A number that was not zero has been rounded away. If round-minimum is set, that bound is shown
  // with a relation instead: 0.001 at two places with a minimum of 0.01 becomes < 0.01. A negative
  // number keeps its minus and gets ">", since it lies above the negative bound.
  if (isZeroNumber(n) && !isZeroNumber(before)) {
    const std::optional<SiunitxNumber> minimum =
        parseSiunitxNumber(siunitxSetting(settings, u"round-minimum"), defaultSiunitxSettings());
    if (minimum && minimum->integer && !isZeroNumber(*minimum)) {
      n.comparator = before.sign == u"-" ? u">" : u"<";
      n.integer = minimum->integer;
      n.decimal = minimum->decimal;
      n.uncertainty.clear();
      return;
    }
  }
  if (isZeroNumber(n) && n.sign == u"-" && booleanSetting(settings, u"round-zero-positive"))
    n.sign.clear();
}

}  // namespace

// The order of the steps matters. The exponent is chosen before rounding, so places are counted in
// the shifted mantissa: 1234 in scientific mode with two places gives 1.23 and exponent 3. The
// exponent is dropped only afterwards, and the minimum digits come last, so that no later step
// takes the padding away again.
SiunitxNumber processNumber(SiunitxNumber n, const SiunitxSettings& settings) {
  if (booleanSetting(settings, u"drop-uncertainty"))
    n.uncertainty.clear();
  if (!isZeroNumber(n))
    applyExponentMode(n, settings);
  roundNumber(n, settings);
  if (booleanSetting(settings, u"drop-exponent")) {
    n.exponent.reset();
    n.exponentSign.clear();
  }
  // Zero decimals stay when there is an uncertainty, because its digits are counted in the last of
  // them.
  if (booleanSetting(settings, u"drop-zero-decimal") && n.decimal && !hasNonZero(*n.decimal) &&
      n.uncertainty.empty())
    n.decimal.reset();
  if (!n.integer)
    return n;
  const std::int64_t minimumInteger = integerSetting(settings, u"minimum-integer-digits", 0);
  if (static_cast<std::int64_t>(n.integer->size()) < minimumInteger)
    n.integer->insert(0, zeros(minimumInteger - static_cast<std::int64_t>(n.integer->size())));
  const std::int64_t minimumDecimal = integerSetting(settings, u"minimum-decimal-digits", 0);
  const auto have = static_cast<std::int64_t>(n.decimal ? n.decimal->size() : 0);
  if (have < minimumDecimal) {
    n.decimal = n.decimal.value_or(Text()) + zeros(minimumDecimal - have);
    // The last place has moved, so the uncertainty needs the same zeros to keep its value.
    if (!n.uncertainty.empty())
      n.uncertainty += zeros(minimumDecimal - have);
  }
  return n;
}

// ---- formatting ----------------------------------------------------------------------------

namespace {

// TeX puts space after a bare comma in math because it is punctuation; \mathord makes it an
// ordinary symbol, as a digit separator needs.
Text separatorSetting(const SiunitxSettings& settings, View key) {
  Text value = siunitxSetting(settings, key);
  return value == u"," ? Text(u"\\mathord{,}") : value;
}

// At least 1, because the grouping loops advance by this amount and would not end with 0.
std::int64_t groupSize(const SiunitxSettings& settings, View key, std::int64_t fallback) {
  return std::max<std::int64_t>(1, integerSetting(settings, key, fallback));
}

// Groups from the point to the left: 12345 gives 12\,345, while 1234 is below the default minimum
// of five digits and stays whole.
Text groupIntegerDigits(View digits, const SiunitxSettings& settings) {
  const Text mode = siunitxSetting(settings, u"group-digits");
  if ((mode != u"all" && mode != u"integer") ||
      static_cast<std::int64_t>(digits.size()) <
          integerSetting(settings, u"group-minimum-digits", 5))
    return Text(digits);
  const std::int64_t size = groupSize(settings, u"digit-group-size", 3);
  // These two keys have no default and fall back to digit-group-size. With 3 for the first group
  // and 2 for the others, 1234567 gives 12\,34\,567.
  const auto first = static_cast<std::size_t>(groupSize(settings, u"digit-group-first-size", size));
  const auto other = static_cast<std::size_t>(groupSize(settings, u"digit-group-other-size", size));
  const Text separator = separatorSetting(settings, u"group-separator");
  std::vector<View> groups;
  std::size_t end = digits.size();
  std::size_t take = first;
  while (end > 0) {
    const std::size_t begin = end > take ? end - take : 0;
    groups.push_back(digits.substr(begin, end - begin));
    end = begin;
    take = other;
  }
  Text out;
  // The groups were collected from right to left, so they are written in reverse.
  for (std::size_t i = groups.size(); i-- > 0;) {
    out += groups[i];
    if (i > 0)
      out += separator;
  }
  return out;
}

// Groups from the point to the right, so a short group comes last: 12345 gives 123\,45.
Text groupDecimalDigits(View digits, const SiunitxSettings& settings) {
  const Text mode = siunitxSetting(settings, u"group-digits");
  if ((mode != u"all" && mode != u"decimal") ||
      static_cast<std::int64_t>(digits.size()) <
          integerSetting(settings, u"group-minimum-digits", 5))
    return Text(digits);
  const auto size = static_cast<std::size_t>(groupSize(settings, u"digit-group-size", 3));
  const Text separator = separatorSetting(settings, u"group-separator");
  Text out;
  for (std::size_t i = 0; i < digits.size(); i += size) {
    if (i > 0)
      out += separator;
    out += digits.substr(i, size);
  }
  return out;
}

// The marker is written even when no digits follow, which is how a retained "5." keeps its point.
Text formatDecimalPart(View digits, const SiunitxSettings& settings) {
  Text out = separatorSetting(settings, u"output-decimal-marker");
  if (booleanSetting(settings, u"zero-decimal-as-symbol") && !digits.empty() && !hasNonZero(digits))
    return out + siunitxSetting(settings, u"zero-symbol");
  return out + groupDecimalDigits(digits, settings);
}

// The first colour that is set wins, from the most specific key to the most general, and
// negative-color counts only with a minus sign.
Text colouredNumber(const SiunitxNumber& n, const SiunitxSettings& settings, Text text) {
  for (View key : {u"negative-color", u"number-color", u"color"}) {
    if (key == u"negative-color" && n.sign != u"-")
      continue;
    const Text colour = siunitxSetting(settings, key);
    if (!colour.empty())
      return u"\\textcolor{" + colour + u"}{" + text + u"}";
  }
  return text;
}

}  // namespace

// Writes the stored digits u as a value with d decimals: "1234" with d = 2 gives 12.34. With too
// few digits zeros are filled in, so "12" with d = 3 gives 0.012.
Text formatUncertaintyValue(View u, std::size_t d, const SiunitxSettings& settings) {
  if (d == 0)
    return groupIntegerDigits(u, settings);
  if (d >= u.size())
    return u"0" + formatDecimalPart(Text(d - u.size(), u'0') + Text(u), settings);
  return groupIntegerDigits(u.substr(0, u.size() - d), settings) +
         formatDecimalPart(u.substr(u.size() - d), settings);
}

// Returns the mantissa and the exponent as two texts that belong side by side: -1.5(2)e3 gives
// "-1.5(2)" and "\times 10^{3}". Sign and comparator go with the first.
std::pair<Text, Text> formatNumberParts(const SiunitxNumber& n, const SiunitxSettings& settings,
                                        bool inQuantity) {
  const bool tight = booleanSetting(settings, u"tight-spacing");
  Text sign = n.sign;
  if (sign.empty() && (booleanSetting(settings, u"print-implicit-plus") ||
                       booleanSetting(settings, u"print-mantissa-implicit-plus")))
    sign = u"+";
  // \mathord takes away the wide space that TeX sets around a relation.
  const Text prefix = n.comparator.empty() ? Text() : u"\\mathord{" + n.comparator + u"}";
  const bool negativeBracket =
      sign == u"-" && booleanSetting(settings, u"bracket-negative-numbers");
  const bool exponentShown = !n.exponent ? false
                             : *n.exponent == u"0"
                                 ? booleanSetting(settings, u"print-zero-exponent")
                                 : true;
  // A mantissa of exactly 1 may be left out in front of a power of ten, so 1e5 can print as
  // 10^{5}. Without a visible exponent it has to stay, or nothing would be left.
  const bool unity = n.integer && *n.integer == u"1" && !n.decimal && n.uncertainty.empty();
  const bool mantissaShown = !n.integer ? false
                             : exponentShown && unity
                                 ? booleanSetting(settings, u"print-unity-mantissa")
                                 : true;
  const Text mode = siunitxSetting(settings, u"uncertainty-mode");
  Text text;
  if (mantissaShown) {
    // Only a 0 in front of decimals can be left out, giving .5; a plain 0 is still printed.
    if (!(*n.integer == u"0" && n.decimal) || booleanSetting(settings, u"print-zero-integer"))
      text += groupIntegerDigits(*n.integer, settings);
    if (n.decimal)
      text += formatDecimalPart(*n.decimal, settings);
    if (!n.uncertainty.empty()) {
      const std::size_t d = n.decimal ? n.decimal->size() : 0;
      if (mode == u"separate") {
        text += (tight ? Text(u"\\mathord{\\pm}") : Text(u"\\pm")) + u" " +
                formatUncertaintyValue(n.uncertainty, d, settings);
      } else {
        // For 1.23(4) the compact form is 1.23(4) and the full form 1.23(0.04). The marker mode
        // writes the point only if the uncertainty reaches across it, as in 1.2(34), which becomes
        // 1.2(3.4).
        const bool asValue =
            mode == u"full" || (mode == u"compact-marker" && d > 0 && d < n.uncertainty.size());
        text += siunitxSetting(settings, u"uncertainty-separator") +
                siunitxSetting(settings, u"output-open-uncertainty") +
                (asValue ? formatUncertaintyValue(n.uncertainty, d, settings) : n.uncertainty) +
                siunitxSetting(settings, u"output-close-uncertainty");
      }
    }
  }
  // After a comparator the sign follows an ordinary symbol, where TeX would space it like a binary
  // operator, so it gets a \mathord as well. With bracketed negatives the brackets stand in for
  // the minus and no sign is written.
  if (!negativeBracket && !sign.empty() && mantissaShown)
    text = joinTex(n.comparator.empty() ? sign : u"\\mathord{" + sign + u"}", text);
  // Without brackets the power of ten would seem to belong to the uncertainty alone. When
  // inQuantity is set, none are added here.
  if (!inQuantity && exponentShown && !n.uncertainty.empty() && mode == u"separate" &&
      booleanSetting(settings, u"bracket-ambiguous-numbers"))
    text = u"(" + text + u")";
  Text exponentPart;
  if (exponentShown) {
    Text exponentSign = n.exponentSign;
    if (exponentSign.empty() && booleanSetting(settings, u"print-exponent-implicit-plus"))
      exponentSign = u"+";
    const Text digits = groupIntegerDigits(*n.exponent, settings);
    const Text marker = siunitxSetting(settings, u"output-exponent-marker");
    if (!marker.empty()) {
      exponentPart =
          marker + (exponentSign.empty() ? Text() : u"\\mathord{" + exponentSign + u"}") + digits;
    } else {
      Text product;
      // The product sign needs a left operand; with the mantissa left out the power stands alone.
      if (mantissaShown) {
        product = siunitxSetting(settings, u"exponent-product");
        if (tight)
          product = u"\\mathord{" + product + u"}";
      }
      exponentPart = joinTex(product, siunitxSetting(settings, u"exponent-base") + u"^{" +
                                          exponentSign + digits + u"}");
    }
  } else if (!n.integer) {
    // A bare exponent of zero is hidden by default, and 10^0 printed as nothing would lose the
    // number, so its value 1 is written.
    exponentPart = u"1";
  }
  // The opening bracket is in the first text and the closing one in the second, so a caller has to
  // use both, in this order.
  if (negativeBracket)
    return {prefix + u"(" + text, exponentPart + u")"};
  const std::size_t lead = exponentPart.find_first_not_of(u" \t\n");
  // When the mantissa is left out the sign has not been written yet: -1e5 without its 1 gives "-"
  // and "10^{5}".
  return {prefix + text + (mantissaShown ? Text() : sign),
          lead == Text::npos ? Text() : exponentPart.substr(lead)};
}

// The colour goes around the joined text, so mantissa and exponent share it.
Text formatParsedNumber(const SiunitxNumber& n, const SiunitxSettings& settings, bool inQuantity) {
  const auto [mantissa, exponent] = formatNumberParts(n, settings, inQuantity);
  const Text text = mantissa.empty() ? exponent : joinTex(mantissa, exponent);
  return colouredNumber(n, settings, text);
}

// The entry point for a plain number: parse, process, format. Blank text gives an empty result.
// With parse-numbers at "false", or when parsing fails, the text is returned exactly as given,
// spaces included.
Text formatSiunitxNumber(View text, const SiunitxSettings& settings) {
  if (trimWhite(text).empty())
    return {};
  if (siunitxSetting(settings, u"parse-numbers") != u"false") {
    if (std::optional<SiunitxNumber> n = parseSiunitxNumber(text, settings))
      return formatParsedNumber(processNumber(std::move(*n), settings), settings);
  }
  return Text(text);
}

}  // namespace karvex
