/*
 * Shows a list of choices in a popup window beside an anchor widget and hands the picked value to
 * a callback. Opening measures the items, places the window and gives it the focus. Mouse and
 * keyboard then share one highlighted index, where -1 means none, and painting reads it. A pick
 * closes the menu before the callback runs, while Escape or a release outside closes it without a
 * callback. Closing also deletes the menu, so a pointer to it must not be kept beyond that.
 */
#include "app/ui/app_popup_menu.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

constexpr int kPadH = 16;
constexpr int kIconSize = 20;
constexpr int kGap = 12;
constexpr int kMinWidth = 180;
constexpr int kVerticalPad = 6;

TextStyle itemStyle(const AppTheme& t) {
  return t.textTheme.bodyLarge.withSize(14.5);
}

}  // namespace

QPoint popupPosition(QSize size, const QRect& anchor, const QRect& window, bool rightToLeft,
                     bool alignEnd) {
  // Right-to-left swaps start and end, so the right edges line up when exactly one of the two
  // flags is set.
  const bool fromRight = rightToLeft != alignEnd;
  int x = fromRight ? anchor.right() + 1 - size.width() : anchor.left();
  int y = anchor.bottom() + 1 + 4;
  // Moves above only if the menu fits there too. For a menu 108 high, an anchor at top 500 with
  // height 40 and a window from 0 to 600, y starts at 544, would end at 652, and so becomes 500 -
  // 4 - 108 = 388.
  if (y + size.height() > window.bottom() + 1 && anchor.top() - 4 - size.height() >= window.top()) {
    y = anchor.top() - 4 - size.height();
  }
  // std::clamp needs its lower bound not to exceed the upper one. The inner max ensures that when
  // the menu is larger than the window, which pins it to the left or top edge.
  x = std::clamp(x, window.left(), std::max(window.left(), window.right() + 1 - size.width()));
  y = std::clamp(y, window.top(), std::max(window.top(), window.bottom() + 1 - size.height()));
  return QPoint(x, y);
}

AppPopupMenu::AppPopupMenu(QWidget* anchor, std::vector<Item> items,
                           std::function<void(const QString&)> chosen)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint),
      anchor_(anchor),
      items_(std::move(items)),
      chosen_(std::move(chosen)) {
  setObjectName(QStringLiteral("popup-menu"));
  setAttribute(Qt::WA_DeleteOnClose);
  // Without tracking, move events would arrive only while a button is held, and hovering would
  // highlight nothing.
  setMouseTracking(true);
  // A window does not inherit the direction of its parent widget, so it is copied from the anchor.
  setLayoutDirection(anchor->layoutDirection());
  setFocusPolicy(Qt::StrongFocus);
}

AppPopupMenu* AppPopupMenu::open(QWidget* anchor, std::vector<Item> items,
                                 std::function<void(const QString&)> chosen) {
  auto* menu = new AppPopupMenu(anchor, std::move(items), std::move(chosen));
  // The size must be set before the move, because the position depends on it.
  menu->resize(menu->sizeHint());
  QWidget* window = anchor->window();
  const QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
  const QRect at(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  menu->move(
      popupPosition(menu->size(), at, inside, anchor->layoutDirection() == Qt::RightToLeft, true));
  menu->show();
  menu->setFocus(Qt::PopupFocusReason);
  return menu;
}

QSize AppPopupMenu::sizeHint() const {
  const TextStyle s = itemStyle(appThemeOf(anchor_));
  double w = kMinWidth;
  for (const Item& item : items_) {
    // With an icon and a label 150 wide this gives 32 + 32 + 150 + 2 = 216, while narrow items
    // fall back to kMinWidth. Three items make a height of 3 * 48 + 12 = 156.
    w = std::max(
        w, 2.0 * kPadH + (item.icon ? kIconSize + kGap : 0) + kit::textWidth(s, item.label) + 2);
  }
  return QSize(int(std::ceil(w)), int(items_.size()) * kItemHeight + 2 * kVerticalPad);
}

QRect AppPopupMenu::itemRect(int index) const {
  // One pixel stays free on each side so that the highlight does not paint over the border.
  return QRect(1, kVerticalPad + index * kItemHeight, width() - 2, kItemHeight);
}

void AppPopupMenu::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setLayoutDirection(layoutDirection());
  const AppTheme& t = appThemeOf(anchor_);
  const AppPalette pal = paletteOfTheme(t);
  p.fillRect(rect(), kit::rgba(pal.surfaceRaised));
  p.setPen(QPen(kit::rgba(pal.borderStrong), 1));
  // The half-pixel inset centres the one-pixel pen on whole pixels and keeps it inside the widget.
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  const TextStyle s = itemStyle(t);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  for (int i = 0; i < int(items_.size()); ++i) {
    const QRect r = itemRect(i);
    if (i == hot_) {
      p.fillRect(r, kit::rgba(pal.surfaceHighlight));
    }
    double x = kPadH;
    if (items_[std::size_t(i)].icon) {
      kit::drawIcon(p, kit::mirrored(QRectF(x, r.top(), kIconSize, r.height()), width(), rtl),
                    *items_[std::size_t(i)].icon, kIconSize, kit::rgba(pal.textSecondary));
      x += kIconSize + kGap;
    }
    kit::drawText(p,
                  kit::mirrored(QRectF(x, r.top(), width() - x - kPadH, r.height()), width(), rtl),
                  s, items_[std::size_t(i)].label, Qt::AlignLeading | Qt::AlignVCenter,
                  kit::rgba(pal.textPrimary));
  }
}

void AppPopupMenu::mouseMoveEvent(QMouseEvent* e) {
  int hot = -1;
  for (int i = 0; i < int(items_.size()); ++i) {
    if (itemRect(i).contains(e->position().toPoint())) {
      hot = i;
    }
  }
  if (hot != hot_) {
    hot_ = hot;
    update();
  }
}

void AppPopupMenu::leaveEvent(QEvent*) {
  // This also drops a highlight set with the arrow keys.
  hot_ = -1;
  update();
}

void AppPopupMenu::mouseReleaseEvent(QMouseEvent* e) {
  // An open popup also receives releases outside its own area. One inside but on the padding above
  // or below the items matches no item and leaves the menu open.
  if (!rect().contains(e->position().toPoint())) {
    close();
    return;
  }
  for (int i = 0; i < int(items_.size()); ++i) {
    if (itemRect(i).contains(e->position().toPoint())) {
      choose(i);
      return;
    }
  }
}

void AppPopupMenu::keyPressEvent(QKeyEvent* e) {
  const int n = int(items_.size());
  switch (e->key()) {
    case Qt::Key_Escape:
      close();
      return;
    case Qt::Key_Down:
      // From -1 this lands on the first item, and with three items it wraps from 2 to 0. The test
      // for n keeps an empty menu from dividing by zero.
      hot_ = n == 0 ? -1 : (hot_ + 1) % n;
      update();
      return;
    case Qt::Key_Up:
      hot_ = n == 0 ? -1 : (hot_ <= 0 ? n - 1 : hot_ - 1);
      update();
      return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      if (hot_ >= 0) {
        choose(hot_);
      }
      return;
    default:
      QWidget::keyPressEvent(e);
  }
}

void AppPopupMenu::choose(int index) {
  // The value and callback are copied first because close() schedules this object for deletion,
  // and the callback may run code that outlasts it.
  const QString value = items_[std::size_t(index)].value;
  const auto chosen = chosen_;
  close();
  if (chosen) {
    chosen(value);
  }
}

}  // namespace lumora
