#pragma once

#include <QAbstractButton>

#include <functional>

namespace lumora {

class AnimatedValue;

// The "Explore Essays" call-to-action of the essay announcement: an amber gradient button with
// its label and a forward arrow that moves 3 pixels towards the end while the pointer is over
// it (180 ms, ease-out cubic; never under reduced motion). Clicking runs the action.
class WhatsNewCtaButton : public QAbstractButton {
  Q_OBJECT
 public:
  static constexpr int kArrowShiftMs = 180;
  static constexpr double kArrowShift = 3;

  WhatsNewCtaButton(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);

  // The arrow's shift towards the end, in pixels.
  double arrowShift() const;
  AnimatedValue* arrowAnimation() const { return shift_; }
  bool hovered() const { return hovered_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void setHovered(bool hovered);
  std::function<void()> onTap_;
  AnimatedValue* shift_;
  bool hovered_ = false;
};

}  // namespace lumora
