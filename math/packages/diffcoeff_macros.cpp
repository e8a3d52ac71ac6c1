// The diffcoeff commands: ordinary, partial and compact derivatives, differentials and
// Jacobians, shaped by a settings map of defaults, family overrides, named variants and the
// formula's own \difdef settings.
#include <charconv>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <unordered_map>

#include "math/front/formula_expansion.h"
#include "math/packages/extra_commands.h"
#include "math/packages/sized_delimiters.h"

namespace karvex {

namespace {

using Setting = std::pair<const char16_t*, const char16_t*>;

// Bottom layer that buildSettings starts from; later layers replace it key by key. A starred key
// holds the value for the operator form, where the derivand stands beside the fraction instead of
// in it. Keys such as op-symbol-alt, *slash-sep and *op-set-left have no entry here, so code
// reading them must cope with an absent value. The long-var-wrap value d(v) equals neither wrap
// tested in formatDiffVariable and so selects the lvwrap delimiters.
const std::vector<Setting>& defaultSettings() {
  static const std::vector<Setting> settings = {
      {u"style", u"frac"},
      {u"slash-tok", u"/"},
      {u"slash-sep", u"0 mu"},
      {u"derivand-sep", u"3 mu plus 1 mu minus 2 mu"},
      {u"op-symbol", u"\\mathrm{d}"},
      {u"op-order-nudge", u"0 mu"},
      {u"op-sub-nudge", u"0 mu"},
      {u"var-sup-nudge", u"1 mu"},
      {u"multi-term-sep", u"2 mu plus 1 mu minus 1 mu"},
      {u"term-sep-adjust", u"-1 mu"},
      {u"long-var-wrap", u"d(v)"},
      {u"lvwrap-Ldelim", u"\\mleft("},
      {u"lvwrap-Rdelim", u"\\mright)"},
      {u"lvwrap-sup-nudge", u"-1 mu"},
      {u"difcc-var-ord", u"^{#1}"},
      {u"outer-Ldelim", u"\\left("},
      {u"outer-Rdelim", u"\\right)"},
      {u"elbowroom", u"0 mu"},
      {u"sub-nudge", u"-5 mu"},
      {u"*inner-wrap", u"false"},
      {u"*inner-Ldelim", u"("},
      {u"*inner-Rdelim", u")"},
      {u"*outer-Ldelim", u"\\bigl["},
      {u"*outer-Rdelim", u"\\bigr]"},
      {u"*sub-nudge", u"0 mu"},
  };
  return settings;
}

// The style "/" matches no named style in expandDiff, so it reaches the last branch, a plain
// inline slash. With *inner-wrap on, the operator form is parenthesised and an evaluation point
// then uses the *outer delimiters.
const std::vector<Setting> kSlashFamily = {
    {u"style", u"/"},        {u"derivand-sep", u"2 mu plus 1 mu minus 2 mu"},
    {u"outer-Ldelim", u"("}, {u"outer-Rdelim", u")"},
    {u"sub-nudge", u"0 mu"}, {u"*inner-wrap", u"true"},
};
// The style "_" is neither cc, d^ nor dl, so expandDiff writes one operator per variable, with the
// variable as its subscript.
const std::vector<Setting> kCompactFamily = {
    {u"style", u"_"},
    {u"derivand-sep", u"1 mu plus 1 mu minus 1 mu"},
    {u"multi-term-sep", u"1 mu"},
    {u"term-sep-adjust", u"0 mu"},
    {u"outer-Ldelim", u"\\bigl("},
    {u"outer-Rdelim", u"\\bigr)"},
    {u"sub-nudge", u"-2 mu"},
};
// Shared by fp, sp and cp. It must be added after the slash or compact list, as the last value of
// a key wins.
const std::vector<Setting> kPartial = {{u"op-symbol", u"\\partial"}, {u"op-order-nudge", u"1 mu"}};

// Gives the overrides in the order they must be applied. Family f, like a name not listed here,
// gets an empty list and so keeps the defaults.
std::vector<Setting> familyOverrides(const std::u16string& family) {
  std::vector<Setting> out;
  const auto add = [&out](const std::vector<Setting>& more) {
    out.insert(out.end(), more.begin(), more.end());
  };
  if (family == u"fp") {
    add(kPartial);
  } else if (family == u"s" || family == u"sp") {
    add(kSlashFamily);
    if (family == u"sp")
      add(kPartial);
  } else if (family == u"c" || family == u"cp") {
    add(kCompactFamily);
    if (family == u"cp")
      add(kPartial);
  } else if (family == u"j") {
    // A Jacobian reads only op-symbol and style from its settings, so with the default frac style
    // it becomes a fraction of partials.
    add({{u"op-symbol", u"\\partial"}, {u"outer-Ldelim", u""}, {u"outer-Rdelim", u""}});
  } else if (family == u"l") {
    // expandDiffDifferential compares the style only with d^, so dl puts the order on the
    // variable. The left delimiter is just a thin space in front of the differential.
    add({{u"style", u"dl"}, {u"outer-Ldelim", u"\\,"}, {u"outer-Rdelim", u""}});
  }
  return out;
}

// One variant may have several rows, each for other families. The families text is compared piece
// by piece without trimming, so it must hold no spaces.
struct VariantRow {
  const char16_t* variant;
  const char16_t* families;
  std::vector<Setting> settings;
};

const std::vector<VariantRow>& variantRows() {
  // Base for the s and sd variants. Its slash-sep holds two gaps, the one before the slash and the
  // one after it.
  static const std::vector<Setting> sRow = {
      {u"style", u"sfrac"},          {u"slash-sep", u"-2 mu, -1 mu"}, {u"derivand-sep", u"0 mu"},
      {u"multi-term-sep", u"0 mu"},  {u"term-sep-adjust", u"0 mu"},   {u"var-sup-nudge", u"0 mu"},
      {u"lvwrap-sup-nudge", u"0 mu"}};
  // Built once on first use and constant afterwards, which lets variantRowsFor hand out pointers
  // into it.
  static const std::vector<VariantRow> rows = [] {
    // Values are laid over the family's own, so a row lists only what differs. For n the numerator
    // gets the nabla while op-symbol-alt keeps an upright d in the denominator.
    std::vector<VariantRow> r = {
        {u"D", u"f,s", {{u"op-symbol", u"\\mathrm{D}"}}},
        {u"D", u"c", {{u"op-symbol", u"\\mathrm{D}"}, {u"op-sub-nudge", u"-2 mu"}}},
        {u"d'",
         u"f,s,c",
         {{u"op-symbol", u"d"}, {u"op-order-nudge", u"1 mu"}, {u"*slash-sep", u"0 mu, -1 mu"}}},
        {u"D'",
         u"f,s",
         {{u"op-symbol", u"D"}, {u"op-order-nudge", u"1 mu"}, {u"*slash-sep", u"-1 mu"}}},
        {u"D'", u"c", {{u"op-symbol", u"D"}, {u"op-sub-nudge", u"-2 mu"}}},
        {u"gd", u"f,s", {{u"op-symbol", u"\\delta"}}},
        {u"gD", u"f,s", {{u"op-symbol", u"\\Delta"}}},
        {u"n",
         u"f,s",
         {{u"op-symbol", u"\\nabla"},
          {u"op-symbol-alt", u"\\mathrm{d}"},
          {u"*slash-sep", u"-2mu, 0mu"}}},
        {u"t",
         u"f,fp",
         {{u"style", u"tfrac"},
          {u"derivand-sep", u"1 mu plus 1 mu minus 1 mu"},
          {u"multi-term-sep", u"0 mu"},
          {u"term-sep-adjust", u"0 mu"},
          {u"lvwrap-sup-nudge", u"0 mu"},
          {u"outer-Ldelim", u"\\bigl("},
          {u"outer-Rdelim", u"\\bigr)"},
          {u"elbowroom", u"-2 mu"},
          {u"sub-nudge", u"-3 mu"}}},
        {u"]",
         u"f,fp,s,sp",
         {{u"outer-Ldelim", u"\\left["},
          {u"outer-Rdelim", u"\\right]"},
          {u"elbowroom", u"1 mu"},
          {u"sub-nudge", u"0 mu"}}},
        {u"(dv)", u"f,fp", {{u"long-var-wrap", u"(dv)"}}},
        {u"dv", u"f,fp", {{u"long-var-wrap", u"dv"}}},
        {u"dv_", u"f,fp", {{u"long-var-wrap", u"dv"}, {u"var-sup-nudge", u"-1 mu"}}},
    };
    std::vector<Setting> s = sRow;
    // Only family s gets this operator-form gap; sp takes the bare sRow below, so its operator
    // form falls back to the plain slash-sep of -2 mu and -1 mu.
    s.emplace_back(u"*slash-sep", u"-1 mu, -1 mu");
    r.push_back({u"s", u"s", s});
    r.push_back({u"s", u"sp", sRow});
    std::vector<Setting> sd = sRow;
    sd.emplace_back(u"op-symbol", u"\\delta");
    r.push_back({u"sd", u"s", sd});
    r.push_back({u"0",
                 u"s,sp",
                 {{u"style", u"auto"},
                  {u"outer-Ldelim", u"\\left["},
                  {u"outer-Rdelim", u"\\right]"},
                  {u"sub-nudge", u"0 mu"},
                  {u"*inner-Ldelim", u"\\mleft("},
                  {u"*inner-Rdelim", u"\\mright)"},
                  {u"*outer-Ldelim", u"\\left["},
                  {u"*outer-Rdelim", u"\\right]"}}});
    r.push_back({u"1",
                 u"s,sp",
                 {{u"style", u"big"},
                  {u"outer-Ldelim", u"\\bigl("},
                  {u"outer-Rdelim", u"\\bigr)"},
                  {u"sub-nudge", u"-2 mu"}}});
    return r;
  }();
  return rows;
}

// Compares whole items, so s does not match inside sp. For the list "f,fp" and family fp, the
// first piece is f, start moves to 2, and the second piece matches.
bool listHolds(std::u16string_view list, const std::u16string& family) {
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(u',', start);
    // On the last item comma is npos, and substr cuts the oversized length down to the rest of the
    // text.
    if (list.substr(start, comma - start) == family)
      return true;
    if (comma == std::u16string_view::npos)
      return false;
    start = comma + 1;
  }
}

// The built-in rows of a variant that apply to a family, in table order.
std::vector<const VariantRow*> variantRowsFor(const std::u16string& family,
                                              const std::u16string& variant) {
  std::vector<const VariantRow*> out;
  for (const VariantRow& row : variantRows()) {
    if (row.variant == variant && listHolds(row.families, family))
      out.push_back(&row);
  }
  return out;
}

// Null both when the name is undefined and when it belongs to another kind of macro. The pointer
// owns nothing, so use it before the store changes; expandDifdef copies the body before it
// redefines the name.
const TextMacro* textMacroNamed(MacroStore& store, const std::u16string& name) {
  return dynamic_cast<const TextMacro*>(store.lookupMacro(name).get());
}

// Settings from \difdef live in the macro store under this name. Variant D of family f gives
// \diffcoeff@f@D, and an empty variant gives \diffcoeff@f@, the entry for the family itself.
std::u16string settingsMacroName(const std::u16string& family, const std::u16string& variant) {
  return u"\\diffcoeff@" + family + u"@" + variant;
}

// Lays key=value items over the settings. Commas inside braces do not split, so slash-sep={-2 mu,
// -1 mu} stays one item, and a repeated key takes its last value.
void applySettingsText(DiffcoeffSettings& settings, std::u16string_view text) {
  int depth = 0;
  std::size_t start = 0;
  const auto piece = [&](std::u16string_view p) {
    // Cutting at the first equals sign lets a value contain more of them. An item without one is
    // skipped, which also covers empty items and a trailing comma.
    const std::size_t eq = p.find(u'=');
    if (eq == std::u16string_view::npos)
      return;
    const std::u16string key = trimWhite(p.substr(0, eq));
    std::u16string value = trimWhite(p.substr(eq + 1));
    // One outer pair of braces is removed, since it only protects commas in the value.
    if (value.size() >= 2 && value.front() == u'{' && value.back() == u'}')
      value = value.substr(1, value.size() - 2);
    settings[key] = value;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'{') {
      ++depth;
    } else if (text[i] == u'}') {
      --depth;
    } else if (text[i] == u',' && depth == 0) {
      piece(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The last item has no comma after it and needs its own call.
  piece(text.substr(start));
}

// Layers, weakest first: defaults, family overrides, the user's family settings, then the variant.
// A user variant replaces the built-in rows rather than adding to them, which works because
// expandDifdef copies those rows into the macro when it first defines one. A null store gives the
// built-in layers only.
DiffcoeffSettings buildSettings(MacroStore* store, const std::u16string& family,
                                const std::optional<std::u16string>& variant) {
  DiffcoeffSettings settings;
  for (const auto& [key, value] : defaultSettings())
    settings[key] = value;
  for (const auto& [key, value] : familyOverrides(family))
    settings[key] = value;
  if (store) {
    if (const TextMacro* user = textMacroNamed(*store, settingsMacroName(family, u"")))
      applySettingsText(settings, argumentText(macroBodyTokens(*user)));
  }
  if (!variant)
    return settings;
  if (store) {
    if (const TextMacro* user = textMacroNamed(*store, settingsMacroName(family, *variant))) {
      applySettingsText(settings, argumentText(macroBodyTokens(*user)));
      return settings;
    }
  }
  // Reached only when the user has not defined this variant. If several rows apply, a later row
  // overrides an earlier one.
  for (const VariantRow* row : variantRowsFor(family, *variant)) {
    for (const auto& [key, value] : row->settings)
      settings[key] = value;
  }
  return settings;
}

// The read-only built-in settings of a family and variant; a variant without rows for the
// family is the family's own entry, so the cache holds at most one entry per row name.
std::shared_ptr<const DiffcoeffSettings> builtinSettings(const std::u16string& family,
                                                         std::optional<std::u16string> variant) {
  static std::mutex mutex;
  static std::map<std::u16string, std::shared_ptr<const DiffcoeffSettings>> cache;
  // Variant names come from the formula, so an unknown one is folded into the family's entry
  // before the key is formed.
  if (variant && variantRowsFor(family, *variant).empty())
    variant.reset();
  const std::u16string key = family + u"@" + variant.value_or(u"");
  // The lock also covers building the entry and copying the pointer out. buildSettings with a null
  // store does not come back here, so it cannot deadlock.
  const std::lock_guard<std::mutex> lock(mutex);
  auto& entry = cache[key];
  if (!entry)
    entry = std::make_shared<const DiffcoeffSettings>(buildSettings(nullptr, family, variant));
  return entry;
}

// Keeps an absent key apart from one set to empty text. formValue depends on this, since an empty
// starred value still beats the plain key.
std::optional<std::u16string> settingValue(const DiffcoeffSettings& settings,
                                           const std::u16string& key) {
  const auto it = settings.find(key);
  if (it == settings.end())
    return std::nullopt;
  return it->second;
}

std::u16string setting(const DiffcoeffSettings& settings, const std::u16string& key) {
  return settingValue(settings, key).value_or(u"");
}

std::u16string skip(const DiffcoeffSettings& settings, const std::u16string& key) {
  return settingSkip(settingValue(settings, key));
}

// The operator-form value of a key when it is set, else the plain key's.
std::optional<std::u16string> formValue(const DiffcoeffSettings& settings, bool operatorForm,
                                        const std::u16string& key) {
  if (operatorForm) {
    if (std::optional<std::u16string> starred = settingValue(settings, u"*" + key))
      return starred;
  }
  return settingValue(settings, key);
}

// Only the exact text true switches wrapping on; an absent value or other text counts as off.
bool innerWrap(const DiffcoeffSettings& settings) {
  std::optional<std::u16string> value = settingValue(settings, u"*inner-wrap");
  if (!value)
    value = settingValue(settings, u"inner-wrap");
  return value == u"true";
}

// True for \partial, false for d and for \, because at least one letter must follow the backslash.
bool endsWithControlWord(std::u16string_view text) {
  std::size_t i = text.size();
  while (i > 0 && isAsciiLetter(text[i - 1]))
    --i;
  return i < text.size() && i > 0 && text[i - 1] == u'\\';
}

// Joining \partial and f directly would make one unknown command \partialf, so a space goes
// between them. Before a digit, a brace or a backslash none is needed.
std::u16string joinWithoutMerging(const std::u16string& a, const std::u16string& b) {
  if (endsWithControlWord(a) && !b.empty() && isAsciiLetter(b[0]))
    return a + u" " + b;
  return a + b;
}

// Decides whether a superscript can be attached to a variable directly and whether a derivand may
// follow the operator without extra space. True for x, \alpha, \, and {ab}; false for xy, {a}{b}
// and blank text.
bool isSingleTokenText(std::u16string_view raw) {
  const std::u16string text = trimWhite(raw);
  if (text.empty())
    return false;
  if (text[0] == u'\\') {
    // A backslash with one character after it is a whole command whatever that character is, such
    // as \, with its comma. A lone backslash falls through to the size test and fails.
    if (text.size() == 2)
      return true;
    for (std::size_t i = 1; i < text.size(); ++i) {
      if (!isAsciiLetter(text[i]))
        return false;
    }
    return text.size() > 1;
  }
  if (text[0] == u'{' && text.back() == u'}') {
    int depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      // The first return to depth 0 must be at the last character. In {a}{b} it comes at index 2
      // of 6 characters, so the text is two groups and fails.
      if (text[i] == u'{')
        ++depth;
      else if (text[i] == u'}' && --depth == 0)
        return i + 1 == text.size();
    }
    return false;
  }
  // One character outside the basic plane takes two UTF-16 units; a leading high surrogate marks
  // that case.
  const bool pair = text.size() == 2 && text[0] >= 0xD800 && text[0] <= 0xDBFF;
  return (text.size() == 1 || pair) && text[0] != u'{' && text[0] != u'}';
}

// Accepts an optional minus and then digits only. Empty text, a lone minus, a plus sign or a value
// beyond 64 bits gives none, and the caller then treats the order as symbolic.
std::optional<std::int64_t> wholeNumber(const std::u16string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && text[i] == u'-')
    negative = text[i++] == u'-';
  if (i == text.size())
    return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (!isAsciiDigit(text[i]))
      return std::nullopt;
    // Digits are gathered as a positive value, so the negation at the end cannot overflow.
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, text[i] - u'0', &value))
      return std::nullopt;
  }
  return negative ? -value : value;
}

// The orders' sum when all are whole numbers (and it fits), else the orders joined by "+".
std::u16string totalOrder(const std::vector<std::u16string>& orders) {
  // Orders 2 and 3 give 5, while n and 1 give n+1. No orders at all give 0, and one empty order
  // gives empty text, which callers see as different from 1.
  std::int64_t sum = 0;
  bool whole = true;
  for (const std::u16string& order : orders) {
    const std::optional<std::int64_t> n = wholeNumber(order);
    if (!n || __builtin_add_overflow(sum, *n, &sum)) {
      whole = false;
      break;
    }
  }
  if (whole)
    return fromUtf8(std::to_string(sum));
  std::u16string joined;
  for (std::size_t i = 0; i < orders.size(); ++i)
    joined += (i ? u"+" : u"") + orders[i];
  return joined;
}

// Holds a reference, so the settings must outlive it; expandDiff keeps them alive through its
// shared pointer. varOp is the operator for the denominator and can differ from the numerator's.
struct DiffContext {
  const DiffcoeffSettings& settings;
  std::u16string varOp;
};

// Writes one denominator term. With the defaults, x to order 2 becomes \mathrm{d} x^{\mskip1mu2},
// while the longer xy becomes \mathrm{d}\mleft(xy\mright)^{\mskip-1mu2}, so that the order covers
// the whole variable and not just its last letter.
std::u16string formatDiffVariable(const DiffContext& c, const std::u16string& variable,
                                  const std::u16string& order) {
  if (order == u"1")
    return c.varOp + u" " + variable;
  if (isSingleTokenText(variable))
    return c.varOp + u" " + variable + u"^{" + skip(c.settings, u"var-sup-nudge") + order + u"}";
  const std::u16string nudge = skip(c.settings, u"lvwrap-sup-nudge");
  const std::u16string wrap = setting(c.settings, u"long-var-wrap");
  // The empty group separates a command such as \partial from the variable, as the space does in
  // the other forms.
  if (wrap == u"dv")
    return c.varOp + u"{}" + variable + u"^{" + nudge + order + u"}";
  if (wrap == u"(dv)")
    return u"(" + c.varOp + u" " + variable + u")^{" + nudge + order + u"}";
  return c.varOp + setting(c.settings, u"lvwrap-Ldelim") + variable +
         setting(c.settings, u"lvwrap-Rdelim") + u"^{" + nudge + order + u"}";
}

// Reads a variant written between dots right after the command, as in \diff.D.{y}{x}. It must run
// before stars and arguments are read, and consumes nothing when no dot follows.
std::optional<std::u16string> readVariantName(MacroExpander& expander) {
  if (!nextCharIs(expander, u'.'))
    return std::nullopt;
  expander.takeRawToken();
  return trimWhite(argumentText(readTokensUntil(expander, u'.', u'.').tokens));
}

std::shared_ptr<const DiffcoeffSettings> settingsFor(MacroExpander& expander,
                                                     const std::u16string& family,
                                                     const std::optional<std::u16string>& variant) {
  return diffcoeffSettings(expander.store(), family, variant);
}

// expandDiff calls this twice in a row: the first star asks for the operator form, the second
// swaps the two arguments.
bool takeStar(MacroExpander& expander) {
  if (!expander.peekRawToken().isChar(u"*"))
    return false;
  expander.takeRawToken();
  return true;
}

// For variables, where empty items mean nothing. Orders are split without this filter because an
// empty order still holds its place in the list.
std::vector<std::u16string> nonEmptyItems(const std::u16string& text) {
  std::vector<std::u16string> out;
  for (std::u16string& item : splitTopLevelCommas(text)) {
    if (!item.empty())
      out.push_back(std::move(item));
  }
  return out;
}

std::u16string joinTerms(const std::vector<std::u16string>& terms, const std::u16string& sep) {
  std::u16string out;
  for (std::size_t i = 0; i < terms.size(); ++i)
    out += (i ? sep : u"") + terms[i];
  return out;
}

// Reads, in this order, the dotted variant, up to two stars, the bracketed orders, a skipped
// angle-bracket part, two arguments and a bracketed evaluation point. It then builds the
// derivative as text and returns it as tokens. The reads consume input, so their order is the
// syntax of the command.
TokenList expandDiff(MacroExpander& expander, const TexToken& command,
                     const std::u16string& family) {
  const std::optional<std::u16string> variant = readVariantName(expander);
  // The shared pointer must live to the end of the function, since s and c refer to the map it
  // owns.
  const std::shared_ptr<const DiffcoeffSettings> held = settingsFor(expander, family, variant);
  const DiffcoeffSettings& s = *held;
  // takeStar stands first so that a star is consumed for compact families too. Those are in
  // operator form anyway, so swapping their arguments still takes two stars.
  const bool operatorForm = takeStar(expander) || family[0] == u'c';
  const bool swapped = takeStar(expander);
  const std::u16string op = setting(s, u"op-symbol");
  const std::optional<std::u16string> alt = settingValue(s, u"op-symbol-alt");
  // The alternative symbol counts only for f and s; other families use op-symbol above and below.
  const DiffContext c{s, (family == u"f" || family == u"s") && alt ? *alt : op};
  const std::u16string style = setting(s, u"style");
  const std::optional<TokenGroup> ordersGroup = expander.readOptionalTokenArgument();
  if (nextCharIs(expander, u'<')) {
    expander.takeRawToken();
    // The text between the angle brackets is consumed and dropped; it has no effect on the result.
    readTokensUntil(expander, u'<', u'>');
  }
  const TokenGroup first = expander.readMacroArgument();
  // With an argument cut short, the pieces read so far are returned under an open \frac whatever
  // the style, and nothing more is read.
  if (first.unterminated)
    return piecesToTokens(command, first.end, {Piece(u"\\frac{" + op), first});
  const TokenGroup second = expander.readMacroArgument();
  const TokenGroup& differentiand = swapped ? second : first;
  const TokenGroup& variablesGroup = swapped ? first : second;
  if (second.unterminated) {
    return piecesToTokens(command, second.end,
                          {Piece(u"\\frac{" + op), first, Piece(u"}{" + c.varOp + u" "), second});
  }
  int end = second.end;
  const std::optional<TokenGroup> point = expander.readOptionalTokenArgument();
  if (point)
    end = point->end;

  const std::vector<std::u16string> variables = nonEmptyItems(argumentText(variablesGroup.tokens));
  // Stays unset when no brackets were given, which the loop below tells apart from empty brackets.
  std::optional<std::vector<std::u16string>> orderItems;
  if (ordersGroup)
    orderItems = splitTopLevelCommas(argumentText(ordersGroup->tokens));
  std::vector<std::u16string> orders;
  // Gives each variable exactly one order. Variables x,y,z with orders 2,,3 get 2, 1 and 3;
  // missing orders become 1 and surplus ones are ignored. A single variable with a single empty
  // order keeps it empty and so shows an empty superscript.
  for (std::size_t j = 0; j < variables.size(); ++j) {
    if (orderItems && j < orderItems->size() && !(*orderItems)[j].empty())
      orders.push_back((*orderItems)[j]);
    else if (variables.size() == 1 && orderItems && orderItems->size() == 1)
      orders.emplace_back();
    else
      orders.emplace_back(u"1");
  }
  const std::u16string total = totalOrder(orders);
  const std::u16string orderNudge = skip(s, u"op-order-nudge");
  const std::u16string varSupNudge = skip(s, u"var-sup-nudge");
  const std::u16string termSep = skip(s, u"multi-term-sep");
  const std::u16string termAdjust = skip(s, u"term-sep-adjust");
  const std::u16string t = trimWhite(argumentText(differentiand.tokens));
  std::u16string tail = t;
  // A lone y follows the operator directly, as in dy. A longer derivand such as \sin x, or one
  // standing beside the operator, first gets the derivand-sep space, \mskip3mu by default.
  if (operatorForm || !isSingleTokenText(t))
    tail = settingSkip(formValue(s, operatorForm, u"derivand-sep")) + t;

  std::u16string form;
  // One operator carries all variables in its subscript and the total order as its superscript. No
  // built-in list sets cc, so this style comes from \difdef.
  if (family[0] == u'c' && style == u"cc") {
    std::vector<std::u16string> terms;
    std::u16string templateText = setting(s, u"difcc-var-ord");
    for (std::size_t j = 0; j < variables.size(); ++j) {
      std::u16string term = variables[j];
      if (orders[j] != u"1") {
        std::u16string ord = templateText;
        // The template ^{#1} with order 2 becomes ^{\mskip1mu2}. The search resumes after the
        // inserted text, because an order that itself contained #1 would otherwise be replaced
        // without end.
        for (std::size_t at = ord.find(u"#1"); at != std::u16string::npos;
             at = ord.find(u"#1", at + varSupNudge.size() + orders[j].size()))
          ord.replace(at, 2, varSupNudge + orders[j]);
        term += ord;
      }
      terms.push_back(term);
    }
    const std::u16string sup = total == u"1" ? u"" : u"^{" + orderNudge + total + u"}";
    form = joinWithoutMerging(
        op + u"_{" + skip(s, u"op-sub-nudge") + u"{}" + joinTerms(terms, termSep) + u"}" + sup,
        tail);
  } else if (family[0] == u'c') {
    std::u16string phantom;
    bool allWhole = true;
    for (const std::u16string& order : orders)
      allWhole = allWhole && wholeNumber(order).has_value();
    // With a symbolic order present, each superscript also gets an invisible copy of all orders
    // other than 1. It has height but no width, so for orders n and 1 both operators carry
    // superscripts of equal height and their subscripts line up.
    if (!allWhole) {
      for (const std::u16string& order : orders) {
        if (order != u"1")
          phantom += order;
      }
    }
    std::vector<std::u16string> terms;
    for (std::size_t j = 0; j < variables.size(); ++j) {
      const std::u16string& order = orders[j];
      // These two styles print the order even when it is 1, and add no phantom.
      if (style == u"d^" || style == u"dl") {
        terms.push_back(op + u"^{" + orderNudge + order + u"}_{" + variables[j] + u"}");
        continue;
      }
      std::u16string term = op + u"_{" + skip(s, u"op-sub-nudge") + u"{}" + variables[j] + u"}";
      if (order != u"1" || !phantom.empty()) {
        term += u"^{" + orderNudge + (phantom.empty() ? u"" : u"\\vphantom{" + phantom + u"}") +
                (order == u"1" ? u"" : order) + u"}";
      }
      terms.push_back(term);
    }
    form = joinWithoutMerging(joinTerms(terms, termSep), tail);
  } else {
    std::u16string numerator = op;
    if (total != u"1")
      numerator += u"^{" + orderNudge + total + u"}";
    std::u16string denominator;
    for (std::size_t j = 0; j < variables.size(); ++j) {
      denominator += formatDiffVariable(c, variables[j], orders[j]);
      if (j + 1 < variables.size()) {
        // The adjustment goes on both sides of the separator, but only after a variable that
        // carries a superscript. By default that makes -1 + 2 - 1 = 0 mu after a squared x, and
        // the full 2 mu after a plain one.
        const std::u16string adjust = orders[j] != u"1" ? termAdjust : u"";
        denominator += adjust + termSep + adjust;
      }
    }
    // Outside the operator form the derivand belongs in the numerator. Clearing tail keeps it from
    // being printed again after the fraction.
    if (!operatorForm) {
      numerator = joinWithoutMerging(numerator, tail);
      tail.clear();
    } else if (setting(s, u"*op-set-left") == u"true") {
      // The numerator is given zero width and followed by a blank as wide as the denominator, so
      // it starts at the left edge instead of being centred.
      numerator = u"\\mathrlap{" + skip(s, u"*italic-nudge") + numerator + u"}\\hphantom{" +
                  denominator + u"}";
    }
    if (style == u"frac" || style == u"tfrac" || style == u"dfrac") {
      form = u"\\" + style + u"{" + numerator + u"}{" + denominator + u"}" + tail;
    } else {
      // One gap serves both sides of the slash, since front and back are then the same item; "-2
      // mu, -1 mu" gives different ones. This relies on the splitter returning at least one item
      // even for empty text.
      const std::vector<std::u16string> gaps =
          splitTopLevelCommas(formValue(s, operatorForm, u"slash-sep").value_or(u""));
      const std::u16string before = settingSkip(gaps.front());
      const std::u16string after = settingSkip(gaps.back());
      const std::u16string slash = setting(s, u"slash-tok");
      std::u16string left;
      std::u16string right;
      if (operatorForm && innerWrap(s)) {
        left = setting(s, u"*inner-Ldelim");
        right = setting(s, u"*inner-Rdelim");
      }
      std::u16string body;
      if (style == u"sfrac") {
        // The empty groups give the superscript and the subscript a base of their own, so neither
        // attaches to the text before it.
        body = u"{}^{" + numerator + u"}" + before + slash + after + u"{}_{" + denominator + u"}";
      } else if (style == u"auto") {
        // The dots are invisible fences that \middle needs around it. The phantom of the
        // denominator lets the left part take its height as well.
        body = u"\\left." + numerator + u"\\vphantom{" + denominator + u"}" + before + u"\\middle" +
               slash + after + denominator + u"\\right.";
      } else if (style == u"big" || style == u"Big" || style == u"bigg" || style == u"Bigg") {
        body = numerator + before + u"\\" + style + slash + after + denominator;
      } else {
        body = numerator + before + slash + after + denominator;
      }
      form = joinWithoutMerging(left + body + right, tail);
    }
  }
  if (!point)
    return piecesToTokens(command, end, {Piece(u"{" + form + u"}")});
  // A parenthesised operator needs different delimiters around it, so \difs*{f}{x}[0] gives square
  // brackets around (d/dx) f.
  const bool wrapped = operatorForm && innerWrap(s);
  const std::u16string elbow = skip(s, u"elbowroom");
  Pieces out{Piece(u"{" + setting(s, wrapped ? u"*outer-Ldelim" : u"outer-Ldelim") + elbow + form +
                   elbow + setting(s, wrapped ? u"*outer-Rdelim" : u"outer-Rdelim"))};
  // A blank but closed point draws the delimiters without a subscript. An unterminated one is kept
  // even when blank.
  if (point->unterminated || !trimWhite(argumentText(point->tokens)).empty()) {
    out.emplace_back(u"_{" + skip(s, wrapped ? u"*sub-nudge" : u"sub-nudge"));
    out.emplace_back(*point);
    out.emplace_back(u"}");
  }
  out.emplace_back(u"}");
  return piecesToTokens(command, end, out);
}

// Applies one optional order to all the variables: \dl[3]{x} gives {\,\mathrm{d} x^{\mskip1mu3}}.
// Style d^ puts the order on the operator instead.
TokenList expandDiffDifferential(MacroExpander& expander, const TexToken& command) {
  const std::optional<std::u16string> variant = readVariantName(expander);
  const std::shared_ptr<const DiffcoeffSettings> held = settingsFor(expander, u"l", variant);
  const DiffcoeffSettings& s = *held;
  const std::u16string op = setting(s, u"op-symbol");
  const std::optional<TokenGroup> orderGroup = expander.readOptionalTokenArgument();
  const TokenGroup variables = expander.readMacroArgument();
  const std::u16string left = setting(s, u"outer-Ldelim");
  if (variables.unterminated)
    return piecesToTokens(command, variables.end, {Piece(u"{" + left + op + u" "), variables});
  const std::u16string order =
      orderGroup ? trimWhite(argumentText(orderGroup->tokens)) : std::u16string();
  // Empty brackets count as an order too and produce an empty superscript; a missing order or a 1
  // produces none.
  const bool counts = orderGroup && order != u"1";
  const std::u16string orderNudge = skip(s, u"op-order-nudge");
  const std::u16string varSupNudge = skip(s, u"var-sup-nudge");
  std::vector<std::u16string> terms;
  for (const std::u16string& v : nonEmptyItems(argumentText(variables.tokens))) {
    if (setting(s, u"style") == u"d^")
      terms.push_back(op + (counts ? u"^{" + orderNudge + order + u"}" : u"") + u" " + v);
    else
      terms.push_back(op + u" " + v + (counts ? u"^{" + varSupNudge + order + u"}" : u""));
  }
  const std::u16string adjust = counts ? skip(s, u"term-sep-adjust") : u"";
  const std::u16string elbow = skip(s, u"elbowroom");
  return piecesToTokens(
      command, variables.end,
      {Piece(u"{" + left + elbow + joinTerms(terms, adjust + skip(s, u"multi-term-sep") + adjust) +
             elbow + setting(s, u"outer-Rdelim") + u"}")});
}

TokenList expandJacobian(MacroExpander& expander, const TexToken& command) {
  const std::optional<std::u16string> variant = readVariantName(expander);
  const std::shared_ptr<const DiffcoeffSettings> held = settingsFor(expander, u"j", variant);
  const std::u16string op = setting(*held, u"op-symbol");
  const std::u16string style = setting(*held, u"style");
  const TokenGroup functions = expander.readMacroArgument();
  // If the first argument has no end, an empty unterminated group at the same position stands in
  // for the second, so nothing more is read.
  const TokenGroup variables =
      functions.unterminated ? TokenGroup{{}, functions.end, true} : expander.readMacroArgument();
  // Only these two styles give the inline slash; any other style gives \frac.
  if (style == u"/" || style == u"sfrac") {
    return piecesToTokens(command, variables.end,
                          {Piece(u"{" + op + u"("), functions, Piece(u")/" + op + u"("), variables,
                           Piece(std::u16string(u")}"))});
  }
  return piecesToTokens(command, variables.end,
                        {Piece(u"\\frac{" + op + u"("), functions, Piece(u")}{" + op + u"("),
                         variables, Piece(std::u16string(u")}"))});
}

// Stores settings under settingsMacroName for each listed family and produces no output. Nothing
// is stored when the settings argument has no end.
TokenList expandDifdef(MacroExpander& expander, const TexToken&) {
  const TokenGroup families = expander.readMacroArgument();
  const TokenGroup variantGroup = expander.readMacroArgument();
  const TokenGroup settings = expander.readMacroArgument();
  if (settings.unterminated)
    return {};
  const std::u16string variant = trimWhite(argumentText(variantGroup.tokens));
  MacroStore& store = expander.store();
  for (std::u16string family : splitTopLevelCommas(argumentText(families.tokens))) {
    if (family.empty())
      family = u"f";
    const std::u16string name = settingsMacroName(family, variant);
    TokenList body;
    // New settings go after the old ones, separated by a comma. Since the last value of a key
    // wins, a repeated \difdef changes only the keys it names.
    if (const TextMacro* existing = textMacroNamed(store, name)) {
      body = macroBodyTokens(*existing);
      const TokenList& comma = tokensOfText(u",");
      body.insert(body.end(), comma.begin(), comma.end());
    } else if (!variant.empty()) {
      // The first definition of a built-in variant starts from its table rows, because
      // buildSettings ignores those rows once the macro exists. Each value is put in braces so
      // that a comma, as in "-1 mu, -1 mu", does not split it.
      std::u16string text;
      for (const VariantRow* row : variantRowsFor(family, variant)) {
        for (const auto& [key, value] : row->settings)
          text += std::u16string(key) + u"={" + value + u"},";
      }
      body = tokensOfText(text);
    }
    body.insert(body.end(), settings.tokens.begin(), settings.tokens.end());
    store.defineMacro(name, textMacroFromTokens(std::move(body), 0));
  }
  return {};
}

MacroPtr diffMacro(std::u16string family) {
  return std::make_shared<PrimitiveMacro>(
      [family](MacroExpander& expander, const TexToken& command) {
        return expandDiff(expander, command, family);
      });
}

}  // namespace

// Turns a spacing setting into a math skip. "3 mu plus 1 mu minus 2 mu" loses its stretch parts,
// becomes 3mu and then \mskip3mu; "0 mu" gives empty text. Text that does not start with a mu
// length comes back unchanged apart from those clean-ups and trimming.
std::u16string settingToSkip(const std::u16string& value) {
  static const std::regex stretch(R"(\s*(plus|minus)\s*-?[\d.]+\s*(mu|fil+))");
  static const std::regex mu(R"((-?[\d.]+)\s*mu)");
  static const std::regex lead(R"(^(-?[\d.]+)mu)");
  // Stretch parts must go first; otherwise the next step would join their numbers and units and
  // they would stay in the output.
  std::string text = std::regex_replace(toUtf8(value), stretch, "");
  text = toUtf8(trimWhite(fromUtf8(std::regex_replace(text, mu, "$1mu"))));
  std::smatch match;
  if (!std::regex_search(text, match, lead))
    return fromUtf8(text);
  const std::string digits = match[1].str();
  double number = 0;
  // Does not depend on the locale, so the dot remains the decimal point. If the digits do not
  // parse, number stays 0 and the skip is dropped.
  std::from_chars(digits.data(), digits.data() + digits.size(), number);
  const std::string skipText = number == 0 ? std::string() : "\\mskip" + match[0].str();
  return fromUtf8(skipText + match.suffix().str());
}

std::u16string settingSkip(const std::optional<std::u16string>& value) {
  if (!value)
    return u"";
  // One cache per thread needs no lock and spares the regular expressions on repeated values. It
  // is emptied on reaching 256 entries, as values may come from formulas; results are returned by
  // value, so clearing leaves none dangling.
  thread_local std::unordered_map<std::u16string, std::u16string> cache;
  if (const auto it = cache.find(*value); it != cache.end())
    return it->second;
  if (cache.size() > 255)
    cache.clear();
  return cache.emplace(*value, settingToSkip(*value)).first->second;
}

// Settings touched by \difdef are built afresh on every call, since they depend on what this store
// holds at the time. Without such definitions the shared built-in map is enough.
std::shared_ptr<const DiffcoeffSettings> diffcoeffSettings(
    MacroStore& store, const std::u16string& family, const std::optional<std::u16string>& variant) {
  const bool userFamily = textMacroNamed(store, settingsMacroName(family, u"")) != nullptr;
  const bool userVariant = variant && textMacroNamed(store, settingsMacroName(family, *variant));
  if (userFamily || userVariant)
    return std::make_shared<const DiffcoeffSettings>(buildSettings(&store, family, variant));
  return builtinSettings(family, variant);
}

void addDiffcoeffEntries(OrderedMacroTable& t) {
  t.add(u"\\diff", diffMacro(u"f"));
  t.add(u"\\diffp", diffMacro(u"fp"));
  t.add(u"\\difs", diffMacro(u"s"));
  t.add(u"\\difsp", diffMacro(u"sp"));
  t.add(u"\\difc", diffMacro(u"c"));
  t.add(u"\\difcp", diffMacro(u"cp"));
  // Shares family f with \diff, so a \difdef for f changes both commands.
  t.add(u"\\diffr", diffMacro(u"f"));
  t.alias({u"\\dl", u"\\difl"}, std::make_shared<PrimitiveMacro>(expandDiffDifferential));
  t.alias({u"\\jacob", u"\\difj"}, std::make_shared<PrimitiveMacro>(expandJacobian));
  t.add(u"\\difdef", std::make_shared<PrimitiveMacro>(expandDifdef));
}

}  // namespace karvex
