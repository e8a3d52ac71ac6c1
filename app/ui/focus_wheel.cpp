/*
 * Puts an event filter on a control so that a wheel event reaches it only while it has the focus.
 */
#include "app/ui/focus_wheel.h"

#include <QEvent>
#include <QWidget>

namespace lumora {

namespace {

class FocusWheelFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Wheel) {
      auto* control = static_cast<QWidget*>(watched);
      if (!control->hasFocus()) {
        // Unhandled: the application hands the wheel to the parents.
        event->ignore();
        // True keeps the event from the control's own handler.
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void takeWheelOnlyWhenFocused(QWidget* control) {
  if (!control) {
    return;
  }
  // Tab and click still give the focus after this.
  if (control->focusPolicy() == Qt::WheelFocus) {
    control->setFocusPolicy(Qt::StrongFocus);
  }
  // The control is the filter's parent and deletes it.
  control->installEventFilter(new FocusWheelFilter(control));
}

}  // namespace lumora
