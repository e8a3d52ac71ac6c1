/*
 * Builds entries on demand, records which entry watches which, and tears down watchers when
 * something they used changes. A watch creates the dependency if needed and stores the link on
 * both sides; a change follows those links to invalidate the watchers, then calls the listeners.
 * Nothing here takes a lock, so calls on one scope must not overlap between threads.
 */
#include "app/core/provider_scope.h"

#include <algorithm>

namespace lumora {

// Works during creation because the entry is stored before its creator runs. Once the entry is
// gone, the work is dropped without being run.
void ProviderRef::onDispose(std::function<void()> work) {
  auto it = scope_.entries_.find(entryId_);
  if (it != scope_.entries_.end()) {
    it->second->disposers.push_back(std::move(work));
  }
}

ProviderScope::ProviderScope(std::vector<ProviderOverride> overrides) {
  for (ProviderOverride& o : overrides) {
    const std::uint64_t id = o.provider->id();
    // When a provider is overridden twice, the later override wins.
    overrides_.insert_or_assign(id, std::move(o));
  }
}

ProviderScope::~ProviderScope() {
  // Keeps listeners from being called while the scope is torn down.
  closing_ = true;
  // Dependents go before what they depend on: repeatedly drop entries nothing watches.
  while (!entries_.empty()) {
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [](const auto& e) { return e.second->dependents.empty(); });
    if (it == entries_.end()) {
      // If each remaining entry has a dependent, any one is taken so that the loop still advances.
      it = entries_.begin();
    }
    invalidateId(it->first);
  }
}

bool ProviderScope::exists(const ProviderBase& provider) const {
  return entries_.contains(provider.id());
}

const std::any& ProviderScope::entryValue(const ProviderBase& provider) {
  const std::uint64_t id = provider.id();
  // Must precede the lookup: an entry under construction is already in entries_ with an empty
  // value, which a cycle would otherwise receive.
  if (creating_.contains(id)) {
    throw std::logic_error("provider cycle at " + provider.name());
  }
  if (auto it = entries_.find(id); it != entries_.end()) {
    return it->second->value;
  }
  creating_.insert(id);
  auto entry = std::make_unique<Entry>();
  entry->provider = &provider;
  Entry* raw = entry.get();
  // Stored before the creator runs so that onDispose and addDependency can find it. `raw` survives
  // a rehash because the map holds a pointer to the entry.
  entries_.emplace(id, std::move(entry));
  ProviderRef ref(*this, id);
  try {
    auto o = overrides_.find(id);
    raw->value = o != overrides_.end() ? o->second.create(ref) : provider.create(ref);
  } catch (...) {
    // Leaving the id here would make the next read report a cycle. Invalidation then runs the
    // disposal work registered so far and unlinks the half-built entry.
    creating_.erase(id);
    invalidateId(id);
    throw;
  }
  creating_.erase(id);
  return raw->value;
}

void ProviderScope::addDependency(std::uint64_t dependent, const ProviderBase& dependency) {
  entryValue(dependency);
  auto dep = entries_.find(dependency.id());
  auto own = entries_.find(dependent);
  if (dep == entries_.end() || own == entries_.end()) {
    return;
  }
  dep->second->dependents.insert(dependent);
  own->second->dependencies.insert(dependency.id());
}

void ProviderScope::invalidate(const ProviderBase& provider) {
  invalidateId(provider.id());
}

void ProviderScope::markChanged(const ProviderBase& provider) {
  changed(provider.id());
}

void ProviderScope::changed(std::uint64_t entryId) {
  auto it = entries_.find(entryId);
  if (it == entries_.end()) {
    return;
  }
  // A copy, because invalidating a dependent erases it from the original set during the loop.
  const std::set<std::uint64_t> dependents = it->second->dependents;
  for (std::uint64_t d : dependents) {
    invalidateId(d);
  }
  tell(entryId);
}

void ProviderScope::invalidateId(std::uint64_t entryId) {
  auto it = entries_.find(entryId);
  if (it == entries_.end()) {
    return;
  }
  // The entry leaves the map before any callback runs, so reaching it again through another path
  // returns early instead of disposing twice.
  std::unique_ptr<Entry> entry = std::move(it->second);
  entries_.erase(it);
  for (std::uint64_t dep : entry->dependencies) {
    if (auto d = entries_.find(dep); d != entries_.end()) {
      d->second->dependents.erase(entryId);
    }
  }
  for (auto w = entry->disposers.rbegin(); w != entry->disposers.rend(); ++w) {
    (*w)();
  }
  for (std::uint64_t d : entry->dependents) {
    invalidateId(d);
  }
  if (!closing_) {
    tell(entryId);
  }
}

void ProviderScope::tell(std::uint64_t entryId) {
  // Ids are gathered first because callbacks may add or remove listeners. The second lookup skips
  // one removed meanwhile, and new ones wait for the next round.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, l] : listeners_) {
    if (l.entryId == entryId) {
      ids.push_back(id);
    }
  }
  for (std::uint64_t id : ids) {
    auto it = listeners_.find(id);
    if (it != listeners_.end()) {
      // Copied so that a callback may unlisten itself without destroying the function being run.
      auto callback = it->second.callback;
      callback();
    }
  }
}

std::uint64_t ProviderScope::listen(const ProviderBase& provider, std::function<void()> callback) {
  const std::uint64_t id = ++nextListener_;
  listeners_.emplace(id, Listener{provider.id(), std::move(callback)});
  return id;
}

void ProviderScope::unlisten(std::uint64_t listenerId) {
  listeners_.erase(listenerId);
}

}  // namespace lumora
