/*
 * Implements the small self-painting widgets and text helpers of the study screens. The widgets
 * keep the look they are given in fields, and a setter stores new values and calls update(), so
 * all drawing happens in paintEvent through the kit functions. Where a value changes the wanted
 * size, the setter calls updateGeometry() as well. RuledBar and BarIconButton read theme colours
 * while painting, whereas the others draw in the colours handed to them. The buttons emit the
 * usual QAbstractButton signals and add only hover, press and busy feedback.
 */
#include "app/ui/styled_views.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <cmath>

#include "app/ui/app_localizations.h"
#include "app/ui/kit_paint.h"
#include "app/ui/label_alignment.h"
#include "app/ui/motion.h"

namespace lumora {

NeutralColours NeutralColours::of(bool dark) {
  if (dark) {
    return {0xFF131C31, 0xFF23304A, 0xFFF8FAFC, 0xFF94A3B8};
  }
  return {0xFFFFFFFF, 0xFFE2E6F0, 0xFF0B1221, 0xFF525E75};
}

QColor withAlpha(QRgb colour, double opacity) {
  return kit::withOpacity(colour, opacity);
}

// Interpolates in floating point, alpha included: red 0.2 to 0.6 at t = 0.25 gives 0.3. t is not
// clamped here, so callers keep it within 0 to 1.
QColor mixColours(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                          float(a.greenF() + (b.greenF() - a.greenF()) * t),
                          float(a.blueF() + (b.blueF() - a.blueF()) * t),
                          float(a.alphaF() + (b.alphaF() - a.alphaF()) * t));
}

const AppLocalizations& textsOrEnglishOf(const QWidget* widget) {
  const AppLocalizations* texts = maybeAppLocalizationsOf(widget);
  return texts ? *texts : AppLocalizations::english();
}

BoxFrame::BoxFrame(QWidget* parent) : QWidget(parent) {}

// Leaves the contents margins alone, so the box's layout needs margins of its own to keep children
// off the border.
void BoxFrame::setLook(QColor fill, QColor border, double borderWidth, double radius) {
  fill_ = fill;
  border_ = border;
  borderWidth_ = borderWidth;
  radius_ = radius;
  update();
}

void BoxFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::fillRounded(p, QRectF(rect()), radius_, fill_, border_, borderWidth_);
}

RuledBar::RuledBar(Fill fill, Edge edge, QWidget* parent)
    : QWidget(parent), fill_(fill), edge_(edge) {}

void RuledBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppPalette pal = appPaletteOf(this);
  p.fillRect(rect(), kit::rgba(fill_ == Fill::surface ? pal.surface : pal.background));
  // The line lies inside the bar: at a height of 56 the bottom edge fills y 55 to 56.
  p.fillRect(QRectF(0, edge_ == Edge::top ? 0 : height() - 1, width(), 1), kit::rgba(pal.border));
}

void applyTextStyle(QLabel* label, const TextStyle& style) {
  label->setFont(style.font());
  // Starts from the label's own palette so that roles other than the two text roles keep their
  // colours.
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, style.qcolor());
  pal.setColor(QPalette::Text, style.qcolor());
  label->setPalette(pal);
}

// Copies the theme's style and replaces three fields; everything else, such as the family, still
// follows the theme.
TextStyle bodyTextStyle(const QWidget* widget, double size, int weight, QRgb colour) {
  TextStyle s = appThemeOf(widget).textTheme.bodyMedium;
  s.size = size;
  s.weight = weight;
  s.color = colour;
  return s;
}

QLabel* styledLabel(const QString& text, const TextStyle& style, QWidget* parent, bool wrap) {
  auto* label = new QLabel(text, parent);
  // QLabel would otherwise guess the format, and text that looks like markup would be rendered as
  // rich text.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(wrap);
  applyTextStyle(label, style);
  keepAtLineSide(label);
  return label;
}

IconGlyph::IconGlyph(Icon icon, double size, QColor colour, bool outlined, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), colour_(colour), outlined_(outlined) {
  // size_ is set once, here, so the fixed size stays right and set() only has to repaint.
  setFixedSize(sizeHint());
  // Lets clicks on the glyph reach the widget beneath it, such as a row that reacts as a whole.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconGlyph::set(Icon icon, QColor colour) {
  icon_ = icon;
  colour_ = colour;
  update();
}

QSize IconGlyph::sizeHint() const {
  const int s = int(std::ceil(size_));
  return QSize(s, s);
}

void IconGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  kit::drawIcon(p, QRectF(rect()), icon_, size_, colour_, outlined_);
}

FlatButton::FlatButton(const QString& label, std::optional<Icon> icon, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(label);
}

void FlatButton::setLook(const TextStyle& style, QColor colour, double iconSize) {
  style_ = style;
  colour_ = colour;
  iconSize_ = iconSize;
  // The style and icon size both enter sizeHint(), so the layout has to ask again.
  updateGeometry();
  update();
}

void FlatButton::setIcon(std::optional<Icon> icon) {
  icon_ = icon;
  update();
}

QSize FlatButton::sizeHint() const {
  // The 6 pixel gap must match paintEvent, and 24 leaves 12 pixels at each side. A 61.3 pixel
  // label with an 18 pixel icon needs 109.3, rounded up to 110.
  const double w = kit::textWidth(style_, text()) + (icon_ ? iconSize_ + 6 : 0) + 24;
  return QSize(int(std::ceil(w)), 40);
}

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) {
    // Set before anything is drawn, so tint, icon and label all fade together.
    p.setOpacity(0.38);
  }
  if (hovered_ || isDown()) {
    kit::fillRounded(p, QRectF(rect()), 20, withAlpha(colour_.rgba(), isDown() ? 0.14 : 0.08));
  }
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const double textW = kit::textWidth(style_, text());
  const double content = textW + (icon_ ? iconSize_ + 6 : 0);
  // Positions are worked out from left to right, icon first, and each rectangle is mirrored
  // afterwards, so both directions share one calculation.
  double x = (width() - content) / 2;
  if (icon_) {
    const QRectF r = kit::mirrored(QRectF(x, 0, iconSize_, height()), width(), rtl);
    kit::drawIcon(p, r, lineDirectionIcon(*icon_, rtl), iconSize_, colour_);
    x += iconSize_ + 6;
  }
  const QRectF tr = kit::mirrored(QRectF(x, 0, textW + 1, height()), width(), rtl);
  kit::drawText(p, tr, style_, text(), Qt::AlignCenter, colour_);
}

void FlatButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void FlatButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

// Prepares an endless turn of 900 ms whose every step repaints the button. It does not run until
// setBusy() asks for it.
SolidButton::SolidButton(const QString& label, QWidget* parent)
    : QAbstractButton(parent), spin_(new QVariantAnimation(this)) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  spin_->setStartValue(0.0);
  spin_->setEndValue(360.0);
  spin_->setDuration(900);
  spin_->setLoopCount(-1);
  connect(spin_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void SolidButton::setLook(QColor fill, QColor text, const TextStyle& style, double radius,
                          double height) {
  fill_ = fill;
  text_ = text;
  style_ = style;
  radius_ = radius;
  height_ = height;
  updateGeometry();
  update();
}

// Does not disable the button, so a caller that must prevent a second click has to do that too.
// Reduced motion is read at this moment; the arc is then drawn without turning.
void SolidButton::setBusy(bool busy) {
  busy_ = busy;
  syncLoop(spin_, busy && !MotionWatch::reduced());
  update();
}

QSize SolidButton::sizeHint() const {
  // paintEvent insets the label by 12 pixels at each side, so the 48 leaves another 24 to spare. A
  // full-width button hints a fixed 200, whatever its label.
  const double w = fullWidth_ ? 200 : kit::textWidth(style_, text()) + 48;
  return QSize(int(std::ceil(w)), int(height_));
}

void SolidButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A disabled button that is busy keeps full opacity, so its arc stays clearly visible.
  if (!isEnabled() && !busy_) {
    p.setOpacity(0.5);
  }
  QColor fill = fill_;
  if (isDown()) {
    fill = fill.darker(110);
  } else if (underMouse() && isEnabled()) {
    fill = fill.lighter(106);
  }
  kit::fillRounded(p, QRectF(rect()), radius_, fill);
  if (busy_) {
    const QRectF arc(width() / 2.0 - 8, height() / 2.0 - 8, 16, 16);
    p.setPen(QPen(text_, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise when positive. The minus sign makes
    // the arc turn clockwise: 90 degrees becomes -1440. The span of 270 * 16 draws three quarters
    // of the circle.
    const int start = int(-spin_->currentValue().toDouble() * 16);
    // Shrunk by 1 because half of the 2 pixel pen falls outside the path; the stroke then stays
    // within the 16 pixel box.
    p.drawArc(arc.adjusted(1, 1, -1, -1), start, 270 * 16);
    return;
  }
  kit::drawText(p, QRectF(rect()).adjusted(12, 0, -12, 0), style_, text(), Qt::AlignCenter, text_);
}

BarIconButton::BarIconButton(Icon icon, const QString& tooltip, QWidget* parent)
    : QAbstractButton(parent), icon_(icon) {
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(40, 40);
}

// An empty colour means the app bar's foreground, looked up at each paint, so the icon then
// follows the theme.
void BarIconButton::setGlyph(Icon icon, std::optional<QColor> colour, bool outlined) {
  icon_ = icon;
  colour_ = colour;
  outlined_ = outlined;
  update();
}

void BarIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const QColor fg = colour_.value_or(kit::rgba(t.components.appBar.foreground));
  if (!isEnabled()) {
    p.setOpacity(0.38);
  }
  if (hovered_ || isDown()) {
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(t.components.appBar.foreground, isDown() ? 0.14 : 0.08));
    p.drawEllipse(rect());
  }
  if (mirrored_ && layoutDirection() == Qt::RightToLeft) {
    // Moving the origin to the right edge before flipping keeps the icon inside the button: in 40
    // pixels, x = 10 lands at 30.
    p.translate(width(), 0);
    p.scale(-1, 1);
  }
  kit::drawIcon(p, QRectF(rect()), icon_, size_, fg, outlined_);
}

void BarIconButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void BarIconButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

}  // namespace lumora
