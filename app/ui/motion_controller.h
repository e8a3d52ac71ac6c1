#pragma once

#include <QObject>

class QVariantAnimation;

namespace lumora {

// An animation controller: a value in [0, 1] that plays forward once, loops from 0 to 1
// (restarting at 0) or runs back and forth between 0 and 1. Stopped, it keeps the value it was
// given. Tests drive it through animation()->setCurrentTime().
class MotionController : public QObject {
  Q_OBJECT
 public:
  enum class Mode { once, repeat, repeatReverse };

  explicit MotionController(int durationMs, QObject* parent = nullptr);

  double value() const { return value_; }
  // Under way, also while held paused offstage.
  bool running() const;
  Mode mode() const { return mode_; }
  // One pass from 0 to 1 (the way there for a back-and-forth loop).
  int durationMs() const { return durationMs_; }
  // Takes effect at the next start.
  void setDuration(int ms);

  // Plays once from `from` to 1 over the remaining share of the duration.
  void forward(double from = 0);
  // Starts the loop unless one is already running, from the current value.
  void repeat(bool reverse = false);
  // Stops and sets the value.
  void stopAt(double value);

  QVariantAnimation* animation() const { return animation_; }

 signals:
  void valueChanged(double value);
  // A forward run reached 1.
  void completed();

 private:
  void set(double v);
  QVariantAnimation* animation_;
  int durationMs_;
  Mode mode_ = Mode::once;
  double value_ = 0;
};

}  // namespace lumora
