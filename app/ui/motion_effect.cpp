/*
 * Draws a widget through a transformed picture of itself and moves that transform over time.
 * play() turns time fractions into frames, setFrame() stores each one and enables the effect only
 * if it changes something, and draw() applies it about the centre. A widget has room for one
 * graphics effect, so installing the opacity effect deletes a motion effect, and the reverse.
 */
#include "app/ui/motion_effect.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumora {

MotionEffect::MotionEffect(QObject* parent) : QGraphicsEffect(parent) {
  setEnabled(false);
}

void MotionEffect::setFrame(const Frame& frame) {
  frame_ = frame;
  const bool was = isEnabled();
  setEnabled(!frame.isIdentity());
  // Qt has to be told that boundingRectFor() may now give another result.
  updateBoundingRect();
  update();
  if (was && !isEnabled()) {
    repaintSubtree(qobject_cast<QWidget*>(parent()));
  }
}

void MotionEffect::stop() {
  if (animation_) {
    animation_->stop();
    animation_->deleteLater();
    animation_ = nullptr;
  }
  setFrame({});
}

void MotionEffect::play(int durationMs, std::function<Frame(double t)> frameAt) {
  // Also resets the frame to the identity, so a call that returns early under reduced motion
  // leaves the widget undistorted.
  stop();
  if (MotionWatch::reduced() || durationMs <= 0) {
    return;
  }
  animation_ = new QVariantAnimation(this);
  animation_->setStartValue(0.0);
  animation_->setEndValue(1.0);
  animation_->setDuration(durationMs);
  connect(animation_, &QVariantAnimation::valueChanged, this,
          [this, frameAt](const QVariant& v) { setFrame(frameAt(v.toDouble())); });
  QVariantAnimation* running = animation_;
  connect(animation_, &QVariantAnimation::finished, this, [this, running] {
    // Ignores an animation that a newer play() has replaced. The current one is still emitting
    // here, so it is freed later instead of at once.
    if (animation_ == running) {
      animation_->deleteLater();
      animation_ = nullptr;
      setFrame({});
    }
  });
  // Applied before start(), so an entrance stands at opacity 0 from the outset.
  setFrame(frameAt(0));
  animation_->start();
  holdIfOffstage(animation_);
}

MotionEffect* MotionEffect::of(QWidget* widget) {
  if (auto* effect = qobject_cast<MotionEffect*>(widget->graphicsEffect())) {
    return effect;
  }
  auto* effect = new MotionEffect(widget);
  widget->setGraphicsEffect(effect);
  return effect;
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const {
  if (frame_.isIdentity()) {
    return rect;
  }
  // Room for any turn and growth: the diagonal on every side.
  const double grow = std::max(1.0, frame_.scale);
  // A 30 by 40 widget has a diagonal of 50, so half is 25, or 37.5 at scale 1.5. Scales below 1
  // count as 1.
  const double half = std::hypot(rect.width(), rect.height()) / 2 * grow;
  const QPointF c = rect.center() + frame_.translation;
  return QRectF(c.x() - half, c.y() - half, 2 * half, 2 * half).united(rect);
}

void MotionEffect::draw(QPainter* painter) {
  if (frame_.isIdentity()) {
    drawSource(painter);
    return;
  }
  QPoint offset;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, NoPad);
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  painter->save();
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setOpacity(painter->opacity() * std::clamp(frame_.opacity, 0.0, 1.0));
  const QPointF c = source.center();
  // Read from the last call back: the picture's centre goes to the origin, is scaled and turned
  // there, then moves to its place. The translation is thus neither scaled nor rotated.
  painter->translate(c + frame_.translation);
  painter->rotate(frame_.rotation * 180 / std::numbers::pi);
  painter->scale(frame_.scale, frame_.scale);
  painter->translate(-c);
  painter->drawPixmap(offset, pixmap);
  painter->restore();
}

void setWidgetOpacity(QWidget* widget, double opacity) {
  if (!widget) {
    return;
  }
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  if (opacity >= 1.0) {
    if (effect) {
      // Setting null deletes the effect, so the widget paints directly again.
      widget->setGraphicsEffect(nullptr);
      repaintSubtree(widget);
    }
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(widget);
    widget->setGraphicsEffect(effect);
  }
  effect->setOpacity(std::clamp(opacity, 0.0, 1.0));
}

void repaintSubtree(QWidget* subtree) {
  if (!subtree) {
    return;
  }
  subtree->update();
  for (QWidget* w : subtree->findChildren<QWidget*>()) {
    if (w->isVisible()) {
      w->update();
    }
  }
}

namespace motions {

void shake(QWidget* widget, int durationMs, double hz, double radians, const CubicCurve& curve) {
  // 4 Hz over 500 ms makes 2 full swings, and the sine ends at 0. With 1.25 swings it would end at
  // the full angle and snap back when play() resets the frame.
  const double turns = hz * durationMs / 1000.0;
  MotionEffect::of(widget)->play(durationMs, [turns, radians, curve](double t) {
    MotionEffect::Frame f;
    f.rotation = std::sin(curve.transform(t) * 2 * std::numbers::pi * turns) * radians;
    return f;
  });
}

void scaleIn(QWidget* widget, double from, int durationMs, const CubicCurve& curve) {
  MotionEffect::of(widget)->play(durationMs, [from, curve](double t) {
    MotionEffect::Frame f;
    // From 0.8, half the progress gives 0.9. A curve that passes 1 takes the scale above 1 for a
    // moment.
    f.scale = from + (1 - from) * curve.transform(t);
    return f;
  });
}

void entrance(QWidget* widget) {
  QWidget* w = widget;
  MotionEffect::of(widget)->play(kEntranceMs, [w](double t) {
    MotionEffect::Frame f;
    f.opacity = t;
    // A 200 px high widget starts 6 px low and is 3 px low halfway. The height is read at each
    // frame, so a resize on the way is followed.
    f.translation = QPointF(0, 0.03 * w->height() * (1 - t));
    return f;
  });
}

}  // namespace motions
}  // namespace lumora
