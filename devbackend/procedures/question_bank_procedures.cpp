/*
 * Answers the question-bank calls that registerQuestionBankProcedures binds by name, with
 * demonstration content shaped as JSON. The question calls look up one test or passage by id and
 * write its questions out as rows. The list calls walk the catalogue for one subject and join it
 * with the session user's stored attempts: latestAnswers reduces these to one option per question,
 * and countsOf turns that into progress figures. The event call gathers questions from several
 * tests, shuffles them and keeps a limited number. A refused parameter or an unknown id ends the
 * call with a thrown RpcError.
 */
#include "devbackend/procedures/question_bank_procedures.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "devbackend/procedures/attempt_procedures.h"
#include "devbackend/procedures/catalogue_procedures.h"
#include "devbackend/procedures/question_bank_content.h"

namespace lumora::devbackend {
namespace {

// Returns the error rather than throwing it, so a caller has to write throw in front. Status 400
// is shared with notFound; the code and the message tell the two apart.
RpcError badParameter(const std::string& key, const std::string& what) {
  return RpcError{400, "22023", "parameter " + key + " must be " + what};
}

// An id given as an integer or as a text of decimal digits.
std::int64_t idParameter(const Json& params, const std::string& key) {
  // A JSON integer is returned as it stands, negative or zero included; such an id simply fails
  // the later lookup.
  auto it = params.find(key);
  if (it != params.end() && it->is_number_integer()) {
    return it->get<std::int64_t>();
  }
  if (it != params.end() && it->is_string()) {
    const std::string text = it->get<std::string>();
    // At most 18 digits means the largest text, 999999999999999999, still fits 64 bits, so stoll
    // cannot overflow. Digits only also refuses signs, spaces and decimal points, while leading
    // zeros pass: "007" gives 7.
    if (!text.empty() && text.size() <= 18 &&
        text.find_first_not_of("0123456789") == std::string::npos) {
      return std::stoll(text);
    }
  }
  // Reached by a missing key, a null, a fraction such as 3.0 and any text the check above refused.
  throw badParameter(key, "an integer id");
}

// Checks the form only, with the length counted in bytes. A subject that no catalogue entry has is
// no error here; the list calls then return an empty array.
std::string subjectParameter(const Json& params) {
  auto it = params.find("p_subject");
  if (it == params.end() || !it->is_string() || it->get<std::string>().empty() ||
      it->get<std::string>().size() > 200) {
    throw badParameter("p_subject", "a subject slug");
  }
  return it->get<std::string>();
}

RpcError notFound(const std::string& what) {
  return RpcError{400, "P0001", what + " not found"};
}

// The path constant begins and ends with a slash, so the three parts join without separators. The
// result is Json so that it can share a conditional expression with Json(nullptr).
Json assetUrl(const CallContext& context, const std::string& name) {
  return context.origin + kDemoAssetPath + name;
}

Json nullIfEmpty(const std::string& text) {
  return text.empty() ? Json(nullptr) : Json(text);
}

// The question as the first names write it: snake_case, right flags on the options, the
// images as one comma-separated text.
Json questionRow(const CallContext& context, const DemoQuestion& q, std::int64_t testId,
                 const char* testKey, int order) {
  // The caller picks the name of the owner's id field through testKey: "test_id" for a test,
  // "passage_id" for a passage. Order counts from 0.
  Json options = Json::array();
  for (const DemoOption& o : q.options) {
    options.push_back(
        {{"id", o.id},
         {"option_text", o.text},
         {"option_image", o.image.empty() ? Json(nullptr) : assetUrl(context, o.image)},
         {"is_correct", o.right}});
  }
  // With images a.png and b.png this becomes the two full addresses with ", " between them.
  // Without images it stays empty, and nullIfEmpty sends null instead of an empty text.
  std::string images;
  for (const std::string& name : q.images) {
    images += (images.empty() ? "" : ", ") + assetUrl(context, name).get<std::string>();
  }
  return Json{{"question_id", q.id},
              {testKey, testId},
              {"question_type", "mcq_single"},
              {"question_text", q.text},
              {"question_image", nullIfEmpty(images)},
              {"points", q.points},
              {"order_index", order},
              {"note", nullIfEmpty(q.note)},
              {"explanation", nullIfEmpty(q.explanation)},
              {"options", options}};
}

// The question as the "_v2" names write it: camelCase, the right option by id, images as a list.
Json questionRowV2(const CallContext& context, const DemoQuestion& q, std::int64_t testId,
                   int order) {
  Json options = Json::array();
  // Stays null when no option is marked right. If several were marked, the last one in the list
  // would win, since the field holds a single id.
  Json correct = nullptr;
  for (const DemoOption& o : q.options) {
    options.push_back({{"id", std::to_string(o.id)},
                       {"choiceText", o.text},
                       {"imageUrl", o.image.empty() ? Json(nullptr) : assetUrl(context, o.image)}});
    if (o.right) {
      correct = std::to_string(o.id);
    }
  }
  Json images = Json::array();
  for (const std::string& name : q.images) {
    images.push_back(assetUrl(context, name));
  }
  // Ids and points travel as text in this shape, while orderIndex stays a number. A client that
  // reads both shapes has to convert.
  return Json{{"id", std::to_string(q.id)},
              {"testId", std::to_string(testId)},
              {"questionType", "mcq_single"},
              {"stemMarkdown", q.text},
              {"questionImages", images},
              {"points", std::to_string(q.points)},
              {"orderIndex", order},
              {"note", nullIfEmpty(q.note)},
              {"explanationMarkdown", nullIfEmpty(q.explanation)},
              {"correctOptionId", correct},
              {"options", options}};
}

Json tocQuestions(CallContext& context, const Json& params, bool v2) {
  const std::int64_t id = idParameter(params, "p_test_id");
  const DemoTest* test = findDemoTest(id);
  if (!test) {
    throw notFound("test " + std::to_string(id));
  }
  Json questions = Json::array();
  int order = 0;
  for (const DemoQuestion& q : test->questions) {
    questions.push_back(v2 ? questionRowV2(context, q, id, order)
                           : questionRow(context, q, id, "test_id", order));
    ++order;
  }
  // This shape is the bare array; the other wraps the same questions in an object with the test's
  // own details.
  if (v2) {
    return questions;
  }
  return Json{{"test_id", id},
              {"test",
               {{"id", id},
                {"title", test->title},
                {"subject", test->subject},
                {"group_name", nullIfEmpty(test->group)}}},
              {"questions", questions}};
}

// Unlike in tocQuestions, v2 changes only the envelope here: the question rows are the snake_case
// ones in both cases. An empty source also differs, being sent as empty text in v2 and as null
// otherwise.
Json urtQuestions(CallContext& context, const Json& params, bool v2) {
  const std::int64_t id = idParameter(params, "p_urt_id");
  const DemoPassage* passage = findDemoPassage(id);
  if (!passage) {
    throw notFound("passage " + std::to_string(id));
  }
  Json questions = Json::array();
  int order = 0;
  for (const DemoQuestion& q : passage->questions) {
    // The passage id goes into each row twice, as "passage_id" through testKey and as "urt_id" on
    // the next line.
    Json row = questionRow(context, q, id, "passage_id", order++);
    row["urt_id"] = id;
    questions.push_back(std::move(row));
  }
  Json images = Json::array();
  for (const std::string& name : passage->images) {
    images.push_back(assetUrl(context, name));
  }
  if (v2) {
    return Json{{"passage",
                 {{"id", id},
                  {"title", passage->title},
                  {"subject", passage->subject},
                  {"source", passage->source},
                  {"text", passage->text},
                  {"images", images}}},
                {"questions", questions}};
  }
  return Json{{"urt_id", id},
              {"urt",
               {{"id", id},
                {"title", passage->title},
                {"subject", passage->subject},
                {"source", nullIfEmpty(passage->source)},
                {"passage_text", passage->text},
                {"passage_images", images}}},
              {"questions", questions}};
}

// Question id to the latest chosen option of the session user.
std::map<std::int64_t, std::int64_t> latestAnswers(CallContext& context, bool urt) {
  // The query below needs the attempt table to exist, so this call has to come first.
  ensureAttemptTables(context.store);
  // The two tables name the option column differently, so each needs its own statement. Both sort
  // oldest first, with id or rowid settling equal times, because the loop below relies on that
  // order.
  const char* sql = urt ? "SELECT question_id, selected_option_id FROM urt_attempts WHERE user_id "
                          "= ? ORDER BY created_at, id"
                        : "SELECT question_id, option_id FROM test_attempts WHERE user_id = ? "
                          "ORDER BY created_at, rowid";
  std::map<std::int64_t, std::int64_t> latest;
  for (const Row& row : context.store.query(sql, {context.user->id})) {
    try {
      // A later row overwrites an earlier one: options 5 and then 7 for the same question leave 7.
      // The right side is evaluated first, so an option that fails to parse creates no entry and
      // leaves an earlier answer in place.
      latest[std::stoll(row[0].get<std::string>())] = std::stoll(row[1].get<std::string>());
    } catch (const std::exception&) {
      // An attempt on an id that is not a number belongs to no demonstration question.
    }
  }
  return latest;
}

struct Counts {
  int questions = 0;
  int solved = 0;
  int correct = 0;
  // The share is taken of the answered questions, not of all: with 10 questions, 4 solved and 3
  // correct it is 75, not 30. Nothing solved gives 0 and avoids dividing by zero.
  double accuracy() const { return solved == 0 ? 0.0 : 100.0 * correct / solved; }
  // Wrong answers count towards completion as much as right ones. A test without questions is
  // never completed.
  bool completed() const { return questions > 0 && solved >= questions; }
};

Counts countsOf(const std::vector<DemoQuestion>& questions,
                const std::map<std::int64_t, std::int64_t>& latest) {
  Counts counts;
  counts.questions = int(questions.size());
  // Walks the test's questions rather than the answers, so the map may hold answers to other tests
  // without affecting the figures. Each question adds at most one to solved.
  for (const DemoQuestion& q : questions) {
    auto it = latest.find(q.id);
    if (it != latest.end()) {
      ++counts.solved;
      counts.correct += isDemoOptionRight(q.id, it->second) ? 1 : 0;
    }
  }
  return counts;
}

Json tocTests(CallContext& context, const Json& params, bool nested) {
  const std::string subject = subjectParameter(params);
  // Read once before the loop, so one query serves all the tests listed.
  const auto latest = latestAnswers(context, false);
  Json rows = Json::array();
  for (const DemoTest& test : demoCatalogue().tests) {
    if (test.subject != subject) {
      continue;
    }
    const Counts c = countsOf(test.questions, latest);
    if (nested) {
      // The status follows from the counts alone: of 5 questions, 0 answered is not_started, 3 is
      // in_progress and 5 is completed.
      rows.push_back({{"test",
                       {{"id", test.id},
                        {"title", test.title},
                        {"subject", test.subject},
                        {"group_name", nullIfEmpty(test.group)}}},
                      {"questions",
                       {{"number_of_questions", c.questions},
                        {"number_of_solved_questions", c.solved},
                        {"number_of_correct_questions", c.correct},
                        {"accuracy_percent", c.accuracy()}}},
                      {"is_completed", c.completed()},
                      {"last_status", c.completed()  ? "completed"
                                      : c.solved > 0 ? "in_progress"
                                                     : "not_started"}});
    } else {
      // The flat shape carries the same figures under other names, with the id as text and the
      // subject under "unit_id". It has no status text, only the completed flag.
      rows.push_back({{"source_id", std::to_string(test.id)},
                      {"title", test.title},
                      {"unit_id", test.subject},
                      {"group_name", nullIfEmpty(test.group)},
                      {"question_count", c.questions},
                      {"answered_count", c.solved},
                      {"correct_count", c.correct},
                      {"score_percent", c.accuracy()},
                      {"has_completed_attempt", c.completed()}});
    }
  }
  return rows;
}

// The passage's first words without its markup, for the list.
std::string preview(const std::string& text) {
  std::string plain;
  bool inTag = false;
  for (char c : text) {
    if (c == '<') {
      inTag = true;
      // The space keeps words of neighbouring elements apart: "<p>One</p><p>Two</p>" would
      // otherwise read "OneTwo". The surplus spaces are folded in the next loop.
      plain += ' ';
    } else if (c == '>') {
      inTag = false;
    } else if (!inTag) {
      plain += c;
    }
  }
  std::string collapsed;
  for (char c : plain) {
    // Drops leading spaces and repeats. Only the space character is folded; line breaks and tabs
    // are copied as they are.
    if (c == ' ' && (collapsed.empty() || collapsed.back() == ' ')) {
      continue;
    }
    collapsed += c;
  }
  if (collapsed.size() <= 160) {
    return collapsed;
  }
  // Finds the last space at or before index 160, so a word ending exactly at byte 160 is kept
  // whole. The space itself is left out and the ellipsis follows the word. With no space in that
  // range the cut falls at 160.
  std::size_t cut = collapsed.rfind(' ', 160);
  if (cut == std::string::npos) {
    cut = 160;
  }
  return collapsed.substr(0, cut) + "…";
}

Json urtTests(CallContext& context, const Json& params, bool v2) {
  const std::string subject = subjectParameter(params);
  // True selects the passage attempts; answers to ordinary tests are kept in the other table and
  // do not count here.
  const auto latest = latestAnswers(context, true);
  Json rows = Json::array();
  for (const DemoPassage& p : demoCatalogue().passages) {
    if (p.subject != subject) {
      continue;
    }
    const Counts c = countsOf(p.questions, latest);
    if (v2) {
      rows.push_back({{"id", std::to_string(p.id)},
                      {"title", p.title},
                      {"subject", p.subject},
                      {"source", nullIfEmpty(p.source)},
                      {"question_count", c.questions},
                      {"answered_count", c.solved},
                      {"correct_count", c.correct},
                      {"score_percent", c.accuracy()},
                      {"text", preview(p.text)},
                      {"solved", c.completed()}});
    } else {
      rows.push_back({{"id", p.id},
                      {"title", p.title},
                      {"subject", p.subject},
                      {"group_name", nullIfEmpty(p.group)},
                      {"number_of_questions", c.questions},
                      {"number_of_solved_questions", c.solved},
                      {"number_of_correct_questions", c.correct},
                      {"accuracy_percent", c.accuracy()},
                      {"passage_preview", preview(p.text)},
                      {"is_completed", c.completed()}});
    }
  }
  return rows;
}

// The parameter is required and, unlike an id, is not accepted as text. The range is checked on
// the 64-bit value before narrowing to int; otherwise 4294967301 could wrap to 5 and pass.
int limitParameter(const Json& params) {
  auto it = params.find("p_limit");
  if (it == params.end() || !it->is_number_integer() || it->get<std::int64_t>() < 1 ||
      it->get<std::int64_t>() > 100) {
    throw badParameter("p_limit", "an integer from 1 to 100");
  }
  return it->get<int>();
}

// "p_test_ids" when present: a list of integer ids.
std::optional<std::set<std::int64_t>> testIdsParameter(const Json& params) {
  auto it = params.find("p_test_ids");
  if (it == params.end() || it->is_null()) {
    // No value means no filter. An empty list is different: it yields an empty set, which matches
    // no test, so the sample comes out empty.
    return std::nullopt;
  }
  if (!it->is_array()) {
    throw badParameter("p_test_ids", "a list of integer ids");
  }
  std::set<std::int64_t> ids;
  for (const Json& id : *it) {
    if (!id.is_number_integer()) {
      throw badParameter("p_test_ids", "a list of integer ids");
    }
    ids.insert(id.get<std::int64_t>());
  }
  return ids;
}

std::string lowerCase(std::string text) {
  // Taking each character as unsigned char matters because std::tolower is undefined for negative
  // values, which bytes of non-ASCII text can be.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// A random sample of the event's questions: of one subject or all, of the given tests only.
Json eventPracticeQuestions(CallContext& context, const Json& params) {
  const std::int64_t eventId = idParameter(params, "p_event_id");
  auto slugIt = params.find("p_subject_slug");
  if (slugIt == params.end() || !slugIt->is_string() || slugIt->get<std::string>().size() > 200) {
    throw badParameter("p_subject_slug", "a subject slug or all");
  }
  // Lowered here and compared with lowered slugs below, so "ALL" works like "all". The reply's
  // subject field carries this lowered form too.
  const std::string slug = lowerCase(slugIt->get<std::string>());
  const int limit = limitParameter(params);
  const std::optional<std::set<std::int64_t>> testIds = testIdsParameter(params);
  // The event found below is an iterator into this local value, which therefore has to live until
  // the title is read at the end.
  const Json events = demoSpecialEvents();
  const auto event = std::find_if(events.begin(), events.end(), [eventId](const Json& e) {
    return e["id"].get<std::int64_t>() == eventId;
  });
  if (event == events.end()) {
    throw notFound("event " + std::to_string(eventId));
  }
  std::string subjectName = "All Subjects";
  // Holds pointers into the catalogue, so shuffling moves no question. Each is paired with its
  // test id because the sample mixes tests and every row must name its own.
  std::vector<std::pair<const DemoQuestion*, std::int64_t>> pool;
  for (const Json& subject : (*event)["subjects"]) {
    // A slug that matches no subject of the event is not an error; the pool stays empty and so
    // does the question list.
    if (slug != "all" && lowerCase(subject["slug"].get<std::string>()) != slug) {
      continue;
    }
    if (slug != "all") {
      subjectName = subject["name"].get<std::string>();
    }
    for (const Json& listed : subject["tests"]) {
      const std::int64_t testId = listed["id"].get<std::int64_t>();
      const DemoTest* test = findDemoTest(testId);
      // A listed test that the catalogue lacks is passed over instead of failing the call. Ids in
      // the filter that the event does not list add nothing.
      if (!test || (testIds && !testIds->count(testId))) {
        continue;
      }
      for (const DemoQuestion& q : test->questions) {
        pool.emplace_back(&q, testId);
      }
    }
  }
  std::mt19937_64 random{std::random_device{}()};
  // Shuffling must come before trimming; the other way round, the sample would always come from
  // the first tests. With 30 questions and a limit of 10, ten random ones remain; with 4, all four
  // are returned.
  std::shuffle(pool.begin(), pool.end(), random);
  if (pool.size() > std::size_t(limit)) {
    pool.resize(std::size_t(limit));
  }
  Json questions = Json::array();
  int order = 0;
  for (const auto& [q, testId] : pool) {
    // The order index is the place in the shuffled sample, not the question's place in its own
    // test.
    questions.push_back(questionRow(context, *q, testId, "test_id", order++));
  }
  const std::string title = (*event)["title"].get<std::string>() + " - " + subjectName + " Mix";
  return Json{{"test", {{"title", title}, {"subject", slug}}}, {"questions", questions}};
}

}  // namespace

// The last argument in each lambda selects the reply shape, and true goes with the "_v2" names
// throughout. The event procedure already has the handler's signature, so it is passed directly.
// Nothing is added to the function registry, hence the unnamed parameter.
void registerQuestionBankProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "get_toc_questions_json",
                 [](CallContext& c, const Json& p) { return tocQuestions(c, p, false); });
  procedures.add("public", "get_toc_questions_json_v2",
                 [](CallContext& c, const Json& p) { return tocQuestions(c, p, true); });
  procedures.add("public", "get_urt_questions_json",
                 [](CallContext& c, const Json& p) { return urtQuestions(c, p, false); });
  procedures.add("public", "get_urt_questions_json_v2",
                 [](CallContext& c, const Json& p) { return urtQuestions(c, p, true); });
  procedures.add("public", "get_user_toc_tests_json_v2",
                 [](CallContext& c, const Json& p) { return tocTests(c, p, true); });
  procedures.add("public", "get_user_toc_tests_json",
                 [](CallContext& c, const Json& p) { return tocTests(c, p, false); });
  procedures.add("public", "get_user_urt_tests_json",
                 [](CallContext& c, const Json& p) { return urtTests(c, p, false); });
  procedures.add("public", "get_user_urt_tests_json_v2",
                 [](CallContext& c, const Json& p) { return urtTests(c, p, true); });
  procedures.add("public", "web_get_special_event_practice_questions", eventPracticeQuestions);
}

}  // namespace lumora::devbackend
