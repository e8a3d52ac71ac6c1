/*
 * Holds a fixed catalogue of school systems, universities and their sections, serves it through
 * four procedures and checks a student's choices against it. The JSON lists are parsed once, on
 * first use, and shared read-only afterwards. checkEducationChoices reduces a school system or a
 * college to one grade range with an optional section year, so both kinds pass through the same
 * grade and section checks.
 */
#include "devbackend/procedures/education_procedures.h"

#include <optional>

namespace lumora::devbackend {
namespace {

// Secondary systems with and without a section start year, one covering grades 7 to 12, no
// primary system (the app's built-in ones stand in).
const Json& schoolSystems() {
  // The last grade is grade_start + year_count - 1, and section_start_year counts years from 1.
  // System 15 thus covers grades 7 to 12 and needs a section from its fifth year, grade 11.
  static const Json systems = Json::parse(R"([
    {"id": 11, "name": "STEM Schools", "code": "stem", "grade_start": 10, "year_count": 3},
    {"id": 12, "name": "الثانوية العامة - عربى", "code": "thanaweya_amma_arabic",
     "grade_start": 10, "year_count": 3, "section_start_year": 2},
    {"id": 13, "name": "Thanawya Amma - English", "code": "thanwyya_amma_english",
     "grade_start": 10, "year_count": 3, "section_start_year": 2},
    {"id": 14, "name": "American Schools", "code": "american", "grade_start": 10,
     "year_count": 3},
    {"id": 15, "name": "الأزهر الشريف - Al-Azhar Institutes", "code": "azhar_institutes",
     "grade_start": 7, "year_count": 6, "section_start_year": 5}
  ])");
  return systems;
}

// Colleges of 4 and 5 years, some with sections from a later year.
const Json& universities() {
  // Every university needs a "colleges" list, even an empty one, because checkEducationChoices
  // indexes it without testing for the key.
  static const Json list = Json::parse(R"([
    {"id": 201, "name": "جامعة القاهرة - Cairo University", "colleges": [
      {"id": 301, "name": "كلية الهندسة - Faculty of Engineering", "year_count": 5,
       "section_start_year": 2},
      {"id": 302, "name": "كلية التجارة - Faculty of Commerce", "year_count": 4}]},
    {"id": 202, "name": "Ain Shams University", "colleges": [
      {"id": 303, "name": "Faculty of Science", "year_count": 4, "section_start_year": 3},
      {"id": 304, "name": "Faculty of Arts", "year_count": 4}]}
  ])");
  return list;
}

// Keyed by system id as text, since JSON object keys are strings. Each system with a
// section_start_year needs an entry here, or students from that year on can never pass the section
// check.
const Json& schoolSections() {
  static const Json sections = Json::parse(R"({
    "12": [{"id": 401, "name": "علمي علوم"}, {"id": 402, "name": "علمي رياضة"},
           {"id": 403, "name": "أدبي"}],
    "13": [{"id": 404, "name": "Science Section"}, {"id": 405, "name": "Math Section"},
           {"id": 406, "name": "Literary Section"}],
    "15": [{"id": 407, "name": "علمي - Science"}, {"id": 408, "name": "أدبي - Literary"}]
  })");
  return sections;
}

// Keyed by college id in the same way; 301 and 303 are the colleges that have a
// section_start_year.
const Json& collegeSections() {
  static const Json sections = Json::parse(R"({
    "301": [{"id": 501, "name": "Civil Engineering"}, {"id": 502, "name": "Electrical Engineering"},
            {"id": 503, "name": "Mechanical Engineering"}],
    "303": [{"id": 504, "name": "Physics"}, {"id": 505, "name": "Chemistry"}]
  })");
  return sections;
}

// The app's built-in school systems: id, first grade, number of years.
struct BuiltIn {
  std::int64_t id;
  int gradeStart;
  int yearCount;
};
constexpr BuiltIn kBuiltIns[] = {{101, 1, 6}, {102, 1, 6}, {5, 7, 3},  {6, 7, 3},
                                 {1, 10, 3},  {2, 10, 3},  {4, 10, 3}, {3, 10, 3}};

// Accepts JSON integers only: "12" as a string and 12.0 as a float both count as absent, so
// callers treat a wrong type like a missing id.
std::optional<std::int64_t> idParam(const Json& object, const char* key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) {
    return std::nullopt;
  }
  return it->get<std::int64_t>();
}

// The result points into list, so the list must outlive it; the static catalogues here do.
const Json* findById(const Json& list, std::int64_t id) {
  for (const Json& entry : list) {
    if (entry.value("id", std::int64_t(-1)) == id) {
      return &entry;
    }
  }
  return nullptr;
}

// A missing id and an owner without sections both give an empty array, not an error.
Json sectionsOf(const Json& table, const Json& params, const char* key) {
  const std::optional<std::int64_t> id = idParam(params, key);
  if (!id) {
    return Json::array();
  }
  const auto it = table.find(std::to_string(*id));
  return it == table.end() ? Json::array() : *it;
}

struct Chosen {
  int gradeStart;
  int gradeEnd;
  std::optional<int> sectionStartYear;
};

}  // namespace

// The payload must be an object whose education_stage is a string or absent, because value()
// throws on another type. Any stage other than "higher_education" is handled as school.
std::string checkEducationChoices(const Json& payload) {
  const bool university = payload.value("education_stage", std::string()) == "higher_education";
  std::optional<Chosen> chosen;
  std::optional<std::int64_t> owner;
  if (university) {
    const auto universityId = idParam(payload, "university_id");
    const auto collegeId = idParam(payload, "college_id");
    const Json* u = universityId ? findById(universities(), *universityId) : nullptr;
    const Json* c = u && collegeId ? findById((*u)["colleges"], *collegeId) : nullptr;
    if (c) {
      // University grades continue after school at 13. A college of 5 years, such as 301, covers
      // 13 to 17, and its section year 2 is grade 14.
      chosen = Chosen{13, 12 + c->value("year_count", 1), std::nullopt};
      if (c->contains("section_start_year")) {
        chosen->sectionStartYear = (*c)["section_start_year"].get<int>();
      }
      owner = collegeId;
    }
  } else if (const auto systemId = idParam(payload, "school_system_id")) {
    if (const Json* s = findById(schoolSystems(), *systemId)) {
      const int start = s->value("grade_start", 1);
      chosen = Chosen{start, start + s->value("year_count", 1) - 1, std::nullopt};
      if (s->contains("section_start_year")) {
        chosen->sectionStartYear = (*s)["section_start_year"].get<int>();
      }
    } else {
      for (const BuiltIn& b : kBuiltIns) {
        if (b.id == *systemId) {
          chosen = Chosen{b.gradeStart, b.gradeStart + b.yearCount - 1, std::nullopt};
        }
      }
    }
    // Set for an unknown system too, but read only after the chosen test below has passed.
    owner = systemId;
  }
  if (!chosen) {
    return "academic_catalog_required";
  }
  const auto grade = idParam(payload, "grade");
  const bool inStage =
      university ? (grade && *grade >= 13 && *grade <= 30) : (grade && *grade >= 1 && *grade <= 12);
  // inStage is true only when a grade was given, so it has to stay first: the later tests
  // dereference grade.
  if (!inStage || *grade < chosen->gradeStart || *grade > chosen->gradeEnd) {
    return "academic_grade_out_of_range";
  }
  // Turns the grade into a year counted from 1. In system 12, grade 10 is year 1 and needs no
  // section, while grade 11 is 11 - 10 + 1 = 2 and does.
  const int year = int(*grade - chosen->gradeStart + 1);
  if (chosen->sectionStartYear && year >= *chosen->sectionStartYear) {
    const char* key = university ? "college_section_id" : "school_section_id";
    const auto section = idParam(payload, key);
    const Json& table = university ? collegeSections() : schoolSections();
    const auto it = table.find(std::to_string(*owner));
    // The section must belong to the chosen owner: 401 fits system 12, but 404, a section of
    // system 13, is refused there.
    if (!section || it == table.end() || !findById(*it, *section)) {
      return "academic_section_required";
    }
  }
  return std::string();
}

Json schoolSystemCode(const Json& systemId) {
  if (!systemId.is_number_integer()) {
    return nullptr;
  }
  const Json* system = findById(schoolSystems(), systemId.get<std::int64_t>());
  return system && system->contains("code") ? (*system)["code"] : Json(nullptr);
}

// The handlers return by value, so each answer is a copy and the shared catalogue cannot be
// changed through it.
void registerEducationProcedures(ProcedureRegistry& procedures) {
  procedures.add(
      "public", "get_active_school_systems_json",
      [](CallContext&, const Json&) { return schoolSystems(); }, false);
  procedures.add(
      "public", "get_active_universities_json",
      [](CallContext&, const Json&) { return universities(); }, false);
  procedures.add(
      "public", "get_active_school_sections_json",
      [](CallContext&, const Json& params) {
        return sectionsOf(schoolSections(), params, "p_school_system_id");
      },
      false);
  procedures.add(
      "public", "get_active_college_sections_json",
      [](CallContext&, const Json& params) {
        return sectionsOf(collegeSections(), params, "p_college_id");
      },
      false);
}

}  // namespace lumora::devbackend
