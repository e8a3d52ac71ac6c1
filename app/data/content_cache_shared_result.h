#pragma once

// One pending result that any number of coroutines may await; the content cache and the
// cipher use it to share one read, fetch or key load among concurrent callers:
//
//   std::shared_ptr<SharedResult<QString>> pending = shareTask<QString>(loadIt());
//   auto waiting = pending->wait();
//   QString value = co_await waiting;   // every waiter gets a copy, or the same exception
//
// Everything runs on one thread's event loop; waiters are resumed in the order they came.

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace lumora {

template <class T>
class SharedResult : public std::enable_shared_from_this<SharedResult<T>> {
 public:
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

  bool done() const { return done_; }

  template <class... V>
  void complete(V&&... value) {
    if (done_) {
      return;
    }
    if constexpr (std::is_void_v<T>) {
      value_.emplace(true);
    } else {
      value_.emplace(std::forward<V>(value)...);
    }
    finish();
  }

  void fail(std::exception_ptr error) {
    if (done_) {
      return;
    }
    error_ = std::move(error);
    finish();
  }

  struct Awaiter {
    std::shared_ptr<SharedResult> target;
    bool await_ready() const noexcept { return target->done_; }
    void await_suspend(std::coroutine_handle<> handle) { target->waiters_.push_back(handle); }
    T await_resume() const {
      if (target->error_) {
        std::rethrow_exception(target->error_);
      }
      if constexpr (!std::is_void_v<T>) {
        return *target->value_;
      }
    }
  };

  // Bind the awaiter to a named local before co_await (see background.h).
  Awaiter wait() { return Awaiter{this->shared_from_this()}; }

 private:
  void finish() {
    done_ = true;
    auto keep = this->shared_from_this();  // a waiter may drop the last other reference
    std::vector<std::coroutine_handle<>> waiting = std::move(waiters_);
    waiters_.clear();
    for (std::coroutine_handle<> handle : waiting) {
      handle.resume();
    }
  }

  bool done_ = false;
  std::optional<Stored> value_;
  std::exception_ptr error_;
  std::vector<std::coroutine_handle<>> waiters_;
};

namespace detail {

template <class T>
QCoro::Task<void> driveShared(std::shared_ptr<SharedResult<T>> target, QCoro::Task<T> task) {
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    try {
      co_await task;
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) {
      target->complete();
    }
  } else {
    std::optional<T> value;
    try {
      value.emplace(co_await task);
    } catch (...) {
      error = std::current_exception();
    }
    if (!error) {
      target->complete(std::move(*value));
    }
  }
  if (error) {
    target->fail(error);
  }
}

}  // namespace detail

// Runs `task` to its end without an owner and shares its outcome.
template <class T>
std::shared_ptr<SharedResult<T>> shareTask(QCoro::Task<T> task) {
  auto target = std::make_shared<SharedResult<T>>();
  auto driving = detail::driveShared<T>(target, std::move(task));
  return target;
}

// Awaits the pending result of `key` in `flights` (a map of SharedResult<T> pointers), starting
// it with `start()` when none is pending, so that concurrent callers share one run. The first
// waiter to see the end removes the entry. `flights` must outlive the wait.
template <class T, class Flights, class Start>
QCoro::Task<T> joinSharedTask(Flights* flights, typename Flights::key_type key, Start start) {
  std::shared_ptr<SharedResult<T>> pending;
  if (auto it = flights->find(key); it != flights->end()) {
    pending = it->second;
  } else {
    pending = shareTask<T>(start());
    if (!pending->done()) {
      (*flights)[key] = pending;
    }
  }
  auto waiting = pending->wait();
  std::optional<T> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await waiting);
  } catch (...) {
    error = std::current_exception();
  }
  if (auto it = flights->find(key); it != flights->end() && it->second == pending) {
    flights->erase(it);
  }
  if (error) {
    std::rethrow_exception(error);
  }
  co_return std::move(*value);
}

// A completed result, for chains that start finished.
inline std::shared_ptr<SharedResult<void>> completedResult() {
  auto target = std::make_shared<SharedResult<void>>();
  target->complete();
  return target;
}

}  // namespace lumora
