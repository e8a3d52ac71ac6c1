#pragma once

// Special events: practice campaigns the backend offers the student, with their subjects,
// tests and random-practice rules; the fetch, the cached read ("special_events"/"current") and
// the completion of missing subject icons from the student's subjects.

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/value.h"
#include "app/data/json_fields.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {

class StudyRepository;

struct SpecialEventSubject {
  QString slug;
  QString name;
  std::optional<QString> iconUrl;
  int iconVersion = 1;
  TestList tests;

  SpecialEventSubject withIcon(std::optional<QString> url, int version) const;
  LUMORA_VALUE(SpecialEventSubject, slug, name, iconUrl, iconVersion, tests)
};

struct SpecialEvent {
  std::int64_t id = 0;
  QString title;
  std::optional<QString> description;
  bool forceRandomPractice = true;
  int randomPracticeQuestionCount = 30;  // 1..100
  int randomPracticeMaxQuestions = 100;  // count..100
  bool allowEventWideRandomPractice = true;
  std::vector<SpecialEventSubject> subjects;

  SpecialEvent withSubjects(std::vector<SpecialEventSubject> subjects) const;
  LUMORA_VALUE(SpecialEvent, id, title, description, forceRandomPractice,
               randomPracticeQuestionCount, randomPracticeMaxQuestions,
               allowEventWideRandomPractice, subjects)
};

using SpecialEvents = std::vector<SpecialEvent>;

inline const QString kSpecialEventsContentType = QStringLiteral("special_events");

// The backend's objects. A subject or test element that is not an object throws
// JsonTypeError.
SpecialEvent specialEventFromJson(const QuestionJson& object);
SpecialEventSubject specialEventSubjectFromJson(const QuestionJson& object);
TestListItem eventTestItemFromJson(const QuestionJson& object, const QString& subjectSlug);

// The stored form; its tests are written with testListItemToJson and read back with
// testListItemFromJson.
QuestionJson specialEventToJson(const SpecialEvent& event);
QuestionJson specialEventSubjectToJson(const SpecialEventSubject& subject);
SpecialEvent storedSpecialEventFromJson(const QuestionJson& object);

// "web_get_student_special_events"; the elements with "subjects", icons completed.
QCoro::Task<SpecialEvents> fetchSpecialEvents(std::shared_ptr<StudyRepository> repository,
                                              SubjectObjects subjects);
QCoro::Task<SpecialEvents> loadSpecialEvents(std::shared_ptr<StudyRepository> repository,
                                             bool force, SubjectObjects subjects,
                                             std::function<void(SpecialEvents)> onRefreshed = {});
// Event subjects without an icon take the icon of the student's subject of that slug (the
// repository's remembered subjects, then `subjects`, which win).
SpecialEvents attachEventSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                                      const SpecialEvents& events, const SubjectObjects& subjects);
void registerEventSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                               const SpecialEvents& events);

}  // namespace lumora
