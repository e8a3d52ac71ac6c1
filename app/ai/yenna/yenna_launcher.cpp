/*
 * Paints and positions what the companion shows beside the app, and turns taps on it into
 * controller calls. The overlay listens to the controller and to the reduced-motion setting;
 * either change runs follow(), which reads the state, hands the launcher fresh inputs and swaps
 * the bubble when the nudge's id differs. follow() ends in place(), which moves both widgets and
 * cuts the overlay's mask to fit them. Taps on the bubble go back through callbacks it was given
 * at construction. Its size and its painting share the same styles and padding constants.
 */
#include "app/ai/yenna/yenna_launcher.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ai/yenna/yenna_controller.h"
#include "app/core/companion_cues.h"
#include "app/ui/app_theme.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/illustrations/illustration_painters.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"
#include "app/ui/overlays.h"

namespace lumora::yenna {
namespace {

constexpr QRgb kSky = 0xFF38BDF8;
constexpr QRgb kBrandBlue = 0xFF1B4DFF;

constexpr Icon kFlameIcon = static_cast<Icon>(0xef55);     // local fire department
constexpr Icon kBulbIcon = static_cast<Icon>(0xe90f);      // lightbulb outline
constexpr Icon kTipsIcon = static_cast<Icon>(0xe79a);      // tips and updates
constexpr Icon kBedtimeIcon = static_cast<Icon>(0xef44);   // bedtime
constexpr Icon kSparklesIcon = static_cast<Icon>(0xe65f);  // auto awesome

// Multiplies the colour's own alpha instead of replacing it: an opaque colour with 0.45 ends at
// 0.45, one already at 0.5 with 0.5 ends at 0.25. Factors outside 0 to 1 are clamped first.
QColor alpha(QRgb c, double a) {
  QColor q = QColor::fromRgba(c);
  q.setAlphaF(std::clamp(a, 0.0, 1.0) * q.alphaF());
  return q;
}

// The bubble's close control: a 28 by 28 button with a 15-pixel close icon.
class BubbleCloseButton : public QAbstractButton {
 public:
  BubbleCloseButton(QRgb colour, QWidget* parent) : QAbstractButton(parent), colour_(colour) {
    setObjectName(QStringLiteral("yenna-nudge-dismiss"));
    setToolTip(QStringLiteral("Dismiss nudge"));
    setAccessibleName(QStringLiteral("Dismiss nudge"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(28, 28);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse() || isDown()) {
      p.setPen(Qt::NoPen);
      p.setBrush(alpha(colour_, isDown() ? 0.16 : 0.08));
      p.drawEllipse(QRectF(rect()));
    }
    kit::drawIcon(p, QRectF(rect()), Icon::close, 15, alpha(colour_, 0.8));
  }
  // paintEvent reads underMouse(), so entering and leaving must each ask for a repaint or the
  // hover disc would lag behind the pointer.
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  QRgb colour_;
};

// Used for measuring in sizeHint() as well as for painting; a size or weight changed in one place
// alone would make the text overflow its rectangle.
TextStyle bubbleTextStyle(const QWidget* w) {
  TextStyle s = appThemeOf(w).textTheme.bodyMedium;
  s.size = 13;
  s.weight = 600;
  s.height = 1.35;
  return s;
}

TextStyle bubbleInviteStyle(const QWidget* w, QRgb accent) {
  TextStyle s = appThemeOf(w).textTheme.bodySmall;
  s.size = 10.5;
  s.weight = 700;
  s.height = 1.3;
  s.color = accent;
  return s;
}

const QString kInvite = QStringLiteral("Tap to chat with Yenna");

// Padding 12 at the start, 9 above and below, 4 at the end; icon 16, then 8, then the text,
// then the 28-pixel close button.
constexpr double kPadStart = 12;
// Across the card, everything but the text takes 12 + 16 + 8 + 28 + 4 = 68 pixels. sizeHint() adds
// this sum and textRect() subtracts it, so both must use the same terms.
constexpr double kPadV = 9;
constexpr double kPadEnd = 4;
constexpr double kIcon = 16;
constexpr double kGap = 8;
constexpr double kClose = 28;

}  // namespace

int nudgeBubbleWidth(int availableWidth) {
  // A window 300 wide gives 216, one 400 wide stops at 252 and one 200 wide is held at 160. The
  // result limits the card alone; sizeHint() adds the 7-pixel tail, so the widget can reach 259.
  return std::clamp(availableWidth - 84, 160, 252);
}

Icon nudgeKindIcon(YennaNudgeKind kind) {
  switch (kind) {
    case YennaNudgeKind::streak:
      return kFlameIcon;
    case YennaNudgeKind::stuckHint:
      return kBulbIcon;
    case YennaNudgeKind::appTip:
      return kTipsIcon;
    case YennaNudgeKind::lateNightRest:
      return kBedtimeIcon;
    case YennaNudgeKind::encouragement:
    case YennaNudgeKind::idleReturn:
      return kSparklesIcon;
  }
  // The switch has no default, so a compiler can warn when a new kind lacks a case; this return
  // covers a value outside the enum.
  return kSparklesIcon;
}

// ---- YennaGlyph ----

YennaGlyph::YennaGlyph(QWidget* parent) : QWidget(parent) {
  setFixedSize(32, 32);
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void YennaGlyph::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  YennaGlyphPainter glyph;
  glyph.dark = appThemeOf(this).isDark();
  glyph.paint(p, QSizeF(size()));
}

// ---- YennaLauncherButton ----

YennaLauncherButton::YennaLauncherButton(Inputs inputs, QWidget* parent)
    : lumora::YennaLauncherButton(std::move(inputs), parent), press_(new AnimatedValue(1, this)) {
  setObjectName(QStringLiteral("yenna-launcher"));
  setFixedSize(sizeHint());
  connect(press_, &AnimatedValue::valueChanged, this, [this] { update(); });
  // Reads the inputs at each press rather than at construction, so a changed reduced-motion
  // setting holds from the next press on. The slots keep their own copy of this lambda, which
  // outlives the constructor.
  const auto to = [this](double target) {
    if (this->inputs().reducedMotion) {
      press_->jumpTo(target);
    } else {
      press_->animateTo(target, kPressMs * 1000, curves::kPress);
    }
  };
  connect(this, &QAbstractButton::pressed, this, [to] { to(0.94); });
  connect(this, &QAbstractButton::released, this, [to] { to(1); });
}

QSize YennaLauncherButton::sizeHint() const {
  // 52 + 28 by 56 + 28, so 80 by 84. The tab therefore starts 14 pixels inside the widget, an
  // offset place() has to take back out.
  return QSize(kTabWidth + 2 * kGlowRoom, kTabHeight + 2 * kGlowRoom);
}

double YennaLauncherButton::pressScale() const {
  return press_->value();
}

QRectF YennaLauncherButton::tabRect() const {
  return QRectF(kGlowRoom, kGlowRoom, kTabWidth, kTabHeight);
}

void YennaLauncherButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const AppTheme& theme = appThemeOf(this);
  const QRgb surface = theme.colorScheme.surface;
  const Inputs& in = inputs();
  const QRectF tab = tabRect();
  const QPointF centre = tab.center();
  const double s = pressScale();
  // Moving the origin to the tab's centre before scaling makes the press shrink evenly from all
  // sides. The transform stays in force for the shadow, glow, glyph and dot, so they shrink with
  // the tab.
  p.translate(centre);
  p.scale(s, s);
  p.translate(-centre);

  // Start corners rounded by 18, end corners square.
  const CornerRadii radii = rtl ? CornerRadii(0, 18, 18, 0) : CornerRadii(18, 0, 0, 18);
  const QPainterPath outline = radii.path(tab);
  // Elevation: a soft dark shadow, deeper while highlighted.
  const double elevation = in.attention ? 5 : 3;
  illustration::drawBlurredRoundedRect(p, tab.translated(0, elevation * 0.5), 18, elevation,
                                       alpha(0xFF000000, theme.isDark() ? 0.45 : 0.18));
  // Painted before the tab's fill, which covers the inner part and leaves the glow showing around
  // the edge. No value means no glow.
  if (const std::optional<double> glow = glowAlpha()) {
    illustration::drawBlurredRoundedRect(p, tab.adjusted(-1, -1, 1, 1), 18, 14 * 0.57735 + 0.5,
                                         alpha(kSky, *glow));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgba(surface));
  p.drawPath(outline);
  const double border = in.attention ? 1.75 : 1.0;
  QPen pen(QColor::fromRgba(in.attention ? in.accent : kBrandBlue), border);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the path moves in by half the stroke: 0.875 for the 1.75
  // border. Otherwise the outer half would spill past the tab.
  const double inset = border / 2;
  p.drawPath(radii.path(tab.adjusted(inset, inset, -inset, -inset)));

  // The glyph, scaled and turned by the bounce.
  p.save();
  // The calls apply to the glyph in reverse: it is shifted by half its 32 pixels so its middle
  // lies on the origin, then scaled, turned and moved to the tab's centre. QPainter takes degrees,
  // hence the conversion from radians.
  p.translate(centre);
  p.rotate(popRotation() * 180 / std::numbers::pi);
  p.scale(popScale(), popScale());
  p.translate(-16, -16);
  YennaGlyphPainter glyph;
  glyph.dark = theme.isDark();
  glyph.paint(p, QSizeF(32, 32));
  p.restore();

  if (in.attention) {
    // The dot on the top start corner, 2 pixels outside the tab, ringed in the surface colour.
    const double x = rtl ? tab.right() + 2 - 10 : tab.left() - 2;
    // With the tab at 14 to 66 across, the dot covers 12 to 22 left to right and 58 to 68 right to
    // left. Both lie within the 14 pixels of glow room, so the widget's edge doesn't clip it.
    const QRectF dot(x, tab.top() - 2, 10, 10);
    p.setPen(QPen(QColor::fromRgba(surface), 1.5));
    p.setBrush(QColor::fromRgba(kSky));
    p.drawEllipse(dot);
  }
}

// ---- YennaNudgeBubble ----

YennaNudgeBubble::YennaNudgeBubble(Inputs inputs, QWidget* parent)
    : QWidget(parent), inputs_(std::move(inputs)) {
  // follow() compares this name with the current nudge's id to decide whether the bubble still
  // fits, so the prefix must match the one built there.
  setObjectName(QStringLiteral("nudge-") + inputs_.nudge.id);
  setLayoutDirection(inputs_.direction);
  setCursor(Qt::PointingHandCursor);
  close_ = new BubbleCloseButton(appThemeOf(this).colorScheme.onSurface, this);
  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (inputs_.onDismiss) {
      inputs_.onDismiss();
    }
  });
  // Comes after close_ is created, because resizeEvent() moves that button without checking it.
  resize(sizeHint());
}

QRectF YennaNudgeBubble::cardRect() const {
  const bool rtl = inputs_.direction == Qt::RightToLeft;
  // The tail sits on the launcher's side: the end side.
  return rtl ? QRectF(kTailWidth, 0, width() - kTailWidth, height())
             : QRectF(0, 0, width() - kTailWidth, height());
}

QRectF YennaNudgeBubble::textRect() const {
  // Laid out left to right with the card at 0, then mirrored for right to left.
  const double cardWidth = width() - kTailWidth;
  // A 259-wide bubble has a 252-wide card and leaves 184 for the text, starting at 36. Mirroring
  // over the whole width, tail included, puts it at 39 for right to left, which is 32 inside a
  // card that starts at 7.
  const double w = std::max(1.0, cardWidth - kPadStart - kIcon - kGap - kClose - kPadEnd);
  const QRectF r(kPadStart + kIcon + kGap, kPadV, w, height() - 2 * kPadV);
  return kit::mirrored(r, width(), inputs_.direction == Qt::RightToLeft);
}

QSize YennaNudgeBubble::sizeHint() const {
  const int cardMax = std::max(1, inputs_.maxWidth);
  const double textMax = cardMax - kPadStart - kIcon - kGap - kClose - kPadEnd;
  const TextStyle text = bubbleTextStyle(this);
  const TextStyle invite = bubbleInviteStyle(this, inputs_.accent);
  const double natural =
      std::max(kit::textWidth(text, inputs_.nudge.text), kit::textWidth(invite, kInvite)) + 2;
  // The inner maximum keeps the upper bound from falling below 40, since std::clamp is undefined
  // when its bounds cross. At a maxWidth of 252, a natural width of 120 is kept and gives a card
  // of 188, while 300 is cut to 184 and wraps.
  const double textWidth = std::clamp(natural, 40.0, std::max(40.0, textMax));
  const double cardWidth = kPadStart + kIcon + kGap + textWidth + kClose + kPadEnd;
  // The height depends on the wrapping, so it is measured after the width is settled. The 3 added
  // below is the gap paintEvent() leaves above the invitation. The close button sets the minimum:
  // 28 + 18 = 46.
  const double textHeight = kit::clampedHeight(text, inputs_.nudge.text, textWidth, kMaxLines);
  const double h = std::max(kClose, textHeight + 3 + kit::lineHeight(invite)) + 2 * kPadV;
  return QSize(int(std::ceil(cardWidth)) + kTailWidth, int(std::ceil(h)));
}

int YennaNudgeBubble::textLines() const {
  const TextStyle text = bubbleTextStyle(this);
  const double h = kit::clampedHeight(text, inputs_.nudge.text, textRect().width(), kMaxLines);
  // Rounding to the nearest whole number absorbs fractions left by the font's measurements.
  return int(std::lround(h / kit::lineHeight(text)));
}

bool YennaNudgeBubble::textElided() const {
  const TextStyle text = bubbleTextStyle(this);
  const double w = textRect().width();
  // Compares the height of the whole wrapped text with the height cut at six lines; the half pixel
  // of tolerance keeps rounding from counting as a cut.
  return kit::wrappedHeight(text, inputs_.nudge.text, w) >
         kit::clampedHeight(text, inputs_.nudge.text, w, kMaxLines) + 0.5;
}

void YennaNudgeBubble::resizeEvent(QResizeEvent*) {
  const QRectF card = cardRect();
  const bool rtl = inputs_.direction == Qt::RightToLeft;
  // The button sits at the card's end side: x is 220 in a 259-wide bubble left to right, and 11
  // right to left, where the tail takes the first 7 pixels.
  const double x = rtl ? card.left() + kPadEnd : card.right() - kPadEnd - kClose;
  close_->move(int(x), int(card.top() + kPadV - 4));
}

void YennaNudgeBubble::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppTheme& theme = appThemeOf(this);
  const QRgb fill = theme.colorScheme.surface;
  // Half of the 1.5 outline drawn below, so the stroke stays inside the widget.
  const QRectF card = cardRect().adjusted(0.75, 0.75, -0.75, -0.75);
  const bool rtl = inputs_.direction == Qt::RightToLeft;
  // Elevation 6, the shadow in the accent at 0.22.
  illustration::drawBlurredRoundedRect(p, card.translated(0, 3), 16, 6,
                                       alpha(inputs_.accent, 0.22));
  kit::fillRounded(p, card, 16, QColor::fromRgba(fill), QColor::fromRgba(inputs_.accent), 1.5);

  // The tail, beside the card at half its height.
  NudgeTailPainter tail;
  tail.fill = fill;
  tail.border = inputs_.accent;
  tail.pointsToEnd = !rtl;
  // The card's middle less 7, so the tail is centred at any bubble height. place() centres the
  // launcher in the same row, which lines the tail up with it.
  const double tailTop = card.center().y() - kTailHeight / 2.0;
  p.save();
  p.translate(rtl ? 0.75 : card.right() - 0.75, tailTop);
  tail.paint(p, QSizeF(kTailWidth, kTailHeight));
  p.restore();

  const QRectF text = textRect();
  const QRectF icon = kit::mirrored(QRectF(kPadStart, text.top() + 1, kIcon, kIcon), width(), rtl);
  kit::drawIcon(p, icon, nudgeKindIcon(inputs_.nudge.kind), kIcon,
                QColor::fromRgba(inputs_.accent));
  // The texts are English: laid out left to right in either direction.
  p.setLayoutDirection(Qt::LeftToRight);
  const TextStyle body = bubbleTextStyle(this).withColor(theme.colorScheme.onSurface);
  // Returns the height the text took; the invitation goes 3 pixels under that, directly below a
  // short text as well as a long one.
  const double used = kit::drawClamped(p, text, body, inputs_.nudge.text, kMaxLines,
                                       Qt::AlignLeft | Qt::AlignTop | Qt::AlignAbsolute);
  const TextStyle invite = bubbleInviteStyle(this, inputs_.accent);
  kit::drawText(p,
                QRectF(text.left(), text.top() + used + 3, text.width(), kit::lineHeight(invite)),
                invite, kInvite, Qt::AlignLeading | Qt::AlignVCenter);
}

void YennaNudgeBubble::mousePressEvent(QMouseEvent* e) {
  // Not calling the base handler leaves the press accepted, so the release arrives here too. Left
  // clicks on the close button are taken by that child and don't count as accepting the nudge.
  pressed_ = e->button() == Qt::LeftButton;
}

void YennaNudgeBubble::mouseReleaseEvent(QMouseEvent* e) {
  // A tap needs the press and the release, both with the left button, and the release inside the
  // bubble; sliding off before letting go cancels it.
  const bool tap = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->pos());
  // Cleared before the callback, which can lead to this bubble being dropped.
  pressed_ = false;
  if (tap && inputs_.onAccept) {
    inputs_.onAccept();
  }
}

// ---- YennaCompanionOverlay ----

YennaCompanionOverlay::YennaCompanionOverlay(YennaPanelServices services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)) {
  setObjectName(QStringLiteral("yenna-overlay"));
  const bool dark = appThemeOf(this).isDark();
  YennaLauncherButton::Inputs in;
  in.accent = yennaAccent(dark);
  in.reducedMotion = MotionWatch::reduced();
  launcher_ = new YennaLauncherButton(in, this);
  connect(launcher_, &QAbstractButton::clicked, this, [this] { openPanel(false); });
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { follow(); });
  // The listener captures a guarded pointer instead of this, so a call after the overlay has gone
  // does nothing.
  QPointer<YennaCompanionOverlay> self(this);
  listener_ = services_.controller->addListener([self] {
    if (self) {
      self->follow();
    }
  });
  // Sets the first state. The launcher must exist by now, since follow() uses it unchecked.
  follow();
}

YennaCompanionOverlay::~YennaCompanionOverlay() {
  if (services_.controller) {
    services_.controller->removeListener(listener_);
  }
  if (panel_) {
    // Deferred on purpose: an immediate delete would emit destroyed and run follow() on an overlay
    // already being torn down. By the time the deferred one runs, that connection has ended with
    // the overlay.
    panel_->deleteLater();
  }
}

ModalOverlay* YennaCompanionOverlay::openPanel(bool fromNudge) {
  // panelMark_ is shared with the panel's opener and read by follow() to keep the nudge hidden. On
  // a null result panel_ keeps its earlier value.
  ModalOverlay* layer = openYennaPanel(this, services_, fromNudge, panelMark_);
  if (layer) {
    panel_ = layer;
    // Runs follow() once the layer is gone, so a nudge still in the state can show again.
    connect(layer, &QObject::destroyed, this, [this] { follow(); });
  }
  follow();
  return layer;
}

void YennaCompanionOverlay::dropBubble() {
  if (!bubble_) {
    return;
  }
  YennaNudgeBubble* old = bubble_;
  // Cleared before the exit starts, so follow() and place() see a free slot and can put a new
  // bubble there while the old one is still waiting to be deleted.
  bubble_ = nullptr;
  old->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (MotionWatch::reduced()) {
    // Deferred because the drop may start in the bubble's own tap handler, which must be able to
    // return.
    old->deleteLater();
    return;
  }
  const double w = old->width();
  // Towards the launcher by 14 % of the width: a 200-wide bubble moves 28 pixels, to the right in
  // left to right and to the left otherwise.
  const double slide = (layoutDirection() == Qt::RightToLeft ? -1 : 1) * 0.14 * w;
  MotionEffect* effect = MotionEffect::of(old);
  effect->play(kBubbleMs, [slide](double t) {
    const double v = curves::kEmphasizedExit.transform(t);
    MotionEffect::Frame f;
    f.opacity = 1 - v;
    f.translation = QPointF(slide * v, 0);
    f.scale = 1 - 0.08 * v;
    return f;
  });
  // The bubble is the timer's context, so if it is destroyed earlier, for instance with its
  // parent, the call is dropped. The extra 20 ms let the last frame finish.
  QTimer::singleShot(kBubbleMs + 20, old, [old] { old->deleteLater(); });
}

void YennaCompanionOverlay::follow() {
  const YennaState& state = services_.controller->state();
  const bool reduced = MotionWatch::reduced();
  // Either source is enough to hold the nudge back: the mark shared with the opener, or the
  // controller's own flag.
  const bool panelOpen = *panelMark_ || services_.controller->panelOpen();
  // The shell shows or hides the overlay by route; while the companion is off it shows nothing
  // and lets every tap through.
  launcher_->setVisible(state.enabled);
  setAttribute(Qt::WA_TransparentForMouseEvents, !state.enabled);
  const bool showNudge = state.enabled && state.nudge.has_value() && !panelOpen;
  // Starts from the present inputs, so fields not set here keep their values.
  YennaLauncherButton::Inputs in = launcher_->inputs();
  in.accent = yennaAccent(appThemeOf(this).isDark());
  in.attention = showNudge;
  in.nudge = showNudge ? std::optional<QString>(state.nudge->id) : std::nullopt;
  in.reducedMotion = reduced;
  launcher_->setInputs(in);

  const QString wanted = showNudge ? QStringLiteral("nudge-") + state.nudge->id : QString();
  // With no nudge to show, no bubble's name matches and the present one is dropped. An unchanged
  // id skips this block, so repeated notifications neither rebuild the bubble nor replay its
  // entrance.
  if (!bubble_ || bubble_->objectName() != wanted) {
    dropBubble();
    if (showNudge) {
      // A bubble is built anew for the same nudge after the panel closes; remembering the last id
      // sounded keeps the cue from playing again then.
      if (soundedNudge_ != state.nudge->id) {
        soundedNudge_ = state.nudge->id;
        if (services_.cues) {
          services_.cues->playCompanionCue(state.nudge->kind == YennaNudgeKind::streak
                                               ? CompanionCue::aha
                                               : CompanionCue::encourage);
        }
      }
      YennaNudgeBubble::Inputs b;
      b.nudge = *state.nudge;
      b.accent = in.accent;
      b.maxWidth = nudgeBubbleWidth(window() ? window()->width() : width());
      b.direction = layoutDirection();
      // Held weakly so that the callbacks stored in the bubble don't keep the controller alive.
      std::weak_ptr<YennaController> weak = services_.controller;
      QPointer<YennaCompanionOverlay> self(this);
      b.onAccept = [weak, self] {
        auto controller = weak.lock();
        if (!controller || !self) {
          return;
        }
        controller->acceptYennaNudge();
        // Checked again because accepting the nudge can notify listeners, and the overlay may be
        // gone when the call returns.
        if (self) {
          self->openPanel(true);
        }
      };
      b.onDismiss = [weak] {
        if (auto controller = weak.lock()) {
          controller->hideYennaNudge();
        }
      };
      bubble_ = new YennaNudgeBubble(std::move(b), this);
      bubble_->show();
      // Settles the final position first; the entrance below is an offset from it that shrinks to
      // zero, starting 14 % of the width nearer the launcher and at 0.92 of the size.
      place();
      if (!reduced) {
        const double slide =
            (layoutDirection() == Qt::RightToLeft ? -1 : 1) * 0.14 * bubble_->width();
        MotionEffect::of(bubble_)->play(kBubbleMs, [slide](double t) {
          const double v = curves::kEmphasized.transform(t);
          MotionEffect::Frame f;
          f.opacity = v;
          f.translation = QPointF(slide * (1 - v), 0);
          f.scale = 0.92 + 0.08 * v;
          return f;
        });
      }
    }
  }
  place();
}

void YennaCompanionOverlay::place() {
  const bool rtl = layoutDirection() == Qt::RightToLeft;
  const QSize ls = launcher_->size();
  if (bubble_) {
    const int maxWidth = nudgeBubbleWidth(window() ? window()->width() : width());
    if (bubble_->inputs().maxWidth != maxWidth) {
      // Sized again for the width on display.
      YennaNudgeBubble::Inputs b = bubble_->inputs();
      // The bubble's inputs are fixed at construction, so a new width takes a new widget. They are
      // copied before the old one is deleted. The name stays the same, so follow() won't treat it
      // as another nudge.
      b.maxWidth = maxWidth;
      delete bubble_.data();
      bubble_ = new YennaNudgeBubble(std::move(b), this);
      bubble_->show();
    }
    bubble_->resize(bubble_->sizeHint());
  }
  // One row: its top at 42 % of the height, the launcher and the bubble centred in it.
  const int rowHeight = std::max(YennaLauncherButton::kTabHeight, bubble_ ? bubble_->height() : 0);
  // At a height of 800 the row starts at 336. With a bubble 100 high the tab starts at 358, and
  // the launcher widget at 344 because of its glow room.
  const int top = int(height() * 0.42);
  const int tabTop = top + (rowHeight - YennaLauncherButton::kTabHeight) / 2;
  // The tab's end side against the end edge; the glow room past it is cut off.
  const int lx =
      rtl ? -YennaLauncherButton::kGlowRoom : width() - ls.width() + YennaLauncherButton::kGlowRoom;
  launcher_->move(lx, tabTop - YennaLauncherButton::kGlowRoom);
  QRegion mask(launcher_->geometry());
  if (bubble_) {
    const QSize bs = bubble_->size();
    const int tabStart =
        rtl ? YennaLauncherButton::kTabWidth : width() - YennaLauncherButton::kTabWidth;
    const int bx = rtl ? tabStart + 2 : tabStart - 2 - bs.width();
    // In an overlay 1000 wide, the tab starts at 948 and a 259-wide bubble at 687, leaving 2
    // pixels between the tail and the tab.
    bubble_->move(bx, top + (rowHeight - bs.height()) / 2);
    // Room for the shadow and the entrance's slide.
    mask += QRegion(bubble_->geometry().adjusted(-8, -8, 8, 8));
  }
  // The mask bounds mouse input as well as painting, so clicks outside these rectangles reach the
  // widgets beneath. It must be set again whenever either widget moves or the bubble comes or
  // goes.
  setMask(mask);
}

void YennaCompanionOverlay::resizeEvent(QResizeEvent*) {
  place();
}

void YennaCompanionOverlay::changeEvent(QEvent* e) {
  if (e->type() == QEvent::LayoutDirectionChange || e->type() == QEvent::StyleChange) {
    // The direction is read afresh in place(), so the row changes edges at once.
    place();
    update();
  }
  QWidget::changeEvent(e);
}

}  // namespace lumora::yenna
