#pragma once

// The timed exams' records, read from the backend's answers with lenient readers: a missing
// or malformed value takes its default and never fails a whole answer.

#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/questions/exams/exam_time.h"

namespace lumora {

using ExamJson = nlohmann::ordered_json;

// Status keys of an exams-list entry.
namespace exam_status {
inline const QString available = QStringLiteral("available");
inline const QString upcoming = QStringLiteral("upcoming");
inline const QString inProgress = QStringLiteral("in_progress");
inline const QString submitted = QStringLiteral("submitted");
inline const QString resultsReleased = QStringLiteral("results_released");
inline const QString closed = QStringLiteral("closed");
}  // namespace exam_status

struct ExamListItem {
  std::int64_t id = 0;
  QString title = QStringLiteral("Timed Exam");
  std::optional<QString> instructions;
  QString subject;
  UtcTime startsAt;
  UtcTime endsAt;
  std::int64_t timeLimitSeconds = 600;
  std::int64_t questionCount = 0;
  std::optional<UtcTime> resultsReleasedAt;
  QString availabilityStatus = exam_status::closed;
  std::optional<UtcTime> attemptDeadlineAt;
  std::optional<double> scorePercent;
  std::optional<std::int64_t> rank;
};

struct ExamListResponse {
  UtcTime serverNow;
  std::vector<ExamListItem> exams;
};

struct TimedExamOption {
  std::int64_t id = 0;
  QString optionText;
  std::optional<bool> isCorrect;
};

struct TimedExamQuestion {
  std::int64_t id = 0;
  QString questionText;
  std::optional<QString> questionImage;
  std::int64_t points = 1;
  std::vector<TimedExamOption> options;
};

// A started attempt. The session token goes back with every save and the submission; it is
// never logged or shown.
struct TimedExamSession {
  std::int64_t attemptId = 0;
  std::optional<QString> attemptSessionToken;
  UtcTime serverNow;
  UtcTime serverDeadlineAt;
  UtcTime examEndsAt;
  std::vector<TimedExamQuestion> questions;
  QString title = QStringLiteral("Timed Exam");
  std::int64_t timeLimitSeconds = 600;
  std::int64_t maxFocusViolations = 3;
  std::int64_t focusGraceSeconds = 3;
};

struct ExamSubmitResult {
  std::optional<std::int64_t> timeTakenSeconds;
};

struct ExamReviewQuestion {
  std::int64_t id = 0;
  QString questionText;
  std::optional<QString> explanation;
  std::optional<std::int64_t> selectedOptionId;
  bool isCorrect = false;
  std::vector<TimedExamOption> options;
};

struct ExamResult {
  QString title = QStringLiteral("Exam Results");
  double scorePercent = 0;
  double earnedPoints = 0;
  double totalPoints = 0;
  std::optional<std::int64_t> rank;
  std::optional<std::int64_t> rankedCount;
  std::optional<std::int64_t> timeTakenSeconds;
  std::vector<ExamReviewQuestion> review;
};

// Lenient readers. `now` stands for "the current time" where a timestamp defaults to it.
std::optional<double> readLenientDouble(const ExamJson& value);
std::optional<UtcTime> parseExamTimestamp(const ExamJson& value);
// Null when missing or null; 0 when present but not an integer's form.
std::optional<std::int64_t> readNullableInt(const ExamJson& map, const char* key);

ExamListItem parseExamListItem(const ExamJson& json, UtcTime now);
// Not an object: an empty list at `now`.
ExamListResponse parseExamListResponse(const ExamJson& json, UtcTime now);
TimedExamOption parseTimedExamOption(const ExamJson& json);
TimedExamQuestion parseTimedExamQuestion(const ExamJson& json);
TimedExamSession parseTimedExamSession(const ExamJson& json, UtcTime now);
ExamSubmitResult parseExamSubmitResult(const ExamJson& json);
ExamReviewQuestion parseExamReviewQuestion(const ExamJson& json);
ExamResult parseExamResult(const ExamJson& json);

// The entry's status key at the backend's time `now`.
QString effectiveExamStatus(const ExamListItem& item, UtcTime now);

// A release time absent or more than 3650 days after `serverNow` counts as not scheduled.
bool isResultsReleasePending(std::optional<UtcTime> releaseAt, UtcTime serverNow);

// The intro's personal timer: whole seconds to the window's close, capped at the time limit;
// 0 once the window closed.
std::int64_t personalTimerSeconds(const ExamListItem& item, UtcTime serverNow);

}  // namespace lumora
