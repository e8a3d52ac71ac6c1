/*
 * Keeps a student's points, daily goals and app feedback in the DevStore and answers the calls
 * that read or change them. Points enter through recordStudentPoints, directly or by way of
 * awardAnswerPoints, and the profile call sums them. Progress and goal changes write one row and
 * then return the same status that the plain status calls give. State lives in the store's tables,
 * not in memory, so each path that touches them runs ensureSchema first. Parameters are checked
 * before any write, so a rejected call leaves the tables as they were.
 */
#include "devbackend/procedures/gamification_procedures.h"

#include <charconv>
#include <string>

#include "devbackend/procedures/attempt_procedures.h"
#include "devbackend/procedures/question_bank_content.h"

namespace lumora::devbackend {
namespace {

// The primary keys carry the once-only rules: one award per user and award_key, one goal row per
// user, one progress row per user and day, one feedback row per user and submission_id. The
// inserts below rely on these keys for their conflict handling, so changing a key changes what
// counts as a repeat.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS student_points (user_id TEXT NOT NULL, award_key TEXT NOT NULL, "
    "points INTEGER NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (user_id, award_key))",
    "CREATE TABLE IF NOT EXISTS daily_goals (user_id TEXT PRIMARY KEY, questions_target INTEGER "
    "NOT NULL, urt_target INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS daily_goal_progress (user_id TEXT NOT NULL, day INTEGER NOT NULL, "
    "questions INTEGER NOT NULL, urt_tests INTEGER NOT NULL, PRIMARY KEY (user_id, day))",
    "CREATE TABLE IF NOT EXISTS app_feedback (user_id TEXT NOT NULL, submission_id TEXT NOT NULL, "
    "rating INTEGER NOT NULL, comment TEXT NOT NULL, source TEXT NOT NULL, app_version TEXT NOT "
    "NULL, runtime TEXT NOT NULL, platform TEXT NOT NULL, context TEXT NOT NULL, created_at "
    "INTEGER NOT NULL, PRIMARY KEY (user_id, submission_id))",
};

// These goals are reported while the student has no daily_goals row; they are not written to the
// table.
constexpr int kDefaultQuestionsGoal = 10;
constexpr int kDefaultUrtGoal = 1;
constexpr std::size_t kMaxCommentCharacters = 4000;

// Safe to repeat, since each statement is IF NOT EXISTS. For the same reason, editing a column in
// kSchema does not alter a table that already exists in a store.
void ensureSchema(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
}

// Builds the error without throwing it; callers write the throw themselves.
RpcError badParameter(const std::string& key, const std::string& what) {
  return RpcError{400, "22023", "parameter " + key + " must be " + what};
}

// Both bounds are inclusive. A missing key, a text or a fraction such as 3.0 is refused rather
// than converted. The high bound must not be negative, because it is cast to unsigned below.
std::int64_t integerIn(const Json& params, const std::string& key, std::int64_t low,
                       std::int64_t high) {
  auto it = params.find(key);
  if (it == params.end() || !(it->is_number_integer() || it->is_number_unsigned())) {
    throw badParameter(key, "an integer");
  }
  // Compared as unsigned before the signed read: 18446744073709551615 would otherwise turn into -1
  // and be judged as that number.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(high)) {
    throw badParameter(key, "in " + std::to_string(low) + ".." + std::to_string(high));
  }
  const std::int64_t v = it->get<std::int64_t>();
  if (v < low || v > high) {
    throw badParameter(key, "in " + std::to_string(low) + ".." + std::to_string(high));
  }
  return v;
}

std::string textIn(const Json& params, const std::string& key, std::size_t maxCharacters) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string()) {
    throw badParameter(key, "a text");
  }
  const std::string& value = it->get_ref<const std::string&>();
  std::size_t characters = 0;
  for (unsigned char c : value) {
    // Counts UTF-8 characters, not bytes, by skipping continuation bytes of the form 10xxxxxx. An
    // "é" is C3 A9: C3 counts, A9 does not, so it adds 1.
    characters += (c & 0xC0) != 0x80 ? 1 : 0;
  }
  if (characters > maxCharacters) {
    throw badParameter(key, "at most " + std::to_string(maxCharacters) + " characters");
  }
  return value;
}

// The lease parameter, when given, is null or a text.
void checkLease(const Json& params) {
  auto it = params.find("p_admission_lease");
  if (it != params.end() && !it->is_null() && !it->is_string()) {
    throw badParameter("p_admission_lease", "null or a text");
  }
}

// Whole days by integer division: 86399 gives day 0 and 86400 gives day 1. Reading and writing
// progress must both use this number to meet on the same row.
std::int64_t today(const CallContext& context) {
  return context.nowSeconds / 86400;
}

Json gamificationProfile(CallContext& context) {
  ensureSchema(context.store);
  const DevUser& user = *context.user;
  const auto rows = context.store.query(
      "SELECT COALESCE(SUM(points), 0) FROM student_points WHERE user_id = ?", {user.id});
  // COALESCE turns the NULL sum of a student without awards into 0.
  const std::int64_t points = rows.empty() ? 0 : rows[0][0].get<std::int64_t>();
  std::vector<Row> names;
  // The students table is not part of kSchema, so the query can throw when it does not exist;
  // names then stays empty and the profile is still returned.
  try {
    names = context.store.query("SELECT name FROM students WHERE user_id = ?", {user.id});
  } catch (const std::exception&) {
    // No student record yet: the alias stays "Student".
  }
  const Json displayName = names.empty() ? Json(nullptr) : names[0][0];
  std::string alias = "Student";
  if (!names.empty() && names[0][0].is_string() && !names[0][0].get<std::string>().empty()) {
    const std::string& name = names[0][0].get_ref<const std::string&>();
    // Takes the first word: "Ana Maria" gives "Ana". Without a space, find returns npos and substr
    // keeps the whole name.
    alias = name.substr(0, name.find(' '));
  }
  try {
    // The alias the student chose for the leaderboard, once there is one.
    const auto chosen =
        context.store.query("SELECT alias FROM leaderboard_aliases WHERE user_id = ?", {user.id});
    if (!chosen.empty() && chosen[0][0].is_string()) {
      alias = chosen[0][0].get<std::string>();
    }
  } catch (const std::exception&) {
    // No alias chosen yet.
  }
  // The xp figure is derived on each read and not stored: 25 points show as 250 xp.
  return Json{{"student",
               {{"points", points},
                {"xp", points * 10},
                {"leaderboard_alias", alias},
                {"display_name", displayName},
                {"program_name", "Demonstration program"},
                {"academic_year_name", "Demonstration year"}}}};
}

// Progress is looked up by today's number, so a new day starts at 0 without any reset, and rows of
// earlier days stay in the table.
Json dailyGoalStatus(CallContext& context) {
  ensureSchema(context.store);
  const std::string& userId = context.user->id;
  const auto goals = context.store.query(
      "SELECT questions_target, urt_target FROM daily_goals WHERE user_id = ?", {userId});
  const auto progress = context.store.query(
      "SELECT questions, urt_tests FROM daily_goal_progress WHERE user_id = ? AND day = ?",
      {userId, today(context)});
  return Json{{"daily_goal_questions", goals.empty() ? Json(kDefaultQuestionsGoal) : goals[0][0]},
              {"daily_goal_urt_tests", goals.empty() ? Json(kDefaultUrtGoal) : goals[0][1]},
              {"today_questions_solved", progress.empty() ? Json(0) : progress[0][0]},
              {"today_urt_tests_completed", progress.empty() ? Json(0) : progress[0][1]}};
}

// Adds to today's row or creates it: with 7 questions stored, an increment of 3 gives 10. Either
// increment may be 0, so one counter can move alone. Running it twice counts twice, so repeats
// have to be stopped by the caller.
Json recordGoalProgress(CallContext& context, const Json& params) {
  const std::int64_t questions = integerIn(params, "p_questions_increment", 0, 1000);
  const std::int64_t urt = integerIn(params, "p_urt_tests_increment", 0, 1000);
  ensureSchema(context.store);
  context.store.execute(
      "INSERT INTO daily_goal_progress (user_id, day, questions, urt_tests) VALUES (?, ?, ?, ?) "
      "ON CONFLICT (user_id, day) DO UPDATE SET questions = questions + excluded.questions, "
      "urt_tests = urt_tests + excluded.urt_tests",
      {context.user->id, today(context), questions, urt});
  return dailyGoalStatus(context);
}

// Replaces both targets together, unlike the adding upsert for progress. The question target must
// be at least 1, while the urt target may be 0.
Json setDailyGoal(CallContext& context, const Json& params) {
  const std::int64_t questions = integerIn(params, "p_questions_target", 1, 200);
  const std::int64_t urt = integerIn(params, "p_urt_target", 0, 20);
  ensureSchema(context.store);
  context.store.execute(
      "INSERT INTO daily_goals (user_id, questions_target, urt_target) VALUES (?, ?, ?) "
      "ON CONFLICT (user_id) DO UPDATE SET questions_target = excluded.questions_target, "
      "urt_target = excluded.urt_target",
      {context.user->id, questions, urt});
  return dailyGoalStatus(context);
}

Json submitFeedback(CallContext& context, const Json& params) {
  const std::string submissionId = textIn(params, "p_submission_id", 200);
  // The id is half of the primary key, so empty ids would make a user's separate submissions
  // collide and all but the first be dropped.
  if (submissionId.empty()) {
    throw badParameter("p_submission_id", "a non-empty text");
  }
  const std::int64_t rating = integerIn(params, "p_rating", 1, 5);
  const std::string comment = textIn(params, "p_comment", kMaxCommentCharacters);
  const std::string source = textIn(params, "p_source", 100);
  const std::string version = textIn(params, "p_app_version", 100);
  const std::string runtime = textIn(params, "p_runtime", 100);
  const std::string platform = textIn(params, "p_platform", 100);
  auto contextParam = params.find("p_context");
  if (contextParam == params.end() || !contextParam->is_object()) {
    throw badParameter("p_context", "an object");
  }
  ensureSchema(context.store);
  // A repeated submission_id is ignored: the first rating and comment stay, and the caller still
  // gets success, so a retry is harmless.
  context.store.execute(
      "INSERT OR IGNORE INTO app_feedback (user_id, submission_id, rating, comment, source, "
      "app_version, runtime, platform, context, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
      {context.user->id, submissionId, rating, comment, source, version, runtime, platform,
       contextParam->dump(), context.nowSeconds});
  return Json{{"success", true}};
}

}  // namespace

// The first award for a key stands. A later call with the same user and key changes nothing, even
// with a different number of points.
void recordStudentPoints(DevStore& store, const std::string& userId, const std::string& key,
                         std::int64_t points, std::int64_t nowSeconds) {
  ensureSchema(store);
  store.execute(
      "INSERT OR IGNORE INTO student_points (user_id, award_key, points, created_at) VALUES (?, "
      "?, ?, ?)",
      {userId, key, points, nowSeconds});
}

void awardAnswerPoints(DevStore& store, const std::string& userId, const std::string& kind,
                       const std::string& questionId, const std::string& optionId,
                       std::int64_t nowSeconds) {
  const auto number = [](const std::string& text) -> std::int64_t {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12" gives 12, while "12a", an empty text or an overflowing
    // value gives 0.
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
  };
  const DemoQuestion* question = findDemoQuestion(number(questionId));
  if (!question) {
    return;
  }
  const bool right = isDemoOptionRight(question->id, number(optionId));
  // A wrong answer is stored too, with 0 points. As the key is built from kind and question, such
  // as "quiz:12", a later right answer under the same kind earns nothing.
  recordStudentPoints(store, userId, kind + ":" + questionId, right ? question->points : 0,
                      nowSeconds);
}

void registerGamificationProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "web_get_my_gamification_profile",
                 [](CallContext& context, const Json& params) {
                   checkLease(params);
                   return gamificationProfile(context);
                 });
  procedures.add("public", "get_gamification_profile",
                 [](CallContext& context, const Json&) { return gamificationProfile(context); });
  procedures.add("public", "get_my_daily_goal_status",
                 [](CallContext& context, const Json&) { return dailyGoalStatus(context); });
  procedures.add("public", "web_get_my_daily_goal_status",
                 [](CallContext& context, const Json& params) {
                   checkLease(params);
                   return dailyGoalStatus(context);
                 });
  procedures.add("public", "record_daily_goal_progress",
                 [](CallContext& context, const Json& params) {
                   // Wrapped because the increments add up: a resent call with 3 questions would
                   // otherwise count 6.
                   return onceByIdempotencyKey(context, "record_daily_goal_progress", params,
                                               [&] { return recordGoalProgress(context, params); });
                 });
  procedures.add("public", "set_my_daily_goal", setDailyGoal);
  procedures.add("public", "submit_student_app_feedback", submitFeedback);
}

}  // namespace lumora::devbackend
