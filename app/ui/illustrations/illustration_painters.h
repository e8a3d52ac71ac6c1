#pragma once

// The companion's figure and glyph, the tail of its nudge bubble and the dotted backdrop of a
// panel.

#include "app/core/value.h"
#include "app/ui/illustrations/illustration_painter.h"

namespace lumora {

// The companion's mood and what it is doing. Nothing may depend on a value's position.
LUMORA_ENUM(YennaExpression, happy, inquisitive, neutral, sleepy)
LUMORA_ENUM(YennaAction, none, think, celebrate, focusQuestion, openTutor, rest)

// The companion as a small robot, in a 320 by 290 design space scaled per axis. `t` is the
// host's animation value in [0, 1]; under reduced motion the figure is drawn at t 0.35 with
// every periodic term at zero (a hopping figure stays lifted).
class CompanionAvatarPainter : public IllustrationPainter {
 public:
  static constexpr double kDesignWidth = 320;
  static constexpr double kDesignHeight = 290;
  static constexpr double kStillT = 0.35;

  YennaExpression expression = YennaExpression::neutral;
  YennaAction action = YennaAction::none;
  bool speaking = false;
  double t = 0;
  bool reducedMotion = false;

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;

  // What the pose reads from the inputs.
  bool cheerful() const;
  bool curious() const;
  bool sleepy() const;
  bool hopping() const;
  double effectiveT() const { return reducedMotion ? kStillT : t; }
  // Closed eyes at full opacity: a blink, only while 0.92 < t < 0.95.
  bool blinking() const;
  // How far the body is moved down (design units).
  double bodyOffset() const;
};

// The companion's static head, in a 64 by 64 design space scaled per axis.
class YennaGlyphPainter : public IllustrationPainter {
 public:
  bool dark = false;

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;
};

// The triangular tail of the nudge bubble, unscaled; its apex on the end side.
class NudgeTailPainter : public IllustrationPainter {
 public:
  QRgb fill = 0;
  QRgb border = 0;
  bool pointsToEnd = true;  // true in left-to-right layouts

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;
};

// A dotted grid every 28 units with two corner brackets, unscaled.
class DotGridPainter : public IllustrationPainter {
 public:
  static constexpr double kStep = 28;

  QRgb dot = 0;
  QRgb corner = 0;

  void paint(QPainter& painter, QSizeF size) const override;
  bool shouldRepaint(const IllustrationPainter& previous) const override;
};

}  // namespace lumora
