#include "app/ui/app_drop_down.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPainter>

#include "app/ui/kit_paint.h"

namespace lumora {

AppDropDown::AppDropDown(const QString& label, QStringList items, QWidget* parent)
    : QWidget(parent), label_(label), items_(std::move(items)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(label);
}

void AppDropDown::setCurrentIndex(int index) {
  if (index < -1 || index >= items_.size() || index == current_) {
    return;
  }
  current_ = index;
  update();
  emit currentIndexChanged(index);
}

void AppDropDown::setItems(QStringList items) {
  items_ = std::move(items);
  if (current_ >= items_.size()) {
    current_ = -1;
  }
  update();
}

QSize AppDropDown::sizeHint() const {
  const AppTheme& t = appThemeOf(this);
  const double h = 2 * t.components.input.contentPadding + kit::lineHeight(t.textTheme.bodyLarge);
  return QSize(240, static_cast<int>(std::ceil(h)));
}

void AppDropDown::openList() {
  QMenu menu(this);
  menu.setMinimumWidth(width());
  for (int i = 0; i < items_.size(); ++i) {
    QAction* a = menu.addAction(items_[i]);
    a->setCheckable(true);
    a->setChecked(i == current_);
    connect(a, &QAction::triggered, this, [this, i] { setCurrentIndex(i); });
  }
  menu.exec(mapToGlobal(QPoint(0, height())));
}

void AppDropDown::mousePressEvent(QMouseEvent*) {
  setFocus(Qt::MouseFocusReason);
  openList();
}

void AppDropDown::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
      e->key() == Qt::Key_Down) {
    openList();
    return;
  }
  QWidget::keyPressEvent(e);
}

void AppDropDown::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const InputTheme& in = t.components.input;
  const BorderSide side = hasFocus() ? in.focused : in.enabled;
  const QRectF r(rect());
  kit::fillRounded(p, r, in.radius, kit::rgba(in.fill), kit::rgba(side.color), side.width);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double pad = in.contentPadding;
  const QRectF textRect =
      kit::mirrored(QRectF(pad, 0, r.width() - 2 * pad - 24, r.height()), r.width(), rtl);
  if (current_ >= 0) {
    kit::drawText(p, textRect, t.textTheme.bodyLarge, items_[current_]);
  } else {
    kit::drawText(p, textRect, t.textTheme.bodyLarge, label_, Qt::AlignLeading | Qt::AlignVCenter,
                  kit::rgba(pal.textSecondary));
  }
  const QRectF iconRect =
      kit::mirrored(QRectF(r.width() - pad - 24, 0, 24, r.height()), r.width(), rtl);
  kit::drawIcon(p, iconRect, Icon::expandMore, 22, kit::rgba(pal.textSecondary));
}

}  // namespace lumora
