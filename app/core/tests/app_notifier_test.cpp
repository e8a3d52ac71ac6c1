/*
 * Tests which publishes of an AppNotifier reach its listeners, and the order in which FakeClock
 * fires timers. Loader gives loads that wait on the fake clock, and Plain publishes directly.
 * advance resumes the waiting loads inside the call, so results are checked right after it, with
 * no event loop.
 */
#include "app/core/app_notifier.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/core/async_value.h"
#include "app/core/clock.h"

namespace lumora {
namespace {

struct LoadState {
  QString text;
  QString error;
  friend bool operator==(const LoadState&, const LoadState&) = default;
};

// A controller whose loads wait on a fake clock, so tests choose the interleaving.
class Loader : public AppNotifier<LoadState> {
 public:
  explicit Loader(FakeClock& clock) : AppNotifier<LoadState>({}), clock_(clock) {}

  QCoro::Task<void> load(QString result, int waitMs, bool fail = false) {
    // Taken before the wait, because a QCoro task runs at once up to its first suspension. A later
    // load or a dispose raises generation_ meanwhile, and the check after the wait then drops this
    // result.
    const auto gen = ++generation_;
    co_await clock_.delay(waitMs);
    if (isStale(gen)) {
      co_return;
    }
    if (fail) {
      publishState({.text = {}, .error = QStringLiteral("failed")});
    } else {
      publishState({.text = result, .error = {}});
    }
  }

  void dispose() override {
    // Raised so that a load still waiting finds itself stale when the clock resumes it.
    ++generation_;
    AppNotifier<LoadState>::dispose();
  }

 private:
  FakeClock& clock_;
};

TEST(AppNotifier, OvertakenLoadPublishesNothing) {
  FakeClock clock;
  Loader loader(clock);
  std::vector<QString> seen;
  loader.addListener([&] { seen.push_back(loader.state().text); });
  // The second load has the newer number before the clock moves. It publishes at 10; the first
  // wakes at 100, finds itself stale and returns, so the listener runs once.
  auto slow = loader.load(QStringLiteral("old"), 100);
  auto fast = loader.load(QStringLiteral("new"), 10);
  clock.advance(200);
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("new")}));
  EXPECT_EQ(loader.state().text, QStringLiteral("new"));
}

TEST(AppNotifier, DisposedDuringLoadPublishesNeitherResultNorError) {
  FakeClock clock;
  Loader loader(clock);
  int calls = 0;
  loader.addListener([&] { ++calls; });
  auto ok = loader.load(QStringLiteral("x"), 10);
  auto bad = loader.load(QStringLiteral("y"), 20, true);
  loader.dispose();
  // Both waits, due at 10 and 20, end within this call, after the dispose.
  clock.advance(50);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(loader.state(), LoadState{});
}

// The using declaration makes publishState public, so a test can publish without a load.
class Plain : public AppNotifier<int> {
 public:
  Plain() : AppNotifier<int>(0) {}
  using AppNotifier<int>::publishState;
};

TEST(AppNotifier, ListenerRemovedDuringPassIsSkippedAndAddedOneWaits) {
  Plain n;  // never attached: publishes reach its own listeners only
  std::vector<int> order;
  // Captured by reference: the id is filled in after the first listener is added but before the
  // publish that uses it.
  ListenerId second = 0;
  n.addListener([&] {
    order.push_back(1);
    n.removeListener(second);
    n.addListener([&] { order.push_back(3); });
  });
  second = n.addListener([&] { order.push_back(2); });
  // During this pass the first listener removes the second, which has not run yet, and adds a
  // third, so only 1 is recorded.
  n.publishState(1);
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_EQ(n.state(), 1);
}

TEST(AppNotifier, ThrowingListenerEndsThePass) {
  Plain n;
  bool later = false;
  n.addListener([] { throw std::runtime_error("boom"); });
  n.addListener([&] { later = true; });
  // The listener's exception comes out of publishState itself, and the listener after it is not
  // called.
  EXPECT_THROW(n.publishState(2), std::runtime_error);
  EXPECT_FALSE(later);
}

TEST(FakeClock, FiresTimersInTimeOrder) {
  FakeClock clock(0);
  std::vector<int> fired;
  auto a = clock.schedule(25, false, [&] { fired.push_back(25); });
  auto b = clock.schedule(10, true, [&] { fired.push_back(10); });
  // The repeating timer is due at 10, 20 and 30 and the single one at 25; the next, at 40, lies
  // beyond 35.
  clock.advance(35);
  EXPECT_EQ(fired, (std::vector<int>{10, 10, 25, 10}));
  // Destroying the handle cancels the timer; otherwise it would fire ten more times, from 40 to
  // 130.
  b.reset();
  clock.advance(100);
  EXPECT_EQ(fired.size(), 4u);
  EXPECT_EQ(clock.nowMillis(), 135);
}

}  // namespace
}  // namespace lumora
