#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <cstdint>
#include <functional>

class QWidget;

namespace lumora {

// A cubic Bezier timing curve through (0,0), (x1,y1), (x2,y2), (1,1), as CSS defines it.
struct CubicCurve {
  double x1, y1, x2, y2;

  // The curve's progress at time fraction t (clamped to 0..1).
  double transform(double t) const;
  QEasingCurve easing() const;
  friend bool operator==(const CubicCurve&, const CubicCurve&) = default;
};

namespace curves {
inline constexpr CubicCurve kEmphasized{0.16, 1.0, 0.3, 1.0};     // page and sidebar in
inline constexpr CubicCurve kEmphasizedExit{0.4, 0.0, 1.0, 1.0};  // page and sidebar out
inline constexpr CubicCurve kEaseOutCubic{0.215, 0.61, 0.355, 1.0};
inline constexpr CubicCurve kEaseInOutCubic{0.42, 0.0, 0.58, 1.0};
inline constexpr CubicCurve kEaseInCubic{0.55, 0.055, 0.675, 0.19};
inline constexpr CubicCurve kPress{0.2, 0.0, 0.0, 1.0};
inline constexpr CubicCurve kLinear{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3};
inline constexpr CubicCurve kEaseOut{0.0, 0.0, 0.58, 1.0};
// Passes 1 on the way (the brand lockup's tilt and entrance): its output is not clamped.
inline constexpr CubicCurve kOvershoot{0.34, 1.45, 0.64, 1.0};
}  // namespace curves

// Durations in milliseconds, in one place.
namespace durations {
inline constexpr int kPageIn = 220;
inline constexpr int kPageOut = 150;
inline constexpr int kTabFade = 220;
inline constexpr int kSidebarExpand = 220;
inline constexpr int kSidebarCollapse = 150;
inline constexpr int kSidebarItem = 180;
inline constexpr int kStepIn = 300;
inline constexpr int kStepOut = 220;
inline constexpr int kPress = 140;
inline constexpr int kTipIn = 360;
inline constexpr int kTipOut = 240;
inline constexpr int kTipPeriod = 4500;
inline constexpr int kThemeChange = 200;
inline constexpr int kSkeletonSweep = 1600;
inline constexpr int kSnackBar = 4000;
inline constexpr int kFieldFocus = 150;
inline constexpr int kSheet = 220;
}  // namespace durations

// Duration of a state-following animation: the full duration times the remaining distance,
// in whole microseconds.
std::int64_t scaledDurationMicros(int fullMillis, double distance);

// The reduced-motion request with a change signal: views re-read it when it changes.
class MotionWatch : public QObject {
  Q_OBJECT
 public:
  static MotionWatch& instance();
  static bool reduced();
  // Changes the request (tests and the platform seam) and tells every view.
  static void setReduced(bool reduced);

 signals:
  void changed(bool reduced);

 private:
  MotionWatch() = default;
};

// Offstage subtrees (the hidden branches of a tab stack): their running animations are held
// paused until the subtree comes back onstage, and an AnimatedValue started inside one starts
// held. Only the animations held this way are resumed; nested offstage subtrees stay held.
void setOffstage(QWidget* subtree, bool offstage);
bool isOffstage(const QObject* object);
// Pauses a running animation that lies in an offstage subtree.
void holdIfOffstage(QAbstractAnimation* animation);

// Starts a looping animation when `run` holds and it stands (held at once when offstage), stops
// it when `run` does not hold.
void syncLoop(QAbstractAnimation* loop, bool run);

// One animated number. Under reduced motion every animation completes at once.
class AnimatedValue : public QObject {
  Q_OBJECT
 public:
  explicit AnimatedValue(double initial, QObject* parent = nullptr);

  double value() const { return value_; }
  double target() const { return target_; }
  // Under way, also while held paused offstage.
  bool running() const;

  // Animates to `target` over `durationMicros`; jumps when motion is reduced or the duration
  // is 0.
  void animateTo(double target, std::int64_t durationMicros, const CubicCurve& curve);
  // Runs from `from` to `target`.
  void run(double from, double target, std::int64_t durationMicros, const CubicCurve& curve);
  void jumpTo(double value);
  // Milliseconds of the running animation, 0 when at rest.
  int currentDurationMs() const;
  // The running animation (tests move its time).
  QVariantAnimation* animation() const { return animation_; }

 signals:
  void valueChanged(double value);
  void finished();

 private:
  void set(double v);
  QVariantAnimation* animation_;
  double value_;
  double target_;
};

}  // namespace lumora
