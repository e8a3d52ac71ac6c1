#pragma once

// Small decorative views that give the interface its motion: the companion's figure and glow,
// the launcher button's pulse and pop, the entrance of chat messages, the "Thinking" dots, a
// pulsing status dot, the blinking streaming bar, and the entrances of the home dashboard and
// the What's New popup. Each owns its controllers; a view whose animation is switched off
// (still flag, reduced motion, invisible glow) runs no ticker.

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/ui/illustrations/illustration_painters.h"
#include "app/ui/motion_effect.h"

namespace lumora {

class AnimatedValue;
class MotionController;

// The companion's figure at 120 by 108. Its controller restarts from 0 whenever the action
// changes; under reduced motion it stays at 0 and the figure shows its still pose.
class CompanionAvatar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 120;
  static constexpr int kHeight = 108;

  struct Timing {
    int durationMs;
    bool repeating;
  };
  // By the action's value, never by its position in the enumeration.
  static Timing timingOf(YennaAction action);

  CompanionAvatar(YennaExpression expression, YennaAction action, bool speaking,
                  QWidget* parent = nullptr);

  void setExpression(YennaExpression expression);
  void setAction(YennaAction action);
  void setSpeaking(bool speaking);
  CompanionAvatarPainter painter() const;
  MotionController* controller() const { return controller_; }
  QSize sizeHint() const override { return QSize(kWidth, kHeight); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void restart();
  YennaExpression expression_;
  YennaAction action_;
  bool speaking_;
  MotionController* controller_;
};

// The pulsing glow behind the companion's figure: a circle of diameter 84 in a box 108 by 84,
// breathing every 1.6 s; it fades in or out over 220 ms when its visibility changes.
class CompanionGlow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPulseMs = 1600;
  static constexpr int kFadeMs = 220;

  CompanionGlow(QRgb color, bool visible, bool reducedMotion, QWidget* parent = nullptr);

  void setColor(QRgb color);
  void setGlowVisible(bool visible);
  void setReducedMotion(bool reduced);
  // The circle's scale and the whole glow's opacity in this frame.
  double scale() const;
  double opacity() const;
  MotionController* controller() const { return pulse_; }
  QSize sizeHint() const override { return QSize(108, 84); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync(bool fade);
  QRgb color_;
  bool visible_;
  bool reduced_;
  MotionController* pulse_;
  AnimatedValue* fade_;
};

// The companion launcher's round button with its attention glow and its pop when a new nudge
// arrives. The nudge is given by a key that identifies it (none without a nudge).
class YennaLauncherButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kGlowMs = 1600;
  static constexpr int kPopMs = 420;
  static constexpr int kButtonSize = 56;
  static constexpr int kMargin = 20;  // room for the glow around the button

  struct Inputs {
    QRgb accent = 0xFF1B4DFF;
    bool attention = false;
    std::optional<QString> nudge;
    bool reducedMotion = false;
  };

  explicit YennaLauncherButton(Inputs inputs, QWidget* parent = nullptr);

  // A rebuild with new inputs.
  void setInputs(Inputs inputs);
  const Inputs& inputs() const { return inputs_; }
  // The pop's scale and rotation (radians) and the glow's alpha; no alpha without attention.
  double popScale() const;
  double popRotation() const;
  std::optional<double> glowAlpha() const;
  MotionController* pop() const { return pop_; }
  MotionController* glow() const { return glow_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void apply(bool newNudge);
  Inputs inputs_;
  MotionController* pop_;
  MotionController* glow_;
};

// A chat message that fades in and slides into place over 220 ms, from (0.05, 0.12) of its size
// for the student's messages and (-0.05, 0.12) for the companion's, not mirrored. Without the
// animate flag the child is shown as it is.
class MessageEntrance : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 220;

  MessageEntrance(QWidget* child, bool animate, bool fromUser, QWidget* parent = nullptr);

  QWidget* child() const { return child_; }
  MotionController* controller() const { return controller_; }
  // The child's frame for a controller value.
  MotionEffect::Frame frameAt(double t) const;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void applyFrame(double t);
  QPointer<QWidget> child_;
  bool fromUser_;
  MotionController* controller_;
};

// Three dots 6 by 6, 4 apart, in a wave of 1.05 s; still, they rest fully opaque.
class TypingDots : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 1050;

  TypingDots(QRgb color, bool still, QWidget* parent = nullptr);

  void setColor(QRgb color);
  void setStill(bool still);
  struct Dot {
    double rise;
    double opacity;
    QRgb color;
  };
  Dot dot(int index) const;
  MotionController* controller() const { return controller_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void sync();
  QRgb color_;
  bool still_;
  MotionController* controller_;
};

// A round dot 6 by 6 whose opacity runs from 0.3 to 1 and back every 900 ms; still, fully
// opaque.
class PulsingDot : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 900;

  PulsingDot(QRgb color, bool still, QWidget* parent = nullptr);

  void setStill(bool still);
  double opacity() const;
  MotionController* controller() const { return controller_; }
  QSize sizeHint() const override { return QSize(6, 6); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QRgb color_;
  bool still_;
  MotionController* controller_;
};

// A bar 10 by 3 that blinks (opacity 0.25 to 1 and back every 520 ms) below a streaming reply.
class StreamingCursorBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kPeriodMs = 520;

  explicit StreamingCursorBar(QRgb color, QWidget* parent = nullptr);

  double opacity() const;
  MotionController* controller() const { return controller_; }
  QSize sizeHint() const override { return QSize(10, 3); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QRgb color_;
  MotionController* controller_;
};

namespace motions {
// The home dashboard's entrance: opacity and a slide from 4 % of the body's height below, both
// on the ease-out cubic of the controller's value. The dashboard decides when it plays.
inline constexpr int kDashboardEntranceMs = 420;
MotionEffect::Frame dashboardEntranceFrame(double t, double bodyHeight);
void dashboardEntrance(QWidget* body);

// The What's New popup's opening: a fade and a scale from 0.95 about its centre, both on the
// ease-out cubic of the route's value.
inline constexpr int kWhatsNewPopupMs = 280;
MotionEffect::Frame whatsNewPopupFrame(double t);
}  // namespace motions

}  // namespace lumora
