/*
 * Exercises the kit's shared widgets together with the curves, durations and popup placement under
 * them. Where motion matters, a ReducedMotion object comes first: with motion reduced, a
 * transition has to land on its end value within the call that starts it; with motion on, a test
 * checks the moment after the call and then waits up to ten seconds for the end. Results are read
 * from the widgets' accessors, from signal spies or from callbacks that write to local variables.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/app_drop_down.h"
#include "app/ui/app_popup_menu.h"
#include "app/ui/app_text_field.h"
#include "app/ui/auth_form_step_view.h"
#include "app/ui/fading_tab_stack.h"
#include "app/ui/indicators.h"
#include "app/ui/kit_paint.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/motion.h"
#include "app/ui/overlays.h"
#include "app/ui/shared_views.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

TEST(CubicCurveTest, MatchesKnownPointsAndIsMonotonic) {
  // Control points on the diagonal make the curve the identity, so 0.3 has to come back as 0.3 and
  // any difference is the solver's own error.
  const CubicCurve linear{1.0 / 3, 1.0 / 3, 2.0 / 3, 2.0 / 3};
  EXPECT_NEAR(linear.transform(0.3), 0.3, 1e-6);
  // CSS ease-in-out (0.42, 0, 0.58, 1) is symmetric about the middle.
  EXPECT_NEAR(curves::kEaseInOutCubic.transform(0.5), 0.5, 1e-6);
  EXPECT_NEAR(curves::kEaseInOutCubic.transform(0.25) + curves::kEaseInOutCubic.transform(0.75),
              1.0, 1e-6);
  // The emphasised curve is far ahead early on; the exit curve lags.
  EXPECT_GT(curves::kEmphasized.transform(0.2), 0.6);
  EXPECT_LT(curves::kEmphasizedExit.transform(0.2), 0.1);
  for (const CubicCurve& c : {curves::kEmphasized, curves::kEmphasizedExit, curves::kEaseOutCubic,
                              curves::kEaseInCubic, curves::kPress}) {
    double last = 0;
    for (int i = 0; i <= 100; ++i) {
      const double v = c.transform(i / 100.0);
      EXPECT_GE(v + 1e-9, last);
      last = v;
    }
    EXPECT_EQ(c.transform(0), 0);
    EXPECT_EQ(c.transform(1), 1);
    // Qt's spline of the same control points agrees.
    EXPECT_NEAR(c.easing().valueForProgress(0.4), c.transform(0.4), 2e-3);
  }
}

TEST(MotionTest, ScaledDurationsAreWholeMicroseconds) {
  // 150 ms at 0.5 is 75000 microseconds; a third of 220 ms is 73333.3, and the fraction goes. A
  // factor of -1 gives the whole 220 ms, not a negative time.
  EXPECT_EQ(scaledDurationMicros(150, 0.5), 75000);
  EXPECT_EQ(scaledDurationMicros(220, 1.0 / 3), 73333);
  EXPECT_EQ(scaledDurationMicros(220, -1.0), 220000);
}

TEST(MotionTest, ReducedMotionCompletesEveryTransitionAtOnce) {
  ReducedMotion reduced(true);
  AnimatedValue v(0);
  // Connected before animateTo, since with motion reduced the signal comes during that call and a
  // later spy would miss it.
  QSignalSpy done(&v, &AnimatedValue::finished);
  v.animateTo(1.0, 220000, curves::kEmphasized);
  EXPECT_EQ(v.value(), 1.0);
  EXPECT_FALSE(v.running());
  EXPECT_EQ(done.count(), 1);

  FadingTabStack stack(0, {new QWidget, new QWidget});
  stack.setSelectedIndex(1);
  EXPECT_FALSE(stack.fading());
  EXPECT_EQ(stack.opacity(), 1.0);

  PressScale press(new QLabel(QStringLiteral("x")));
  press.resize(200, 50);
  // The press goes to the child, yet it is the wrapper that reports it; reduced motion takes away
  // the shrinking, not the pressed state.
  QTest::mousePress(press.child(), Qt::LeftButton);
  EXPECT_TRUE(press.pressed());
  EXPECT_EQ(press.scale(), 1.0);

  SkeletonBlock skeleton(QSize(100, 20));
  skeleton.show();
  EXPECT_FALSE(skeleton.animating());
  MotionWatch::setReduced(false);
  EXPECT_TRUE(skeleton.animating());
  MotionWatch::setReduced(true);
  EXPECT_FALSE(skeleton.animating());
}

TEST(FadingTabStackTest, KeepsEveryBranchAndFadesOnlyOnANewIndex) {
  ReducedMotion reduced(false);
  auto* a = new QLabel(QStringLiteral("a"));
  auto* b = new QLabel(QStringLiteral("b"));
  FadingTabStack stack(0, {a, b});
  stack.resize(300, 200);
  stack.show();
  EXPECT_TRUE(a->isVisible());
  EXPECT_FALSE(b->isVisible());
  // Index 0 is already selected, so choosing it again must not start a fade.
  stack.setSelectedIndex(0);
  EXPECT_FALSE(stack.fading());
  stack.setSelectedIndex(1);
  EXPECT_TRUE(stack.fading());
  // The pages change places at once and only the opacity takes time: the new page starts out faint
  // while the old one is already hidden.
  EXPECT_LT(stack.opacity(), 0.5);
  EXPECT_TRUE(b->isVisible());
  EXPECT_FALSE(a->isVisible());
  EXPECT_EQ(stack.childAt(0), a);  // still alive, state kept
  EXPECT_TRUE(QTest::qWaitFor([&] { return !stack.fading(); }, 10000));
  EXPECT_EQ(stack.opacity(), 1.0);
}

TEST(PressScaleTest, ShrinksWhilePressedAndRestores) {
  ReducedMotion reduced(false);
  PressScale press(new QLabel(QStringLiteral("Start")));
  press.resize(400, 100);
  press.show();
  QTest::mousePress(press.child(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(QTest::qWaitFor([&] { return press.scale() == PressScale::kPressedScale; }, 10000));
  QTest::mouseRelease(press.child(), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_FALSE(press.pressed());
  EXPECT_TRUE(QTest::qWaitFor([&] { return press.scale() == 1.0; }, 10000));
  EXPECT_EQ(press.child()->geometry(), press.rect());
}

TEST(SharedViewsTest, CountPillShowsTheCountOnlyAboveZero) {
  CountPillButton none(Icon::book, QStringLiteral("Saved"), 0, 0xFFB85D00, false, {});
  CountPillButton three(Icon::book, QStringLiteral("Saved"), 3, 0xFFB85D00, false, {});
  EXPECT_FALSE(none.showsCount());
  EXPECT_TRUE(three.showsCount());
  EXPECT_EQ(three.countText(), QStringLiteral("3"));
  EXPECT_GT(three.sizeHint().width(), none.sizeHint().width());
  int taps = 0;
  CountPillButton tap(Icon::book, QStringLiteral("Saved"), 1, 0xFFB85D00, true, [&] { ++taps; });
  tap.resize(tap.sizeHint());
  QTest::mouseClick(&tap, Qt::LeftButton, {}, tap.rect().center());
  QTest::mouseClick(&tap, Qt::LeftButton, {}, QPoint(1, 1));  // outside the rounded pill
  EXPECT_EQ(taps, 1);
}

TEST(SharedViewsTest, StatusBannerLeavesSpaceBelowAndGrowsWithText) {
  StatusBanner shortOne(QStringLiteral("Saved."), true);
  // The replacement turns the 400 letters into 50 times "word ", 250 characters with spaces to
  // wrap at; a single long word would offer no such place to break.
  StatusBanner longOne(
      QString(400, u'x').replace(QStringLiteral("xxxxxxxx"), QStringLiteral("word ")), false);
  EXPECT_GE(shortOne.heightForWidth(320), 18 + 24 + 18);
  EXPECT_GT(longOne.heightForWidth(320), shortOne.heightForWidth(320));
}

TEST(AuthFormStepViewTest, ForwardStepEntersFromTheStartSideInRightToLeft) {
  ReducedMotion reduced(false);
  AuthFormStepView ltr;
  AuthFormStepView rtl;
  rtl.setLayoutDirection(Qt::RightToLeft);
  for (AuthFormStepView* v : {&ltr, &rtl}) {
    v->resize(300, 100);
    // The arguments are the step's key, the direction and its view. The first call has nothing to
    // replace, so it is the second that leaves one view on its way out.
    v->setStep(1, 1, new QLabel(QStringLiteral("one")));
    v->setStep(2, 1, new QLabel(QStringLiteral("two")));
    EXPECT_EQ(v->leavingCount(), 1);
  }
  EXPECT_GT(ltr.enteringOffset(), 0);  // from the right, moving left
  EXPECT_LT(rtl.enteringOffset(), 0);  // from the left
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return ltr.leavingCount() == 0 && ltr.enteringOffset() == 0; }, 10000));
}

TEST(AuthFormStepViewTest, ReducedMotionReplacesAtOnceAndTheHeightJumps) {
  ReducedMotion reduced(true);
  AuthFormStepView v;
  v.resize(300, 100);
  auto* small = new QLabel(QStringLiteral("one"));
  small->setFixedHeight(40);
  auto* tall = new QLabel(QStringLiteral("two"));
  tall->setFixedHeight(200);
  v.setStep(1, 1, small);
  v.setStep(2, -1, tall);
  EXPECT_EQ(v.leavingCount(), 0);
  // With motion reduced the height goes from 40 straight to 200, with no value between, and the
  // old view has stopped counting as leaving before setStep returns.
  EXPECT_EQ(v.heightForWidth(300), 200);
  EXPECT_EQ(v.currentStep(), tall);
  v.setStep(2, 1, new QLabel(QStringLiteral("same key")));  // same key: no switch
  EXPECT_EQ(v.currentStep(), tall);
}

TEST(LoadingTipsCardTest, CyclesSixTipsInEitherLanguage) {
  LoadingTipsCard card(QStringLiteral("Signing in…"), false, true, 96);
  card.setLocale(QLocale(QLocale::Arabic));
  card.show();
  EXPECT_TRUE(card.tipTimer()->isActive());
  EXPECT_EQ(card.tipTimer()->interval(), 4500);
  std::vector<int> seen{card.tipIndex()};
  for (int i = 0; i < 6; ++i) {
    // Fires the timer by hand, since six real intervals of 4500 ms would take 27 seconds. The
    // signal is private to QTimer, so it is invoked by name, and the direct connection runs the
    // card's handler before the index is read.
    QMetaObject::invokeMethod(card.tipTimer(), "timeout", Qt::DirectConnection);
    seen.push_back(card.tipIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 0}));
  EXPECT_EQ(card.shownTip().value(0), QString::fromUtf8("نصيحة مذاكرة"));
  EXPECT_EQ(card.shownTip().value(1), QString::fromUtf8("سجل الأخطاء"));
  // Six steps have brought the card back to tip 0, so a change of language must translate the tip
  // on show and not pick another.
  card.setLocale(QLocale(QLocale::English));
  EXPECT_EQ(card.shownTip().value(1), QStringLiteral("Error Log"));
}

TEST(TextFieldTest, LabelFloatsWithTextAndErrorReplacesHelper) {
  ReducedMotion reduced(true);
  AppTextField field(QStringLiteral("Email"));
  field.setHelperText(QStringLiteral("We never share it."));
  const int withHelper = field.heightForWidth(300);
  EXPECT_EQ(field.labelFloat(), 0.0);
  field.setText(QStringLiteral("a@b.c"));
  EXPECT_EQ(field.labelFloat(), 1.0);
  // Long enough to wrap at a width of 300, so a taller field shows that the height follows the
  // message now in the helper's place.
  field.setErrorText(
      QStringLiteral("Enter a valid email address, including the part after the @ sign, please."));
  EXPECT_GT(field.heightForWidth(300), withHelper);
}

TEST(OverlayTest, BarrierTapDismissesADismissibleSheet) {
  ReducedMotion reduced(true);
  QWidget host;
  host.resize(400, 600);
  host.show();
  ModalOverlay* sheet = showBottomSheet(&host, new QLabel(QStringLiteral("sheet")));
  QSignalSpy gone(sheet, &ModalOverlay::dismissed);
  EXPECT_EQ(sheet->geometry(), host.rect());
  EXPECT_EQ(sheet->content()->geometry().bottom(), host.rect().bottom());
  // (200, 10) is near the top of the host while the sheet sits at the bottom, so the click hits
  // the barrier. Reduced motion lets the dismissal finish within the click, so the spy can be read
  // right away.
  QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(200, 10));
  EXPECT_EQ(gone.count(), 1);
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// Popups open under their anchor and never reach outside the window.
TEST(PopupPlacementTest, UnderTheAnchorAndInsideTheWindow) {
  const QRect window(100, 100, 800, 600);  // x 100..899, y 100..699
  struct Case {
    QSize size;
    QRect anchor;
    bool rtl, alignEnd;
    QPoint at;
  };
  // Worked from the numbers: below is 200 + 40 + 4 = 244 and end-aligned is 300 + 40 - 200 = 140.
  // From the anchor at 640, below would end at 784, past 700, so the popup goes to 640 - 4 - 100 =
  // 536. The tall one fits neither below, ending at 944, nor above, starting at -104, and lands at
  // 700 - 500 = 200.
  const Case cases[] = {
      // Start-aligned under the anchor (4 pixels below).
      {{200, 100}, {300, 200, 40, 40}, false, false, {300, 244}},
      // End-aligned: the popup's right edge on the anchor's.
      {{200, 100}, {300, 200, 40, 40}, false, true, {140, 244}},
      // Right to left, start-aligned: the right edges meet.
      {{200, 100}, {300, 200, 40, 40}, true, false, {140, 244}},
      // No room below: above the anchor.
      {{200, 100}, {300, 640, 40, 40}, false, false, {300, 536}},
      // Wider than the room to the right: moved in.
      {{300, 100}, {850, 200, 40, 40}, false, false, {600, 244}},
      // End-aligned at the window's left edge: moved in.
      {{300, 100}, {110, 200, 40, 40}, false, true, {100, 244}},
      // Taller than the room on either side: pinned to the window's bottom.
      {{200, 500}, {300, 400, 40, 40}, false, false, {300, 200}},
  };
  for (const Case& c : cases) {
    const QPoint at = popupPosition(c.size, c.anchor, window, c.rtl, c.alignEnd);
    EXPECT_EQ(at, c.at) << c.anchor.x() << "," << c.anchor.y();
    EXPECT_TRUE(window.contains(QRect(at, c.size))) << c.anchor.x() << "," << c.anchor.y();
  }
}

// The menu of the player's ⋮ button: themed items 48 pixels high, inside the window even
// when its button sits in the window's top right corner; picking an item reports its value.
TEST(PopupMenuTest, ThemedItemsInsideTheWindow) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    QWidget window;
    setAppTheme(&window, buildAppTheme(b, QLocale(QLocale::English)));
    window.setGeometry(200, 150, 480, 320);
    auto* button = new QWidget(&window);
    button->setGeometry(440, 8, 40, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QString picked;
    AppPopupMenu* menu = AppPopupMenu::open(
        button, {{QStringLiteral("retake"), QStringLiteral("Retake Practice Test"), Icon::refresh}},
        [&](const QString& v) { picked = v; });
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->itemRect(0).height(), AppPopupMenu::kItemHeight);
    // The menu is compared in global coordinates, so the window's bounds have to be mapped to them
    // too.
    const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
    EXPECT_TRUE(inside.contains(menu->geometry())) << "the menu stays inside the window";
    // The button is 40 wide, so 39 is its last column; QRect::right() is likewise the last column
    // inside, x + width - 1.
    EXPECT_EQ(menu->geometry().right(), button->mapToGlobal(QPoint(39, 0)).x()) << "end-aligned";
    const QImage shot = menu->grab().toImage();
    const AppPalette pal = paletteOfTheme(appThemeOf(&window));
    EXPECT_EQ(shot.pixel(shot.width() / 2, 2), pal.surfaceRaised) << "the theme's surface";
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->itemRect(0).center());
    EXPECT_EQ(picked, QStringLiteral("retake"));
  }
}

// The drop-down's list is as tall as its one-line options and stays inside the window.
TEST(PopupMenuTest, DropDownListFitsItsItems) {
  QWidget window;
  setAppTheme(&window, buildAppTheme(Brightness::light, QLocale(QLocale::English)));
  window.setGeometry(200, 150, 480, 400);
  auto* field = new AppDropDown(
      QStringLiteral("Grade"),
      {QStringLiteral("Grade 10"), QStringLiteral("Grade 11"), QStringLiteral("Grade 12")},
      &window);
  // At y 330 of 400 the field leaves less than 70 pixels below, too few for three rows, which
  // forces the list above it.
  field->setGeometry(20, 330, 300, field->sizeHint().height());
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  field->openList();
  QWidget* list = field->openedList();
  ASSERT_NE(list, nullptr);
  const TextStyle s = appThemeOf(field).textTheme.bodyLarge.withSize(14.5);
  // A row is the line height plus 18, rounded: a line height of 22, say, gives 40 and a list of 3
  // * 40 + 2 = 122. The tolerance of 3 allows one pixel of rounding per row.
  const int row = int(std::round(kit::lineHeight(s) + 18));
  EXPECT_NEAR(list->height(), 3 * row + 2, 3) << "one line per option";
  const QRect inside(window.mapToGlobal(QPoint(0, 0)), window.size());
  EXPECT_TRUE(inside.contains(list->geometry())) << "above the field, inside the window";
  list->close();
}

}  // namespace
}  // namespace lumora
