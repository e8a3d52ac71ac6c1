#pragma once

#include <QCoroTask>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace lumora {

// A scheduled callback; destroying or cancelling the handle stops it.
class ClockTimer {
 public:
  virtual ~ClockTimer() = default;
  virtual void cancel() = 0;
};

// Time and timers. The system clock in the app, FakeClock in tests.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMillis() const = 0;
  // Microseconds since the epoch (seeds, attempt ids).
  virtual std::int64_t nowMicros() const { return nowMillis() * 1000; }
  QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMillis()); }
  // Runs `callback` after `ms` milliseconds, and every `ms` after that when `repeating`.
  virtual std::unique_ptr<ClockTimer> schedule(int ms, bool repeating,
                                               std::function<void()> callback) = 0;
  // Resumes the awaiting coroutine after `ms` milliseconds.
  QCoro::Task<void> delay(int ms);
};

class SystemClock : public Clock {
 public:
  std::int64_t nowMillis() const override;
  std::int64_t nowMicros() const override;
  std::unique_ptr<ClockTimer> schedule(int ms, bool repeating,
                                       std::function<void()> callback) override;
};

// Manual time: advance() moves the clock and fires due timers in time order.
class FakeClock : public Clock {
 public:
  explicit FakeClock(std::int64_t startMillis = 1'700'000'000'000) : now_(startMillis) {}
  std::int64_t nowMillis() const override { return now_; }
  // The set time plus the microseconds set within its millisecond.
  std::int64_t nowMicros() const override { return now_ * 1000 + subMillisMicros_; }
  void setMicrosWithinMillisecond(int micros) { subMillisMicros_ = micros; }
  std::unique_ptr<ClockTimer> schedule(int ms, bool repeating,
                                       std::function<void()> callback) override;
  void advance(std::int64_t ms);
  void set(std::int64_t millis) { now_ = millis; }
  std::size_t pendingTimers() const { return timers_.size(); }

 private:
  struct Pending {
    std::int64_t due;
    int interval;
    bool repeating;
    std::function<void()> callback;
  };
  class Handle;
  std::int64_t now_;
  int subMillisMicros_ = 0;
  std::uint64_t nextId_ = 0;
  std::map<std::uint64_t, Pending> timers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
