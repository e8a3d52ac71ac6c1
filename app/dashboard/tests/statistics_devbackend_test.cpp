// The statistics and the leaderboard against the real local backend.

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/statistics/statistics_controller.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora::statistics_backend_tests {
namespace {

// Gives each test its own backend process, a signed-in student and a local database in a temporary
// folder. `dir` is declared first so that it is destroyed last, after everything that may still
// use files in it.
class StatisticsDevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    ASSERT_TRUE(dir.isValid());
    // The backend is a separate process that cannot see the fake clock, so the clock starts at the
    // real time to keep the week window and the alias cooldown in step with the server's times.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    api = ApiClient::create(client, clock);
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when the database may not have been
    // made yet.
    if (database) {
      waitForTask(database->close());
    }
  }

  // One answer to the first physics question (option 2 is right).
  void answer(const char* key, std::int64_t option) {
    // The key identifies the attempt: sending it again must not add a second answer, whatever
    // option comes with it.
    waitForTask(api->callRpc(
        QStringLiteral("check_user_test_attempt"),
        BackendJson{
            {"p_question_id", 10101}, {"p_option_id", option}, {"p_idempotency_key", key}}));
  }
  // Calls the backend directly, past the controller's own checks, and returns the text of the
  // error. An empty string means the alias was accepted.
  QString aliasFailure(const char* alias) {
    try {
      waitForTask(api->callRpc(QStringLiteral("set_my_leaderboard_alias"),
                               BackendJson{{"p_alias", alias}}));
    } catch (const AppException& e) {
      return e.toString();
    }
    return QString();
  }

  QTemporaryDir dir;
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
};

TEST_F(StatisticsDevBackendTest, FiguresFromEverySource) {
  auto controller =
      std::make_shared<StatisticsController>(std::make_shared<StatisticsRepository>(api, clock));
  waitForTask(controller->loadStatistics());
  EXPECT_EQ(controller->state().data.totalSolved, 0);
  EXPECT_EQ(controller->state().data.series.size(), 7u);

  answer("first", 101012);
  answer("second", 101011);
  answer("second", 101012);  // a repeat counts once
  // Going stale starts a reload only because a load has already finished above. It hands back no
  // task, so the test polls until the new figures appear.
  controller->markStatisticsStale();
  EXPECT_TRUE(QTest::qWaitFor([&] { return controller->state().data.totalSolved != 0; }, 15000));
  const StatisticsData& data = controller->state().data;
  EXPECT_EQ(data.totalSolved, 2);
  // One right answer of two. Had the repeat of "second" replaced the wrong answer this would be
  // 100, and had it been added the total would be 3.
  EXPECT_DOUBLE_EQ(data.overallAccuracy, 50.0);
  ASSERT_EQ(data.subjects.size(), 1u);
  EXPECT_EQ(data.subjects[0], (SubjectStat{QStringLiteral("Physics"), 2, 1}));
  int weekSolved = 0;
  for (const DailySeriesPoint& p : data.series) {
    weekSolved += p.solved;
  }
  EXPECT_EQ(weekSolved, 2);

  // The two attempt-list sources read the same answers.
  for (const char* name :
       {"get_my_statistics_payload_subject_legacy", "get_my_statistics_events"}) {
    SCOPED_TRACE(name);
    // The raw replies are run through the same calculation the app uses for attempt lists. They
    // must agree with the overview, or the figures would change whenever one source stands in for
    // another.
    const StatisticsData lists = computeStatisticsFromAttempts(
        waitForTask(api->callRpc(QString::fromLatin1(name))), clock->now());
    EXPECT_EQ(lists.totalSolved, 2);
    EXPECT_EQ(lists.subjects, data.subjects);
    EXPECT_EQ(lists.series, data.series);
  }
  controller->dispose();
}

TEST_F(StatisticsDevBackendTest, LeaderboardAndAlias) {
  auto controller = std::make_shared<LeaderboardController>(
      std::make_shared<DailyProgressRepository>(database, api, clock), clock);
  waitForTask(controller->loadLeaderboard());
  const LeaderboardState first = controller->state();
  ASSERT_EQ(first.error, std::nullopt);
  ASSERT_TRUE(first.board.self);
  EXPECT_GE(first.board.entries.size(), 2u);
  EXPECT_EQ(first.board.entries[0].rank, 1);
  EXPECT_EQ(first.board.aliasEditableAt, std::nullopt);
  int selfRows = 0;
  for (const LeaderboardEntry& e : first.board.entries) {
    selfRows += e.isSelf ? 1 : 0;
    // Besides finding the student's own row, this requires that no other row shares its rank.
    EXPECT_EQ(e.isSelf, e.rank == first.board.self->rank);
  }
  EXPECT_EQ(selfRows, 1);

  EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("quantumscholar"))));
  EXPECT_EQ(controller->state().error, leaderboard_texts::kTaken);
  // The refused name above must not start the cooldown, or this change would fail. The outer space
  // is trimmed and the inner run of spaces becomes one.
  EXPECT_TRUE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral(" Stats   Tester"))));
  EXPECT_EQ(controller->state().board.self->displayName, QStringLiteral("Stats Tester"));
  EXPECT_EQ(waitForTask(api->callRpc(
                QStringLiteral("get_gamification_profile")))["student"]["leaderboard_alias"],
            "Stats Tester");
  ASSERT_TRUE(controller->state().board.aliasEditableAt);
  EXPECT_GT(*controller->state().board.aliasEditableAt, clock->now().addDays(6));

  // Within the cooldown: refused here, and by the backend too; the same alias passes.
  EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("Other Name"))));
  EXPECT_EQ(controller->state().error, leaderboard_texts::kCooldown);
  EXPECT_TRUE(aliasFailure("Other Name").contains(QLatin1String("alias_change_cooldown")));
  EXPECT_TRUE(aliasFailure("Stats Tester").isEmpty());
  EXPECT_TRUE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("Stats Tester"))));
  // A leading digit, two characters, punctuation and 25 letters. The cooldown is still running,
  // yet the error names the invalid alias, so the backend checks the form first.
  for (const char* bad : {"1abc", "ab", "Wow!", "abcdefghijklmnopqrstuvwxy"}) {
    SCOPED_TRACE(bad);
    const QString failure = aliasFailure(bad);
    EXPECT_TRUE(failure.contains(QLatin1String("leaderboard_alias_invalid")));
    EXPECT_TRUE(failure.contains(QLatin1String("22023")));
  }
  // Disposed here, before TearDown closes the database that its repository uses.
  controller->disposeLeaderboardController();
}

}  // namespace
}  // namespace lumora::statistics_backend_tests
