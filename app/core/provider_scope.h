#pragma once

// The provider scope: one registry of lazily created entries for the whole run.
//
//   inline const Provider<Clock> clockProvider("clock", [](ProviderRef&) {
//     return std::make_shared<SystemClock>();
//   });
//   ProviderScope scope({clockProvider.overrideWith(fakeClock)});
//   std::shared_ptr<Clock> clock = scope.read(clockProvider);
//
// Entries are created on first read. An entry that watches another is invalidated when that
// one changes or is invalidated. Invalidation runs the entry's disposal work at once (latest
// registered first) and the entry is created again on the next read. Listeners of an entry are
// told on every change and invalidation.

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/core/value.h"

namespace lumora {

class ProviderScope;
class ProviderRef;

class ProviderBase {
 public:
  explicit ProviderBase(std::string name) : id_(nextId()), name_(std::move(name)) {}
  virtual ~ProviderBase() = default;
  ProviderBase(const ProviderBase&) = delete;
  ProviderBase& operator=(const ProviderBase&) = delete;

  std::uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }

  // Builds the entry's value; may register disposal work and watch other entries.
  virtual std::any create(ProviderRef& ref) const = 0;

 private:
  static std::uint64_t nextId() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
  }
  std::uint64_t id_;
  std::string name_;
};

// A replacement value for one provider, given to the scope at construction.
struct ProviderOverride {
  const ProviderBase* provider;
  std::function<std::any(ProviderRef&)> create;
};

// What a creator sees of the scope while it builds an entry.
class ProviderRef {
 public:
  template <class P>
  auto watch(const P& provider);
  template <class P>
  auto read(const P& provider);
  void onDispose(std::function<void()> work);
  ProviderScope& scope() { return scope_; }

 private:
  friend class ProviderScope;
  ProviderRef(ProviderScope& scope, std::uint64_t entryId) : scope_(scope), entryId_(entryId) {}
  ProviderScope& scope_;
  std::uint64_t entryId_;
};

class ProviderScope {
 public:
  explicit ProviderScope(std::vector<ProviderOverride> overrides = {});
  ~ProviderScope();
  ProviderScope(const ProviderScope&) = delete;
  ProviderScope& operator=(const ProviderScope&) = delete;

  template <class P>
  auto read(const P& provider) {
    return P::unwrap(entryValue(provider));
  }

  // The notifier object of a notifier entry.
  template <class P>
  auto notifier(const P& provider) {
    return P::notifierOf(entryValue(provider));
  }

  bool exists(const ProviderBase& provider) const;
  void invalidate(const ProviderBase& provider);
  // Tells the entry's watchers (they are invalidated) and listeners that its value changed.
  void markChanged(const ProviderBase& provider);

  // Called on every change and invalidation of the entry; returns an id for unlisten.
  std::uint64_t listen(const ProviderBase& provider, std::function<void()> callback);
  void unlisten(std::uint64_t listenerId);

 private:
  friend class ProviderRef;
  struct Entry {
    const ProviderBase* provider = nullptr;
    std::any value;
    std::vector<std::function<void()>> disposers;
    std::set<std::uint64_t> dependents;    // entries that watch this one
    std::set<std::uint64_t> dependencies;  // entries this one watches
  };

  const std::any& entryValue(const ProviderBase& provider);
  void addDependency(std::uint64_t dependent, const ProviderBase& dependency);
  void changed(std::uint64_t entryId);
  void invalidateId(std::uint64_t entryId);
  void tell(std::uint64_t entryId);

  std::unordered_map<std::uint64_t, ProviderOverride> overrides_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Entry>> entries_;
  std::set<std::uint64_t> creating_;
  struct Listener {
    std::uint64_t entryId;
    std::function<void()> callback;
  };
  std::map<std::uint64_t, Listener> listeners_;
  std::uint64_t nextListener_ = 0;
  bool closing_ = false;
};

template <class P>
auto ProviderRef::watch(const P& provider) {
  scope_.addDependency(entryId_, provider);
  return P::unwrap(scope_.entryValue(provider));
}

template <class P>
auto ProviderRef::read(const P& provider) {
  return P::unwrap(scope_.entryValue(provider));
}

// A plain entry holding a shared object (services) or a shared value.
template <class T>
class Provider : public ProviderBase {
 public:
  using Create = std::function<std::shared_ptr<T>(ProviderRef&)>;
  Provider(std::string name, Create create)
      : ProviderBase(std::move(name)), create_(std::move(create)) {}

  std::any create(ProviderRef& ref) const override { return create_(ref); }

  ProviderOverride overrideWith(std::shared_ptr<T> value) const {
    return {this, [value](ProviderRef&) { return std::any(value); }};
  }
  ProviderOverride overrideWithCreate(Create create) const {
    return {this, [create](ProviderRef& ref) { return std::any(create(ref)); }};
  }

  static std::shared_ptr<T> unwrap(const std::any& value) {
    return std::any_cast<std::shared_ptr<T>>(value);
  }

 private:
  Create create_;
};

// A notifier entry: creates the notifier, calls its build; reading gives the current state.
template <class N>
class NotifierProvider : public ProviderBase {
 public:
  using Create = std::function<std::shared_ptr<N>(ProviderRef&)>;
  NotifierProvider(std::string name, Create create)
      : ProviderBase(std::move(name)), create_(std::move(create)) {}

  std::any create(ProviderRef& ref) const override {
    std::shared_ptr<N> n = create_(ref);
    n->entryChanged_ = [scope = &ref.scope(), self = this] { scope->markChanged(*self); };
    n->build(ref);
    return n;
  }

  static auto unwrap(const std::any& value) {
    return std::any_cast<std::shared_ptr<N>>(value)->state();
  }
  static std::shared_ptr<N> notifierOf(const std::any& value) {
    return std::any_cast<std::shared_ptr<N>>(value);
  }

 private:
  Create create_;
};

// A plain entry that watches a notifier entry and returns its notifier: whoever watches the
// controller is told on every state change.
template <class N>
class ControllerProvider : public Provider<N> {
 public:
  ControllerProvider(std::string name, const NotifierProvider<N>& notifierProvider)
      : Provider<N>(std::move(name), [&notifierProvider](ProviderRef& ref) {
          ref.watch(notifierProvider);
          return ref.scope().notifier(notifierProvider);
        }) {}
};

// One entry of kind P per argument value; arguments compare by value.
template <class P, class Arg>
class ProviderFamily {
 public:
  using Make = std::function<std::unique_ptr<P>(const Arg&)>;
  explicit ProviderFamily(Make make) : make_(std::move(make)) {}

  const P& operator()(const Arg& arg) const {
    auto it = members_.find(arg);
    if (it == members_.end()) {
      it = members_.emplace(arg, make_(arg)).first;
    }
    return *it->second;
  }

 private:
  Make make_;
  mutable std::unordered_map<Arg, std::unique_ptr<P>, ValueHash> members_;
};

}  // namespace lumora
