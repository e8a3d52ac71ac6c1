/*
 * Reads the backend's JSON answers into the exam records and works out what an entry means at a
 * given time. Small member readers absorb missing keys, nulls and wrong types, and the parse
 * functions are built from them, nesting from exam to question to option. Callers pass in the
 * current time, which fills absent timestamps, so nothing here reads a clock. The functions at the
 * end take parsed entries and derive the status, the pending release and the intro's timer.
 */
#include "app/questions/exams/exam_records.h"

#include <cmath>

#include "app/data/json_fields.h"
#include "app/data/student_profile.h"

namespace lumora {
namespace {

const ExamJson kNull = nullptr;

// The result refers into the map that was passed in, so it is valid only while that JSON lives
// unchanged. A map that is not an object reads as if the key were missing.
const ExamJson& member(const ExamJson& map, const char* key) {
  if (!map.is_object()) {
    return kNull;
  }
  auto it = map.find(key);
  return it == map.end() ? kNull : *it;
}

// Gives an empty object when the value is missing or of another type, so reads of its members all
// take their defaults.
const ExamJson& objectMember(const ExamJson& map, const char* key) {
  static const ExamJson kEmpty = ExamJson::object();
  const ExamJson& value = member(map, key);
  return value.is_object() ? value : kEmpty;
}

std::int64_t intMember(const ExamJson& map, const char* key, std::int64_t fallback) {
  const ExamJson& value = member(map, key);
  return value.is_null() ? fallback : parseIntLenient(value, fallback);
}

QString textMember(const ExamJson& map, const char* key, const QString& fallback) {
  const ExamJson& value = member(map, key);
  return value.is_null() ? fallback : jsonTextForm(value);
}

std::optional<QString> optionalTextMember(const ExamJson& map, const char* key) {
  const ExamJson& value = member(map, key);
  if (value.is_null()) {
    return std::nullopt;
  }
  return jsonTextForm(value);
}

// A malformed timestamp is treated like a missing one: both become the given time.
UtcTime timeOrNow(const ExamJson& map, const char* key, UtcTime now) {
  return parseExamTimestamp(member(map, key)).value_or(now);
}

// Every object entry of a list, in order; anything else is no entry.
template <class T, class Parse>
std::vector<T> objectsOf(const ExamJson& list, Parse parse) {
  std::vector<T> out;
  if (!list.is_array()) {
    return out;
  }
  // Entries that are not objects are skipped, so the result can be shorter than the list, and one
  // bad entry does not cost the others.
  for (const ExamJson& entry : list) {
    if (entry.is_object()) {
      out.push_back(parse(entry));
    }
  }
  return out;
}

}  // namespace

// Accepts a number or a string holding one, such as 87.5 or " 87.5 ". NaN and infinities give no
// value in either form, so callers can calculate with the result unchecked.
std::optional<double> readLenientDouble(const ExamJson& value) {
  if (value.is_number()) {
    const double d = value.get<double>();
    return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
  }
  if (value.is_string()) {
    bool ok = false;
    const double d =
        QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toDouble(&ok);
    if (ok && std::isfinite(d)) {
      return d;
    }
  }
  return std::nullopt;
}

std::optional<UtcTime> parseExamTimestamp(const ExamJson& value) {
  // Only text is taken as a time; a bare number is not read as an epoch value.
  if (!value.is_string()) {
    return std::nullopt;
  }
  return parseIsoTime(std::string_view(value.get_ref<const std::string&>()));
}

std::optional<std::int64_t> readNullableInt(const ExamJson& map, const char* key) {
  const ExamJson& value = member(map, key);
  if (value.is_null()) {
    return std::nullopt;
  }
  return parseIntLenient(value, 0);
}

ExamListItem parseExamListItem(const ExamJson& json, UtcTime now) {
  ExamListItem item;
  item.id = intMember(json, "id", 0);
  // The record's own initial title serves as the fallback, so the default text is kept in one
  // place, the struct.
  item.title = textMember(json, "title", item.title);
  item.instructions = optionalTextMember(json, "instructions");
  item.subject = textMember(json, "subject", QString());
  // With both window times missing, start and end equal the given time, and an entry whose status
  // depends on the window reads as closed.
  item.startsAt = timeOrNow(json, "starts_at", now);
  item.endsAt = timeOrNow(json, "ends_at", now);
  item.timeLimitSeconds = intMember(json, "time_limit_seconds", 600);
  item.questionCount = intMember(json, "question_count", 0);
  item.resultsReleasedAt = parseExamTimestamp(member(json, "results_released_at"));
  item.availabilityStatus = textMember(json, "availability_status", exam_status::closed);
  item.attemptDeadlineAt = parseExamTimestamp(member(json, "attempt_deadline_at"));
  item.scorePercent = readLenientDouble(member(json, "score_percent"));
  item.rank = readNullableInt(json, "rank");
  return item;
}

ExamListResponse parseExamListResponse(const ExamJson& json, UtcTime now) {
  ExamListResponse response;
  response.serverNow = timeOrNow(json, "server_now", now);
  response.exams = objectsOf<ExamListItem>(
      member(json, "exams"), [now](const ExamJson& e) { return parseExamListItem(e, now); });
  return response;
}

TimedExamOption parseTimedExamOption(const ExamJson& json) {
  TimedExamOption option;
  option.id = intMember(json, "id", 0);
  option.optionText = textMember(json, "option_text", QString());
  // Only a real boolean counts. Otherwise the field stays unset, which keeps "not told" apart from
  // "wrong".
  if (const ExamJson& right = member(json, "is_correct"); right.is_boolean()) {
    option.isCorrect = right.get<bool>();
  }
  return option;
}

TimedExamQuestion parseTimedExamQuestion(const ExamJson& json) {
  TimedExamQuestion question;
  question.id = intMember(json, "id", 0);
  question.questionText = textMember(json, "question_text", QString());
  question.questionImage = optionalTextMember(json, "question_image");
  question.points = intMember(json, "points", 1);
  question.options = objectsOf<TimedExamOption>(member(json, "options"), parseTimedExamOption);
  return question;
}

// Missing parts never fail the session: without an exam object the title, limit and focus settings
// take their defaults, and without a list there are no questions. The caller has to check
// beforehand that the answer is an object at all.
TimedExamSession parseTimedExamSession(const ExamJson& json, UtcTime now) {
  TimedExamSession session;
  session.attemptId = intMember(json, "attempt_id", 0);
  session.attemptSessionToken = optionalTextMember(json, "attempt_session_token");
  session.serverNow = timeOrNow(json, "server_now", now);
  session.questions =
      objectsOf<TimedExamQuestion>(member(json, "questions"), parseTimedExamQuestion);
  const ExamJson& exam = objectMember(json, "exam");
  session.title = textMember(exam, "title", session.title);
  session.timeLimitSeconds = intMember(exam, "time_limit_seconds", 600);
  session.maxFocusViolations = intMember(exam, "max_focus_violations", 3);
  session.focusGraceSeconds = intMember(exam, "focus_grace_seconds", 3);

  // A missing deadline or window close must not end the attempt at the moment it starts:
  // the deadline is the time limit from the server's time, capped at the window's close, and
  // a missing close is the deadline.
  const std::optional<UtcTime> deadline = parseExamTimestamp(member(json, "server_deadline_at"));
  const std::optional<UtcTime> endsAt = parseExamTimestamp(member(json, "exam_ends_at"));
  // A negative limit counts as 0 here, so the computed deadline cannot fall before the server's
  // time.
  const std::int64_t limit = std::max<std::int64_t>(0, session.timeLimitSeconds);
  UtcTime byLimit = session.serverNow + std::chrono::seconds(limit);
  // With server time 10:00, a limit of 1200 seconds and a close at 10:15, a missing deadline
  // becomes 10:15; with no close either, deadline and close are both 10:20. A deadline the server
  // sent is used as it is, without the cap.
  session.serverDeadlineAt = deadline ? *deadline : (endsAt ? std::min(byLimit, *endsAt) : byLimit);
  session.examEndsAt = endsAt.value_or(session.serverDeadlineAt);
  return session;
}

ExamSubmitResult parseExamSubmitResult(const ExamJson& json) {
  return ExamSubmitResult{readNullableInt(json, "time_taken_seconds")};
}

ExamReviewQuestion parseExamReviewQuestion(const ExamJson& json) {
  ExamReviewQuestion question;
  question.id = intMember(json, "id", 0);
  question.questionText = textMember(json, "question_text", QString());
  question.explanation = optionalTextMember(json, "explanation");
  question.selectedOptionId = readNullableInt(json, "selected_option_id");
  const ExamJson& right = member(json, "is_correct");
  // A missing mark counts as not correct here, unlike an option's mark, which stays unset.
  question.isCorrect = right.is_boolean() && right.get<bool>();
  question.options = objectsOf<TimedExamOption>(member(json, "options"), parseTimedExamOption);
  return question;
}

ExamResult parseExamResult(const ExamJson& json) {
  ExamResult result;
  const ExamJson& exam = objectMember(json, "exam");
  const ExamJson& attempt = objectMember(json, "attempt");
  result.title = textMember(exam, "title", result.title);
  // Scores fall back to 0, while rank, ranked count and time taken stay empty so that an absent
  // value can be told from a real 0.
  result.scorePercent = readLenientDouble(member(attempt, "score_percent")).value_or(0);
  result.earnedPoints = readLenientDouble(member(attempt, "earned_points")).value_or(0);
  result.totalPoints = readLenientDouble(member(attempt, "total_points")).value_or(0);
  result.rank = readNullableInt(attempt, "rank");
  result.rankedCount = readNullableInt(attempt, "ranked_count");
  result.timeTakenSeconds = readNullableInt(attempt, "time_taken_seconds");
  result.review = objectsOf<ExamReviewQuestion>(member(json, "review"), parseExamReviewQuestion);
  return result;
}

// The backend's status may be older than `now`, so it is moved forward by the entry's own times.
// Released results are final; submitted and in-progress entries look only at their own release or
// deadline time, and the exam window decides for every other status, unknown ones included.
QString effectiveExamStatus(const ExamListItem& item, UtcTime now) {
  const QString& backend = item.availabilityStatus;
  if (backend == exam_status::resultsReleased) {
    return exam_status::resultsReleased;
  }
  if (backend == exam_status::submitted) {
    // The release moment itself counts as released. Without a release time the entry stays
    // submitted.
    return item.resultsReleasedAt && *item.resultsReleasedAt <= now ? exam_status::resultsReleased
                                                                    : exam_status::submitted;
  }
  if (backend == exam_status::inProgress) {
    // An attempt whose deadline has passed shows as submitted even though the backend still called
    // it in progress.
    return item.attemptDeadlineAt && *item.attemptDeadlineAt <= now ? exam_status::submitted
                                                                    : exam_status::inProgress;
  }
  // The window includes its start and excludes its end: at startsAt the exam is available, at
  // endsAt it is closed.
  if (now < item.startsAt) {
    return exam_status::upcoming;
  }
  return now < item.endsAt ? exam_status::available : exam_status::closed;
}

bool isResultsReleasePending(std::optional<UtcTime> releaseAt, UtcTime serverNow) {
  // 3650 days × 86,400 seconds × 1,000,000, because the difference is counted in microseconds. A
  // release time already past gives a negative difference and is not pending.
  constexpr std::int64_t kTenYearsMicros = 315'360'000'000'000;
  return !releaseAt || (*releaseAt - serverNow).count() > kTenYearsMicros;
}

std::int64_t personalTimerSeconds(const ExamListItem& item, UtcTime serverNow) {
  const std::int64_t toEnd = wholeSecondsBetween(serverNow, item.endsAt);
  // With a limit of 600 seconds, 7200 seconds to the close give 600 and 300 give 300. The outer
  // max turns a negative limit into 0.
  return toEnd > 0 ? std::max<std::int64_t>(0, std::min(toEnd, item.timeLimitSeconds)) : 0;
}

}  // namespace lumora
