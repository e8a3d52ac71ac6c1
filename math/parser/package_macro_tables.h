// Entry points of the package command tables (mhchem, siunitx, physics and the always-on
// table). The parser builds its package map from them. The tables live in the package
// library, which installs them here when it is linked; without it every package map and the
// always-on table are empty, and the parser still works on its own commands.
#pragma once

#include <string>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/math_parser_options.h"

namespace karvex {

// What the package library provides.
struct PackageMacroTables {
  // Adds the command table of one enabled package to the map (a later package's entry
  // replaces an earlier one of the same name).
  void (*addPackageMacros)(LatexExtension extension, const PhysicsOptions& physics,
                           MacroMap& map) = nullptr;
  // The always-on table without the names the parser's own tables define.
  const MacroTablePtr& (*filteredAlwaysOnMacros)() = nullptr;
  // The names of the mhchem, siunitx and physics tables, each in its table's order, whether
  // or not the package is enabled.
  const std::vector<std::u16string>& (*packageTableNames)() = nullptr;
  // The names of the filtered always-on table in table order.
  const std::vector<std::u16string>& (*filteredAlwaysOnNames)() = nullptr;
};

// Installs the package tables; called once, before the first parse, by the package
// library's registrar. Returns true so that the registrar can keep the call's result.
bool installPackageMacroTables(const PackageMacroTables& tables);

// Adds the command table of one enabled package to the map; nothing without the packages.
void addPackageMacros(LatexExtension extension, const PhysicsOptions& physics, MacroMap& map);

// The always-on table without the names the parser's own tables define; the store's
// compatibility table. Empty without the packages.
const MacroTablePtr& filteredAlwaysOnMacros();

// The package and always-on names of the known-name list; empty without the packages.
const std::vector<std::u16string>& packageTableNames();
const std::vector<std::u16string>& filteredAlwaysOnMacroNames();

}  // namespace karvex
