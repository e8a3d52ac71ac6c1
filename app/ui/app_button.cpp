#include "app/ui/app_button.h"

#include <QEvent>
#include <QPainter>

#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

const ButtonTheme& buttonTheme(const AppTheme& theme, AppButton::Kind kind) {
  switch (kind) {
    case AppButton::Kind::filled:
      return theme.components.filled;
    case AppButton::Kind::outlined:
      return theme.components.outlined;
    case AppButton::Kind::text:
      break;
  }
  return theme.components.text;
}

constexpr double kIconSize = 18;
constexpr double kIconGap = 8;

}  // namespace

AppButton::AppButton(Kind kind, const QString& label, QWidget* parent)
    : QAbstractButton(parent), kind_(kind) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void AppButton::setLeadingIcon(std::optional<Icon> icon) {
  icon_ = icon;
  updateGeometry();
  update();
}

QSize AppButton::sizeHint() const {
  const ButtonTheme& b = buttonTheme(appThemeOf(this), kind_);
  double w = kit::textWidth(b.text, text()) + 2 * b.paddingH;
  if (icon_) {
    w += kIconSize + kIconGap;
  }
  const double h = std::max(kit::lineHeight(b.text) + 2 * b.paddingV, b.minHeight);
  return QSizeF(std::ceil(w), std::ceil(h)).toSize();
}

void AppButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& theme = appThemeOf(this);
  const ButtonTheme& b = buttonTheme(theme, kind_);
  const QRectF r = QRectF(rect());
  const bool enabled = isEnabled();
  // Without colours of its own for the disabled state the button fades as a whole.
  const bool ownDisabled = b.disabledBackground || b.disabledForeground;
  p.setOpacity(enabled || ownDisabled ? 1.0 : 0.38);
  const QRgb background = enabled || !b.disabledBackground ? b.background : *b.disabledBackground;
  kit::fillRounded(p, r, b.radius, background ? kit::rgba(background) : QColor(),
                   b.side.width > 0 ? kit::rgba(b.side.color) : QColor(), b.side.width);
  // State layer: the foreground at low opacity on hover and press.
  const double layer = isDown() ? 0.12 : (hovered_ ? 0.08 : 0.0);
  if (layer > 0 && enabled) {
    kit::fillRounded(p, r, b.radius, kit::withOpacity(b.foreground, layer));
  }
  if (hasFocus()) {
    const AppPalette pal = paletteOfTheme(theme);
    kit::fillRounded(p, r.adjusted(-0.5, -0.5, 0.5, 0.5), b.radius + 1, QColor(),
                     kit::rgba(pal.focusRing), 2);
  }
  const QColor fg =
      kit::rgba(enabled || !b.disabledForeground ? b.foreground : *b.disabledForeground);
  const double contentW = kit::textWidth(b.text, text()) + (icon_ ? kIconSize + kIconGap : 0);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  double x = std::max(b.paddingH, (r.width() - contentW) / 2);
  if (icon_) {
    const QRectF iconRect = kit::mirrored(
        QRectF(x, (r.height() - kIconSize) / 2, kIconSize, kIconSize), r.width(), rtl);
    kit::drawIcon(p, iconRect, *icon_, kIconSize, fg);
    x += kIconSize + kIconGap;
  }
  const QRectF textRect = kit::mirrored(
      QRectF(x, 0, std::max(0.0, r.width() - x - b.paddingH * 0.5), r.height()), r.width(), rtl);
  kit::drawText(p, textRect, b.text, text(), Qt::AlignLeading | Qt::AlignVCenter, fg);
}

bool AppButton::event(QEvent* e) {
  if (e->type() == QEvent::Polish) {
    // The theme decides whether the button takes the full width it is given.
    const bool full = buttonTheme(appThemeOf(this), kind_).fullWidth;
    setSizePolicy(full ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Fixed);
  }
  return QAbstractButton::event(e);
}

void AppButton::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void AppButton::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

}  // namespace lumora
