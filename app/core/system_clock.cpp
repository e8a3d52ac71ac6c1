/*
 * Supplies time and timers in two forms: SystemClock reads the system time and schedules through
 * QTimer, while FakeClock runs due callbacks inside advance. Both return a handle that cancels its
 * timer when destroyed, so the caller must keep the handle for as long as the callback is wanted.
 * Clock::delay is built on schedule, so the same coroutine can wait on either clock.
 */
#include <QCoroFuture>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>

#include "app/core/clock.h"

namespace lumora {
namespace {

class QtTimerHandle : public ClockTimer {
 public:
  QtTimerHandle(int ms, bool repeating, std::function<void()> callback) {
    timer_ = new QTimer();
    timer_->setSingleShot(!repeating);
    timer_->setInterval(ms);
    QObject::connect(timer_, &QTimer::timeout, timer_, std::move(callback));
    timer_->start();
  }
  ~QtTimerHandle() override { cancel(); }
  // May run from inside the timer's own callback, as happens when delay resumes and drops its
  // handle. deleteLater therefore keeps the QTimer and the stored callback alive until the signal
  // has returned. A second call finds a null pointer and does nothing.
  void cancel() override {
    if (timer_) {
      timer_->stop();
      timer_->deleteLater();
      timer_ = nullptr;
    }
  }

 private:
  QPointer<QTimer> timer_;
};

}  // namespace

std::int64_t SystemClock::nowMillis() const {
  return QDateTime::currentMSecsSinceEpoch();
}

std::int64_t SystemClock::nowMicros() const {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<ClockTimer> SystemClock::schedule(int ms, bool repeating,
                                                  std::function<void()> callback) {
  return std::make_unique<QtTimerHandle>(ms, repeating, std::move(callback));
}

QCoro::Task<void> Clock::delay(int ms) {
  struct Awaiter {
    Clock* clock;
    int ms;
    std::unique_ptr<ClockTimer> timer;
    // Even a delay of 0 suspends until the timer fires; under FakeClock that takes a call to
    // advance.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      timer = clock->schedule(ms, false, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  co_await Awaiter{this, ms, nullptr};
}

class FakeClock::Handle : public ClockTimer {
 public:
  Handle(FakeClock* clock, std::uint64_t id) : clock_(clock), id_(id), alive_(clock->alive_) {}
  ~Handle() override { cancel(); }
  void cancel() override {
    // The handle may outlive the clock: once alive_ has expired, clock_ dangles and must not be
    // touched.
    if (auto alive = alive_.lock()) {
      clock_->timers_.erase(id_);
    }
  }

 private:
  FakeClock* clock_;
  std::uint64_t id_;
  std::weak_ptr<bool> alive_;
};

std::unique_ptr<ClockTimer> FakeClock::schedule(int ms, bool repeating,
                                                std::function<void()> callback) {
  const std::uint64_t id = ++nextId_;
  timers_.emplace(id, Pending{now_ + ms, ms, repeating, std::move(callback)});
  return std::make_unique<Handle>(this, id);
}

void FakeClock::advance(std::int64_t ms) {
  const std::int64_t target = now_ + ms;
  // The search starts afresh after each callback, because a callback may add or cancel timers. One
  // it adds that falls due by the target still fires in this call. On equal due times, the first
  // one met in timers_ goes first.
  for (;;) {
    auto next = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.due <= target &&
          (next == timers_.end() || it->second.due < next->second.due)) {
        next = it;
      }
    }
    if (next == timers_.end()) {
      break;
    }
    // The time is moved before the callback runs, so a callback fired at 10 that schedules 5 ms
    // gets a timer due at 15.
    now_ = std::max(now_, next->second.due);
    // Copied, because the entry may be erased just below or by the callback itself.
    std::function<void()> callback = next->second.callback;
    // A repeating timer with interval 0 fires once and is dropped; otherwise it would stay due and
    // the loop would not end.
    if (next->second.repeating && next->second.interval > 0) {
      next->second.due += next->second.interval;
    } else {
      timers_.erase(next);
    }
    callback();
  }
  now_ = target;
}

}  // namespace lumora
