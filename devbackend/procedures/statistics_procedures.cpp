/*
 * Answers a student's statistics and the points leaderboard from the development store. attemptsOf
 * gathers the caller's multiple-choice, passage and essay rows into one list, which overview,
 * legacyLists and events each shape into their own JSON. The leaderboard ranks fixed rivals
 * together with the caller, and setAlias applies the alias rules before storing a new name. The
 * handlers read context.user without a check, so they must be registered as procedures that need a
 * session. ownAlias creates the alias table, so it has to run before other alias queries.
 */
#include "devbackend/procedures/statistics_procedures.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "devbackend/procedures/attempt_procedures.h"
#include "devbackend/procedures/question_bank_content.h"

namespace lumora::devbackend {
namespace {

// UNIQUE compares text exactly, so "Photon" and "photon" could both be stored; setAlias does the
// caseless check itself.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS leaderboard_aliases (user_id TEXT PRIMARY KEY, alias TEXT NOT "
    "NULL UNIQUE, changed_at INTEGER NOT NULL)",
};

constexpr std::int64_t kCooldownSeconds = 7 * 86400;
constexpr int kSeriesDays = 14;

struct DemoRival {
  const char* alias;
  std::int64_t points;
};

constexpr DemoRival kRivals[] = {
    {"QuantumScholar", 1840}, {"Nova_Learner", 1525}, {"MathWizard", 1210}, {"Curie Fan", 980},
    {"Atlas-7", 720},         {"Photon", 455},        {"Lambda Lion", 260}, {"Early Bird", 90},
};

// One answer in the form the reports share. subject holds a display name, not a slug, and
// createdAt is in seconds since 1970.
struct Attempt {
  std::string kind;  // "test", "urt", "essay"
  std::string questionId;
  std::string subject;
  bool correct = false;
  std::int64_t createdAt = 0;
};

void ensureSchema(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
}

// A missing, null or text lease passes and its value is not used; a number, for instance, is
// refused with status 400.
void checkLease(const Json& params) {
  auto it = params.find("p_admission_lease");
  if (it != params.end() && !it->is_null() && !it->is_string()) {
    throw RpcError{400, "22023", "parameter p_admission_lease must be null or a text"};
  }
}

std::string isoUtc(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buffer;
}

// day counts whole days since 1970-01-01, so day 1 becomes second 86400 and gives "1970-01-02".
std::string isoDay(std::int64_t day) {
  return isoUtc(day * 86400).substr(0, 10);
}

// Falls back to the slug with a capital first letter when the row or the whole table is absent:
// "physics" becomes "Physics".
std::string subjectName(DevStore& store, const std::string& slug) {
  try {
    const auto rows = store.query("SELECT name_en FROM subjects WHERE slug = ?", {slug});
    if (!rows.empty() && rows[0][0].is_string()) {
      return rows[0][0].get<std::string>();
    }
  } catch (const std::exception&) {
    // No subject table yet: the slug serves.
  }
  std::string name = slug;
  if (!name.empty()) {
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  }
  return name;
}

// The subject slug of every demonstration question, multiple-choice and passage alike.
const std::map<std::int64_t, std::string>& questionSubjects() {
  // Built on the first call and kept until the program ends. If an id were in both lists, the
  // passage's subject would win.
  static const std::map<std::int64_t, std::string> subjects = [] {
    std::map<std::int64_t, std::string> m;
    for (const DemoTest& test : demoCatalogue().tests) {
      for (const DemoQuestion& q : test.questions) {
        m[q.id] = test.subject;
      }
    }
    for (const DemoPassage& passage : demoCatalogue().passages) {
      for (const DemoQuestion& q : passage.questions) {
        m[q.id] = passage.subject;
      }
    }
    return m;
  }();
  return subjects;
}

// A value that is not a text, does not start with a number or overflows yields 0 instead of an
// error.
std::int64_t idOf(const Json& text) {
  try {
    return text.is_string() ? std::stoll(text.get<std::string>()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

// Returns three runs, tests, then passages, then essays, so the list as a whole is not ordered by
// time. Repeated answers to a question are not merged.
std::vector<Attempt> attemptsOf(CallContext& context) {
  ensureAttemptTables(context.store);
  std::vector<Attempt> attempts;
  const std::string& user = context.user->id;
  std::map<std::string, std::string> names;
  // Caches names by slug, so a subject costs one lookup however many attempts it has. A question
  // outside the catalogue is filed under "General".
  auto nameOf = [&](std::int64_t questionId) {
    const auto it = questionSubjects().find(questionId);
    const std::string slug = it == questionSubjects().end() ? std::string() : it->second;
    if (slug.empty()) {
      return std::string("General");
    }
    auto known = names.find(slug);
    if (known == names.end()) {
      known = names.emplace(slug, subjectName(context.store, slug)).first;
    }
    return known->second;
  };
  for (const Row& row : context.store.query(
           "SELECT question_id, option_id, created_at FROM test_attempts WHERE user_id = ? "
           "ORDER BY created_at, rowid",
           {user})) {
    const std::int64_t q = idOf(row[0]);
    attempts.push_back({"test", row[0].get<std::string>(), nameOf(q),
                        isDemoOptionRight(q, idOf(row[1])), row[2].get<std::int64_t>()});
  }
  for (const Row& row : context.store.query(
           "SELECT question_id, selected_option_id, created_at FROM urt_attempts WHERE user_id = "
           "? ORDER BY id",
           {user})) {
    const std::int64_t q = idOf(row[0]);
    attempts.push_back({"urt", row[0].get<std::string>(), nameOf(q),
                        isDemoOptionRight(q, idOf(row[1])), row[2].get<std::int64_t>()});
  }
  try {
    for (const Row& row : context.store.query(
             "SELECT question_id, is_correct, created_at FROM essay_attempts WHERE user_id = ? "
             "ORDER BY attempt_id",
             {user})) {
      attempts.push_back({"essay", std::to_string(row[0].get<std::int64_t>()), "Essays",
                          row[1].get<std::int64_t>() != 0, row[2].get<std::int64_t>()});
    }
  } catch (const std::exception&) {
    // No grading yet.
  }
  return attempts;
}

Json attemptJson(const Attempt& a) {
  return Json{{"question_id", a.questionId},
              {"subject", a.subject},
              {"is_correct", a.correct},
              {"created_at", isoUtc(a.createdAt)}};
}

// Totals and subjects cover all attempts, while the daily series covers only the last 14 days.
// Subjects appear in the order in which attemptsOf first yields them.
Json overview(CallContext& context, const Json& params) {
  checkLease(params);
  const std::vector<Attempt> attempts = attemptsOf(context);
  std::int64_t correct = 0;
  struct Counts {
    std::int64_t solved = 0, correct = 0;
  };
  std::vector<std::pair<std::string, Counts>> subjects;
  const std::int64_t today = context.nowSeconds / 86400;
  std::map<std::int64_t, Counts> days;
  for (const Attempt& a : attempts) {
    correct += a.correct ? 1 : 0;
    auto it = std::find_if(subjects.begin(), subjects.end(),
                           [&](const auto& s) { return s.first == a.subject; });
    if (it == subjects.end()) {
      subjects.push_back({a.subject, {}});
      // push_back may move the storage and invalidate the iterator, so it is taken again.
      it = subjects.end() - 1;
    }
    ++it->second.solved;
    it->second.correct += a.correct ? 1 : 0;
    // Integer division gives the UTC day: seconds 172800 and 259199 both fall on day 2.
    Counts& day = days[a.createdAt / 86400];
    ++day.solved;
    day.correct += a.correct ? 1 : 0;
  }
  const auto total = static_cast<std::int64_t>(attempts.size());
  Json subjectList = Json::array();
  for (const auto& [name, c] : subjects) {
    subjectList.push_back({{"subject_name", name},
                           {"solved_count", c.solved},
                           {"correct", c.correct},
                           {"accuracy", c.solved == 0 ? 0.0 : 100.0 * c.correct / c.solved}});
  }
  Json series = Json::array();
  // Both ends are included: when today is day 20, the loop runs from day 7 to day 20, which makes
  // 14 entries. Days without attempts are written as zeros, so the series has no gaps.
  for (std::int64_t d = today - (kSeriesDays - 1); d <= today; ++d) {
    const Counts c = days.count(d) ? days[d] : Counts{};
    series.push_back({{"date", isoDay(d)}, {"solved", c.solved}, {"correct", c.correct}});
  }
  return Json{{"total_questions_solved", total},
              {"total_correct_answers", correct},
              {"overall_accuracy", total == 0 ? 0.0 : 100.0 * correct / total},
              {"subjects", subjectList},
              {"daily_series_14d", series}};
}

// Essay attempts are left out here, while events keeps them.
Json legacyLists(CallContext& context) {
  Json tests = Json::array(), urt = Json::array();
  for (const Attempt& a : attemptsOf(context)) {
    if (a.kind == "urt") {
      urt.push_back(attemptJson(a));
    } else if (a.kind == "test") {
      tests.push_back(attemptJson(a));
    }
  }
  return Json{{"sa_tests_question_attempts", tests}, {"sa_urt_question_attempts", urt}};
}

Json events(CallContext& context) {
  Json list = Json::array();
  for (const Attempt& a : attemptsOf(context)) {
    list.push_back(attemptJson(a));
  }
  return Json{{"question_attempts", list}};
}

// Accepts 3 to 24 bytes, ASCII only: "Atlas-7" passes, "7Atlas" and "Al" do not. The length test
// runs first, so alias[0] is not read from an empty text.
bool validAlias(const std::string& alias) {
  auto letter = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (alias.size() < 3 || alias.size() > 24 || !letter(static_cast<unsigned char>(alias[0]))) {
    return false;
  }
  return std::all_of(alias.begin() + 1, alias.end(), [&](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return letter(c) || (c >= '0' && c <= '9') || c == ' ' || c == '_' || c == '-';
  });
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct OwnAlias {
  std::string alias;
  // Null until the user has stored an alias; setAlias then applies no cooldown.
  Json changedAt = nullptr;
};

// A stored alias wins. Otherwise the first word of the student's name serves, so "Test User" shows
// as "Test", and without a usable name "Student". The fallback is worked out on each call and not
// saved.
OwnAlias ownAlias(CallContext& context) {
  ensureSchema(context.store);
  const auto rows = context.store.query(
      "SELECT alias, changed_at FROM leaderboard_aliases WHERE user_id = ?", {context.user->id});
  if (!rows.empty()) {
    return {rows[0][0].get<std::string>(), rows[0][1]};
  }
  std::string alias = "Student";
  try {
    const auto names =
        context.store.query("SELECT name FROM students WHERE user_id = ?", {context.user->id});
    if (!names.empty() && names[0][0].is_string() && !names[0][0].get<std::string>().empty()) {
      const std::string& name = names[0][0].get_ref<const std::string&>();
      alias = name.substr(0, name.find(' '));
    }
  } catch (const std::exception&) {
    // No student record yet.
  }
  return {alias, nullptr};
}

// COALESCE turns the sum over no rows into 0, and a failing query, such as one on a missing table,
// counts as 0 too.
std::int64_t ownPoints(CallContext& context) {
  try {
    const auto rows =
        context.store.query("SELECT COALESCE(SUM(points), 0) FROM student_points WHERE user_id = ?",
                            {context.user->id});
    return rows.empty() ? 0 : rows[0][0].get<std::int64_t>();
  } catch (const std::exception&) {
    return 0;
  }
}

// Ranks everyone first and cuts the list to p_limit afterwards, so "self" carries the caller's
// rank even when it lies below the cut.
Json leaderboard(CallContext& context, const Json& params) {
  checkLease(params);
  std::int64_t limit = 50;
  if (auto it = params.find("p_limit"); it != params.end() && !it->is_null()) {
    if (!it->is_number_integer() || it->get<std::int64_t>() < 1 || it->get<std::int64_t>() > 200) {
      throw RpcError{400, "22023", "parameter p_limit must be an integer in 1..200"};
    }
    limit = it->get<std::int64_t>();
  }
  const OwnAlias own = ownAlias(context);
  struct Row {
    std::string name;
    std::int64_t points;
    bool self;
  };
  std::vector<Row> rows;
  for (const DemoRival& rival : kRivals) {
    rows.push_back({rival.alias, rival.points, false});
  }
  // The caller is added last and the sort is stable, so on equal points the rivals stay ahead:
  // with 720 points the caller ranks 6, just after "Atlas-7".
  rows.push_back({own.alias, ownPoints(context), true});
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.points > b.points; });
  Json list = Json::array();
  Json self = nullptr;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Json entry = {{"rank", static_cast<std::int64_t>(i + 1)},
                  {"display_name", rows[i].name},
                  {"points", rows[i].points},
                  {"xp", rows[i].points * 10},
                  {"is_self", rows[i].self}};
    if (rows[i].self) {
      // Copied here because the push below moves entry away.
      self = entry;
    }
    if (static_cast<std::int64_t>(i) < limit) {
      list.push_back(std::move(entry));
    }
  }
  Json answer = {{"leaderboard", list}, {"self", self}};
  // Both times are null until an alias is stored. After a change at second 1000, the next one is
  // allowed from second 605800.
  if (own.changedAt.is_number_integer()) {
    answer["alias_changed_at"] = isoUtc(own.changedAt.get<std::int64_t>());
    answer["alias_editable_at"] = isoUtc(own.changedAt.get<std::int64_t>() + kCooldownSeconds);
  } else {
    answer["alias_changed_at"] = nullptr;
    answer["alias_editable_at"] = nullptr;
  }
  return answer;
}

// The checks run in order: form, unchanged alias, cooldown, rivals, other users. A failing check
// throws before the alias is written.
Json setAlias(CallContext& context, const Json& params) {
  auto it = params.find("p_alias");
  if (it == params.end() || !it->is_string() || !validAlias(it->get<std::string>())) {
    throw RpcError{400, "22023", "leaderboard_alias_invalid"};
  }
  const std::string alias = it->get<std::string>();
  const OwnAlias own = ownAlias(context);
  // Sending the current alias again succeeds without a write, so it neither hits nor restarts the
  // cooldown. This also holds for the fallback name from ownAlias.
  if (alias == own.alias) {
    return Json{{"alias", alias}};
  }
  // A wait of exactly 604800 seconds is enough, because only a shorter one is refused.
  if (own.changedAt.is_number_integer() &&
      context.nowSeconds - own.changedAt.get<std::int64_t>() < kCooldownSeconds) {
    throw RpcError{400, "P0001", "alias_change_cooldown"};
  }
  for (const DemoRival& rival : kRivals) {
    if (lowered(rival.alias) == lowered(alias)) {
      throw RpcError{409, "23505", "duplicate key value violates unique constraint"};
    }
  }
  // Leaving out the caller's own row lets them change just the letter case of their alias.
  const auto taken = context.store.query(
      "SELECT user_id FROM leaderboard_aliases WHERE lower(alias) = lower(?) AND user_id <> ?",
      {alias, context.user->id});
  if (!taken.empty()) {
    throw RpcError{409, "23505", "duplicate key value violates unique constraint"};
  }
  // user_id is the primary key, so a later alias replaces the row and its time instead of adding a
  // second row.
  context.store.execute(
      "INSERT INTO leaderboard_aliases (user_id, alias, changed_at) VALUES (?, ?, ?) ON CONFLICT "
      "(user_id) DO UPDATE SET alias = excluded.alias, changed_at = excluded.changed_at",
      {context.user->id, alias, context.nowSeconds});
  return Json{{"alias", alias}};
}

}  // namespace

void registerStatisticsProcedures(ProcedureRegistry& procedures) {
  procedures.add("public", "web_get_my_statistics_payload", overview);
  procedures.add("public", "get_my_statistics_payload_subject_legacy",
                 [](CallContext& context, const Json&) { return legacyLists(context); });
  procedures.add("public", "get_my_statistics_events",
                 [](CallContext& context, const Json&) { return events(context); });
  procedures.add("public", "web_get_program_leaderboard", leaderboard);
  procedures.add("public", "set_my_leaderboard_alias", setAlias);
}

}  // namespace lumora::devbackend
