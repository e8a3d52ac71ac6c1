/*
 * Checks how a change of theme reaches the screen and how hidden tabs hold their animations.
 * RootHarness starts a signed-in root with motion on; its `switchMode` changes the setting and
 * pauses the fade that follows, and the tests then move the fade's time by hand, so no result
 * depends on the speed of the machine. Animated gives the tab tests a widget with one number to
 * animate inside a FadingTabStack. Motion is a process-wide setting, so harness and fixture set it
 * before they start.
 */
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include "app/core/core_providers.h"
#include "app/core/wait_for.h"
#include "app/dashboard/settings_controller.h"
#include "app/shell/app_root.h"
#include "app/ui/fading_tab_stack.h"
#include "app/ui/motion.h"

namespace lumora {
namespace {

const QLocale kEnglish(QStringLiteral("en"));

// A signed-in root with motion on; the stored settings may be written before it starts.
struct RootHarness {
  explicit RootHarness(std::optional<QString> storedMode = std::nullopt)
      : prefs(std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))),
        scope({preferencesStoreProvider.overrideWith(prefs)}) {
    // Written and awaited before the root is made, because the root takes its first theme from the
    // stored setting.
    if (storedMode) {
      waitForTask(prefs->setString(QStringLiteral("lumora_theme_mode"), *storedMode));
    }
    MotionWatch::setReduced(false);
    auth->set({AuthGateStatus::authenticated, true, false, QStringLiteral("sara@example.com")});
    root = std::make_unique<AppRoot>(scope, auth, RootServices{});
    root->resize(1280, 720);
    root->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->launchDone(); }, 10000));
    settings = scope.read(settingsControllerProvider);
  }
  ~RootHarness() {
    // The saves the settings switches started (not awaited) land before the scope goes.
    waitForTask(prefs->remove({}));
    root.reset();
    MotionWatch::setReduced(false);
  }

  // Changes the mode and holds the fade at its start, so that tests drive its time.
  void switchMode(AppThemeMode mode) {
    settings->updateThemeMode(mode);  // the root follows at once
    // With reduced motion the change is already complete and there is no fade to hold.
    if (fade()->state() == QAbstractAnimation::Running) {
      fade()->pause();
    }
  }
  QVariantAnimation* fade() { return root->themeAnimation(); }
  AppPalette palette() { return appPaletteOf(root.get()); }

  QTemporaryDir dir;
  std::shared_ptr<PreferencesStore> prefs;
  ProviderScope scope;
  std::shared_ptr<ManualAuthGateway> auth = std::make_shared<ManualAuthGateway>();
  std::unique_ptr<AppRoot> root;
  std::shared_ptr<SettingsController> settings;
};

// Compares a few fields from each part of the theme, enough to notice a part left behind at the
// old brightness or language.
void expectTheme(const AppTheme& shown, const AppTheme& want) {
  EXPECT_EQ(shown.brightness, want.brightness);
  EXPECT_EQ(shown.arabic, want.arabic);
  EXPECT_EQ(shown.palette, want.palette);
  EXPECT_EQ(shown.scaffoldBackground, want.scaffoldBackground);
  EXPECT_EQ(shown.colorScheme.surface, want.colorScheme.surface);
  EXPECT_EQ(shown.colorScheme.onSecondary, want.colorScheme.onSecondary);
  EXPECT_EQ(shown.textTheme.bodyLarge, want.textTheme.bodyLarge);
  EXPECT_EQ(shown.textTheme.labelSmall, want.textTheme.labelSmall);
  EXPECT_EQ(shown.components.filled.background, want.components.filled.background);
  EXPECT_EQ(shown.components.snackBar.background, want.components.snackBar.background);
  EXPECT_EQ(shown.components.input.focused.color, want.components.input.focused.color);
}

// Every channel of `mid` lies between those of `a` and `b`.
bool channelsBetween(QRgb a, QRgb b, QRgb mid) {
  // The ends may come in either order and are included: for 200 and 40, 120 passes, and so do 40
  // and 200. Equal ends allow only that same value.
  const auto between = [](int x, int y, int m) {
    return std::min(x, y) <= m && m <= std::max(x, y);
  };
  return between(qRed(a), qRed(b), qRed(mid)) && between(qGreen(a), qGreen(b), qGreen(mid)) &&
         between(qBlue(a), qBlue(b), qBlue(mid)) && between(qAlpha(a), qAlpha(b), qAlpha(mid));
}

TEST(ThemeAnimationTest, ModeChangeFadesOverTwoHundredMillisecondsAndEndsOnTheNewTheme) {
  RootHarness h;
  ASSERT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
  expectTheme(h.root->theme(), buildLightTheme(kEnglish));

  h.switchMode(AppThemeMode::dark);
  ASSERT_EQ(h.fade()->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(h.fade()->duration(), durations::kThemeChange);
  EXPECT_EQ(h.palette(), AppPalette::light);  // the fade starts on the old theme

  // 100 of 200 milliseconds is a progress of 0.5, and the colours must be mixed at just that
  // share.
  h.fade()->setCurrentTime(100);
  const AppTheme& mid = h.root->theme();
  EXPECT_EQ(h.palette(), lerpAppPalette(AppPalette::light, AppPalette::dark, 0.5));
  int differing = 0;
  for (int i = 0; i < AppPalette::kColourCount; ++i) {
    const QRgb a = AppPalette::light.at(i), b = AppPalette::dark.at(i), m = h.palette().at(i);
    EXPECT_TRUE(channelsBetween(a, b, m)) << i;
    // A colour that is the same in both palettes cannot differ midway, so only the others are held
    // to the stricter test.
    if (a != b) {
      ++differing;
      EXPECT_NE(m, a) << i;
      EXPECT_NE(m, b) << i;
    }
  }
  // Keeps the loop from passing for lack of work: with nearly equal palettes the stricter checks
  // would hardly run.
  EXPECT_GT(differing, 15);
  // The theme's other colours fade with the palette: text stays readable on the background.
  EXPECT_EQ(mid.textTheme.bodyLarge.color, mid.palette->textPrimary);
  EXPECT_EQ(mid.scaffoldBackground, mid.palette->background);
  EXPECT_EQ(mid.components.filled.background, mid.palette->accent);
  EXPECT_EQ(h.root->palette().color(QPalette::Window), QColor::fromRgba(mid.palette->background));

  // Setting the time to the full duration ends the animation, even from a pause, so the final
  // theme is reached without waiting.
  h.fade()->setCurrentTime(h.fade()->duration());
  EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
  expectTheme(h.root->theme(), buildDarkTheme(kEnglish));
}

TEST(ThemeAnimationTest, ChangeDuringAFadeStartsFromTheFrameOnScreen) {
  RootHarness h;
  h.switchMode(AppThemeMode::dark);
  h.fade()->setCurrentTime(50);
  // A copy, not a reference, since the palette on screen changes as the next fade runs. 50 of 200
  // milliseconds gives the 0.25 expected below.
  const AppPalette shown = h.palette();
  EXPECT_EQ(shown, lerpAppPalette(AppPalette::light, AppPalette::dark, 0.25));

  h.switchMode(AppThemeMode::light);
  ASSERT_EQ(h.fade()->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(h.fade()->currentTime(), 0);
  EXPECT_EQ(h.palette(), shown);
  h.fade()->setCurrentTime(100);
  // The second fade runs from the frame that was shown, not from full dark, so its middle is
  // halfway between that frame and light. Starting from dark would make the colours jump.
  EXPECT_EQ(h.palette(), lerpAppPalette(shown, AppPalette::light, 0.5));
  h.fade()->setCurrentTime(h.fade()->duration());
  expectTheme(h.root->theme(), buildLightTheme(kEnglish));
}

TEST(ThemeAnimationTest, SwitchesAtOnce) {
  struct Case {
    const char* name;
    bool reduced;
    bool localeOnly;
  };
  for (const Case& c : {Case{"reduced motion", true, false}, Case{"language only", false, true}}) {
    SCOPED_TRACE(c.name);
    RootHarness h;
    // Comes after the harness, whose constructor turns motion on again and would undo it.
    MotionWatch::setReduced(c.reduced);
    if (c.localeOnly) {
      // A change of language leaves the palette as it was, so there is nothing to fade and the
      // Arabic theme is there at once.
      h.settings->updateLocale(QStringLiteral("ar"));
      EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
      expectTheme(h.root->theme(), buildLightTheme(QLocale(QStringLiteral("ar"))));
    } else {
      h.switchMode(AppThemeMode::dark);
      EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
      expectTheme(h.root->theme(), buildDarkTheme(kEnglish));
    }
  }
}

TEST(ThemeAnimationTest, LanguageChangeDuringAFadeKeepsTheFadeWithTheNewFonts) {
  RootHarness h;
  h.switchMode(AppThemeMode::dark);
  h.fade()->setCurrentTime(100);
  // The language changes in the middle of the fade. Fonts and direction switch now, while the
  // colours stay at 0.5 and the fade keeps its place; its target has to become the Arabic dark
  // theme, or the end would bring back the old fonts.
  h.settings->updateLocale(QStringLiteral("ar"));
  EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Paused);
  EXPECT_TRUE(h.root->theme().arabic);
  EXPECT_EQ(h.root->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(h.palette(), lerpAppPalette(AppPalette::light, AppPalette::dark, 0.5));
  h.fade()->setCurrentTime(h.fade()->duration());
  expectTheme(h.root->theme(), buildDarkTheme(QLocale(QStringLiteral("ar"))));
}

TEST(ThemeAnimationTest, ReducedMotionDuringAFadeEndsItOnTheNewTheme) {
  RootHarness h;
  h.switchMode(AppThemeMode::dark);
  h.fade()->setCurrentTime(100);
  // The root has to react to the setting while a fade is under way, not only look at it when the
  // next one starts.
  MotionWatch::setReduced(true);
  EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
  expectTheme(h.root->theme(), buildDarkTheme(kEnglish));
}

TEST(ThemeAnimationTest, StoredThemeAtStartIsSetAtOnce) {
  RootHarness h(QStringLiteral("dark"));
  EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Stopped);
  expectTheme(h.root->theme(), buildDarkTheme(kEnglish));
  // Later changes fade.
  h.switchMode(AppThemeMode::light);
  EXPECT_EQ(h.fade()->state(), QAbstractAnimation::Paused);
}

TEST(ThemeAnimationTest, ScreenshotOfAMidFadeFrame) {
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  RootHarness h;
  QTest::qWait(5);
  h.switchMode(AppThemeMode::dark);
  // The fade is paused at its middle, so the grabbed frame shows the same mix of colours on each
  // run.
  h.fade()->setCurrentTime(100);
  EXPECT_TRUE(h.root->grab().save(QDir(out).filePath(QStringLiteral("theme-fade-mid.png"))));
}

// A widget with one animated number, as the kit's views hold them.
struct Animated {
  // The number is a child of the view and is deleted with it. `view` has to stay declared before
  // `value`, which is built from it.
  explicit Animated(QWidget* parent = nullptr)
      : view(new QWidget(parent)), value(new AnimatedValue(0.0, view)) {}
  QVariantAnimation* animation() const { return value->findChild<QVariantAnimation*>(); }
  // The duration is given in microseconds: 1000 * 1000 is one second, which the animation counts
  // as 1000 milliseconds. Setting its time to 300 is therefore short of the end, and 1000 is the
  // end.
  void start() const { value->run(0.0, 1.0, 1000 * 1000, curves::kEaseInOutCubic); }
  QWidget* view;
  AnimatedValue* value;
};

class OffstageTest : public ::testing::Test {
 protected:
  void SetUp() override { MotionWatch::setReduced(false); }
};

TEST_F(OffstageTest, HiddenTabHoldsItsAnimationsUntilShown) {
  Animated first, second;
  FadingTabStack stack(0, {first.view, second.view});
  stack.resize(200, 100);
  stack.show();

  first.start();
  first.animation()->setCurrentTime(300);
  const double at300 = first.value->value();
  ASSERT_GT(at300, 0.0);

  stack.setSelectedIndex(1);
  EXPECT_EQ(first.animation()->state(), QAbstractAnimation::Paused);
  // A held animation still counts as running for its owner; only its time stands still, even when
  // events are processed.
  EXPECT_TRUE(first.value->running());
  QCoreApplication::processEvents();
  EXPECT_EQ(first.animation()->currentTime(), 300);
  EXPECT_EQ(first.value->value(), at300);

  // Hiding a tab holds its running animation; one started while hidden starts held.
  second.start();
  EXPECT_EQ(second.animation()->state(), QAbstractAnimation::Running);
  stack.setSelectedIndex(0);
  EXPECT_EQ(second.animation()->state(), QAbstractAnimation::Paused);
  // Started on a hidden tab, it must not play unseen: it is paused from the start and its value
  // stays at 0.
  second.start();
  EXPECT_EQ(second.animation()->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(second.value->value(), 0.0);

  // Shown again, the first resumes where it stopped and finishes on its target.
  EXPECT_EQ(first.animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(first.animation()->currentTime(), 300);
  first.animation()->setCurrentTime(1000);
  EXPECT_EQ(first.value->value(), 1.0);
  EXPECT_FALSE(first.value->running());

  // Stopped while held, it is not started again when shown.
  second.value->jumpTo(0.5);
  stack.setSelectedIndex(1);
  EXPECT_EQ(second.animation()->state(), QAbstractAnimation::Stopped);
  EXPECT_EQ(second.value->value(), 0.5);
}

TEST_F(OffstageTest, NestedHiddenTabStaysHeldWhenItsOuterTabIsShown) {
  // An animation may run only when its own tab and the tabs around it are shown. Two stacks are
  // nested here so that each can hide the same view by itself.
  Animated innerFirst, innerSecond;
  auto* inner = new FadingTabStack(0, {innerFirst.view, innerSecond.view});
  Animated outerOther;
  FadingTabStack outer(0, {inner, outerOther.view});
  outer.show();

  innerSecond.start();  // inner tab 1 is offstage
  innerFirst.start();
  EXPECT_EQ(innerSecond.animation()->state(), QAbstractAnimation::Paused);
  EXPECT_EQ(innerFirst.animation()->state(), QAbstractAnimation::Running);

  // The inner stack has not changed, so the pause must come from the outer one reaching down
  // through it.
  outer.setSelectedIndex(1);
  EXPECT_EQ(innerFirst.animation()->state(), QAbstractAnimation::Paused);
  // Switching the inner stack while the outer tab is hidden keeps both held.
  inner->setSelectedIndex(1);
  EXPECT_EQ(innerSecond.animation()->state(), QAbstractAnimation::Paused);

  // Showing the outer tab resumes only the view the inner stack now selects. The other stays held
  // although it was the one running before the outer tab was hidden.
  outer.setSelectedIndex(0);
  EXPECT_EQ(innerSecond.animation()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(innerFirst.animation()->state(), QAbstractAnimation::Paused);
  inner->setSelectedIndex(0);
  EXPECT_EQ(innerFirst.animation()->state(), QAbstractAnimation::Running);
}

}  // namespace
}  // namespace lumora
