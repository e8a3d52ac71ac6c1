/*
 * Builds and paints the small views of the list screens: a card for empty lists, a tappable chip,
 * a number pill and a search field. Their boxes are drawn through the kit's painting steps, with
 * the palette looked up at paint time. The chip and the pill derive their fixed size from the same
 * text style they paint with, so the two must change together. The search field places its two
 * child widgets by hand and passes their signals on as its own.
 */
#include "app/ui/list_views.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora {
EmptyStateCard::EmptyStateCard(Icon icon, QRgb iconColour, const QString& title,
                               const QString& message, QWidget* parent, bool outlinedIcon)
    : QWidget(parent), title_(title), message_(message) {
  setObjectName(QStringLiteral("empty-state"));
  const AppPalette pal = appPaletteOf(parent);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 28, 24, 28);
  col->setSpacing(10);
  auto* square = new BoxFrame(this);
  square->setLook(withAlpha(iconColour, 0.12), QColor(), 0, 14);
  square->setFixedSize(52, 52);
  auto* inner = new QVBoxLayout(square);
  inner->setContentsMargins(0, 0, 0, 0);
  // The glyph of 28 in the fixed square of 52 leaves about 12 on each side.
  inner->addWidget(new IconGlyph(icon, 28, kit::rgba(iconColour), outlinedIcon, square), 0,
                   Qt::AlignCenter);
  col->addWidget(square, 0, Qt::AlignHCenter);
  auto* heading = styledLabel(title, bodyTextStyle(parent, 17, 800, pal.textPrimary), this, true);
  heading->setAlignment(Qt::AlignCenter);
  heading->setObjectName(QStringLiteral("empty-title"));
  col->addWidget(heading);
  auto* body =
      styledLabel(message, bodyTextStyle(parent, 13.5, 500, pal.textSecondary), this, true);
  body->setAlignment(Qt::AlignCenter);
  body->setObjectName(QStringLiteral("empty-message"));
  col->addWidget(body);
}

void EmptyStateCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 18, kit::rgba(pal.surface),
                   kit::rgba(pal.border), 1);
}

SelectChip::SelectChip(const QString& label, bool selected, std::function<void()> onTap,
                       QWidget* parent, double textSize, int weight)
    : QAbstractButton(parent), selected_(selected), textSize_(textSize), weight_(weight) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
  // A tap just runs the callback, which may be empty. selected_ is set at construction and is not
  // toggled here, so showing another selection takes a new chip.
  connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
    if (onTap) {
      onTap();
    }
  });
}

QSize SelectChip::sizeHint() const {
  // The colour is 0 because the style serves for measuring here. The padding comes to 14 at each
  // side and 7 above and below; rounding up keeps the painted label from being elided.
  const TextStyle s = bodyTextStyle(this, textSize_, weight_, 0);
  return QSize(int(std::ceil(kit::textWidth(s, text()) + 28)),
               int(std::ceil(kit::lineHeight(s) + 14)));
}

void SelectChip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (selected_) {
    kit::fillRounded(p, box, box.height() / 2, kit::rgba(pal.accentSoft), kit::rgba(pal.accent), 1);
  } else {
    kit::fillRounded(p, box, box.height() / 2,
                     kit::rgba(underMouse() ? pal.surfaceHighlight : pal.surface),
                     kit::rgba(pal.border), 1);
  }
  kit::drawText(
      p, QRectF(rect()),
      bodyTextStyle(this, textSize_, weight_, selected_ ? accentText(pal) : pal.textSecondary),
      text(), Qt::AlignCenter);
}

CountPill::CountPill(int count, QWidget* parent) : QWidget(parent), count_(count) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CountPill::sizeHint() const {
  const TextStyle s = monoNumberStyle(0, 12, 700);
  // Adds 8 at each side, with a floor of 26 so that short numbers still give a pill wider than its
  // height of 22. Text 7 wide makes 23 and is raised to 26; text 22 wide makes 38.
  const double w = kit::textWidth(s, QString::number(count_)) + 16;
  return QSize(int(std::ceil(std::max(w, 26.0))), 22);
}

void CountPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  kit::fillRounded(p, QRectF(rect()), height() / 2.0, kit::rgba(pal.accentSoft));
  kit::drawText(p, QRectF(rect()), monoNumberStyle(accentText(pal), 12, 700),
                QString::number(count_), Qt::AlignCenter);
}

SearchBox::SearchBox(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("search-box"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setFixedHeight(44);
  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("search-field"));
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  clear_ = new BarIconButton(Icon::close, QStringLiteral("Clear"), this);
  clear_->setObjectName(QStringLiteral("search-clear"));
  clear_->setIconSize(18);
  clear_->hide();
  // textChanged also fires when code sets the text, so the button's visibility stays right in that
  // case too.
  connect(edit_, &QLineEdit::textChanged, this,
          [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
  // textEdited fires for the user's edits but not for setText() or clear(). Listeners therefore
  // hear nothing when code fills the field, and need cleared() as well as edited() to follow the
  // user.
  connect(edit_, &QLineEdit::textEdited, this, [this](const QString& text) { emit edited(text); });
  connect(clear_, &QAbstractButton::clicked, this, [this] {
    // Emptying the field first hides the button through textChanged, and receivers of cleared()
    // already find an empty text.
    edit_->clear();
    emit cleared();
  });
  syncLook();
}

void SearchBox::setHint(const QString& hint) {
  edit_->setPlaceholderText(hint);
}

void SearchBox::syncLook() {
  const AppPalette pal = appPaletteOf(this);
  edit_->setFont(bodyTextStyle(this, 14, 500, pal.textPrimary).font());
  QPalette qp = edit_->palette();
  // The field's own background has to be transparent, or it would cover the rounded surface
  // painted behind it.
  qp.setColor(QPalette::Base, Qt::transparent);
  qp.setColor(QPalette::Text, kit::rgba(pal.textPrimary));
  qp.setColor(QPalette::PlaceholderText, kit::rgba(pal.textSecondary));
  edit_->setPalette(qp);
  clear_->setGlyph(Icon::close, kit::rgba(pal.textSecondary));
}

void SearchBox::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Setting the field's palette in syncLook() sends this event to the field, not to this widget,
  // so the call doesn't repeat itself.
  if (event->type() == QEvent::PaletteChange) {
    syncLook();
  }
}

void SearchBox::resizeEvent(QResizeEvent*) {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const int clear = 36;
  // At a width of 320 the text runs from 40 for 240 and the button from 280 for 36, which leaves 4
  // at the edge.
  QRect text(40, 4, width() - 40 - clear - 4, height() - 8);
  if (rtl) {
    text.moveLeft(width() - text.right() - 1);
  }
  edit_->setGeometry(text);
  QRect button(width() - clear - 4, (height() - clear) / 2, clear, clear);
  if (rtl) {
    // QRect::right() is the last pixel inside, hence the extra 1: the button ending at 315 of 320
    // moves to 320 - 315 - 1 = 4.
    button.moveLeft(width() - button.right() - 1);
  }
  clear_->setGeometry(button);
}

void SearchBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppPalette pal = appPaletteOf(this);
  const bool focused = edit_->hasFocus();
  kit::fillRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, kit::rgba(pal.surface),
                   kit::rgba(focused ? pal.accent : pal.border), focused ? 1.5 : 1);
  // The icon ends at 32, 8 before the text starts at 40; mirroring keeps the same gap in right to
  // left.
  const QRectF icon(12, (height() - 20) / 2.0, 20, 20);
  kit::drawIcon(p, kit::mirrored(icon, width(), layoutDirection() == Qt::RightToLeft),
                static_cast<Icon>(0xe8b6), 20, kit::rgba(pal.textSecondary));
}

}  // namespace lumora
