#include "app/ui/indicators.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVariantAnimation>

#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

ProgressRing::ProgressRing(double diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), spin_(new QVariantAnimation(this)) {
  spin_->setStartValue(0.0);
  spin_->setEndValue(1.0);
  spin_->setDuration(1400);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  setAccessibleName(QStringLiteral("progress"));
}

void ProgressRing::setValue(std::optional<double> fraction) {
  value_ = fraction;
  syncMotion();
  update();
}

bool ProgressRing::spinning() const {
  return spin_->state() == QAbstractAnimation::Running;
}

QSize ProgressRing::sizeHint() const {
  const int d = int(std::ceil(diameter_));
  return QSize(d, d);
}

void ProgressRing::syncMotion() {
  const bool want = !value_ && isVisible() && !MotionWatch::reduced();
  if (want && !spinning()) {
    spin_->start();
  } else if (!want && spinning()) {
    spin_->stop();
  }
  update();
}

void ProgressRing::showEvent(QShowEvent*) {
  syncMotion();
}

void ProgressRing::hideEvent(QHideEvent*) {
  syncMotion();
}

void ProgressRing::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const double stroke = std::max(2.5, diameter_ / 10);
  const double d = std::min<double>(std::min(width(), height()), diameter_) - stroke;
  const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
  p.setPen(QPen(kit::rgba(pal.accentSoft), stroke));
  p.drawEllipse(r);
  QPen arc(kit::rgba(pal.accent), stroke, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  if (value_) {
    const double f = std::clamp(*value_, 0.0, 1.0);
    p.drawArc(r, 90 * 16, -int(f * 360 * 16));
  } else {
    const double phase = spinning() ? spin_->currentValue().toDouble() : 0.0;
    p.drawArc(r, int((90 - phase * 360) * 16), -90 * 16);
  }
}

SkeletonBlock::SkeletonBlock(QSize size, double radius, QWidget* parent)
    : QWidget(parent), size_(size), radius_(radius), sweep_(new QVariantAnimation(this)) {
  sweep_->setStartValue(0.0);
  sweep_->setEndValue(1.0);
  sweep_->setDuration(durations::kSkeletonSweep);
  sweep_->setLoopCount(-1);
  connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

bool SkeletonBlock::animating() const {
  return sweep_->state() == QAbstractAnimation::Running;
}

void SkeletonBlock::syncMotion() {
  const bool want = isVisible() && !MotionWatch::reduced();
  if (want && !animating()) {
    sweep_->start();
  } else if (!want && animating()) {
    sweep_->stop();
  }
  update();
}

void SkeletonBlock::showEvent(QShowEvent*) {
  syncMotion();
}

void SkeletonBlock::hideEvent(QHideEvent*) {
  syncMotion();
}

void SkeletonBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppPalette pal = appPaletteOf(this);
  const QRectF r(rect());
  if (!animating()) {
    kit::fillRounded(p, r, radius_, kit::rgba(pal.skeletonBase));
    return;
  }
  // The sweep runs from alignment (-1, -0.3) to (1, 0.3), starting half a width before.
  const double v = sweep_->currentValue().toDouble();
  const double shift = (-0.5 + 2.0 * v) * r.width();
  QLinearGradient g(QPointF(shift - r.width() * 0.5, r.height() * 0.35),
                    QPointF(shift + r.width() * 0.5, r.height() * 0.65));
  g.setColorAt(0.0, kit::rgba(pal.skeletonBase));
  g.setColorAt(0.5, kit::rgba(pal.skeletonHighlight));
  g.setColorAt(1.0, kit::rgba(pal.skeletonBase));
  g.setSpread(QGradient::PadSpread);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawRoundedRect(r, radius_, radius_);
}

}  // namespace lumora
