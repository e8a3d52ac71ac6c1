/*
 * Checks how the animated widgets turn a controller's value into what they draw, and when that
 * controller runs, stops or restarts. The tests build a widget, move its animation clock by hand
 * through at() and read value, scale, opacity or frame straight after, so none of them waits for
 * real time. Reduced motion reaches a widget through its own argument or through the shared
 * MotionWatch setting, which the tests that rely on it fix first with ReducedMotion.
 */
#include <QImage>
#include <QLabel>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/ui/animated_views.h"
#include "app/ui/motion_controller.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

// Moves a controller's clock to `ms` after its start.
void at(MotionController* c, int ms) {
  // The time counts on across loops, so a value beyond one duration lands in a later pass. Qt
  // stops a finite animation as soon as its total duration is set, which lets running() turn false
  // without an event loop.
  c->animation()->setCurrentTime(ms);
}

TEST(CompanionAvatarTest, TimingFollowsTheActionsValueNotItsPosition) {
  ReducedMotion motion(false);
  struct Case {
    YennaAction action;
    int durationMs;
    bool repeating;
  };
  for (const Case c :
       {Case{YennaAction::none, 4000, true}, Case{YennaAction::think, 1350, false},
        Case{YennaAction::celebrate, 850, false}, Case{YennaAction::focusQuestion, 2200, true},
        Case{YennaAction::openTutor, 1360, false}, Case{YennaAction::rest, 5000, true}}) {
    const std::string name = toString(c.action).toStdString();
    CompanionAvatar avatar(YennaExpression::neutral, c.action, false);
    MotionController* controller = avatar.controller();
    EXPECT_EQ(controller->durationMs(), c.durationMs) << name;
    EXPECT_TRUE(controller->running()) << name;
    at(controller, c.durationMs / 2);
    EXPECT_NEAR(controller->value(), 0.5, 0.01) << name;
    if (c.repeating) {
      // A loop restarts at 0 and never runs backwards.
      at(controller, c.durationMs + c.durationMs / 4);
      // For none this is 5000 ms, 1000 into the second pass of 4000, hence 0.25; a swing that
      // reversed would read 0.75 here.
      EXPECT_NEAR(controller->value(), 0.25, 0.01) << name;
      EXPECT_TRUE(controller->running()) << name;
    } else {
      at(controller, c.durationMs);
      EXPECT_DOUBLE_EQ(controller->value(), 1.0) << name;
      EXPECT_FALSE(controller->running()) << name << " plays once and stays at 1";
    }
    EXPECT_DOUBLE_EQ(avatar.painter().t, controller->value()) << name;
  }
}

TEST(CompanionAvatarTest, OnlyAnActionChangeRestartsTheFigure) {
  ReducedMotion motion(false);
  CompanionAvatar avatar(YennaExpression::neutral, YennaAction::none, false);
  // 1000 of 4000 ms puts the loop near 0.25. The check against 0.2 makes sure it has left 0, so an
  // unwanted restart would show.
  at(avatar.controller(), 1000);
  const double value = avatar.controller()->value();
  ASSERT_GT(value, 0.2);
  avatar.setExpression(YennaExpression::happy);
  avatar.setSpeaking(true);
  avatar.setAction(YennaAction::none);  // the same action again
  EXPECT_DOUBLE_EQ(avatar.controller()->value(), value);
  EXPECT_TRUE(avatar.controller()->running());
  EXPECT_EQ(avatar.painter().expression, YennaExpression::happy);
  EXPECT_TRUE(avatar.painter().speaking);

  avatar.setAction(YennaAction::celebrate);
  EXPECT_DOUBLE_EQ(avatar.controller()->value(), 0.0);
  EXPECT_EQ(avatar.controller()->durationMs(), 850);
  EXPECT_EQ(avatar.controller()->mode(), MotionController::Mode::once);
}

TEST(CompanionAvatarTest, ReducedMotionParksTheFigureAtItsStillPose) {
  ReducedMotion motion(false);
  CompanionAvatar avatar(YennaExpression::sleepy, YennaAction::rest, true);
  at(avatar.controller(), 1200);
  // The living avatar takes up the switch by itself: it drops from 1200 of 5000 ms, about 0.24,
  // back to 0. An action set meanwhile starts nothing until the setting is lifted.
  MotionWatch::setReduced(true);
  EXPECT_FALSE(avatar.controller()->running());
  EXPECT_DOUBLE_EQ(avatar.controller()->value(), 0.0);
  EXPECT_TRUE(avatar.painter().reducedMotion);
  avatar.setAction(YennaAction::think);
  EXPECT_FALSE(avatar.controller()->running()) << "no ticker under reduced motion";
  MotionWatch::setReduced(false);
  EXPECT_TRUE(avatar.controller()->running());
}

TEST(CompanionGlowTest, BreathesWhileVisibleAndStandsStillOtherwise) {
  CompanionGlow glow(0xFF1B4DFF, true, false);
  ASSERT_TRUE(glow.controller()->running());
  EXPECT_EQ(glow.controller()->mode(), MotionController::Mode::repeatReverse);
  at(glow.controller(), CompanionGlow::kPulseMs);  // the top of the swing
  EXPECT_NEAR(glow.scale(), 1.06, 1e-3);
  // One and a half swings in, the controller is half-way down again, so the scale lies between its
  // top of 1.06 and its low point.
  at(glow.controller(), CompanionGlow::kPulseMs + CompanionGlow::kPulseMs / 2);
  EXPECT_NEAR(glow.scale(), 0.99, 1e-3) << "on its way back";

  // Hiding parks the pulse at 0.5 at once, but the opacity has its own fade, which has had no time
  // to advance when it is read here.
  glow.setGlowVisible(false);
  EXPECT_FALSE(glow.controller()->running());
  EXPECT_DOUBLE_EQ(glow.controller()->value(), 0.5);
  EXPECT_DOUBLE_EQ(glow.opacity(), 1.0) << "fades out over 220 ms";

  CompanionGlow still(0xFF1B4DFF, true, true);
  EXPECT_FALSE(still.controller()->running());
  EXPECT_DOUBLE_EQ(still.controller()->value(), 0.5);
  // A still glow is drawn at its plain size, although the same value of 0.5 gives 0.99 while it
  // pulses.
  EXPECT_DOUBLE_EQ(still.scale(), 1.0);
  still.setGlowVisible(false);
  EXPECT_DOUBLE_EQ(still.opacity(), 0.0) << "the fade takes 0 ms";
}

TEST(YennaLauncherButtonTest, PopsForEachNewNudgeOnly) {
  YennaLauncherButton button({0xFF1B4DFF, false, QStringLiteral("streak-3"), false});
  ASSERT_TRUE(button.pop()->running()) << "a nudge present at creation is new";
  // The scale follows a half sine: a quarter of the way it is 1 + 0.09 * sin(45 degrees), about
  // 1.064. At the end the sine is 0 apart from rounding, hence the tolerance of 1e-9 below.
  at(button.pop(), YennaLauncherButton::kPopMs / 4);
  EXPECT_NEAR(button.popScale(), 1 + 0.09 * std::sin(std::numbers::pi / 4), 0.01);
  EXPECT_GT(button.popRotation(), 0.0);
  at(button.pop(), YennaLauncherButton::kPopMs);
  EXPECT_FALSE(button.pop()->running());
  EXPECT_NEAR(button.popScale(), 1.0, 1e-9);
  EXPECT_NEAR(button.popRotation(), 0.0, 1e-9);
  EXPECT_FALSE(button.glowAlpha().has_value()) << "no glow without attention";

  button.setInputs({0xFF1B4DFF, false, QStringLiteral("streak-3"), false});
  EXPECT_FALSE(button.pop()->running()) << "the same nudge again";
  button.setInputs({0xFF1B4DFF, false, std::nullopt, false});
  EXPECT_FALSE(button.pop()->running()) << "no nudge";
  button.setInputs({0xFF1B4DFF, false, QStringLiteral("idle"), false});
  EXPECT_TRUE(button.pop()->running());
  EXPECT_DOUBLE_EQ(button.pop()->value(), 0.0) << "a different nudge pops from 0";
}

TEST(YennaLauncherButtonTest, AttentionGlowPulsesAndHoldsSteadyUnderReducedMotion) {
  YennaLauncherButton button({0xFF1B4DFF, true, std::nullopt, false});
  ASSERT_TRUE(button.glow()->running());
  EXPECT_FALSE(button.pop()->running());
  at(button.glow(), YennaLauncherButton::kGlowMs);
  EXPECT_NEAR(*button.glowAlpha(), 0.46, 1e-3);

  // A new nudge arrives together with reduced motion. It must not pop, and the glow is held
  // mid-swing at alpha 0.35 instead of vanishing, so the button still shows that it wants
  // attention.
  button.setInputs({0xFF1B4DFF, true, QStringLiteral("n1"), true});
  EXPECT_FALSE(button.glow()->running());
  EXPECT_DOUBLE_EQ(button.glow()->value(), 0.5);
  EXPECT_FALSE(button.pop()->running()) << "no pop under reduced motion";
  EXPECT_DOUBLE_EQ(*button.glowAlpha(), 0.35);
  EXPECT_DOUBLE_EQ(button.popScale(), 1.0);

  button.setInputs({0xFF1B4DFF, false, QStringLiteral("n1"), false});
  EXPECT_FALSE(button.glow()->running());
  EXPECT_DOUBLE_EQ(button.glow()->value(), 0.0);
}

TEST(MessageEntranceTest, SlidesFromItsSideUnlessNotAnimated) {
  for (const bool fromUser : {true, false}) {
    // Both layout directions expect the same sign, because the slide follows the sender and not
    // the reading order: a user's message starts 10 to the right even in a right-to-left layout.
    for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
      auto* child = new QLabel(QStringLiteral("Hello"));
      MessageEntrance entrance(child, true, fromUser);
      entrance.setLayoutDirection(direction);
      entrance.resize(200, 50);
      entrance.show();
      const MotionEffect::Frame start = entrance.frameAt(0);
      EXPECT_DOUBLE_EQ(start.opacity, 0.0);
      EXPECT_DOUBLE_EQ(start.translation.x(), (fromUser ? 10.0 : -10.0)) << "never mirrored";
      EXPECT_DOUBLE_EQ(start.translation.y(), 6.0);
      ASSERT_TRUE(entrance.controller()->running());
      at(entrance.controller(), MessageEntrance::kDurationMs);
      // At rest the frame changes nothing and the effect is disabled as well, so the child no
      // longer depends on it.
      EXPECT_TRUE(MotionEffect::of(child)->frame().isIdentity());
      EXPECT_FALSE(MotionEffect::of(child)->isEnabled());
    }
  }
  auto* child = new QLabel(QStringLiteral("Hi"));
  MessageEntrance plain(child, false, true);
  EXPECT_FALSE(plain.controller()->running());
  EXPECT_DOUBLE_EQ(plain.controller()->value(), 1.0);
  EXPECT_EQ(child->graphicsEffect(), nullptr) << "shown as it is";
  plain.resize(120, 30);
  plain.show();
  EXPECT_EQ(child->geometry(), QRect(0, 0, 120, 30));
}

TEST(TypingDotsTest, WaveFreezesWhenStillAndStartsAgain) {
  TypingDots dots(0xFF0F172A, false);
  ASSERT_TRUE(dots.controller()->running());
  at(dots.controller(), TypingDots::kPeriodMs / 4);  // v = 0.25: s = sin(pi/2 - 0.85 i)
  // Each dot trails the one before by 0.85 radians. Dot 0 has s = 1, so it rises 2.5 at opacity 1;
  // dot 1 has s near 0.66 and rises about 1.65; dot 2 has s near -0.13, so its rise is cut to 0
  // while its opacity still dips to about 0.69.
  for (int i = 0; i < 3; ++i) {
    const double s = std::sin(std::numbers::pi / 2 - 0.85 * i);
    EXPECT_NEAR(dots.dot(i).rise, 2.5 * std::max(0.0, s), 0.02) << i;
    EXPECT_NEAR(dots.dot(i).opacity, 0.45 + 0.55 * (s + 1) / 2, 0.02) << i;
  }
  EXPECT_EQ(dots.dot(2).color, 0xFF38BDF8u);
  // Per channel the mean of 0F172A and 38BDF8: red (15 + 56) / 2 = 35.5 rounds up to 0x24, green
  // is 106, blue 145.
  EXPECT_EQ(dots.dot(1).color, qRgba(0x24, 0x6A, 0x91, 0xFF)) << "half-way to the sky blue";

  dots.setStill(true);
  EXPECT_FALSE(dots.controller()->running());
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(dots.dot(i).rise, 0.0);
    EXPECT_DOUBLE_EQ(dots.dot(i).opacity, 1.0);
  }
  dots.setStill(false);
  EXPECT_TRUE(dots.controller()->running());
}

TEST(SmallIndicatorsTest, PulsingDotAndStreamingBar) {
  PulsingDot still(0xFF10B981, true);
  EXPECT_FALSE(still.controller()->running());
  EXPECT_DOUBLE_EQ(still.opacity(), 1.0);
  PulsingDot pulsing(0xFF10B981, false);
  ASSERT_TRUE(pulsing.controller()->running());
  // The period covers one direction only: the dot is brightest after one and back at its dimmest,
  // 0.3, after two.
  at(pulsing.controller(), PulsingDot::kPeriodMs);
  EXPECT_NEAR(pulsing.opacity(), 1.0, 1e-3);
  at(pulsing.controller(), 2 * PulsingDot::kPeriodMs);
  EXPECT_NEAR(pulsing.opacity(), 0.3, 1e-3);

  ReducedMotion reduced(true);
  StreamingCursorBar bar(0xFF38BDF8);
  EXPECT_EQ(bar.size(), QSize(10, 3));
  EXPECT_TRUE(bar.controller()->running()) << "the bar blinks in every case";
  EXPECT_NEAR(bar.opacity(), 0.25, 1e-3);
}

TEST(EntranceFramesTest, DashboardAndWhatsNewPopupEndAtRest) {
  const MotionEffect::Frame dashboardStart = motions::dashboardEntranceFrame(0, 500);
  EXPECT_DOUBLE_EQ(dashboardStart.opacity, 0.0);
  EXPECT_DOUBLE_EQ(dashboardStart.translation.y(), 20.0);
  EXPECT_TRUE(motions::dashboardEntranceFrame(1, 500).isIdentity());
  const MotionEffect::Frame half = motions::dashboardEntranceFrame(0.5, 500);
  EXPECT_NEAR(half.opacity, curves::kEaseOutCubic.transform(0.5), 1e-12);

  const MotionEffect::Frame popupStart = motions::whatsNewPopupFrame(0);
  EXPECT_DOUBLE_EQ(popupStart.opacity, 0.0);
  EXPECT_DOUBLE_EQ(popupStart.scale, 0.95);
  EXPECT_TRUE(motions::whatsNewPopupFrame(1).isIdentity());

  QWidget body;
  body.resize(300, 500);
  {
    ReducedMotion motion(false);
    // The body is 500 high, the same figure as given to the frame function above, so the first
    // live frame must show the same offset of 20.
    motions::dashboardEntrance(&body);
    QVariantAnimation* running = MotionEffect::of(&body)->animation();
    ASSERT_NE(running, nullptr);
    EXPECT_EQ(running->duration(), motions::kDashboardEntranceMs);
    EXPECT_DOUBLE_EQ(MotionEffect::of(&body)->frame().translation.y(), 20.0);
  }
}

}  // namespace
}  // namespace lumora
