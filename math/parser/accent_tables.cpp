/*
 * Holds the accent, brace and extensible-arrow commands as constant row arrays and answers lookups
 * by name. On first use the rows are copied into function-local static hash maps, which are not
 * changed afterwards, so the pointers and references handed out stay valid while the program runs.
 * Name lists are kept apart from the maps because a hash map has no table order. The reverse
 * search from arrow character to command walks the rows themselves, where order decides between
 * commands that share a character.
 */
#include "math/parser/accent_tables.h"

#include <unordered_map>

namespace karvex {

namespace {

// Source form of an AccentSpec plus its command name. It uses plain literals so that the arrays
// can be constexpr; accentTable() turns the rows into strings.
struct AccentRow {
  // Includes the leading backslash, so lookups must pass the name with it, as in \hat.
  const char16_t* name;
  const char16_t* accent;
  bool stretchy;
  bool under;
  bool text;
  bool math;
};

// One-letter forms keep the flag columns aligned. In accent rows they read stretchy, under, text,
// math; in brace rows the single flag is over.
constexpr bool Y = true;
constexpr bool N = false;

// clang-format off
constexpr AccentRow kBaseAccents[] = {
    {u"\\hat", u"\u005E", N, N, N, Y},
    {u"\\check", u"\u02C7", N, N, N, Y},
    {u"\\tilde", u"\u007E", N, N, N, Y},
    {u"\\acute", u"\u00B4", N, N, N, Y},
    {u"\\grave", u"\u0060", N, N, N, Y},
    {u"\\dot", u"\u02D9", N, N, N, Y},
    {u"\\ddot", u"\u00A8", N, N, N, Y},
    {u"\\dddot", u"\u20DB", N, N, N, Y},
    {u"\\ddddot", u"\u20DC", N, N, N, Y},
    {u"\\breve", u"\u02D8", N, N, N, Y},
    {u"\\bar", u"\u02C9", N, N, N, Y},
    {u"\\vec", u"\u20D7", N, N, N, Y},
    {u"\\mathring", u"\u02DA", N, N, N, Y},
    {u"\\widehat", u"\u005E", Y, N, N, Y},
    {u"\\widecheck", u"\u02C7", Y, N, N, Y},
    {u"\\widetilde", u"\u007E", Y, N, N, Y},
    {u"\\overrightarrow", u"\u2192", Y, N, N, Y},
    {u"\\overleftarrow", u"\u2190", Y, N, N, Y},
    {u"\\overleftrightarrow", u"\u2194", Y, N, N, Y},
    {u"\\Overrightarrow", u"\u21D2", Y, N, N, Y},
    {u"\\overleftharpoon", u"\u21BC", Y, N, N, Y},
    {u"\\overrightharpoon", u"\u21C0", Y, N, N, Y},
    {u"\\overgroup", u"\u23E0", Y, N, N, Y},
    {u"\\overlinesegment", u"overlinesegment", Y, N, N, Y},
    {u"\\widetriangle", u"widetriangle", Y, N, N, Y},
    {u"\\widebar", u"\u0305", Y, N, N, Y},
    {u"\\overrightharp", u"\u21C0", Y, N, N, Y},
    {u"\\overleftharp", u"\u21BC", Y, N, N, Y},
    {u"\\overrightharpdown", u"\u21C1", Y, N, N, Y},
    {u"\\overleftharpdown", u"\u21BD", Y, N, N, Y},
    {u"\\overRightarrow", u"\u21D2", Y, N, N, Y},
    {u"\\overLeftarrow", u"\u21D0", Y, N, N, Y},
    {u"\\overLeftRightarrow", u"\u21D4", Y, N, N, Y},
    {u"\\underRightarrow", u"\u21D2", Y, Y, N, Y},
    {u"\\underLeftarrow", u"\u21D0", Y, Y, N, Y},
    {u"\\underLeftRightarrow", u"\u21D4", Y, Y, N, Y},
    {u"\\widearrow", u"\u2192", Y, N, N, Y},
    {u"\\utilde", u"\u007E", Y, Y, N, Y},
    {u"\\underrightarrow", u"\u2192", Y, Y, N, Y},
    {u"\\underleftarrow", u"\u2190", Y, Y, N, Y},
    {u"\\underleftrightarrow", u"\u2194", Y, Y, N, Y},
    {u"\\undergroup", u"\u23E1", Y, Y, N, Y},
    {u"\\underlinesegment", u"underlinesegment", Y, Y, N, Y},
    {u"\\underbar", u"\u005F", N, Y, Y, Y},
    {u"\\underrightharp", u"\u21C0", Y, Y, N, Y},
    {u"\\underleftharp", u"\u21BC", Y, Y, N, Y},
    {u"\\underrightharpdown", u"\u21C1", Y, Y, N, Y},
    {u"\\underleftharpdown", u"\u21BD", Y, Y, N, Y},
    {u"\\'", u"\u00B4", N, N, Y, N},
    {u"\\`", u"\u0060", N, N, Y, N},
    {u"\\^", u"\u005E", N, N, Y, N},
    {u"\\~", u"\u007E", N, N, Y, N},
    {u"\\=", u"\u02C9", N, N, Y, N},
    {u"\\u", u"\u02D8", N, N, Y, N},
    {u"\\.", u"\u02D9", N, N, Y, N},
    {u"\\\"", u"\u00A8", N, N, Y, N},
    {u"\\r", u"\u02DA", N, N, Y, N},
    {u"\\H", u"\u02DD", N, N, Y, N},
    {u"\\v", u"\u02C7", N, N, Y, N},
    {u"\\c", u"\u00B8", N, Y, Y, N},
    {u"\\k", u"\u02DB", N, Y, Y, N},
    {u"\\d", u"\u002E", N, Y, Y, N},
    {u"\\b", u"\u02CD", N, Y, Y, N},
    {u"\\t", u"\u0361", N, N, Y, N},
    {u"\\newtie", u"\u0361", N, N, Y, N},
    {u"\\capitalacute", u"\u00B4", N, N, Y, N},
    {u"\\capitalgrave", u"\u0060", N, N, Y, N},
    {u"\\capitalcircumflex", u"\u005E", N, N, Y, N},
    {u"\\capitaltilde", u"\u007E", N, N, Y, N},
    {u"\\capitalmacron", u"\u02C9", N, N, Y, N},
    {u"\\capitalbreve", u"\u02D8", N, N, Y, N},
    {u"\\capitaldotaccent", u"\u02D9", N, N, Y, N},
    {u"\\capitaldieresis", u"\u00A8", N, N, Y, N},
    {u"\\capitalring", u"\u02DA", N, N, Y, N},
    {u"\\capitalhungarumlaut", u"\u02DD", N, N, Y, N},
    {u"\\capitalcaron", u"\u02C7", N, N, Y, N},
    {u"\\capitalcedilla", u"\u00B8", N, Y, Y, N},
    {u"\\capitalogonek", u"\u02DB", N, Y, Y, N},
    {u"\\capitaltie", u"\u0361", N, N, Y, N},
    {u"\\capitalnewtie", u"\u0361", N, N, Y, N},
};

// Combining accents: math only.
constexpr AccentRow kCombiningAccents[] = {
    {u"\\overbar", u"\u0305", N, N, N, Y},
    {u"\\wideoverbar", u"\u0305", Y, N, N, Y},
    {u"\\widebreve", u"\u0306", Y, N, N, Y},
    {u"\\ovhook", u"\u0309", N, N, N, Y},
    {u"\\ocirc", u"\u030A", N, N, N, Y},
    {u"\\candra", u"\u0310", N, N, N, Y},
    {u"\\oturnedcomma", u"\u0312", N, N, N, Y},
    {u"\\ocommatopright", u"\u0315", N, N, N, Y},
    {u"\\droang", u"\u031A", N, N, N, Y},
    {u"\\wideutilde", u"\u0330", Y, Y, N, Y},
    {u"\\mathunderbar", u"\u0332", Y, Y, N, Y},
    {u"\\leftharpoonaccent", u"\u20D0", N, N, N, Y},
    {u"\\rightharpoonaccent", u"\u20D1", N, N, N, Y},
    {u"\\vertoverlay", u"\u20D2", N, N, N, Y},
    {u"\\annuity", u"\u20E7", N, N, N, Y},
    {u"\\threeunderdot", u"\u20E8", N, Y, N, Y},
    {u"\\widebridgeabove", u"\u20E9", N, N, N, Y},
    {u"\\underrightharpoondown", u"\u20EC", Y, Y, N, Y},
    {u"\\underleftharpoondown", u"\u20ED", Y, Y, N, Y},
    {u"\\asteraccent", u"\u20F0", N, N, N, Y},
};

// A brace command with its character and side. The side is stored here because it cannot be read
// from the command name at lookup time.
struct BraceRow {
  const char16_t* name;
  const char16_t* brace;
  bool over;
};

// Row order is also the order braceNames() returns.
constexpr BraceRow kBraces[] = {
    {u"\\overbrace", u"\u23DE", Y},    {u"\\underbrace", u"\u23DF", N},
    {u"\\overbracket", u"\u23B4", Y},  {u"\\underbracket", u"\u23B5", N},
    {u"\\overparen", u"\u23DC", Y},    {u"\\underparen", u"\u23DD", N},
};

// A command and the character drawn for it. Several commands may share one character, so the
// mapping can be reversed only by choosing one of them.
struct ExtensibleArrowRow {
  const char16_t* name;
  const char16_t* character;  // the arrow body
};

// Order matters where a character repeats: extensibleArrowForCharacter returns the first match.
// U+21C4 gives \xtofrom, not \xrightleftarrows, and U+21CC gives \xrightleftharpoons, not
// \xrightequilibrium. Put a new alias after the command that should stay the preferred one.
constexpr ExtensibleArrowRow kExtensibleArrows[] = {
    {u"\\xrightarrow", u"\u2192"},        {u"\\xleftarrow", u"\u2190"},
    {u"\\xRightarrow", u"\u21D2"},        {u"\\xLeftarrow", u"\u21D0"},
    {u"\\xleftrightarrow", u"\u2194"},    {u"\\xLeftrightarrow", u"\u21D4"},
    {u"\\xhookleftarrow", u"\u21A9"},     {u"\\xhookrightarrow", u"\u21AA"},
    {u"\\xmapsto", u"\u21A6"},            {u"\\xrightharpoondown", u"\u21C1"},
    {u"\\xrightharpoonup", u"\u21C0"},    {u"\\xleftharpoondown", u"\u21BD"},
    {u"\\xleftharpoonup", u"\u21BC"},     {u"\\xrightleftharpoons", u"\u21CC"},
    {u"\\xleftrightharpoons", u"\u21CB"}, {u"\\xlongequal", u"="},
    {u"\\xtwoheadrightarrow", u"\u21A0"}, {u"\\xtwoheadleftarrow", u"\u219E"},
    {u"\\xtofrom", u"\u21C4"},            {u"\\xrightleftarrows", u"\u21C4"},
    {u"\\xrightequilibrium", u"\u21CC"},  {u"\\xleftequilibrium", u"\u21CB"},
};
// clang-format on

struct AccentTable {
  // Insertion order, base accents first and combining accents after them. The map below cannot
  // supply this order.
  std::vector<std::u16string> names;
  std::unordered_map<std::u16string, AccentSpec> specs;
};

// Initialization of a local static runs once, even with concurrent first calls. Everything later
// only reads the table, so no lock is needed.
const AccentTable& accentTable() {
  static const AccentTable table = [] {
    AccentTable t;
    const auto add = [&t](const AccentRow& row) {
      // AccentSpec is filled by position. Its four flags are all bool, so swapping two of them,
      // here or in the struct, would still compile and quietly change the meaning of every row.
      const auto [it, inserted] = t.specs.emplace(
          row.name, AccentSpec{row.accent, row.stretchy, row.under, row.text, row.math});
      // emplace leaves an existing entry alone, so for a repeated name the first row wins. Testing
      // inserted keeps that name from being listed twice.
      if (inserted)
        t.names.push_back(it->first);
    };
    for (const AccentRow& row : kBaseAccents)
      add(row);
    for (const AccentRow& row : kCombiningAccents)
      add(row);
    return t;
  }();
  return table;
}

// Built the same way as the accent table, but without a name list: braceNames() reads the rows
// directly.
const std::unordered_map<std::u16string, BraceSpec>& braceTable() {
  static const std::unordered_map<std::u16string, BraceSpec> table = [] {
    std::unordered_map<std::u16string, BraceSpec> t;
    for (const BraceRow& row : kBraces)
      t.emplace(row.name, BraceSpec{row.brace, row.over});
    return t;
  }();
  return table;
}

// The values point at string literals, which live as long as the program, so callers may keep the
// pointer they get.
const std::unordered_map<std::u16string, const char16_t*>& arrowCharacters() {
  static const std::unordered_map<std::u16string, const char16_t*> map = [] {
    std::unordered_map<std::u16string, const char16_t*> m;
    for (const ExtensibleArrowRow& row : kExtensibleArrows)
      m.emplace(row.name, row.character);
    return m;
  }();
  return map;
}

}  // namespace

// The match is exact and case-sensitive, so \overrightarrow and \Overrightarrow are separate
// entries. The returned pointer refers to the static map's own element: null means no such accent,
// and the caller must not delete it.
const AccentSpec* lookupAccent(const std::u16string& name) {
  const auto& specs = accentTable().specs;
  const auto it = specs.find(name);
  return it == specs.end() ? nullptr : &it->second;
}

// Same contract as lookupAccent: a pointer into the static map, or null for an unknown name.
const BraceSpec* lookupBrace(const std::u16string& name) {
  const auto& table = braceTable();
  const auto it = table.find(name);
  return it == table.end() ? nullptr : &it->second;
}

bool isExtensibleArrow(const std::u16string& name) {
  return arrowCharacters().count(name) != 0;
}

const char16_t* extensibleArrowCharacter(const std::u16string& name) {
  const auto& map = arrowCharacters();
  const auto it = map.find(name);
  return it == map.end() ? nullptr : it->second;
}

// A linear scan instead of a second map, so that table order settles shared characters.
const char16_t* extensibleArrowForCharacter(const std::u16string& character) {
  for (const ExtensibleArrowRow& row : kExtensibleArrows) {
    // Compares the text, not the pointers, since one side is a std::u16string. No row has an empty
    // character, so an empty argument gives null.
    if (character == row.character)
      return row.name;
  }
  return nullptr;
}

// A reference to the static table's list, so no copy is made per call.
const std::vector<std::u16string>& accentNames() {
  return accentTable().names;
}

const std::vector<std::u16string>& braceNames() {
  // Taken from the rows rather than from braceTable(), whose iteration order is unspecified.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    for (const BraceRow& row : kBraces)
      list.emplace_back(row.name);
    return list;
  }();
  return names;
}

const std::vector<std::u16string>& extensibleArrowNames() {
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    for (const ExtensibleArrowRow& row : kExtensibleArrows)
      list.emplace_back(row.name);
    return list;
  }();
  return names;
}

}  // namespace karvex
