#include "math/parser/package_macro_tables.h"

#include <atomic>

namespace karvex {

namespace {

using AddFunction = void (*)(LatexExtension, const PhysicsOptions&, MacroMap&);
using TableFunction = const MacroTablePtr& (*)();

std::atomic<AddFunction>& installedAdd() {
  static std::atomic<AddFunction> add{nullptr};
  return add;
}

std::atomic<TableFunction>& installedTable() {
  static std::atomic<TableFunction> table{nullptr};
  return table;
}

}  // namespace

bool installPackageMacroTables(const PackageMacroTables& tables) {
  installedAdd().store(tables.addPackageMacros);
  installedTable().store(tables.filteredAlwaysOnMacros);
  return true;
}

void addPackageMacros(LatexExtension extension, const PhysicsOptions& physics, MacroMap& map) {
  if (const AddFunction add = installedAdd().load())
    add(extension, physics, map);
}

const MacroTablePtr& filteredAlwaysOnMacros() {
  if (const TableFunction table = installedTable().load())
    return table();
  return emptyMacroTable();
}

}  // namespace karvex
