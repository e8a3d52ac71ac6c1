/*
 * Turns the constant symbol rows into hash tables and answers lookups by name or by character from
 * them. Each table is a function-local static, so the first query that needs it pays for the build
 * and concurrent first callers wait for that build to finish. The character map is derived from
 * the finished symbol table, so asking for the type of an unusual character can trigger both
 * builds. After that the tables are read without locks, and the pointers and references handed out
 * stay valid while the statics live.
 */
#include "math/parser/symbol_table.h"

#include <unordered_map>
#include <utility>

namespace karvex {

namespace {

// Pairs a hash map for lookup with a list that remembers insertion order, which the map alone
// cannot supply. A name enters both together, so the list holds it once however many rows repeat
// it.
template <typename Value>
struct OrderedTable {
  std::vector<std::u16string> names;
  std::unordered_map<std::u16string, Value> values;

  // The base map is copied first; a later map only fills names the base map lacks, a
  // later map's value replacing an earlier later map's.
  void store(SymbolMap map, const std::u16string& name, Value value,
             const std::unordered_map<std::u16string, bool>& inBase) {
    // The set of base names is complete before the first store, so a later map's row for a base
    // name is dropped even if it comes earlier in the data.
    if (map != SymbolMap::base && inBase.count(name))
      return;
    // try_emplace leaves an existing value alone, so when two base rows share a name the first one
    // wins.
    auto [it, inserted] = values.try_emplace(name, value);
    if (inserted) {
      names.push_back(name);
    } else if (map != SymbolMap::base) {
      // The replaced value keeps the name's original place in the list: rows a, b, a from later
      // maps give the names a, b with the second value for a.
      it->second = value;
    }
  }
};

const OrderedTable<SymbolInfo>& symbolTable() {
  static const OrderedTable<SymbolInfo> table = [] {
    OrderedTable<SymbolInfo> t;
    std::unordered_map<std::u16string, bool> inBase;
    for (std::size_t i = 0; i < kSymbolRowCount; ++i) {
      if (kSymbolRows[i].map == SymbolMap::base)
        inBase.emplace(kSymbolRows[i].name, true);
    }
    t.names.reserve(kSymbolRowCount);
    t.values.reserve(kSymbolRowCount);
    for (std::size_t i = 0; i < kSymbolRowCount; ++i) {
      const SymbolRow& row = kSymbolRows[i];
      t.store(row.map, row.name, SymbolInfo{row.text, row.atom, row.variant}, inBase);
    }
    return t;
  }();
  return table;
}

const OrderedTable<std::u16string>& textSymbolTable() {
  static const OrderedTable<std::u16string> table = [] {
    OrderedTable<std::u16string> t;
    std::unordered_map<std::u16string, bool> inBase;
    for (std::size_t i = 0; i < kTextSymbolRowCount; ++i) {
      if (kTextSymbolRows[i].map == SymbolMap::base)
        inBase.emplace(kTextSymbolRows[i].name, true);
    }
    for (std::size_t i = 0; i < kTextSymbolRowCount; ++i) {
      const TextSymbolRow& row = kTextSymbolRows[i];
      t.store(row.map, row.name, row.text, inBase);
    }
    return t;
  }();
  return table;
}

const std::unordered_map<std::u16string, AtomType>& fixedCharacterTypes() {
  static const std::unordered_map<std::u16string, AtomType> map = {
      {u"+", AtomType::bin},        {u"-", AtomType::bin},        {u"*", AtomType::bin},
      {u"=", AtomType::rel},        {u"<", AtomType::rel},        {u">", AtomType::rel},
      {u":", AtomType::rel},        {u"(", AtomType::open},       {u"[", AtomType::open},
      {u")", AtomType::close},      {u"]", AtomType::close},      {u",", AtomType::punct},
      {u";", AtomType::punct},      {u"!", AtomType::close},      {u"?", AtomType::close},
      {u".", AtomType::ord},        {u"/", AtomType::ord},        {u"|", AtomType::ord},
      {u"@", AtomType::ord},        {u"'", AtomType::ord},        {u"\"", AtomType::ord},
      {u"`", AtomType::ord},        {u"\u060C", AtomType::punct}, {u"\u061B", AtomType::punct},
      {u"\u061F", AtomType::close}, {u"\u066B", AtomType::ord},   {u"\u066C", AtomType::ord},
  };
  return map;
}

const std::unordered_map<std::u16string, AtomType>& derivedCharacterTypes() {
  static const std::unordered_map<std::u16string, AtomType> map = [] {
    std::unordered_map<std::u16string, AtomType> m;
    const auto& table = symbolTable();
    // Walks the ordered names, not the hash map, because emplace keeps the first atom type seen
    // for a text. When several names share one character, the earliest name in table order
    // decides, and hash order would make that result unpredictable.
    for (const std::u16string& name : table.names) {
      const SymbolInfo& info = table.values.at(name);
      m.emplace(info.text, info.atom);
    }
    // Assignment, unlike emplace above, overrides whatever type the symbol rows gave these
    // characters, so these lines must come after the loop.
    m[u"\u2212"] = AtomType::bin;
    m[u"\u2223"] = AtomType::rel;
    m[u"\u2225"] = AtomType::rel;
    m[u"|"] = AtomType::ord;
    const std::pair<const char16_t*, AtomType> extra[] = {
        {u"\u22C5", AtomType::bin}, {u"\u00B7", AtomType::bin}, {u"\u27C2", AtomType::rel},
        {u"\u22A7", AtomType::rel}, {u"\u2020", AtomType::bin}, {u"\u2021", AtomType::bin},
        {u"\u2A1D", AtomType::op},  {u"\u22B2", AtomType::rel}, {u"\u22B3", AtomType::rel},
        {u"\u22B4", AtomType::rel}, {u"\u22B5", AtomType::rel}, {u"\u25B7", AtomType::bin},
        {u"\u25C1", AtomType::bin},
    };
    for (const auto& [text, atom] : extra)
      m[text] = atom;
    return m;
  }();
  return map;
}

}  // namespace

// Returns a pointer into the static table, or null for an unknown name; the caller must not free
// it.
const SymbolInfo* lookupSymbol(const std::u16string& name) {
  const auto& values = symbolTable().values;
  const auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

const std::u16string* lookupTextSymbol(const std::u16string& name) {
  const auto& values = textSymbolTable().values;
  const auto it = values.find(name);
  return it == values.end() ? nullptr : &it->second;
}

const std::vector<std::u16string>& symbolNames() {
  return symbolTable().names;
}

const std::vector<std::u16string>& textSymbolNames() {
  return textSymbolTable().names;
}

AtomType atomTypeOfCharacter(std::u16string_view text) {
  if (text.size() == 1) {
    const char16_t c = text[0];
    // Letters and digits are in no table.
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
      return AtomType::ord;
  }
  const std::u16string key(text);
  // The fixed map is asked first, so its entry beats a symbol row with the same text: "/" is ord
  // whatever the rows say, while U+2212 is absent here and gets bin from the derived map.
  const auto& fixed = fixedCharacterTypes();
  if (const auto it = fixed.find(key); it != fixed.end())
    return it->second;
  const auto& derived = derivedCharacterTypes();
  if (const auto it = derived.find(key); it != derived.end())
    return it->second;
  return AtomType::ord;
}

}  // namespace karvex
