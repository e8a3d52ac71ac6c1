/*
 * Draws and measures the widgets the exam screens share. Most paint themselves: a setter stores
 * the values and asks for a repaint, and where the text can change the size it also tells the
 * layout. The paddings used for measuring are repeated as plain numbers in the matching
 * paintEvent, so the two must be changed together. Pills, message boxes and badges keep the
 * colours their owner hands them, while the app bar's background, option tiles and page look
 * theirs up at each paint and so follow the theme.
 */
#include "app/questions/exams/exam_views.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/kit_paint.h"
#include "app/ui/styled_views.h"

namespace lumora {
namespace {

constexpr int kAppBarHeight = 56;

// Whatever isn't overwritten here comes from the theme fetched without a widget. The caller has to
// pass a colour that suits the theme it is drawn in.
TextStyle bodyStyle(double size, int weight, QRgb colour) {
  TextStyle s = appThemeOf(nullptr).textTheme.bodyMedium;
  s.size = size;
  s.weight = weight;
  s.color = colour;
  return s;
}

}  // namespace

// The values fill the struct in the order of its fields, so adding or moving a field means
// changing both lists. They are written as alpha, red, green, blue; the dark lavender is
// translucent and lets what lies beneath show through.
ExamColours ExamColours::of(bool dark) {
  if (dark) {
    return {0xFFA78BFA, 0x29A78BFA, 0xFF818CF8, 0xFF34D399, 0xFFF59E0B, 0xFFF87171, 0xFF38BDF8,
            0xFF94A3B8, 0xFF9CA3AF, 0xFF334466, 0xFF131C31, 0xFFF8FAFC, 0xFF94A3B8};
  }
  return {0xFF6D28D9, 0xFFF3EEFF, 0xFF4F46E5, 0xFF057A55, 0xFFD97706, 0xFFC81E3A, 0xFF0369A1,
          0xFF475569, 0xFF6B7280, 0xFFE2E6F0, 0xFFFFFFFF, 0xFF0B1221, 0xFF525E75};
}

ExamColours ExamColours::of(const QWidget* widget) {
  return of(appThemeOf(widget).isDark());
}

QColor examTint(QRgb colour, double opacity) {
  return kit::withOpacity(colour, opacity);
}

QRgb examTimerColour(std::int64_t secondsLeft, const ExamColours& colours) {
  if (secondsLeft > 60) {
    return colours.purple;
  }
  // Zero and negative counts end up red as well.
  return secondsLeft > 30 ? colours.amber : colours.red;
}

ExamAppBar::ExamAppBar(const QString& title, bool backArrow, QWidget* parent) : QWidget(parent) {
  setFixedHeight(kAppBarHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(backArrow ? 4 : 16, 0, 12, 0);
  row->setSpacing(8);
  if (backArrow) {
    // back_ exists only in this branch and is null for a bar without an arrow. The bar itself
    // doesn't navigate; it passes the click on as backPressed.
    back_ = new BarIconButton(Icon::arrowBack, QStringLiteral("Back"), this);
    back_->setObjectName(QStringLiteral("exam-back"));
    back_->setMirroredInRtl(true);
    connect(back_, &QAbstractButton::clicked, this, &ExamAppBar::backPressed);
    row->addWidget(back_);
  }
  title_ = styledLabel(title, appThemeOf(this).components.appBar.title, this);
  title_->setObjectName(QStringLiteral("exam-title"));
  // An explicit minimum replaces the label's own, which would be the full text width, so a long
  // title can be squeezed instead of widening the window.
  title_->setMinimumWidth(40);
  // The title takes the spare width, which pushes whatever the owner adds to actions_ to the far
  // end.
  row->addWidget(title_, 1);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(8);
  row->addLayout(actions_);
}

void ExamAppBar::setTitle(const QString& title) {
  title_->setText(title);
}

void ExamAppBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The title's style was put on the label when it was built, so it must be applied again; the
  // background needs no such step, as it is read while painting.
  if (event->type() == QEvent::PaletteChange && title_) {
    applyTextStyle(title_, appThemeOf(this).components.appBar.title);
  }
}

void ExamAppBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  p.fillRect(rect(), kit::rgba(t.components.appBar.background));
  p.fillRect(QRectF(0, height() - 1, width(), 1), kit::rgba(t.components.appBar.bottom.color));
}

ExamPill::ExamPill(std::optional<Icon> icon, const QString& text, QWidget* parent)
    : QWidget(parent), icon_(icon), text_(text) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ExamPill::set(std::optional<Icon> icon, const QString& text, QRgb colour, double fillOpacity) {
  // Exchanging one icon for another doesn't alter the width, since each gets the same box. Only a
  // new text or an icon coming or going costs a new layout; a change of colour is just repainted.
  const bool resized = text != text_ || icon.has_value() != icon_.has_value();
  icon_ = icon;
  text_ = text;
  colour_ = colour;
  fillOpacity_ = fillOpacity;
  if (resized) {
    updateGeometry();
  }
  update();
}

void ExamPill::setTextStyle(double size, int weight) {
  size_ = size;
  weight_ = weight;
  updateGeometry();
  update();
}

TextStyle ExamPill::style() const {
  return monoNumberStyle(colour_, size_, weight_);
}

QSize ExamPill::sizeHint() const {
  const TextStyle s = style();
  // The icon takes a box of size_ + 4 and a gap of 6. At size 13 that is 23, so the pill is the
  // text width plus 47. In paintEvent the text starts at 12 + 23 = 35 and keeps 10 free at the
  // end, which leaves it 2 pixels to spare.
  const double icon = icon_ ? size_ + 4 + 6 : 0;
  return QSize(int(std::ceil(kit::textWidth(s, text_) + icon + 24)),
               int(std::ceil(kit::lineHeight(s) + 10)));
}

void ExamPill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect());
  kit::fillRounded(p, r, r.height() / 2, examTint(colour_, fillOpacity_));
  double x = 12;
  const TextStyle s = style();
  if (icon_) {
    kit::drawIcon(p, QRectF(x, 0, size_ + 4, r.height()), *icon_, size_ + 4, kit::rgba(colour_));
    x += size_ + 4 + 6;
  }
  kit::drawText(p, QRectF(x, 0, r.width() - x - 10, r.height()), s, text_,
                Qt::AlignLeft | Qt::AlignVCenter);
}

ExamMessageBox::ExamMessageBox(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ExamMessageBox::set(const QString& text, QColor fill, QColor border, QRgb textColour) {
  text_ = text;
  fill_ = fill;
  border_ = border;
  textColour_ = textColour;
  updateGeometry();
  update();
}

TextStyle ExamMessageBox::style() const {
  return bodyStyle(14, 500, textColour_);
}

int ExamMessageBox::heightForWidth(int width) const {
  // 28 and 24 are the insets of 14 and 12 on both sides in paintEvent. At a width of 320 the text
  // wraps at 292; the floor of 40 keeps the wrap width positive in very narrow layouts.
  return int(std::ceil(kit::wrappedHeight(style(), text_, std::max(40, width - 28)) + 24));
}

void ExamMessageBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::fillRounded(p, QRectF(rect()), 12, fill_, border_, 1);
  kit::drawWrapped(p, QRectF(rect()).adjusted(14, 12, -14, -12), style(), text_,
                   Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute);
}

// Index 0 gives A and 25 gives Z; higher ones run on through the characters after Z, and the cap
// keeps the sum within one UTF-16 unit. The accessible name is set by hand because the text is
// only painted and never given to the button.
ExamOptionTile::ExamOptionTile(int index, const QString& text, QWidget* parent)
    : QAbstractButton(parent),
      letter_(QChar(char16_t(65 + std::min(index, 65535 - 65)))),
      text_(text) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  setAccessibleName(QString(letter_) + QStringLiteral(". ") + text);
}

// Selection is kept apart from the button's own checked state. A click alone doesn't change it:
// the owner has to call this on the chosen tile and on the one it replaces.
void ExamOptionTile::setSelected(bool selected) {
  if (selected_ != selected) {
    selected_ = selected;
    update();
  }
}

TextStyle ExamOptionTile::style() const {
  return bodyStyle(15, 500, ExamColours::of(this).text);
}

int ExamOptionTile::heightForWidth(int width) const {
  // The text width is what remains after margin, badge, gap and margin: 360 - 70 = 290. The height
  // never drops below the badge's 30 plus 28 of padding.
  const double text = kit::wrappedHeight(style(), text_, std::max(40, width - 14 - 30 - 12 - 14));
  return int(std::ceil(std::max(30.0, text) + 28));
}

void ExamOptionTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const ExamColours c = ExamColours::of(this);
  // The inset of 1 leaves room for the outer half of the 1.8-pixel outline of a selected tile.
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (selected_) {
    kit::fillRounded(p, r, 14, kit::rgba(c.lavender), kit::rgba(c.purple), 1.8);
  } else {
    kit::fillRounded(p, r, 14, kit::rgba(c.card), kit::rgba(c.border), 1);
  }
  const QRectF badge(14, (height() - 30) / 2.0, 30, 30);
  p.setPen(Qt::NoPen);
  p.setBrush(selected_ ? kit::rgba(c.purple) : examTint(c.slate, 0.16));
  p.drawEllipse(badge);
  kit::drawText(p, badge, monoNumberStyle(selected_ ? 0xFFFFFFFF : c.slate, 14, 700),
                QString(letter_), Qt::AlignCenter);
  kit::drawWrapped(p, QRectF(14 + 30 + 12, 14, width() - 14 - 30 - 12 - 14, height() - 28), style(),
                   text_, Qt::AlignLeft | Qt::AlignVCenter | Qt::AlignAbsolute);
  // Drawn last and with a transparent fill, so the focus ring lies over the tile without hiding
  // its text or selection.
  if (hasFocus()) {
    kit::fillRounded(p, r.adjusted(-1, -1, 1, 1), 15, Qt::transparent, examTint(c.purple, 0.5), 2);
  }
}

void ExamOptionTile::mousePressEvent(QMouseEvent* event) {
  // A locked tile stays enabled, so it doesn't take on a disabled state. Accepting the event ends
  // it here: the button sees no press and the parent doesn't get it either.
  if (locked_) {
    event->accept();
    return;
  }
  QAbstractButton::mousePressEvent(event);
}

void ExamOptionTile::keyPressEvent(QKeyEvent* event) {
  // Without this, the space bar could still choose an option while the mouse is locked out.
  if (locked_) {
    event->accept();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

ExamProgressBar::ExamProgressBar(QWidget* parent) : QWidget(parent) {
  setFixedHeight(4);
}

void ExamProgressBar::set(double fraction, QRgb colour) {
  // Clamping keeps the painted part within the bar even when the caller's ratio goes below 0 or
  // above 1.
  fraction_ = std::clamp(fraction, 0.0, 1.0);
  colour_ = colour;
  update();
}

void ExamProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const ExamColours c = ExamColours::of(this);
  p.fillRect(rect(), kit::rgba(c.border));
  const double w = width() * fraction_;
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  // In right-to-left layouts the bar fills from the right: at width 200 and fraction 0.25 it
  // covers 150 to 200.
  p.fillRect(QRectF(rtl ? width() - w : 0, 0, w, height()), kit::rgba(colour_));
}

ExamIconBadge::ExamIconBadge(Icon icon, QRgb colour, double diameter, QWidget* parent)
    : QWidget(parent), icon_(icon), colour_(colour), diameter_(diameter) {
  // The size is fixed once, from a diameter that has no setter; fractions of a pixel are cut off.
  setFixedSize(sizeHint());
}

QSize ExamIconBadge::sizeHint() const {
  return QSize(int(diameter_), int(diameter_));
}

void ExamIconBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(examTint(colour_, 0.12));
  p.drawEllipse(QRectF(rect()));
  kit::drawIcon(p, QRectF(rect()), icon_, diameter_ * 0.5, kit::rgba(colour_));
}

void ExamPage::paintEvent(QPaintEvent*) {
  // QWidget subclasses don't paint a background of their own accord here, so the page fills its
  // whole area itself before its children are drawn on top.
  QPainter p(this);
  p.fillRect(rect(), kit::rgba(appThemeOf(this).scaffoldBackground));
}

}  // namespace lumora
