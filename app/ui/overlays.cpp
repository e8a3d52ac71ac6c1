/*
 * Lays modal content and short messages over a host widget. One animated presence value from 0 to
 * 1 drives an overlay's barrier, the slide of its sheet and an optional effect on the content.
 * Closing runs the value back to 0, and only then does the overlay report its dismissal and delete
 * itself. Overlays and snack bars are children of the host and follow its size through an event
 * filter.
 */
#include "app/ui/overlays.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

// Puts a rounded panel with a drag handle around the sheet's content. The margins are 24 on each
// side, 28 above and 12 below, hence the 48 and 40 in the size methods, which must change together
// with resizeEvent(). Content of 300 by 200 gives 348 by 240.
class SheetFrame : public QWidget {
 public:
  explicit SheetFrame(QWidget* content) : content_(content) { content->setParent(this); }
  QSize sizeHint() const override {
    const QSize c = content_->sizeHint();
    return QSize(c.width() + 48, c.height() + 40);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const int inner = content_->hasHeightForWidth() ? content_->heightForWidth(w - 48)
                                                    : content_->sizeHint().height();
    return inner + 40;
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    content_->setGeometry(24, 28, width() - 48, height() - 40);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    QPainterPath path;
    const QRectF r(rect());
    // The path runs 20 pixels past the bottom edge, so the lower round corners are cut off and
    // only the upper ones show.
    path.addRoundedRect(r.adjusted(0, 0, 0, 20), 20, 20);
    p.fillPath(path, kit::rgba(pal.surface));
    p.fillRect(QRectF(r.center().x() - 18, 10, 36, 4), kit::rgba(pal.borderStrong));
  }

 private:
  QWidget* content_;
};

}  // namespace

ModalOverlay::ModalOverlay(QWidget* host, QWidget* content, Placement placement, bool dismissible)
    : ModalOverlay(host, content, styleFor(placement), dismissible) {}

ModalOverlay::Style ModalOverlay::styleFor(Placement placement) {
  Style style;
  style.placement = placement;
  return style;
}

ModalOverlay::ModalOverlay(QWidget* host, QWidget* content, Style style, bool dismissible)
    : QWidget(host),
      content_(content),
      placement_(style.placement),
      style_(std::move(style)),
      dismissible_(dismissible),
      presence_(new AnimatedValue(0.0, this)) {
  if (!style_.barrierLabel.isEmpty()) {
    setAccessibleName(style_.barrierLabel);
  }
  // Keeps mouse events that nothing here handles from passing on to the host behind.
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  content_->setParent(this);
  host->installEventFilter(this);
  connect(presence_, &AnimatedValue::valueChanged, this, [this](double t) {
    if (style_.contentFrame && content_) {
      MotionEffect::of(content_)->setFrame(t >= 1 ? MotionEffect::Frame{} : style_.contentFrame(t));
    }
    place();
    update();
  });
  connect(presence_, &AnimatedValue::finished, this, [this] {
    // The entrance and the exit share this signal, so the flag tells them apart; without it the
    // overlay would vanish once fully open.
    if (closing_) {
      emit dismissed();
      deleteLater();
    }
  });
  setGeometry(host->rect());
  place();
  QWidget::show();
  raise();
  content_->show();
  setFocus();
  if (style_.contentFrame) {
    MotionEffect::of(content_)->setFrame(style_.contentFrame(0));
  }
  // The duration is widened before it is multiplied by 1000, so the product cannot overflow an
  // int.
  presence_->animateTo(1.0, std::int64_t(style_.enterMs) * 1000, style_.enterCurve);
}

double ModalOverlay::presence() const {
  return presence_->value();
}

// A repeated call does nothing, so the exit is not restarted. Code may call this even when the
// user cannot dismiss the overlay.
void ModalOverlay::dismiss() {
  if (closing_) {
    return;
  }
  closing_ = true;
  presence_->animateTo(0.0, std::int64_t(style_.exitMs) * 1000, style_.exitCurve);
}

// Runs at every animation step and host resize. Only the two sheet placements move with the
// presence value.
void ModalOverlay::place() {
  if (!content_) {
    return;
  }
  const double t = presence_->value();
  if (placement_ == Placement::centre) {
    QSize s = content_->sizeHint().boundedTo(size() - QSize(48, 48));
    if (content_->hasHeightForWidth()) {
      s.setHeight(std::min(content_->heightForWidth(s.width()), height() - 48));
    }
    content_->setGeometry(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s));
  } else if (placement_ == Placement::fill) {
    content_->setGeometry(rect());
  } else if (placement_ == Placement::fullSheet) {
    const int w = std::min(width(), 640);
    const int h = std::min(content_->heightForWidth(w), height());
    // The top edge slides up from the bottom. In a host 800 high, a sheet of 400 starts at 800, is
    // at 700 when the presence is 0.25, and rests at 400.
    const int y = height() - int(std::round(h * t));
    content_->setGeometry((width() - w) / 2, y, w, h);
  } else {
    const int w = std::min(width(), 640);
    // At most nine tenths of the host's height, so part of the barrier stays visible above: 720 of
    // 800.
    const int h = std::min(
        content_->hasHeightForWidth() ? content_->heightForWidth(w) : content_->sizeHint().height(),
        int(height() * 0.9));
    const int y = height() - int(std::round(h * t));
    content_->setGeometry((width() - w) / 2, y, w, h);
  }
}

void ModalOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor barrier = QColor::fromRgba(style_.barrier);
  // The three factors multiply, and the clamp keeps the result in the range an alpha may have even
  // if one of them strays outside it.
  barrier.setAlphaF(
      std::clamp(barrier.alphaF() * style_.barrierOpacity * presence_->value(), 0.0, 1.0));
  p.fillRect(rect(), barrier);
}

void ModalOverlay::mousePressEvent(QMouseEvent* e) {
  // Both the content's geometry and the event position are in the overlay's coordinates, so they
  // compare directly.
  if (dismissible_ && content_ && !content_->geometry().contains(e->position().toPoint())) {
    dismiss();
  }
}

void ModalOverlay::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && dismissible_) {
    dismiss();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    place();
  }
  return QWidget::eventFilter(watched, event);
}

ModalOverlay* showBottomSheet(QWidget* host, QWidget* content, bool dismissible) {
  // The frame becomes the content's parent, and the overlay then becomes the frame's, so deleting
  // the overlay deletes all three.
  auto* frame = new SheetFrame(content);
  return new ModalOverlay(host, frame, ModalOverlay::Placement::bottomSheet, dismissible);
}

SnackBar* SnackBar::show(QWidget* host, const QString& message, int durationMs) {
  auto* bar = new SnackBar(host, message);
  // With the bar as the timer's context, the call is dropped if the host destroys the bar first.
  QTimer::singleShot(durationMs, bar, [bar] { bar->deleteLater(); });
  return bar;
}

SnackBar* SnackBar::show(QWidget* host, const QString& message, QColor background, int durationMs) {
  SnackBar* bar = show(host, message, durationMs);
  bar->background_ = background;
  bar->update();
  return bar;
}

SnackBar::SnackBar(QWidget* host, const QString& message) : QWidget(host), message_(message) {
  // Clicks pass through the bar to whatever lies beneath it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAccessibleName(message);
  host->installEventFilter(this);
  place();
  QWidget::show();
  raise();
}

void SnackBar::place() {
  QWidget* host = parentWidget();
  const AppTheme& t = appThemeOf(host);
  const int w = std::min(host->width() - 32, 560);
  // The 32 and the 28 below are twice the insets of 16 and 14 in paintEvent() and must stay in
  // step, or the text wraps differently from what was measured. A host 400 wide gives a bar of 368
  // and text of 336.
  const int textH =
      int(std::ceil(kit::wrappedHeight(t.components.snackBar.content, message_, w - 32)));
  const int h = textH + 28;
  setGeometry((host->width() - w) / 2, host->height() - h - 16, w, h);
}

void SnackBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  kit::fillRounded(p, QRectF(rect()), t.components.snackBar.radius,
                   background_.value_or(kit::rgba(t.components.snackBar.background)));
  p.setLayoutDirection(layoutDirection());
  // A bar with its own background gets white text; otherwise an invalid colour is passed.
  kit::drawWrapped(p, QRectF(rect()).adjusted(16, 14, -16, -14), t.components.snackBar.content,
                   message_, Qt::AlignLeading | Qt::AlignTop,
                   background_ ? QColor(Qt::white) : QColor());
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    place();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace lumora
