// The settings screen, the update banner and the ready dialog: their texts and actions in
// English and Arabic, and screenshots in both themes.

#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/core/wait_for.h"
#include "app/dashboard/settings/licences.h"
#include "app/dashboard/settings/settings_screen.h"
#include "app/dashboard/settings/settings_values.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/sound_cue_player.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/dashboard/update/update_views.h"
#include "app/ui/app_button.h"
#include "app/ui/indicators.h"
#include "app/ui/shared_views.h"

namespace lumora {
namespace {

using dashboard_testing::Host;
using dashboard_testing::settle;
using dashboard_testing::themeName;

// Checks the goal and account figures as plain functions first, then puts real widgets on a test
// Host, finds their controls by object name, clicks them and reads back texts, controller state
// and recorded effects. Fakes stand in for the update server, the installer, the sound output, the
// account and the clock. State reaches the widgets in two ways: put publishes a made-up state
// directly, while clicks and awaited tasks run the controllers' own operations. Settling between a
// change and a check lets the event loop finish pending work, so most checks and screenshots
// follow such a wait.
TEST(SettingsValuesTest, GoalCardFigures) {
  struct Case {
    int solved, goal, done, passages;
    bool reading;
    int percent;
    bool achieved;
    int left;
  };
  // Questions weigh 0.7 and passages 0.3 when the reading goal applies; otherwise questions count
  // alone, so 12 of 20 gives 60 instead of 57. Going over a goal does not lift the percentage past
  // 100 or make the questions left negative: 25 of 20 still gives 100 and 0. With both goals at 0
  // the card reads 0 percent yet achieved, and nothing divides by zero.
  const Case cases[] = {
      {12, 20, 1, 2, true, 57, false, 8},   // round(100 x (0.7 x 0.6 + 0.3 x 0.5))
      {12, 20, 1, 2, false, 60, false, 8},  // the reading goal does not apply
      {20, 20, 0, 2, true, 70, false, 0},   // questions met, passages not
      {25, 20, 3, 2, true, 100, true, 0},
      {5, 20, 0, 0, true, 25, false, 15},  // a reading target of 0 counts for nothing
      {0, 0, 0, 0, false, 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.solved << "/" << c.goal << " " << c.done << "/"
                                      << c.passages << " " << c.reading);
    const GoalCardValues v = goalCardValues(c.solved, c.goal, c.done, c.passages, c.reading);
    EXPECT_EQ(v.percent, c.percent);
    EXPECT_EQ(v.achieved, c.achieved);
    EXPECT_EQ(v.questionsLeft, c.left);
  }
}

TEST(SettingsValuesTest, AccountNameAndInitials) {
  // Takes optionals so that a missing name or email can be told apart from an empty one.
  const auto profile = [](std::optional<QString> name, std::optional<QString> email) {
    StudentProfile p;
    p.name = std::move(name);
    p.email = std::move(email);
    return p;
  };
  struct Case {
    StudentProfile profile;
    const char* name;
    const char* initials;
  };
  // The rows follow the order of fallbacks: the trimmed name, then the part of the email before
  // the @, then the fallback passed in. An email with nothing before the @ uses that fallback, but
  // a profile with neither name nor email gives "Student" whatever fallback is passed. Initials
  // come from the first and last word, so "Mona Adel Hassan" gives MH and a single word gives one
  // letter.
  const Case cases[] = {
      {profile(QStringLiteral("  Mona Adel Hassan "), std::nullopt), "Mona Adel Hassan", "MH"},
      {profile(std::nullopt, QStringLiteral(" omar@lumora.dev")), "omar", "O"},
      {profile(std::nullopt, QStringLiteral("@lumora.dev")), "طالب", "ط"},
      {profile(std::nullopt, std::nullopt), "Student", "S"},
  };
  for (const Case& c : cases) {
    const QString name = accountDisplayName(c.profile, QStringLiteral("طالب"));
    EXPECT_EQ(name, QString::fromUtf8(c.name));
    EXPECT_EQ(accountInitials(name), QString::fromUtf8(c.initials));
  }
  // A name made only of spaces has no letter to take, so the initials are the fixed ST.
  EXPECT_EQ(accountInitials(QStringLiteral("   ")), QStringLiteral("ST"));
}

// The controller with a state set from outside, as the backend loads would set it.
class StatefulSettings : public SettingsController {
 public:
  using SettingsController::SettingsController;
  // Works on a copy of the current state and publishes the whole of it, so fields the change does
  // not touch keep their values. Two puts in a row therefore add up.
  void put(const std::function<void(SettingsState&)>& change) {
    SettingsState s = state();
    change(s);
    publishState(s);
  }
};

// Replaces the fetch and ignores its arguments, so the null handed to the base is not needed for
// it. The fetch finishes with whatever answer holds at that moment, which lets a test change the
// outcome between two checks.
class NoRemote : public UpdateRemoteDataSource {
 public:
  NoRemote() : UpdateRemoteDataSource(nullptr) {}
  QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(QString, QString,
                                                                 QString) override {
    co_return answer;
  }
  // Empty means that no newer release is offered, and a check then ends in the up to date message.
  std::optional<UpdateManifest> answer;
};

// Notes the path of the package it is given and finishes at once, so no installer process runs
// during the tests.
class SilentInstaller : public PlatformInstaller {
 public:
  QCoro::Task<void> launchInstaller(std::shared_ptr<UpdatePackageFile> package) override {
    started.push_back(package->path());
    co_return;
  }
  std::vector<QString> started;
};

// An update controller whose state the test sets through its own operations.
struct Updates {
  // Downloads go to this temporary folder, which is removed when the struct goes away.
  QTemporaryDir dir;
  std::shared_ptr<NoRemote> remote = std::make_shared<NoRemote>();
  std::shared_ptr<SilentInstaller> installer = std::make_shared<SilentInstaller>();
  std::shared_ptr<UpdateController> controller;
  // The fake remote and installer are kept as members as well as handed over, so a test can still
  // change the answer after the controller is built. The downloader shares the controller's fake
  // clock.
  Updates() {
    UpdateControllerParts parts;
    parts.remote = remote;
    parts.installer = installer;
    parts.clock = std::make_shared<FakeClock>();
    parts.downloader = std::make_shared<UpdateDownloader>(dir.path(), parts.clock);
    controller = std::make_shared<UpdateController>(std::move(parts));
  }
  // Reaches the available state by a real check against the fake remote, not by publishing it. It
  // returns when the check has finished, so a screen opened afterwards already finds the release.
  void available(const QString& notes = QStringLiteral("Faster start-up.\nSmaller package.")) {
    UpdateManifest m;
    m.version = QStringLiteral("1.0.1");
    m.notes = notes;
    m.url = QStringLiteral("https://127.0.0.1:9/updates/p.sh");
    remote->answer = m;
    waitForTask(controller->checkForUpdates());
  }
};

// A publishable downloading or ready state: the test drives the state machine through a
// subclass seam of the notifier.
class SteerableUpdates : public UpdateController {
 public:
  using UpdateController::UpdateController;
  // Publishes without any check, download or install behind it, so a test can jump to any state,
  // such as a download at 42 percent with no file on disk.
  void put(UpdateUiState s) { publishState(std::move(s)); }
};

// No downloader and no installer are set in the parts. Tests that use this controller should move
// it with put and not start a real download or installation.
std::shared_ptr<SteerableUpdates> steerable() {
  UpdateControllerParts parts;
  parts.remote = std::make_shared<NoRemote>();
  parts.clock = std::make_shared<FakeClock>();
  return std::make_shared<SteerableUpdates>(std::move(parts));
}

// Expected texts such as "New v1.0.1 available" repeat this version, so a change here must be made
// there too. Passing an empty string gives a release without notes.
UpdateManifest manifest(
    const QString& notes = QStringLiteral("Faster start-up.\nSmaller package.")) {
  UpdateManifest m;
  m.version = QStringLiteral("1.0.1");
  m.notes = notes;
  m.url = QStringLiteral("https://127.0.0.1:9/updates/p.sh");
  return m;
}

// The screen tests rely on this profile being one for which the passage goal is shown; a change to
// its grade or educational system may hide those controls.
StudentProfile readingStudent() {
  StudentProfile p;
  p.name = QStringLiteral("Mona Adel");
  p.email = QStringLiteral("mona@lumora.dev");
  p.mobile_number = QStringLiteral("+20 100 000 0000");
  p.grade = QStringLiteral("12");
  p.educational_system_code = QStringLiteral("stem");
  return p;
}

// Holds what a settings screen needs besides its update controller. It has no account and no
// backend, which is what makes the feedback submission in SoundsOffAndFeedbackFailure fail.
struct Screen {
  QTemporaryDir dir;
  std::shared_ptr<RecordingSoundCueOutput> output = std::make_shared<RecordingSoundCueOutput>();
  std::shared_ptr<SoundCuePlayer> sounds;
  std::shared_ptr<StatefulSettings> settings;

  // The sound player wants to own the output its factory makes, while the test must keep the
  // recorder to read it. The factory therefore returns a small Forward object that passes calls on
  // to the recorder. Its raw pointer stays valid as long as this Screen keeps its output member.
  Screen() {
    auto* raw = output.get();
    sounds = std::make_shared<SoundCuePlayer>(std::make_shared<FakeClock>(), [raw] {
      struct Forward : SoundCueOutput {
        RecordingSoundCueOutput* to;
        explicit Forward(RecordingSoundCueOutput* t) : to(t) {}
        void stop() override { to->stop(); }
        bool play(LumoraSoundCue cue, double volume) override { return to->play(cue, volume); }
      };
      return std::make_unique<Forward>(raw);
    });
    SettingsControllerParts parts;
    // Preferences are written to a file in the temporary folder, so each Screen starts from the
    // defaults and leaves the user's own settings alone.
    parts.store = std::make_shared<AppSettingsStore>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    parts.sounds = sounds;
    settings = std::make_shared<StatefulSettings>(std::move(parts));
  }
  // The host is the parent of the new screen and deletes it, so callers do not. The update
  // controller may be null, which turns the update controls off. No layout places the screen, so
  // it gets the host's rectangle by hand.
  SettingsScreen* open(Host& host, std::shared_ptr<UpdateController> updates,
                       SettingsScreenHooks hooks = {}) {
    auto* screen =
        new SettingsScreen(settings, std::move(updates), sounds, std::move(hooks), &host);
    screen->setGeometry(host.rect());
    screen->show();
    settle(10);
    return screen;
  }
};

// Looks through all descendants for one with this object name that is also a T. A missing widget
// is recorded as a failure but null is still returned, because an ASSERT macro cannot leave a
// function that returns a value. Where the test cannot go on without the widget, follow the call
// with an ASSERT.
template <class T = QWidget>
T* child(QWidget* w, const char* name) {
  T* found = w->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

TEST(SettingsScreenTest, GoalCardWithPassages) {
  Screen s;
  Host host(Brightness::light, QSize(900, 1600));
  Updates updates;
  SettingsScreen* screen = s.open(host, updates.controller);
  // 12 of 20 questions and 1 of 2 passages are the figures of the first GoalCardFigures row, so
  // the card stands at 57 percent. The state is put after the screen opened, so this also covers a
  // refresh of controls already built.
  s.settings->put([](SettingsState& st) {
    st.profile = readingStudent();
    st.dailyGoalQuestions = 20;
    st.dailyGoalUrtTests = 2;
    st.todayQuestionsSolved = 12;
    st.todayUrtTestsCompleted = 1;
  });
  settle();
  // No control has been touched yet, so these selections can only have come from the published
  // state.
  EXPECT_EQ(screen->selectedQuestionGoal(), 20);
  EXPECT_EQ(screen->selectedPassageGoal(), 2);
  auto* progress = child(screen, "settings-goal-progress");
  ASSERT_TRUE(progress);
  EXPECT_TRUE(child(screen, "settings-passage-goal")->isVisible());
  EXPECT_EQ(child<TextBlock>(screen, "settings-passage-count")->text(),
            QStringLiteral("2 Passages"));
  EXPECT_EQ(child<TextBlock>(screen, "settings-goal-description")->text(),
            AppLocalizations::english().dailyGoalDescriptionWithUrt());

  // Presets set the selection and the controller, with the tap cue; the slider runs 1..20.
  s.output->played.clear();
  child<QAbstractButton>(screen, "settings-passage-preset-5")->click();
  EXPECT_EQ(screen->selectedPassageGoal(), 5);
  EXPECT_EQ(s.settings->state().dailyGoalUrtTests, 5);
  // Must stop the test when nothing was played, since back() on an empty vector is undefined.
  ASSERT_FALSE(s.output->played.empty());
  EXPECT_EQ(s.output->played.back().cue, LumoraSoundCue::action);
  auto* passages = child<QSlider>(screen, "settings-passage-slider");
  EXPECT_EQ(passages->minimum(), 1);
  EXPECT_EQ(passages->maximum(), 20);
  // Moving the slider from code goes through to the controller just as the preset did. The value 1
  // also brings out the singular "1 Passage".
  passages->setValue(1);
  EXPECT_EQ(s.settings->state().dailyGoalUrtTests, 1);
  EXPECT_EQ(child<TextBlock>(screen, "settings-passage-count")->text(),
            QStringLiteral("1 Passage"));
  // The question slider keeps to multiples of 5.
  auto* questions = child<QSlider>(screen, "settings-goal-slider");
  // 43 is no multiple of 5 and ends as 45, in the selection as well as in the controller.
  questions->setValue(43);
  EXPECT_EQ(screen->selectedQuestionGoal(), 45);
  EXPECT_EQ(s.settings->state().dailyGoalQuestions, 45);
  child<QAbstractButton>(screen, "settings-goal-preset-20")->click();
  EXPECT_EQ(s.settings->state().dailyGoalQuestions, 20);
  passages->setValue(2);
  settle();
  // Four screenshots, one for each theme and language. Every round has its own Host and Screen, so
  // nothing clicked above shows in them.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    for (const char* lang : {"en", "ar"}) {
      Host shot(b, QSize(820, 2300), lang);
      Screen other;
      // Here the state is put before open, so the screen is built with these figures from the
      // start.
      other.settings->put([](SettingsState& st) {
        st.profile = readingStudent();
        st.dailyGoalQuestions = 20;
        st.dailyGoalUrtTests = 2;
        st.todayQuestionsSolved = 12;
        st.todayUrtTestsCompleted = 1;
        st.locale = QStringLiteral("en");
      });
      Updates u;
      // Makes the update row offer a release in the screenshot.
      u.available();
      other.open(shot, u.controller);
      shot.save(
          QStringLiteral("settings-goal-%1-%2.png").arg(QString::fromLatin1(lang), themeName(b)));
    }
  }
}

// The wheel over the goal slider of a page that scrolls: it scrolls the page and leaves the
// goal alone until the slider has the focus; a focused slider takes it.
TEST(SettingsScreenTest, TheWheelScrollsThePageOverAnUnfocusedSlider) {
  Screen s;
  // The height of 700 is meant to be too small for the whole page; the check on the scroll bar's
  // maximum below makes sure there is room to scroll.
  Host host(Brightness::light, QSize(900, 700));
  Updates updates;
  SettingsScreen* screen = s.open(host, updates.controller);
  s.settings->put([](SettingsState& st) { st.dailyGoalQuestions = 20; });
  settle();
  auto* scroll = screen->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  auto* slider = child<QSlider>(screen, "settings-goal-slider");
  ASSERT_NE(slider, nullptr);
  // The margin of 200 brings the slider well inside the view and not just to its edge.
  scroll->ensureWidgetVisible(slider, 0, 200);
  settle();
  // As the application hands on a wheel from the device: the control under the pointer
  // first, then its parents until one takes it (a wheel sent by a program is not handed on).
  const auto wheelOver = [&](QWidget* target, int clicks) {
    // The position is kept in the coordinates of the widget being tried, starting at the target's
    // centre, and is mapped to the parent on each step up.
    QPoint at = target->rect().center();
    for (QWidget* w = target; w; w = w->parentWidget()) {
      // A new event is built for each widget because the local position differs. One wheel click
      // is 120 units, and the minus sign turns it towards the user, which moves a page down and
      // raises the scroll bar's value.
      QWheelEvent wheel(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(),
                        QPoint(0, -120 * clicks), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                        false);
      QCoreApplication::sendEvent(w, &wheel);
      // Stops at the first widget that takes the event, or at the window, where no parent is left
      // to ask.
      if (wheel.isAccepted() || w->isWindow()) {
        break;
      }
      at = w->mapToParent(at);
    }
    settle();
  };
  const int before = scroll->verticalScrollBar()->value();
  // If the page already stood at its end, the wheel could not move it and the later comparison
  // would prove nothing.
  ASSERT_LT(before, scroll->verticalScrollBar()->maximum());
  // With Qt::WheelFocus a slider would gain the focus from the wheel itself and then change its
  // value, which is just what the page must avoid. The check covers every slider on the screen,
  // not only the goal slider.
  for (QWidget* control : screen->findChildren<QSlider*>(QString(), Qt::FindChildrenRecursively)) {
    EXPECT_NE(control->focusPolicy(), Qt::WheelFocus) << control->objectName().toStdString();
  }
  wheelOver(slider, 1);
  EXPECT_GT(scroll->verticalScrollBar()->value(), before) << "the page scrolled";
  // The slider and the controller are both checked: neither the shown goal nor the stored one may
  // move.
  EXPECT_EQ(slider->value(), 20);
  EXPECT_EQ(s.settings->state().dailyGoalQuestions, 20);
  EXPECT_FALSE(slider->hasFocus());

  // A widget has the keyboard focus only while its window is active, so hasFocus would stay false
  // without this wait.
  host.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
  slider->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(slider->hasFocus());
  // The first wheel moved the page, so the slider is brought into view again.
  scroll->ensureWidgetVisible(slider, 0, 200);
  settle();
  wheelOver(slider, 1);
  // Asks only for a change from 20, not for a certain step.
  EXPECT_NE(slider->value(), 20) << "a focused slider takes the wheel";
}

TEST(SettingsScreenTest, TheGoalReadsInArabic) {
  Screen s;
  Host host(Brightness::light, QSize(900, 1600), "ar");
  // The null update controller is intended; the end of this test checks the controls that depend
  // on it.
  SettingsScreen* screen = s.open(host, nullptr);
  s.settings->put([](SettingsState& st) {
    st.profile = readingStudent();
    st.dailyGoalQuestions = 20;
    st.dailyGoalUrtTests = 2;
    st.todayQuestionsSolved = 12;
    st.todayUrtTestsCompleted = 1;
  });
  settle();
  EXPECT_EQ(screen->layoutDirection(), Qt::RightToLeft);
  // Arabic has its own form for two, a single word without a digit, while 3 takes the digit with
  // the plural. The preset click below moves the text from one form to the other.
  EXPECT_EQ(child<TextBlock>(screen, "settings-passage-count")->text(), QStringLiteral("قطعتان"));
  child<QAbstractButton>(screen, "settings-passage-preset-3")->click();
  EXPECT_EQ(child<TextBlock>(screen, "settings-passage-count")->text(), QStringLiteral("3 قطع"));
  EXPECT_EQ(child<TextBlock>(screen, "settings-title")->text(), QStringLiteral("الإعدادات"));
  // Without an update controller the row offers a disabled check.
  EXPECT_EQ(child<TextBlock>(screen, "settings-update-subtitle")->text(),
            QStringLiteral("Current version: v") + s.settings->state().appVersion);
  // Both controls start an update check, so both must be off when there is no controller to run
  // it.
  EXPECT_FALSE(child<QAbstractButton>(screen, "settings-update-check")->isEnabled());
  EXPECT_FALSE(child<QAbstractButton>(screen, "settings-version-chip")->isEnabled());
}

TEST(SettingsScreenTest, UpToDateCheckShowsTheSnackBar) {
  Screen s;
  Host host(Brightness::light, QSize(900, 1400));
  Updates updates;
  SettingsScreen* screen = s.open(host, updates.controller);
  // The fake remote has no answer yet, so the check finds nothing newer.
  child<QAbstractButton>(screen, "settings-update-check")->click();
  settle(10);
  // The snack bar is looked up from the host, as it need not be a child of the settings screen.
  auto* snack = host.findChild<SnackBar*>();
  ASSERT_TRUE(snack);
  EXPECT_EQ(snack->message(),
            QStringLiteral("Lumora is up to date (v") + s.settings->state().appVersion + u')');
  // Removes the first message, so that finding none further down says something about the second
  // check alone.
  delete snack;

  // A newer release: no snack bar, the row offers the download.
  UpdateManifest m = manifest();
  updates.remote->answer = m;
  // Calls the check itself and waits for its task, so the checks below run after it has finished
  // and not after a guessed delay.
  waitForTask(screen->checkUpdatesFromSettings());
  settle();
  EXPECT_EQ(host.findChild<SnackBar*>(), nullptr);
  EXPECT_EQ(child<TextBlock>(screen, "settings-update-subtitle")->text(),
            QStringLiteral("New v1.0.1 available"));
  EXPECT_TRUE(child(screen, "settings-update-download"));
}

TEST(SettingsScreenTest, UpdateRowStates) {
  for (const auto& [b, lang] :
       {std::pair{Brightness::light, "en"}, std::pair{Brightness::dark, "en"},
        std::pair{Brightness::light, "ar"}}) {
    Screen s;
    Host host(b, QSize(820, 1200), lang);
    // A plain Updates could not hold the checking or downloading state still; here each state
    // stays until the next put.
    auto updates = steerable();
    SettingsScreen* screen = s.open(host, updates);
    // control names a widget the row must have in that state, and shot becomes part of the
    // screenshot's file name.
    struct Case {
      UpdateUiState state;
      QString subtitle;
      const char* control;
      const char* shot;
    };
    // All cases run on one screen in this order, so they also cover the change from each state to
    // the next. The percentage is cut, not rounded: 0.426 reads 42%. A failed check falls back to
    // the current version and the check button. The subtitles are expected in English under the
    // Arabic host too.
    const Case cases[] = {
        {UpdateChecking{}, QStringLiteral("Checking for updates..."), "settings-update-spinner",
         "checking"},
        {UpdateDownloading{manifest(), 0.426, 446'000, 1'048'576},
         QStringLiteral("Downloading v1.0.1 (42%)"), "settings-update-bar", "downloading"},
        {UpdateReadyToInstall{manifest(), QStringLiteral("/tmp/p.sh")},
         QStringLiteral("v1.0.1 ready to install"), "settings-update-install", "ready"},
        {UpdateAvailable{manifest()}, QStringLiteral("New v1.0.1 available"),
         "settings-update-download", "available"},
        {UpdateError{}, QStringLiteral("Current version: v") + s.settings->state().appVersion,
         "settings-update-check", "error"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.shot);
      updates->put(c.state);
      settle();
      EXPECT_EQ(child<TextBlock>(screen, "settings-update-subtitle")->text(), c.subtitle);
      QWidget* control = child(screen, c.control);
      // A missing control has already been reported by child, so only its screenshot is left out
      // and the other cases still run.
      if (control) {
        screen->findChild<QScrollArea*>()->ensureWidgetVisible(control, 0, 200);
        settle();
        host.save(QStringLiteral("settings-update-%1-%2-%3.png")
                      .arg(QString::fromLatin1(c.shot), QString::fromLatin1(lang), themeName(b)));
      }
    }
    // The ready row's Install opens the ready dialog.
    updates->put(UpdateReadyToInstall{manifest(), QStringLiteral("/tmp/p.sh")});
    settle();
    child<QAbstractButton>(screen, "settings-update-install")->click();
    settle(10);
    ASSERT_TRUE(host.overlay());
    EXPECT_TRUE(host.overlay()->findChild<UpdateReadyDialog*>());
    host.save(QStringLiteral("update-ready-dialog-%1-%2.png")
                  .arg(QString::fromLatin1(lang), themeName(b)));
  }
}

TEST(SettingsScreenTest, SoundsOffAndFeedbackFailure) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    for (const char* lang : {"en", "ar"}) {
      SCOPED_TRACE(lang);
      Screen s;
      Host host(b, QSize(820, 2300), lang);
      SettingsScreen* screen = s.open(host, nullptr);
      auto* sound = child<QAbstractButton>(screen, "settings-sound-switch");
      // Sound is on in a fresh preferences file. The clicks below only toggle, so a different
      // start would turn each later expectation around.
      ASSERT_TRUE(sound->isChecked());
      // Cleared before switching off, so the count of exactly one after switching on again also
      // shows that switching off played nothing.
      s.output->played.clear();
      sound->click();
      settle();
      EXPECT_FALSE(s.settings->state().soundEnabled);
      // While sound is off the slider and the test button stay visible but disabled, whereas the
      // previews are hidden.
      EXPECT_FALSE(child(screen, "settings-volume-slider")->isEnabled());
      EXPECT_FALSE(child(screen, "settings-test-sound")->isEnabled());
      EXPECT_FALSE(child(screen, "settings-previews")->isVisible());
      // Switching on plays the success cue once.
      sound->click();
      settle();
      ASSERT_EQ(s.output->played.size(), 1u);
      EXPECT_EQ(s.output->played[0].cue, LumoraSoundCue::success);
      // Switched off once more so that the screenshot shows the disabled controls.
      sound->click();
      settle();

      // No backend: the submission fails and says so; a star hides the line again.
      child<QAbstractButton>(screen, "settings-star-4")->click();
      screen->commentField()->setPlainText(QStringLiteral("Great app"));
      // Typing reaches the controller's state at once, before anything is submitted.
      EXPECT_EQ(s.settings->state().feedbackComment, QStringLiteral("Great app"));
      auto* submit = child<QAbstractButton>(screen, "settings-feedback-submit");
      ASSERT_TRUE(submit->isEnabled());
      submit->click();
      settle(20);
      EXPECT_TRUE(child(screen, "settings-feedback-failed")->isVisible());
      // A failed submission keeps the comment, so the student can try again without typing it
      // anew.
      EXPECT_EQ(screen->commentField()->toPlainText(), QStringLiteral("Great app"));
      screen->findChild<QScrollArea*>()->ensureWidgetVisible(submit, 0, 300);
      settle();
      host.save(QStringLiteral("settings-sounds-off-feedback-failed-%1-%2.png")
                    .arg(QString::fromLatin1(lang), themeName(b)));
      child<QAbstractButton>(screen, "settings-star-5")->click();
      settle();
      EXPECT_FALSE(child(screen, "settings-feedback-failed")->isVisible());
    }
  }
}

TEST(SettingsScreenTest, AccountCardAndLogOutDialog) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    for (const char* lang : {"en", "ar"}) {
      SCOPED_TRACE(lang);
      Screen s;
      Host host(b, QSize(820, 1000), lang);
      SettingsScreen* screen = s.open(host, nullptr);
      s.settings->put([](SettingsState& st) { st.profile = readingStudent(); });
      settle();
      // Going back does not depend on theme or language, so one round is enough. The host's
      // navigator only records the visit, and the same screen is used further on.
      if (QLatin1String(lang) == QLatin1String("en") && b == Brightness::light) {
        child<QAbstractButton>(screen, "settings-back")->click();
        EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("tab /home"));
      }
      host.save(
          QStringLiteral("settings-top-%1-%2.png").arg(QString::fromLatin1(lang), themeName(b)));
      auto* logout = child<QAbstractButton>(screen, "settings-logout");
      screen->findChild<QScrollArea*>()->ensureWidgetVisible(logout);
      logout->click();
      settle(10);
      ASSERT_TRUE(host.overlay());
      EXPECT_TRUE(host.overlay()->findChild<QWidget*>(QStringLiteral("settings-logout-dialog")));
      host.save(QStringLiteral("settings-logout-dialog-%1-%2.png")
                    .arg(QString::fromLatin1(lang), themeName(b)));
      // The button is looked up in the overlay, where the dialog lives, and not in the screen.
      child<QAbstractButton>(host.overlay(), "settings-logout-cancel")->click();
      settle(20);
      // Cancelling must leave no log-out under way.
      EXPECT_FALSE(s.settings->state().isLoggingOut);
    }
  }
  // A narrow card puts the tiles in two rows.
  Screen s;
  Host narrow(Brightness::light, QSize(480, 900));
  SettingsScreen* screen = s.open(narrow, nullptr);
  s.settings->put([](SettingsState& st) { st.profile = readingStudent(); });
  settle();
  QWidget* account = child(screen, "settings-account");
  EXPECT_LT(account->width(), SettingsScreen::kAccountRowWidth);
  // The layout must give the card the height it asks for at its real width; a smaller one would
  // cut off the second row.
  EXPECT_EQ(account->height(), account->heightForWidth(account->width()));
  // Less width must cost height: the card asks for more at 400 than at 600.
  EXPECT_GT(account->heightForWidth(400), account->heightForWidth(600));
  narrow.save(QStringLiteral("settings-top-narrow-light.png"));
}

TEST(SettingsScreenTest, TheLicencesPageListsEveryNoticeWithItsFullText) {
  // The page is compared with the same list it should show, so a notice added there is covered
  // without a change to this test.
  const std::vector<karvex::LicenceEntry> notices = allLicenceNotices();
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    for (const char* lang : {"en", "ar"}) {
      SCOPED_TRACE(lang);
      const bool arabic = QLatin1String(lang) == QLatin1String("ar");
      Screen s;
      Host host(b, QSize(820, 1000), lang);
      SettingsScreen* screen = s.open(host, nullptr);
      auto* open = child<QAbstractButton>(screen, "settings-licences");
      const auto titles = screen->findChildren<TextBlock*>();
      // Looks for the row's title by its text, which shows that the title is translated as well as
      // present.
      EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](TextBlock* t) {
        return t->text() == (arabic ? QStringLiteral("التراخيص") : QStringLiteral("Licences"));
      }));
      screen->findChild<QScrollArea*>()->ensureWidgetVisible(open);
      open->click();
      settle(10);
      ASSERT_TRUE(host.overlay());
      QWidget* page = host.overlay()->findChild<QWidget*>(QStringLiteral("settings-licences-page"));
      ASSERT_TRUE(page);
      std::vector<QString> shown;
      for (TextBlock* t : page->findChildren<TextBlock*>(QStringLiteral("settings-licence-text"))) {
        // The text block keeps line breaks as line separators.
        shown.push_back(QString(t->text()).replace(QChar(0x2028), u'\n'));
      }
      // Stops on a different count, since the loop below uses one index for both lists. The order
      // must agree too.
      ASSERT_EQ(shown.size(), notices.size());
      for (std::size_t i = 0; i < notices.size(); ++i) {
        EXPECT_EQ(shown[i], notices[i].text) << "the full text of every notice";
      }
      // Finds a notice by its whole first line: the line break after the name keeps "Qt 6" from
      // matching a longer title that begins the same way. An unknown name gives an empty string,
      // so the checks below fail instead of reading past the end.
      const auto noticeOf = [&](const QString& name) {
        const auto it = std::find_if(shown.begin(), shown.end(),
                                     [&](const QString& t) { return t.startsWith(name + u'\n'); });
        return it == shown.end() ? QString() : *it;
      };
      EXPECT_TRUE(noticeOf(QStringLiteral("Latin Modern Math"))
                      .contains(QStringLiteral("GUST Font License")));
      EXPECT_TRUE(noticeOf(QStringLiteral("STIX Two Math"))
                      .contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")));
      EXPECT_TRUE(noticeOf(QStringLiteral("JetBrains Mono"))
                      .contains(QStringLiteral("SIL OPEN FONT LICENSE Version 1.1")))
          << "the code font";
      EXPECT_TRUE(
          noticeOf(QStringLiteral("Material Icons")).contains(QStringLiteral("Apache License")))
          << "the icon font";
      EXPECT_TRUE(noticeOf(QStringLiteral("Qt 6"))
                      .contains(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")));
      for (const char* name : {"Plus Jakarta Sans", "IBM Plex Mono", "SQLite", "OpenSSL", "zlib",
                               "QCoro", "QtKeychain", "ICU", "Oniguruma"}) {
        // More than 200 characters rules out a notice that holds little beyond its name.
        EXPECT_GT(noticeOf(QString::fromLatin1(name)).size(), 200) << name;
      }
      host.save(QStringLiteral("settings-licences-%1-%2.png")
                    .arg(QString::fromLatin1(lang), themeName(b)));
      child<QAbstractButton>(host.overlay(), "settings-licences-close")->click();
      settle(20);
    }
  }
}

// An account with answers not yet sent; it records its sign-outs.
class AccountWithUnsent : public SettingsAccount {
 public:
  // A user is present at all times, even after signOut, so the screen has an account to sign out
  // of in every case.
  std::optional<BackendUser> signedInUser() const override { return BackendUser{}; }
  QCoro::Task<void> signOut() override {
    ++signOuts;
    co_return;
  }
  QCoro::Task<int> unsentAnswerCount() override { co_return unsent; }
  // Set by the test before the dialog opens; the dialog's warning is built from this count.
  int unsent = 0;
  // A count and not a flag, so that a second sign-out from one confirmation would be noticed.
  int signOuts = 0;
};

TEST(SettingsScreenTest, LogOutDialogCountsTheAnswersNotYetSent) {
  struct Case {
    const char* lang;
    int unsent;
    const char* text;  // none: no warning
  };
  // The numbers pick out the plural forms. English needs one and many; Arabic needs a form for 1,
  // one for 2, digit and plural for 7, and digit and singular noun for 12. With 0 no warning may
  // appear.
  const Case cases[] = {
      {"en", 0, nullptr},
      {"en", 1,
       "1 answer on this device has not been sent yet. Lumora will try to send it before "
       "logging out; if it cannot be sent, it will be lost."},
      {"en", 3,
       "3 answers on this device have not been sent yet. Lumora will try to send them before "
       "logging out; any that cannot be sent will be lost."},
      {"ar", 1,
       "لم تُرسَل إجابة واحدة على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل تسجيل الخروج، وإن "
       "تعذّر ذلك فستُفقد."},
      {"ar", 2,
       "لم تُرسَل إجابتان على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل تسجيل الخروج، وما "
       "يتعذّر إرساله سيُفقد."},
      {"ar", 7,
       "لم تُرسَل 7 إجابات على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل تسجيل الخروج، وما "
       "يتعذّر إرساله سيُفقد."},
      {"ar", 12,
       "لم تُرسَل 12 إجابة على هذا الجهاز بعد. سيحاول Lumora إرسالها قبل تسجيل الخروج، وما "
       "يتعذّر إرساله سيُفقد."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lang << " " << c.unsent);
    auto account = std::make_shared<AccountWithUnsent>();
    account->unsent = c.unsent;
    QTemporaryDir dir;
    // Screen has no account in its parts, so this test builds its own controller around the fake
    // one. The update controller and the sound player are null, and the screen must work without
    // them.
    SettingsControllerParts parts;
    parts.store = std::make_shared<AppSettingsStore>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    parts.account = account;
    auto settings = std::make_shared<SettingsController>(std::move(parts));
    Host host(Brightness::light, QSize(820, 1000), c.lang);
    auto* screen = new SettingsScreen(settings, nullptr, nullptr, {}, &host);
    screen->setGeometry(host.rect());
    screen->show();
    settle(10);
    auto* logout = child<QAbstractButton>(screen, "settings-logout");
    screen->findChild<QScrollArea*>()->ensureWidgetVisible(logout);

    // Going back signs nothing out.
    logout->click();
    settle(10);
    ASSERT_TRUE(host.overlay());
    // Uses findChild directly because a missing warning is right when nothing is unsent; the child
    // helper would report it as a failure.
    auto* warning = host.overlay()->findChild<TextBlock*>(QStringLiteral("settings-logout-unsent"));
    if (c.text == nullptr) {
      EXPECT_EQ(warning, nullptr);
    } else {
      ASSERT_NE(warning, nullptr);
      EXPECT_EQ(warning->text(), QString::fromUtf8(c.text));
      // 3 occurs only among the English cases and 2 only among the Arabic ones, so each language
      // gets one screenshot and none is overwritten.
      if (c.unsent == 3 || c.unsent == 2) {
        host.save(QStringLiteral("settings-logout-unsent-%1.png").arg(QString::fromLatin1(c.lang)));
      }
    }
    child<QAbstractButton>(host.overlay(), "settings-logout-cancel")->click();
    settle(20);
    EXPECT_EQ(account->signOuts, 0);

    // Confirming signs out once.
    logout->click();
    // The dialog is opened a second time on the same screen, which also shows that cancelling left
    // the log-out button working.
    settle(10);
    ASSERT_TRUE(host.overlay());
    child<QAbstractButton>(host.overlay(), "settings-logout-confirm")->click();
    settle(20);
    // The total over both dialogs: nothing from the cancelled one and one from the confirmed one.
    EXPECT_EQ(account->signOuts, 1);
    delete screen;
  }
}

TEST(SettingsScreenTest, HooksCompanionCardWhatsNewAndTheMakersLink) {
  Screen s;
  Host host(Brightness::light, QSize(820, 1400));
  Updates updates;
  SettingsScreenHooks hooks;
  // The hook builds the card under the parent it is given. The object name is there for the lookup
  // below.
  hooks.makeCompanionCard = [](QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("companion-card"));
    card->setFixedHeight(40);
    return card;
  };
  int announcements = 0;
  // Calls explore at once, as if the student had followed the announcement, so a single click
  // covers both the hook and the visit to the essays tab.
  hooks.showWhatsNew = [&](QWidget*, std::function<void()> explore) {
    ++announcements;
    explore();
  };
  std::vector<QUrl> opened;
  // Records the address instead of opening a browser.
  hooks.openWebsite = [&](const QUrl& url) { opened.push_back(url); };
  SettingsScreen* screen = s.open(host, updates.controller, std::move(hooks));
  // The companion's card stands between the preferences and the goal card.
  QWidget* card = child(screen, "companion-card");
  QWidget* goal = child(screen, "settings-goal-card");
  QWidget* view = child(screen, "settings_whats_new_btn");
  ASSERT_TRUE(card && goal && view);
  // The widgets may have different parents, so their tops are mapped to the screen before they are
  // compared.
  const int cardTop = card->mapTo(screen, QPoint()).y();
  EXPECT_GT(cardTop, view->mapTo(screen, QPoint()).y());
  EXPECT_LT(cardTop, goal->mapTo(screen, QPoint()).y());

  // child returned a plain QWidget here, so the cast holds only as long as this control is a
  // button.
  static_cast<QAbstractButton*>(view)->click();
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("tab /essays"));
  child<QAbstractButton>(screen, "settings-maker-link")->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), QStringLiteral("https"));
  // The version chip runs the same check, with the same snack bar.
  child<QAbstractButton>(screen, "settings-version-chip")->click();
  settle(10);
  ASSERT_TRUE(host.findChild<SnackBar*>());
  EXPECT_TRUE(
      host.findChild<SnackBar*>()->message().startsWith(QStringLiteral("Lumora is up to date")));
}

TEST(UpdateBannerTest, ThreeFormsAndTheMinimisedFlag) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    Host host(b, QSize(760, 200));
    auto updates = steerable();
    bool minimised = false;
    // The banner keeps no minimised flag of its own: it reads it through the first callback and
    // sets it through the second. The owner of the flag must therefore outlive the banner.
    auto* banner = new UpdateBanner(
        updates, [&] { return minimised; }, [&] { minimised = true; }, &host);
    banner->setGeometry(0, 0, 760, 10);
    banner->show();
    settle();
    // With no update to tell of, the banner asks for no height and takes no room on the page.
    EXPECT_EQ(banner->form(), UpdateBanner::Form::none);
    EXPECT_EQ(banner->sizeHint().height(), 0);

    // Waits a little longer than the banner's resize time, so that its size hint has reached the
    // final height. No layout holds the banner, so that height is then set by hand before the
    // picture is taken.
    const auto shoot = [&](const QString& name) {
      settle(10);
      QTest::qWait(UpdateBanner::kResizeMs + 60);
      banner->setGeometry(0, 0, 760, banner->sizeHint().height());
      settle();
      host.save(QStringLiteral("update-banner-%1-%2.png").arg(name, themeName(b)));
    };
    updates->put(UpdateAvailable{manifest()});
    // Read straight after put, without settling: the form must change at once with the state.
    EXPECT_EQ(banner->form(), UpdateBanner::Form::available);
    auto* notes = banner->findChild<QWidget*>(QStringLiteral("update-notes"));
    ASSERT_TRUE(notes);
    shoot(QStringLiteral("available"));
    // Holds only because shoot has just set the height; before that the banner was 10 high.
    EXPECT_GT(banner->height(), 60);
    // A release with empty notes, to picture what the banner shows in their place.
    updates->put(UpdateAvailable{manifest(QString())});
    shoot(QStringLiteral("available-default-notes"));

    // A total of 0 means the size is unknown, so the line gives only the amount so far and the
    // ring has no value. 1'572'864 bytes are 1.5 times 1024 x 1024 and read as 1.5 MB.
    updates->put(UpdateDownloading{manifest(), 0, 1'572'864, 0});
    EXPECT_EQ(banner->form(), UpdateBanner::Form::downloading);
    EXPECT_EQ(banner->findChild<TextBlock*>(QStringLiteral("update-size"))->text(),
              QStringLiteral("1.5 MB downloaded • Continuing in background"));
    // A QPointer turns null when its widget is deleted, so it can show below whether the ring
    // survived the next report.
    QPointer<ProgressRing> ring = banner->findChild<ProgressRing*>(QStringLiteral("update-ring"));
    EXPECT_EQ(ring->value(), std::nullopt);
    // Reports while the size is unknown keep the turning ring: it is not made again.
    updates->put(UpdateDownloading{manifest(), 0, 2'097'152, 0});
    EXPECT_TRUE(ring);
    EXPECT_EQ(banner->findChild<TextBlock*>(QStringLiteral("update-size"))->text(),
              QStringLiteral("2.0 MB downloaded • Continuing in background"));
    // Now the total is known: 1'572'864 of 10'485'760 bytes reads 1.5 MB / 10.0 MB, and the ring
    // takes the fraction 0.15.
    updates->put(UpdateDownloading{manifest(), 0.15, 1'572'864, 10'485'760});
    EXPECT_EQ(banner->findChild<ProgressRing*>(QStringLiteral("update-ring"))->value(), 0.15);
    EXPECT_EQ(banner->findChild<TextBlock*>(QStringLiteral("update-size"))->text(),
              QStringLiteral("1.5 MB / 10.0 MB • Continuing in background"));
    EXPECT_EQ(banner->findChild<TextBlock*>(QStringLiteral("update-percent"))->text(),
              QStringLiteral("15%"));
    shoot(QStringLiteral("downloading"));
    banner->button(QStringLiteral("update-minimise"))->click();
    EXPECT_TRUE(minimised);
    EXPECT_EQ(banner->form(), UpdateBanner::Form::none);
    // A later progress report must not bring a minimised banner back.
    updates->put(UpdateDownloading{manifest(), 0.5, 5'242'880, 10'485'760});
    EXPECT_EQ(banner->form(), UpdateBanner::Form::none);

    updates->put(UpdateReadyToInstall{manifest(), QStringLiteral("/tmp/p.sh")});
    // The minimised flag is still set, yet the ready form shows: minimising hides the download
    // only, not the news that it has finished.
    EXPECT_EQ(banner->form(), UpdateBanner::Form::ready);
    shoot(QStringLiteral("ready"));

    // Later and Dismiss hide an available release.
    updates->put(UpdateAvailable{manifest()});
    banner->button(QStringLiteral("update-later"))->click();
    // Later puts the controller itself back to idle, so the release is no longer on offer to its
    // other listeners either.
    EXPECT_TRUE(std::holds_alternative<UpdateIdle>(updates->state()));
    EXPECT_EQ(banner->form(), UpdateBanner::Form::none);
    // The banner's callbacks refer to minimised, which goes out of scope before the host does.
    // Deleting the banner here keeps the host from holding it beyond that point.
    delete banner;
  }
}

TEST(UpdateReadyDialogTest, RemindLaterKeepsTheStateAndNotesScroll) {
  Host host(Brightness::light, QSize(700, 600));
  auto updates = steerable();
  updates->put(UpdateReadyToInstall{manifest(), QStringLiteral("/tmp/p.sh")});
  QString notes;
  // Twelve lines are meant to be more than the notes box can show at once.
  for (int i = 1; i <= 12; ++i) {
    notes += QStringLiteral("Line %1 of the release notes\n").arg(i);
  }
  showUpdateReadyDialog(&host, manifest(notes), QStringLiteral("/tmp/p.sh"), updates);
  settle(10);
  ASSERT_TRUE(host.overlay());
  auto* box = host.overlay()->findChild<QWidget*>(QStringLiteral("update-notes-box"));
  ASSERT_TRUE(box);
  // The box stays at 120 or less while the text inside is complete, so long notes cannot push the
  // buttons out of the dialog.
  EXPECT_LE(box->height(), 120);
  EXPECT_TRUE(host.overlay()
                  ->findChild<TextBlock*>(QStringLiteral("update-notes"))
                  ->text()
                  .contains(QStringLiteral("Line 12")));
  host.save(QStringLiteral("update-ready-dialog-long-notes-light.png"));
  host.overlay()->findChild<UpdateReadyDialog*>()->laterButton()->click();
  settle(20);
  // Unlike Later on the banner's available form, this button leaves the state alone, so the
  // downloaded package is still ready to install.
  EXPECT_TRUE(std::holds_alternative<UpdateReadyToInstall>(updates->state()));
}

}  // namespace
}  // namespace lumora
