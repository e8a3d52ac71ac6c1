/*
 * Runs timed exams that a student can enter once: it lists them, hands out the questions, saves
 * answers, takes submissions and shows results after their release. Times come from the call's
 * clock plus a stored offset that a test procedure can shift. An attempt goes from in_progress to
 * submitted through finish, which grades it, whether the student submits or the time runs out.
 * There is no timer: overdue attempts are closed by the next call that runs prepare. The exam
 * handlers hold one mutex for their whole run, and saving and submitting also need the session
 * token given out at the start.
 */
#include "devbackend/procedures/exam_procedures.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "devbackend/dev_crypto.h"
#include "devbackend/procedures/student_content_procedures.h"

namespace lumora::devbackend {
namespace {

// The unit is the microsecond. Stored times use it too, except in columns whose names say seconds
// or ms.
constexpr std::int64_t kSecond = 1'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// A submission is taken this long after the personal deadline (the network's delay).
constexpr std::int64_t kSubmitGrace = 60 * kSecond;

// exam_clock can hold one row, as its id must be 1. UNIQUE (exam_id, user_id) limits a student to
// one attempt per exam, and attemptFor relies on it when it takes the first row. answers is a JSON
// object from question id to option id. The score columns stay null until finish fills them.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS exam_clock (id INTEGER PRIMARY KEY CHECK (id = 1), offset_us "
    "INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS exams (id INTEGER PRIMARY KEY, title TEXT NOT NULL, instructions "
    "TEXT, subject TEXT NOT NULL, starts_at INTEGER NOT NULL, ends_at INTEGER NOT NULL, "
    "time_limit_seconds INTEGER NOT NULL, results_released_at INTEGER, max_focus_violations "
    "INTEGER NOT NULL, focus_grace_seconds INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS exam_questions (id INTEGER PRIMARY KEY, exam_id INTEGER NOT NULL, "
    "order_index INTEGER NOT NULL, question_text TEXT NOT NULL, points INTEGER NOT NULL, "
    "explanation TEXT)",
    "CREATE TABLE IF NOT EXISTS exam_options (id INTEGER PRIMARY KEY, question_id INTEGER NOT "
    "NULL, order_index INTEGER NOT NULL, option_text TEXT NOT NULL, is_correct INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS exam_attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, exam_id "
    "INTEGER NOT NULL, user_id TEXT NOT NULL, token_hash TEXT NOT NULL, started_at INTEGER NOT "
    "NULL, deadline_at INTEGER NOT NULL, answers TEXT NOT NULL DEFAULT '{}', status TEXT NOT "
    "NULL, submitted_at INTEGER, client_submitted_at TEXT, client_elapsed_ms INTEGER, "
    "auto_submitted INTEGER, blocked_by_focus INTEGER, focus_events TEXT, time_taken_seconds "
    "INTEGER, earned_points REAL, total_points REAL, score_percent REAL, UNIQUE (exam_id, "
    "user_id))",
};

struct DemoOption {
  const char* text;
  bool right;
};

struct DemoQuestion {
  const char* text;
  int points;
  const char* explanation;
  std::vector<DemoOption> options;
};

// The window and the release count from the moment of seeding, so the exams begin as one open, one
// upcoming and one closed, whatever the date. An empty releaseIn stores null, and the results then
// stay unreleased.
struct DemoExam {
  int id;
  const char* title;
  const char* instructions;
  const char* subject;
  std::int64_t startsIn;  // from the seeding time
  std::int64_t endsIn;
  int timeLimitSeconds;
  std::optional<std::int64_t> releaseIn;
  std::vector<DemoQuestion> questions;
};

// Written to the store just once, while the exams table is empty, so an edit here does not change
// a seeded store. seedExams takes the entry at index 2 as the closed exam, so the order matters.
const std::vector<DemoExam>& demoExams() {
  static const std::vector<DemoExam> exams = {
      {1,
       "Exam Day: Mechanics",
       "Answer all five questions. Take g = 10 m/s^2 where it is needed.",
       "physics",
       -10 * kMinute,
       2 * kHour,
       20 * 60,
       2 * kHour + 5 * kMinute,
       {{"A car speeds up from rest to 20 m/s in 4 s. What is its acceleration?",
         1,
         "a = change in speed / time = 20 / 4 = 5 m/s^2.",
         {{"4 m/s^2", false}, {"5 m/s^2", true}, {"16 m/s^2", false}, {"80 m/s^2", false}}},
        {"Which quantity is a vector?",
         1,
         "Displacement has a size and a direction; the others have a size only.",
         {{"Mass", false}, {"Time", false}, {"Displacement", true}, {"Energy", false}}},
        {"A 2 kg ball falls freely. What force does gravity exert on it?",
         2,
         "W = m g = 2 x 10 = 20 N.",
         {{"2 N", false}, {"10 N", false}, {"20 N", true}, {"200 N", false}}},
        {"The SI unit of work is the",
         1,
         "Work is force times distance: newton metres, named joules.",
         {{"watt", false}, {"joule", true}, {"newton", false}, {"pascal", false}}},
        {"A body moves at constant velocity. The resultant force on it is",
         1,
         "Newton's first law: no resultant force, no change of velocity.",
         {{"zero", true},
          {"in the direction of motion", false},
          {"against the motion", false},
          {"equal to its weight", false}}}}},
      {2,
       "Exam Day: Organic Chemistry",
       nullptr,
       "chemistry",
       2 * kHour,
       4 * kHour,
       30 * 60,
       std::nullopt,
       {{"Which functional group do alcohols carry?",
         1,
         "Alcohols carry the hydroxyl group, -OH.",
         {{"-COOH", false}, {"-OH", true}, {"-CHO", false}, {"-NH2", false}}},
        {"The general formula of the alkanes is",
         1,
         "Alkanes are saturated: CnH2n+2.",
         {{"CnH2n", false}, {"CnH2n-2", false}, {"CnH2n+2", true}}}}},
      {3,
       "Exam Day: Cell Biology",
       "Read each question carefully. Each question has one right answer.",
       "biology",
       -3 * kDay,
       -2 * kDay,
       15 * 60,
       -1 * kDay,
       {{"Which organelle releases energy from glucose?",
         1,
         "Aerobic respiration happens in the mitochondria.",
         {{"Ribosome", false}, {"Mitochondrion", true}, {"Nucleus", false}, {"Vacuole", false}}},
        {"Plant cells have, and animal cells lack, a",
         1,
         "The cellulose cell wall belongs to plant cells.",
         {{"cell membrane", false}, {"cell wall", true}, {"nucleus", false}, {"cytoplasm", false}}},
        {"Which process makes two identical daughter cells?",
         2,
         "Mitosis copies the chromosomes exactly.",
         {{"Meiosis", false}, {"Fertilisation", false}, {"Mitosis", true}}}}},
  };
  return exams;
}

// The demonstration students, who have sat the closed exam.
constexpr const char* kDemoStudents[] = {"student@lumora.dev", "google.student@lumora.dev"};

// Guards a whole handler, since reading an attempt, deciding and writing are separate statements.
// The mutex is not recursive: prepare and the other helpers expect it to be held and must not lock
// it again.
std::mutex& examMutex() {
  static std::mutex mutex;
  return mutex;
}

RpcError refusal(const std::string& message) {
  return RpcError{400, "P0001", message};
}

// Needs the exam_clock table, so the schema must have run first. Without a row the offset is 0.
std::int64_t clockOffset(DevStore& store) {
  const auto rows = store.query("SELECT offset_us FROM exam_clock WHERE id = 1");
  return rows.empty() ? 0 : rows[0][0].get<std::int64_t>();
}

std::int64_t examNow(const CallContext& context) {
  // A nowMicros of 0 counts as not given, and the clock then moves in whole seconds.
  const std::int64_t base = context.nowMicros ? context.nowMicros : context.nowSeconds * kSecond;
  return base + clockOffset(context.store);
}

Json timeJson(const Json& micros) {
  return micros.is_null() ? Json(nullptr) : Json(isoUtcMicros(micros.get<std::int64_t>()));
}

std::int64_t intParam(const Json& params, const char* key) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_number_integer()) {
    throw RpcError{400, "22023", std::string("parameter ") + key + " must be an integer"};
  }
  return it->get<std::int64_t>();
}

// A missing or non-text token becomes empty text, which checkToken refuses with the same message
// as a wrong one.
std::string tokenParam(const Json& params) {
  auto it = params.find("p_session_token");
  return it != params.end() && it->is_string() ? it->get<std::string>() : std::string();
}

struct Attempt {
  std::int64_t id = 0;
  std::int64_t examId = 0;
  std::string tokenHash;
  std::int64_t startedAt = 0;
  std::int64_t deadlineAt = 0;
  Json answers = Json::object();
  std::string status;
};

constexpr const char* kAttemptColumns =
    "SELECT id, exam_id, token_hash, started_at, deadline_at, answers, status FROM exam_attempts ";

// Reads by position, so these indexes and the column list in kAttemptColumns must change together.
Attempt attemptOf(const Row& row) {
  Attempt a;
  a.id = row[0].get<std::int64_t>();
  a.examId = row[1].get<std::int64_t>();
  a.tokenHash = row[2].get<std::string>();
  a.startedAt = row[3].get<std::int64_t>();
  a.deadlineAt = row[4].get<std::int64_t>();
  // The parse does not throw: damaged text ends up as an empty object, so the attempt can still be
  // closed and counts as unanswered.
  a.answers = Json::parse(row[5].get<std::string>(), nullptr, false);
  if (!a.answers.is_object()) {
    a.answers = Json::object();
  }
  a.status = row[6].get<std::string>();
  return a;
}

std::optional<Attempt> attemptFor(DevStore& store, std::int64_t examId, const std::string& user) {
  const auto rows = store.query(std::string(kAttemptColumns) + "WHERE exam_id = ? AND user_id = ?",
                                {examId, user});
  return rows.empty() ? std::nullopt : std::optional<Attempt>(attemptOf(rows[0]));
}

// The caller's own attempt; another student's id is the same as an unknown one.
Attempt ownAttempt(DevStore& store, std::int64_t attemptId, const std::string& user) {
  const auto rows =
      store.query(std::string(kAttemptColumns) + "WHERE id = ? AND user_id = ?", {attemptId, user});
  if (rows.empty()) {
    throw refusal("Exam attempt not found.");
  }
  return attemptOf(rows[0]);
}

// The row holds the SHA-256 of the token and not the token, so the one sent is hashed and the hex
// texts are compared. startAttempt gives the token out once and refuses a second entry, so another
// device of the same student without it can neither save nor submit.
void checkToken(const Attempt& attempt, const std::string& token) {
  if (token.empty() || !constantTimeEquals(toHex(sha256(token)), attempt.tokenHash)) {
    throw refusal("This exam session is no longer valid on this device.");
  }
}

// Option id to (question id, right) for one exam's questions.
struct ExamKey {
  std::map<std::int64_t, std::int64_t> points;  // question id -> points
  std::map<std::int64_t, std::pair<std::int64_t, bool>> options;
};

// Loads the marking key in two queries, so checking and grading need no query per answer.
ExamKey examKey(DevStore& store, std::int64_t examId) {
  ExamKey key;
  for (const Row& row :
       store.query("SELECT id, points FROM exam_questions WHERE exam_id = ?", {examId})) {
    key.points[row[0].get<std::int64_t>()] = row[1].get<std::int64_t>();
  }
  for (const Row& row : store.query(
           "SELECT o.id, o.question_id, o.is_correct FROM exam_options o JOIN exam_questions q ON "
           "q.id = o.question_id WHERE q.exam_id = ?",
           {examId})) {
    key.options[row[0].get<std::int64_t>()] = {row[1].get<std::int64_t>(),
                                               row[2].get<std::int64_t>() != 0};
  }
  return key;
}

// The answers as stored: only this exam's questions, each with one of its own options.
Json checkedAnswers(const Json& answers, const ExamKey& key) {
  if (!answers.is_object()) {
    throw RpcError{400, "22023", "parameter p_answers must be an object"};
  }
  Json out = Json::object();
  // One bad entry refuses the whole object. With the seeded ids, question "101" with option 1012
  // passes: 101 belongs to exam 1, and 1012 is one of its options.
  for (auto it = answers.begin(); it != answers.end(); ++it) {
    std::int64_t questionId = 0;
    const std::string& text = it.key();
    // from_chars stops at the first character that does not fit, so the end is compared as well:
    // 12x parses as 12 but is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), questionId);
    // null is not an integer, so an unanswered question has to be left out, not sent as null.
    if (ec != std::errc() || end != text.data() + text.size() || !key.points.count(questionId) ||
        !it.value().is_number_integer()) {
      throw RpcError{400, "22023", "p_answers names a question of another exam"};
    }
    auto option = key.options.find(it.value().get<std::int64_t>());
    if (option == key.options.end() || option->second.first != questionId) {
      throw RpcError{400, "22023", "p_answers names an option of another question"};
    }
    out[text] = it.value();
  }
  return out;
}

// Grades the attempt's answers and marks it submitted at `at` (server time).
void finish(DevStore& store, const Attempt& attempt, const Json& answers, std::int64_t at,
            const Json& extra) {
  const ExamKey key = examKey(store, attempt.examId);
  double earned = 0, total = 0;
  // Runs over the exam's questions, not over the answers, so a blank still adds to the total and
  // counts against the student.
  for (const auto& [questionId, points] : key.points) {
    total += static_cast<double>(points);
    auto chosen = answers.find(std::to_string(questionId));
    if (chosen != answers.end() && chosen->is_number_integer()) {
      // The option must belong to this question and be right; another value earns nothing and
      // raises no error here.
      auto option = key.options.find(chosen->get<std::int64_t>());
      if (option != key.options.end() && option->second.first == questionId &&
          option->second.second) {
        earned += static_cast<double>(points);
      }
    }
  }
  // In exam 1, with 1 + 1 + 2 + 1 + 1 = 6 points, missing just the 2-point question gives 4 / 6 *
  // 100 = 66.67. An exam without questions scores 0.
  const double score = total > 0 ? earned / total * 100.0 : 0.0;
  // The time taken stops at the deadline even when the submission arrives in the grace period: 30
  // s late after a full 20 minutes still gives 1200 s, while submitted_at keeps the real moment.
  // Adding half a second rounds to the nearest second, so 90.6 s becomes 91.
  const std::int64_t taken =
      (std::min(at, attempt.deadlineAt) - attempt.startedAt + kSecond / 2) / kSecond;
  // extra carries what the client reported; keys left out fall back to null, 0 or an empty list.
  // The id alone selects the row, so callers must have settled ownership and state before.
  store.execute(
      "UPDATE exam_attempts SET answers = ?, status = 'submitted', submitted_at = ?, "
      "client_submitted_at = ?, client_elapsed_ms = ?, auto_submitted = ?, blocked_by_focus = ?, "
      "focus_events = ?, time_taken_seconds = ?, earned_points = ?, total_points = ?, "
      "score_percent = ? WHERE id = ?",
      {answers.dump(), at, extra.value("client_submitted_at", Json(nullptr)),
       extra.value("client_elapsed_ms", Json(nullptr)), extra.value("auto_submitted", Json(0)),
       extra.value("blocked_by_focus", Json(0)), extra.value("focus_events", Json("[]")),
       std::max<std::int64_t>(0, taken), earned, total, score, attempt.id});
}

// An attempt left open past its last moment ends with its saved answers.
void finishAbandoned(DevStore& store, std::int64_t now) {
  // The same limit as in submitAttempt: at exactly deadline plus grace an attempt may still be
  // submitted and is not closed here. The query has no user, so one student's call also closes the
  // overdue attempts of others.
  const auto rows = store.query(
      std::string(kAttemptColumns) + "WHERE status = 'in_progress' AND deadline_at + ? < ?",
      {kSubmitGrace, now});
  for (const Row& row : rows) {
    const Attempt a = attemptOf(row);
    // Graded as of the deadline, not of the call that happened to notice it. client_submitted_at
    // stays null, which submitAttempt later looks at.
    finish(store, a, a.answers, a.deadlineAt, Json{{"auto_submitted", 1}});
  }
}

void seedExams(DevStore& store, std::int64_t now) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
  // One exam row is enough to count as seeded. Without this return a second call would insert the
  // same ids again and fail.
  if (!store.query("SELECT id FROM exams LIMIT 1").empty()) {
    return;
  }
  std::int64_t questionId = 0, optionId = 0;
  for (const DemoExam& exam : demoExams()) {
    store.execute(
        "INSERT INTO exams (id, title, instructions, subject, starts_at, ends_at, "
        "time_limit_seconds, results_released_at, max_focus_violations, focus_grace_seconds) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 3, 3)",
        {exam.id, exam.title, exam.instructions ? Json(exam.instructions) : Json(nullptr),
         exam.subject, now + exam.startsIn, now + exam.endsIn, exam.timeLimitSeconds,
         exam.releaseIn ? Json(now + *exam.releaseIn) : Json(nullptr)});
    int order = 0;
    for (const DemoQuestion& q : exam.questions) {
      // Question 2 of exam 1 gets 1 * 100 + 2 = 102, and its third option 102 * 10 + 3 = 1023. The
      // counters restart per exam and per question. The remainders keep ids distinct for up to 100
      // questions in an exam and 10 options in a question.
      const std::int64_t qid = exam.id * 100 + (++questionId % 100);
      store.execute(
          "INSERT INTO exam_questions (id, exam_id, order_index, question_text, points, "
          "explanation) VALUES (?, ?, ?, ?, ?, ?)",
          {qid, exam.id, order++, q.text, q.points, q.explanation});
      int optionOrder = 0;
      for (const DemoOption& o : q.options) {
        store.execute(
            "INSERT INTO exam_options (id, question_id, order_index, option_text, is_correct) "
            "VALUES (?, ?, ?, ?, ?)",
            {qid * 10 + (++optionId % 10), qid, optionOrder++, o.text, o.right ? 1 : 0});
      }
      optionId = 0;
    }
    questionId = 0;
  }
  // The demonstration students sat the closed exam: one all right, one with a slip.
  const DemoExam& closed = demoExams()[2];
  // Counts the students actually found: if the first address has no user, the second student is
  // the one with full marks.
  int slip = 0;
  for (const char* email : kDemoStudents) {
    const auto user = store.userByEmail(email);
    if (!user) {
      continue;
    }
    const std::int64_t started = now + closed.startsIn + kHour;
    // The random token is hashed and dropped, so no client holds one for this attempt. The row
    // starts as in_progress because finish updates an existing row.
    store.execute(
        "INSERT INTO exam_attempts (exam_id, user_id, token_hash, started_at, deadline_at, status) "
        "VALUES (?, ?, ?, ?, ?, 'in_progress')",
        {closed.id, user->id, toHex(sha256(randomToken())), started,
         started + closed.timeLimitSeconds * kSecond});
    const Attempt attempt = *attemptFor(store, closed.id, user->id);
    Json answers = Json::object();
    bool first = true;
    for (const Row& q : store.query(
             "SELECT id FROM exam_questions WHERE exam_id = ? ORDER BY order_index", {closed.id})) {
      // The second student misses the first question.
      const bool wrong = slip == 1 && first;
      first = false;
      // For the slip the query asks for a wrong option instead. In exam 3 that loses 1 of 4
      // points, so the score is 75.
      const auto options = store.query(
          "SELECT id FROM exam_options WHERE question_id = ? AND is_correct = ? ORDER BY "
          "order_index LIMIT 1",
          {q[0], wrong ? 0 : 1});
      if (!options.empty()) {
        answers[std::to_string(q[0].get<std::int64_t>())] = options[0][0];
      }
    }
    // Nine minutes is within the 15-minute limit and gives 540 s taken.
    finish(store, attempt, answers, started + 9 * kMinute, Json{{"auto_submitted", 0}});
    ++slip;
  }
}

// Everything an exam call starts from: the tables, the demonstration exams, the clock.
std::int64_t prepare(CallContext& context) {
  // The order counts. examNow reads exam_clock, so the tables come first, and the exams are seeded
  // with that same shifted time. Closing overdue attempts before returning means that the handler
  // sees them as submitted.
  for (const char* statement : kSchema) {
    context.store.execute(statement);
  }
  const std::int64_t now = examNow(context);
  seedExams(context.store, now);
  finishAbandoned(context.store, now);
  return now;
}

Json examsList(CallContext& context) {
  std::lock_guard lock(examMutex());
  const std::int64_t now = prepare(context);
  // The user is tested in the join condition and not in a WHERE, so an exam the student has not
  // entered still gives a row, with nulls from the attempt.
  const auto rows = context.store.query(
      "SELECT e.id, e.title, e.instructions, e.subject, e.starts_at, e.ends_at, "
      "e.time_limit_seconds, (SELECT COUNT(*) FROM exam_questions q WHERE q.exam_id = e.id), "
      "e.results_released_at, a.status, a.deadline_at, a.score_percent, a.id FROM exams e LEFT "
      "JOIN exam_attempts a ON a.exam_id = e.id AND a.user_id = ? ORDER BY e.starts_at, e.id",
      {context.user->id});
  Json exams = Json::array();
  for (const Row& row : rows) {
    // Needs both the release time and a submitted attempt. The score is in the row as soon as the
    // attempt is graded, so this flag is what holds it back below.
    const bool released =
        !row[8].is_null() && row[8].get<std::int64_t>() <= now && row[9] == Json("submitted");
    std::string status;
    // An existing attempt decides the status before the access window does, so a student who is
    // still writing sees in_progress. The bounds match startAttempt: at the exact start the exam
    // is available, at the exact end it is closed.
    if (!row[9].is_null()) {
      status = released ? "results_released" : row[9].get<std::string>();
    } else if (now < row[4].get<std::int64_t>()) {
      status = "upcoming";
    } else {
      status = now < row[5].get<std::int64_t>() ? "available" : "closed";
    }
    Json entry{{"id", row[0]},
               {"title", row[1]},
               {"instructions", row[2]},
               {"subject", row[3]},
               {"starts_at", timeJson(row[4])},
               {"ends_at", timeJson(row[5])},
               {"time_limit_seconds", row[6]},
               {"question_count", row[7]},
               {"results_released_at", timeJson(row[8])},
               {"results_released", released},
               {"availability_status", status},
               {"attempt_id", row[12]},
               {"attempt_deadline_at", timeJson(row[10])},
               {"score_percent", released ? row[11] : Json(nullptr)},
               {"rank", nullptr}};
    if (released) {
      // Counts the better scores and adds one, so equal scores share a rank: 100, 75, 75 and 50
      // give 1, 2, 2 and 4. Attempts still in progress are left out.
      const auto rank = context.store.query(
          "SELECT 1 + COUNT(*) FROM exam_attempts WHERE exam_id = ? AND status = 'submitted' AND "
          "score_percent > ?",
          {row[0], row[11]});
      entry["rank"] = rank[0][0];
    }
    exams.push_back(std::move(entry));
  }
  return Json{{"server_now", isoUtcMicros(now)}, {"exams", exams}};
}

// Entering is final: this call creates the attempt, starts its time and gives out the questions
// and the token together. The checks come before the insert, so a refused call does not use up the
// student's one entry.
Json startAttempt(CallContext& context, const Json& params) {
  std::lock_guard lock(examMutex());
  const std::int64_t now = prepare(context);
  const std::int64_t examId = intParam(params, "p_exam_id");
  const auto exams = context.store.query(
      "SELECT title, instructions, subject, starts_at, ends_at, time_limit_seconds, "
      "results_released_at, max_focus_violations, focus_grace_seconds FROM exams WHERE id = ?",
      {examId});
  if (exams.empty()) {
    throw refusal("Exam not found.");
  }
  const Row& exam = exams[0];
  // Tested before the window, so a student who comes back after the end is told of the earlier
  // entry and not of the closing.
  if (attemptFor(context.store, examId, context.user->id)) {
    throw refusal(
        "You have already entered this exam. Each exam can be entered only once, and its "
        "questions cannot be fetched again.");
  }
  if (now < exam[3].get<std::int64_t>()) {
    throw refusal("This exam has not opened yet.");
  }
  const std::int64_t endsAt = exam[4].get<std::int64_t>();
  if (now >= endsAt) {
    throw refusal("The access window of this exam has closed.");
  }
  // The personal deadline does not pass the end of the exam. Entering exam 1 ten minutes before it
  // closes leaves 10 minutes, not the 20 of its limit.
  const std::int64_t deadline = std::min(now + exam[5].get<std::int64_t>() * kSecond, endsAt);
  // The plain token goes out in this reply alone; the row gets its hash.
  const std::string token = randomToken();
  context.store.execute(
      "INSERT INTO exam_attempts (exam_id, user_id, token_hash, started_at, deadline_at, status) "
      "VALUES (?, ?, ?, ?, ?, 'in_progress')",
      {examId, context.user->id, toHex(sha256(token)), now, deadline});
  // Read back for the id that the insert assigned.
  const Attempt attempt = *attemptFor(context.store, examId, context.user->id);

  Json questions = Json::array();
  for (const Row& q : context.store.query(
           "SELECT id, order_index, question_text, points FROM exam_questions WHERE exam_id = ? "
           "ORDER BY order_index, id",
           {examId})) {
    Json options = Json::array();
    for (const Row& o : context.store.query(
             "SELECT id, option_text FROM exam_options WHERE question_id = ? ORDER BY "
             "order_index, id",
             {q[0]})) {
      // The right option stays on the server until the results are released.
      options.push_back({{"id", o[0]}, {"option_text", o[1]}, {"option_image", nullptr}});
    }
    questions.push_back({{"id", q[0]},
                         {"order_index", q[1]},
                         {"question_text", q[2]},
                         {"question_image", nullptr},
                         {"points", q[3]},
                         {"options", options}});
  }
  // server_now and the deadline come from the same clock, so a client can count down from their
  // difference without relying on its own time.
  return Json{{"attempt_id", attempt.id},
              {"attempt_session_token", token},
              {"server_now", isoUtcMicros(now)},
              {"started_at", isoUtcMicros(now)},
              {"server_deadline_at", isoUtcMicros(deadline)},
              {"exam_ends_at", isoUtcMicros(endsAt)},
              {"exam",
               {{"id", examId},
                {"title", exam[0]},
                {"subject", exam[2]},
                {"instructions", exam[1]},
                {"time_limit_seconds", exam[5]},
                {"max_focus_violations", exam[7]},
                {"focus_grace_seconds", exam[8]},
                {"results_released_at", timeJson(exam[6])}}},
              {"questions", questions}};
}

// Replaces the saved answers as a whole, so the client must send its full set each time; an empty
// object clears them. If no submission arrives in time, these are the answers that get graded.
Json saveProgress(CallContext& context, const Json& params) {
  std::lock_guard lock(examMutex());
  const std::int64_t now = prepare(context);
  // Read after prepare, which may just have closed this very attempt; the status test below then
  // refuses the save.
  const Attempt attempt =
      ownAttempt(context.store, intParam(params, "p_attempt_id"), context.user->id);
  checkToken(attempt, tokenParam(params));
  if (attempt.status != "in_progress") {
    throw refusal("This exam attempt was already submitted.");
  }
  // Saving has no grace period, unlike submitting: in the minute after the deadline a submission
  // is taken but a save is refused.
  if (now > attempt.deadlineAt) {
    throw refusal("Your exam time is over; answers can no longer be saved.");
  }
  // A missing p_answers arrives as null and is refused by checkedAnswers, so it does not wipe what
  // was saved.
  const Json answers = checkedAnswers(params.value("p_answers", Json(nullptr)),
                                      examKey(context.store, attempt.examId));
  context.store.execute("UPDATE exam_attempts SET answers = ? WHERE id = ?",
                        {answers.dump(), attempt.id});
  return Json{{"saved", true}, {"saved_at", isoUtcMicros(now)}};
}

// Builds the reply from the stored row and not from the request, so a retry reports the times of
// the first submission. The row must exist, as its first result is read without a test.
Json submitAnswer(CallContext& context, std::int64_t attemptId) {
  const auto rows = context.store.query(
      "SELECT submitted_at, client_submitted_at, time_taken_seconds FROM exam_attempts WHERE id "
      "= ?",
      {attemptId});
  return Json{{"submitted", true},
              {"status", "submitted"},
              {"window_closed", false},
              {"attempt_id", attemptId},
              {"submitted_at", timeJson(rows[0][0])},
              {"client_submitted_at", rows[0][1]},
              {"time_taken_seconds", rows[0][2]}};
}

// Ends in one of three ways: the stored reply for a repeat, a refusal when the time is over, or
// grading of the answers sent, which replace the saved ones. Ownership and token are tested before
// each of them.
Json submitAttempt(CallContext& context, const Json& params) {
  std::lock_guard lock(examMutex());
  const std::int64_t attemptId = intParam(params, "p_attempt_id");
  // Checked before an abandoned attempt is closed, so a late submission reads as late.
  for (const char* statement : kSchema) {
    context.store.execute(statement);
  }
  const std::int64_t now = examNow(context);
  const Attempt attempt = ownAttempt(context.store, attemptId, context.user->id);
  checkToken(attempt, tokenParam(params));
  if (attempt.status == "submitted") {
    const auto byClient = context.store.query(
        "SELECT client_submitted_at IS NOT NULL FROM exam_attempts WHERE id = ?", {attempt.id});
    // A client time in the row shows that a submission closed it. An attempt closed by
    // finishAbandoned has none and goes on to the refusal below.
    if (byClient[0][0] != Json(0)) {
      // A retry of a submission that was taken: the same answer again.
      return submitAnswer(context, attempt.id);
    }
  }
  // With a deadline at 10:00:00, a submission at 10:00:45 is taken and one at 10:01:01 is refused.
  // prepare then closes the attempt with its saved answers, if that has not happened yet, before
  // the message says so.
  if (attempt.status == "submitted" || now > attempt.deadlineAt + kSubmitGrace) {
    prepare(context);
    throw refusal("The time for this exam is over; your last saved answers were submitted.");
  }
  const Json answers = checkedAnswers(params.value("p_answers", Json(nullptr)),
                                      examKey(context.store, attempt.examId));
  const Json focus = params.value("p_focus_events", Json::array());
  // A missing flag, or one that is not a boolean, counts as 0 and does not refuse the submission.
  auto flag = [&params](const char* key) {
    auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>() ? 1 : 0;
  };
  Json extra{{"client_submitted_at", params.value("p_client_submitted_at", Json(nullptr))},
             {"client_elapsed_ms", params.value("p_client_elapsed_ms", Json(nullptr))},
             {"auto_submitted", flag("p_auto_submitted")},
             {"blocked_by_focus", flag("p_blocked_by_focus")},
             {"focus_events", (focus.is_array() ? focus : Json::array()).dump()}};
  // A value of the wrong type is dropped to null, so a bad client clock report does not cost the
  // student the submission. The same goes for the elapsed time below.
  if (!extra["client_submitted_at"].is_string()) {
    extra["client_submitted_at"] = nullptr;
  }
  if (!extra["client_elapsed_ms"].is_number_integer()) {
    extra["client_elapsed_ms"] = nullptr;
  }
  finish(context.store, attempt, answers, now, extra);
  return submitAnswer(context, attempt.id);
}

Json examResult(CallContext& context, const Json& params) {
  std::lock_guard lock(examMutex());
  const std::int64_t now = prepare(context);
  const std::int64_t examId = intParam(params, "p_exam_id");
  const auto exams = context.store.query(
      "SELECT id, title, subject, results_released_at FROM exams WHERE id = ?", {examId});
  if (exams.empty()) {
    throw refusal("Exam not found.");
  }
  // prepare has already closed overdue attempts, so a student who ran out of time gets a result
  // too.
  const auto attempt = attemptFor(context.store, examId, context.user->id);
  if (!attempt || attempt->status != "submitted") {
    throw refusal("You have no submitted attempt for this exam.");
  }
  if (exams[0][3].is_null() || exams[0][3].get<std::int64_t>() > now) {
    throw refusal("Results for this exam have not been released yet.");
  }
  const auto rows = context.store.query(
      "SELECT score_percent, earned_points, total_points, time_taken_seconds, submitted_at, "
      "client_submitted_at FROM exam_attempts WHERE id = ?",
      {attempt->id});
  const Row& a = rows[0];
  // One row with two counts: the place, worked out as in examsList, and the number of submitted
  // attempts, the caller's own included.
  const auto rank = context.store.query(
      "SELECT 1 + (SELECT COUNT(*) FROM exam_attempts WHERE exam_id = ? AND status = "
      "'submitted' AND score_percent > ?), (SELECT COUNT(*) FROM exam_attempts WHERE exam_id = ? "
      "AND status = 'submitted')",
      {examId, a[0], examId});
  Json review = Json::array();
  for (const Row& q : context.store.query(
           "SELECT id, question_text, points, explanation FROM exam_questions WHERE exam_id = ? "
           "ORDER BY order_index, id",
           {examId})) {
    const std::string key = std::to_string(q[0].get<std::int64_t>());
    // An unanswered question gives null, which equals no option id, so it shows as not correct
    // with 0 points.
    const Json selected = attempt->answers.value(key, Json(nullptr));
    Json options = Json::array();
    bool right = false;
    for (const Row& o : context.store.query(
             "SELECT id, option_text, is_correct FROM exam_options WHERE question_id = ? ORDER "
             "BY order_index, id",
             {q[0]})) {
      // The review is worked out anew from the stored answers and options, while the totals come
      // from the row that finish wrote. Changing the questions after grading would let the two
      // differ.
      const bool correct = o[2].get<std::int64_t>() != 0;
      right = right || (correct && selected == o[0]);
      options.push_back({{"id", o[0]}, {"option_text", o[1]}, {"is_correct", correct}});
    }
    review.push_back({{"id", q[0]},
                      {"question_text", q[1]},
                      {"question_image", nullptr},
                      {"explanation", q[3]},
                      {"points", q[2]},
                      {"earned_points", right ? q[2] : Json(0)},
                      {"max_points", q[2]},
                      {"selected_option_id", selected},
                      {"is_correct", right},
                      {"options", options}});
  }
  return Json{{"exam", {{"id", exams[0][0]}, {"title", exams[0][1]}, {"subject", exams[0][2]}}},
              {"attempt",
               {{"score_percent", a[0]},
                {"earned_points", a[1]},
                {"total_points", a[2]},
                {"rank", rank[0][0]},
                {"ranked_count", rank[0][1]},
                {"time_taken_seconds", a[3]},
                {"submitted_at", timeJson(a[4])},
                {"client_submitted_at", a[5]}}},
              {"review", review}};
}

}  // namespace

std::string isoUtcMicros(std::int64_t micros) {
  std::int64_t days = micros / kDay;
  std::int64_t rest = micros % kDay;
  // Division truncates toward zero, so times before 1970 leave a negative rest. For -1 the day
  // goes from 0 to -1 and the rest becomes a day less one microsecond, which prints as
  // 1969-12-31T23:59:59.999999Z.
  if (rest < 0) {
    rest += kDay;
    --days;
  }
  // Civil date of a day count (proleptic Gregorian).
  std::int64_t z = days + 719468;
  // The shift above starts the count at 1 March of year 0, so the leap day falls at the end of a
  // year. An era is 400 years, or 146097 days. 1 January 1970 has z = 719468, which gives era 4
  // and day 135080 of that era.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing by 365: (135080 - 92 + 3 - 0) / 365 = 369. The day of
  // that year is then 135080 - 134774 = 306, counted from 1 March.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them make up 153 days. Day 306 gives mp = 1532 / 153
  // = 10, then d = 306 - 306 + 1 = 1 and m = 10 - 9 = 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March year that began before them, so they need one more:
  // 369 + 1600 + 1 = 1970.
  const std::int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  const std::int64_t seconds = rest / kSecond;
  const std::int64_t sub = rest % kSecond;
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lld",
                static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                static_cast<long long>(seconds % 60), static_cast<long long>(sub / 1000));
  std::string out = buffer;
  // Whole milliseconds keep three digits and other times get six: 2000 microseconds print as .002,
  // and 1500 as .001500.
  if (sub % 1000 != 0) {
    std::snprintf(buffer, sizeof buffer, "%03lld", static_cast<long long>(sub % 1000));
    out += buffer;
  }
  return out + "Z";
}

void registerExamProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "get_my_exams_json",
                 [](CallContext& context, const Json&) { return examsList(context); });
  procedures.add("public", "start_sa_exam_attempt", startAttempt);
  procedures.add("public", "save_sa_exam_attempt_progress", saveProgress);
  procedures.add("public", "submit_sa_exam_attempt", submitAttempt);
  procedures.add("public", "get_sa_exam_result_json", examResult);
}

// Separate from the regular registration, so these two procedures exist only where the setup calls
// this function as well.
void registerExamTestProcedures(ProcedureRegistry& procedures) {
  procedures.add("public", "dev_advance_clock", [](CallContext& context, const Json& params) {
    std::lock_guard lock(examMutex());
    auto it = params.find("p_seconds");
    if (it == params.end() || !it->is_number()) {
      throw RpcError{400, "22023", "parameter p_seconds must be a number"};
    }
    const double seconds = it->get<double>();
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // bound also keeps the product with a million well within 64 bits.
    if (!(seconds >= -1e9 && seconds <= 1e9)) {
      throw RpcError{400, "22023", "parameter p_seconds is out of range"};
    }
    // clockOffset reads a table, so the tables must exist even if this is the first exam call.
    // prepare is not run here, so seeding and the closing of overdue attempts wait for the next
    // exam call, which sees the shifted time.
    for (const char* statement : kSchema) {
      context.store.execute(statement);
    }
    // Shifts add up: 60 and then 30 leave the clock 90 s ahead, and a negative value moves it
    // back. Fractions count, so 1.5 adds 1500000 microseconds.
    const std::int64_t offset =
        clockOffset(context.store) + static_cast<std::int64_t>(seconds * kSecond);
    context.store.execute(
        "INSERT INTO exam_clock (id, offset_us) VALUES (1, ?) ON CONFLICT (id) DO UPDATE SET "
        "offset_us = excluded.offset_us",
        {offset});
    return Json{{"server_now", isoUtcMicros(examNow(context))}};
  });
  procedures.add("public", "dev_set_my_feature", [](CallContext& context, const Json& params) {
    auto key = params.find("p_key");
    auto enabled = params.find("p_enabled");
    if (key == params.end() || !key->is_string() || enabled == params.end() ||
        !enabled->is_boolean()) {
      throw RpcError{400, "22023", "parameters p_key (text) and p_enabled (boolean) are required"};
    }
    seedStudentContent(context.store);
    // A second call for the same user and key replaces the earlier setting. The user comes from
    // the context and not from the parameters, so the change concerns the caller alone.
    context.store.execute(
        "INSERT INTO student_feature_overrides (user_id, key, enabled) VALUES (?, ?, ?) ON "
        "CONFLICT (user_id, key) DO UPDATE SET enabled = excluded.enabled",
        {context.user->id, key->get<std::string>(), enabled->get<bool>() ? 1 : 0});
    return Json{{"key", *key}, {"enabled", *enabled}};
  });
}

}  // namespace lumora::devbackend
