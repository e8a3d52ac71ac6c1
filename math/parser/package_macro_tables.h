// Entry points of the package command tables (mhchem, siunitx, physics and the always-on
// table). The parser builds its package map from them; each table fills its entries where
// package_macro_tables.cpp says, without changes to the parser.
#pragma once

#include "math/front/macro_definition.h"
#include "math/front/math_parser_options.h"

namespace karvex {

// Adds the command table of one enabled package to the map (a later package's entry
// replaces an earlier one of the same name).
void addPackageMacros(LatexExtension extension, const PhysicsOptions& physics, MacroMap& map);

// The always-on table without the names the parser's own tables define; the store's
// compatibility table.
const MacroTablePtr& filteredAlwaysOnMacros();

}  // namespace karvex
