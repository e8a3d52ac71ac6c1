#pragma once

#include <QPointer>
#include <QVariant>
#include <QVector>
#include <QWidget>

namespace lumora {

class AnimatedValue;

// Switches between the steps of a multi-step form. A new identity key starts a switch: the new
// step fades in sliding 20 pixels from the direction's side (mirrored right to left) while the
// old one fades out, inert, sliding 12 pixels the other way; the height follows the new step.
// With reduced motion the new step replaces the old one at once and the height jumps.
class AuthFormStepView : public QWidget {
  Q_OBJECT
 public:
  explicit AuthFormStepView(QWidget* parent = nullptr);

  // Shows `child` under `key`; direction +1 forward, -1 backward. The view owns the child.
  void setStep(const QVariant& key, int direction, QWidget* child);
  // Puts `child` in place of the current step at once, under the same key (new content of the
  // same step); a running switch goes on with it.
  void replaceStep(QWidget* child);
  QWidget* currentStep() const { return current_.child; }
  QVariant currentKey() const { return current_.key; }
  int leavingCount() const { return leaving_.size(); }
  // Horizontal offset of the entering step now (pixels, signed).
  double enteringOffset() const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  bool event(QEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  struct Step {
    QVariant key;
    QPointer<QWidget> child;
    int direction = 1;
    AnimatedValue* anim = nullptr;
  };
  int childHeight(QWidget* child, int width) const;
  double textSign() const;
  void relayout();

  Step current_;
  QVector<Step> leaving_;
  AnimatedValue* height_;
};

}  // namespace lumora
