/*
 * Switches between child views and fades the new one in by thinning a veil laid over it.
 * setSelectedIndex() swaps the children and starts a linear value, opacity() bends it through the
 * curve, and applyOpacity() shows, repaints or hides the veil on each change. The veil must stay
 * topmost and as large as the stack to cover the child.
 */
#include "app/ui/fading_tab_stack.h"

#include <QPainter>

#include "app/ui/app_theme.h"
#include "app/ui/kit_paint.h"
#include "app/ui/motion.h"

namespace lumora {

namespace {

// The stack's own background laid over the selected child, as thick as the fade has left to
// go: the child seen through it is the child faded in over the background.
class FadeVeil : public QWidget {
 public:
  explicit FadeVeil(FadingTabStack* stack) : QWidget(stack), stack_(stack) {
    // Clicks pass through to the child, which is usable during the fade.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), kit::withOpacity(appPaletteOf(this).background, 1.0 - stack_->opacity()));
  }

 private:
  FadingTabStack* stack_;
};

}  // namespace

FadingTabStack::FadingTabStack(int selectedIndex, QVector<QWidget*> children, QWidget* parent)
    : QWidget(parent),
      children_(std::move(children)),
      selected_(selectedIndex),
      fade_(new AnimatedValue(1.0, this)),
      veil_(new FadeVeil(this)) {
  for (int i = 0; i < children_.size(); ++i) {
    children_[i]->setParent(this);
    children_[i]->setVisible(i == selected_);
    setOffstage(children_[i], i != selected_);
  }
  connect(fade_, &AnimatedValue::valueChanged, this, [this] { applyOpacity(); });
  connect(fade_, &AnimatedValue::finished, this, [this] { applyOpacity(); });
}

double FadingTabStack::opacity() const {
  // Reduced motion reads as fully opaque even if a fade is under way.
  return MotionWatch::reduced() ? 1.0 : curves::kEmphasized.transform(fade_->value());
}

bool FadingTabStack::fading() const {
  return fade_->running();
}

void FadingTabStack::setSelectedIndex(int index) {
  if (index == selected_ || index < 0 || index >= children_.size()) {
    return;
  }
  // Null when the starting index matched no child; then there is nothing to hide.
  QWidget* old = children_.value(selected_);
  selected_ = index;
  if (old) {
    old->setVisible(false);
    setOffstage(old, true);
  }
  QWidget* now = children_[index];
  now->setGeometry(rect());
  now->setVisible(true);
  setOffstage(now, false);
  if (MotionWatch::reduced()) {
    // Also ends a fade still running from an earlier switch.
    fade_->jumpTo(1.0);
    applyOpacity();
    return;
  }
  // The curve is applied in opacity(); the controller runs linearly.
  fade_->run(0.0, 1.0, durations::kTabFade * 1000, CubicCurve{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3});
  // Puts the veil up now, without waiting for the animation's next change.
  applyOpacity();
}

void FadingTabStack::applyOpacity() {
  if (opacity() >= 1.0) {
    veil_->hide();
    return;
  }
  veil_->setGeometry(rect());
  veil_->raise();
  veil_->show();
  veil_->update();
}

void FadingTabStack::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), kit::rgba(appPaletteOf(this).background));
}

void FadingTabStack::resizeEvent(QResizeEvent*) {
  // Hidden children are resized too, so each already fits when its tab is selected.
  for (QWidget* c : children_) {
    c->setGeometry(rect());
  }
  veil_->setGeometry(rect());
}

}  // namespace lumora
