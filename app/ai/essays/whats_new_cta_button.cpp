/*
 * Paints a gradient push button by hand and slides its arrow while the pointer is over it. Enter
 * and leave events go through setHovered, which animates the shift or resets it under reduced
 * motion. Each change of the shift schedules a repaint, and paintEvent reads the current value to
 * place the arrow. sizeHint and paintEvent share one label style and one set of spacing constants,
 * so the row drawn fits the size asked for.
 */
#include "app/ai/essays/whats_new_cta_button.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

constexpr double kPadX = 20;
constexpr double kPadY = 12;
constexpr double kGap = 8;
constexpr double kIcon = 16;
constexpr double kRadius = 13;

TextStyle labelStyle(const QWidget* w) {
  return appThemeOf(w).textTheme.labelLarge.withSize(14).withWeight(800).withColor(0xFFFFFFFF);
}

}  // namespace

WhatsNewCtaButton::WhatsNewCtaButton(const QString& label, std::function<void()> onTap,
                                     QWidget* parent)
    : QAbstractButton(parent), onTap_(std::move(onTap)), shift_(new AnimatedValue(0, this)) {
  setObjectName(QStringLiteral("whats_new_cta_btn"));
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  connect(shift_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (onTap_) {
      onTap_();
    }
  });
  // Covers reduced motion being turned on in mid-hover: the arrow drops to rest at once. hovered_
  // is left alone, so the hover tint stays, and turning motion back on moves nothing until the
  // next enter event.
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this](bool reduced) {
    if (reduced) {
      shift_->jumpTo(0);
    }
  });
}

double WhatsNewCtaButton::arrowShift() const {
  return shift_->value();
}

void WhatsNewCtaButton::setHovered(bool hovered) {
  hovered_ = hovered;
  if (MotionWatch::reduced()) {
    shift_->jumpTo(0);
    return;
  }
  // The duration is passed in microseconds: 180 ms becomes 180000.
  shift_->animateTo(hovered ? kArrowShift : 0, std::int64_t(kArrowShiftMs) * 1000,
                    curves::kEaseOutCubic);
}

void WhatsNewCtaButton::enterEvent(QEnterEvent* e) {
  setHovered(true);
  QAbstractButton::enterEvent(e);
}

void WhatsNewCtaButton::leaveEvent(QEvent* e) {
  setHovered(false);
  QAbstractButton::leaveEvent(e);
}

QSize WhatsNewCtaButton::sizeHint() const {
  const TextStyle style = labelStyle(this);
  // A label 100 wide gives 20 + 100 + 8 + 16 + 20 = 164. Rounding up below keeps a fractional text
  // width from being cut.
  const double w = kPadX + kit::textWidth(style, text()) + kGap + kIcon + kPadX;
  const double h = kPadY + std::max(kit::lineHeight(style), kIcon) + kPadY;
  return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void WhatsNewCtaButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  QLinearGradient fill(r.topLeft(), r.bottomRight());
  fill.setColorAt(0, QColor::fromRgba(0xFFB85D00));
  fill.setColorAt(1, QColor::fromRgba(0xFF8C4400));
  QPainterPath shape;
  shape.addRoundedRect(r, kRadius, kRadius);
  p.fillPath(shape, fill);
  // Pressed wins over hovered, so the two tints are never laid over each other.
  if (isDown()) {
    p.fillPath(shape, QColor(0, 0, 0, 30));
  } else if (hovered_) {
    p.fillPath(shape, QColor(255, 255, 255, 18));
  }
  if (hasFocus()) {
    p.setPen(QPen(QColor(255, 255, 255, 160), 2));
    p.drawRoundedRect(r.adjusted(2, 2, -2, -2), kRadius - 2, kRadius - 2);
  }

  // The label and the arrow, centred as one row; the arrow on the end side.
  const TextStyle style = labelStyle(this);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // A button narrower than its hint shrinks the label, not the arrow: at width 120 the label gets
  // 120 - 40 - 8 - 16 = 56, and never less than 0.
  const double textW =
      std::min(kit::textWidth(style, text()), std::max(0.0, r.width() - 2 * kPadX - kGap - kIcon));
  const double rowW = textW + kGap + kIcon;
  const double startX = (r.width() - rowW) / 2;
  const double lineH = kit::lineHeight(style);
  // At width 164 with a label of 100, startX is 20. Left to right the label starts at 20 and the
  // arrow at 128; right to left they start at 44 and 20.
  const QRectF textRect(rtl ? r.width() - startX - textW : startX, (r.height() - lineH) / 2, textW,
                        lineH);
  p.setLayoutDirection(layoutDirection());
  kit::drawText(p, textRect, style, text(), Qt::AlignCenter, QColor(Qt::white));
  const double shift = arrowShift() * (rtl ? -1 : 1);
  const double iconX = rtl ? textRect.left() - kGap - kIcon : textRect.right() + kGap;
  kit::drawIcon(p, QRectF(iconX + shift, (r.height() - kIcon) / 2, kIcon, kIcon),
                lineDirectionIcon(Icon::arrowForward, rtl), kIcon, QColor(Qt::white));
}

}  // namespace lumora
