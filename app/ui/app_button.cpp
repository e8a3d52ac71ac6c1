/*
 * Measures and paints a push button straight from the theme, with at most one leading item before
 * the label: the busy ring, a picture or an icon, in that order of precedence. The setters store
 * state and ask for a new layout and a repaint; sizeHint and paintEvent then read that state and
 * look the theme up afresh. Both rely on leadingWidth, so its sums have to match the steps by
 * which painting moves from the leading item to the label. The ring is a child widget that
 * paintEvent places.
 */
#include "app/ui/app_button.h"

#include <QEvent>
#include <QPainter>

#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

// The text kind leaves the switch and shares the final return, so a value outside the enumeration
// would also get the text theme.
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
constexpr double kRingSize = 17;
constexpr double kRingGap = 10;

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

void AppButton::setLeadingPixmap(const QPixmap& pixmap, double size) {
  pixmap_ = pixmap;
  // A size above 0 is what leadingWidth and paintEvent test, so a null pixmap removes the picture
  // and lets an icon set earlier show again.
  pixmapSize_ = pixmap.isNull() ? 0 : size;
  updateGeometry();
  update();
}

// The ring is made at the first busy label and then kept, hidden while there is none; the button
// owns it as its parent. Enabling follows the label alone, so a call with none enables the button
// even if a caller had disabled it before.
void AppButton::setBusy(std::optional<QString> label) {
  busyLabel_ = std::move(label);
  if (busyLabel_ && !ring_) {
    ring_ = new ProgressRing(kRingSize, this);
    ring_->setStyle(buttonTheme(appThemeOf(this), kind_).foreground, std::nullopt, 2);
  }
  if (ring_) {
    ring_->setVisible(busyLabel_.has_value());
  }
  setEnabled(!busyLabel_);
  updateGeometry();
  update();
}

// The gap is included: 17 + 10 = 27 for the ring, 18 + 8 = 26 for an icon, the size plus 10 for a
// picture. Each sum must equal what paintEvent adds to x in the matching branch, or the content
// drifts off centre.
double AppButton::leadingWidth() const {
  if (busyLabel_) {
    return kRingSize + kRingGap;
  }
  if (pixmapSize_ > 0) {
    return pixmapSize_ + kIconGap + 2;
  }
  return icon_ ? kIconSize + kIconGap : 0;
}

QSize AppButton::sizeHint() const {
  const ButtonTheme& b = buttonTheme(appThemeOf(this), kind_);
  // A text 60 wide with a paddingH of 16 and an icon gives 60 + 32 + 26 = 118. The busy label is
  // measured in place of the text, so the width can change when busy starts or ends.
  double w = kit::textWidth(b.text, busyLabel_.value_or(text())) + 2 * b.paddingH + leadingWidth();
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
  // A theme that sets just one of the two disabled colours keeps the normal one for the other,
  // without the fade.
  const QRgb background = enabled || !b.disabledBackground ? b.background : *b.disabledBackground;
  kit::fillRounded(p, r, b.radius, background ? kit::rgba(background) : QColor(),
                   b.side.width > 0 ? kit::rgba(b.side.color) : QColor(), b.side.width);
  // State layer: the foreground at low opacity on hover and press.
  const double layer = isDown() ? 0.12 : (hovered_ ? 0.08 : 0.0);
  // The enabled test is needed because hovered_ can still be true when the button is disabled
  // under the pointer.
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
  const QString label = busyLabel_.value_or(text());
  const double contentW = kit::textWidth(b.text, label) + leadingWidth();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // x runs from the left as if the line did too; each rectangle is mirrored on its own for
  // right-to-left. In a width of 200, a text of 60 with an icon makes 86, so x starts at 57, the
  // label at 83, and 57 stays free after it.
  double x = std::max(b.paddingH, (r.width() - contentW) / 2);
  if (busyLabel_) {
    // setBusy creates the ring whenever it stores a label, so ring_ is not null here. Styling it
    // at each paint carries a changed theme over to it.
    ring_->setStyle(b.foreground, std::nullopt, 2);
    ring_->setGeometry(
        kit::mirrored(QRectF(x, (r.height() - kRingSize) / 2, kRingSize, kRingSize), r.width(), rtl)
            .toRect());
    x += kRingSize + kRingGap;
  } else if (pixmapSize_ > 0) {
    const QRectF pixRect = kit::mirrored(
        QRectF(x, (r.height() - pixmapSize_) / 2, pixmapSize_, pixmapSize_), r.width(), rtl);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawPixmap(pixRect, pixmap_, QRectF(pixmap_.rect()));
    x += pixmapSize_ + kIconGap + 2;
  } else if (icon_) {
    const QRectF iconRect = kit::mirrored(
        QRectF(x, (r.height() - kIconSize) / 2, kIconSize, kIconSize), r.width(), rtl);
    kit::drawIcon(p, iconRect, lineDirectionIcon(*icon_, rtl), kIconSize, fg);
    x += kIconSize + kIconGap;
  }
  // The label's own width, so the content stays centred whichever way the line runs.
  const double textW =
      std::min(kit::textWidth(b.text, label), std::max(0.0, r.width() - x - b.paddingH * 0.5));
  // The label gives way when space is short: with a width of 100, a paddingH of 16, no leading
  // item and a text of 90, x is 16 and the label gets 100 - 16 - 8 = 76.
  const QRectF textRect = kit::mirrored(QRectF(x, 0, textW, r.height()), r.width(), rtl);
  kit::drawText(p, textRect, b.text, label,
                (rtl ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter, fg);
}

// Polish arrives before the button is first shown, early enough for the layout to use the policy.
// The event still goes to the base class, which handles the rest.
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
