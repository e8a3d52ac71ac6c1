#include "math/parser/package_macro_tables.h"

namespace karvex {

// The package tables add their entries here as they are built.
void addPackageMacros(LatexExtension /*extension*/, const PhysicsOptions& /*physics*/,
                      MacroMap& /*map*/) {}

const MacroTablePtr& filteredAlwaysOnMacros() {
  return emptyMacroTable();
}

}  // namespace karvex
