/*
 * Turns drags on the handle and wheel turns over the scroll area into a new share of the host's
 * height. Both come in through one event filter and end in setExtent(), which limits the share,
 * requests a new layout or asks to be closed. The sheet never closes itself; showDraggableSheet()
 * connects its request to the overlay.
 */
#include "app/ui/draggable_sheet.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"

namespace lumora {

DraggableSheet::DraggableSheet(QWidget* content, Extents extents, QWidget* parent)
    : QWidget(parent), content_(content), extents_(extents), extent_(extents.initial) {
  content_->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

double DraggableSheet::hostHeight() const {
  if (parentWidget()) {
    return parentWidget()->height();
  }
  // Stands in until the sheet has a parent, so that size hints and drags have a height to work
  // with.
  return 800;
}

int DraggableSheet::heightForWidth(int) const {
  return int(std::round(extent_ * hostHeight()));
}

QSize DraggableSheet::sizeHint() const {
  return QSize(640, heightForWidth(640));
}

// Above the maximum the share is capped. Below the minimum it stays as it was and closeRequested()
// goes out, once only, because closing_ is never reset.
void DraggableSheet::setExtent(double extent) {
  const double clamped = std::min(extent, extents_.maximum);
  if (clamped < extents_.minimum) {
    if (!closing_) {
      closing_ = true;
      emit closeRequested();
    }
    return;
  }
  if (clamped == extent_) {
    return;
  }
  extent_ = clamped;
  updateGeometry();
  if (auto* overlay = qobject_cast<ModalOverlay*>(parentWidget())) {
    overlay->relayout();
  }
  emit extentChanged(extent_);
}

void DraggableSheet::dragBy(double dy) {
  const double h = hostHeight();
  if (h <= 0) {
    return;
  }
  // Dragging down shrinks the sheet: 50 pixels on a host 1000 high take 0.82 to 0.77.
  setExtent(extent_ - dy / h);
}

void DraggableSheet::setDragHandle(QWidget* handle) {
  handle_ = handle;
  handle->installEventFilter(this);
  handle->setCursor(Qt::SizeVerCursor);
}

void DraggableSheet::setScrollArea(QAbstractScrollArea* area) {
  area_ = area;
  area->viewport()->installEventFilter(this);
}

bool DraggableSheet::eventFilter(QObject* watched, QEvent* event) {
  const bool mouseEvent = event->type() == QEvent::MouseButtonPress ||
                          event->type() == QEvent::MouseMove ||
                          event->type() == QEvent::MouseButtonRelease;
  if (handle_ && watched == handle_ && mouseEvent) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
          dragging_ = true;
          // Global coordinates, because the handle moves with the sheet and local ones would shift
          // under the pointer.
          dragY_ = mouse->globalPosition().y();
        }
        break;
      case QEvent::MouseMove:
        if (dragging_) {
          const double y = mouse->globalPosition().y();
          dragBy(y - dragY_);
          dragY_ = y;
        }
        break;
      case QEvent::MouseButtonRelease:
        dragging_ = false;
        break;
      default:
        break;
    }
  } else if (area_ && watched == area_->viewport() && event->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    // A standard wheel notch reports 120 units; finer devices give fractions.
    const double notches = wheel->angleDelta().y() / 120.0;
    QScrollBar* bar = area_->verticalScrollBar();
    if (notches > 0 && bar->value() <= bar->minimum()) {
      dragBy(notches * kWheelStep);
      // Consumes the event, so the content does not scroll as well.
      return true;
    }
    if (notches < 0 && extent_ < extents_.maximum) {
      // Notches are negative here, so the share grows: one notch on a host of 800 adds 48 / 800 =
      // 0.06. The cap keeps it at the maximum, after which the content scrolls.
      setExtent(std::min(extents_.maximum, extent_ - notches * kWheelStep / hostHeight()));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DraggableSheet::resizeEvent(QResizeEvent*) {
  content_->setGeometry(rect());
}

void DraggableSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  QPainterPath path;
  // Extends the shape below the widget, where its lower corners are clipped, so only the top looks
  // rounded.
  path.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, kTopRadius), kTopRadius, kTopRadius);
  p.fillPath(path, kit::rgba(t.scaffoldBackground));
}

ModalOverlay* showDraggableSheet(QWidget* host, DraggableSheet* sheet) {
  auto* overlay = new ModalOverlay(host, sheet, ModalOverlay::Placement::fullSheet);
  QObject::connect(sheet, &DraggableSheet::closeRequested, overlay, &ModalOverlay::dismiss);
  return overlay;
}

}  // namespace lumora
