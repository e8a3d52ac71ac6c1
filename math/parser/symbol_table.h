// Constant vocabularies that turn a name or a character into a symbol: the symbol table
// (math symbols by control-sequence name), the text-symbol table and the atom type of a
// plain character. Built once per process on first use, then only read.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/math_node.h"

namespace karvex {

struct SymbolInfo {
  std::u16string text;  // as a rule one code point
  AtomType atom = AtomType::ord;
  bool variant = false;  // the variant form of a character another row has
};

enum class SymbolMap { base, second, third };

// One row of the symbol data (generated/symbol_table_data.cpp).
struct SymbolRow {
  SymbolMap map;
  const char16_t* name;
  const char16_t* text;
  AtomType atom;
  bool variant;
};

extern const SymbolRow kSymbolRows[];
extern const std::size_t kSymbolRowCount;

struct TextSymbolRow {
  SymbolMap map;
  const char16_t* name;
  const char16_t* text;
};

extern const TextSymbolRow kTextSymbolRows[];
extern const std::size_t kTextSymbolRowCount;

const SymbolInfo* lookupSymbol(const std::u16string& name);
const std::u16string* lookupTextSymbol(const std::u16string& name);
// The names of both tables in table order.
const std::vector<std::u16string>& symbolNames();
const std::vector<std::u16string>& textSymbolNames();

// The atom type of one character: the fixed map, then the map derived from the symbol
// table, else ord.
AtomType atomTypeOfCharacter(std::u16string_view text);

}  // namespace karvex
