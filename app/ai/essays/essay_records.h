#pragma once

// The essay records and their JSON forms: the catalogue, one essay set with its prompts, the
// graded attempts, the daily grading quota and the two saved-prompt lists. One JSON form
// serves the backend's replies, the encrypted local copies and the grader's reply.
//
// Reading is strict: an integer or real field that holds a text, a boolean or an object fails
// the whole read with JsonTypeError (only a catalogue entry's id is parsed leniently). Writers
// keep a fixed key order.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <vector>

#include "app/core/student_subject.h"

namespace lumora::essays {

using EssayJson = nlohmann::ordered_json;

struct EssayQuota {
  std::int64_t usedToday = 0;
  std::int64_t dailyLimit = 50;

  // A limit of 0 or less never counts as reached.
  bool reached() const { return dailyLimit >= 1 && usedToday >= dailyLimit; }
  friend bool operator==(const EssayQuota&, const EssayQuota&) = default;
};

struct EssayCriterionScore {
  QString criterion = QStringLiteral("Criterion");
  double awarded = 0;
  double max = 0;
  QString comment;
  friend bool operator==(const EssayCriterionScore&, const EssayCriterionScore&) = default;
};

struct EssayAttempt {
  std::int64_t attemptId = 0;
  std::optional<QString> answerText;
  std::optional<QString> answerImageKey;
  std::optional<QString> answerImageMime;
  double scoreAwarded = 0;
  double maxScore = 0;
  double scoreRatio = 0;
  bool correct = false;
  std::vector<EssayCriterionScore> criterionScores;
  QString feedback;
  QString aiModel = QStringLiteral("qwen3.7-flash");
  QDateTime createdAt;  // UTC
  friend bool operator==(const EssayAttempt&, const EssayAttempt&) = default;
};

struct EssayQuestion {
  std::int64_t questionId = 0;
  std::int64_t orderIndex = 0;
  QString questionText;
  std::optional<QString> questionImage;
  std::int64_t points = 10;
  std::int64_t minWords = 0;
  bool allowText = true;
  bool allowImage = true;
  bool bookmarked = false;
  std::int64_t pointsEarned = 0;
  std::optional<QString> modelAnswer;
  std::optional<QString> explanation;
  std::vector<EssayAttempt> attempts;  // newest first
  friend bool operator==(const EssayQuestion&, const EssayQuestion&) = default;
};

struct EssaySet {
  std::int64_t id = 0;
  QString title = QStringLiteral("Essay Set");
  std::optional<QString> description;
  QString subject;  // trimmed, lower case
  std::optional<QString> groupName;
  EssayQuota quota;
  std::vector<EssayQuestion> questions;
  friend bool operator==(const EssaySet&, const EssaySet&) = default;
};

struct EssayUnit {
  QString id;
  QString slug;  // trimmed, lower case
  QString name = QStringLiteral("Subject");
  std::optional<QString> iconUrl;
  std::int64_t iconVersion = 1;
  std::int64_t sortOrder = 0;
  std::int64_t setCount = 0;
  std::int64_t totalQuestions = 0;
  std::int64_t solvedQuestions = 0;
  std::int64_t correctQuestions = 0;
  friend bool operator==(const EssayUnit&, const EssayUnit&) = default;
};

struct EssayCatalogEntry {
  std::int64_t id = 0;
  QString unitId;  // trimmed, lower case: a unit's slug
  QString title = QStringLiteral("Essay Set");
  std::optional<QString> instructions;
  std::int64_t questionCount = 0;
  std::int64_t sortOrder = 0;
  std::optional<QString> groupName;
  std::optional<QString> lastStatus;
  std::int64_t solvedQuestions = 0;
  std::int64_t correctQuestions = 0;
  std::optional<std::int64_t> bestAccuracy;
  friend bool operator==(const EssayCatalogEntry&, const EssayCatalogEntry&) = default;
};

struct EssayCatalog {
  bool enrolled = false;
  std::vector<EssayUnit> units;
  std::vector<EssayCatalogEntry> mappings;
  friend bool operator==(const EssayCatalog&, const EssayCatalog&) = default;
};

struct SavedEssayItem {
  std::int64_t questionId = 0;
  std::int64_t essayId = 0;
  QString essayTitle = QStringLiteral("Essay Set");
  QString subject;  // as sent
  std::optional<QString> groupName;
  QString questionText;
  std::int64_t points = 0;
  std::optional<double> scoreAwarded;
  std::optional<double> maxScore;
  std::optional<double> scoreRatio;
  std::optional<QString> feedback;
  std::optional<QDateTime> time;  // UTC
  friend bool operator==(const SavedEssayItem&, const SavedEssayItem&) = default;
};

struct SavedEssayLists {
  std::vector<SavedEssayItem> flagged;
  std::vector<SavedEssayItem> needsReview;
  friend bool operator==(const SavedEssayLists&, const SavedEssayLists&) = default;
};

// The catalogue of a reply that is not an object, and the one the browser starts with.
EssayCatalog notEnrolledCatalog();
EssayCatalog initialBrowserCatalog();

// Readers take the moment to date an attempt that has no "created_at" from `now` (UTC).
EssayQuota essayQuotaFromJson(const EssayJson& json);  // also any non-object: the default
EssayJson essayQuotaToJson(const EssayQuota& quota);
EssayCriterionScore essayCriterionScoreFromJson(const EssayJson& json);
EssayJson essayCriterionScoreToJson(const EssayCriterionScore& score);
EssayAttempt essayAttemptFromJson(const EssayJson& json,
                                  const QDateTime& now = QDateTime::currentDateTimeUtc());
EssayJson essayAttemptToJson(const EssayAttempt& attempt);
EssayQuestion essayQuestionFromJson(const EssayJson& json,
                                    const QDateTime& now = QDateTime::currentDateTimeUtc());
EssayJson essayQuestionToJson(const EssayQuestion& question);
EssaySet essaySetFromJson(const EssayJson& json,
                          const QDateTime& now = QDateTime::currentDateTimeUtc());
EssayJson essaySetToJson(const EssaySet& set);
EssayUnit essayUnitFromJson(const EssayJson& json);
EssayJson essayUnitToJson(const EssayUnit& unit);
EssayCatalogEntry essayCatalogEntryFromJson(const EssayJson& json);
EssayJson essayCatalogEntryToJson(const EssayCatalogEntry& entry);
EssayCatalog parseEssayCatalog(const EssayJson& json);
EssayJson essayCatalogToJson(const EssayCatalog& catalog);
SavedEssayItem savedEssayItemFromJson(const EssayJson& json);
EssayJson savedEssayItemToJson(const SavedEssayItem& item);
SavedEssayLists savedEssayListsFromJson(const EssayJson& json);
EssayJson savedEssayListsToJson(const SavedEssayLists& lists);

// Copies with the given fields replaced.
EssaySet copyEssaySet(const EssaySet& set, std::optional<EssayQuota> quota,
                      std::optional<std::vector<EssayQuestion>> questions = std::nullopt);
struct EssayQuestionChanges {
  std::optional<bool> bookmarked;
  std::optional<std::int64_t> pointsEarned;
  std::optional<std::optional<QString>> modelAnswer;
  std::optional<std::optional<QString>> explanation;
  std::optional<std::vector<EssayAttempt>> attempts;
};
EssayQuestion copyEssayQuestion(const EssayQuestion& question, EssayQuestionChanges changes);

// Trimmed and lower-cased; none when that is empty.
std::optional<QString> normalizedSubjectKey(const QString& text);
// The label of an essay subject key: a unit's name, else the student's subject's name.
std::optional<QString> resolveEssaySubjectLabel(const QString& key,
                                                const std::vector<EssayUnit>& units,
                                                const std::vector<StudentSubject>& subjects = {});

// The reading rules for members of other records: a strict integer (a real truncated, any
// other kind a JsonTypeError; absent or null: `fallback`) and an optional text form.
std::int64_t essayIntMember(const EssayJson& map, const char* key, std::int64_t fallback);
std::optional<QString> essayTextMember(const EssayJson& map, const char* key);

// UTC ISO-8601 with milliseconds ("2026-03-10T08:00:00.000Z").
QString essayInstantText(const QDateTime& instant);
// An ISO-8601 date or date-time; a text with "Z" or an offset is UTC, one without a zone is
// local time as written. None when it does not parse.
std::optional<QDateTime> parseEssayInstant(const QString& text);

}  // namespace lumora::essays
