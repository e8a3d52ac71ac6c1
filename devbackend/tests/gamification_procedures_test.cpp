/*
 * Checks daily goals, the gamification profile and app feedback through the procedures the app
 * calls. The fixture signs in and sends each call with that session's token. Points are written
 * straight into the store with recordStudentPoints and read back over HTTPS, which is why the
 * user's id is kept. Other tests write through one procedure and read the result through another
 * or through SQL.
 */
#include "devbackend/procedures/gamification_procedures.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

// Keeps the bearer header for the calls and the user's id for writes that go around the server's
// procedures.
class GamificationTest : public DevServerTest {
 protected:
  void SetUp() override {
    // Starts the server and the client that signIn uses.
    DevServerTest::SetUp();
    const Json session = signIn();
    userId = session["user"]["id"];
    bearer = {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }
  httplib::Result call(const std::string& name, const Json& params) {
    return post("/rest/v1/rpc/" + name, params.dump(), bearer);
  }
  std::string userId;
  httplib::Headers bearer;
};

TEST_F(GamificationTest, GoalStatusFollowsTheGoalAndTheDaysProgress) {
  const Json fresh = json(call("get_my_daily_goal_status", Json::object()));
  // A student who has set nothing gets goals of 10 questions and 1 test, with no progress.
  EXPECT_EQ(fresh, (Json{{"daily_goal_questions", 10},
                         {"daily_goal_urt_tests", 1},
                         {"today_questions_solved", 0},
                         {"today_urt_tests_completed", 0}}));
  ASSERT_EQ(call("set_my_daily_goal", {{"p_questions_target", 12}, {"p_urt_target", 3}})->status,
            200);
  // i is 0 and then 1, so the questions add up to 1 + 1 = 2 and the tests to 0 + 1 = 1.
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(call("record_daily_goal_progress",
                   {{"p_questions_increment", 1}, {"p_urt_tests_increment", i}})
                  ->status,
              200);
  }
  // Read through the "web_" procedure although the changes were made through the others: both must
  // work on the same data.
  const Json after = json(call("web_get_my_daily_goal_status", {{"p_admission_lease", nullptr}}));
  EXPECT_EQ(after, (Json{{"daily_goal_questions", 12},
                         {"daily_goal_urt_tests", 3},
                         {"today_questions_solved", 2},
                         {"today_urt_tests_completed", 1}}));
}

TEST_F(GamificationTest, ParametersOfTheWrongTypeOrRangeAnswer22023) {
  // Goals of 0 or 201 questions and 21 tests, and an increment of 1001, are out of range. The rest
  // are a number sent as text, a negative and a fractional increment, a lease that is a number,
  // and feedback without a submission id.
  const std::pair<std::string, Json> cases[] = {
      {"set_my_daily_goal", {{"p_questions_target", 0}, {"p_urt_target", 0}}},
      {"set_my_daily_goal", {{"p_questions_target", 201}, {"p_urt_target", 0}}},
      {"set_my_daily_goal", {{"p_questions_target", 10}, {"p_urt_target", 21}}},
      {"set_my_daily_goal", {{"p_questions_target", "10"}, {"p_urt_target", 0}}},
      {"record_daily_goal_progress",
       {{"p_questions_increment", 1001}, {"p_urt_tests_increment", 0}}},
      {"record_daily_goal_progress", {{"p_questions_increment", -1}, {"p_urt_tests_increment", 0}}},
      {"record_daily_goal_progress",
       {{"p_questions_increment", 1.5}, {"p_urt_tests_increment", 0}}},
      {"web_get_my_gamification_profile", {{"p_admission_lease", 7}}},
      {"submit_student_app_feedback", {{"p_rating", 3}}},
  };
  for (const auto& [name, params] : cases) {
    SCOPED_TRACE(name + " " + params.dump());
    auto result = call(name, params);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(json(result)["code"], "22023");
  }
}

// The same key, "answer-1", is recorded twice and must count once: 3 + 5 = 8 points, not 11.
TEST_F(GamificationTest, ProfileCountsRecordedPointsOnce) {
  recordStudentPoints(server->store(), userId, "answer-1", 3, 0);
  recordStudentPoints(server->store(), userId, "answer-1", 3, 0);
  recordStudentPoints(server->store(), userId, "grading-9", 5, 0);
  // Two names for the profile, which must agree on all the values checked.
  for (const char* name : {"web_get_my_gamification_profile", "get_gamification_profile"}) {
    SCOPED_TRACE(name);
    const Json student = json(call(name, {{"p_admission_lease", nullptr}}))["student"];
    EXPECT_EQ(student["points"], 8);
    // Ten for each of the 8 points.
    EXPECT_EQ(student["xp"], 80);
    EXPECT_TRUE(student["leaderboard_alias"].is_string());
    EXPECT_EQ(student["program_name"], "Demonstration program");
    EXPECT_EQ(student["academic_year_name"], "Demonstration year");
    EXPECT_TRUE(student.contains("display_name"));
  }
}

TEST_F(GamificationTest, FeedbackIsStoredOncePerSubmission) {
  Json feedback = {{"p_submission_id", "feedback_1"},
                   {"p_rating", 5},
                   {"p_comment", "Great"},
                   {"p_source", "settings"},
                   {"p_app_version", "1.0.0+1"},
                   {"p_runtime", "qt-widgets"},
                   {"p_platform", "windows"},
                   {"p_context", {{"locale", "en"}}}};
  EXPECT_EQ(json(call("submit_student_app_feedback", feedback)), (Json{{"success", true}}));
  EXPECT_EQ(json(call("submit_student_app_feedback", feedback)), (Json{{"success", true}}));
  // The second, identical submission was answered with success too, but added no row.
  EXPECT_EQ(server->store().query("SELECT COUNT(*) FROM app_feedback")[0][0], 1);
  // A new id, so that the answer stored for "feedback_1" cannot hide the refusal of the long
  // comment.
  feedback["p_submission_id"] = "feedback_2";
  feedback["p_comment"] = std::string(4001, 'x');
  EXPECT_EQ(call("submit_student_app_feedback", feedback)->status, 400);
  // The comment is now one character shorter than the refused one, and the rating is raised to 6,
  // one above the 5 accepted before.
  feedback["p_comment"] = std::string(4000, 'x');
  feedback["p_rating"] = 6;
  EXPECT_EQ(call("submit_student_app_feedback", feedback)->status, 400);
}

}  // namespace
}  // namespace lumora::devbackend
