/*
 * Resolves control-sequence names and keeps the value table, both with TeX grouping. A lookup
 * tries the one-entry cache, then the formula's definitions, then the built-in tables, merged into
 * one map when they allow it. Tables hold current meanings, while each open scope keeps only what
 * a name or key had before that scope first changed it, so closing a scope writes those saved
 * entries back. Any change to the definitions or to a built-in table must clear the lookup cache.
 */
#include "math/front/macro_store.h"

#include <map>
#include <mutex>
#include <tuple>

namespace karvex {

namespace {

// When a new map is needed and 16 are already held, the whole cache is dropped. Stores that still
// use an old map keep it alive through their own shared pointer.
constexpr std::size_t kMergeCacheLimit = 16;

using MergeKey = std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>;

// Merged built-in maps shared between stores, keyed by the serial numbers of
// the three tables (package, primitive, compatibility).
struct MergeCache {
  std::mutex mutex;
  std::map<MergeKey, std::shared_ptr<const MacroMap>> maps;
};

MergeCache& mergeCache() {
  static MergeCache cache;
  return cache;
}

}  // namespace

MacroStore::MacroStore(MacroTablePtr primitives)
    : primitives_(primitives ? std::move(primitives) : emptyMacroTable()),
      packageMacros_(emptyMacroTable()),
      compatibilityTable_(emptyMacroTable()) {}

// Drops only this store's reference to the merged map and lets the next lookup try the merge
// again. The lookup cache goes too, because its last result may come from the replaced table.
void MacroStore::resetBuiltins() {
  merged_.reset();
  mergeTried_ = false;
  clearCache();
}

void MacroStore::setPrimitives(MacroTablePtr table) {
  primitives_ = table ? std::move(table) : emptyMacroTable();
  resetBuiltins();
}

void MacroStore::setPackageMacros(MacroTablePtr table) {
  packageMacros_ = table ? std::move(table) : emptyMacroTable();
  resetBuiltins();
}

void MacroStore::setCompatibilityTable(MacroTablePtr table) {
  compatibilityTable_ = table ? std::move(table) : emptyMacroTable();
  resetBuiltins();
}

const MacroMap* MacroStore::mergedBuiltins() {
  if (!mergeTried_) {
    // Set before the conditions are tested, so a merge that is refused is not tried again at each
    // lookup; only a table setter allows another attempt.
    mergeTried_ = true;
    const auto mergeable = [](const MacroTable& t) { return t.frozen() || t.empty(); };
    if (primitives_->frozen() && mergeable(*packageMacros_) && mergeable(*compatibilityTable_)) {
      const MergeKey key{packageMacros_->serial(), primitives_->serial(),
                         compatibilityTable_->serial()};
      MergeCache& cache = mergeCache();
      // Held across the search, the build and the insertion, so that two threads with the same
      // tables cannot both build the map or disturb each other's iterator.
      std::lock_guard lock(cache.mutex);
      auto it = cache.maps.find(key);
      if (it != cache.maps.end()) {
        merged_ = it->second;
      } else {
        if (cache.maps.size() >= kMergeCacheLimit)
          cache.maps.clear();
        // Later writes win, so this order gives package macros precedence over primitives, and
        // primitives over compatibility entries. The table-by-table path in lookupMacroUncached
        // searches in the matching order.
        auto map = std::make_shared<MacroMap>(compatibilityTable_->entries());
        for (const auto& [name, def] : primitives_->entries())
          (*map)[name] = def;
        for (const auto& [name, def] : packageMacros_->entries())
          (*map)[name] = def;
        merged_ = map;
        cache.maps.emplace(key, merged_);
      }
    }
  }
  return merged_.get();
}

MacroPtr MacroStore::lookupMacroUncached(const std::u16string& name) {
  if (const MacroMap* merged = mergedBuiltins()) {
    const auto it = merged->find(name);
    // A miss here is final, since the merged map already holds the names of all three tables.
    return it == merged->end() ? nullptr : it->second;
  }
  if (MacroPtr m = packageMacros_->find(name))
    return m;
  if (MacroPtr m = primitives_->find(name))
    return m;
  return compatibilityTable_->find(name);
}

MacroPtr MacroStore::lookupMacro(const std::u16string& name) {
  // A null result is cached as well, so repeated lookups of an undefined name also stop here.
  if (cacheValid_ && lastName_ == name)
    return lastResult_;
  MacroPtr result;
  const auto it = definitions_.empty() ? definitions_.end() : definitions_.find(name);
  // Tests for the entry, not for a non-null definition: a null entry must hide the built-in of the
  // same name.
  if (it != definitions_.end()) {
    result = it->second;
  } else {
    result = lookupMacroUncached(name);
  }
  lastName_ = name;
  lastResult_ = result;
  cacheValid_ = true;
  return result;
}

bool MacroStore::hasDefinition(const std::u16string& name) const {
  return definitions_.count(name) != 0;
}

bool MacroStore::hasPresentDefinition(const std::u16string& name) const {
  const auto it = definitions_.find(name);
  return it != definitions_.end() && it->second != nullptr;
}

std::vector<std::u16string> MacroStore::definedNames() const {
  std::vector<std::u16string> names;
  for (const auto& [name, definition] : definitions_) {
    if (definition)
      names.push_back(name);
  }
  return names;
}

void MacroStore::defineMacro(const std::u16string& name, MacroPtr definition, bool global) {
  if (global) {
    // Overwrites each saved meaning, so that no later pop brings back an older one. Scopes without
    // a saved entry need nothing, as their pop leaves the name alone.
    for (Scope& scope : scopes_) {
      auto saved = scope.macros.find(name);
      if (saved != scope.macros.end())
        saved->second = definition;
    }
  } else if (!scopes_.empty()) {
    Scope& inner = scopes_.back();
    // Only the first local change in a scope saves the old meaning. If a name means A outside and
    // is set to B and then C inside, the pop must return to A, not B.
    if (!inner.macros.count(name)) {
      const auto it = definitions_.find(name);
      // Without an entry of its own the name's built-in meaning is saved, possibly null. The pop
      // then stores that as an entry, so hasDefinition is true for the name afterwards.
      inner.macros.emplace(name, it != definitions_.end() ? it->second : lookupMacroUncached(name));
    }
  }
  definitions_[name] = std::move(definition);
  clearCache();
}

void MacroStore::pushMacroScope() {
  scopes_.emplace_back();
}

void MacroStore::popMacroScope() {
  if (scopes_.empty())
    return;
  Scope scope = std::move(scopes_.back());
  scopes_.pop_back();
  // Nothing to restore, so the cached lookup still holds and is kept.
  if (scope.macros.empty() && scope.values.empty())
    return;
  for (auto& [name, saved] : scope.macros)
    definitions_[name] = std::move(saved);
  for (auto& [key, saved] : scope.values) {
    if (saved) {
      values_[key] = std::move(*saved);
    } else {
      // The key did not exist before the group, so it is removed rather than left with an empty
      // value.
      values_.erase(key);
    }
  }
  clearCache();
}

// Follows the saving rules of defineMacro, but leaves the lookup cache alone because lookupMacro
// does not read this table.
void MacroStore::setStoreValue(const std::u16string& key, StoreValue value, bool global) {
  if (global) {
    for (Scope& scope : scopes_) {
      auto saved = scope.values.find(key);
      if (saved != scope.values.end())
        saved->second = value;
    }
  } else if (!scopes_.empty()) {
    Scope& inner = scopes_.back();
    if (!inner.values.count(key)) {
      const auto it = values_.find(key);
      inner.values.emplace(
          key, it != values_.end() ? std::optional<StoreValue>(it->second) : std::nullopt);
    }
  }
  values_[key] = std::move(value);
}

// The pointer refers into the table: it sees later assignments to the key and dangles once a pop
// erases the entry.
const StoreValue* MacroStore::lookupRawRegister(const std::u16string& key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

namespace {

StoreValue toStoreValue(TexQuantity q) {
  return std::visit([](auto&& v) -> StoreValue { return std::move(v); }, std::move(q));
}

std::optional<TexQuantity> toQuantity(const StoreValue& v) {
  if (const auto* n = std::get_if<std::int64_t>(&v))
    return *n;
  if (const auto* d = std::get_if<TexDimension>(&v))
    return *d;
  if (const auto* g = std::get_if<TexGlue>(&v))
    return *g;
  if (const auto* t = std::get_if<TokenList>(&v))
    return *t;
  return std::nullopt;
}

}  // namespace

void MacroStore::setRegisterValue(const TexRegister& reg, TexQuantity value, bool global) {
  // The "v" prefix keeps a register's value apart from its allocation under "b" in the same table.
  setStoreValue(u"v" + reg.name, toStoreValue(std::move(value)), global);
  if (reg.name == u"c@equation")
    setStoreValue(u"eqUser", true, true);
}

// Falls back from the stored value to the register's default and then to the zero of its kind. A
// stored entry that is not a quantity counts as absent.
TexQuantity MacroStore::registerValue(const TexRegister& reg) const {
  if (!values_.empty()) {
    if (const StoreValue* v = lookupRawRegister(u"v" + reg.name)) {
      if (auto q = toQuantity(*v))
        return std::move(*q);
    }
  }
  if (reg.defaultValue)
    return *reg.defaultValue;
  return zeroValue(reg.kind);
}

// An allocation made by the formula hides a built-in register of the same name.
std::optional<TexRegister> MacroStore::findRegister(const std::u16string& name) const {
  if (!values_.empty()) {
    if (const StoreValue* v = lookupRawRegister(u"b" + name)) {
      if (const auto* reg = std::get_if<TexRegister>(v))
        return *reg;
    }
  }
  const auto& table = builtinRegisterTable();
  const auto it = table.find(name);
  if (it == table.end())
    return std::nullopt;
  return it->second;
}

}  // namespace karvex
