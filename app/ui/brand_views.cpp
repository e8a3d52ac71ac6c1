/*
 * Paints the square mark, the lockup of mark, word and credit, and the looping splash directly
 * with QPainter. Small text helpers give measuring and drawing the same fonts, so the natural
 * width matches what is later painted. The lockup keeps two linear values, hover and entrance;
 * their changes only request a repaint, and the curves are applied when the values are read.
 * Lockup and splash look up theme and reduced motion afresh as they paint, and a MotionWatch
 * signal brings them to their resting state when motion is switched off.
 */
#include "app/ui/brand_views.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

#include "app/ui/app_fonts.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

TextStyle brandText(const QString& family, double size, int weight, double height,
                    std::optional<double> letterSpacing, QRgb color) {
  TextStyle s;
  s.families = {family, fonts::kPlexSansArabic};
  s.size = size;
  s.weight = weight;
  s.height = height;
  s.letterSpacing = letterSpacing;
  s.color = color;
  return s;
}

// The negative spacing grows with the size, so the letters stay equally tight at any height: size
// 20 gives -0.7.
TextStyle wordMarkStyle(double size, QRgb color) {
  return brandText(fonts::kBricolage, size, 700, 0.94, -0.035 * size, color);
}

// Scales the alpha it is given instead of replacing it, so a translucent colour stays
// proportionally fainter: 0.5 becomes 0.31.
TextStyle byStyle(double size, QRgb color) {
  QColor c = QColor::fromRgba(color);
  c.setAlphaF(c.alphaF() * 0.62);
  return brandText(fonts::kPlusJakarta, size, 500, 1.0, std::nullopt, c.rgba());
}

TextStyle makerStyle(double size, QRgb color) {
  return brandText(fonts::kBricolage, size, 700, 1.0, -0.03 * size, color);
}

// Distance from the top of a line box (size x height) to the baseline, the font's ascent and
// descent scaled to fill the box.
double baselineIn(const TextStyle& style) {
  const QFontMetricsF fm(style.font());
  const double sum = fm.ascent() + fm.descent();
  // Ascent 9 and descent 3 in a box of 10 put the baseline at 7.5. A font that reports no height
  // gets the bottom of the box, which avoids dividing by zero.
  return sum > 0 ? style.size * style.height * fm.ascent() / sum : style.size * style.height;
}

double advance(const TextStyle& style, const QString& text) {
  return QFontMetricsF(style.font()).horizontalAdvance(text);
}

// The origin is the left end of the baseline, not the top of the text. Font and pen stay changed
// on the painter afterwards.
void drawOnBaseline(QPainter& p, const TextStyle& style, QPointF origin, const QString& text) {
  p.setFont(style.font());
  p.setPen(style.qcolor());
  p.drawText(origin, text);
}

const QString kWordMark = QStringLiteral("lumora");
// The trailing space is measured with the word and is the only gap before the maker's name.
const QString kBy = QStringLiteral("by ");
const QString kMaker = QStringLiteral("tavisko");

}  // namespace

BrandMark::BrandMark(TaviskoBrandKind kind, TaviskoSurfaceMode surface, double size,
                     QWidget* parent)
    : QWidget(parent), size_(size) {
  painter_.kind = kind;
  painter_.colors = BrandMarkColors::of(kind, surface);
  setFixedSize(sizeHint());
  setAccessibleName(kind == TaviskoBrandKind::lumora ? QStringLiteral("Lumora")
                                                     : QStringLiteral("Tavisko"));
}

// Works on a copy, so that setPainter() can compare old and new and skip the repaint when nothing
// visible changed.
void BrandMark::setTilt(double tilt) {
  BrandMarkPainter next = painter_;
  next.tilt = tilt;
  setPainter(next);
}

void BrandMark::setPainter(const BrandMarkPainter& next) {
  // Must be asked before the assignment below; afterwards the two painters would be equal.
  const bool repaint = next.shouldRepaint(painter_);
  painter_ = next;
  if (repaint) {
    update();
  }
}

QSize BrandMark::sizeHint() const {
  // Rounds up so that a fractional mark is not cut off: 22.5 takes 23 pixels, while paintEvent()
  // still draws at 22.5.
  const int side = int(std::ceil(size_));
  return QSize(side, side);
}

void BrandMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  painter_.paint(p, QSizeF(size_, size_));
}

BrandLockupMetrics BrandLockupMetrics::of(double h) {
  // The coefficients as ratios of whole numbers, so that a half-way gap stays exact.
  const double a = 3 * h / 4;
  // Height 40 gives a = 30: word 18.9, credit gap 2.85 and shift 1.5525 stand as computed, while
  // by (6.45), maker (8.1) and inset (0.4725) are raised to 9, 10.5 and 0.5.
  BrandLockupMetrics m;
  m.markSide = h;
  // Height 45 gives 10.125 - 5.625 = 4.5 exactly, which rounds to 5.
  m.gap = std::max(4.0, std::round(3 * a / 10 - h / 8));  // std::round: halves away from 0
  m.wordSize = 63 * a / 100;
  m.bySize = std::max(9.0, 215 * a / 1000);
  m.makerSize = std::max(10.5, 27 * a / 100);
  m.creditInset = std::max(0.5, 25 * m.wordSize / 1000);
  m.creditGap = std::max(2.0, 95 * a / 1000);
  m.textShift = 5175 * a / 100000;
  return m;
}

QString BrandLockupMetrics::describe() const {
  return QString::asprintf("mark %g gap %g word %g by %g maker %g inset %g credit-gap %g shift %g",
                           markSide, gap, wordSize, bySize, makerSize, creditInset, creditGap,
                           textShift);
}

double MakerCredit::naturalWidth() const {
  return advance(byStyle(bySize, color), kBy) + advance(makerStyle(makerSize, color), kMaker);
}

// Both credit styles have a line height of 1, so each box is as tall as its font size and the
// larger one decides.
double MakerCredit::lineHeight() const {
  return std::max(bySize, makerSize);
}

void MakerCredit::paint(QPainter& p, QPointF topLeft, double maxWidth) const {
  const TextStyle by = byStyle(bySize, color);
  const TextStyle maker = makerStyle(makerSize, color);
  // The lower of the two baselines serves both words, so different fonts and sizes still stand on
  // one line.
  const double baseline = topLeft.y() + std::max(baselineIn(by), baselineIn(maker));
  const double byWidth = advance(by, kBy);
  p.save();
  drawOnBaseline(p, by, QPointF(topLeft.x(), baseline), kBy);
  // Only the maker word gives way; "by " is drawn in full and its width is taken off first, with
  // the rest held at zero or more.
  const QString shown = QFontMetricsF(maker.font())
                            .elidedText(kMaker, Qt::ElideRight, std::max(0.0, maxWidth - byWidth));
  drawOnBaseline(p, maker, QPointF(topLeft.x() + byWidth, baseline), shown);
  p.restore();
}

BrandLockup::BrandLockup(double height, bool entrance, LumoraLockupLayout, QWidget* parent)
    : QWidget(parent),
      height_(height),
      entrance_(entrance),
      metrics_(BrandLockupMetrics::of(height)),
      hover_(new AnimatedValue(0.0, this)),
      entry_(new AnimatedValue(entrance ? 0.0 : 1.0, this)) {
  setAttribute(Qt::WA_Hover);
  setAccessibleName(QStringLiteral("Lumora by Tavisko"));
  // Maximum lets a layout squeeze the lockup below its natural width, down to minimumSizeHint(),
  // but not stretch it.
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  connect(hover_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  connect(entry_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this](bool reduced) {
    if (reduced) {
      hover_->jumpTo(0.0);
      // An entrance that has not begun is left alone, because showEvent() still has to start it.
      if (entranceStarted_) {
        entry_->jumpTo(1.0);
      }
    }
    update();
  });
}

// Computed on each call and not stored, so the next paint follows a theme change.
BrandMarkColors BrandLockup::colors() const {
  return BrandMarkColors::of(TaviskoBrandKind::lumora, appThemeOf(this).isDark()
                                                           ? TaviskoSurfaceMode::dark
                                                           : TaviskoSurfaceMode::light);
}

double BrandLockup::hoverValue() const {
  return hover_->value();
}

double BrandLockup::tilt() const {
  return MotionWatch::reduced() ? 0.0 : curves::kOvershoot.transform(hover_->value());
}

double BrandLockup::entranceValue() const {
  return entry_->value();
}

void BrandLockup::setOpacity(double opacity) {
  if (opacity != opacity_) {
    opacity_ = opacity;
    update();
  }
}

// Changes minimumSizeHint() as well as the painting, hence the call to updateGeometry(): a height
// of 40 then allows 40 by 20 instead of 40 by 40.
void BrandLockup::setScaleDown(bool scaleDown) {
  scaleDown_ = scaleDown;
  updateGeometry();
  update();
}

// An empty function turns tapping off again and restores the arrow cursor.
void BrandLockup::setTapAction(std::function<void()> action) {
  tap_ = std::move(action);
  setCursor(tap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The text column is as wide as the longer of the word and the inset credit. The colours only
// complete the styles and do not affect the widths.
double BrandLockup::naturalWidth() const {
  const BrandMarkColors c = colors();
  const MakerCredit credit{metrics_.bySize, metrics_.makerSize, c.c4};
  const double text = std::max(advance(wordMarkStyle(metrics_.wordSize, c.c5), kWordMark),
                               metrics_.creditInset + credit.naturalWidth());
  return metrics_.markSide + metrics_.gap + text;
}

QSize BrandLockup::sizeHint() const {
  return QSize(int(std::ceil(naturalWidth())), int(std::ceil(height_)));
}

QSize BrandLockup::minimumSizeHint() const {
  const int side = int(std::ceil(height_));
  return scaleDown_ ? QSize(side, side / 2) : QSize(side, side);
}

void BrandLockup::showEvent(QShowEvent*) {
  // Later shows find the flag set, so hiding and showing the lockup does not replay the entrance.
  if (entrance_ && !entranceStarted_) {
    startEntrance();
  }
}

// The value runs linearly because paintEvent() needs it raw for the fade and curved for the
// movement. Durations are passed in microseconds, so 560 ms becomes 560000.
void BrandLockup::startEntrance() {
  entranceStarted_ = true;
  // Complete at once under reduced motion.
  entry_->run(0.0, 1.0, std::int64_t(kEntranceMs) * 1000, curves::kLinear);
}

void BrandLockup::enterEvent(QEnterEvent* e) {
  if (!MotionWatch::reduced()) {
    hover_->run(0.0, 1.0, std::int64_t(kHoverInMs) * 1000, curves::kLinear);
  }
  QWidget::enterEvent(e);
}

void BrandLockup::leaveEvent(QEvent* e) {
  if (!MotionWatch::reduced()) {
    // Back from where it stands, in the share of the reverse time that is left.
    hover_->animateTo(0.0, scaledDurationMicros(kHoverOutMs, hover_->value()), curves::kLinear);
  }
  QWidget::leaveEvent(e);
}

void BrandLockup::mouseReleaseEvent(QMouseEvent* e) {
  // Qt sends the release to the pressed widget even when the pointer has left it, so the position
  // test lets the user cancel by sliding off. The action must not delete the lockup, as the base
  // handler still runs on it.
  if (tap_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    tap_();
  }
  QWidget::mouseReleaseEvent(e);
}

void BrandLockup::paintEvent(QPaintEvent*) {
  const double v = entry_->value();
  const double d = curves::kOvershoot.transform(v);
  // The fade ends before the movement: opacity is full from a value of about 0.59, roughly 330 ms
  // into the 560. At 0 nothing is painted.
  const double opacity = opacity_ * std::min(1.0, 1.7 * v);
  if (opacity <= 0) {
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  p.setLayoutDirection(Qt::LeftToRight);
  p.setOpacity(opacity);
  const double w = width(), h = height();
  if (v < 1.0) {
    // Rises into place and grows from 90 % about its centre.
    const double scale = 0.9 + 0.1 * d;
    // Starts 16 pixels low at 90 % size. Where the curve passes 1, the lockup briefly stands above
    // its place and slightly too large, then settles.
    p.translate(w / 2, h / 2 + (1 - d) * 16);
    p.scale(scale, scale);
    p.translate(-w / 2, -h / 2);
  }
  const double natural = naturalWidth();
  // Shrinks but never enlarges: a natural width of 200 in 150 pixels gives 0.75.
  const double s = scaleDown_ && w < natural && natural > 0 ? w / natural : 1.0;
  // Scales around the left edge's middle, so a shrunken lockup stays left-aligned and vertically
  // centred.
  p.translate(0, h / 2);
  p.scale(s, s);
  p.translate(0, -height_ / 2);
  // The width in unscaled units. In the example above it is 150 / 0.75 = 200, the full natural
  // width, so scaled texts need no ellipsis.
  const double room = w / s;

  const BrandMarkColors c = colors();
  BrandMarkPainter mark;
  mark.kind = TaviskoBrandKind::lumora;
  mark.colors = c;
  mark.tilt = tilt();
  mark.paint(p, QSizeF(metrics_.markSide, metrics_.markSide));

  const TextStyle word = wordMarkStyle(metrics_.wordSize, c.c5);
  const MakerCredit credit{metrics_.bySize, metrics_.makerSize, c.c4};
  const double x = metrics_.markSide + metrics_.gap;
  const double column = std::max(0.0, room - x);
  const double wordLine = metrics_.wordSize * word.height;
  const double columnHeight = wordLine + metrics_.creditGap + credit.lineHeight();
  // Centres word and credit as one block, then moves it down by the shift. At height 40 the block
  // is 17.766 + 2.85 + 10.5 = 31.116 tall and starts at about 5.99.
  const double top = (height_ - columnHeight) / 2 + metrics_.textShift;
  // The half pixel of slack, here and for the credit, keeps rounding from shortening a text that
  // just fits.
  const QString shown =
      QFontMetricsF(word.font()).elidedText(kWordMark, Qt::ElideRight, column + 0.5);
  drawOnBaseline(p, word, QPointF(x, top + baselineIn(word)), shown);
  credit.paint(p, QPointF(x + metrics_.creditInset, top + wordLine + metrics_.creditGap),
               column - metrics_.creditInset + 0.5);
}

// Without the entrance flag the entry value starts at 1, so the first paint is already complete.
CompactBrandLockup::CompactBrandLockup(double height, QWidget* parent)
    : BrandLockup(height, false, LumoraLockupLayout::horizontal, parent) {}

LoadingSplash::LoadingSplash(double size, std::optional<bool> dark, QWidget* parent)
    : QWidget(parent), size_(size), dark_(dark), loop_(new QVariantAnimation(this)) {
  loop_->setStartValue(0.0);
  loop_->setEndValue(1.0);
  loop_->setDuration(kPeriodMs);
  // -1 repeats until stopped. Nothing starts here; syncMotion() does that once the splash is
  // shown.
  loop_->setLoopCount(-1);
  connect(loop_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { syncMotion(); });
  setAccessibleName(QStringLiteral("Lumora loading"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

bool LoadingSplash::running() const {
  return loop_->state() != QAbstractAnimation::Stopped;
}

double LoadingSplash::value() const {
  if (MotionWatch::reduced()) {
    return LoadingMarkPainter::kRestValue;
  }
  // A stopped loop reads as 0, the start of the cycle, and not as the value it last reached.
  return running() ? loop_->currentValue().toDouble() : 0.0;
}

LoadingMarkPainter LoadingSplash::painter() const {
  LoadingMarkPainter painter;
  painter.value = value();
  painter.dark = dark_.value_or(appThemeOf(this).isDark());
  painter.reducedMotion = MotionWatch::reduced();
  return painter;
}

void LoadingSplash::setSplashSize(double size) {
  size_ = size;
  updateGeometry();
  update();
}

QSize LoadingSplash::sizeHint() const {
  const int side = int(std::ceil(size_));
  return QSize(side, side);
}

// The one place that starts or stops the loop, called on show, hide and motion changes, so that a
// hidden splash costs no frames. The update draws the rest pose when the loop has just stopped.
void LoadingSplash::syncMotion() {
  syncLoop(loop_, isVisible() && !MotionWatch::reduced());
  update();
}

void LoadingSplash::showEvent(QShowEvent*) {
  syncMotion();
}

void LoadingSplash::hideEvent(QHideEvent*) {
  syncMotion();
}

void LoadingSplash::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The largest square that fits, centred: size 96 in a 120 by 80 widget is drawn at 80, starting
  // at x = 20.
  const double side = std::min<double>(size_, std::min(width(), height()));
  p.translate((width() - side) / 2, (height() - side) / 2);
  painter().paint(p, QSizeF(side, side));
}

}  // namespace lumora
