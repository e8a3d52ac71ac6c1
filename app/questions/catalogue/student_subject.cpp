/*
 * Gathers the student's subjects as raw backend JSON and converts them to and from records. Cached
 * reads go through loadStudentSubjects, which wraps fetchStudentSubjects in the repository's
 * content cache and then hands the icons of the result to the icon cache. The fetch tries its
 * sources in turn, each only while the list is still empty, then fills icon gaps from the
 * catalogue and sorts last. Objects stay in JSON form along that whole path, so fields that the
 * record lacks survive; callers convert with studentSubjectsFromJson afterwards.
 */
#include "app/questions/catalogue/student_subject.h"

#include <algorithm>
#include <exception>

#include "app/core/log.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile.h"
#include "app/questions/lists/study_repository.h"

namespace lumora {
namespace {

// A key counts as present even when its value is null, so {"questions": null} already marks a test
// object.
bool hasKey(const QuestionJson& object, const char* key) {
  return object.is_object() && object.contains(key);
}

// Text of blanks only comes back empty, so the callers' isEmpty checks treat it like a missing
// value.
QString trimmedText(const QuestionJson& object, std::initializer_list<const char*> keys) {
  return textOf(object, keys).trimmed();
}

// The number in `key`, truncated; none for anything else.
std::optional<std::int64_t> numberIn(const QuestionJson& object, const char* key) {
  const QuestionJson* value = firstMember(object, {key});
  // Numeric text such as "7" is refused here; studentSubjectFromJson reads a textual "id" in a
  // separate step.
  if (!value || !value->is_number()) {
    return std::nullopt;
  }
  return parseIntLenient(*value, 0);
}

// The elements of a list answer that pass isSubjectEntry; every element must be an object.
SubjectObjects subjectEntriesOf(const QuestionJson& list, const QString& what) {
  SubjectObjects objects;
  // An answer that is not a list gives no subjects rather than an error, which sends
  // fetchStudentSubjects on to its next source.
  if (!list.is_array()) {
    return objects;
  }
  for (const QuestionJson& element : list) {
    // One element that is not an object fails the whole list, and the entries collected so far are
    // lost with it.
    if (!element.is_object()) {
      throwNotAMap(what);
    }
    if (isSubjectEntry(element)) {
      objects.push_back(element);
    }
  }
  return objects;
}

// Both spellings of the key count, because iconUrlOf reads both.
bool missingIcon(const QuestionJson& object) {
  return iconUrlOf(object).isEmpty();
}

}  // namespace

QString iconUrlOf(const QuestionJson& object) {
  return trimmedText(object, {"icon_url", "iconUrl"});
}

int iconVersionOf(const QuestionJson& object, int fallback) {
  const QuestionJson* value = firstMember(object, {"icon_version", "iconVersion"});
  // The fallback passes through the clamp too, so a fallback of 0 ends as 1. Clamping happens in
  // 64 bits before the cast: 5000000000 becomes 1000000000 instead of being cut down to an
  // unrelated int.
  const std::int64_t version = value ? parseIntLenient(*value, fallback) : fallback;
  return int(std::clamp<std::int64_t>(version, 1, 1'000'000'000));
}

QString slugKeyOf(const QuestionJson& object) {
  return trimmedText(object, {"slug"}).toLower();
}

StudentSubject studentSubjectFromJson(const QuestionJson& object) {
  StudentSubject s;
  // Returning before any field is read leaves the slug empty, which is how studentSubjectsFromJson
  // drops test objects.
  if (hasKey(object, "question_count") || hasKey(object, "questions")) {
    return s;
  }
  // A number in either key beats text in "id": {"id": "12", "subject_id": 7} gives 7, while {"id":
  // "12"} alone gives 12. Text that is not an integer gives 0.
  if (const auto id = numberIn(object, "id")) {
    s.id = *id;
  } else if (const auto subjectId = numberIn(object, "subject_id")) {
    s.id = *subjectId;
  } else if (const QuestionJson* text = firstMember(object, {"id"}); text && text->is_string()) {
    s.id = parseIntegerText(jsonTextForm(*text)).value_or(0);
  }
  s.slug = trimmedText(object, {"slug", "subject_slug"});
  s.name = trimmedText(object, {"name_en", "name", "subject_name", "title"});
  const QString nameAr = trimmedText(object, {"name_ar"});
  s.nameAr = nameAr.isEmpty() ? s.name : nameAr;
  const QString icon = trimmedText(object, {"icon_url", "icon"});
  s.iconUrl = icon.isEmpty() ? std::nullopt : std::optional<QString>(icon);
  s.iconVersion = int(std::max<std::int64_t>(1, intOf(object, {"icon_version"}, 1)));
  s.sortOrder = intOf(object, {"sort_order"}, 0);
  if (const QuestionJson* splits = firstMember(object, {"enabled_splits"})) {
    if (!splits->is_array()) {
      throw JsonTypeError(QStringLiteral("\"enabled_splits\" must be a list"));
    }
    // A list replaces the splits that a new record starts with, so an empty list means no splits;
    // when the key is not found, the starting splits stay.
    s.enabledSplits.clear();
    for (const QuestionJson& split : *splits) {
      s.enabledSplits.push_back(jsonTextForm(split));
    }
  }
  return s;
}

// The name is written twice because the readers differ: studentSubjectFromJson looks at "name_en"
// first, while isSubjectEntry and compareSubjectEntries look at "name" first.
QuestionJson studentSubjectToJson(const StudentSubject& subject) {
  QuestionJson json = QuestionJson::object();
  json["id"] = subject.id;
  json["slug"] = utf8(subject.slug);
  json["name"] = utf8(subject.name);
  json["name_en"] = utf8(subject.name);
  json["name_ar"] = utf8(subject.nameAr);
  json["icon_url"] = jsonOrNull(subject.iconUrl);
  json["icon_version"] = subject.iconVersion;
  json["sort_order"] = subject.sortOrder;
  QuestionJson splits = QuestionJson::array();
  for (const QString& split : subject.enabledSplits) {
    splits.push_back(utf8(split));
  }
  json["enabled_splits"] = std::move(splits);
  return json;
}

std::vector<StudentSubject> studentSubjectsFromJson(const SubjectObjects& objects) {
  std::vector<StudentSubject> subjects;
  subjects.reserve(objects.size());
  for (const QuestionJson& object : objects) {
    StudentSubject subject = studentSubjectFromJson(object);
    // A subject with a name but no slug passes isSubjectEntry and is still dropped here. An
    // exception from one object's "enabled_splits" ends the whole conversion.
    if (!subject.slug.isEmpty()) {
      subjects.push_back(std::move(subject));
    }
  }
  return subjects;
}

SubjectObjects studentSubjectsToJson(const std::vector<StudentSubject>& subjects) {
  SubjectObjects objects;
  objects.reserve(subjects.size());
  for (const StudentSubject& subject : subjects) {
    objects.push_back(studentSubjectToJson(subject));
  }
  return objects;
}

bool isSubjectEntry(const QuestionJson& object) {
  if (!object.is_object() || object.contains("question_count") || object.contains("questions")) {
    return false;
  }
  return !trimmedText(object, {"slug"}).isEmpty() ||
         !trimmedText(object, {"name", "name_en"}).isEmpty();
}

// Lower-casing puts "biology" before "Chemistry"; by plain code units the capital C (67) would
// sort before b (98). A result of 0 leaves the order of the two to the caller's stable sort.
int compareSubjectEntries(const QuestionJson& a, const QuestionJson& b) {
  const std::int64_t orderA = intOf(a, {"sort_order"}, 0);
  const std::int64_t orderB = intOf(b, {"sort_order"}, 0);
  if (orderA != orderB) {
    return orderA < orderB ? -1 : 1;
  }
  const QString nameA = textOf(a, {"name", "slug"}).toLower();
  const QString nameB = textOf(b, {"name", "slug"}).toLower();
  const int order = QString::compare(nameA, nameB, Qt::CaseSensitive);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

QuestionJson mergeCatalogueSubject(const QuestionJson& subject, const SubjectCatalogue& catalogue) {
  const QString key = slugKeyOf(subject);
  const auto entry = std::find_if(catalogue.begin(), catalogue.end(),
                                  [&key](const auto& e) { return e.first == key; });
  // Without a match the subject goes back untouched, so it does not get the default version and
  // order set below.
  if (entry == catalogue.end()) {
    return subject;
  }
  const QuestionJson& c = entry->second;
  QuestionJson merged = c;
  // Each key of the subject overwrites the catalogue's, blank text and nulls included. The steps
  // below settle the fields where that simple rule is not enough.
  for (const auto& [k, v] : subject.items()) {
    merged[k] = v;
  }
  // Returns null when neither side has a value, so the keys assigned from it exist in the merged
  // object in any case.
  auto ownOrCatalogue = [&](const char* k) {
    const QuestionJson* own = firstMember(subject, {k});
    const QuestionJson* theirs = firstMember(c, {k});
    return own ? *own : theirs ? *theirs : QuestionJson(nullptr);
  };
  for (const char* k : {"id", "name", "slug"}) {
    merged[k] = ownOrCatalogue(k);
  }
  // A blank icon of the subject must not hide the catalogue's: with "icon_url" "" on the subject
  // and "p.png" in the catalogue, the result is "p.png".
  if (trimmedText(subject, {"icon_url"}).isEmpty() && c.contains("icon_url")) {
    merged["icon_url"] = c["icon_url"];
  }
  const QuestionJson version = ownOrCatalogue("icon_version");
  // The defaults 1 and 0 match those that iconVersionOf and compareSubjectEntries use for absent
  // values.
  merged["icon_version"] = version.is_null() ? QuestionJson(1) : version;
  const QuestionJson order = ownOrCatalogue("sort_order");
  merged["sort_order"] = order.is_null() ? QuestionJson(0) : order;
  return merged;
}

// The repository is taken by value so that the coroutine frame keeps it alive across the awaits.
QCoro::Task<SubjectObjects> fetchStudentSubjects(std::shared_ptr<StudyRepository> repository) {
  std::shared_ptr<ApiClient> api = repository->api();
  SubjectObjects list;
  std::exception_ptr primaryError;
  bool answered = false;
  try {
    auto calling = api->callRpc(QStringLiteral("get_student_subjects"));
    const BackendJson answer = co_await calling;
    // Set before the answer is parsed: a reply with a malformed element still counts as answered,
    // and its error is logged but not rethrown at the end.
    answered = true;
    list = subjectEntriesOf(answer, QStringLiteral("get_student_subjects"));
  } catch (...) {
    primaryError = std::current_exception();
  }
  if (primaryError) {
    logLine(QStringLiteral("get_student_subjects failed: ") + failureText(primaryError));
  }
  // Reached both when the first call failed and when it answered without any usable subject.
  if (list.empty()) {
    std::exception_ptr failure;
    try {
      auto calling = api->callRpc(QStringLiteral("web_get_my_statistics_payload"),
                                  BackendJson{{"p_admission_lease", nullptr}});
      const BackendJson answer = co_await calling;
      // The contains check has to come first, since indexing a const JSON object with a missing
      // key is undefined. A payload of another shape leaves the list empty for the next source.
      if (answer.is_object() && answer.contains("subjects") && answer["subjects"].is_array()) {
        list = subjectEntriesOf(answer["subjects"], QStringLiteral("subjects"));
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine(QStringLiteral("web_get_my_statistics_payload subject fallback failed: ") +
              failureText(failure));
    }
  }
  if (list.empty()) {
    std::exception_ptr failure;
    try {
      auto calling = api->callRpc(QStringLiteral("get_subjects"));
      const BackendJson answer = co_await calling;
      list = subjectEntriesOf(answer, QStringLiteral("get_subjects"));
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine(QStringLiteral("get_subjects catalog fallback failed: ") + failureText(failure));
    }
  }
  if (list.empty()) {
    // If the first call failed and the fallbacks found nothing, the caller sees that first error.
    // If it did answer, an empty list is a valid result, even when a fallback failed.
    if (!answered && primaryError) {
      std::rethrow_exception(primaryError);
    }
    co_return list;
  }
  // Completing icons is optional: a failure is only logged and the list goes on without them. One
  // missing icon is enough to merge every subject with the catalogue, so the others can gain
  // fields too.
  if (std::any_of(list.begin(), list.end(), missingIcon)) {
    std::exception_ptr failure;
    try {
      auto calling = api->callRpc(QStringLiteral("get_subjects"));
      const BackendJson answer = co_await calling;
      SubjectCatalogue catalogue;
      if (answer.is_array()) {
        for (const QuestionJson& element : answer) {
          // Elements that are not objects are skipped here, not thrown on as in subjectEntriesOf.
          if (!isSubjectEntry(element)) {
            continue;
          }
          const QString key = slugKeyOf(element);
          if (key.isEmpty()) {
            continue;
          }
          auto it = std::find_if(catalogue.begin(), catalogue.end(),
                                 [&key](const auto& e) { return e.first == key; });
          if (it != catalogue.end()) {
            // For a repeated slug the later element replaces the earlier one, so each key occurs
            // once.
            it->second = element;
          } else {
            catalogue.emplace_back(key, element);
          }
        }
      }
      if (!catalogue.empty()) {
        for (QuestionJson& object : list) {
          object = mergeCatalogueSubject(object, catalogue);
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine(QStringLiteral("get_subjects enrichment failed: ") + failureText(failure));
    }
  }
  // Sorting must follow the merge, which can supply a "sort_order" or name that the subject
  // lacked. Ties keep the order in which the source listed them.
  std::stable_sort(list.begin(), list.end(), [](const QuestionJson& a, const QuestionJson& b) {
    return compareSubjectEntries(a, b) < 0;
  });
  co_return list;
}

QCoro::Task<SubjectObjects> loadStudentSubjects(std::shared_ptr<StudyRepository> repository,
                                                bool force,
                                                std::function<void(SubjectObjects)> onRefreshed) {
  // The closure given to the repository holds it weakly, so storing that closure cannot keep the
  // repository alive. Once a fetch starts, its locked pointer lasts until the fetch ends.
  std::weak_ptr<StudyRepository> weak = repository;
  std::function<QCoro::Task<SubjectObjects>()> fetch = [weak]() -> QCoro::Task<SubjectObjects> {
    auto self = weak.lock();
    if (!self) {
      throw CacheStateError(kStudySessionClosed);
    }
    auto fetching = fetchStudentSubjects(self);
    co_return co_await fetching;
  };
  std::function<ContentJson(const SubjectObjects&)> toJson = [](const SubjectObjects& objects) {
    ContentJson json = ContentJson::array();
    for (const QuestionJson& object : objects) {
      json.push_back(object);
    }
    return json;
  };
  std::function<SubjectObjects(const ContentJson&)> fromJson = [](const ContentJson& stored) {
    // Stored content that is not a list is an error, unlike a network answer, where it only means
    // no subjects. The entries are then filtered again as on arrival.
    if (!stored.is_array()) {
      throw JsonTypeError(QStringLiteral("stored subjects must be a list"));
    }
    return subjectEntriesOf(stored, QStringLiteral("stored subjects"));
  };
  auto reading = repository->fetchStudyContent<SubjectObjects>(
      kStudentSubjectsContentType, kCurrentContentId, force, fetch, toJson, fromJson,
      std::move(onRefreshed));
  SubjectObjects objects = co_await reading;
  // Runs for the awaited result, whichever way the repository obtained it; a list delivered
  // through onRefreshed does not pass here.
  registerSubjectIcons(repository, objects);
  co_return objects;
}

void registerSubjectIcons(const std::shared_ptr<StudyRepository>& repository,
                          const SubjectObjects& objects) {
  const std::shared_ptr<SubjectIconCacheService>& icons = repository->parts().iconCache;
  if (!icons || objects.empty()) {
    return;
  }
  std::vector<SubjectIconEntry> entries;
  for (const QuestionJson& object : objects) {
    const QString slug = slugKeyOf(object);
    const QString icon = iconUrlOf(object);
    if (slug.isEmpty() || icon.isEmpty()) {
      continue;
    }
    entries.push_back({slug, icon, iconVersionOf(object)});
  }
  if (!entries.empty()) {
    // The task is dropped on purpose: a QCoro task starts when called and keeps running after its
    // handle is destroyed, so the caller does not wait for the icons.
    auto prefetching = icons->prefetchSubjectIcons(std::move(entries));
    Q_UNUSED(prefetching);
  }
}

}  // namespace lumora
