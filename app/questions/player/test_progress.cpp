/*
 * Converts test progress between its in-memory form, its database row and the form the attempt
 * outbox works on, and reads and writes the player's local rows. A stored row is loaded by
 * loadTestProgressRow and becomes a TestProgress through testProgressFromRow; after an answer,
 * progressAfterAnswer yields the next state. saveTestProgress takes the values one by one, with
 * the answers already turned to text by the caller. The database coroutines take their arguments
 * by value, which keeps them alive across each suspension.
 */
#include "app/questions/player/test_progress.h"

#include "app/core/bounded_json.h"
#include "app/data/json_fields.h"

namespace lumora {

TestProgress newTestProgress(const QString& key, const QString& kind, std::int64_t nowMillis) {
  TestProgress progress;
  progress.testKey = key;
  // An empty kind means "toc"; the counts, score and answers keep their zero or empty defaults.
  progress.kind = kind.isEmpty() ? QStringLiteral("toc") : kind;
  progress.updatedAt = nowMillis;
  return progress;
}

// An empty map gives "{}", which answersFromJson reads back as an empty map.
QString answersToJson(const std::map<QString, QString>& answers) {
  QuestionJson json = QuestionJson::object();
  for (const auto& [question, choice] : answers) {
    json[utf8(question)] = utf8(choice);
  }
  return QString::fromStdString(json.dump());
}

std::map<QString, QString> answersFromJson(const QString& text) {
  std::map<QString, QString> answers;
  const QuestionJson json = parseBoundedJson<QuestionJson>(text.toStdString());
  // A text that fails to parse arrives as a discarded value, so a damaged row yields no answers
  // here instead of an error.
  if (json.is_discarded() || !json.is_object()) {
    return answers;
  }
  for (auto it = json.begin(); it != json.end(); ++it) {
    // Values that are not strings are accepted too and turned to text, so the map always holds
    // strings.
    answers[QString::fromStdString(it.key())] = jsonTextForm(it.value());
  }
  return answers;
}

// The key and kind come from the caller, not from the row. The counts and score are copied as
// stored, not recomputed, so they can be non-zero even when the answers text was unreadable and
// gave an empty map.
TestProgress testProgressFromRow(const TocTestProgressTableData& row, const QString& testKey,
                                 const QString& kind) {
  TestProgress progress;
  progress.testKey = testKey;
  progress.kind = kind.isEmpty() ? QStringLiteral("toc") : kind;
  progress.lastQuestionIndex = row.lastQuestionIndex;
  progress.answeredCount = row.answeredCount;
  progress.correctCount = row.correctCount;
  progress.scorePercent = row.scorePercent;
  progress.answers = answersFromJson(row.answersJson);
  progress.updatedAt = row.updatedAt;
  return progress;
}

QCoro::Task<std::optional<TocTestProgressTableData>> loadTestProgressRow(
    std::shared_ptr<LocalDatabase> database, QString testKey) {
  auto selecting = database->select(database->tocTestProgressTable(),
                                    SqlWhere().equals(QStringLiteral("test_id"), testKey));
  std::vector<TocTestProgressTableData> rows = co_await selecting;
  // No row means that no progress is stored under this key, which is told apart from a stored row
  // with zero counts.
  if (rows.empty()) {
    co_return std::nullopt;
  }
  co_return std::move(rows.front());
}

// Mind the argument order: the three counters and the time share one integer type, and both texts
// are QString, so a swapped pair would compile and be stored in the wrong columns.
QCoro::Task<void> saveTestProgress(std::shared_ptr<LocalDatabase> database,
                                   std::int64_t answeredCount, QString answersJson,
                                   std::int64_t correctCount, std::int64_t lastQuestionIndex,
                                   QString testKey, double scorePercent, std::int64_t nowMillis) {
  TocTestProgressTableCompanion row;
  row.testId = testKey;
  row.lastQuestionIndex = lastQuestionIndex;
  row.answeredCount = answeredCount;
  row.correctCount = correctCount;
  row.scorePercent = scorePercent;
  row.answersJson = answersJson;
  row.updatedAt = nowMillis;
  // On a conflict the new row replaces the old one, so every column is written here, not just the
  // changed ones.
  auto saving = database->insert(database->tocTestProgressTable(), row, OnConflict::replace);
  co_await saving;
}

QCoro::Task<bool> isQuestionFlagged(std::shared_ptr<LocalDatabase> database, QString questionId) {
  auto selecting = database->select(database->testbankFlagsTable(),
                                    SqlWhere().equals(QStringLiteral("question_id"), questionId));
  const std::vector<TestbankFlagsTableData> rows = co_await selecting;
  // The row's presence is the flag; its contents are not looked at.
  co_return !rows.empty();
}

QCoro::Task<void> setQuestionFlag(std::shared_ptr<LocalDatabase> database, QString contentType,
                                  bool flagged, QString questionId, QString snapshotJson,
                                  QString subject, QString testId, std::int64_t nowMillis) {
  // Clearing the flag deletes by question id alone; the content type, snapshot, subject, test id
  // and time matter only when setting it.
  if (!flagged) {
    auto removing = database->remove(database->testbankFlagsTable(),
                                     SqlWhere().equals(QStringLiteral("question_id"), questionId));
    co_await removing;
    co_return;
  }
  TestbankFlagsTableCompanion row;
  row.questionId = questionId;
  row.contentType = contentType;
  row.subjectSlug = subject;
  row.testId = testId;
  row.questionSnapshotJson = snapshotJson;
  row.createdAt = nowMillis;
  // Flagging a question whose row conflicts with a stored one replaces its snapshot and creation
  // time.
  auto inserting = database->insert(database->testbankFlagsTable(), row, OnConflict::replace);
  co_await inserting;
}

QCoro::Task<void> deleteWrongAnswer(std::shared_ptr<LocalDatabase> database, QString questionId) {
  auto removing = database->remove(database->testbankWrongAnswersTable(),
                                   SqlWhere().equals(QStringLiteral("question_id"), questionId));
  co_await removing;
}

AttemptProgress attemptProgressOf(const TestProgress& progress) {
  // Fields are filled by position, so this order must follow the struct's declaration. The
  // answered count and score are left out; progressAfterAnswer takes fresh ones from the outbox's
  // calculation.
  return AttemptProgress{progress.testKey, progress.answers, progress.correctCount};
}

TestProgress progressAfterAnswer(const TestProgress& progress, const AttemptQuestion& question,
                                 const QString& choiceId, std::int64_t questionIndex) {
  const AnsweredProgress next = progressWithAnswer(attemptProgressOf(progress), question, choiceId);
  // Starts from a copy, so the caller's progress is untouched and the key and kind carry over.
  // updatedAt also keeps its old value here; saveTestProgress writes the time it is given.
  TestProgress updated = progress;
  updated.answers = next.answers;
  updated.answeredCount = next.answeredCount;
  updated.correctCount = next.correctCount;
  updated.scorePercent = next.scorePercent;
  updated.lastQuestionIndex = questionIndex;
  return updated;
}

}  // namespace lumora
