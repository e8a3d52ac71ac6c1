/*
 * Runs the leaderboard's parser, its alias rules and its controller without widgets or a network.
 * The first two are tables of inputs and expected results. The controller tests put answers in a
 * fake table, run a call to its end with waitForTask() and then read the controller's state and
 * the recorded calls. Time matters, because the alias cooldown is judged by the fake clock: SetUp
 * puts it at noon on 9 March 2026, while the board it serves allows a new alias from 12 March.
 */
#include "app/dashboard/leaderboard/leaderboard_controller.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/wait_for.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/data/backend_exceptions.h"

namespace lumora::leaderboard_tests {
namespace {

// Keys of the fake table as well as the names the calls are recorded under. They must equal what
// the controller sends, since a name without an answer throws.
constexpr const char* kBoard = "web_get_program_leaderboard";
constexpr const char* kAlias = "set_my_leaderboard_alias";

BackendJson json(const char* text) {
  return BackendJson::parse(text);
}

// Absent and null parts are accepted and read as empty, but a wrong type fails the whole board.
// One bad row, as in [{"rank":1},2], throws even though the row before it is good.
TEST(LeaderboardParseTest, Answers) {
  struct Case {
    const char* name;
    const char* answer;
    bool valid;
    std::size_t rows = 0;
    bool self = false;
  };
  const Case cases[] = {
      {"no leaderboard: no rows", R"({"self":{"rank":4}})", true, 0, true},
      {"no self: no own card", R"({"leaderboard":[{"rank":1}]})", true, 1, false},
      {"nulls read as absent", R"({"leaderboard":null,"self":null})", true, 0, false},
      {"xp null or a number is accepted", R"({"leaderboard":[{"xp":null},{"xp":3.5}]})", true, 2},
      {"self not an object", R"({"self":[1]})", false},
      {"leaderboard not a list", R"({"leaderboard":{"rank":1}})", false},
      {"a row that is not an object", R"({"leaderboard":[{"rank":1},2]})", false},
      {"rank as text", R"({"leaderboard":[{"rank":"1"}]})", false},
      {"points as text", R"({"leaderboard":[{"points":"10"}]})", false},
      {"xp as text", R"({"leaderboard":[{"xp":"10"}]})", false},
      {"display_name a number", R"({"leaderboard":[{"display_name":5}]})", false},
      {"is_self a number", R"({"leaderboard":[{"is_self":1}]})", false},
      {"not an object", R"([])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.valid) {
      EXPECT_THROW(parseLeaderboardBoard(json(c.answer)), LeaderboardFormatException);
      continue;
    }
    const LeaderboardBoard board = parseLeaderboardBoard(json(c.answer));
    EXPECT_EQ(board.entries.size(), c.rows);
    EXPECT_EQ(board.self.has_value(), c.self);
  }
  const LeaderboardBoard board = parseLeaderboardBoard(json(
      R"({"leaderboard":[{"rank":3.0,"points":12.9,"is_self":true}],
          "alias_editable_at":null,"alias_changed_at":"2026-03-09T10:00:00Z"})"));
  // Whole numbers may arrive as decimals: rank 3.0 reads as 3, and 12.9 points are cut to 12, not
  // rounded to 13. A row without a name is shown as "Student".
  EXPECT_EQ(board.entries[0], (LeaderboardEntry{3, QStringLiteral("Student"), 12, true}));
  // With alias_editable_at null, the time in alias_changed_at is taken as it is, with no waiting
  // period added.
  EXPECT_EQ(board.aliasEditableAt, QDateTime(QDate(2026, 3, 9), QTime(10, 0), QTimeZone::utc()));
  // An unreadable time is less strict than a wrong type in a row: both "soon" and the number 17
  // leave the field empty instead of throwing.
  EXPECT_EQ(parseLeaderboardBoard(json(R"({"alias_editable_at":"soon"})")).aliasEditableAt,
            std::nullopt);
  EXPECT_EQ(parseLeaderboardBoard(json(R"({"alias_changed_at":17})")).aliasEditableAt,
            std::nullopt);
}

TEST(LeaderboardAliasTest, Rules) {
  const QString length = QStringLiteral("Alias must be between 3 and 24 characters.");
  const QString pattern = QStringLiteral(
      "Alias must start with an English letter and use only letters, numbers, spaces, _ or -.");
  struct Case {
    QString typed;
    QString normalized;
    std::optional<QString> problem;
  };
  // Both length limits are inclusive: 24 letters pass and 25 don't. Letters mean the English ones,
  // so "é" inside an alias is refused like a leading digit or underscore. The Arabic name has four
  // characters, which is long enough, and so gets the pattern text.
  const Case cases[] = {
      {QStringLiteral("  Quantum   \t Scholar "), QStringLiteral("Quantum Scholar"), std::nullopt},
      {QStringLiteral("Ab"), QStringLiteral("Ab"), length},
      {QStringLiteral("Abc"), QStringLiteral("Abc"), std::nullopt},
      {QString(24, u'a'), QString(24, u'a'), std::nullopt},
      {QString(25, u'a'), QString(25, u'a'), length},
      {QStringLiteral("7Seas"), QStringLiteral("7Seas"), pattern},
      {QStringLiteral("Wow!"), QStringLiteral("Wow!"), pattern},
      {QStringLiteral("_under"), QStringLiteral("_under"), pattern},
      {QStringLiteral("Ali_B-2 x"), QStringLiteral("Ali_B-2 x"), std::nullopt},
      {QStringLiteral("سامي"), QStringLiteral("سامي"), pattern},
      {QStringLiteral("Aé ok"), QStringLiteral("Aé ok"), pattern},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_EQ(normalizeAlias(c.typed), c.normalized);
    // Takes the normalized text, not the typed one: outer blanks and runs of blanks have to be
    // gone before the length is measured.
    EXPECT_EQ(validateAlias(c.normalized), c.problem);
  }
}

class LeaderboardControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock->set(QDateTime(QDate(2026, 3, 9), QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch());
    database = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    api = std::make_shared<ApiClient>(runner(), clock);
    controller = std::make_shared<LeaderboardController>(
        std::make_shared<DailyProgressRepository>(database, api, clock), clock);
    backend.answers[kBoard] = json(
        R"({"leaderboard":[{"rank":1,"display_name":"Nova","points":90},
                           {"rank":2,"display_name":"Mine","points":40,"is_self":true}],
            "self":{"rank":2,"display_name":"Mine","points":40,"is_self":true},
            "alias_editable_at":"2026-03-12T00:00:00Z"})");
  }
  // LateAnswersAreDropped has disposed of the controller by the time this runs, so a second
  // dispose must do no harm.
  void TearDown() override {
    controller->disposeLeaderboardController();
    waitForTask(database->close());
  }

  // The fake table, or the chosen failure of the alias call.
  ApiClient::RpcRunner runner() {
    return [this](QString name, BackendJson params) -> QCoro::Task<BackendJson> {
      if (name == QLatin1String(kAlias) && aliasFailure) {
        // Recorded by hand because the table, which normally does it, isn't reached; count() would
        // otherwise miss the failed calls.
        backend.calls.push_back({name.toStdString(), params});
        // The pair holds the code first and the message second, while the exception takes the
        // message first.
        throw TolmiRpcException(QString::fromLatin1(aliasFailure->second), std::nullopt,
                                QString::fromLatin1(aliasFailure->first), std::nullopt,
                                std::nullopt);
      }
      auto inner = table(std::move(name), std::move(params));
      co_return co_await inner;
    };
  }

  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  testing::FakeRpcBackend backend;
  // Built from `backend` by a member initializer, so it has to stay declared after it. runner()
  // passes on to this whatever it doesn't fail itself.
  ApiClient::RpcRunner table = backend.runner();
  std::optional<std::pair<const char*, const char*>> aliasFailure;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LeaderboardController> controller;
};

TEST_F(LeaderboardControllerTest, LoadsAndKeepsRowsOnFailure) {
  EXPECT_FALSE(controller->loadedOnce());
  waitForTask(controller->loadLeaderboard());
  EXPECT_TRUE(controller->loadedOnce());
  EXPECT_EQ(controller->state().board.entries.size(), 2u);
  ASSERT_EQ(backend.calls.size(), 1u);
  EXPECT_EQ(backend.calls[0].second, json(R"({"p_admission_lease":null,"p_limit":50})"));

  // Text as rank makes the parser throw. The failed load must set the error and end the loading
  // state, yet leave the two rows of the first load in place.
  backend.answers[kBoard] = json(R"({"leaderboard":[{"rank":"x"}]})");
  waitForTask(controller->loadLeaderboard(true));
  EXPECT_EQ(controller->state().error, leaderboard_texts::kLoadError);
  EXPECT_EQ(controller->state().board.entries.size(), 2u);
  EXPECT_FALSE(controller->state().loading);
}

TEST_F(LeaderboardControllerTest, CooldownRefusesAnotherAliasWithoutACall) {
  waitForTask(controller->loadLeaderboard());
  // Drops the board load, so that calls[0] and the counts below start with the alias calls.
  backend.calls.clear();
  EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("Someone Else"))));
  EXPECT_EQ(controller->state().error, leaderboard_texts::kCooldown);
  EXPECT_TRUE(backend.calls.empty());
  // The current alias goes on to the backend.
  backend.answers[kAlias] = BackendJson::object();
  EXPECT_TRUE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("  Mine "))));
  ASSERT_EQ(backend.count(kAlias), 1);
  EXPECT_EQ(backend.calls[0].second, json(R"({"p_alias":"Mine"})"));
  EXPECT_EQ(backend.count(kBoard), 1);  // the reload
  EXPECT_EQ(controller->state().error, std::nullopt);
  // A local rule problem never calls.
  EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("x"))));
  EXPECT_EQ(controller->state().error,
            QStringLiteral("Alias must be between 3 and 24 characters."));
  EXPECT_EQ(backend.count(kAlias), 1);
  // After the cooldown another alias is sent, words joined by one blank.
  clock->set(QDateTime(QDate(2026, 3, 12), QTime(0, 0, 1), QTimeZone::utc()).toMSecsSinceEpoch());
  EXPECT_TRUE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral(" New   Name "))));
  EXPECT_EQ(backend.calls.back().first, kBoard);
  // A successful change ends with a reload of the board, so the alias call is the last but one.
  EXPECT_EQ(backend.calls[backend.calls.size() - 2].second, json(R"({"p_alias":"New Name"})"));
}

TEST_F(LeaderboardControllerTest, BackendFailureTexts) {
  // This board names no time for the next change. The local cooldown therefore doesn't step in,
  // and each alias below gets as far as the failing backend call.
  backend.answers[kBoard] = json(R"({"leaderboard":[]})");
  waitForTask(controller->loadLeaderboard());
  struct Case {
    const char* code;
    const char* message;
    QString error;
  };
  // The two rows with 22023 differ in their message and still give the same text, so that code
  // alone is enough for the rules error.
  const Case cases[] = {
      {"P0001", "alias_change_cooldown", leaderboard_texts::kCooldown},
      {"22023", "leaderboard_alias_invalid", leaderboard_texts::kBackendRules},
      {"22023", "bad", leaderboard_texts::kBackendRules},
      {"23505", "duplicate key value", leaderboard_texts::kTaken},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    aliasFailure = {c.code, c.message};
    EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("Fine Alias"))));
    EXPECT_EQ(controller->state().error, c.error);
    EXPECT_FALSE(controller->state().loading);
  }
  // The one board call is the load at the start: a refused alias doesn't reload the board.
  EXPECT_EQ(backend.count(kBoard), 1);
}

TEST_F(LeaderboardControllerTest, LateAnswersAreDropped) {
  backend.held = kBoard;
  // Not awaited here: the call is suspended at the held procedure, and the task is kept so that it
  // can be finished after the dispose.
  auto loading = controller->loadLeaderboard();
  EXPECT_TRUE(controller->state().loading);
  // Comes before release(), so the answer reaches a controller that is already disposed of. The
  // load still has to run to its end, but without changing the state.
  controller->disposeLeaderboardController();
  backend.release();
  waitForTask(std::move(loading));
  EXPECT_FALSE(controller->loadedOnce());
  EXPECT_TRUE(controller->state().board.entries.empty());
  // "Valid" passes the alias rules and no board with a cooldown was stored, yet a disposed
  // controller has to refuse.
  EXPECT_FALSE(waitForTask(controller->changeLeaderboardAlias(QStringLiteral("Valid"))));
}

}  // namespace
}  // namespace lumora::leaderboard_tests
