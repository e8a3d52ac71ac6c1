#pragma once

// The saved questions and the mistakes as the two screens read them: watched queries of the
// local tables (of one subject when a slug is given), their deletes, the filter's options and
// the practice set built from the listed rows.
//
//   auto rows = scope.read(wrongAnswersProvider(subjectFilterKey(filter)));

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_value.h"
#include "app/core/provider_scope.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/player/practice_test.h"

namespace lumora {

using SavedQuestionRows = std::vector<TestbankFlagsTableData>;
using MistakeRows = std::vector<TestbankWrongAnswersTableData>;

// Bookmarked questions, newest first; the slug reaches the query only as a bound value.
inline const ProviderFamily<StreamProvider<SavedQuestionRows>, std::optional<QString>>
    flaggedQuestionsProvider([](const std::optional<QString>& subject) {
      return std::make_unique<StreamProvider<SavedQuestionRows>>(
          "flaggedQuestionsProvider", [subject](ProviderRef& ref) {
            return ref.watch(localDatabaseProvider)->watchSavedQuestions(subject);
          });
    });

// Wrongly answered questions, most recently updated first.
inline const ProviderFamily<StreamProvider<MistakeRows>, std::optional<QString>>
    wrongAnswersProvider([](const std::optional<QString>& subject) {
      return std::make_unique<StreamProvider<MistakeRows>>(
          "wrongAnswersProvider", [subject](ProviderRef& ref) {
            return ref.watch(localDatabaseProvider)->watchMistakes(subject);
          });
    });

QCoro::Task<void> deleteQuestionFlag(std::shared_ptr<LocalDatabase> database, QString questionId);
// Every mistake, or those of one subject.
QCoro::Task<void> clearWrongAnswers(std::shared_ptr<LocalDatabase> database,
                                    std::optional<QString> subjectSlug);

inline const QString kAllSubjects = QStringLiteral("all");

// None for "all", else the filter.
std::optional<QString> subjectFilterKey(const QString& filter);
// "all", the route's subject when not empty, then every student subject's slug, no repeats.
std::vector<QString> subjectFilterOptions(const std::optional<QString>& routeSubject,
                                          const std::vector<StudentSubject>& subjects);

// A row's snapshot as a question; none when it is not a JSON object or does not read.
std::optional<PracticeQuestion> questionFromSnapshot(const QString& json);

enum class PracticeListKind { saved, mistakes };

// One listed row as a practice set reads it: the question's snapshot and the row's content
// type ("toc", or "urt" for a reading-passage question).
struct PracticeSetRow {
  QString snapshot;
  QString contentType;
};

// The practice set of the listed rows in order (rows that do not read are left out): id
// prefix + filter + "_" + the milliseconds, the base title alone or with the subject's name in
// brackets, the subject "general" for "all". A passage question keeps its passage id (its
// test id when the snapshot has none), so that its answers take the passage road.
PracticeTest buildPracticeSet(PracticeListKind kind, const std::vector<PracticeSetRow>& rows,
                              const QString& filter, const std::vector<StudentSubject>& subjects,
                              std::int64_t nowMillis);

}  // namespace lumora
