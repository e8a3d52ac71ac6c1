/*
 * Drives the button with hand-made enter and leave events and sets the time of its animation
 * directly, so the arrow's position is checked at chosen moments without waiting. One test runs
 * with motion allowed and one with reduced motion, where hovering is still noted but the arrow
 * stays put.
 */
#include <QCoreApplication>
#include <QEnterEvent>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "app/ai/essays/whats_new_cta_button.h"
#include "app/ui/motion.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

// sendEvent delivers at once, so the effect of the hover can be checked as soon as this returns.
void hover(QWidget& w, bool in) {
  if (in) {
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
    QCoreApplication::sendEvent(&w, &e);
  } else {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(&w, &e);
  }
}

TEST(WhatsNewCtaButtonTest, ArrowMovesTowardsTheEndWhileHovered) {
  ReducedMotion motion(false);
  int taps = 0;
  WhatsNewCtaButton button(QStringLiteral("Explore Essays"), [&] { ++taps; });
  button.show();
  EXPECT_EQ(button.objectName(), QStringLiteral("whats_new_cta_btn"));
  hover(button, true);
  QVariantAnimation* shift = button.arrowAnimation()->animation();
  ASSERT_EQ(shift->state(), QAbstractAnimation::Running);
  EXPECT_EQ(shift->duration(), WhatsNewCtaButton::kArrowShiftMs);
  // A linear shift to 3.0 would stand at exactly 1.5 here, so a greater value proves the easing.
  shift->setCurrentTime(WhatsNewCtaButton::kArrowShiftMs / 2);
  EXPECT_GT(button.arrowShift(), 1.5) << "ease-out: past half-way at half time";
  EXPECT_LT(button.arrowShift(), 3.0);
  shift->setCurrentTime(WhatsNewCtaButton::kArrowShiftMs);
  EXPECT_DOUBLE_EQ(button.arrowShift(), 3.0);
  hover(button, false);
  // The same animation object also carries the arrow back, so its end now means 0.0.
  shift->setCurrentTime(shift->duration());
  EXPECT_DOUBLE_EQ(button.arrowShift(), 0.0);

  // A tap without hover (touch) runs the action and leaves the arrow where it is.
  button.click();
  EXPECT_EQ(taps, 1);
  EXPECT_DOUBLE_EQ(button.arrowShift(), 0.0);
}

TEST(WhatsNewCtaButtonTest, ReducedMotionKeepsTheArrowInPlace) {
  ReducedMotion motion(true);
  WhatsNewCtaButton button(QStringLiteral("Explore Essays"), {});
  hover(button, true);
  EXPECT_TRUE(button.hovered());
  EXPECT_DOUBLE_EQ(button.arrowShift(), 0.0);
  EXPECT_FALSE(button.arrowAnimation()->running());
  button.click();  // no action given: nothing happens
}

}  // namespace
}  // namespace lumora
