#pragma once

#include <QObject>
#include <QThreadPool>

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace lumora {

// Awaitable that runs `work` on a pool thread and resumes the awaiting coroutine on its own
// thread's event loop with the result (or the exception) of `work`:
//   auto reading = runInBackground(&pool, [path] { return readAll(path); });
//   const QByteArray bytes = co_await reading;
// The awaiting thread must run a Qt event loop.
// GCC 12 destroys temporaries inside a co_await expression twice: bind the awaitable (and
// any lambda with captures) to a named local first, then co_await that local.
template <class F>
auto runInBackground(QThreadPool* pool, F work) {
  using R = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<R>, bool, R>;
  struct Awaiter {
    QThreadPool* pool;
    F work;
    std::optional<Stored> result;
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) {
      auto* home = new QObject();  // lives on the awaiting thread
      QThreadPool* target = pool ? pool : QThreadPool::globalInstance();
      target->start([this, handle, home] {
        try {
          if constexpr (std::is_void_v<R>) {
            work();
            result.emplace(true);
          } else {
            result.emplace(work());
          }
        } catch (...) {
          error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            home,
            [handle, home] {
              delete home;
              handle.resume();
            },
            Qt::QueuedConnection);
      });
    }
    R await_resume() {
      if (error) {
        std::rethrow_exception(error);
      }
      if constexpr (!std::is_void_v<R>) {
        return std::move(*result);
      }
    }
  };
  return Awaiter{pool, std::move(work), std::nullopt, nullptr};
}

}  // namespace lumora
