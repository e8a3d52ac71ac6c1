/*
 * A field that shows the chosen item and opens a popup list to choose another. A mouse press or
 * one of the opening keys leads to openList, which builds a new list widget from items_, sizes and
 * places it, and gives it the keyboard focus. Choosing a row closes the list and goes through
 * setCurrentIndex, which stores the index, repaints and emits the signal. The list's delegate
 * reads the current index and the theme from the field, and breaks options with
 * dropDownOptionLines for measuring as well as painting.
 */
#include "app/ui/app_drop_down.h"

#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include "app/ui/app_popup_menu.h"
#include "app/ui/kit_paint.h"

namespace lumora {

namespace {

constexpr double kOptionPadH = 14;
constexpr double kOptionPadV = 9;
constexpr int kListMaxHeight = 320;

// Shared by measuring and painting in the delegate; a different size in one of them would make the
// rows too tall or too short for their text.
TextStyle optionStyle(const AppTheme& t) {
  return t.textTheme.bodyLarge.withSize(14.5);
}

// The delegate of the option list: each option on at most two lines, the second ending in an
// ellipsis when the text goes on.
class OptionDelegate : public QStyledItemDelegate {
 public:
  // The owner is only read, not owned. The delegate belongs to the list and the list to the field,
  // so the pointer stays valid for the delegate's lifetime.
  OptionDelegate(const AppDropDown* owner, QObject* parent)
      : QStyledItemDelegate(parent), owner_(owner) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The list is as wide as the field, also before it is laid out.
    const TextStyle s = optionStyle(appThemeOf(owner_));
    const int lines = int(dropDownOptionLines(s, index.data().toString(), listTextWidth()).size());
    // With a line height of 20, one line gives 20 + 18 = 38 and two give 58. The minimum of one
    // line keeps a row's height even if the text yields no lines.
    return QSizeF(owner_->width(), std::max(1, lines) * kit::lineHeight(s) + 2 * kOptionPadV)
        .toSize();
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const AppTheme& t = appThemeOf(owner_);
    const AppPalette pal = paletteOfTheme(t);
    const TextStyle s = optionStyle(t);
    // The chosen row is the field's current index, not the list's own selection, which moves with
    // the arrow keys. It keeps its accent colours while the pointer or the selection is on it.
    const bool chosen = index.row() == owner_->currentIndex();
    const bool hot = option.state & (QStyle::State_MouseOver | QStyle::State_Selected);
    if (chosen || hot) {
      p->fillRect(option.rect, kit::rgba(chosen ? pal.accentSoft : pal.surfaceMuted));
    }
    const QStringList lines = dropDownOptionLines(s, index.data().toString(), textWidth(option));
    // The painter is shared with the view and the other rows, so the layout direction set here has
    // to be undone afterwards. That direction makes AlignLeading mean the right side in a
    // right-to-left list.
    p->save();
    p->setLayoutDirection(option.direction);
    const double step = kit::lineHeight(s);
    double y = option.rect.top() + kOptionPadV;
    for (const QString& line : lines) {
      const QRectF r(option.rect.left() + kOptionPadH, y, textWidth(option), step);
      kit::drawText(*p, r, s, line, Qt::AlignLeading | Qt::AlignVCenter,
                    kit::rgba(chosen ? accentText(pal) : pal.textPrimary));
      y += step;
    }
    p->restore();
  }

 private:
  static double textWidth(const QStyleOptionViewItem& option) {
    return std::max(1.0, option.rect.width() - 2 * kOptionPadH);
  }
  double listTextWidth() const { return std::max(1.0, owner_->width() - 2 * kOptionPadH); }
  const AppDropDown* owner_;
};

}  // namespace

// Qt breaks the first line; the second takes everything from its start to the end of the text, so
// the ellipsis appears just when that rest is wider than the line. A word too long for the width
// is broken inside. For "Alpha beta gamma delta" with room for "Alpha beta", the second line is
// made from "gamma delta".
QStringList dropDownOptionLines(const TextStyle& style, const QString& text, double width) {
  const QFont font = style.font();
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  QStringList lines;
  while (lines.size() < 2) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
      break;
    }
    // The width must be set before the line's start and length are read, since it decides where
    // the line ends and the next one begins.
    line.setLineWidth(width);
    if (lines.size() == 1) {
      // The rest of the text, cut to one line.
      lines << QFontMetricsF(font).elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight,
                                              width);
      break;
    }
    lines << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

AppDropDown::AppDropDown(const QString& label, QStringList items, QWidget* parent)
    : QWidget(parent), label_(label), items_(std::move(items)) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(label);
}

// Accepts -1 for no choice up to the last item. An index out of range or equal to the current one
// is ignored without a signal, so listeners hear about real changes.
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
  // An index that still fits is kept and now stands for whatever the new list has at that place.
  // One past the end falls back to -1 without emitting currentIndexChanged.
  if (current_ >= items_.size()) {
    current_ = -1;
  }
  update();
}

void AppDropDown::setErrorText(const QString& text) {
  error_ = text;
  updateGeometry();
  update();
}

// The height of the framed box alone, without the error line. The size hint, the painting and the
// list's position all depend on it, so they agree on where the box ends.
double AppDropDown::boxHeight() const {
  const AppTheme& t = appThemeOf(this);
  return 2 * t.components.input.contentPadding + kit::lineHeight(t.textTheme.bodyLarge);
}

QSize AppDropDown::sizeHint() const {
  double h = boxHeight();
  // The 4 is the same gap that paintEvent leaves below the box. A box of 48 and an error line of
  // 16 ask for 68.
  if (!error_.isEmpty()) {
    h += 4 + kit::lineHeight(appThemeOf(this).textTheme.bodySmall);
  }
  return QSize(240, static_cast<int>(std::ceil(h)));
}

void AppDropDown::openList() {
  if (!isEnabled() || items_.isEmpty()) {
    return;
  }
  if (list_) {
    return;
  }
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  auto* list = new QListWidget(this);
  list_ = list;
  // As a popup window the list is not clipped to the field, and a click outside closes it; the
  // attribute below then deletes it, so each opening builds a new one.
  list->setWindowFlag(Qt::Popup);
  list->setAttribute(Qt::WA_DeleteOnClose);
  list->setObjectName(QStringLiteral("drop-down-list"));
  list->setLayoutDirection(layoutDirection());
  list->setFrameShape(QFrame::NoFrame);
  list->setMouseTracking(true);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  QPalette colours = list->palette();
  colours.setColor(QPalette::Base, kit::rgba(pal.surfaceRaised));
  colours.setColor(QPalette::Window, kit::rgba(pal.surfaceRaised));
  list->setPalette(colours);
  // The delegate and the items have to be in place before the rows are measured below, because
  // sizeHintForRow asks the delegate for each height.
  list->setItemDelegate(new OptionDelegate(this, list));
  list->addItems(items_);
  list->setFixedWidth(width());
  // Three rows of 38 give 2 + 114 = 116. Ten would give 382, which is cut to 320, and the list
  // scrolls.
  int total = 2;
  for (int i = 0; i < list->count(); ++i) {
    total += list->sizeHintForRow(i);
  }
  list->setFixedHeight(std::min(total, kListMaxHeight));
  if (current_ >= 0) {
    list->setCurrentRow(current_);
    list->scrollToItem(list->item(current_));
  }
  // The row is read before close, which schedules the list's deletion. The index is set after it,
  // so listeners of currentIndexChanged run with the list already closed.
  const auto choose = [this, list](QListWidgetItem* item) {
    const int row = list->row(item);
    list->close();
    setCurrentIndex(row);
  };
  // Clicking and pressing Enter arrive by different signals. Where the style activates on a single
  // click both fire, and the second call ends in setCurrentIndex as no change.
  connect(list, &QListWidget::itemClicked, this, choose);
  connect(list, &QListWidget::itemActivated, this, choose);
  // Below the field, or above it when the window has no room below; inside the window.
  const QRect inside(window()->mapToGlobal(QPoint(0, 0)), window()->size());
  // The height is limited to the window's before the move, since the position is worked out from
  // the final size. The anchor is the box without its error line.
  list->setFixedHeight(std::min(list->height(), inside.height()));
  list->move(popupPosition(list->size(),
                           QRect(mapToGlobal(QPoint(0, 0)), QSize(width(), int(boxHeight()))),
                           inside, layoutDirection() == Qt::RightToLeft, false));
  list->show();
  list->setFocus(Qt::PopupFocusReason);
}

QWidget* AppDropDown::openedList() const {
  return list_;
}

void AppDropDown::mousePressEvent(QMouseEvent*) {
  setFocus(Qt::MouseFocusReason);
  openList();
}

// The opening keys stop here; other keys go to the base class, so they can still reach the parent.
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
  p.setLayoutDirection(layoutDirection());  // the chosen text starts on the reading side
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const InputTheme& in = t.components.input;
  const bool failed = !error_.isEmpty();
  // An error takes precedence over the normal border, and focus then picks the variant within each
  // pair.
  const BorderSide side =
      failed ? (hasFocus() ? in.focusedError : in.error) : (hasFocus() ? in.focused : in.enabled);
  const QRectF r(0, 0, width(), boxHeight());
  if (!isEnabled()) {
    p.setOpacity(0.6);
  }
  kit::fillRounded(p, r, in.radius, kit::rgba(in.fill), kit::rgba(side.color), side.width);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // The text leaves 24 for the arrow. In a width of 240 with a padding of 14 it spans 14 to 202
  // and the arrow 202 to 226; mirrored, the arrow spans 14 to 38 and the text 38 to 226.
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
  if (failed) {
    // Undoes the fading of a disabled field, so the error message stays at full strength.
    p.setOpacity(1);
    const QRectF below(pad, r.bottom() + 4, r.width() - 2 * pad, height() - r.bottom() - 4);
    kit::drawText(p, kit::mirrored(below, r.width(), rtl), t.textTheme.bodySmall, error_,
                  Qt::AlignLeading | Qt::AlignTop, kit::rgba(pal.danger));
  }
}

}  // namespace lumora
