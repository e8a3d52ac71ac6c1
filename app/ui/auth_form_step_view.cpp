/*
 * Animates the change from one form step to the next, in position, opacity and height. setStep
 * moves the shown step to leaving_, where its own animator fades it out, and starts another for
 * the new step; both report to relayout, which alone places and fades the children. height_ runs
 * beside them and feeds heightForWidth, so the surrounding layout follows. While it is at rest,
 * the height comes straight from the current child, and event and resizeEvent keep the stored
 * value in line.
 */
#include "app/ui/auth_form_step_view.h"

#include <QEvent>

#include "app/ui/motion.h"
#include "app/ui/motion_effect.h"

namespace lumora {

namespace {
// Control points at one and two thirds make a straight line, so the animators yield plain progress
// and the easing is applied once, where positions are computed.
constexpr CubicCurve kLinear{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3};

}  // namespace

AuthFormStepView::AuthFormStepView(QWidget* parent)
    : QWidget(parent), height_(new AnimatedValue(0, this)) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  connect(height_, &AnimatedValue::valueChanged, this, [this] { updateGeometry(); });
}

double AuthFormStepView::textSign() const {
  return layoutDirection() == Qt::RightToLeft ? -1.0 : 1.0;
}

int AuthFormStepView::childHeight(QWidget* child, int width) const {
  if (!child) {
    return 0;
  }
  if (child->hasHeightForWidth()) {
    return child->heightForWidth(width);
  }
  return child->sizeHint().height();
}

void AuthFormStepView::setStep(const QVariant& key, int direction, QWidget* child) {
  // With an unchanged key the call does nothing, and the passed child is not taken over.
  if (current_.child && key == current_.key) {
    return;
  }
  const int w = width() > 0 ? width() : child->sizeHint().width();
  const int oldHeight = current_.child ? childHeight(current_.child, w) : 0;
  const bool reduced = MotionWatch::reduced();
  if (current_.child) {
    Step old = current_;
    if (reduced || oldHeight == 0) {
      delete old.child;
      if (old.anim) {
        old.anim->deleteLater();
      }
    } else {
      // The old step stays visible while it fades, so it is cut off from mouse and keyboard first.
      old.child->setAttribute(Qt::WA_TransparentForMouseEvents);
      old.child->setFocusPolicy(Qt::NoFocus);
      old.child->clearFocus();
      if (!old.anim) {
        old.anim = new AnimatedValue(1.0, this);
      } else {
        // A step still entering keeps its animator; dropping the old connection prevents relayout
        // from being called twice per change.
        old.anim->disconnect(this);
      }
      QWidget* oldChild = old.child;
      connect(old.anim, &AnimatedValue::valueChanged, this, [this] { relayout(); });
      connect(old.anim, &AnimatedValue::finished, this, [this, oldChild] {
        // Looked up by child, not by a stored index, because several steps may be leaving at once
        // and removals shift the positions.
        for (int i = 0; i < leaving_.size(); ++i) {
          if (leaving_[i].child == oldChild || !leaving_[i].child) {
            delete leaving_[i].child;
            leaving_[i].anim->deleteLater();
            leaving_.removeAt(i);
            break;
          }
        }
        relayout();
      });
      old.direction = direction;  // leaves against the view's current direction
      leaving_.append(old);
      old.anim->run(1.0, 0.0, durations::kStepOut * 1000, kLinear);
    }
  }
  current_ = Step{key, child, direction, nullptr};
  child->setParent(this);
  // Must come after setParent, which hides a widget. Its height is measured after that too, with
  // the inherited font in force.
  child->show();
  child->raise();
  const int newHeight = childHeight(child, w);
  if (reduced || oldHeight == 0) {
    height_->jumpTo(newHeight);
  } else {
    current_.anim = new AnimatedValue(0.0, this);
    connect(current_.anim, &AnimatedValue::valueChanged, this, [this] { relayout(); });
    current_.anim->run(0.0, 1.0, durations::kStepIn * 1000, kLinear);
    height_->run(oldHeight, newHeight, durations::kStepIn * 1000, curves::kEaseOutCubic);
  }
  updateGeometry();
  relayout();
}

void AuthFormStepView::replaceStep(QWidget* child) {
  QWidget* old = current_.child;
  if (!old) {
    setStep(current_.key, current_.direction, child);
    return;
  }
  // Only the child changes; the animator stays, so an entrance under way continues from the same
  // point.
  current_.child = child;
  child->setParent(this);
  child->show();
  child->raise();
  // The old content may be inside its own signal handler: it goes later.
  old->hide();
  old->setParent(nullptr);
  old->deleteLater();
  if (!height_->running()) {
    height_->jumpTo(childHeight(child, width()));
  }
  updateGeometry();
  relayout();
}

double AuthFormStepView::enteringOffset() const {
  if (!current_.anim) {
    return 0;
  }
  const double t = curves::kEaseOutCubic.transform(current_.anim->value());
  // Going forward left to right, the offset runs from 20 to 0; right to left or going backward, it
  // starts at -20.
  return 20.0 * current_.direction * textSign() * (1 - t);
}

int AuthFormStepView::heightForWidth(int width) const {
  // The child's own height at that width, unless the height is animating.
  if (current_.child && !height_->running()) {
    return childHeight(current_.child, width);
  }
  // Rounded up, so a fraction never costs the last row of pixels.
  return static_cast<int>(std::ceil(height_->value()));
}

QSize AuthFormStepView::sizeHint() const {
  const int w = current_.child ? current_.child->sizeHint().width() : 0;
  return QSize(w, heightForWidth(w));
}

bool AuthFormStepView::event(QEvent* e) {
  // The shown child changed its content: follow its new height.
  if (e->type() == QEvent::LayoutRequest && current_.child && !height_->running()) {
    height_->jumpTo(childHeight(current_.child, width()));
    updateGeometry();
    relayout();
  }
  return QWidget::event(e);
}

void AuthFormStepView::resizeEvent(QResizeEvent*) {
  // A new width can wrap text differently, so the height is measured again unless an animation is
  // driving it.
  if (current_.child && !height_->running()) {
    height_->jumpTo(childHeight(current_.child, width()));
    updateGeometry();
  }
  relayout();
}

void AuthFormStepView::relayout() {
  if (current_.child) {
    const double t = current_.anim ? curves::kEaseOutCubic.transform(current_.anim->value()) : 1.0;
    const int h = childHeight(current_.child, width());
    current_.child->setGeometry(qRound(enteringOffset()), 0, width(), h);
    setWidgetOpacity(current_.child, t);
  }
  for (const Step& s : leaving_) {
    if (!s.child) {
      continue;
    }
    const double t = curves::kEaseInCubic.transform(s.anim->value());
    // t falls from 1 to 0 here, so a forward step ends at -12 left to right. It uses the direction
    // stored when it began to leave.
    const double shift = -12.0 * s.direction * textSign() * (1 - t);
    s.child->setGeometry(qRound(shift), 0, width(), height());
    setWidgetOpacity(s.child, t);
  }
}

}  // namespace lumora
