/*
 * Records answered questions and question reports for the signed-in user in such a way that a
 * client can send the same call again. Handlers validate their JSON parameters, throw an RpcError
 * for bad ones, and write through the context's store. Single test attempts are kept unique by the
 * primary key of their own table, while the other two procedures go through a shared wrapper that
 * stores the first result and replays it. New answers also earn points through the gamification
 * code.
 */
#include "devbackend/procedures/attempt_procedures.h"

#include <functional>
#include <string>

#include "devbackend/procedures/gamification_procedures.h"

namespace lumora::devbackend {
namespace {

// Each statement can be run again because of IF NOT EXISTS, but for the same reason a changed
// column list does not alter a table that already exists. The urt_attempts and question_reports
// tables have no unique key for a submission; their protection from repeats is the row in
// idempotent_calls.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS test_attempts (user_id TEXT NOT NULL, idempotency_key TEXT NOT "
    "NULL, question_id TEXT NOT NULL, option_id TEXT NOT NULL, created_at INTEGER NOT NULL, "
    "PRIMARY KEY (user_id, idempotency_key))",
    "CREATE TABLE IF NOT EXISTS urt_attempts (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT "
    "NOT NULL, question_id TEXT NOT NULL, selected_option_id TEXT NOT NULL, created_at INTEGER "
    "NOT NULL)",
    "CREATE TABLE IF NOT EXISTS question_reports (id INTEGER PRIMARY KEY AUTOINCREMENT, user_id "
    "TEXT NOT NULL, toc_question TEXT, passage_question TEXT, cause TEXT NOT NULL, note TEXT NOT "
    "NULL, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS idempotent_calls (user_id TEXT NOT NULL, procedure TEXT NOT NULL, "
    "idempotency_key TEXT NOT NULL, result TEXT NOT NULL, created_at INTEGER NOT NULL, PRIMARY "
    "KEY (user_id, procedure, idempotency_key))",
};

RpcError badParameter(const std::string& key, const std::string& what) {
  return RpcError{400, "22023", "parameter " + key + " must be " + what};
}

// An id given as an integer or a non-empty text, kept as its text.
std::string idText(const Json& params, const std::string& key) {
  auto it = params.find(key);
  // Both forms end up as the same text, so 42 and "42" name the same question. A number with a
  // fraction part, even 1.0, is not an integer here and is refused.
  if (it != params.end() && it->is_number_integer()) {
    return std::to_string(it->get<std::int64_t>());
  }
  if (it != params.end() && it->is_string() && !it->get<std::string>().empty()) {
    return it->get<std::string>();
  }
  throw badParameter(key, "an integer or a text");
}

// Like idText, but null or missing gives null.
Json optionalIdText(const Json& params, const std::string& key) {
  auto it = params.find(key);
  if (it == params.end() || it->is_null()) {
    return nullptr;
  }
  // A value that is present but of the wrong kind still throws; only null and missing are let
  // through.
  return idText(params, key);
}

std::string text(const Json& params, const std::string& key, bool allowEmpty) {
  auto it = params.find(key);
  if (it == params.end() || !it->is_string() || (!allowEmpty && it->get<std::string>().empty())) {
    throw badParameter(key, "a text");
  }
  return it->get<std::string>();
}

// Declared early because the submit handlers, which wrap these two, come first.
Json recordUrtAttempts(CallContext& context, const Json& params);
Json recordQuestionReport(CallContext& context, const Json& params);

Json checkTestAttempt(CallContext& context, const Json& params) {
  ensureAttemptTables(context.store);
  const std::string questionId = idText(params, "p_question_id");
  const std::string optionId = idText(params, "p_option_id");
  const std::string key = text(params, "p_idempotency_key", false);
  if (key.size() > 200) {
    throw badParameter("p_idempotency_key", "at most 200 characters");
  }
  // The insert itself decides whether the attempt is new: the primary key on user and key makes a
  // repeat be ignored, with no separate lookup before it that another call could slip past.
  const std::int64_t inserted = context.store.execute(
      "INSERT OR IGNORE INTO test_attempts (user_id, idempotency_key, question_id, option_id, "
      "created_at) VALUES (?, ?, ?, ?, ?)",
      {context.user->id, key, questionId, optionId, context.nowSeconds});
  // Reads the stored row back instead of echoing the parameters. If key "k1" first came with
  // option 3 and comes again with option 5, the answer is recorded false with option 3.
  const auto rows = context.store.query(
      "SELECT question_id, option_id FROM test_attempts WHERE user_id = ? AND idempotency_key = ?",
      {context.user->id, key});
  // Points depend on the row being new, so a replayed attempt does not earn them twice.
  if (inserted > 0) {
    awardAnswerPoints(context.store, context.user->id, "toc", questionId, optionId,
                      context.nowSeconds);
  }
  Json answer = {{"recorded", inserted > 0}};
  if (!rows.empty()) {
    answer["question_id"] = rows.front()[0];
    answer["option_id"] = rows.front()[1];
  }
  return answer;
}

Json submitUrtAttempts(CallContext& context, const Json& params) {
  // The procedure name is stored as part of the key, so one key can serve two procedures without a
  // clash. Changing this text would make keys recorded earlier look new.
  return onceByIdempotencyKey(context, "submit_urt_attempts", params,
                              [&] { return recordUrtAttempts(context, params); });
}

Json submitQuestionReport(CallContext& context, const Json& params) {
  return onceByIdempotencyKey(context, "submit_question_report", params,
                              [&] { return recordQuestionReport(context, params); });
}

Json recordUrtAttempts(CallContext& context, const Json& params) {
  ensureAttemptTables(context.store);
  auto attempts = params.find("p_attempts");
  if (attempts == params.end() || !attempts->is_array() || attempts->size() > 500) {
    throw badParameter("p_attempts", "a list of at most 500 attempts");
  }
  // Checks the whole list before the first insert; the ids are read just for the errors they may
  // throw. Without this pass, a bad third entry would come to light after two rows were written,
  // and a call without a key has no transaction around it here.
  for (const Json& attempt : *attempts) {
    if (!attempt.is_object()) {
      throw badParameter("p_attempts", "a list of maps");
    }
    idText(attempt, "question_id");
    idText(attempt, "selected_option_id");
  }
  for (const Json& attempt : *attempts) {
    context.store.execute(
        "INSERT INTO urt_attempts (user_id, question_id, selected_option_id, created_at) VALUES "
        "(?, ?, ?, ?)",
        {context.user->id, idText(attempt, "question_id"), idText(attempt, "selected_option_id"),
         context.nowSeconds});
    awardAnswerPoints(context.store, context.user->id, "urt", idText(attempt, "question_id"),
                      idText(attempt, "selected_option_id"), context.nowSeconds);
  }
  // Here "recorded" is a count, unlike the true or false of the other procedures; an empty list is
  // accepted and gives 0.
  return Json{{"recorded", attempts->size()}};
}

Json recordQuestionReport(CallContext& context, const Json& params) {
  ensureAttemptTables(context.store);
  const Json toc = optionalIdText(params, "p_toc_question");
  const Json passage = optionalIdText(params, "p_passage_question");
  // The two tests are equal when both ids are given or both are absent, and either case is
  // refused.
  if (toc.is_null() == passage.is_null()) {
    throw RpcError{400, "22023", "exactly one of p_toc_question and p_passage_question is needed"};
  }
  const std::string cause = text(params, "p_cause", false);
  // The note may be empty but must be sent as a text; a missing or null note is refused.
  const std::string note = text(params, "p_note", true);
  context.store.execute(
      "INSERT INTO question_reports (user_id, toc_question, passage_question, cause, note, "
      "created_at) VALUES (?, ?, ?, ?, ?, ?)",
      {context.user->id, toc, passage, cause, note, context.nowSeconds});
  return Json{{"recorded", true}};
}

}  // namespace

void ensureAttemptTables(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
}

Json onceByIdempotencyKey(CallContext& context, const std::string& procedure, const Json& params,
                          const std::function<Json()>& work) {
  auto given = params.find("p_idempotency_key");
  // An explicit null counts as no key, so the work runs directly and leaves no record to replay.
  if (given == params.end() || given->is_null()) {
    return work();
  }
  if (!given->is_string() || given->get_ref<const std::string&>().empty() ||
      given->get_ref<const std::string&>().size() > 200) {
    throw badParameter("p_idempotency_key", "a text of 1 to 200 characters");
  }
  const std::string& key = given->get_ref<const std::string&>();
  ensureAttemptTables(context.store);
  Json result;
  // The lookup, the work and the record share one transaction, so the key is never recorded apart
  // from the work it stands for. If the work throws, the insert below is not reached, and a retry
  // with the same key runs the work again.
  context.store.transaction([&] {
    const auto earlier = context.store.query(
        "SELECT result FROM idempotent_calls WHERE user_id = ? AND procedure = ? AND "
        "idempotency_key = ?",
        {context.user->id, procedure, key});
    // Only the key is compared, not the other parameters: a repeat with different content still
    // gets the first result. The return leaves just the lambda, with the result already set.
    if (!earlier.empty()) {
      result = Json::parse(earlier.front()[0].get<std::string>());
      return;
    }
    result = work();
    context.store.execute(
        "INSERT INTO idempotent_calls (user_id, procedure, idempotency_key, result, created_at) "
        "VALUES (?, ?, ?, ?, ?)",
        {context.user->id, procedure, key, result.dump(), context.nowSeconds});
  });
  return result;
}

// All three keep the default needsUser of true. Their handlers read context.user without checking
// it, so they depend on being called with a signed-in user.
void registerAttemptProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "check_user_test_attempt", checkTestAttempt);
  procedures.add("public", "submit_urt_attempts", submitUrtAttempts);
  procedures.add("public", "submit_question_report", submitQuestionReport);
}

}  // namespace lumora::devbackend
