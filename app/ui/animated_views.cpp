/*
 * Small animated widgets: an avatar, two glows, a message wrapper, typing and cursor marks, and
 * entrance frames for whole widgets. In the widgets that paint themselves, a MotionController's
 * value change asks for a repaint, and paintEvent derives scale, alpha or offset from the current
 * value, so no frame state is stored apart from the controllers. MessageEntrance and the entrance
 * functions paint nothing and hand opacity, shift and scale to a MotionEffect on the target
 * widget. Setters change the inputs first and then restart, stop or merely repaint. Stillness
 * comes from MotionWatch for the avatar and from constructor arguments or setters elsewhere.
 */
#include "app/ui/animated_views.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/app_palette.h"
#include "app/ui/illustrations/blurred_shadow.h"
#include "app/ui/motion.h"
#include "app/ui/motion_controller.h"

namespace lumora {

namespace {

constexpr QRgb kSky = 0xFF38BDF8;

// Scales the colour's own alpha instead of replacing it: kSky is opaque, so 0.24 gives 0.24, while
// a colour already at half alpha would get 0.12. The clamp keeps the product within the range
// setAlphaF accepts.
QColor withAlpha(QRgb rgb, double alpha) {
  QColor c = QColor::fromRgba(rgb);
  c.setAlphaF(std::clamp(c.alphaF() * alpha, 0.0, 1.0));
  return c;
}

// The view is the receiver, so Qt drops the connection when the view is destroyed. The empty
// qOverload picks the update() without arguments, which schedules a paint rather than painting at
// once.
void connectRepaint(MotionController* controller, QWidget* view) {
  QObject::connect(controller, &MotionController::valueChanged, view,
                   qOverload<>(&QWidget::update));
}

}  // namespace

// ---- CompanionAvatar ----

CompanionAvatar::Timing CompanionAvatar::timingOf(YennaAction action) {
  switch (action) {
    case YennaAction::none:
      return {4000, true};
    case YennaAction::think:
      return {1350, false};
    case YennaAction::celebrate:
      return {850, false};
    case YennaAction::focusQuestion:
      return {2200, true};
    case YennaAction::openTutor:
      return {1360, false};
    case YennaAction::rest:
      return {5000, true};
  }
  // Reached only by a value outside the enumerators above; it then idles as none does.
  return {4000, true};
}

CompanionAvatar::CompanionAvatar(YennaExpression expression, YennaAction action, bool speaking,
                                 QWidget* parent)
    : QWidget(parent),
      expression_(expression),
      action_(action),
      speaking_(speaking),
      controller_(new MotionController(timingOf(action).durationMs, this)) {
  setFixedSize(kWidth, kHeight);
  connectRepaint(controller_, this);
  // A change of the reduced motion setting takes effect on a living avatar, because restart()
  // reads the setting again.
  connect(&MotionWatch::instance(), &MotionWatch::changed, this, [this] { restart(); });
  restart();
}

// Begins the current action from phase 0. With reduced motion the controller stays stopped there,
// so the avatar holds the action's first pose. The explicit update() shows a new action even if
// the controller's value did not change.
void CompanionAvatar::restart() {
  controller_->stopAt(0);
  if (MotionWatch::reduced()) {
    update();
    return;
  }
  const Timing timing = timingOf(action_);
  controller_->setDuration(timing.durationMs);
  if (timing.repeating) {
    controller_->repeat(false);
  } else {
    controller_->forward(0);
  }
  update();
}

// Only a repaint: the running motion keeps its phase. An action differs, since its duration and
// repetition belong to it, so setAction() restarts the controller.
void CompanionAvatar::setExpression(YennaExpression expression) {
  if (expression != expression_) {
    expression_ = expression;
    update();
  }
}

void CompanionAvatar::setAction(YennaAction action) {
  if (action != action_) {
    action_ = action;
    restart();
  }
}

void CompanionAvatar::setSpeaking(bool speaking) {
  if (speaking != speaking_) {
    speaking_ = speaking;
    update();
  }
}

// Builds a fresh snapshot of the state for each call, so paintEvent can't draw with an outdated
// phase or setting.
CompanionAvatarPainter CompanionAvatar::painter() const {
  CompanionAvatarPainter p;
  p.expression = expression_;
  p.action = action_;
  p.speaking = speaking_;
  p.t = controller_->value();
  p.reducedMotion = MotionWatch::reduced();
  return p;
}

void CompanionAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  painter().paint(p, QSizeF(kWidth, kHeight));
}

// ---- CompanionGlow ----

CompanionGlow::CompanionGlow(QRgb color, bool visible, bool reducedMotion, QWidget* parent)
    : QWidget(parent),
      color_(color),
      visible_(visible),
      reduced_(reducedMotion),
      pulse_(new MotionController(kPulseMs, this)),
      fade_(new AnimatedValue(visible ? 1.0 : 0.0, this)) {
  setFixedSize(108, 84);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connectRepaint(pulse_, this);
  connect(fade_, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
  // The initial state is taken without a fade; fade_ already starts at the matching end.
  sync(false);
}

void CompanionGlow::setColor(QRgb color) {
  if (color != color_) {
    color_ = color;
    update();
  }
}

// This switches the drawn glow, not the widget's own visibility: the widget has to stay shown for
// the fade to zero to be painted.
void CompanionGlow::setGlowVisible(bool visible) {
  if (visible != visible_) {
    visible_ = visible;
    sync(true);
  }
}

void CompanionGlow::setReducedMotion(bool reduced) {
  if (reduced != reduced_) {
    reduced_ = reduced;
    sync(false);
  }
}

// Brings both animations in line with visible_ and reduced_. Reduced motion overrides a requested
// fade and jumps to the target. A hidden glow stops pulsing at once, so it fades out at the fixed
// middle scale, 0.92 + 0.14 * 0.5 = 0.99.
void CompanionGlow::sync(bool fade) {
  const double target = visible_ ? 1.0 : 0.0;
  if (fade && !reduced_) {
    // kFadeMs counts milliseconds; the factor 1000 makes it microseconds for animateTo.
    fade_->animateTo(target, kFadeMs * 1000, curves::kLinear);
  } else {
    fade_->jumpTo(target);
  }
  if (!visible_ || reduced_) {
    pulse_->stopAt(0.5);
  } else {
    pulse_->repeat(true);
  }
  update();
}

// As the pulse goes from 0 to 1 the scale goes from 0.92 to 1.06, which makes the painted radius
// run from about 38.6 to 44.5.
double CompanionGlow::scale() const {
  return reduced_ ? 1.0 : 0.92 + 0.14 * pulse_->value();
}

double CompanionGlow::opacity() const {
  return fade_->value();
}

void CompanionGlow::paintEvent(QPaintEvent*) {
  const double alpha = opacity();
  if (alpha <= 0) {
    return;
  }
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(alpha);
  const QPointF centre(width() / 2.0, height() / 2.0);
  const double radius = 42 * scale();
  QRadialGradient gradient(centre, radius);
  gradient.setColorAt(0, withAlpha(kSky, 0.24));
  gradient.setColorAt(0.5, withAlpha(color_, 0.10));
  // The rim uses the same colour at alpha 0, so the glow thins out without shifting towards
  // another hue.
  gradient.setColorAt(1, withAlpha(color_, 0));
  p.setPen(Qt::NoPen);
  p.setBrush(gradient);
  p.drawEllipse(centre, radius, radius);
}

// ---- YennaLauncherButton ----

YennaLauncherButton::YennaLauncherButton(Inputs inputs, QWidget* parent)
    : QAbstractButton(parent),
      inputs_(std::move(inputs)),
      pop_(new MotionController(kPopMs, this)),
      glow_(new MotionController(kGlowMs, this)) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(QStringLiteral("Open Yenna"));
  setToolTip(QStringLiteral("Open Yenna"));
  setFixedSize(sizeHint());
  connectRepaint(pop_, this);
  connectRepaint(glow_, this);
  // A nudge present from the start counts as new and plays the pop.
  apply(inputs_.nudge.has_value());
}

QSize YennaLauncherButton::sizeHint() const {
  return QSize(kButtonSize + 2 * kMargin, kButtonSize + 2 * kMargin);
}

void YennaLauncherButton::setInputs(Inputs inputs) {
  // Compared before inputs_ is overwritten. Removing a nudge, or passing the same one again, is
  // not a new nudge and plays no pop.
  const bool newNudge = inputs.nudge && inputs.nudge != inputs_.nudge;
  const bool changed =
      inputs.attention != inputs_.attention || inputs.reducedMotion != inputs_.reducedMotion;
  // The accent affects no animation, so a change of it alone must not go through apply(), which
  // would call repeat() on the glow again.
  const bool repaint = inputs.accent != inputs_.accent;
  inputs_ = std::move(inputs);
  if (newNudge || changed) {
    apply(newNudge);
  } else if (repaint) {
    update();
  }
}

// Reduced motion parks both controllers and returns before anything can start. Otherwise the pop
// is started only for a new nudge; a change of attention alone leaves a pop in progress running.
void YennaLauncherButton::apply(bool newNudge) {
  if (inputs_.reducedMotion) {
    pop_->stopAt(0);
    glow_->stopAt(0.5);
    update();
    return;
  }
  if (newNudge) {
    pop_->forward(0);
  }
  if (!inputs_.attention) {
    glow_->stopAt(0);
  } else {
    glow_->repeat(true);
  }
  update();
}

double YennaLauncherButton::popScale() const {
  if (inputs_.reducedMotion) {
    return 1;
  }
  // Half a sine wave: 1 at the start, 1.09 at the middle and 1 again at the end, so the button
  // rests at its true size.
  return 1 + 0.09 * std::sin(std::numbers::pi * pop_->value());
}

double YennaLauncherButton::popRotation() const {
  if (inputs_.reducedMotion) {
    return 0;
  }
  const double p = pop_->value();
  // In radians. One full swing whose strength fades: about 0.06 at p = 0.25, -0.02 at p = 0.75 and
  // 0 at both ends.
  return 0.08 * std::sin(2 * std::numbers::pi * p) * (1 - p);
}

// No value means that no glow is drawn at all. Otherwise alpha runs from 0.18 to 0.46, or stays at
// 0.35 with reduced motion, whatever the controller holds.
std::optional<double> YennaLauncherButton::glowAlpha() const {
  if (!inputs_.attention) {
    return std::nullopt;
  }
  return inputs_.reducedMotion ? 0.35 : 0.18 + 0.28 * glow_->value();
}

void YennaLauncherButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The origin moves to the centre first, so that the rotation and scaling turn and grow the
  // button in place.
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(popRotation() * 180 / std::numbers::pi);
  p.scale(popScale(), popScale());
  const double half = kButtonSize / 2.0;
  const QRectF button(-half, -half, kButtonSize, kButtonSize);
  if (const std::optional<double> alpha = glowAlpha()) {
    // Blur 14 and spread 1, as a box shadow gives them.
    const QRectF spread = button.adjusted(-1, -1, 1, 1);
    // Half the width as corner radius makes the shadow a circle. The blur argument works out at
    // about 8.58.
    illustration::drawBlurredRoundedRect(p, spread, spread.width() / 2, 14 * 0.57735 + 0.5,
                                         withAlpha(kSky, *alpha));
  }
  p.setPen(Qt::NoPen);
  p.setBrush(
      QColor::fromRgba(isDown() ? lerpColour(inputs_.accent, 0xFF000000, 0.12) : inputs_.accent));
  p.drawEllipse(button);
  YennaGlyphPainter glyph;
  glyph.dark = true;
  // Centres the 32 x 32 glyph on the origin, still under the pop's transform, so it moves with the
  // button.
  p.translate(-16, -16);
  glyph.paint(p, QSizeF(32, 32));
}

// ---- MessageEntrance ----

MessageEntrance::MessageEntrance(QWidget* child, bool animate, bool fromUser, QWidget* parent)
    : QWidget(parent),
      child_(child),
      fromUser_(fromUser),
      controller_(new MotionController(kDurationMs, this)) {
  // The child must not be null here, as it is used without a check. Reparenting hands it to this
  // widget, which deletes it as its parent.
  child_->setParent(this);
  setSizePolicy(child_->sizePolicy());
  controller_->stopAt(animate ? 0.0 : 1.0);
  if (animate) {
    connect(controller_, &MotionController::valueChanged, this,
            [this](double t) { applyFrame(t); });
    // Sets the transparent first frame at once, so the message is not seen in its final place
    // before the controller's first step.
    applyFrame(0);
    controller_->forward(0);
  }
}

// The shift shrinks to nothing as the curve reaches 1. In a view 400 wide and 100 high it starts
// 20 to the right for the user's messages, 20 to the left for others, and 12 down. The size is
// read on every frame, so a layout made after the start is taken into account.
MotionEffect::Frame MessageEntrance::frameAt(double t) const {
  MotionEffect::Frame frame;
  frame.opacity = std::clamp(t, 0.0, 1.0);
  const double rest = 1 - curves::kEmphasized.transform(t);
  const QSize size = this->size();  // the child fills the view
  frame.translation =
      QPointF((fromUser_ ? 0.05 : -0.05) * size.width() * rest, 0.12 * size.height() * rest);
  return frame;
}

void MessageEntrance::applyFrame(double t) {
  if (child_) {
    // The end uses a default frame rather than a computed one, so no rounding remainder of the
    // curve stays on the child.
    MotionEffect::of(child_)->setFrame(t >= 1 ? MotionEffect::Frame{} : frameAt(t));
  }
}

// This and the size hints below pass on the child's answers, so a layout gives the wrapper the
// room that the child itself would ask for.
bool MessageEntrance::hasHeightForWidth() const {
  return child_ && child_->hasHeightForWidth();
}

int MessageEntrance::heightForWidth(int width) const {
  return child_ ? child_->heightForWidth(width) : 0;
}

QSize MessageEntrance::sizeHint() const {
  return child_ ? child_->sizeHint() : QSize();
}

QSize MessageEntrance::minimumSizeHint() const {
  return child_ ? child_->minimumSizeHint() : QSize();
}

void MessageEntrance::resizeEvent(QResizeEvent*) {
  if (child_) {
    child_->setGeometry(rect());
  }
}

// ---- TypingDots ----

TypingDots::TypingDots(QRgb color, bool still, QWidget* parent)
    : QWidget(parent),
      color_(color),
      still_(still),
      controller_(new MotionController(kPeriodMs, this)) {
  setFixedSize(sizeHint());
  connectRepaint(controller_, this);
  sync();
}

QSize TypingDots::sizeHint() const {
  // Three dots and two gaps wide; as high as a dot plus its rise.
  return QSize(3 * 6 + 2 * 4, 9);
}

void TypingDots::setColor(QRgb color) {
  color_ = color;
  sync();
}

void TypingDots::setStill(bool still) {
  still_ = still;
  sync();
}

void TypingDots::sync() {
  if (still_) {
    // Holds the current phase; dot() ignores it while still_ is set and lays the dots flat.
    controller_->stopAt(controller_->value());
  } else {
    controller_->repeat(false);
  }
  update();
}

// Each dot lags the one before by 0.85 radians, about 0.14 of a period. Only the upper half of the
// sine lifts a dot, by up to 2.5, while opacity follows the whole wave from 0.45 to 1. Phases 0
// and 1 give the same picture, so the cycle repeats without a jump. The clamp protects the colour
// lookup only.
TypingDots::Dot TypingDots::dot(int index) const {
  const QRgb colors[3] = {color_, lerpColour(color_, kSky, 0.5), kSky};
  const QRgb color = colors[std::clamp(index, 0, 2)];
  if (still_) {
    return {0, 1, color};
  }
  const double s = std::sin(2 * std::numbers::pi * controller_->value() - 0.85 * index);
  return {2.5 * std::max(0.0, s), 0.45 + 0.55 * (s + 1) / 2, color};
}

void TypingDots::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    const Dot d = dot(i);
    p.setBrush(withAlpha(d.color, d.opacity));
    // Dots 6 wide with gaps of 4 start at 0, 10 and 20. Their top is at 3 when resting and at 0.5
    // when fully raised, inside the height of 9.
    p.drawEllipse(QRectF(i * 10.0, height() - 6 - d.rise, 6, 6));
  }
}

// ---- PulsingDot ----

PulsingDot::PulsingDot(QRgb color, bool still, QWidget* parent)
    : QWidget(parent),
      color_(color),
      still_(still),
      controller_(new MotionController(kPeriodMs, this)) {
  setFixedSize(6, 6);
  connectRepaint(controller_, this);
  if (!still_) {
    controller_->repeat(true);
  }
}

void PulsingDot::setStill(bool still) {
  // Without this return, a repeated setStill(false) would call repeat() on a pulse already
  // running.
  if (still == still_) {
    return;
  }
  still_ = still;
  if (still_) {
    controller_->stopAt(controller_->value());
  } else {
    controller_->repeat(true);
  }
  update();
}

// A still dot is fully opaque, whatever phase the controller was stopped in; a moving one varies
// between 0.3 and 1.
double PulsingDot::opacity() const {
  return still_ ? 1.0 : 0.3 + 0.7 * controller_->value();
}

void PulsingDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(color_, opacity()));
  p.drawEllipse(QRectF(0, 0, 6, 6));
}

// ---- StreamingCursorBar ----

StreamingCursorBar::StreamingCursorBar(QRgb color, QWidget* parent)
    : QWidget(parent), color_(color), controller_(new MotionController(kPeriodMs, this)) {
  setFixedSize(10, 3);
  connectRepaint(controller_, this);
  controller_->repeat(true);
}

// Never drops below 0.25, so the bar stays faintly visible at the low point.
double StreamingCursorBar::opacity() const {
  return 0.25 + 0.75 * controller_->value();
}

void StreamingCursorBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath bar;
  bar.addRoundedRect(QRectF(0, 0, 10, 3), 2, 2);
  p.fillPath(bar, withAlpha(color_, opacity()));
}

// ---- Entrances ----

namespace motions {

// The body rises into place by 4 % of its height: at 800 high it starts 32 lower, and has 16 left
// when the eased value is 0.5.
MotionEffect::Frame dashboardEntranceFrame(double t, double bodyHeight) {
  const double e = curves::kEaseOutCubic.transform(t);
  MotionEffect::Frame frame;
  frame.opacity = e;
  frame.translation = QPointF(0, 0.04 * bodyHeight * (1 - e));
  return frame;
}

void dashboardEntrance(QWidget* body) {
  // The frame function may outlive the body, so it holds a guarded pointer and counts a deleted
  // body as height 0. The height is read per frame, which follows a resize during the entrance.
  QPointer<QWidget> guard(body);
  MotionEffect::of(body)->play(kDashboardEntranceMs, [guard](double t) {
    return dashboardEntranceFrame(t, guard ? guard->height() : 0);
  });
}

// Grows from 95 % to full size while fading in, both on the same eased value.
MotionEffect::Frame whatsNewPopupFrame(double t) {
  const double e = curves::kEaseOutCubic.transform(t);
  MotionEffect::Frame frame;
  frame.opacity = e;
  frame.scale = 0.95 + 0.05 * e;
  return frame;
}

}  // namespace motions

}  // namespace lumora
