// The always-on table (in force in every parse whatever the enabled packages), its filtered
// form that every parse's macro store uses, and the package maps of the enabled extensions.
#pragma once

#include <string>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/math_parser_options.h"
#include "math/packages/macro_table_builder.h"

namespace karvex {

// The extra commands, the physics entries but seven, then "\abs", "\norm" and "\eval", the
// derivative commands and the closing additions (a later entry replaces an earlier one of the
// same name); built once.
const OrderedMacroTable& alwaysOnMacroTable();
// The always-on table without the names the parser's tables or the primitive table define.
const MacroTablePtr& filteredMacroTable();
// Its names in table order.
const std::vector<std::u16string>& filteredMacroNames();

// Adds the table of one enabled package to a package map.
void addEnabledPackageMacros(LatexExtension extension, const PhysicsOptions& physics,
                             MacroMap& map);

}  // namespace karvex
