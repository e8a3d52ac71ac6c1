/*
 * Fetches the questions of a test or passage by remote call and turns the JSON answer into a
 * PracticeTest. Each fetcher tries one procedure name, keeps a usable answer in an optional, and
 * calls the second name only if that optional is still empty. The answer then goes to a converter
 * that picks a builder by JSON shape and falls back to an empty test.
 */
#include "app/questions/player/test_content_fetchers.h"

#include <exception>
#include <optional>

#include "app/data/attempt_outbox.h"

namespace lumora {
namespace {

// An empty list passes, but an object whose "questions" is absent or not a list does not.
bool isAcceptedTocAnswer(const BackendJson& answer) {
  if (answer.is_array()) {
    return true;
  }
  if (!answer.is_object()) {
    return false;
  }
  auto it = answer.find("questions");
  return it != answer.end() && it->is_array();
}

}  // namespace

QCoro::Task<PracticeTest> fetchTocTestContent(std::shared_ptr<ApiClient> api, QString testId,
                                              QString subject, QString title) {
  const BackendJson params = {{"p_test_id", idParameter(testId)}};
  std::optional<BackendJson> answer;
  try {
    auto calling = api->callRpc(QStringLiteral("get_toc_questions_json"), params);
    BackendJson first = co_await calling;
    // A refused answer leaves the optional empty, which leads to the second call just as an
    // exception does.
    if (isAcceptedTocAnswer(first)) {
      answer = std::move(first);
    }
  } catch (...) {
    // The second name is the last attempt.
  }
  // The retry stands outside the handler because C++ does not allow co_await inside a catch block.
  // Its answer is not checked here; an unknown shape becomes an empty test in tocTestFromAnswer.
  if (!answer) {
    auto calling = api->callRpc(QStringLiteral("get_toc_questions_json_v2"), params);
    answer = co_await calling;
  }
  co_return tocTestFromAnswer(*answer, testId, subject, title);
}

QCoro::Task<PracticeTest> fetchUrtTestContent(std::shared_ptr<ApiClient> api, QString passageId,
                                              QString subject) {
  const BackendJson params = {{"p_urt_id", idParameter(passageId)}};
  std::optional<BackendJson> answer;
  try {
    auto calling = api->callRpc(QStringLiteral("get_urt_questions_json"), params);
    // Whatever shape comes back counts as an answer: a list, for example, ends as the empty test
    // without a second call.
    answer = co_await calling;
  } catch (...) {
    // Only a failure leads to the second name.
  }
  if (!answer) {
    auto calling = api->callRpc(QStringLiteral("get_urt_questions_json_v2"), params);
    answer = co_await calling;
  }
  co_return urtTestFromAnswer(*answer, passageId, subject);
}

PracticeTest tocTestFromAnswer(const QuestionJson& answer, const QString& testId,
                               const QString& subject, const QString& title) {
  if (answer.is_object() && answer.contains("questions") && answer["questions"].is_array()) {
    // The two builders take title and testId in opposite order. Both are QString, so a swap would
    // still compile.
    return buildTocTestFromEnvelope(answer, subject, title, testId);
  }
  if (answer.is_array()) {
    return buildTocTestFromQuestions(answer, subject, testId, title);
  }
  PracticeTest empty;
  empty.id = testId;
  empty.title = title;
  empty.subject = subject;
  return empty;
}

PracticeTest urtTestFromAnswer(const QuestionJson& answer, const QString& passageId,
                               const QString& subject) {
  if (answer.is_object()) {
    return buildReadingPassageTest(answer, subject, passageId);
  }
  PracticeTest empty;
  empty.id = passageId;
  empty.title = QStringLiteral("URT Reading");
  empty.subject = subject;
  empty.splitKey = QStringLiteral("urt");
  return empty;
}

}  // namespace lumora
