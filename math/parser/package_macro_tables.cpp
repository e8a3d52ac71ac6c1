/*
 * Forwards requests for the package macro tables to functions installed at run time, so the parser
 * does not depend on the package library at link time. Each function pointer sits in its own
 * atomic slot that starts out null. An accessor loads its slot once, then calls the function or
 * falls back to an empty result.
 */
#include "math/parser/package_macro_tables.h"

#include <atomic>

namespace karvex {

namespace {

using AddFunction = void (*)(LatexExtension, const PhysicsOptions&, MacroMap&);
using TableFunction = const MacroTablePtr& (*)();
using NamesFunction = const std::vector<std::u16string>& (*)();

// A local static exists from its first use, so an install that runs during the static
// initialization of another source file still finds the slot ready.
std::atomic<AddFunction>& installedAdd() {
  static std::atomic<AddFunction> add{nullptr};
  return add;
}

std::atomic<TableFunction>& installedTable() {
  static std::atomic<TableFunction> table{nullptr};
  return table;
}

std::atomic<NamesFunction>& installedPackageNames() {
  static std::atomic<NamesFunction> names{nullptr};
  return names;
}

std::atomic<NamesFunction>& installedAlwaysOnNames() {
  static std::atomic<NamesFunction> names{nullptr};
  return names;
}

// The fallback vector is static, so the returned reference stays valid after the call.
const std::vector<std::u16string>& namesOf(NamesFunction names) {
  static const std::vector<std::u16string> none;
  return names ? names() : none;
}

}  // namespace

// The slots are stored one after another, not as one unit, so the install has to finish before
// readers start. A null member puts its accessor on the fallback.
bool installPackageMacroTables(const PackageMacroTables& tables) {
  installedAdd().store(tables.addPackageMacros);
  installedTable().store(tables.filteredAlwaysOnMacros);
  installedPackageNames().store(tables.packageTableNames);
  installedAlwaysOnNames().store(tables.filteredAlwaysOnNames);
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

const std::vector<std::u16string>& packageTableNames() {
  return namesOf(installedPackageNames().load());
}

const std::vector<std::u16string>& filteredAlwaysOnMacroNames() {
  return namesOf(installedAlwaysOnNames().load());
}

}  // namespace karvex
