#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>

namespace lumora {

// Runs the event loop until `task` ends; returns its result or rethrows its exception.
// For tests and start-up code that must block on an asynchronous step.
template <class T>
T waitForTask(QCoro::Task<T> task) {
  QEventLoop loop;
  bool finished = false;
  std::exception_ptr error;
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Stored> result;
  auto runner = [&]() -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await task;
        result.emplace(true);
      } else {
        result.emplace(co_await task);
      }
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
    loop.quit();
  };
  auto running = runner();
  if (!finished) {
    loop.exec();
  }
  if (error) {
    std::rethrow_exception(error);
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

}  // namespace lumora
