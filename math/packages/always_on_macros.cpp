/*
 * Assembles the macros that packages add to the parser and hands the parser pointers to the
 * functions that supply them. One merged table holds the macros available without enabling a
 * package; a filtered copy leaves out names the parser defines itself. Macros of an enabled
 * package take a separate path and are written straight into the caller's map. The tables built
 * here are function-local statics, made on first use, so they do not depend on the order in which
 * other source files are initialised.
 */
#include "math/packages/always_on_macros.h"

#include <array>
#include <string_view>

#include "math/packages/chemistry_macros.h"
#include "math/packages/derivative_macros.h"
#include "math/packages/extra_commands.h"
#include "math/packages/physics_macros.h"
#include "math/packages/siunitx_macros.h"
#include "math/packages/sized_delimiters.h"
#include "math/parser/accent_tables.h"
#include "math/parser/command_table.h"
#include "math/parser/package_macro_tables.h"
#include "math/parser/primitive_table.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

// Physics names that keep their other meanings outside the physics package.
constexpr std::array<std::u16string_view, 7> kPhysicsOnlyNames = {
    u"\\div", u"\\Re", u"\\Im", u"\\qty", u"\\bra", u"\\ket", u"\\braket"};

bool isPhysicsOnly(const std::u16string& name) {
  for (std::u16string_view n : kPhysicsOnlyNames) {
    if (name == n)
      return true;
  }
  return false;
}

// Whether the parser's own tables or the primitive table define the name.
bool parserDefines(const std::u16string& name) {
  return lookupCommand(name) || lookupSymbol(name) || lookupTextSymbol(name) ||
         lookupAccent(name) || isInfixCommand(name) || lookupOperatorName(name) ||
         lookupBrace(name) || isExtensibleArrow(name) || fontSwitch(name) || styleSwitch(name) ||
         sizeSwitch(name) || primitiveMacroTable()->find(name);
}

// The names list holds the same names as the table, in the order of the merged table.
struct FilteredTable {
  MacroTablePtr table;
  std::vector<std::u16string> names;
};

const FilteredTable& filtered() {
  static const FilteredTable result = [] {
    FilteredTable f;
    MacroMap map;
    const OrderedMacroTable& all = alwaysOnMacroTable();
    for (const std::u16string& name : all.names) {
      // Skipping these names leaves the parser's own meaning in force.
      if (parserDefines(name))
        continue;
      map.emplace(name, all.map.at(name));
      f.names.push_back(name);
    }
    f.table = registerPackageMacros(std::move(map));
    return f;
  }();
  return result;
}

// The mhchem, siunitx and physics names, each in its table's order.
const std::vector<std::u16string>& packageNames() {
  // The lists are simply joined, so a name found in two of the tables appears twice.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> list;
    for (const OrderedMacroTable* table :
         {&chemistryMacroTable(), &siunitxMacroTable(), &physicsMacroTable()})
      list.insert(list.end(), table->names.begin(), table->names.end());
    return list;
  }();
  return names;
}

// Links the tables into the parser: linking this library is enough.
[[maybe_unused]] const bool kInstalled = installPackageMacroTables(
    {&addEnabledPackageMacros, &filteredMacroTable, &packageNames, &filteredMacroNames});

}  // namespace

// Physics macros are added one by one to pass over the names in kPhysicsOnlyNames: \div, for
// example, is not taken from the physics table here. The other tables are added whole.
const OrderedMacroTable& alwaysOnMacroTable() {
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    t.addAll(extraCommandTable());
    const OrderedMacroTable& physics = physicsMacroTable();
    for (const std::u16string& name : physics.names) {
      if (!isPhysicsOnly(name))
        t.add(name, physics.map.at(name));
    }
    t.addAll(absNormEvalTable());
    t.addAll(derivativeMacroTable());
    t.addAll(alwaysOnAdditionsTable());
    return t;
  }();
  return table;
}

const MacroTablePtr& filteredMacroTable() {
  return filtered().table;
}

const std::vector<std::u16string>& filteredMacroNames() {
  return filtered().names;
}

// Assignment replaces an entry already in the map, so an enabled package overrides an earlier
// definition of the same name. The filter on the parser's own names does not apply here, and an
// extension other than these three leaves the map as it was.
void addEnabledPackageMacros(LatexExtension extension, const PhysicsOptions& physics,
                             MacroMap& map) {
  if (extension == LatexExtension::mhchem) {
    for (const auto& [name, definition] : chemistryMacroTable().map)
      map[name] = definition;
  }
  if (extension == LatexExtension::siunitx) {
    for (const auto& [name, definition] : siunitxMacroTable().map)
      map[name] = definition;
  }
  if (extension == LatexExtension::physics) {
    // Physics macros depend on the caller's options, so they come from physicsMacros rather than
    // from the fixed table used for the merged one.
    for (const auto& [name, definition] : physicsMacros(physics)->entries())
      map[name] = definition;
  }
}

}  // namespace karvex
