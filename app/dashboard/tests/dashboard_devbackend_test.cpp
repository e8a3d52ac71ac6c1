// The daily progress and the settings against the real local backend: the merged profile,
// an answer's goal progress, the goal save and a feedback submission.

#include <QDateTime>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/notifications/notifications_controller.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/attempt_outbox.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

// Starts a backend process for each test, signs a student in and builds the progress and settings
// controllers over one shared API client, clock and database.
class DashboardDevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    ASSERT_TRUE(dir.isValid());
    // Starts the fake clock at the real time, since the tests compare it with times that the
    // backend supplies.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    api = ApiClient::create(client, clock);
    QString why;
    // A fatal failure here ends SetUp before the database exists; googletest then skips the test
    // body but still runs TearDown.
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    progress = std::make_shared<DailyProgressController>(
        std::make_shared<DailyProgressRepository>(database, api, clock));
    store = std::make_shared<AppSettingsStore>(
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))));
    SettingsControllerParts parts;
    parts.store = store;
    parts.api = api;
    // This link carries a goal saved through the settings over to the progress controller, which
    // the first test checks.
    parts.dailyProgress = dailyProgressLinkOf(progress);
    parts.clock = clock;
    settings = std::make_shared<SettingsController>(std::move(parts));
  }
  void TearDown() override {
    // The database is created after the last fatal check, so a non-null one means that both
    // controllers were built too. They are disposed before the database they work with is closed.
    if (database) {
      settings->dispose();
      progress->dispose();
      waitForTask(database->close());
    }
  }

  // Asks the backend itself on each call, so a check on this result does not rest on what a
  // controller holds in memory.
  BackendJson goalStatus() {
    return waitForTask(api->callRpc(QStringLiteral("get_my_daily_goal_status")));
  }

  // Members are destroyed from the bottom up: the fixture lets go of the controllers first, then
  // of the database, the server process and the folder.
  QTemporaryDir dir;
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<DailyProgressController> progress;
  std::shared_ptr<AppSettingsStore> store;
  std::shared_ptr<SettingsController> settings;
};

TEST_F(DashboardDevBackendTest, ProgressGoalAndFeedback) {
  waitForTask(progress->refreshDailyProgress());
  EXPECT_EQ(progress->state().dailyGoalQuestions, 10);
  EXPECT_EQ(progress->state().programName, QStringLiteral("Demonstration program"));
  EXPECT_EQ(progress->state().xp, progress->state().points * 10);

  // An answer reports its progress without waiting; the backend counts it once.
  waitForTask(progress->recordSolvedQuestion(2));
  // The finished task does not mean that the backend has the answer yet, so this asks repeatedly
  // and lets Qt deliver events in between. The limit of 200 rounds turns a lost answer into a
  // failed expectation instead of an endless loop.
  for (int i = 0; i < 200 && goalStatus()["today_questions_solved"] != 1; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  EXPECT_EQ(goalStatus()["today_questions_solved"], 1);

  // The demonstration student has no reading goal: one save, with a reading target of 0.
  waitForTask(settings->loadSettingsProfile());
  EXPECT_EQ(settings->state().todayQuestionsSolved, 1);
  // The 4 is a reading target that this student cannot have, which is why the backend must still
  // show 0 below.
  waitForTask(settings->saveDailyGoal(12, 4));
  EXPECT_TRUE(settings->state().goalSaved);
  EXPECT_EQ(progress->state().dailyGoalQuestions, 12);
  const BackendJson status = goalStatus();
  EXPECT_EQ(status["daily_goal_questions"], 12);
  EXPECT_EQ(status["daily_goal_urt_tests"], 0);

  settings->setFeedbackRating(4);
  settings->setFeedbackComment(QStringLiteral("  works well  "));
  EXPECT_TRUE(waitForTask(settings->submitFeedback()));
  EXPECT_TRUE(settings->state().feedbackSent);
  EXPECT_EQ(settings->state().feedbackError, std::nullopt);
}

// Answers given offline reach the backend's daily count, each once, when the device is back
// online; the next run's controller reads the count back.
TEST_F(DashboardDevBackendTest, OfflineAnswersCountOnTheBackendAfterAReconnect) {
  // The outbox reaches these two variables by reference through the lambdas below, so they are
  // declared before it and outlive it.
  bool online = false;
  std::function<void(bool)> changed;
  OnlineState state;
  state.isOnline = [&online] { return online; };
  // Subscribing stores the listener's callback in changed, so the test can announce a reconnect by
  // calling it. Ending the subscription clears it again.
  state.changes =
      Stream<bool>([&changed](std::function<void(bool)> onValue, std::function<void(QString)>) {
        changed = std::move(onValue);
        return Stream<bool>::Subscription(nullptr, [&changed](void*) { changed = nullptr; });
      });
  AttemptOutboxOptions options;
  options.database = database;
  options.api = api;
  options.online = state;
  options.clock = clock;
  auto outbox = AttemptOutbox::create(options);
  // Each call builds a fresh controller and repository over the same database and outbox, as a new
  // run of the app would have.
  const auto controllerOfARun = [&] {
    return std::make_shared<DailyProgressController>(std::make_shared<DailyProgressRepository>(
        database, api, clock, [outbox] { return outbox; }));
  };
  auto offlineRun = controllerOfARun();
  waitForTask(offlineRun->refreshDailyProgress());
  // The first refresh needs the backend, so the process is stopped only afterwards. From here on
  // the four answers can be kept on the device alone.
  server->kill();
  for (int i = 0; i < 4; ++i) {
    waitForTask(offlineRun->recordSolvedQuestion(1));
  }
  EXPECT_EQ(offlineRun->state().solvedToday, 4);
  // The controller is gone before the reconnect, so delivering the answers is left to the outbox.
  offlineRun->dispose();
  QString why;
  ASSERT_TRUE(server->restart(&why)) << why.toStdString();
  // The sign-in still works after the restart, and the count of 0 makes sure that the later 4
  // comes from the flush.
  EXPECT_EQ(goalStatus()["today_questions_solved"], 0) << "nothing reached the backend offline";

  // The flag changes before the event is sent, so a listener that asks isOnline during the
  // callback gets the same answer.
  online = true;
  // Calling an empty std::function throws, so the test stops here if the outbox is not listening.
  ASSERT_TRUE(changed);
  changed(true);
  waitForTask(outbox->waitForFlush());
  EXPECT_TRUE(waitForTask(database->select(database->questionBankAttemptOutboxTable())).empty());
  EXPECT_EQ(goalStatus()["today_questions_solved"], 4);
  // The table is already empty, so a second flush has nothing to send and the backend's count must
  // not grow.
  EXPECT_EQ(waitForTask(outbox->requestOutboxFlush()), 0);
  EXPECT_EQ(goalStatus()["today_questions_solved"], 4);

  auto nextRun = controllerOfARun();
  waitForTask(nextRun->refreshDailyProgress());
  EXPECT_EQ(nextRun->state().solvedToday, 4);
  nextRun->dispose();
  outbox->disposeAttemptOutbox();
}

// The header's goal save keeps the passage target the backend holds.
TEST_F(DashboardDevBackendTest, GoalSaveKeepsThePassageTarget) {
  // Sets a passage target of 3 directly on the backend. The save below names only the question
  // goal, so a save that filled in 0 for the other target would fail the last check.
  waitForTask(api->callRpc(QStringLiteral("set_my_daily_goal"),
                           BackendJson{{"p_questions_target", 10}, {"p_urt_target", 3}}));
  waitForTask(progress->refreshDailyProgress());
  progress->updateDailyGoal(35);
  // updateDailyGoal gives no task to wait for, so the backend is polled until the new goal arrives
  // or the rounds run out.
  for (int i = 0; i < 200 && goalStatus()["daily_goal_questions"] != 35; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  const BackendJson status = goalStatus();
  EXPECT_EQ(status["daily_goal_questions"], 35);
  EXPECT_EQ(status["daily_goal_urt_tests"], 3);
}

// The demonstration feed: every kind, newest first, within the limit; the older procedure
// serves when the first one fails.
TEST_F(DashboardDevBackendTest, NotificationsFeed) {
  auto prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("n.json")));
  auto controller = std::make_shared<NotificationsController>(
      std::make_shared<NotificationsRepository>(api, prefs, clock));
  waitForTask(controller->selectNotificationsUser(QStringLiteral("Student@Lumora.dev")));
  const NotificationsState& s = controller->state();
  ASSERT_TRUE(s.loaded) << s.errorText.value_or(QString()).toStdString();
  ASSERT_EQ(s.items.size(), 6u);
  QSet<QString> kinds;
  bool formula = false, link = false;
  for (std::size_t i = 0; i < s.items.size(); ++i) {
    const AppNotification& n = s.items[i];
    kinds.insert(notificationKindLabel(n.sourceKind));
    // Strictly newer: two items with the same time would fail too.
    if (i > 0) {
      EXPECT_GT(s.items[i - 1].publishAtMillis(), n.publishAtMillis());
    }
    EXPECT_GT(n.publishAtMillis(), clock->nowMillis() - 8LL * 86'400'000);
    // These flags gather over the whole feed: at least one body must hold a formula opening and at
    // least one a Markdown link, not necessarily the same one.
    formula = formula || n.body.contains(QStringLiteral("\\("));
    link = link || n.body.contains(QStringLiteral("]("));
    if (const auto image = notificationImageUrl(n)) {
      EXPECT_TRUE(image->startsWith(server->origin() + QStringLiteral("/media/")));
    }
  }
  // Six items and six different labels mean that each kind appears exactly once.
  EXPECT_EQ(kinds.size(), 6);
  EXPECT_TRUE(formula && link);
  EXPECT_EQ(unreadNotificationCount(s), 6);

  std::vector<QString> called;
  // Wraps the real client, notes each procedure name and fails the first procedure. The parameters
  // are taken by value because a coroutine can outlive its caller's temporaries. The captures live
  // in the lambda object, so failingFirst has to stay alive until the fetch is done.
  auto failingFirst = std::make_shared<ApiClient>(
      [this, &called](QString name, BackendJson params) -> QCoro::Task<BackendJson> {
        called.push_back(name);
        if (name == QLatin1String("get_my_notifications")) {
          throw std::runtime_error("no such procedure");
        }
        auto calling = api->callRpcJson(name, params);
        co_return co_await calling;
      },
      clock);
  NotificationsRepository fallback(failingFirst, prefs, clock);
  const auto items = waitForTask(fallback.fetchNotifications());
  EXPECT_EQ(items.size(), 6u);
  // The exact list proves the order and that neither procedure is tried twice.
  EXPECT_EQ(called, (std::vector<QString>{QStringLiteral("get_my_notifications"),
                                          QStringLiteral("get_my_grade_notifications_json")}));
  controller->dispose();
}

}  // namespace
}  // namespace lumora
