#include "app/ui/fading_tab_stack.h"

#include <QGraphicsOpacityEffect>

#include "app/ui/motion.h"

namespace lumora {

FadingTabStack::FadingTabStack(int selectedIndex, QVector<QWidget*> children, QWidget* parent)
    : QWidget(parent),
      children_(std::move(children)),
      selected_(selectedIndex),
      fade_(new AnimatedValue(1.0, this)) {
  for (int i = 0; i < children_.size(); ++i) {
    children_[i]->setParent(this);
    children_[i]->setVisible(i == selected_);
    setOffstage(children_[i], i != selected_);
  }
  connect(fade_, &AnimatedValue::valueChanged, this, [this](double v) { applyOpacity(v); });
  connect(fade_, &AnimatedValue::finished, this, [this] { applyOpacity(fade_->value()); });
}

double FadingTabStack::opacity() const {
  return MotionWatch::reduced() ? 1.0 : curves::kEmphasized.transform(fade_->value());
}

bool FadingTabStack::fading() const {
  return fade_->running();
}

void FadingTabStack::setSelectedIndex(int index) {
  if (index == selected_ || index < 0 || index >= children_.size()) {
    return;
  }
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
    fade_->jumpTo(1.0);
    applyOpacity(1.0);
    return;
  }
  // The curve is applied in opacity(); the controller runs linearly.
  fade_->run(0.0, 1.0, durations::kTabFade * 1000, CubicCurve{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3});
}

void FadingTabStack::applyOpacity(double) {
  QWidget* now = children_.value(selected_);
  if (!now) {
    return;
  }
  const double o = opacity();
  if (o >= 1.0) {
    if (effect_) {
      effect_->setEnabled(false);
    }
    return;
  }
  if (!effect_ || now->graphicsEffect() != effect_) {
    for (QWidget* c : children_) {
      if (c != now && c->graphicsEffect()) {
        c->setGraphicsEffect(nullptr);
      }
    }
    effect_ = new QGraphicsOpacityEffect(now);
    now->setGraphicsEffect(effect_);
  }
  effect_->setEnabled(true);
  effect_->setOpacity(o);
}

void FadingTabStack::resizeEvent(QResizeEvent*) {
  for (QWidget* c : children_) {
    c->setGeometry(rect());
  }
}

}  // namespace lumora
