#pragma once

// One graphics effect per widget that combines opacity, translation, scale and rotation about
// the widget's centre, and the motions built on it: the shake of a wrong answer, the scale of a
// right one and the entrance of a view that appears. Under reduced motion no motion runs and
// the widget is drawn as it is. The effect is switched off while it changes nothing, so a
// widget at rest costs no offscreen drawing.

#include <QGraphicsEffect>
#include <QPointF>

#include <functional>

#include "app/ui/motion.h"

class QVariantAnimation;

namespace lumora {

class MotionEffect : public QGraphicsEffect {
  Q_OBJECT
 public:
  struct Frame {
    double opacity = 1;
    QPointF translation;  // in pixels
    double scale = 1;
    double rotation = 0;  // radians
    bool isIdentity() const {
      return opacity >= 1 && translation.isNull() && scale == 1 && rotation == 0;
    }
  };

  explicit MotionEffect(QObject* parent = nullptr);
  const Frame& frame() const { return frame_; }
  void setFrame(const Frame& frame);
  // The motion under way, if any.
  QVariantAnimation* animation() const { return animation_; }
  // Runs `frameAt` over the time fraction 0..1 for `durationMs`, ending at the identity.
  void play(int durationMs, std::function<Frame(double t)> frameAt);
  void stop();

  // The widget's effect, installed on first use (replacing any other effect).
  static MotionEffect* of(QWidget* widget);

 protected:
  QRectF boundingRectFor(const QRectF& rect) const override;
  void draw(QPainter* painter) override;

 private:
  Frame frame_;
  QVariantAnimation* animation_ = nullptr;
};

// Draws `widget` at `opacity` through an opacity effect, removed again at 1.
void setWidgetOpacity(QWidget* widget, double opacity);

// Has every widget of `subtree` paint again. Needed once a graphics effect stops drawing a
// widget: meanwhile the opaque widgets inside it drew only into the effect's picture, and an
// update of their ancestors takes an opaque child's pixels in the window as they are, so the
// window would keep what was there before the effect.
void repaintSubtree(QWidget* subtree);

namespace motions {
// Turns back and forth `hz` times a second up to `radians`, eased by `curve`.
void shake(QWidget* widget, int durationMs, double hz, double radians, const CubicCurve& curve);
// Scales from `from` to 1.
void scaleIn(QWidget* widget, double from, int durationMs, const CubicCurve& curve);
// Fades in from 0 over 180 ms while sliding up from 3 % of its height, both linear.
void entrance(QWidget* widget);
inline constexpr int kEntranceMs = 180;
}  // namespace motions

}  // namespace lumora
