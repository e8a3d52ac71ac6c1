/*
 * Checks over HTTPS that points are earned once per question and that replayed calls are stored
 * once per key. The fixture signs in and sends its calls with that session's bearer token, so the
 * answers and the points read back belong to one student. The first test follows a running total
 * through the profile and the leaderboard. The second sends the same calls under repeated, new and
 * malformed keys, then counts the rows in the store.
 */
#include "devbackend/procedures/question_bank_content.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

// Answers reach the server the way the app's outbox replays them; the points they earn show in
// the profile, the leaderboard and the statistics alike.
class AttemptPointsTest : public DevServerTest {
 protected:
  // The base set-up comes first, because signIn needs the running server and its client.
  void SetUp() override {
    DevServerTest::SetUp();
    const Json session = signIn();
    bearer = {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }
  httplib::Result call(const std::string& name, const Json& params) {
    return post("/rest/v1/rpc/" + name, params.dump(), bearer);
  }
  void answer(const DemoQuestion& q, bool right, const std::string& key) {
    // Picks the first option whose flag matches, so a question needs at least one right and one
    // wrong option to be answered both ways. A failed ASSERT leaves this helper only; the calling
    // test runs on with the failure recorded.
    const auto it = std::find_if(q.options.begin(), q.options.end(),
                                 [right](const DemoOption& o) { return o.right == right; });
    ASSERT_NE(it, q.options.end());
    ASSERT_EQ(call("check_user_test_attempt",
                   {{"p_question_id", q.id}, {"p_option_id", it->id}, {"p_idempotency_key", key}})
                  ->status,
              200);
  }
  std::int64_t profilePoints() {
    return json(call("web_get_my_gamification_profile",
                     {{"p_admission_lease", nullptr}}))["student"]["points"]
        .get<std::int64_t>();
  }
  std::int64_t leaderboardPoints() {
    return json(call("web_get_program_leaderboard",
                     {{"p_admission_lease", nullptr}}))["self"]["points"]
        .get<std::int64_t>();
  }
  httplib::Headers bearer;
};

TEST_F(AttemptPointsTest, TheFirstAnswerToAQuestionDecidesItsPoints) {
  const DemoTest* test = findDemoTest(101);
  ASSERT_NE(test, nullptr);
  // The three questions are taken by index below, so a shorter test has to stop here.
  ASSERT_GE(test->questions.size(), 3u);
  const DemoQuestion& a = test->questions[0];
  const DemoQuestion& b = test->questions[1];
  const DemoQuestion& c = test->questions[2];
  EXPECT_EQ(profilePoints(), 0);

  answer(a, true, "key-a1");
  answer(a, true, "key-a1");  // the same attempt again
  answer(a, true, "key-a2");  // the question again, after a retake
  // Three right answers count once: the second repeats a key, and the third has a new key but a
  // question already answered.
  EXPECT_EQ(profilePoints(), a.points);

  answer(b, false, "key-b1");  // a wrong first answer uses the question up
  answer(b, true, "key-b2");
  answer(c, true, "key-c1");
  // b adds nothing, because its first answer was wrong and the right one came second.
  const std::int64_t total = a.points + c.points;
  EXPECT_EQ(profilePoints(), total);
  EXPECT_EQ(leaderboardPoints(), total);

  // A passage question earns its points the same way.
  const DemoPassage& passage = demoCatalogue().passages.front();
  const DemoQuestion& p = passage.questions.front();
  const auto right =
      std::find_if(p.options.begin(), p.options.end(), [](const DemoOption& o) { return o.right; });
  // This procedure is sent its ids as text, where check_user_test_attempt is sent numbers.
  const Json attempt = {{"question_id", std::to_string(p.id)},
                        {"selected_option_id", std::to_string(right->id)}};
  // No idempotency key is sent, so the second round is not a replay of a stored call; the total
  // must still rise by p.points once.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(call("submit_urt_attempts", {{"p_attempts", Json::array({attempt})}})->status, 200);
  }
  EXPECT_EQ(profilePoints(), total + p.points);
  EXPECT_EQ(leaderboardPoints(), total + p.points);

  // An answer to a question the server does not hold earns nothing.
  ASSERT_EQ(call("check_user_test_attempt",
                 {{"p_question_id", 987654}, {"p_option_id", 1}, {"p_idempotency_key", "key-x"}})
                ->status,
            200);
  EXPECT_EQ(profilePoints(), total + p.points);
}

// Every procedure the outbox replays stores one call per idempotency key: a repeat answers the
// first result and records nothing; another key records again; a malformed key is refused.
TEST_F(AttemptPointsTest, EachQueuedCallIsStoredOncePerKey) {
  const DemoQuestion& p = demoCatalogue().passages.front().questions.front();
  const Json attempts =
      Json::array({{{"question_id", std::to_string(p.id)},
                    {"selected_option_id", std::to_string(p.options.front().id)}}});
  // The parameters without their key, which the loop adds, so one set serves the first call, the
  // repeat and the refused ones.
  struct Case {
    const char* procedure;
    Json params;
  };
  const Case cases[] = {
      {"submit_urt_attempts", {{"p_attempts", attempts}}},
      {"submit_question_report",
       {{"p_toc_question", nullptr},
        {"p_passage_question", p.id},
        {"p_cause", "typo"},
        {"p_note", ""}}},
      {"record_daily_goal_progress", {{"p_questions_increment", 1}, {"p_urt_tests_increment", 0}}},
  };
  for (const Case& c : cases) {
    Json keyed = c.params;
    // The procedure's name is part of the key, as in "submit_question_report:1", so the three
    // cases do not share keys.
    keyed["p_idempotency_key"] = std::string(c.procedure) + ":1";
    const auto first = call(c.procedure, keyed);
    ASSERT_EQ(first->status, 200) << c.procedure << first->body;
    const auto repeat = call(c.procedure, keyed);
    ASSERT_EQ(repeat->status, 200) << c.procedure;
    EXPECT_EQ(json(repeat), json(first)) << c.procedure;
    keyed["p_idempotency_key"] = std::string(c.procedure) + ":2";
    ASSERT_EQ(call(c.procedure, keyed)->status, 200) << c.procedure;
    // An empty text, a number and a text of 201 characters. The counts below also show that these
    // refused calls leave no rows.
    for (const Json& bad : {Json(""), Json(7), Json(std::string(201, 'k'))}) {
      keyed["p_idempotency_key"] = bad;
      EXPECT_EQ(json(call(c.procedure, keyed))["code"], "22023") << c.procedure << bad.dump();
    }
  }
  const auto count = [this](const std::string& sql) {
    return server->store().query(sql)[0][0].get<std::int64_t>();
  };
  EXPECT_EQ(count("SELECT COUNT(*) FROM urt_attempts"), 2);
  EXPECT_EQ(count("SELECT COUNT(*) FROM question_reports"), 2);
  // The increment of 1 is added once for key ":1" and once for ":2"; the repeat adds nothing, so
  // the sum is 2.
  EXPECT_EQ(count("SELECT SUM(questions) FROM daily_goal_progress"), 2);
  // Three procedures with two accepted keys apiece make 6 stored calls.
  EXPECT_EQ(count("SELECT COUNT(*) FROM idempotent_calls"), 6);
}

}  // namespace
}  // namespace lumora::devbackend
