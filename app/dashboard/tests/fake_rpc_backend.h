#pragma once

// Procedures that answer from a table, for the call wrapper's runner seam. A missing entry
// fails like an unreachable backend; the held procedure waits until release().

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/data/api_client.h"

namespace lumora::testing {

struct FakeRpcBackend {
  std::map<std::string, BackendJson> answers;
  std::vector<std::pair<std::string, BackendJson>> calls;
  std::string held;
  std::deque<std::function<void()>> waiting;

  ApiClient::RpcRunner runner() {
    return [this](QString name, BackendJson params) -> QCoro::Task<BackendJson> {
      const std::string key = name.toStdString();
      calls.push_back({key, params});
      if (key == held) {
        struct Gate {
          FakeRpcBackend* backend;
          bool await_ready() const noexcept { return false; }
          void await_suspend(std::coroutine_handle<> h) {
            backend->waiting.push_back([h] { h.resume(); });
          }
          void await_resume() const noexcept {}
        };
        co_await Gate{this};
      }
      const auto it = answers.find(key);
      if (it == answers.end()) {
        throw std::runtime_error("unreachable");
      }
      // A copy: co_return of a non-const lvalue moves from it, which would empty the table.
      co_return BackendJson(it->second);
    };
  }
  void release() {
    held.clear();
    while (!waiting.empty()) {
      auto next = std::move(waiting.front());
      waiting.pop_front();
      next();
    }
  }
  int count(const std::string& name) const {
    int n = 0;
    for (const auto& [called, _] : calls) {
      n += called == name ? 1 : 0;
    }
    return n;
  }
};

}  // namespace lumora::testing
