/*
 * Carries the timed exams' calls to the backend: list, start, save progress, submit and read the
 * result. Each method builds the named parameters, awaits one RPC and hands the answer to the
 * parsers of the exam records. An attempt's id and session token come from startExamAttempt and go
 * back with the saves and the submission. Failures of a call pass through to the caller, and
 * answers of the wrong shape are thrown as ExamStateError where an empty record would mislead.
 */
#include "app/questions/exams/exam_repository.h"

#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/questions/exams/exam_format.h"

namespace lumora {

const Provider<ExamRepository> examRepositoryProvider("examRepositoryProvider",
                                                      [](ProviderRef& ref) {
                                                        return std::make_shared<ExamRepository>(
                                                            ref.watch(apiClientProvider),
                                                            ref.read(clockProvider));
                                                      });

// Maps question ids to chosen option ids. Starting from an explicit object makes no answers go out
// as {} and not as null.
ExamJson examAnswersJson(const ExamAnswers& answers) {
  ExamJson out = ExamJson::object();
  for (const auto& [questionId, optionId] : answers) {
    out[questionId.toStdString()] = optionId;
  }
  return out;
}

ExamJson examFocusEventsJson(const std::vector<ExamFocusEvent>& events) {
  // An explicit array, so that a submission without focus events sends [] and not null.
  ExamJson out = ExamJson::array();
  for (const ExamFocusEvent& e : events) {
    // The inner brace pairs, each a string key with a value, make the JSON library build one
    // object per event.
    out.push_back({{"at", isoUtcText(e.at).toStdString()},
                   {"counted", true},
                   {"reason", "app_backgrounded"}});
  }
  return out;
}

namespace {

// An absent token is sent as an explicit null, so the parameter is present in every call.
ExamJson tokenJson(const std::optional<QString>& token) {
  return token ? ExamJson(token->toStdString()) : ExamJson(nullptr);
}

}  // namespace

ExamRepository::ExamRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Clock> clock)
    : api_(std::move(api)), clock_(std::move(clock)) {}

UtcTime ExamRepository::now() const {
  return UtcTime::fromMicros(clock_->nowMicros());
}

QCoro::Task<ExamListResponse> ExamRepository::listMyExams() const {
  auto calling = api_->callRpc(QStringLiteral("get_my_exams_json"), ExamJson::object());
  const ExamJson answer = co_await calling;
  // An answer that is not an object gives an empty list here instead of an error. The clock is
  // read after the wait, so absent times default to the moment of arrival; the repository must
  // therefore outlive the running call.
  co_return parseExamListResponse(answer, now());
}

QCoro::Task<TimedExamSession> ExamRepository::startExamAttempt(std::int64_t examId) const {
  ExamJson params = ExamJson::object();
  params["p_exam_id"] = examId;
  auto calling = api_->callRpc(QStringLiteral("start_sa_exam_attempt"), std::move(params));
  const ExamJson answer = co_await calling;
  // The lenient parser would turn a wrong payload into attempt 0 without questions, so it is
  // refused before parsing.
  if (!answer.is_object()) {
    throw ExamStateError("Invalid start_sa_exam_attempt payload.");
  }
  co_return parseTimedExamSession(answer, now());
}

QCoro::Task<void> ExamRepository::saveExamProgress(ExamAnswers answers, std::int64_t attemptId,
                                                   std::optional<QString> sessionToken) const {
  ExamJson params = ExamJson::object();
  params["p_attempt_id"] = attemptId;
  params["p_answers"] = examAnswersJson(answers);
  params["p_session_token"] = tokenJson(sessionToken);
  auto calling = api_->callRpc(QStringLiteral("save_sa_exam_attempt_progress"), std::move(params));
  // The answer's content is not used; finishing without an exception is what tells the caller that
  // the call succeeded.
  co_await calling;
}

QCoro::Task<ExamSubmitResult> ExamRepository::submitTimedExamAttempt(
    ExamSubmission submission) const {
  ExamJson params = ExamJson::object();
  params["p_attempt_id"] = submission.attemptId;
  params["p_answers"] = examAnswersJson(submission.answers);
  params["p_focus_events"] = examFocusEventsJson(submission.focusEvents);
  // The flags, the submission time and the elapsed milliseconds are passed on as the caller
  // recorded them; nothing is recomputed here.
  params["p_auto_submitted"] = submission.autoSubmitted;
  params["p_blocked_by_focus"] = submission.blockedByFocus;
  params["p_client_submitted_at"] = isoUtcText(submission.clientSubmittedAt).toStdString();
  params["p_client_elapsed_ms"] = submission.clientElapsedMs;
  params["p_session_token"] = tokenJson(submission.sessionToken);
  auto calling = api_->callRpc(QStringLiteral("submit_sa_exam_attempt"), std::move(params));
  const ExamJson answer = co_await calling;
  // An object without a time taken is accepted and leaves that field empty; only a payload that is
  // no object fails.
  if (!answer.is_object()) {
    throw ExamStateError("Invalid submit_sa_exam_attempt payload.");
  }
  co_return parseExamSubmitResult(answer);
}

QCoro::Task<ExamResult> ExamRepository::getExamResult(std::int64_t examId) const {
  ExamJson params = ExamJson::object();
  params["p_exam_id"] = examId;
  auto calling = api_->callRpc(QStringLiteral("get_sa_exam_result_json"), std::move(params));
  const ExamJson answer = co_await calling;
  // Without this check a wrong payload would be shown as a real result with a score of 0.
  if (!answer.is_object()) {
    throw ExamStateError("Invalid get_sa_exam_result_json payload.");
  }
  co_return parseExamResult(answer);
}

}  // namespace lumora
