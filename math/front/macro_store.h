// Everything a control sequence can mean during one parse: the formula's own
// definitions with TeX grouping, the built-in tables, and the value table of
// registers and other scoped state.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/tex_register.h"

namespace karvex {

// Base for values that other stages keep in the value table (environment
// definitions and the like).
struct StoreObject {
  virtual ~StoreObject() = default;
};

using StoreValue =
    std::variant<bool, std::int64_t, TexDimension, TexGlue, TokenList, TexRegister, MacroPtr,
                 std::u16string, std::vector<std::u16string>, std::shared_ptr<const StoreObject>>;

class MacroStore {
 public:
  explicit MacroStore(MacroTablePtr primitives = emptyMacroTable());

  // Built-in tables; each assignment resets the merged map and the lookup cache.
  void setPrimitives(MacroTablePtr table);
  void setPackageMacros(MacroTablePtr table);
  void setCompatibilityTable(MacroTablePtr table);
  const MacroTable& primitives() const { return *primitives_; }
  const MacroTable& packageMacros() const { return *packageMacros_; }
  const MacroTable& compatibilityTable() const { return *compatibilityTable_; }

  // The meaning of a control-sequence name (with backslash; "~" for the
  // active tilde), or null.
  MacroPtr lookupMacro(const std::u16string& name);
  // The built-in meaning, ignoring the formula's definitions.
  MacroPtr lookupMacroUncached(const std::u16string& name);
  // The one map merged from the three built-in tables, shared by every store with the same
  // tables; null when a table is not frozen and lookups go table by table.
  const MacroMap* mergedBuiltinMap() { return mergedBuiltins(); }
  // Stores a definition (null makes the name undefined, hiding built-ins),
  // locally to the innermost group or globally.
  void defineMacro(const std::u16string& name, MacroPtr definition, bool global = false);
  // Whether the formula's definitions hold the name at all (defined or undefined).
  bool hasDefinition(const std::u16string& name) const;
  // Whether the formula's definitions hold the name with a definition present.
  bool hasPresentDefinition(const std::u16string& name) const;
  // Names of the formula's definitions whose definition is present.
  std::vector<std::u16string> definedNames() const;

  void pushMacroScope();
  void popMacroScope();
  int scopeDepth() const { return static_cast<int>(scopes_.size()); }

  // The value table, with the same grouping.
  void setStoreValue(const std::u16string& key, StoreValue value, bool global = false);
  const StoreValue* lookupRawRegister(const std::u16string& key) const;
  bool hasValues() const { return !values_.empty(); }

  void setRegisterValue(const TexRegister& reg, TexQuantity value, bool global = false);
  TexQuantity registerValue(const TexRegister& reg) const;
  // A register allocated by the formula ("b" + name), else a built-in one.
  std::optional<TexRegister> findRegister(const std::u16string& name) const;

 private:
  struct Scope {
    std::unordered_map<std::u16string, MacroPtr> macros;
    // nullopt: the key had no entry before the group changed it.
    std::unordered_map<std::u16string, std::optional<StoreValue>> values;
  };

  void resetBuiltins();
  const MacroMap* mergedBuiltins();
  void clearCache() { cacheValid_ = false; }

  MacroTablePtr primitives_;
  MacroTablePtr packageMacros_;
  MacroTablePtr compatibilityTable_;
  std::unordered_map<std::u16string, MacroPtr> definitions_;
  std::vector<Scope> scopes_;
  std::unordered_map<std::u16string, StoreValue> values_;
  std::shared_ptr<const MacroMap> merged_;
  bool mergeTried_ = false;
  bool cacheValid_ = false;
  std::u16string lastName_;
  MacroPtr lastResult_;
};

// One macro scope for the lifetime of the guard: pushed now, popped when it ends, also when
// an abort passes through.
class MacroScope {
 public:
  explicit MacroScope(MacroStore& store) : store_(store) { store_.pushMacroScope(); }
  MacroScope(const MacroScope&) = delete;
  MacroScope& operator=(const MacroScope&) = delete;
  ~MacroScope() { store_.popMacroScope(); }

 private:
  MacroStore& store_;
};

}  // namespace karvex
