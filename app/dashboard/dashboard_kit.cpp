/*
 * Paints and sizes small widgets that dashboard screens share, and wraps content in a modal
 * dialog. The widgets hold plain values and draw from them on each paint; where they need theme
 * colours, they look them up at that moment. A dialog is built from the inside out: its width is
 * fitted to the host, DialogFrame takes its height from the content at that width, and the overlay
 * receives the finished frame. Content can later close its own dialog by walking up its parents to
 * the overlay.
 */
#include "app/dashboard/dashboard_kit.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/overlays.h"

namespace lumora {

TextStyle dashboardText(const QWidget* widget, double size, int weight, QRgb colour) {
  TextStyle s = appThemeOf(widget).textTheme.bodyMedium;
  s.size = size;
  s.weight = weight;
  s.color = colour;
  return s;
}

RoundIconButton::RoundIconButton(Icon icon, const QString& tooltip, double size, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), size_(size) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(sizeHint());
}

void RoundIconButton::setColours(QRgb icon, QRgb fill) {
  iconColour_ = icon;
  fill_ = fill;
  update();
}

// Disabling the button blocks clicks while work runs. The null check on the ring means repeated
// calls with the same value add no second ring.
void RoundIconButton::setBusy(bool busy) {
  busy_ = busy;
  setEnabled(!busy);
  if (busy && !spinner_) {
    auto* ring = new ProgressRing(18, this);
    ring->setValue(std::nullopt);
    ring->setStyle(appPaletteOf(this).accent, std::nullopt, 2);
    ring->setGeometry((width() - 18) / 2, (height() - 18) / 2, 18, 18);
    ring->show();
    spinner_ = ring;
  } else if (!busy && spinner_) {
    spinner_->deleteLater();
    spinner_ = nullptr;
  }
  update();
}

QSize RoundIconButton::sizeHint() const {
  const int s = int(std::ceil(size_));
  return QSize(s, s);
}

void RoundIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const QRectF box = QRectF(rect());
  // A fill set through setColours replaces the hover tint, which appears just on an enabled button
  // without one.
  if (fill_) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit::rgba(*fill_));
    p.drawEllipse(box);
  } else if (underMouse() && isEnabled()) {
    p.setPen(Qt::NoPen);
    p.setBrush(kit::withOpacity(pal.textPrimary, 0.06));
    p.drawEllipse(box);
  }
  if (!busy_) {
    kit::drawIcon(p, box, icon_, size_ * 0.56, kit::rgba(iconColour_.value_or(pal.textSecondary)));
  }
}

IconMark::IconMark(Icon icon, double size, QRgb colour, bool outlined, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), colour_(colour), outlined_(outlined) {
  const int s = int(std::ceil(size));
  setFixedSize(s, s);
  // Clicks pass through to the widget underneath, so a mark may sit on a button.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::drawIcon(p, QRectF(rect()), icon_, size_, kit::rgba(colour_), outlined_);
}

PaintedBlock::PaintedBlock(int height, Paint paint, QWidget* parent)
    : QWidget(parent), paint_(std::move(paint)) {
  setFixedHeight(height);
}

void PaintedBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // paint_ must hold a callable, since calling an empty std::function throws.
  paint_(p, QRectF(rect()), appPaletteOf(this));
}

void paintFlameBadge(QPainter& p, const QRectF& box, bool lit, const AppPalette& pal) {
  const double radius = box.width() * 0.3;
  if (lit) {
    QLinearGradient g(box.topLeft(), box.bottomRight());
    g.setColorAt(0, kit::rgba(0xFFF59E0B));
    g.setColorAt(1, kit::rgba(pal.accent));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(box, radius, radius);
    kit::drawIcon(p, box, dashboard_icons::kFlame, box.width() * 0.58, Qt::white);
  } else {
    kit::fillRounded(p, box, radius, kit::withOpacity(pal.accent, 0.12));
    kit::drawIcon(p, box, dashboard_icons::kFlame, box.width() * 0.58, kit::rgba(pal.accent));
  }
}

// The search starts at the widget itself and stops at the nearest overlay, so an outer one stays
// open. With null or no overlay it does nothing.
void closeEnclosingOverlay(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* overlay = qobject_cast<ModalOverlay*>(w)) {
      overlay->dismiss();
      return;
    }
  }
}

namespace {

void clearBackground(QWidget* w) {
  w->setAutoFillBackground(false);
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, Qt::transparent);
  pal.setColor(QPalette::Base, Qt::transparent);
  w->setPalette(pal);
}

// The dialog's surface: rounded, with the content in a scroll area when it does not fit.
class DialogFrame : public QWidget {
 public:
  // The scroll area takes ownership of the content. Content 700 px tall over a 600 px host gets a
  // frame of 600 - 48 = 552 px and scrolls. The room does not drop below 200 px, and without a
  // host the natural height is used.
  DialogFrame(QWidget* host, QWidget* content, int width) : QWidget(host), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clearBackground(scroll);
    clearBackground(scroll->viewport());
    // QScrollArea::setWidget turns automatic filling back on, so the transparent palette is what
    // keeps the painted surface visible.
    clearBackground(content);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    const int natural = content->hasHeightForWidth() ? content->heightForWidth(width)
                                                     : content->sizeHint().height();
    const int room = host ? std::max(200, host->height() - 48) : natural;
    setFixedSize(width, std::min(natural, room));
  }
  QSize sizeHint() const override { return size(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const AppPalette pal = appPaletteOf(this);
    kit::fillRounded(p, QRectF(rect()), 24, kit::rgba(pal.surface), kit::rgba(pal.border), 1);
  }

 private:
  QWidget* content_;
};

}  // namespace

void makeTransparent(QWidget* w) {
  clearBackground(w);
  if (auto* area = qobject_cast<QScrollArea*>(w)) {
    clearBackground(area->viewport());
  }
}

// With maxWidth 460, a 400 px host gives 352, a 1000 px host 460 and a 280 px host the floor of
// 260. maxWidth must be at least 260, because std::clamp is undefined when its bounds cross.
int dashboardDialogWidth(const QWidget* host, int maxWidth) {
  return host ? std::clamp(host->width() - 48, 260, maxWidth) : maxWidth;
}

ModalOverlay* openDashboardDialog(QWidget* host, QWidget* content, int maxWidth) {
  auto* frame = new DialogFrame(host, content, dashboardDialogWidth(host, maxWidth));
  return new ModalOverlay(host, frame, ModalOverlay::Placement::centre, true);
}

}  // namespace lumora
