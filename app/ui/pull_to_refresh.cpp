/*
 * Turns mouse, touch and wheel input on a scroll area's viewport into one pull distance, and that
 * distance into the ring's fill and position. The event filter feeds pullBy with half of each
 * movement, and release then decides whether a refresh starts. Once it has started, new pulls are
 * refused until the owner calls setRefreshing(false).
 */
#include "app/ui/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QTouchEvent>
#include <QWheelEvent>

#include <algorithm>

#include "app/ui/indicators.h"

namespace lumora {

namespace {
constexpr double kRingSize = 32;
}  // namespace

PullToRefresh::PullToRefresh(QAbstractScrollArea* area) : QObject(area), area_(area) {
  ring_ = new ProgressRing(kRingSize, area);
  ring_->setObjectName(QStringLiteral("pull-to-refresh"));
  ring_->setAttribute(Qt::WA_TransparentForMouseEvents);
  ring_->hide();
  // A wheel has no letting go, so 180 ms without another step counts as one; each step that pulls
  // restarts the wait.
  wheelEnd_ = new QTimer(this);
  wheelEnd_->setSingleShot(true);
  wheelEnd_->setInterval(180);
  connect(wheelEnd_, &QTimer::timeout, this, &PullToRefresh::release);
  viewport_ = area->viewport();
  area->installEventFilter(this);
  viewport_->installEventFilter(this);
  area->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
}

bool PullToRefresh::atTop() const {
  return area_ && area_->verticalScrollBar()->value() <= area_->verticalScrollBar()->minimum();
}

void PullToRefresh::place() {
  if (!area_) {
    return;
  }
  // While refreshing, pull_ is normally back at 0, so the threshold stands in for it: 72 puts the
  // ring's top at int(43.2 - 24) = 19, and a full pull of 120 puts it at 48.
  const double travel = refreshing_ ? kThreshold : std::min(pull_, kMaxPull);
  const int y = int(travel * 0.6 - kRingSize + 8);
  ring_->move((area_->width() - int(kRingSize)) / 2, std::max(-int(kRingSize), y));
  ring_->raise();
}

void PullToRefresh::pullBy(double dy) {
  if (refreshing_ || !area_) {
    return;
  }
  // A pull starts only downwards and from the top; once under way it follows both directions, so
  // moving back up shrinks it to 0.
  if (pull_ <= 0 && (dy <= 0 || !atTop())) {
    return;
  }
  pull_ = std::clamp(pull_ + dy, 0.0, kMaxPull);
  ring_->setValue(std::min(1.0, pull_ / kThreshold));
  ring_->setVisible(pull_ > 0);
  place();
}

void PullToRefresh::release() {
  // Decided before pull_ is cleared. The refreshing state is set before the signal, so a slot that
  // finishes at once and calls setRefreshing(false) has the last word.
  const bool fire = pull_ >= kThreshold && !refreshing_;
  pull_ = 0;
  dragging_ = false;
  if (fire) {
    setRefreshing(true);
    emit refreshRequested();
    return;
  }
  if (!refreshing_) {
    ring_->hide();
  }
}

void PullToRefresh::setRefreshing(bool refreshing) {
  refreshing_ = refreshing;
  if (refreshing) {
    ring_->setValue(std::nullopt);
    ring_->show();
    place();
  } else if (pull_ <= 0) {
    ring_->hide();
  }
}

bool PullToRefresh::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Resize:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Wheel:
      break;
    default:
      return false;  // also every event of an area being torn down
  }
  if (!area_) {
    return false;
  }
  if (watched == area_ && event->type() == QEvent::Resize) {
    place();
    return false;
  }
  if (watched != viewport_) {
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (e->button() == Qt::LeftButton && atTop()) {
        dragging_ = true;
        last_ = e->position();
      }
      break;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (dragging_) {
        // Halved, so reaching the threshold of 72 takes 144 pixels of drag. The move is swallowed
        // only while something is pulled.
        pullBy((e->position().y() - last_.y()) * 0.5);
        last_ = e->position();
        return pull_ > 0;
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      if (dragging_) {
        const bool pulled = pull_ > 0;
        release();
        return pulled;
      }
      break;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
      auto* e = static_cast<QTouchEvent*>(event);
      if (e->points().isEmpty()) {
        break;
      }
      const QPointF at = e->points().first().position();
      if (event->type() == QEvent::TouchBegin) {
        dragging_ = atTop();
        last_ = at;
      } else if (event->type() == QEvent::TouchUpdate && dragging_) {
        pullBy((at.y() - last_.y()) * 0.5);
        last_ = at;
      } else if (event->type() == QEvent::TouchEnd) {
        release();
      }
      // Accepting the begin is what makes Qt deliver the later updates and the end of this touch
      // here.
      event->accept();
      return true;
    }
    case QEvent::Wheel: {
      auto* e = static_cast<QWheelEvent*>(event);
      // Devices without pixel deltas report angles: a usual notch of 120 becomes 30 and pulls 15
      // after halving, so five notches pass the threshold.
      const double dy = e->pixelDelta().isNull() ? e->angleDelta().y() / 4.0 : e->pixelDelta().y();
      if (dy > 0 && atTop()) {
        pullBy(dy * 0.5);
        wheelEnd_->start();
        return true;
      }
      if (pull_ > 0 && dy < 0) {
        pullBy(dy * 0.5);
        wheelEnd_->start();
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace lumora
