#pragma once

// The application's lifecycle states as the exam player watches them, behind a seam: the Qt
// application's state in the app, a fake in tests.

#include <functional>
#include <map>
#include <memory>

#include "app/core/provider_scope.h"

namespace lumora {

enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

class AppLifecycleSource {
 public:
  virtual ~AppLifecycleSource() = default;
  // Calls `listener` on every change; returns an id for unlisten.
  virtual int listen(std::function<void(AppLifecycleState)> listener) = 0;
  virtual void unlisten(int id) = 0;
};

// The Qt application's state: active is resumed, inactive (also a window left for another on
// the desktop) is inactive, suspended is paused, hidden is hidden.
std::shared_ptr<AppLifecycleSource> makeQtLifecycleSource();

// A source whose states the caller sends (tests).
class ManualLifecycleSource : public AppLifecycleSource {
 public:
  int listen(std::function<void(AppLifecycleState)> listener) override {
    listeners_[++next_] = std::move(listener);
    return next_;
  }
  void unlisten(int id) override { listeners_.erase(id); }
  void send(AppLifecycleState state) {
    auto copy = listeners_;
    for (auto& [id, listener] : copy) {
      if (listeners_.count(id)) {
        listener(state);
      }
    }
  }
  std::size_t listenerCount() const { return listeners_.size(); }

 private:
  std::map<int, std::function<void(AppLifecycleState)>> listeners_;
  int next_ = 0;
};

inline const Provider<AppLifecycleSource> appLifecycleSourceProvider(
    "appLifecycleSourceProvider", [](ProviderRef&) { return makeQtLifecycleSource(); });

}  // namespace lumora
