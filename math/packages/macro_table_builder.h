// Builds a package macro table and remembers the order in which its names were added.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/macro_definition.h"

namespace karvex {

struct OrderedMacroTable {
  MacroMap map;
  std::vector<std::u16string> names;  // in build order, each once

  // Adds or replaces an entry; a replaced name keeps its place.
  void add(std::u16string_view name, MacroPtr definition);
  // Several names for one definition object.
  void alias(std::initializer_list<std::u16string_view> names, const MacroPtr& definition);
  void addText(std::u16string_view name, std::u16string body);
  // Every entry of another table, in its order.
  void addAll(const OrderedMacroTable& other);
};

}  // namespace karvex
