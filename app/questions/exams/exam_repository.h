#pragma once

// The timed exams' five backend procedures. Nothing is cached: every screen loads afresh.
// The start answer and the save and submit parameters carry the attempt's session token;
// they are never logged.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/provider_scope.h"
#include "app/questions/exams/exam_records.h"

namespace lumora {

class ApiClient;

// Question id as decimal text to the chosen option id.
using ExamAnswers = std::map<QString, std::int64_t>;

// One counted focus violation: its time on the backend's clock.
struct ExamFocusEvent {
  UtcTime at;
};

struct ExamSubmission {
  ExamAnswers answers;
  std::int64_t attemptId = 0;
  bool autoSubmitted = false;
  bool blockedByFocus = false;
  std::int64_t clientElapsedMs = 0;
  UtcTime clientSubmittedAt;
  std::vector<ExamFocusEvent> focusEvents;
  std::optional<QString> sessionToken;
};

// The wire forms of the answers and the focus events.
ExamJson examAnswersJson(const ExamAnswers& answers);
ExamJson examFocusEventsJson(const std::vector<ExamFocusEvent>& events);

class ExamRepository {
 public:
  ExamRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Clock> clock);

  QCoro::Task<ExamListResponse> listMyExams() const;
  QCoro::Task<TimedExamSession> startExamAttempt(std::int64_t examId) const;
  QCoro::Task<void> saveExamProgress(ExamAnswers answers, std::int64_t attemptId,
                                     std::optional<QString> sessionToken) const;
  QCoro::Task<ExamSubmitResult> submitTimedExamAttempt(ExamSubmission submission) const;
  QCoro::Task<ExamResult> getExamResult(std::int64_t examId) const;

 private:
  UtcTime now() const;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<Clock> clock_;
};

extern const Provider<ExamRepository> examRepositoryProvider;

}  // namespace lumora
