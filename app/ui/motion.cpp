/*
 * Times and runs the interface's number animations. A CubicCurve is either solved directly or
 * handed to Qt as an easing curve, and AnimatedValue sends the frames of one QVariantAnimation
 * through a single setter that signals real changes only. Two outside states affect a run: the
 * reduced-motion setting, read when it starts, and the offstage mark on widgets, looked up along
 * the parent chain. An animation must therefore descend from the widget whose offstage state
 * should hold it.
 */
#include "app/ui/motion.h"

#include <QAnimationGroup>
#include <QPointF>
#include <QWidget>

#include <algorithm>
#include <cmath>

#include "app/core/motion_settings.h"

namespace lumora {

namespace {

double bezier(double a, double b, double t) {
  // One coordinate of the curve with end points 0 and 1.
  const double u = 1 - t;
  return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
}

// Derivative of bezier() in t, the divisor of the Newton step in transform().
double bezierSlope(double a, double b, double t) {
  const double u = 1 - t;
  return 3 * u * u * a + 6 * u * t * (b - a) + 3 * t * t * (1 - b);
}

constexpr char kOffstageProperty[] = "lumoraOffstage";
constexpr char kHeldProperty[] = "lumoraHeldOffstage";

void hold(QAbstractAnimation* animation) {
  // A group drives its members; only top-level animations are paused.
  if (animation->state() != QAbstractAnimation::Running ||
      qobject_cast<QAnimationGroup*>(animation->parent())) {
    return;
  }
  animation->pause();
  // The mark lets setOffstage() tell its own pauses from those made by other code, which it must
  // not resume.
  animation->setProperty(kHeldProperty, true);
}

}  // namespace

double CubicCurve::transform(double t) const {
  if (t <= 0) {
    return 0;
  }
  if (t >= 1) {
    return 1;
  }
  // Solve x(s) = t: Newton steps, then bisection when the slope is too flat.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double err = bezier(x1, x2, s) - t;
    if (std::abs(err) < 1e-7) {
      return bezier(y1, y2, s);
    }
    const double slope = bezierSlope(x1, x2, s);
    if (std::abs(slope) < 1e-6) {
      break;
    }
    s -= err / slope;
  }
  // Bisection starts afresh, since Newton may have left s outside 0..1. It needs x to rise with s,
  // which holds while x1 and x2 lie in 0..1.
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bezier(x1, x2, s);
    if (std::abs(x - t) < 1e-9) {
      break;
    }
    if (x < t) {
      lo = s;
    } else {
      hi = s;
    }
    s = (lo + hi) / 2;
  }
  return bezier(y1, y2, s);
}

QEasingCurve CubicCurve::easing() const {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // The spline begins at (0,0) by itself, so just the two control points and the end point are
  // added.
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

std::int64_t scaledDurationMicros(int fullMillis, double distance) {
  // With half of a 220 ms move left, this gives 220 * 1000 * 0.5 = 110000. The sign of the
  // distance does not matter.
  return std::llround(static_cast<double>(fullMillis) * 1000.0 * std::abs(distance));
}

MotionWatch& MotionWatch::instance() {
  static MotionWatch* watch = new MotionWatch();  // lives for the process
  return *watch;
}

bool MotionWatch::reduced() {
  return MotionSettings::reducedMotion();
}

void MotionWatch::setReduced(bool reduced) {
  const bool was = MotionSettings::reducedMotion();
  // Stored before the signal goes out, so a slot that calls reduced() reads the new setting.
  MotionSettings::setReducedMotion(reduced);
  if (was != reduced) {
    emit instance().changed(reduced);
  }
}

void setOffstage(QWidget* subtree, bool offstage) {
  if (!subtree || subtree->property(kOffstageProperty).toBool() == offstage) {
    return;
  }
  subtree->setProperty(kOffstageProperty, offstage ? QVariant(true) : QVariant());
  const auto animations = subtree->findChildren<QAbstractAnimation*>();
  for (QAbstractAnimation* a : animations) {
    if (offstage) {
      hold(a);
      continue;
    }
    // The subtree's own mark is already cleared here, so isOffstage() now finds only a marked
    // widget nested inside it or an ancestor.
    if (!a->property(kHeldProperty).toBool() || isOffstage(a)) {
      continue;
    }
    a->setProperty(kHeldProperty, QVariant());
    if (a->state() == QAbstractAnimation::Paused) {
      a->resume();
    }
  }
}

bool isOffstage(const QObject* object) {
  for (const QObject* o = object; o; o = o->parent()) {
    if (o->isWidgetType() && o->property(kOffstageProperty).toBool()) {
      return true;
    }
  }
  return false;
}

void holdIfOffstage(QAbstractAnimation* animation) {
  if (animation && isOffstage(animation)) {
    hold(animation);
  }
}

void syncLoop(QAbstractAnimation* loop, bool run) {
  const bool running = loop->state() == QAbstractAnimation::Running;
  if (run && !running) {
    loop->start();
    holdIfOffstage(loop);
  } else if (!run && running) {
    loop->stop();
  }
}

AnimatedValue::AnimatedValue(double initial, QObject* parent)
    : QObject(parent), animation_(new QVariantAnimation(this)), value_(initial), target_(initial) {
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& v) { set(v.toDouble()); });
  // Lands on the exact target before listeners hear finished().
  connect(animation_, &QVariantAnimation::finished, this, [this] {
    set(target_);
    emit finished();
  });
}

bool AnimatedValue::running() const {
  return animation_->state() != QAbstractAnimation::Stopped;
}

void AnimatedValue::animateTo(double target, std::int64_t durationMicros, const CubicCurve& curve) {
  run(value_, target, durationMicros, curve);
}

void AnimatedValue::run(double from, double target, std::int64_t durationMicros,
                        const CubicCurve& curve) {
  animation_->stop();
  target_ = target;
  // Rounds up to whole milliseconds: 110500 becomes 111, and a run of 1 microsecond still gets 1
  // ms instead of turning into a jump.
  const int ms = static_cast<int>((durationMicros + 999) / 1000);
  if (MotionWatch::reduced() || ms <= 0 || from == target) {
    set(target);
    // This finished() arrives before run() returns, so listeners have to be connected beforehand.
    emit finished();
    return;
  }
  set(from);
  animation_->setStartValue(from);
  animation_->setEndValue(target);
  animation_->setDuration(ms);
  animation_->setEasingCurve(curve.easing());
  animation_->start();
  // Comes after start() because hold() acts on a running animation only.
  holdIfOffstage(animation_);
}

void AnimatedValue::jumpTo(double v) {
  animation_->stop();
  target_ = v;
  set(v);
}

int AnimatedValue::currentDurationMs() const {
  return running() ? animation_->duration() : 0;
}

void AnimatedValue::set(double v) {
  if (v == value_) {
    return;
  }
  value_ = v;
  emit valueChanged(v);
}

}  // namespace lumora
