/*
 * Shows one picture that can be zoomed and dragged, fitted and centred at first. The state is a
 * zoom relative to the fitted size and an offset of the picture's centre from the widget's centre;
 * painting derives the target rectangle from these two. Wheel, double click and pinch go through
 * zoomBy, dragging moves the offset directly, and both end in clampOffset, which keeps the picture
 * from being pulled away from the edges. A new picture, from a loader or set directly, resets both
 * values.
 */
#include "app/ui/zoomable_image_view.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/network_image.h"

namespace lumora {

ZoomableImageView::ZoomableImageView(double maxCoverFactor, QWidget* parent)
    : QWidget(parent), maxCoverFactor_(maxCoverFactor) {
  setAttribute(Qt::WA_AcceptTouchEvents);
  setCursor(Qt::OpenHandCursor);
}

void ZoomableImageView::setUrl(const QString& url) {
  const QString key = url.trimmed();
  // A repeat of the same address is ignored once it has loaded or failed, so the current zoom
  // survives.
  if (key == url_ && (loaded() || failed_)) {
    return;
  }
  url_ = key;
  image_ = QImage();
  failed_ = false;
  resetZoom();
  // Each request takes a new number, and setImage raises it too. A late answer to an older request
  // then no longer matches and is dropped; the guarded pointer covers a view destroyed in the
  // meantime.
  const std::uint64_t generation = ++generation_;
  QPointer<ZoomableImageView> self(this);
  NetworkImageLoader::shared().load(key, this, [self, generation](NetworkImageResult result) {
    if (!self || self->generation_ != generation) {
      return;
    }
    self->image_ = result.image;
    self->failed_ = !result.ok();
    self->resetZoom();
  });
}

void ZoomableImageView::setImage(const QImage& image) {
  ++generation_;
  image_ = image;
  failed_ = image.isNull();
  resetZoom();
}

double ZoomableImageView::fitScale() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) {
    return 1;
  }
  // The smaller ratio shows the whole picture: 800 by 400 in a 400 by 300 view gives min(0.5,
  // 0.75) = 0.5.
  return std::min(double(width()) / image_.width(), double(height()) / image_.height());
}

double ZoomableImageView::maxScale() const {
  if (image_.isNull() || width() <= 0 || height() <= 0) {
    return 1;
  }
  const double cover =
      std::max(double(width()) / image_.width(), double(height()) / image_.height());
  // Never below the fitted scale, because std::clamp in zoomBy needs its lower bound not to exceed
  // the upper one.
  return std::max(fitScale(), cover * maxCoverFactor_);
}

void ZoomableImageView::zoomBy(double factor, QPointF anchor) {
  if (image_.isNull()) {
    return;
  }
  const double before = scale();
  const double after = std::clamp(before * factor, fitScale(), maxScale());
  zoom_ = after / fitScale();
  // The point under the anchor stays under it.
  const QPointF centre(width() / 2.0, height() / 2.0);
  // A point 100 pixels right of the picture's centre moves to 200 when the scale doubles, so the
  // offset shifts by -100. The ratio uses the clamped scale, so nothing moves once a limit is
  // reached.
  const QPointF fromCentre = anchor - centre - offset_;
  offset_ -= fromCentre * (after / before - 1);
  clampOffset();
  update();
}

void ZoomableImageView::resetZoom() {
  zoom_ = 1;
  offset_ = QPointF();
  update();
}

// The offset may reach half of what sticks out: 800 drawn pixels in a 400 pixel view allow 200
// either way. A side that fits allows 0 and is centred.
void ZoomableImageView::clampOffset() {
  const double s = scale();
  const double overX = std::max(0.0, (image_.width() * s - width()) / 2);
  const double overY = std::max(0.0, (image_.height() * s - height()) / 2);
  offset_.setX(std::clamp(offset_.x(), -overX, overX));
  offset_.setY(std::clamp(offset_.y(), -overY, overY));
}

QRectF ZoomableImageView::imageRect() const {
  const double s = scale();
  const QSizeF size(image_.width() * s, image_.height() * s);
  const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + offset_;
  return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(),
                size.height());
}

void ZoomableImageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!image_.isNull()) {
    p.drawImage(imageRect(), image_);
  } else if (failed_) {
    kit::drawIcon(p, QRectF(rect()), Icon::brokenImage, 40, QColor(255, 255, 255, 160));
  }
}

void ZoomableImageView::wheelEvent(QWheelEvent* event) {
  // One ordinary wheel notch is 120 units and scales by 1.2, two by 1.44. The power lets fine
  // touchpad steps add up and opposite steps cancel.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) {
    zoomBy(std::pow(1.2, steps), event->position());
  }
  event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragFrom_ = event->position();
    setCursor(Qt::ClosedHandCursor);
  }
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    return;
  }
  offset_ += event->position() - dragFrom_;
  // Moving the start point along makes each step relative to the last event, so turning back at an
  // edge takes effect at once.
  dragFrom_ = event->position();
  clampOffset();
  update();
}

void ZoomableImageView::mouseReleaseEvent(QMouseEvent*) {
  dragging_ = false;
  setCursor(Qt::OpenHandCursor);
}

void ZoomableImageView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The small margin absorbs rounding, so a picture that is practically fitted zooms in instead of
  // resetting.
  if (zoom_ > 1.001) {
    resetZoom();
  } else {
    zoomBy(2.5, event->position());
  }
}

bool ZoomableImageView::event(QEvent* event) {
  if (event->type() == QEvent::NativeGesture) {
    auto* gesture = static_cast<QNativeGestureEvent*>(event);
    if (gesture->gestureType() == Qt::ZoomNativeGesture) {
      // The gesture reports a change, not a total: 0.1 means 1.1 times the current scale.
      zoomBy(1 + gesture->value(), gesture->position());
      return true;
    }
  }
  return QWidget::event(event);
}

void ZoomableImageView::resizeEvent(QResizeEvent*) {
  // A larger view leaves less sticking out, so an offset that was allowed before may now be too
  // large.
  clampOffset();
}

}  // namespace lumora
