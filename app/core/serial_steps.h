#pragma once

// Asynchronous steps that run one after another: a step starts when the one queued before it
// has ended, in success or failure.
//
//   SerialSteps steps;
//   co_await steps.run([this]() -> QCoro::Task<void> { co_await write(); });
//   co_await steps.settled();  // every step queued so far has ended

#include <QCoroTask>

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace lumora {

class SerialSteps {
  // One queued step's end; the next step and `settled` wait on it.
  struct Turn {
    bool done = false;
    std::vector<std::coroutine_handle<>> waiters;

    void complete() {
      done = true;
      auto waiting = std::move(waiters);
      waiters.clear();
      for (auto handle : waiting) {
        handle.resume();
      }
    }
  };

 public:
  struct Awaiter {
    std::shared_ptr<Turn> turn;
    bool await_ready() const noexcept { return turn->done; }
    void await_suspend(std::coroutine_handle<> handle) { turn->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };

  SerialSteps() : tail_(std::make_shared<Turn>()) { tail_->done = true; }

  // Queues `step` (a callable yielding a task) behind the last one; its error is rethrown.
  template <class Step>
  QCoro::Task<void> run(Step step) {
    Awaiter previous{tail_};
    auto mine = std::make_shared<Turn>();
    tail_ = mine;
    co_await previous;
    std::exception_ptr error;
    try {
      auto stepping = step();
      co_await stepping;
    } catch (...) {
      error = std::current_exception();
    }
    mine->complete();
    if (error) {
      std::rethrow_exception(error);
    }
  }

  // Ends when the last step queued so far has ended.
  Awaiter settled() const { return Awaiter{tail_}; }

 private:
  std::shared_ptr<Turn> tail_;
};

}  // namespace lumora
