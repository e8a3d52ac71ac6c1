/*
 * Implements two self-painting indicators, a progress ring and a placeholder block with a moving
 * highlight, along with the rounded outline the block fills. Each widget owns an endless 0 to 1
 * animation that only requests repaints; the paint event reads the current value. Whether the loop
 * runs is decided in syncMotion alone, which is called again on show, on hide and when the motion
 * setting changes. A hidden widget or reduced motion therefore keeps the loop from running.
 */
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
  // -1 repeats until stopped; one pass of 1.4 seconds is one turn of the arc.
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  setAccessibleName(QStringLiteral("progress"));
}

// An empty fraction means progress of unknown extent, shown as a turning quarter arc; a number
// stops the loop.
void ProgressRing::setValue(std::optional<double> fraction) {
  value_ = fraction;
  syncMotion();
  update();
}

// Replaces all the palette defaults together. An empty track then means that no track is drawn.
void ProgressRing::setStyle(QRgb arc, std::optional<QRgb> track, double stroke) {
  style_ = Style{arc, track, stroke};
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
  syncLoop(spin_, !value_ && isVisible() && !MotionWatch::reduced());
  // Once the loop has stopped it requests no more repaints, so the still state has to be requested
  // here.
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
  const double stroke = style_ ? style_->stroke : std::max(2.5, diameter_ / 10);
  // The pen is centred on the outline, so the stroke is subtracted to keep the outer edge within
  // the diameter: 40 with a stroke of 4 gives 36.
  const double d = std::min<double>(std::min(width(), height()), diameter_) - stroke;
  const QRectF r((width() - d) / 2, (height() - d) / 2, d, d);
  const std::optional<QRgb> track = style_ ? style_->track : std::optional<QRgb>(pal.accentSoft);
  if (track) {
    p.setPen(QPen(kit::rgba(*track), stroke));
    p.drawEllipse(r);
  }
  QPen arc(kit::rgba(style_ ? style_->arc : pal.accent), stroke, Qt::SolidLine, Qt::RoundCap);
  p.setPen(arc);
  if (value_) {
    const double f = std::clamp(*value_, 0.0, 1.0);
    // drawArc counts sixteenths of a degree, counterclockwise from three o'clock. The arc starts
    // at the top and runs clockwise: 0.25 gives a span of -1440.
    p.drawArc(r, 90 * 16, -int(f * 360 * 16));
  } else {
    // When the loop is not running, the phase is 0 and the quarter arc rests between twelve and
    // three o'clock.
    const double phase = spinning() ? spin_->currentValue().toDouble() : 0.0;
    p.drawArc(r, int((90 - phase * 360) * 16), -90 * 16);
  }
}

QPainterPath CornerRadii::path(const QRectF& r) const {
  // Half the shorter side is the most that two neighbouring corners can share: in 100 by 16 a
  // radius of 12 becomes 8. The rectangle must not have a negative size, as std::clamp needs
  // ordered bounds.
  const double limit = std::min(r.width(), r.height()) / 2;
  const auto clampR = [limit](double v) { return std::clamp(v, 0.0, limit); };
  const double tl = clampR(topLeft), tr = clampR(topRight), br = clampR(bottomRight),
               bl = clampR(bottomLeft);
  QPainterPath p;
  p.moveTo(r.left() + tl, r.top());
  p.lineTo(r.right() - tr, r.top());
  // The outline runs clockwise, each arc inside a square of twice its radius. With radius 0 the
  // square is null, arcTo adds nothing and the corner stays sharp.
  p.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
  p.lineTo(r.right(), r.bottom() - br);
  p.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
  p.lineTo(r.left() + bl, r.bottom());
  p.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
  p.lineTo(r.left(), r.top() + tl);
  p.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
  p.closeSubpath();
  return p;
}

SkeletonBlock::SkeletonBlock(std::optional<double> width, std::optional<double> height,
                             CornerRadii radii, QWidget* parent)
    : QWidget(parent),
      width_(width),
      height_(height),
      radii_(radii),
      sweep_(new QVariantAnimation(this)) {
  sweep_->setStartValue(0.0);
  sweep_->setEndValue(1.0);
  sweep_->setDuration(durations::kSkeletonSweep);
  sweep_->setLoopCount(-1);
  connect(sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  // A given dimension is fixed at the size hint; a missing one stretches with the layout, and its
  // hint is only a starting size.
  setSizePolicy(width_ ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                height_ ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}

SkeletonBlock::SkeletonBlock(QSize size, double radius, QWidget* parent)
    : SkeletonBlock(double(size.width()), double(size.height()), CornerRadii(radius), parent) {}

QSize SkeletonBlock::sizeHint() const {
  return QSize(int(std::ceil(width_.value_or(100))), int(std::ceil(height_.value_or(16))));
}

bool SkeletonBlock::animating() const {
  return sweep_->state() == QAbstractAnimation::Running;
}

void SkeletonBlock::syncMotion() {
  syncLoop(sweep_, isVisible() && !MotionWatch::reduced());
  update();
}

void SkeletonBlock::showEvent(QShowEvent*) {
  syncMotion();
}

void SkeletonBlock::hideEvent(QHideEvent*) {
  syncMotion();
}

void SkeletonBlock::paintFrame(QPainter& p, double t) const {
  const AppPalette pal = appPaletteOf(this);
  const QRectF r(rect());
  // The gradient runs from alignment 3t - 2.5 to 3t - 0.5 (-1 the left edge, 1 the right);
  // beyond its ends the base colour continues.
  const auto xAt = [&r](double alignment) { return r.left() + (alignment + 1) / 2 * r.width(); };
  // The highlight sits midway between the two ends, so it travels from a quarter width left of the
  // block to a quarter width right of it: for a width of 200, from -50 to 250.
  QLinearGradient g(QPointF(xAt(3 * t - 2.5), 0), QPointF(xAt(3 * t - 0.5), 0));
  g.setColorAt(0.0, kit::rgba(pal.skeletonBase));
  g.setColorAt(0.5, kit::rgba(pal.skeletonHighlight));
  g.setColorAt(1.0, kit::rgba(pal.skeletonBase));
  g.setSpread(QGradient::PadSpread);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.fillPath(radii_.path(r), g);
  p.restore();
}

void SkeletonBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Without the loop the block is a flat base colour, not a frozen highlight.
  if (!animating()) {
    p.setRenderHint(QPainter::Antialiasing);
    p.fillPath(radii_.path(QRectF(rect())), kit::rgba(appPaletteOf(this).skeletonBase));
    return;
  }
  paintFrame(p, sweep_->currentValue().toDouble());
}

}  // namespace lumora
