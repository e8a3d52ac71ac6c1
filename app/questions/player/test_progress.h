#pragma once

// The saved progress of one test, mirrored in toc_test_progress_table, and the player's other
// local rows: bookmarks (testbank_flags_table) and the removal of mistakes.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>

#include "app/core/value.h"
#include "app/data/attempt_outbox.h"
#include "app/data/local_database.h"

namespace lumora {

struct TestProgress {
  // The test id (TOC), "urt:" + passage id (URT), or a handed-over set's own id.
  QString testKey;
  QString kind = QStringLiteral("toc");
  std::int64_t lastQuestionIndex = 0;
  std::int64_t answeredCount = 0;
  std::int64_t correctCount = 0;
  double scorePercent = 0;
  std::map<QString, QString> answers;  // question id to chosen choice id
  std::int64_t updatedAt = 0;          // milliseconds since the epoch; not compared

  auto fields() const {
    return std::tie(testKey, kind, lastQuestionIndex, answeredCount, correctCount, scorePercent,
                    answers);
  }
  friend bool operator==(const TestProgress& a, const TestProgress& b) {
    return a.fields() == b.fields();
  }
};

TestProgress newTestProgress(const QString& key, const QString& kind, std::int64_t nowMillis);

// {"<question id>": "<choice id>", ...}
QString answersToJson(const std::map<QString, QString>& answers);
// A text that is not a JSON object gives no answers; keys and values in their text form.
std::map<QString, QString> answersFromJson(const QString& text);

TestProgress testProgressFromRow(const TocTestProgressTableData& row, const QString& testKey,
                                 const QString& kind);
QCoro::Task<std::optional<TocTestProgressTableData>> loadTestProgressRow(
    std::shared_ptr<LocalDatabase> database, QString testKey);
QCoro::Task<void> saveTestProgress(std::shared_ptr<LocalDatabase> database,
                                   std::int64_t answeredCount, QString answersJson,
                                   std::int64_t correctCount, std::int64_t lastQuestionIndex,
                                   QString testKey, double scorePercent, std::int64_t nowMillis);

QCoro::Task<bool> isQuestionFlagged(std::shared_ptr<LocalDatabase> database, QString questionId);
QCoro::Task<void> setQuestionFlag(std::shared_ptr<LocalDatabase> database, QString contentType,
                                  bool flagged, QString questionId, QString snapshotJson,
                                  QString subject, QString testId, std::int64_t nowMillis);
QCoro::Task<void> deleteWrongAnswer(std::shared_ptr<LocalDatabase> database, QString questionId);

// The progress as the outbox reads it, and the progress after one recorded answer, exactly as
// the outbox writes its row.
AttemptProgress attemptProgressOf(const TestProgress& progress);
TestProgress progressAfterAnswer(const TestProgress& progress, const AttemptQuestion& question,
                                 const QString& choiceId, std::int64_t questionIndex);

}  // namespace lumora
