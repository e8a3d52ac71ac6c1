/*
 * Keeps a macro map and its list of names in step: the other methods all go through add, the one
 * place that writes to both.
 */
#include "math/packages/macro_table_builder.h"

namespace karvex {

void OrderedMacroTable::add(std::u16string_view name, MacroPtr definition) {
  auto [it, inserted] = map.insert_or_assign(std::u16string(name), std::move(definition));
  if (inserted)
    names.push_back(it->first);
}

void OrderedMacroTable::alias(std::initializer_list<std::u16string_view> list,
                              const MacroPtr& definition) {
  for (std::u16string_view name : list)
    add(name, definition);
}

void OrderedMacroTable::addText(std::u16string_view name, std::u16string body) {
  add(name, initTextMacro(std::move(body)));
}

void OrderedMacroTable::addAll(const OrderedMacroTable& other) {
  // For a name already present, the other table's definition wins but the old place stays.
  for (const std::u16string& name : other.names)
    add(name, other.map.at(name));
}

}  // namespace karvex
