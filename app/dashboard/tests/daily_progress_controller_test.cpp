/*
 * Exercises the daily progress controller over a real repository and a local database in a
 * temporary folder, with a fake clock and a fake backend in place of time and network. Tests set
 * the backend's answers by call name, drive the controller, then check its state and the calls the
 * backend recorded. Time moves only when a test moves the clock, so freshness and day changes are
 * exact. Work that returns a task is waited for; work started without one gets a few rounds of the
 * event loop.
 */
#include "app/dashboard/daily_progress_controller.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <map>

#include "app/core/wait_for.h"
#include "app/dashboard/streak.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

using FakeBackend = testing::FakeRpcBackend;

// Members are destroyed in reverse order, so the temporary folder outlives the database in it, and
// the backend outlives the client that uses its runner.
class DailyProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Noon local time on 2026-03-09.
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(12, 0)).toMSecsSinceEpoch());
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    api = std::make_shared<ApiClient>(backend.runner(), clock);
    repository = std::make_shared<DailyProgressRepository>(database, api, clock);
    controller = std::make_shared<DailyProgressController>(repository);
  }
  // Runs before the members are destroyed, so the database is closed while its folder still
  // exists.
  void TearDown() override { waitForTask(database->close()); }

  // Writes through the repository, past the controller, to set up earlier days as stored history.
  void completeDay(const QString& date, std::int64_t points = 0) {
    waitForTask(repository->completeStreakDay(date, points));
  }
  const DailyProgressState& state() const { return controller->state(); }
  // Gives work that has no task to wait on a chance to run: 20 rounds of at most about 5 ms each.
  void spin() {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  FakeBackend backend;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<DailyProgressRepository> repository;
  std::shared_ptr<DailyProgressController> controller;
};

// Sets TZ for one test and puts it back.
class ScopedTimeZone {
 public:
  // The C library rereads TZ on tzset, so each change of the variable is followed by that call.
  explicit ScopedTimeZone(const char* zone) : saved_(qgetenv("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    // A null array means TZ was not set before, so it is removed again and not left as empty text.
    if (saved_.isNull()) {
      qunsetenv("TZ");
    } else {
      qputenv("TZ", saved_);
    }
    tzset();
  }

 private:
  QByteArray saved_;
};

// Each case lists the backend's answers by call name and the merged state expected from them; a
// call missing from the map is one the backend has no answer for.
TEST_F(DailyProgressTest, ProfileMerge) {
  struct Case {
    const char* name;
    std::map<std::string, BackendJson> answers;
    std::int64_t points;
    std::int64_t xp;
    int goal;
    int solved;
    QString alias;
    std::optional<QString> displayName;
  };
  // The numbers show the merge rules: 7 points without an xp value give 7 xp, 3.9 points are cut
  // to 3, and a null alias in the student record leaves the profile's "old" in place. That
  // record's "name" does not become the display name.
  const Case cases[] = {
      {"nothing answers", {}, 0, 0, 10, 0, "Student", std::nullopt},
      {"profile, xp from points",
       {{"web_get_my_gamification_profile",
         {{"student", {{"points", 7}, {"display_name", "Ann"}}}}}},
       7,
       7,
       10,
       0,
       "Student",
       "Ann"},
      {"fallback profile and fallback goal status",
       {{"get_gamification_profile", {{"points", 3.9}, {"xp", 40}}},
        {"web_get_my_daily_goal_status",
         {{"daily_goal_questions", 12}, {"today_questions_solved", 4}}}},
       3,
       40,
       12,
       4,
       "Student",
       std::nullopt},
      {"goal status replaces the profile; the student record wins",
       {{"web_get_my_gamification_profile",
         {{"points", 1}, {"leaderboard_alias", "old"}, {"daily_goal_questions", 5}}},
        {"get_my_daily_goal_status", {{"daily_goal_questions", 8}}},
        {"get_student_info", {{"points", 20}, {"leaderboard_alias", nullptr}, {"name", "x"}}}},
       20,
       20,
       8,
       0,
       "old",
       std::nullopt},
      {"goal 0 keeps the goal",
       {{"get_my_daily_goal_status", {{"daily_goal_questions", 0}, {"today_questions_solved", 2}}}},
       0,
       0,
       10,
       2,
       "Student",
       std::nullopt},
      {"legacy only when nothing else answered",
       {{"get_my_statistics_payload_subject_legacy", {{"points", 9}, {"xp", 90}}}},
       9,
       90,
       10,
       0,
       "Student",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.answers = c.answers;
    // A new controller for each case keeps merged values and freshness from leaking into the next
    // one. Even the case without answers must end as loaded, with the defaults.
    controller = std::make_shared<DailyProgressController>(repository);
    waitForTask(controller->refreshDailyProgress());
    EXPECT_TRUE(controller->hasLoaded());
    EXPECT_EQ(state().points, c.points);
    EXPECT_EQ(state().xp, c.xp);
    EXPECT_EQ(state().dailyGoalQuestions, c.goal);
    EXPECT_EQ(state().solvedToday, c.solved);
    EXPECT_EQ(state().leaderboardAlias, c.alias);
    EXPECT_EQ(state().displayName, c.displayName);
  }
}

// Numeric text is rejected, not converted, and the failed load leaves the points at their starting
// 0.
TEST_F(DailyProgressTest, ATextForANumberFailsTheLoad) {
  backend.answers = {{"get_gamification_profile", {{"points", "12"}}}};
  EXPECT_THROW(waitForTask(controller->refreshDailyProgress()), DailyProgressException);
  EXPECT_EQ(state().points, 0);
}

TEST_F(DailyProgressTest, RefreshesShareOneLoadAndStayFreshForFiveMinutes) {
  backend.answers = {{"get_gamification_profile", {{"points", 5}}}};
  // Holding this call keeps the first load unfinished, so the second refresh, though forced, has
  // to join it; one profile call in total proves that.
  backend.held = "get_gamification_profile";
  auto first = controller->refreshDailyProgress();
  auto second = controller->refreshDailyProgress(true);
  spin();
  EXPECT_TRUE(controller->loading());
  backend.release();
  waitForTask(std::move(first));
  waitForTask(std::move(second));
  EXPECT_EQ(backend.count("web_get_my_gamification_profile"), 1);
  // 299,000 ms is one second short of five minutes, so the next refresh must not reach the
  // backend.
  clock->advance(299'000);
  waitForTask(controller->refreshDailyProgress());
  EXPECT_EQ(backend.count("web_get_my_gamification_profile"), 1);
  // Marking stale and then refreshing may cause one reload between them, not two: the count goes
  // from 1 to exactly 2.
  controller->markDailyProgressStale();
  spin();
  waitForTask(controller->refreshDailyProgress());
  EXPECT_EQ(backend.count("web_get_my_gamification_profile"), 2);
  EXPECT_EQ(state().points, 5);
}

TEST_F(DailyProgressTest, AnAnswerDuringAWaitingLoadKeepsItsValues) {
  backend.answers = {
      {"get_gamification_profile", {{"points", 100}, {"today_questions_solved", 0}}}};
  backend.held = "get_gamification_profile";
  auto loading = controller->refreshDailyProgress();
  spin();
  // The answer arrives while the load is held, so it counts from the initial zeros: 3 points give
  // 3 points, 30 xp and 1 solved. The held reply's 100 points must not overwrite that, and the
  // load does not count as done.
  waitForTask(controller->recordSolvedQuestion(3));
  backend.release();
  waitForTask(std::move(loading));
  EXPECT_EQ(state().points, 3);
  EXPECT_EQ(state().xp, 30);
  EXPECT_EQ(state().solvedToday, 1);
  EXPECT_FALSE(controller->hasLoaded());
  EXPECT_EQ(backend.count("record_daily_goal_progress"), 1);
  // The last recorded call is the progress report; leaving out the passage count sends 0.
  EXPECT_EQ(backend.calls.back().second,
            (BackendJson{{"p_questions_increment", 1}, {"p_urt_tests_increment", 0}}));
}

TEST_F(DailyProgressTest, ReachingTheGoalCompletesTodayOnce) {
  ScopedTimeZone utc("UTC");  // where the backend's day is the local day
  completeDay(QStringLiteral("2026-03-08"));
  completeDay(QStringLiteral("2026-03-07"));
  // 9 solved against the default goal of 10 leaves today one answer short, so the streak is the
  // two stored days until the next answer makes it 3.
  backend.answers = {{"get_my_daily_goal_status", {{"today_questions_solved", 9}}}};
  waitForTask(controller->refreshDailyProgress());
  EXPECT_EQ(state().currentStreakDays, 2);
  waitForTask(controller->recordSolvedQuestion(4));
  EXPECT_TRUE(controller->goalCelebratedToday());
  EXPECT_EQ(state().currentStreakDays, 3);
  // The answer after the goal must not complete the day again: today's entry keeps the 4 points of
  // the answer that reached it, not 6 or 10.
  waitForTask(controller->recordSolvedQuestion(6));
  ASSERT_FALSE(controller->recentStreakDays().empty());
  EXPECT_EQ(controller->recentStreakDays().front(),
            (StreakDay{QStringLiteral("2026-03-09"), true, 4}));
  // A reload with today completed shows at least the goal, never less than counted.
  controller->markDailyProgressStale();
  // The backend still reports 9, yet the 11 counted here must survive the reload.
  waitForTask(controller->refreshDailyProgress());
  EXPECT_EQ(state().solvedToday, 11);
}

TEST_F(DailyProgressTest, ANewLocalDayRestartsTheCount) {
  backend.answers = {{"get_my_daily_goal_status", {{"daily_goal_questions", 2}}}};
  waitForTask(controller->refreshDailyProgress());
  // Three answers go past the goal of 2, and the streak must still grow by one day only.
  for (int i = 0; i < 5; ++i) {
    waitForTask(controller->recordSolvedQuestion(1));
  }
  EXPECT_EQ(state().solvedToday, 5);
  EXPECT_EQ(state().currentStreakDays, 1);
  // Starting from noon, 24 hours later is the next calendar date even if the clocks shift by an
  // hour.
  clock->advance(24LL * 3600 * 1000);  // the app stays open into the next day
  waitForTask(controller->recordSolvedQuestion(1));
  EXPECT_EQ(state().solvedToday, 1);
  EXPECT_FALSE(controller->goalCelebratedToday());
  waitForTask(controller->recordSolvedQuestion(1));
  EXPECT_TRUE(controller->goalCelebratedToday());
  EXPECT_EQ(state().currentStreakDays, 2);
}

// The goal met in the evening and again the next morning, in zones on either side of UTC,
// against a backend that counts solved questions per UTC day.
TEST_F(DailyProgressTest, AGoalMetOnTwoLocalDaysMakesAStreakOfTwoInEveryZone) {
  for (const char* zone : {"UTC", "Etc/GMT+5", "Etc/GMT-3"}) {  // UTC, UTC-5, UTC+3
    SCOPED_TRACE(zone);
    ScopedTimeZone tz(zone);
    // A separate folder and database for each zone keep one zone's completed days out of the next
    // one's streak.
    QTemporaryDir folder;
    auto db = std::make_shared<LocalDatabase>(Folders::under(folder.path()));
    auto repo = std::make_shared<DailyProgressRepository>(db, api, clock);
    std::map<std::int64_t, int> solvedByUtcDay;
    // Whole days since the epoch, at 86,400,000 ms a day, which change at midnight UTC whatever TZ
    // says.
    auto utcDay = [this] { return clock->nowMillis() / 86'400'000; };
    // Copies the count of the current UTC day into the answer. Later answers do not update it, so
    // it is called again before each refresh that needs fresh numbers.
    auto serveStatus = [&] {
      backend.answers["get_my_daily_goal_status"] = {
          {"daily_goal_questions", 10}, {"today_questions_solved", solvedByUtcDay[utcDay()]}};
    };
    auto answerTen = [&](DailyProgressController& c) {
      for (int i = 0; i < 10; ++i) {
        waitForTask(c.recordSolvedQuestion(1));
        ++solvedByUtcDay[utcDay()];
      }
    };

    // The date is read as local time, so this must come after TZ is set for the zone.
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(20, 30)).toMSecsSinceEpoch());
    auto evening = std::make_shared<DailyProgressController>(repo);
    serveStatus();
    waitForTask(evening->refreshDailyProgress());
    answerTen(*evening);
    EXPECT_EQ(evening->state().currentStreakDays, 1);

    // The next morning, with the app left open and with a fresh start.
    clock->set(QDateTime(QDate(2026, 3, 10), QTime(8, 0)).toMSecsSinceEpoch());
    serveStatus();
    // At UTC-5, 20:30 on the 9th is 01:30 UTC on the 10th, the same UTC day as 08:00 the next
    // morning, so the backend still reports 10 solved. At UTC+3 the two times fall on different
    // UTC days and it reports 0. The controller must show 0 in both.
    waitForTask(evening->refreshDailyProgress(true));
    EXPECT_EQ(evening->state().solvedToday, 0) << "last evening's answers are not this morning's";
    answerTen(*evening);
    EXPECT_EQ(evening->state().currentStreakDays, 2);
    EXPECT_TRUE(evening->goalCelebratedToday());
    waitForTask(db->close());

    QTemporaryDir again;
    auto db2 = std::make_shared<LocalDatabase>(Folders::under(again.path()));
    auto repo2 = std::make_shared<DailyProgressRepository>(db2, api, clock);
    // The second run replays the same evening, so the backend's counts start again from nothing.
    solvedByUtcDay.clear();
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(20, 30)).toMSecsSinceEpoch());
    auto first = std::make_shared<DailyProgressController>(repo2);
    serveStatus();
    waitForTask(first->refreshDailyProgress());
    answerTen(*first);
    clock->set(QDateTime(QDate(2026, 3, 10), QTime(8, 0)).toMSecsSinceEpoch());
    // This controller has none of the first one's memory; the evening's day can reach its streak
    // only through the shared repository.
    auto morning = std::make_shared<DailyProgressController>(repo2);
    serveStatus();
    waitForTask(morning->refreshDailyProgress());
    answerTen(*morning);
    EXPECT_EQ(morning->state().currentStreakDays, 2);
    waitForTask(db2->close());
  }
}

TEST_F(DailyProgressTest, GoalChanges) {
  // A goal of 0 is ignored and the default of 10 stays.
  controller->updateDailyGoal(0);
  EXPECT_EQ(state().dailyGoalQuestions, 10);
  backend.answers = {{"get_my_daily_goal_status", {{"daily_goal_urt_tests", 3}}}};
  controller->updateDailyGoal(15);
  // updateDailyGoal gives no task to wait for, so the event loop has to run before the sent call
  // can be checked.
  spin();
  EXPECT_EQ(state().dailyGoalQuestions, 15);
  ASSERT_EQ(backend.count("set_my_daily_goal"), 1);
  EXPECT_EQ(backend.calls.back().second,
            (BackendJson{{"p_questions_target", 15}, {"p_urt_target", 3}}));
  // The negative target is ignored; 20 changes the local goal alone, as the backend's call count
  // stays at 1.
  controller->setDailyGoalTarget(-3);
  controller->setDailyGoalTarget(20);
  EXPECT_EQ(state().dailyGoalQuestions, 20);
  EXPECT_EQ(backend.count("set_my_daily_goal"), 1);
}

// Saving the question goal keeps the reading-passage target the student has: the loaded one,
// else the backend's goal status; while it is unknown nothing is sent.
TEST_F(DailyProgressTest, GoalSaveKeepsThePassageTarget) {
  struct Case {
    const char* name;
    std::map<std::string, BackendJson> answers;
    bool load;
    // The passage target expected in the save; none means no save may be sent.
    std::optional<int> sent;
  };
  const Case cases[] = {
      {"loaded with the profile",
       {{"get_my_daily_goal_status", {{"daily_goal_questions", 12}, {"daily_goal_urt_tests", 4}}}},
       true,
       4},
      {"read before the save",
       {{"get_my_daily_goal_status", {{"daily_goal_urt_tests", 2}}}},
       false,
       2},
      {"a passage target of 0 is kept as 0",
       {{"get_my_daily_goal_status", {{"daily_goal_urt_tests", 0}}}},
       false,
       0},
      {"unknown: not sent", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A backend of its own for each case makes the call counts start at zero.
    FakeBackend fresh;
    fresh.answers = c.answers;
    fresh.answers["set_my_daily_goal"] = BackendJson::object();
    auto wrapper = std::make_shared<ApiClient>(fresh.runner(), clock);
    auto progress = std::make_shared<DailyProgressController>(
        std::make_shared<DailyProgressRepository>(database, wrapper, clock));
    if (c.load) {
      waitForTask(progress->refreshDailyProgress());
      // With the status answer gone after the load, the 4 sent later can only come from the loaded
      // state.
      fresh.answers.erase("get_my_daily_goal_status");
    }
    progress->updateDailyGoal(35);
    spin();
    // The local goal changes even in the case where nothing is sent.
    EXPECT_EQ(progress->state().dailyGoalQuestions, 35);
    if (!c.sent) {
      EXPECT_EQ(fresh.count("set_my_daily_goal"), 0);
      continue;
    }
    // Stops the test here if no call was made, before the last recorded call is read.
    ASSERT_EQ(fresh.count("set_my_daily_goal"), 1);
    EXPECT_EQ(fresh.calls.back().second,
              (BackendJson{{"p_questions_target", 35}, {"p_urt_target", *c.sent}}));
  }
}

TEST_F(DailyProgressTest, ADisposedControllerDoesNothing) {
  controller->dispose();
  // After dispose, both tasks must still finish, or the waits would not return normally, and none
  // of the calls may reach the backend.
  waitForTask(controller->refreshDailyProgress());
  waitForTask(controller->recordSolvedQuestion(5));
  controller->markDailyProgressStale();
  EXPECT_TRUE(backend.calls.empty());
}

}  // namespace
}  // namespace lumora
