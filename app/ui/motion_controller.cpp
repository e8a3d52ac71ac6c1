/*
 * Moves a value between 0 and 1 with one reused linear animation, as a single pass or an endless
 * loop. Each new start rebuilds the key frames, loop count and duration, and the mode tells the
 * shared finished handler whether an end counts as completion.
 */
#include "app/ui/motion_controller.h"

#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/ui/motion.h"

namespace lumora {

MotionController::MotionController(int durationMs, QObject* parent)
    : QObject(parent),
      animation_(new QVariantAnimation(this)),
      durationMs_(std::max(1, durationMs)) {
  animation_->setEasingCurve(QEasingCurve::Linear);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { set(v.toDouble()); });
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    if (mode_ == Mode::once) {
      set(1.0);
      emit completed();
    }
  });
}

bool MotionController::running() const {
  return animation_->state() != QAbstractAnimation::Stopped;
}

void MotionController::setDuration(int ms) {
  durationMs_ = std::max(1, ms);
}

void MotionController::forward(double from) {
  from = std::clamp(from, 0.0, 1.0);
  // Stops before mode_ changes: Qt can emit finished() when an endless loop is stopped, and with
  // the mode already at once the handler would report a false completion.
  animation_->stop();
  mode_ = Mode::once;
  // Drops the middle key that a back-and-forth loop leaves behind.
  animation_->setKeyValues({});
  animation_->setStartValue(from);
  animation_->setEndValue(1.0);
  animation_->setLoopCount(1);
  // From 0.75 with 400 ms, the rest takes 100 ms.
  const int ms = int(std::lround(durationMs_ * (1 - from)));
  if (ms <= 0) {
    set(1.0);
    emit completed();
    return;
  }
  animation_->setDuration(ms);
  set(from);
  animation_->start();
  holdIfOffstage(animation_);
}

void MotionController::repeat(bool reverse) {
  const Mode mode = reverse ? Mode::repeatReverse : Mode::repeat;
  if (running() && mode_ == mode) {
    return;
  }
  const double from = value_;
  animation_->stop();
  mode_ = mode;
  animation_->setKeyValues({});
  animation_->setLoopCount(-1);
  if (reverse) {
    // One loop is the whole round trip, so each way keeps durationMs_.
    animation_->setDuration(2 * durationMs_);
    animation_->setStartValue(0.0);
    animation_->setKeyValueAt(0.5, 1.0);
    animation_->setEndValue(0.0);
  } else {
    animation_->setDuration(durationMs_);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
  }
  // Starting resets the time to 0, so the seek has to follow. In a plain 400 ms loop, 0.25 seeks
  // to 100 and 1.0 wraps to 0.
  animation_->start();
  // Continue from where the value stands (on the way up for a back-and-forth loop).
  animation_->setCurrentTime(int(std::lround(from * durationMs_)) % animation_->duration());
  set(from);
  holdIfOffstage(animation_);
}

void MotionController::stopAt(double value) {
  animation_->stop();
  set(value);
}

void MotionController::set(double v) {
  if (v == value_) {
    return;
  }
  value_ = v;
  emit valueChanged(v);
}

}  // namespace lumora
