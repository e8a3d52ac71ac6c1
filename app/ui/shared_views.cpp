/*
 * Measures and paints a set of small widgets by hand: wrapped text, a status banner, a badge, two
 * buttons and a wrapper that shrinks its child while pressed. Each painted widget repeats in its
 * paint code the paddings its size was computed from, so the two must change together. Where sides
 * matter, positions are worked out from the left and passed through kit::mirrored for
 * right-to-left layouts. In the wrapper, filtered input events set the pressed state, which drives
 * an animated scale that in turn places the child.
 */
#include "app/ui/shared_views.h"

#include <QEvent>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

// Whatever is not overridden here, such as the font families, stays that of the theme's body text;
// its letter spacing is dropped.
TextStyle plainStyle(const AppTheme& t, double size, int weight, double height = 1.3) {
  TextStyle s = t.textTheme.bodyMedium;
  s.size = size;
  s.weight = weight;
  s.height = height;
  s.letterSpacing.reset();
  return s;
}

// This space belongs to the banner widget itself: heightForWidth adds it and paintEvent leaves it
// empty.
constexpr double kBannerGapBelow = 18;

}  // namespace

TextBlock::TextBlock(const QString& text, StyleOf style, QWidget* parent)
    : QWidget(parent), style_(std::move(style)) {
  text_ = text;
  // Qt's text layout breaks a line at a line separator but not at a plain newline. The accessible
  // name keeps the text as given.
  text_.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  // Not fixed in height: a fixed policy caps the height at one line of the widest layout, and
  // box layouts then cut the wrapped lines off.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  setAccessibleName(text);
}

void TextBlock::setText(const QString& text) {
  QString shown = text;
  shown.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
  // Compared in converted form, since text_ holds separators: the raw text would differ at each
  // newline even when nothing had changed.
  if (shown == text_) {
    return;
  }
  text_ = shown;
  setAccessibleName(text);
  // The new text can need another size, so the layout is told to ask again; a repaint alone would
  // keep the old box.
  updateGeometry();
  update();
}

void TextBlock::setAlignment(Qt::Alignment alignment) {
  alignment_ = alignment;
  // Alignment moves the lines within the box without changing its size, so a repaint is enough.
  update();
}

// Evaluated anew for each measurement and paint, so the text follows the theme in force at that
// moment.
TextStyle TextBlock::style() const {
  return style_(appThemeOf(this));
}

int TextBlock::heightForWidth(int width) const {
  // A layout may ask about a width of 0, so at least one pixel is measured. Rounding up keeps the
  // last line from being cut.
  return static_cast<int>(std::ceil(kit::wrappedHeight(style(), text_, std::max(1, width))));
}

QSize TextBlock::sizeHint() const {
  // The spare pixel keeps a text from wrapping at its own preferred width: 80.2 becomes 81, then
  // 82.
  const int w = static_cast<int>(std::ceil(kit::textWidth(style(), text_))) + 1;
  return QSize(w, heightForWidth(w));
}

QSize TextBlock::minimumSizeHint() const {
  // A minimum width of 0 lets a layout squeeze the block narrower than its text, which then wraps.
  return QSize(0, static_cast<int>(std::ceil(kit::lineHeight(style()))));
}

void TextBlock::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setLayoutDirection(layoutDirection());
  const TextStyle s = style();
  kit::drawWrapped(p, QRectF(rect()), s, text_, alignment_, s.qcolor());
}

StatusBanner::StatusBanner(const QString& message, bool positive, QWidget* parent)
    : QWidget(parent), message_(message), positive_(positive) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAccessibleName(message);
}

int StatusBanner::heightForWidth(int width) const {
  const AppTheme& t = appThemeOf(this);
  // Takes off the stripe, gap, icon, gap and end padding, 55 in all, so a width of 355 leaves 300
  // for the text. paintEvent reaches the same width from textX, and a difference would make the
  // painted lines wrap unlike the measured ones.
  const double textW = width - 3 - 12 - 18 - 10 - 12;
  const double textH = kit::wrappedHeight(plainStyle(t, 13.5, 500, 1.5), message_, textW);
  // The icon's 18 is the least content height, and 24 is the padding above and below. A text 20.25
  // high gives 62.25 with the gap, rounded up to 63.
  return static_cast<int>(std::ceil(std::max(textH, 18.0) + 24 + kBannerGapBelow));
}

void StatusBanner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const QRgb fg = positive_ ? pal.success : pal.danger;
  const QRgb fill = positive_ ? pal.successSoft : pal.dangerSoft;
  const QRectF box(0, 0, width(), height() - kBannerGapBelow);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  QPainterPath clip;
  clip.addRoundedRect(box, 8, 8);
  p.save();
  // The stripe is a plain rectangle, so the clip gives its outer corners the banner's rounding.
  // The border comes after the restore and lies over both fills.
  p.setClipPath(clip);
  p.fillRect(box, kit::rgba(fill));
  p.fillRect(kit::mirrored(QRectF(0, 0, 3, box.height()), width(), rtl), kit::rgba(fg));
  p.restore();
  kit::fillRounded(p, box, 8, QColor(), kit::withOpacity(fg, 0.32), 1);
  const double iconX = 3 + 12;
  const QRectF iconRect = kit::mirrored(QRectF(iconX, 12 + 1, 18, 18), width(), rtl);
  kit::drawIcon(p, iconRect, positive_ ? Icon::checkCircle : Icon::errorCircle, 18, kit::rgba(fg),
                positive_);
  const double textX = iconX + 18 + 10;
  const QRectF textRect =
      kit::mirrored(QRectF(textX, 12, box.width() - textX - 12, box.height() - 24), width(), rtl);
  p.setLayoutDirection(layoutDirection());
  kit::drawWrapped(p, textRect, plainStyle(t, 13.5, 500, 1.5), message_,
                   Qt::AlignLeading | Qt::AlignTop, kit::rgba(fg));
}

namespace {
TextStyle badgeStyle() {
  TextStyle s;
  s.families = {fonts::kPlusJakarta, fonts::kPlexSansArabic, fonts::kCairo};
  s.size = 10;
  s.weight = 800;
  s.height = 1.2;
  s.letterSpacing = 0.4;
  return s;
}
}  // namespace

NewBadge::NewBadge(bool inverted, QWidget* parent) : QWidget(parent), inverted_(inverted) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Used for both the size hint and the painting, so the badge keeps this size even if its widget is
// given more room.
QSizeF NewBadge::badgeSize() {
  const TextStyle s = badgeStyle();
  return QSizeF(kit::textWidth(s, QStringLiteral("New")) + 16, kit::lineHeight(s) + 5);
}

QSize NewBadge::sizeHint() const {
  // toSize rounds to the nearest whole, so 40.4 would lose its fraction; the added pixel makes
  // room for it.
  return badgeSize().toSize() + QSize(1, 1);
}

// Paints with the caller's painter, hence the save and restore. A radius of half the height makes
// the ends semicircles.
void paintNewBadge(QPainter& p, const QRectF& rect, bool inverted) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const double radius = rect.height() / 2;
  if (inverted) {
    p.setBrush(Qt::white);
  } else {
    QLinearGradient g(rect.topLeft(), rect.bottomRight());
    g.setColorAt(0, QColor::fromRgba(0xFFB85D00));
    g.setColorAt(1, QColor::fromRgba(0xFF8C4400));
    p.setBrush(g);
  }
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(rect, radius, radius);
  kit::drawText(p, rect, badgeStyle(), QStringLiteral("New"), Qt::AlignCenter,
                inverted ? QColor::fromRgba(0xFFB85D00) : QColor(Qt::white));
  p.restore();
}

void NewBadge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paintNewBadge(p, QRectF(QPointF(0, 0), badgeSize()), inverted_);
}

BackLinkButton::BackLinkButton(const QString& label, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  // Calling an empty std::function throws, so without a handler nothing is connected and a click
  // only emits the button's signals.
  if (onTap) {
    connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
  }
}

QSize BackLinkButton::sizeHint() const {
  const TextStyle s = plainStyle(appThemeOf(this), 13.5, 700);
  // The first three numbers add up to the 30 at which paintEvent starts the text, and the last 1
  // covers rounding: a text of 60.4 gives 97.4, thus 97, and painting takes off 36 to leave it 61.
  return QSizeF(6 + 18 + 6 + kit::textWidth(s, text()) + 6 + 1,
                std::max(18.0, kit::lineHeight(s)) + 8)
      .toSize();
}

void BackLinkButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  const AppPalette pal = paletteOfTheme(t);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  if (isDown() || underMouse()) {
    kit::fillRounded(p, QRectF(rect()), 10,
                     kit::withOpacity(pal.textPrimary, isDown() ? 0.1 : 0.05));
  }
  const QColor fg = kit::rgba(pal.textPrimary);
  const double h = height();
  // The arrow points to the start side: mirrored in right-to-left layouts.
  const QRectF iconRect = kit::mirrored(QRectF(6, (h - 18) / 2, 18, 18), width(), rtl);
  kit::drawIcon(p, iconRect, lineDirectionIcon(Icon::arrowBack, rtl), 18, fg);
  const QRectF textRect = kit::mirrored(QRectF(30, 0, width() - 36, h), width(), rtl);
  kit::drawText(p, textRect, plainStyle(t, 13.5, 700), text(), Qt::AlignLeading | Qt::AlignVCenter,
                fg);
}

CountPillButton::CountPillButton(Icon icon, const QString& label, int count, QRgb accent, bool dark,
                                 std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), count_(count), accent_(accent), dark_(dark) {
  setText(label);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  if (onTap) {
    connect(this, &QAbstractButton::clicked, this, [onTap] { onTap(); });
  }
}

namespace {
// This style and the count's are shared by sizeHint and paintEvent, so the text is measured in the
// style it is painted in.
TextStyle pillLabel(const AppTheme& t) {
  return plainStyle(t, 12.5, 700, 1.3);
}
TextStyle pillCount(const AppTheme& t) {
  return plainStyle(t, 11, 800, 1.3);
}
}  // namespace

QSize CountPillButton::sizeHint() const {
  const AppTheme& t = appThemeOf(this);
  // A label 50 wide gives 95. A count 10 wide adds a gap of 6 and its own bubble of 22, making
  // 123; a count of 0 or less adds nothing here and paints no bubble.
  double w = 12 + 15 + 6 + kit::textWidth(pillLabel(t), text()) + 12;
  if (count_ > 0) {
    w += 6 + 6 + kit::textWidth(pillCount(t), countText()) + 6;
  }
  const double h = 7 + std::max(15.0, kit::lineHeight(pillLabel(t))) + 7;
  return QSizeF(std::ceil(w), std::ceil(h)).toSize();
}

// Limits clicks to the painted pill; by default the corners outside its round ends would count as
// well.
bool CountPillButton::hitButton(const QPoint& pos) const {
  QPainterPath path;
  const double r = height() / 2.0;
  path.addRoundedRect(QRectF(rect()), r, r);
  return path.contains(pos);
}

void CountPillButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const AppTheme& t = appThemeOf(this);
  const QRectF r(rect());
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QColor fill = QColor::fromRgba(dark_ ? 0xFF131C31 : 0xFFFFFFFF);
  const QColor border = QColor::fromRgba(dark_ ? 0xFF23304A : 0xFFE2E6F0);
  kit::fillRounded(p, r, r.height() / 2, fill, border, 1);
  const QColor text = QColor::fromRgba(dark_ ? 0xFFF8FAFC : 0xFF0B1221);
  double x = 12;
  kit::drawIcon(p, kit::mirrored(QRectF(x, (r.height() - 15) / 2, 15, 15), r.width(), rtl), icon_,
                15, kit::rgba(accent_));
  x += 15 + 6;
  const double labelW = kit::textWidth(pillLabel(t), this->text());
  // The label's box gets a spare pixel against rounding, but x moves on by the measured width
  // alone, so the count's bubble stays where sizeHint reckoned it.
  kit::drawText(p, kit::mirrored(QRectF(x, 0, labelW + 1, r.height()), r.width(), rtl),
                pillLabel(t), this->text(), Qt::AlignLeading | Qt::AlignVCenter, text);
  x += labelW + 6;
  if (count_ > 0) {
    const double cw = kit::textWidth(pillCount(t), countText()) + 12;
    const double ch = kit::lineHeight(pillCount(t)) + 2;
    const QRectF cr = kit::mirrored(QRectF(x, (r.height() - ch) / 2, cw, ch), r.width(), rtl);
    kit::fillRounded(p, cr, ch / 2, kit::withOpacity(accent_, 0.14));
    kit::drawText(p, cr, pillCount(t), countText(), Qt::AlignCenter, kit::rgba(accent_));
  }
}

PressScale::PressScale(QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), scale_(new AnimatedValue(1.0, this)) {
  // The child becomes owned by this wrapper. It is used here without a check and so must not be
  // null.
  child_->setParent(this);
  child_->installEventFilter(this);
  // A press goes first to the innermost widget, which may accept it and keep it from the child, so
  // the descendants are watched too. Those added later are not.
  for (QWidget* w : child_->findChildren<QWidget*>()) {
    w->installEventFilter(this);
  }
  // With the child's policy and size hints passed on, a layout treats the wrapper as it would the
  // child.
  setSizePolicy(child_->sizePolicy());
  connect(scale_, &AnimatedValue::valueChanged, this, [this] { place(); });
}

double PressScale::scale() const {
  return scale_->value();
}

QSize PressScale::sizeHint() const {
  return child_ ? child_->sizeHint() : QSize();
}

QSize PressScale::minimumSizeHint() const {
  return child_ ? child_->minimumSizeHint() : QSize();
}

void PressScale::resizeEvent(QResizeEvent*) {
  place();
}

void PressScale::place() {
  if (!child_) {
    return;
  }
  // Widgets cannot be scaled as pictures; the child's box shrinks about the centre.
  const double s = scale_->value();
  // At a scale of 0.9 a wrapper of 200 by 100 gives the child 180 by 90 at (10, 5).
  const QSizeF size = QSizeF(this->size()) * s;
  const QPointF origin((width() - size.width()) / 2, (height() - size.height()) / 2);
  child_->setGeometry(QRectF(origin, size).toRect());
}

void PressScale::setPressed(bool pressed) {
  // One press can pass the filter several times on its way up from a nested widget; only the first
  // starts the animation.
  if (pressed_ == pressed) {
    return;
  }
  pressed_ = pressed;
  const bool reduced = MotionWatch::reduced();
  // With reduced motion the target is full size in no time, so a child already shrunk when the
  // setting changes still returns.
  const double target = pressed && !reduced ? kPressedScale : 1.0;
  scale_->animateTo(target, reduced ? 0 : durations::kPress * 1000, curves::kPress);
}

bool PressScale::eventFilter(QObject*, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::TouchBegin:
      setPressed(true);
      break;
    case QEvent::MouseButtonRelease:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    // A widget hidden while pressed may get no release, so hiding counts as one.
    case QEvent::Hide:
      setPressed(false);
      break;
    default:
      break;
  }
  // Events are only observed, so the child still handles its own clicks.
  return false;
}

}  // namespace lumora
