/*
 * Turns special events from backend JSON, or from their stored form, into values and back again.
 * Both forms run through the same parser; a function pointer picks how the tests inside are read.
 * loadSpecialEvents gives the repository closures for fetching, writing and reading, awaits the
 * result and then hands the subject icons to the icon cache. On the way, fetched and stored events
 * alike get missing icons filled in from the student's subjects. The writers use the keys the
 * parser looks for first, so a key changed on one side must change on the other.
 */
#include "app/questions/catalogue/special_events.h"

#include <algorithm>
#include <map>

#include "app/data/student_profile.h"
#include "app/questions/lists/study_repository.h"

namespace lumora {
namespace {

using TestReader = TestListItem (*)(const QuestionJson&, const QString&);

// The slug parameter is there to match TestReader; the stored form comes from testListItemToJson,
// so the item is rebuilt from the object alone.
TestListItem storedTestItem(const QuestionJson& object, const QString&) {
  return testListItemFromJson(object);
}

std::int64_t clampInt(std::int64_t value, std::int64_t low, std::int64_t high) {
  return std::clamp(value, low, high);
}

// A number (truncated) or an integer text; none otherwise.
std::optional<std::int64_t> countIn(const QuestionJson& object, const char* key) {
  const QuestionJson* value = firstMember(object, {key});
  if (!value) {
    return std::nullopt;
  }
  if (value->is_number()) {
    return parseIntLenient(*value, 0);
  }
  if (value->is_string()) {
    return parseIntegerText(jsonTextForm(*value));
  }
  return std::nullopt;
}

// The first key with a usable count wins, and zero is usable. With solved_questions "abc" and
// answered_count 4 the result is 4, but solved_questions 0 beside answered_count 5 gives 0.
std::int64_t firstCount(const QuestionJson& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const auto count = countIn(object, key)) {
      return *count;
    }
  }
  return 0;
}

double firstReal(const QuestionJson& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const QuestionJson* value = firstMember(object, {key});
    if (!value) {
      continue;
    }
    if (value->is_number()) {
      return realValue(*value, 0);
    }
    if (value->is_string()) {
      bool ok = false;
      const double d = jsonTextForm(*value).trimmed().toDouble(&ok);
      if (ok && std::isfinite(d)) {
        return d;
      }
    }
  }
  return 0;
}

// True unless the member holds the boolean false.
bool unlessFalse(const QuestionJson& object, const char* key) {
  auto it = object.find(key);
  // A missing flag, a null, the number 0 and the text "false" thus all leave the rule switched on.
  return !(it != object.end() && it->is_boolean() && !it->get<bool>());
}

SpecialEventSubject subjectFrom(const QuestionJson& object, TestReader readTest) {
  SpecialEventSubject s;
  s.slug = textOf(object, {"slug", "subject_code"}, QStringLiteral("general")).trimmed();
  s.name = textOf(object, {"name", "subject_name"}).trimmed();
  if (s.name.isEmpty()) {
    s.name = QStringLiteral("Subject");
  }
  const QString icon = textOf(object, {"icon_url", "icon"}).trimmed();
  s.iconUrl = icon.isEmpty() ? std::nullopt : std::optional<QString>(icon);
  s.iconVersion = int(std::max<std::int64_t>(1, intOf(object, {"icon_version"}, 1)));
  // A missing "tests" member, or one that is not a list, gives a subject without tests; a single
  // element that is not an object ends the whole parse with an exception.
  if (auto it = object.find("tests"); it != object.end() && it->is_array()) {
    for (const QuestionJson& test : *it) {
      if (!test.is_object()) {
        throwNotAMap(QStringLiteral("\"tests\""));
      }
      s.tests.push_back(readTest(test, s.slug));
    }
  }
  return s;
}

SpecialEvent eventFrom(const QuestionJson& object, TestReader readTest) {
  SpecialEvent e;
  if (auto it = object.find("subjects"); it != object.end() && it->is_array()) {
    for (const QuestionJson& subject : *it) {
      if (!subject.is_object()) {
        throwNotAMap(QStringLiteral("\"subjects\""));
      }
      e.subjects.push_back(subjectFrom(subject, readTest));
    }
  }
  // The question count is set first because it is the lower bound of the maximum: a count of 50
  // with a maximum of 20 gives a maximum of 50. Holding the count to 100 also keeps the low bound
  // from passing the high one, which std::clamp requires.
  e.randomPracticeQuestionCount =
      int(clampInt(intOf(object, {"random_practice_question_count"}, 30), 1, 100));
  e.randomPracticeMaxQuestions = int(clampInt(intOf(object, {"random_practice_max_questions"}, 100),
                                              e.randomPracticeQuestionCount, 100));
  e.id = intOf(object, {"id"}, 0);
  e.title = textOf(object, {"title"}, QStringLiteral("Special Event"));
  e.description = optionalTextOf(object, {"description"});
  e.forceRandomPractice = unlessFalse(object, "force_random_practice");
  e.allowEventWideRandomPractice = unlessFalse(object, "allow_event_wide_random_practice");
  return e;
}

// Subject objects by trimmed, lower-cased slug; later objects replace earlier ones.
using SubjectLookup = std::map<QString, QuestionJson>;

void addToLookup(SubjectLookup& lookup, const SubjectObjects& objects) {
  for (const QuestionJson& object : objects) {
    const QString key = slugKeyOf(object);
    if (!key.isEmpty()) {
      lookup[key] = object;
    }
  }
}

}  // namespace

SpecialEventSubject SpecialEventSubject::withIcon(std::optional<QString> url, int version) const {
  SpecialEventSubject copy = *this;
  copy.iconUrl = std::move(url);
  copy.iconVersion = version;
  return copy;
}

SpecialEvent SpecialEvent::withSubjects(std::vector<SpecialEventSubject> list) const {
  SpecialEvent copy = *this;
  copy.subjects = std::move(list);
  return copy;
}

SpecialEvent specialEventFromJson(const QuestionJson& object) {
  return eventFrom(object, eventTestItemFromJson);
}

SpecialEventSubject specialEventSubjectFromJson(const QuestionJson& object) {
  return subjectFrom(object, eventTestItemFromJson);
}

SpecialEvent storedSpecialEventFromJson(const QuestionJson& object) {
  return eventFrom(object, storedTestItem);
}

// The subject comes from the enclosing object through the caller, not from the test itself, so it
// equals the trimmed slug of the subject that holds the test.
TestListItem eventTestItemFromJson(const QuestionJson& object, const QString& subjectSlug) {
  TestListItem item;
  item.id = textOf(object, {"id"});
  item.title = textOf(object, {"title"}, QStringLiteral("Practice Test"));
  item.subject = subjectSlug;
  item.splitKey = QStringLiteral("toc");
  const QString group = textOf(object, {"group_name"}).trimmed();
  item.groupName = group.isEmpty() ? std::nullopt : std::optional<QString>(group);
  item.questionCount = firstCount(object, {"question_count"});
  item.answeredCount = firstCount(object, {"solved_questions", "answered_count"});
  item.correctCount = firstCount(object, {"correct_questions", "correct_count"});
  item.scorePercent = firstReal(object, {"best_accuracy", "score_percent"});
  // Either sign is enough: a last status of "completed" or one of the flags. A test finished in an
  // earlier attempt therefore stays completed when its last status says something else.
  item.isCompleted = textOf(object, {"last_status"}) == QStringLiteral("completed") ||
                     isTrueMember(object, {"has_completed_attempt", "is_completed"});
  return item;
}

QuestionJson specialEventSubjectToJson(const SpecialEventSubject& subject) {
  QuestionJson json = QuestionJson::object();
  json["slug"] = utf8(subject.slug);
  json["name"] = utf8(subject.name);
  json["icon_url"] = jsonOrNull(subject.iconUrl);
  json["icon_version"] = subject.iconVersion;
  QuestionJson tests = QuestionJson::array();
  for (const TestListItem& test : subject.tests) {
    tests.push_back(testListItemToJson(test));
  }
  json["tests"] = std::move(tests);
  return json;
}

QuestionJson specialEventToJson(const SpecialEvent& event) {
  QuestionJson json = QuestionJson::object();
  json["id"] = event.id;
  json["title"] = utf8(event.title);
  json["description"] = jsonOrNull(event.description);
  json["force_random_practice"] = event.forceRandomPractice;
  json["random_practice_question_count"] = event.randomPracticeQuestionCount;
  json["random_practice_max_questions"] = event.randomPracticeMaxQuestions;
  json["allow_event_wide_random_practice"] = event.allowEventWideRandomPractice;
  QuestionJson subjects = QuestionJson::array();
  for (const SpecialEventSubject& subject : event.subjects) {
    subjects.push_back(specialEventSubjectToJson(subject));
  }
  json["subjects"] = std::move(subjects);
  return json;
}

// The parameters are taken by value because the coroutine still uses them after the co_await, when
// references to the caller's objects could be dangling.
QCoro::Task<SpecialEvents> fetchSpecialEvents(std::shared_ptr<StudyRepository> repository,
                                              SubjectObjects subjects) {
  auto calling = repository->api()->callRpc(QStringLiteral("web_get_student_special_events"),
                                            BackendJson{{"p_admission_lease", nullptr}});
  const BackendJson answer = co_await calling;
  SpecialEvents events;
  // An answer that is not a list yields no events rather than an error. Further down, an element
  // whose "subjects" is present but not a list still becomes an event, with no subjects.
  if (!answer.is_array()) {
    co_return events;
  }
  for (const BackendJson& element : answer) {
    if (element.is_object() && element.contains("subjects")) {
      events.push_back(specialEventFromJson(element));
    }
  }
  co_return attachEventSubjectIcons(repository, events, subjects);
}

QCoro::Task<SpecialEvents> loadSpecialEvents(std::shared_ptr<StudyRepository> repository,
                                             bool force, SubjectObjects subjects,
                                             std::function<void(SpecialEvents)> onRefreshed) {
  // The closures handed to the repository hold it weakly, so keeping them does not keep the
  // repository alive.
  std::weak_ptr<StudyRepository> weak = repository;
  std::function<QCoro::Task<SpecialEvents>()> fetch = [weak,
                                                       subjects]() -> QCoro::Task<SpecialEvents> {
    // The lock sits in the coroutine frame and keeps the repository alive until this fetch ends.
    // The captures are read before the co_await, since they belong to the closure and not to the
    // frame.
    auto self = weak.lock();
    if (!self) {
      throw CacheStateError(kStudySessionClosed);
    }
    auto fetching = fetchSpecialEvents(self, subjects);
    co_return co_await fetching;
  };
  std::function<ContentJson(const SpecialEvents&)> toJson = [](const SpecialEvents& events) {
    ContentJson json = ContentJson::array();
    for (const SpecialEvent& event : events) {
      json.push_back(specialEventToJson(event));
    }
    return json;
  };
  std::function<SpecialEvents(const ContentJson&)> fromJson =
      [weak, subjects](const ContentJson& stored) {
        if (!stored.is_array()) {
          throw JsonTypeError(QStringLiteral("stored events must be a list"));
        }
        SpecialEvents events;
        for (const ContentJson& element : stored) {
          if (!element.is_object()) {
            throwNotAMap(QStringLiteral("stored events"));
          }
          events.push_back(storedSpecialEventFromJson(element));
        }
        // Icons are completed again at each stored read, because the subjects known now may have
        // icons the events lacked when stored. If the repository is gone, the events are returned
        // as they were stored.
        auto self = weak.lock();
        return self ? attachEventSubjectIcons(self, events, subjects) : events;
      };
  auto reading = repository->fetchStudyContent<SpecialEvents>(
      kSpecialEventsContentType, kCurrentContentId, force, fetch, toJson, fromJson,
      std::move(onRefreshed));
  SpecialEvents events = co_await reading;
  registerEventSubjectIcons(repository, events);
  co_return events;
}

SpecialEvents attachEventSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                                      const SpecialEvents& events, const SubjectObjects& subjects) {
  if (events.empty()) {
    return events;
  }
  SubjectLookup lookup;
  if (const std::optional<SubjectObjects> remembered =
          repository->rememberedStudyContent<SubjectObjects>(kStudentSubjectsContentType,
                                                             kCurrentContentId)) {
    addToLookup(lookup, *remembered);
  }
  // Added after the remembered subjects so that these overwrite entries with the same slug.
  addToLookup(lookup, subjects);
  if (lookup.empty()) {
    return events;
  }
  SpecialEvents result;
  result.reserve(events.size());
  for (const SpecialEvent& event : events) {
    std::vector<SpecialEventSubject> list;
    list.reserve(event.subjects.size());
    for (const SpecialEventSubject& subject : event.subjects) {
      const auto found = lookup.find(subject.slug.trimmed().toLower());
      // A subject with an icon of its own keeps it together with its version; taking the version
      // alone from the match would pair it with a different image.
      if ((subject.iconUrl && !subject.iconUrl->trimmed().isEmpty()) || found == lookup.end()) {
        list.push_back(subject);
        continue;
      }
      const QString icon = iconUrlOf(found->second);
      list.push_back(subject.withIcon(icon.isEmpty() ? subject.iconUrl : std::optional(icon),
                                      iconVersionOf(found->second, subject.iconVersion)));
    }
    result.push_back(event.withSubjects(std::move(list)));
  }
  return result;
}

void registerEventSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                               const SpecialEvents& events) {
  const std::shared_ptr<SubjectIconCacheService>& icons = repository->parts().iconCache;
  if (!icons || events.empty()) {
    return;
  }
  std::vector<SubjectIconEntry> entries;
  for (const SpecialEvent& event : events) {
    for (const SpecialEventSubject& subject : event.subjects) {
      const QString slug = subject.slug.trimmed().toLower();
      const QString icon = subject.iconUrl.value_or(QString()).trimmed();
      // An entry needs both a slug and an icon address. The slug is lower-cased as in the lookup
      // above, so spellings that differ in case lead to the same slug.
      if (slug.isEmpty() || icon.isEmpty()) {
        continue;
      }
      entries.push_back({slug, icon, subject.iconVersion > 0 ? subject.iconVersion : 1});
    }
  }
  if (!entries.empty()) {
    // The task is not awaited, so loading the events does not wait for the icons to arrive.
    auto prefetching = icons->prefetchSubjectIcons(std::move(entries));
    Q_UNUSED(prefetching);
  }
}

}  // namespace lumora
