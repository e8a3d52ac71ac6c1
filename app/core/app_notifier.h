#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/core/listener_list.h"

namespace lumora {

class ProviderRef;

// Base of the feature controllers. State records are immutable values, replaced whole.
//
// Generation rule for subclasses with asynchronous loads:
//   const auto gen = ++generation_;          // before the first wait
//   auto result = co_await ...;
//   if (isStale(gen)) co_return;             // after every wait, also on failure
// and dispose() does ++generation_ first, clears in-flight markers, calls the base last.
template <class S>
class AppNotifier {
 public:
  explicit AppNotifier(S initial) : initial_(initial), current_(std::move(initial)) {}
  virtual ~AppNotifier() = default;
  AppNotifier(const AppNotifier&) = delete;
  AppNotifier& operator=(const AppNotifier&) = delete;

  const S& state() const { return current_; }
  const S& initialState() const { return initial_; }
  bool attached() const { return attached_; }
  bool disposed() const { return disposed_; }

  // Called by a notifier entry; subclasses read their collaborators from `ref` first.
  virtual S build(ProviderRef& ref);

  ListenerId addListener(std::function<void()> callback) {
    return listeners_.add(std::move(callback));
  }
  void removeListener(ListenerId id) { listeners_.remove(id); }

  virtual void dispose() {
    disposed_ = true;
    current_ = initial_;
    listeners_.clear();
  }

 protected:
  void publishState(S next) {
    if (disposed_) {
      return;
    }
    current_ = std::move(next);
    if (attached_ && entryChanged_) {
      entryChanged_();
    }
    listeners_.notify();
  }

  // Stores a new state without telling anyone: for changes no view shows (a draft being typed).
  void storeStateQuietly(S next) {
    if (!disposed_) {
      current_ = std::move(next);
    }
  }

  // True when a load that kept `generation` must drop its result.
  bool isStale(std::uint64_t generation) const { return disposed_ || generation != generation_; }

  std::uint64_t generation_ = 0;

 private:
  template <class N>
  friend class NotifierProvider;

  S initial_;
  S current_;
  bool attached_ = false;
  bool disposed_ = false;
  std::function<void()> entryChanged_;
  ListenerList listeners_;
};

}  // namespace lumora

#include "app/core/provider_scope.h"

namespace lumora {

template <class S>
S AppNotifier<S>::build(ProviderRef& ref) {
  disposed_ = false;
  attached_ = true;
  ref.onDispose([this] { dispose(); });
  return current_;
}

}  // namespace lumora
