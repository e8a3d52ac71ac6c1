/*
 * Turns rows of the local tables into a practice set and deletes such rows. One filter string,
 * "all" or a subject slug, steers the work: subjectFilterKey turns it into the optional that the
 * queries and clearWrongAnswers take, and buildPracticeSet uses it for the set's id, title and
 * subject. Each snapshot is parsed on its own, so a set can be shorter than its rows, or empty.
 */
#include "app/questions/practice_sets/saved_and_mistakes.h"

#include <algorithm>

#include "app/core/bounded_json.h"

namespace lumora {

QCoro::Task<void> deleteQuestionFlag(std::shared_ptr<LocalDatabase> database, QString questionId) {
  auto removing = database->remove(database->testbankFlagsTable(),
                                   SqlWhere().equals(QStringLiteral("question_id"), questionId));
  co_await removing;
}

QCoro::Task<void> clearWrongAnswers(std::shared_ptr<LocalDatabase> database,
                                    std::optional<QString> subjectSlug) {
  // Without a slug no condition is added and the delete covers every mistake, so callers pass none
  // only when they mean "all".
  SqlWhere where;
  if (subjectSlug) {
    where.equals(QStringLiteral("subject_slug"), *subjectSlug);
  }
  auto removing = database->remove(database->testbankWrongAnswersTable(), where);
  co_await removing;
}

std::optional<QString> subjectFilterKey(const QString& filter) {
  return filter == kAllSubjects ? std::nullopt : std::optional<QString>(filter);
}

std::vector<QString> subjectFilterOptions(const std::optional<QString>& routeSubject,
                                          const std::vector<StudentSubject>& subjects) {
  std::vector<QString> options{kAllSubjects};
  auto add = [&options](const QString& value) {
    // The first occurrence keeps its place: route "physics" with subjects chemistry and physics
    // gives all, physics, chemistry.
    if (!value.isEmpty() && std::find(options.begin(), options.end(), value) == options.end()) {
      options.push_back(value);
    }
  };
  if (routeSubject) {
    add(*routeSubject);
  }
  for (const StudentSubject& s : subjects) {
    add(s.slug);
  }
  return options;
}

std::optional<PracticeQuestion> questionFromSnapshot(const QString& json) {
  const QuestionJson value = parseBoundedJson<QuestionJson>(json.toStdString());
  if (value.is_discarded() || !value.is_object()) {
    return std::nullopt;
  }
  try {
    // The builder throws on fields it can't read; catching here costs the set this one row, not
    // the whole list.
    return buildPracticeQuestion(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PracticeTest buildPracticeSet(PracticeListKind kind, const std::vector<PracticeSetRow>& rows,
                              const QString& filter, const std::vector<StudentSubject>& subjects,
                              std::int64_t nowMillis) {
  const bool saved = kind == PracticeListKind::saved;
  const QString base =
      saved ? QStringLiteral("Saved Questions") : QStringLiteral("Mistakes Remediation");
  const std::optional<QString> name =
      filter == kAllSubjects ? std::nullopt : findSubjectNameBySlug(filter, subjects);
  PracticeTest set;
  // Saved questions of "physics" at 1700 ms get the id "saved_physics_1700"; the time keeps sets
  // built at different moments apart.
  set.id = (saved ? QStringLiteral("saved_") : QStringLiteral("remediation_")) + filter + u'_' +
           QString::number(nowMillis);
  set.title = name ? base + QStringLiteral(" (") + *name + u')' : base;
  set.subject = filter == kAllSubjects ? QStringLiteral("general") : filter;
  set.splitKey = QStringLiteral("toc");
  for (const PracticeSetRow& row : rows) {
    if (std::optional<PracticeQuestion> q = questionFromSnapshot(row.snapshot)) {
      // A "urt" row that has neither a passage nor a test id still joins the set, with its passage
      // id left as it was.
      if (row.contentType == QLatin1String("urt") && !isPassageQuestion(*q) &&
          !q->testId.isEmpty()) {
        q->passageId = q->testId;
      }
      set.questions.push_back(std::move(*q));
    }
  }
  return set;
}

}  // namespace lumora
