/*
 * Checks SettingsController in two set-ups. Harness builds it over the settings store alone and
 * watches it through DisplaySettings; SettingsControllerFixture adds sound, account, backend calls
 * and daily progress. Changes go through the controller into its state and from there to the
 * store, the sound player or the backend, and the tests read both ends. A backend procedure
 * succeeds when the answer table has an entry for it and fails otherwise, so adding or erasing an
 * entry decides the outcome. Log lines are caught with setLogSink, which has to be reset before
 * the list it fills goes out of scope.
 */
#include "app/dashboard/settings_controller.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/dashboard/tests/fake_rpc_backend.h"

namespace lumora {
namespace {

using testing::FakeRpcBackend;

// The store alone, as the sign-in screens use the controller.
struct Harness {
  // Declared first and so destroyed last, which keeps the folder in place while the store and the
  // controller still exist.
  QTemporaryDir dir;
  std::shared_ptr<AppSettingsStore> store;
  std::shared_ptr<SettingsController> controller;
  std::shared_ptr<DisplaySettings> display;

  // `writable` false puts the preferences under a plain file, so every save fails.
  explicit Harness(bool writable = true) {
    QString path = dir.filePath(QStringLiteral("prefs.json"));
    if (!writable) {
      // Opening the file for writing creates it. A path below a plain file cannot be created as a
      // folder, so writing the preferences there fails on whatever system the test runs.
      QFile blocker(dir.filePath(QStringLiteral("blocker")));
      EXPECT_TRUE(blocker.open(QIODevice::WriteOnly));
      path = dir.filePath(QStringLiteral("blocker/prefs.json"));
    }
    store = std::make_shared<AppSettingsStore>(std::make_shared<PreferencesStore>(path));
    controller = std::make_shared<SettingsController>(store);
    // The display settings are a view of the controller: a change made through them reaches the
    // controller's state and the store.
    display = makeDisplaySettings(controller);
  }
};

TEST(SettingsControllerTest, UpdatesReachTheStateAndTheStore) {
  Harness h;
  int told = 0;
  const ListenerId id = h.display->addListener([&] { ++told; });
  h.display->updateThemeMode(AppThemeMode::light);  // unchanged: nothing happens
  EXPECT_EQ(told, 0);
  h.display->updateThemeMode(AppThemeMode::dark);
  EXPECT_EQ(h.display->themeMode(), AppThemeMode::dark);
  // The store has the new value as soon as the call returns; the test does not wait for a save.
  EXPECT_EQ(h.store->themeMode(), AppThemeMode::dark);
  EXPECT_EQ(told, 2);  // the controller, then the store
  h.display->removeListener(id);
  h.display->updateLocale(QStringLiteral("ar"));
  EXPECT_EQ(told, 2);
  EXPECT_EQ(h.display->locale(), QStringLiteral("ar"));
  EXPECT_EQ(h.store->locale(), QStringLiteral("ar"));

  // This writes to the store directly. The controller takes the value over through
  // applyLoadedSettings(), the same way it gets the saved settings at the start.
  waitForTask(h.store->setThemeMode(AppThemeMode::system));
  h.controller->applyLoadedSettings(*h.store);
  EXPECT_EQ(h.display->themeMode(), AppThemeMode::system);
}

// The result of toggleLanguage tells whether the choice was saved, not whether the language
// changed. Its second argument is the language shown now, so "en" leads to "ar" and "ar" back to
// "en".
TEST(SettingsControllerTest, ToggleLanguageSwitchesAndReportsAFailedSave) {
  for (const bool writable : {true, false}) {
    SCOPED_TRACE(writable);
    Harness h(writable);
    EXPECT_EQ(waitForTask(toggleLanguage(h.display, QStringLiteral("en"))), writable);
    EXPECT_EQ(h.display->locale(), QStringLiteral("ar"));  // switched also when not saved
    EXPECT_EQ(h.store->locale(), QStringLiteral("ar"));
    EXPECT_EQ(waitForTask(toggleLanguage(h.display, QStringLiteral("ar"))), writable);
    EXPECT_EQ(h.display->locale(), QStringLiteral("en"));
  }
}

// The three modes form a ring, so three steps lead back to the start.
TEST(SettingsControllerTest, ThemeCycle) {
  EXPECT_EQ(nextThemeMode(AppThemeMode::system), AppThemeMode::light);
  EXPECT_EQ(nextThemeMode(AppThemeMode::light), AppThemeMode::dark);
  EXPECT_EQ(nextThemeMode(AppThemeMode::dark), AppThemeMode::system);
}

// Stands in for the signed-in account. A test sets user and signOutFailure directly and reads
// signOuts to see how often the controller asked.
class FakeAccount : public SettingsAccount {
 public:
  std::optional<BackendUser> user;
  std::optional<QString> signOutFailure;
  int signOuts = 0;

  std::optional<BackendUser> signedInUser() const override { return user; }
  QCoro::Task<void> signOut() override {
    // Counted before the throw, so a failed attempt is included.
    ++signOuts;
    if (signOutFailure) {
      throw std::runtime_error(signOutFailure->toStdString());
    }
    // Makes the function a coroutine. The exception above is then kept in the task and reaches the
    // caller when it awaits, not at the call itself.
    co_return;
  }
};

// The whole controller: a real preferences file and calendar database, a fake clock, the
// recording sound output and the call wrapper over a table of answers.
class SettingsControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // Noon in local time, since QDateTime uses the local zone when none is given. This is far from
    // both ends of the day, so the calendar date is plain for the daily progress.
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(12, 0)).toMSecsSinceEpoch());
    store = std::make_shared<AppSettingsStore>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    // The player makes its own output through this function. The raw pointer is kept so that tests
    // can read what was played; it is null until the function runs and is valid for as long as the
    // player keeps the output.
    sounds = std::make_shared<SoundCuePlayer>(clock, [this] {
      auto made = std::make_unique<RecordingSoundCueOutput>();
      output = made.get();
      return made;
    });
    api = std::make_shared<ApiClient>(backend.runner(), clock);
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    progress = std::make_shared<DailyProgressController>(
        std::make_shared<DailyProgressRepository>(database, api, clock));
    account = std::make_shared<FakeAccount>();
    controller = makeController();
  }
  void TearDown() override {
    // The controller goes first because it is linked to the daily progress, which uses the
    // database. The database is closed before the temporary folder is removed with the fixture.
    controller->dispose();
    waitForTask(database->close());
  }

  // Fills in the full set of parts. A test that wants a controller without some of them builds its
  // own SettingsControllerParts.
  std::shared_ptr<SettingsController> makeController() {
    SettingsControllerParts parts;
    parts.store = store;
    parts.sounds = sounds;
    parts.account = account;
    parts.api = api;
    parts.dailyProgress = dailyProgressLinkOf(progress);
    parts.clock = clock;
    return std::make_shared<SettingsController>(std::move(parts));
  }
  const SettingsState& state() const { return controller->state(); }
  // Loads a profile with a grade and a school system for which the passage goal is sent. The
  // controller keeps this until another profile is loaded, so within a test it cannot be taken
  // back by a later row.
  void eligibleForReading() {
    backend.answers["get_student_info"] = {{"grade", "12"}, {"educational_system_code", "stem"}};
    waitForTask(controller->loadStudentProfile());
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeRpcBackend backend;
  std::shared_ptr<AppSettingsStore> store;
  RecordingSoundCueOutput* output = nullptr;  // made and owned by the player
  std::shared_ptr<SoundCuePlayer> sounds;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<DailyProgressController> progress;
  std::shared_ptr<FakeAccount> account;
  std::shared_ptr<SettingsController> controller;
};

// Values written to the store take effect when applyLoadedSettings() passes them on. The volume is
// 0 to 100 in the settings and 0 to 1 in the player, so 40 becomes 0.4.
TEST_F(SettingsControllerFixture, LoadedSettingsReachTheSoundCues) {
  waitForTask(store->setSoundEnabled(false));
  waitForTask(store->setSoundVolume(40));
  waitForTask(store->setAutoAdvance(true));
  controller->applyLoadedSettings(*store);
  EXPECT_FALSE(sounds->cuesEnabled());
  EXPECT_DOUBLE_EQ(sounds->cueVolume(), 0.4);
  EXPECT_FALSE(state().soundEnabled);
  EXPECT_EQ(state().soundVolume, 40);
  EXPECT_TRUE(state().autoAdvance);

  // Above the range: 130 is cut to 100 before it reaches the state, the store and the player.
  controller->setCueVolumeFromSettings(130);
  EXPECT_EQ(state().soundVolume, 100);
  EXPECT_EQ(store->soundVolume(), 100);
  EXPECT_DOUBLE_EQ(sounds->cueVolume(), 1.0);
  controller->setSoundEnabledFromSettings(true);  // switching on plays the test sound
  EXPECT_TRUE(store->soundEnabled());
  ASSERT_NE(output, nullptr);
  // One cue in total: applying the loaded settings and changing the volume played nothing.
  ASSERT_EQ(output->played.size(), 1u);
  EXPECT_EQ(output->played[0].cue, LumoraSoundCue::success);
  controller->setAutoAdvanceFromSettings(false);
  EXPECT_FALSE(store->autoAdvance());
}

// Questions are held between 5 and 80, passages between 0 and 20. So 3 becomes 5 and 100 becomes
// 80, 25 becomes 20 and -2 becomes 0, while 12 and 4 pass unchanged.
TEST_F(SettingsControllerFixture, GoalClamps) {
  const int saved = progress->state().dailyGoalQuestions;
  struct Case {
    int questions;
    int passages;
    int wantQuestions;
    int wantPassages;
  };
  for (const Case& c : {Case{3, 25, 5, 20}, Case{100, -2, 80, 0}, Case{12, 4, 12, 4}}) {
    SCOPED_TRACE(c.questions);
    controller->setDailyGoal(c.questions);
    controller->setUrtGoal(c.passages);
    EXPECT_EQ(state().dailyGoalQuestions, c.wantQuestions);
    EXPECT_EQ(state().dailyGoalUrtTests, c.wantPassages);
    EXPECT_EQ(progress->state().dailyGoalQuestions, saved);  // Home keeps the saved goal
  }
  // Moving the goals edits the state; it takes saveDailyGoal() to call the backend.
  EXPECT_TRUE(backend.calls.empty());
}

TEST_F(SettingsControllerFixture, SavingTheGoalSendsBothTargetsOnce) {
  // A null reply is an answer, so the save counts as done. A missing entry would make it fail.
  backend.answers["set_my_daily_goal"] = nullptr;
  struct Case {
    bool eligible;
    int questions;
    int passages;
    BackendJson sent;
  };
  // The row without eligibility has to come first, because eligibleForReading() lasts for the rest
  // of the test. In that row the passage goal goes out as 0 although 4 was asked for; the later
  // rows send it, held to the range of 0 to 20.
  const Case cases[] = {
      {false, 12, 4, {{"p_questions_target", 12}, {"p_urt_target", 0}}},
      {true, 12, 4, {{"p_questions_target", 12}, {"p_urt_target", 4}}},
      {true, 90, 30, {{"p_questions_target", 80}, {"p_urt_target", 20}}},
      {true, 2, -1, {{"p_questions_target", 5}, {"p_urt_target", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent.dump());
    if (c.eligible) {
      eligibleForReading();
    }
    // Loading the profile makes calls too, so the list is cleared after it and before the save
    // that is counted.
    backend.calls.clear();
    waitForTask(controller->saveDailyGoal(c.questions, c.passages));
    ASSERT_EQ(backend.count("set_my_daily_goal"), 1);
    EXPECT_EQ(backend.calls.back().second, c.sent);
    // Unlike setDailyGoal(), a successful save also reaches the daily progress, with the limited
    // value and not the one passed in.
    EXPECT_EQ(progress->state().dailyGoalQuestions, c.sent["p_questions_target"].get<int>());
    EXPECT_EQ(state().dailyGoalQuestions, c.sent["p_questions_target"].get<int>());
    EXPECT_EQ(state().dailyGoalUrtTests, c.sent["p_urt_target"].get<int>());
    EXPECT_FALSE(state().isSavingGoal);
    EXPECT_TRUE(state().goalSaved);
  }
  // The saved mark lasts 3000 ms on the controller's clock: it is still there at 2999 and gone at
  // 3000.
  clock->advance(2999);
  EXPECT_TRUE(state().goalSaved);
  clock->advance(1);
  EXPECT_FALSE(state().goalSaved);
}

// There is no answer for set_my_daily_goal, so the call fails. The state keeps the 30 chosen
// before, not the 12 that was to be saved, and the daily progress keeps its own goal.
TEST_F(SettingsControllerFixture, AFailedGoalSaveKeepsTheGoal) {
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  const int saved = progress->state().dailyGoalQuestions;
  controller->setDailyGoal(30);
  waitForTask(controller->saveDailyGoal(12, 0));
  // The sink refers to the local list, so it is taken away before the test ends.
  setLogSink({});
  EXPECT_EQ(state().dailyGoalQuestions, 30);
  EXPECT_FALSE(state().isSavingGoal);
  EXPECT_FALSE(state().goalSaved);
  EXPECT_EQ(progress->state().dailyGoalQuestions, saved);
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("saveDailyGoal error: ")))
      << lines[0].toStdString();
}

TEST_F(SettingsControllerFixture, Feedback) {
  backend.answers["submit_student_app_feedback"] = nullptr;
  EXPECT_FALSE(waitForTask(controller->submitFeedback()));  // rating 0 sends nothing
  EXPECT_TRUE(backend.calls.empty());

  // The profile load makes calls of its own, which are cleared so that the submission is the one
  // call left to inspect.
  waitForTask(controller->loadSettingsProfile());
  backend.calls.clear();
  controller->updateLocale(QStringLiteral("ar"));
  // Ratings stop at 5, so 9 is held to that.
  controller->setFeedbackRating(9);
  EXPECT_EQ(state().feedbackRating, 5);
  controller->setFeedbackRating(4);
  controller->setFeedbackComment(QStringLiteral("  clear and quick \n"));
  EXPECT_TRUE(waitForTask(controller->submitFeedback()));
  ASSERT_EQ(backend.calls.size(), 1u);
  const BackendJson& sent = backend.calls[0].second;
  // The id is made from the clock, so it is checked by itself. The comparison below puts the sent
  // id back in and so covers the other fields, and it also fails if a field is added or left out.
  EXPECT_EQ(sent["p_submission_id"], "feedback_" + std::to_string(clock->nowMillis()));
  EXPECT_EQ(sent, (BackendJson{{"p_submission_id", sent["p_submission_id"]},
                               {"p_rating", 4},
                               {"p_comment", "clear and quick"},
                               {"p_source", "settings"},
                               {"p_app_version", "1.0.0+1"},
                               {"p_runtime", "qt-widgets"},
                               {"p_platform", "windows"},
                               {"p_context", {{"locale", "ar"}}}}));
  // Success empties the form, ready for another message.
  EXPECT_TRUE(state().feedbackSent);
  EXPECT_EQ(state().feedbackRating, 0);
  EXPECT_EQ(state().feedbackComment, QString());

  // A refusal keeps the form and shows an error until the next change.
  backend.answers.erase("submit_student_app_feedback");
  controller->setFeedbackRating(2);
  controller->setFeedbackComment(QStringLiteral("slow"));
  EXPECT_FALSE(waitForTask(controller->submitFeedback()));
  EXPECT_TRUE(state().feedbackError.has_value());
  EXPECT_FALSE(state().isSubmittingFeedback);
  EXPECT_EQ(state().feedbackRating, 2);
  EXPECT_EQ(state().feedbackComment, QStringLiteral("slow"));
  controller->setFeedbackRating(3);
  EXPECT_EQ(state().feedbackError, std::nullopt);
}

TEST_F(SettingsControllerFixture, ASecondSubmissionWaitsForTheFirst) {
  backend.answers["submit_student_app_feedback"] = nullptr;
  // Holds the reply back until release(), which keeps the first submission in flight while the
  // second one is tried.
  backend.held = "submit_student_app_feedback";
  controller->setFeedbackRating(5);
  auto first = controller->submitFeedback();
  EXPECT_TRUE(state().isSubmittingFeedback);
  // Returns false at once while the first is still held, without a second call; the count at the
  // end is 1.
  EXPECT_FALSE(waitForTask(controller->submitFeedback()));
  backend.release();
  EXPECT_TRUE(waitForTask(std::move(first)));
  EXPECT_EQ(backend.count("submit_student_app_feedback"), 1);
}

TEST_F(SettingsControllerFixture, WithoutABackendNothingIsReportedAsSaved) {
  // Neither an api nor a daily progress link is set, nor sounds or an account. The store and the
  // clock alone must be enough to build and use the controller.
  SettingsControllerParts parts;
  parts.store = store;
  parts.clock = clock;
  controller = std::make_shared<SettingsController>(std::move(parts));
  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  waitForTask(controller->saveDailyGoal(12, 0));
  setLogSink({});
  EXPECT_FALSE(state().goalSaved);
  // The state stays at 20 and does not take the 12, since nothing could be saved.
  EXPECT_EQ(state().dailyGoalQuestions, 20);
  EXPECT_EQ(lines.size(), 1);
  controller->setFeedbackRating(4);
  EXPECT_FALSE(waitForTask(controller->submitFeedback()));
  EXPECT_FALSE(state().feedbackSent);
  EXPECT_TRUE(state().feedbackError.has_value());
  // The rating stays in the form, as it does when the backend refuses.
  EXPECT_EQ(state().feedbackRating, 4);
}

TEST_F(SettingsControllerFixture, TheProfileLoad) {
  BackendUser user;
  user.id = QStringLiteral("u1");
  user.email = QStringLiteral("ann@example.com");
  // The full_name is blank, so it is passed over and name is used. The phone entry ends up as the
  // mobile number.
  user.json = {{"phone", "+100"}, {"user_metadata", {{"name", "Ann"}, {"full_name", " "}}}};
  account->user = user;
  // Set before the listener below is added, so this change is not counted. With no usable goal in
  // either reply, 14 is the value the settings must show.
  progress->setDailyGoalTarget(14);
  backend.answers["get_student_info"] = BackendJson::array();  // an empty list changes nothing
  backend.answers["get_my_daily_goal_status"] = {{"goal_questions", 0}, {"questions_solved", 7}};
  int progressChanges = 0;
  progress->addListener([&] { ++progressChanges; });
  waitForTask(controller->loadSettingsProfile());
  EXPECT_EQ(state().platformName, QStringLiteral("Windows"));
  EXPECT_EQ(state().appVersion, QStringLiteral("1.0.0+1"));
  EXPECT_EQ(state().profile.id, QStringLiteral("u1"));
  EXPECT_EQ(state().profile.name, QStringLiteral("Ann"));
  EXPECT_EQ(state().profile.email, QStringLiteral("ann@example.com"));
  EXPECT_EQ(state().profile.mobile_number, QStringLiteral("+100"));
  EXPECT_EQ(state().dailyGoalQuestions, 14);
  EXPECT_EQ(state().todayQuestionsSolved, 7);
  EXPECT_EQ(progressChanges, 0);  // a goal of 0 leaves the daily progress alone

  // The reply may be a list with the profile as its row or the bare object, as in
  // eligibleForReading(). The goal 25.7 is cut to 25 and passed on to the daily progress.
  backend.answers["get_student_info"] =
      BackendJson::array({{{"first_name", "Ann"}, {"daily_goal_questions", 25.7}}});
  waitForTask(controller->loadStudentProfile());
  EXPECT_EQ(state().dailyGoalQuestions, 25);
  EXPECT_EQ(state().dailyGoalUrtTests, 1);
  EXPECT_EQ(progress->state().dailyGoalQuestions, 25);

  QStringList lines;
  setLogSink([&](const QString& line) { lines << line; });
  // A name that is not text makes the profile load fail. The profile and goal from before must
  // stay, and the failure is logged.
  backend.answers["get_student_info"] = {{"name", 7}};
  waitForTask(controller->loadStudentProfile());
  backend.answers["get_my_daily_goal_status"] = {{"daily_goal_questions", "x"}};
  waitForTask(controller->loadDailyGoalStatus());
  setLogSink({});
  EXPECT_EQ(state().profile.name, std::optional<QString>(QStringLiteral("Ann")));
  EXPECT_EQ(state().dailyGoalQuestions, 25);
  // One line, from the profile. The goal status with the text "x" in place of a number changes
  // nothing and is not logged.
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(
      lines[0].startsWith(QStringLiteral("SettingsController.loadStudentProfile failed: ")));
}

// The link works in this direction without a load: what the daily progress records or sets shows
// up in the settings state by itself.
TEST_F(SettingsControllerFixture, TheGoalFollowsTheDailyProgress) {
  waitForTask(progress->recordSolvedQuestion(1));
  EXPECT_EQ(state().todayQuestionsSolved, 1);
  progress->setDailyGoalTarget(33);
  EXPECT_EQ(state().dailyGoalQuestions, 33);
}

TEST_F(SettingsControllerFixture, SignOut) {
  account->signOutFailure = QStringLiteral("wipe failed");
  waitForTask(controller->logOut());
  // After a failure the flag falls back, so that the user can try again, and the text of the
  // exception becomes the error.
  EXPECT_FALSE(state().isLoggingOut);
  EXPECT_EQ(state().logoutError, QStringLiteral("wipe failed"));
  controller->setUrtGoal(2);  // any change clears it
  EXPECT_EQ(state().logoutError, std::nullopt);
  account->signOutFailure.reset();
  waitForTask(controller->logOut());
  // After a successful sign-out the flag stays up; the controller does not return to its idle
  // state by itself.
  EXPECT_TRUE(state().isLoggingOut);
  EXPECT_EQ(account->signOuts, 2);
}

}  // namespace
}  // namespace lumora
