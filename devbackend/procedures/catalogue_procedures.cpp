/*
 * Answers the subject list, the special events and the subjects part of the statistics. The two
 * procedures that read subjects from the store seed the student content first, so that a fresh
 * store has rows to return. The events are built in code, with their tests taken from the
 * demonstration catalogue, and need neither the store nor a user.
 */
#include "devbackend/procedures/catalogue_procedures.h"

#include <string>

#include "devbackend/procedures/question_bank_content.h"
#include "devbackend/procedures/student_content_procedures.h"

namespace lumora::devbackend {
namespace {

// Tied to a subject by slug; a slug that matches no subject row simply has no effect.
struct CatalogueIcon {
  const char* slug;
  const char* asset;
  int version;
};

// The subjects with a picture; the others fall back to the app's own.
constexpr CatalogueIcon kIcons[] = {
    {"physics", "subject-physics.svg", 2},
    {"chemistry", "subject-chemistry.svg", 1},
    {"biology", "subject-biology.svg", 1},
};

Json subjectCatalogue(const CallContext& context) {
  Json subjects = studentSubjectRows(context.store);
  // The loop takes references, so the picture fields are written into the rows that are returned.
  // Subjects without an entry in kIcons keep what studentSubjectRows gave them.
  for (Json& subject : subjects) {
    for (const CatalogueIcon& icon : kIcons) {
      if (subject["slug"] == icon.slug) {
        // The parts are joined without a separator, so kDemoAssetPath has to supply the slashes
        // around it.
        subject["icon_url"] = context.origin + kDemoAssetPath + icon.asset;
        subject["icon_version"] = icon.version;
      }
    }
  }
  return subjects;
}

// The demonstration tests of one subject, as an event lists them.
Json eventTests(const std::string& subject) {
  // Stays an empty array, not null, when no test has this subject.
  Json tests = Json::array();
  for (const DemoTest& test : demoCatalogue().tests) {
    if (test.subject != subject) {
      continue;
    }
    tests.push_back({{"id", test.id},
                     {"title", test.title},
                     {"group_name", test.group.empty() ? Json(nullptr) : Json(test.group)},
                     {"question_count", test.questions.size()}});
  }
  return tests;
}

// withTests false leaves the tests empty even if the catalogue has some for the slug.
Json eventSubject(const std::string& slug, const std::string& name, bool withTests) {
  return Json{{"slug", slug},
              {"name", name},
              {"icon_url", nullptr},
              {"tests", withTests ? eventTests(slug) : Json::array()}};
}

}  // namespace

Json demoSpecialEvents() {
  Json events = Json::array();
  // The JSON library turns a braced list into an object only when every element is a pair led by a
  // string. The event therefore becomes an object, while "subjects", whose elements are objects,
  // becomes an array.
  events.push_back(
      {{"id", 1},
       {"title", "Exam Day Sprint"},
       {"description", "Mixed questions from this week's physics and chemistry."},
       {"force_random_practice", true},
       {"random_practice_question_count", 20},
       {"random_practice_max_questions", 40},
       {"allow_event_wide_random_practice", true},
       {"subjects",
        {eventSubject("physics", "Physics", true), eventSubject("chemistry", "Chemistry", true)}}});
  events.push_back({{"id", 2},
                    {"title", "Weekend Practice"},
                    {"description", nullptr},
                    {"force_random_practice", false},
                    {"random_practice_question_count", 15},
                    {"random_practice_max_questions", 60},
                    {"allow_event_wide_random_practice", true},
                    {"subjects",
                     {eventSubject("biology", "Biology", true),
                      eventSubject("mathematics", "Mathematics", true)}}});
  // This event carries no random practice counts, so readers must cope with both keys being
  // absent.
  events.push_back(
      {{"id", 3},
       {"title", "Reading Week"},
       {"description", "New passages arrive soon."},
       {"force_random_practice", false},
       {"allow_event_wide_random_practice", false},
       {"subjects",
        {eventSubject("english", "English", false), eventSubject("arabic", "Arabic", false)}}});
  return events;
}

void registerCatalogueProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "get_subjects", [](CallContext& context, const Json&) {
    seedStudentContent(context.store);
    return subjectCatalogue(context);
  });
  procedures.add("public", "web_get_student_special_events",
                 [](CallContext&, const Json&) { return demoSpecialEvents(); });
  // Returns the plain subject rows, without the pictures that subjectCatalogue adds.
  procedures.add("public", "web_get_my_statistics_payload", [](CallContext& context, const Json&) {
    seedStudentContent(context.store);
    return Json{{"subjects", studentSubjectRows(context.store)}};
  });
}

}  // namespace lumora::devbackend
