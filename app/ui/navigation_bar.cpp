/*
 * Paints two navigation controls: a bar of equally wide destinations and a sidebar button that
 * grows from a bare icon to an icon with a label. The bar does not select by itself: a click emits
 * the position, and the highlight moves once setSelectedIndex() is called. The sidebar button
 * fades its highlight with an animated selection amount, while its expansion is set from outside.
 * Positions are computed from left to right and then mirrored for right-to-left layouts.
 */
#include "app/ui/navigation_bar.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/shared_views.h"

namespace lumora {

NavigationBar::NavigationBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
}

void NavigationBar::setDestinations(QVector<NavigationDestination> destinations) {
  destinations_ = std::move(destinations);
  update();
}

void NavigationBar::setSelectedIndex(int index) {
  // The index is not checked against the list; one outside it highlights no destination.
  if (selected_ != index) {
    selected_ = index;
    update();
  }
}

QRect NavigationBar::destinationRect(int position) const {
  // At least 1, so an empty list does not divide by zero. With 4 destinations in 360 px each gets
  // 90 px, and position 1 starts at 90 before mirroring.
  const int n = std::max<int>(1, destinations_.size());
  const double w = double(width()) / n;
  QRectF r(position * w, 0, w, height());
  return kit::mirrored(r, width(), layoutDirection() == Qt::RightToLeft).toRect();
}

void NavigationBar::mouseReleaseEvent(QMouseEvent* e) {
  for (int i = 0; i < destinations_.size(); ++i) {
    // The point of release decides, and a destination that is already selected is reported too.
    // Returning at the first hit keeps it to one signal per click.
    if (destinationRect(i).contains(e->position().toPoint())) {
      emit destinationSelected(i);
      return;
    }
  }
}

void NavigationBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  p.fillRect(rect(), kit::rgba(pal.surface));
  p.fillRect(QRectF(0, 0, width(), 1), kit::rgba(pal.border));
  TextStyle label = t.textTheme.labelMedium;
  for (int i = 0; i < destinations_.size(); ++i) {
    const QRectF r = destinationRect(i);
    const bool sel = i == selected_;
    // In a destination from 0 to 90 the centre is 45, so the pill spans 13 to 77. It ends at y 38,
    // just above the label at 40.
    const QRectF pill(r.center().x() - 32, 8, 64, 30);
    if (sel) {
      kit::fillRounded(p, pill, 15, kit::rgba(pal.accentSoft));
    }
    kit::drawIcon(p, pill, destinations_[i].icon, 24,
                  kit::rgba(sel ? pal.accent : pal.textSecondary), !sel);
    TextStyle ls = label.withColor(sel ? pal.textPrimary : pal.textSecondary);
    if (sel) {
      ls.weight = 700;
    }
    kit::drawText(p, QRectF(r.left() + 2, 40, r.width() - 4, 18), ls, destinations_[i].label,
                  Qt::AlignCenter);
  }
}

// The selection animation is a child of the button, so it is freed with it and setOffstage() finds
// it when an ancestor is hidden.
SidebarItem::SidebarItem(Icon icon, const QString& label, bool newBadge, QWidget* parent)
    : QAbstractButton(parent),
      icon_(icon),
      badge_(newBadge),
      selection_(new AnimatedValue(0, this)) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setMinimumHeight(48);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(selection_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
}

void SidebarItem::setSelected(bool selected) {
  if (selected_ == selected) {
    return;
  }
  selected_ = selected;
  // Starts from the present amount, so a change of mind halfway turns around without a jump. The
  // duration stays at the full 180 ms whatever the distance.
  selection_->animateTo(selected ? 1.0 : 0.0, durations::kSidebarItem * 1000,
                        curves::kEaseOutCubic);
  // The label weight switches with selected_ at once, not with the animated amount, so it needs a
  // repaint of its own.
  update();
}

void SidebarItem::setExpansion(double t) {
  if (t != expansion_) {
    expansion_ = t;
    update();
  }
}

double SidebarItem::selectionAmount() const {
  return selection_->value();
}

void SidebarItem::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void SidebarItem::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

void SidebarItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const QRectF r = QRectF(rect()).adjusted(0, 0, 0, 0);
  const double s = selection_->value();
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (s > 0) {
    p.save();
    // Shadow and gradient fade together with the selection amount. The hover tint below waits
    // until that amount is back at 0.
    p.setOpacity(s);
    // Soft accent shadow under the selected entry.
    for (int i = 3; i >= 1; --i) {
      // The layers grow stronger from first to last: opacity 0.06, 0.12, then 0.18.
      kit::fillRounded(p, r.adjusted(2, 2 + i, -2, i * 0.5), 12,
                       kit::withOpacity(pal.accent, 0.06 * (4 - i)));
    }
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kit::rgba(pal.accent));
    g.setColorAt(1, kit::rgba(pal.accentStrong));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(r, 12, 12);
    p.restore();
  } else if (hovered_) {
    kit::fillRounded(p, r, 12, kit::withOpacity(pal.textPrimary, 0.06));
  }
  QColor fg = kit::rgba(pal.textSecondary);
  const QColor white(Qt::white);
  // Each channel moves towards white by the selection amount: 0.4 at half selection becomes 0.4 +
  // 0.6 * 0.5 = 0.7.
  fg = QColor::fromRgbF(fg.redF() + (white.redF() - fg.redF()) * s,
                        fg.greenF() + (white.greenF() - fg.greenF()) * s,
                        fg.blueF() + (white.blueF() - fg.blueF()) * s);
  // Collapsed: the icon centred; expanded: icon at the start, then the label area.
  const double collapsedX = (r.width() - 20) / 2;
  const double expandedX = 16;
  // For a 72 px wide item the icon starts at 26 when collapsed and 16 when expanded, so half
  // expansion puts it at 21.
  const double iconX = collapsedX + (expandedX - collapsedX) * std::clamp(expansion_, 0.0, 1.0);
  const QRectF iconRect =
      kit::mirrored(QRectF(iconX, (r.height() - 20) / 2, 20, 20), r.width(), rtl);
  if (rtl && mirrored_) {
    p.save();
    // Flips the icon about its own centre, so it keeps the place already mirrored in iconRect.
    p.translate(iconRect.center());
    p.scale(-1, 1);
    p.translate(-iconRect.center());
    kit::drawIcon(p, iconRect, icon_, 20, fg, !selected_);
    p.restore();
  } else {
    kit::drawIcon(p, iconRect, icon_, 20, fg, !selected_);
  }
  if (expansion_ > 0.01) {
    p.save();
    p.setOpacity(std::clamp(expansion_, 0.0, 1.0));
    // The label trails the icon by 12 px more when collapsed, 6 px at half expansion and none when
    // fully open.
    const double slide = (1 - expansion_) * 12;
    const double labelX = iconX + 20 + 12 + slide;
    // Goes negative while the item is too narrow for a label, which is why the widths below are
    // held at 0 or more.
    const double areaW = std::min(144.0, r.width() - labelX - 4);
    TextStyle ls = t.textTheme.labelLarge.withColor(fg.rgba());
    ls.weight = selected_ ? 800 : 600;
    // A badge takes 44 px from the label's room. In a fully expanded 200 px item the label starts
    // at 48 and has 144 px, or 100 px beside a badge.
    const double textW = std::min(kit::textWidth(ls, text()), badge_ ? areaW - 44 : areaW);
    p.setClipRect(
        kit::mirrored(QRectF(labelX, 0, std::max(0.0, areaW), r.height()), r.width(), rtl));
    kit::drawText(
        p, kit::mirrored(QRectF(labelX, 0, std::max(0.0, textW + 1), r.height()), r.width(), rtl),
        ls, text());
    if (badge_) {
      const QSizeF bs = NewBadge::badgeSize();
      // Follows the width the text really takes: a 60 px label starting at 48 puts the badge at
      // 116.
      const QRectF br(labelX + textW + 8, (r.height() - bs.height()) / 2, bs.width(), bs.height());
      paintNewBadge(p, kit::mirrored(br, r.width(), rtl), selected_);
    }
    p.restore();
  }
}

}  // namespace lumora
