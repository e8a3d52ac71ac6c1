// One-shot timers behind a seam that tests advance.
#pragma once

#include <functional>
#include <memory>

namespace velmark {

// Dropping the handle cancels the timer.
class OneShotTimers {
 public:
  using Handle = std::shared_ptr<void>;
  virtual ~OneShotTimers() = default;
  virtual Handle start(int milliseconds, std::function<void()> fire) = 0;
  // Qt's timers on the event loop.
  static std::shared_ptr<OneShotTimers> system();
};

}  // namespace velmark
