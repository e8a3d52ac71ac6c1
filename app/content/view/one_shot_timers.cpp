/*
 * Runs a callback once after a delay, on a QTimer owned by the returned handle, which the caller
 * must keep until then.
 */
#include "app/content/view/one_shot_timers.h"

#include <QObject>
#include <QTimer>

namespace velmark {

namespace {

class QtTimers : public OneShotTimers {
 public:
  Handle start(int milliseconds, std::function<void()> fire) override {
    // Deletion is deferred because the callback may drop the last handle while the timer is still
    // emitting.
    auto timer = std::shared_ptr<QTimer>(new QTimer, [](QTimer* t) { t->deleteLater(); });
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
    timer->start(milliseconds);
    return timer;
  }
};

}  // namespace

std::shared_ptr<OneShotTimers> OneShotTimers::system() {
  static const auto timers = std::make_shared<QtTimers>();
  return timers;
}

}  // namespace velmark
