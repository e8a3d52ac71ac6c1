#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace lumora {

// Listener handle: a callback identified by the id addListener returned.
using ListenerId = std::uint64_t;

// Callbacks told of a change. A callback may add or remove listeners while it runs: a pass
// calls the listeners present when it began, skipping any removed by an earlier callback.
class ListenerList {
 public:
  ListenerId add(std::function<void()> callback) {
    const ListenerId id = ++nextId_;
    listeners_.push_back({id, std::move(callback)});
    return id;
  }

  void remove(ListenerId id) {
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
  }

  void notify() const {
    const std::vector<Listener> pass = listeners_;
    for (const Listener& l : pass) {
      const bool present = std::any_of(listeners_.begin(), listeners_.end(),
                                       [&](const Listener& c) { return c.id == l.id; });
      if (present) {
        l.callback();
      }
    }
  }

  void clear() { listeners_.clear(); }
  bool empty() const { return listeners_.empty(); }
  std::size_t size() const { return listeners_.size(); }

 private:
  struct Listener {
    ListenerId id;
    std::function<void()> callback;
  };

  std::vector<Listener> listeners_;
  ListenerId nextId_ = 0;
};

}  // namespace lumora
