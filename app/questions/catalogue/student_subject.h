#pragma once

// The signed-in student's subjects (the record is in app/core): the backend object form that
// the content cache keeps, the three-source fetch with its icon enrichment and order, the
// cached read and the hand-over of the icons to the subject icon cache.
//
//   auto loading = loadStudentSubjects(repository, false, {});
//   SubjectObjects objects = co_await loading;            // sorted, icons registered
//   std::vector<StudentSubject> subjects = studentSubjectsFromJson(objects);

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/student_subject.h"
#include "app/data/json_fields.h"

namespace lumora {

class StudyRepository;

// Subject objects as the backend sent them (fresh copies), the cached form.
using SubjectObjects = std::vector<QuestionJson>;

inline const QString kStudentSubjectsContentType = QStringLiteral("student_subjects");
inline const QString kCurrentContentId = QStringLiteral("current");

// A test object ("question_count" or "questions") gives the empty subject. Throws
// JsonTypeError when "enabled_splits" is present and not a list.
StudentSubject studentSubjectFromJson(const QuestionJson& object);
QuestionJson studentSubjectToJson(const StudentSubject& subject);
// Each object read, in order, keeping the subjects whose slug is not empty.
std::vector<StudentSubject> studentSubjectsFromJson(const SubjectObjects& objects);
SubjectObjects studentSubjectsToJson(const std::vector<StudentSubject>& subjects);

// Neither "question_count" nor "questions", and a slug or a name ("name", else "name_en").
bool isSubjectEntry(const QuestionJson& object);
// "sort_order" ascending (read leniently, absent 0), then the lower-cased "name" (else
// "slug") in code-unit order.
int compareSubjectEntries(const QuestionJson& a, const QuestionJson& b);
// Keyed by the trimmed, lower-cased "slug".
using SubjectCatalogue = std::vector<std::pair<QString, QuestionJson>>;
QuestionJson mergeCatalogueSubject(const QuestionJson& subject, const SubjectCatalogue& catalogue);

// "get_student_subjects", else the statistics payload's "subjects", else "get_subjects";
// missing icons completed from "get_subjects"; sorted. Throws the first call's error only
// when every source gave nothing and the first call got no answer.
QCoro::Task<SubjectObjects> fetchStudentSubjects(std::shared_ptr<StudyRepository> repository);
// Through the content cache ("student_subjects"/"current"); the result's icons are handed to
// the icon cache.
QCoro::Task<SubjectObjects> loadStudentSubjects(
    std::shared_ptr<StudyRepository> repository, bool force,
    std::function<void(SubjectObjects)> onRefreshed = {});
// Starts the icon prefetch of the objects with a slug and an icon; returns at once.
void registerSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                          const SubjectObjects& objects);

// "icon_version" (else "iconVersion") read leniently, else `fallback`; at least 1.
int iconVersionOf(const QuestionJson& object, int fallback = 1);
// "icon_url" (else "iconUrl") as trimmed text, empty when absent.
QString iconUrlOf(const QuestionJson& object);
// "slug" as trimmed, lower-cased text.
QString slugKeyOf(const QuestionJson& object);

}  // namespace lumora
