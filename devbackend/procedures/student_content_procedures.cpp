/*
 * Keeps the feature and subject tables filled with demonstration rows and answers the student's
 * feature list and subject list from them. Both procedures call seedStudentContent before reading,
 * because the read functions expect the tables to exist. Seeding inserts only missing rows, so
 * values already changed in the store survive each call. A feature's final state combines its
 * default with the student's own override.
 */
#include "devbackend/procedures/student_content_procedures.h"

namespace lumora::devbackend {
namespace {

// enabled_splits holds a JSON array as text, which studentSubjectRows parses. The override table
// has at most one row per user and feature.
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS features (key TEXT PRIMARY KEY, name TEXT NOT NULL, sort_order "
    "INTEGER NOT NULL, enabled INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS student_feature_overrides (user_id TEXT NOT NULL, key TEXT NOT "
    "NULL, enabled INTEGER NOT NULL, PRIMARY KEY (user_id, key))",
    "CREATE TABLE IF NOT EXISTS subjects (id INTEGER PRIMARY KEY, slug TEXT NOT NULL UNIQUE, "
    "name_en TEXT NOT NULL, name_ar TEXT NOT NULL, icon_url TEXT, icon_version INTEGER NOT NULL "
    "DEFAULT 1, sort_order INTEGER NOT NULL, enabled_splits TEXT NOT NULL)",
};

struct DemoFeature {
  const char* key;
  const char* name;
  int sortOrder;
  bool enabled;
};

// These values only serve rows that are not there yet; once a key is in the table, editing it here
// does not change the stored row.
constexpr DemoFeature kFeatures[] = {
    {"mcqs", "Question bank", 1, true},
    {"essays", "Essays", 2, true},
    {"statistics", "Statistics", 3, true},
    {"mcqs.exams", "Timed exams", 4, false},
};

struct DemoSubject {
  int id;
  const char* slug;
  const char* nameEn;
  const char* nameAr;
  int sortOrder;
  const char* splits;
};

constexpr DemoSubject kSubjects[] = {
    {1, "physics", "Physics", "الفيزياء", 1, R"(["toc","urt"])"},
    {2, "chemistry", "Chemistry", "الكيمياء", 2, R"(["toc","urt"])"},
    {3, "biology", "Biology", "الأحياء", 3, R"(["toc","urt"])"},
    {4, "mathematics", "Mathematics", "الرياضيات", 4, R"(["toc"])"},
    {5, "english", "English", "اللغة الإنجليزية", 5, R"(["toc","urt"])"},
    {6, "arabic", "Arabic", "اللغة العربية", 6, R"(["toc","urt"])"},
};

// The user condition stands in the join, not in a WHERE, so features without an override still
// come back, with a null in row[4]. "enabled" reports the default and "effective_enabled" the
// result: "mcqs.exams" with default 0 and override 1 gives false and true.
Json featureAvailability(DevStore& store, const std::string& userId) {
  const auto rows = store.query(
      "SELECT f.key, f.name, f.sort_order, f.enabled, o.enabled FROM features f "
      "LEFT JOIN student_feature_overrides o ON o.key = f.key AND o.user_id = ? "
      "ORDER BY f.sort_order, f.key",
      {userId});
  Json features = Json::array();
  for (const Row& row : rows) {
    const bool enabled = row[3].get<std::int64_t>() != 0;
    const bool effective = row[4].is_null() ? enabled : row[4].get<std::int64_t>() != 0;
    features.push_back({{"key", row[0]},
                        {"name", row[1]},
                        {"sort_order", row[2]},
                        {"enabled", enabled},
                        {"effective_enabled", effective}});
  }
  return Json{{"features", features}};
}

}  // namespace

Json studentSubjectRows(DevStore& store) {
  const auto rows = store.query(
      "SELECT id, slug, name_en, name_ar, icon_url, icon_version, sort_order, enabled_splits "
      "FROM subjects ORDER BY sort_order, id");
  Json subjects = Json::array();
  for (const Row& row : rows) {
    // With exceptions turned off, bad JSON gives a discarded value, which is answered as an empty
    // array, so one unreadable row does not fail the whole list.
    Json splits = Json::parse(row[7].get<std::string>(), nullptr, false);
    subjects.push_back({{"id", row[0]},
                        {"slug", row[1]},
                        {"name", row[2]},
                        {"name_en", row[2]},
                        {"name_ar", row[3]},
                        {"icon_url", row[4]},
                        {"icon_version", row[5]},
                        {"sort_order", row[6]},
                        {"enabled_splits", splits.is_discarded() ? Json::array() : splits}});
  }
  return subjects;
}

// The tables are created first because the inserts need them. OR IGNORE skips a row whose key
// already exists, so repeated calls leave edited rows alone.
void seedStudentContent(DevStore& store) {
  for (const char* statement : kSchema) {
    store.execute(statement);
  }
  for (const DemoFeature& f : kFeatures) {
    store.execute(
        "INSERT OR IGNORE INTO features (key, name, sort_order, enabled) VALUES (?, ?, ?, ?)",
        {f.key, f.name, f.sortOrder, f.enabled ? 1 : 0});
  }
  for (const DemoSubject& s : kSubjects) {
    store.execute(
        "INSERT OR IGNORE INTO subjects (id, slug, name_en, name_ar, icon_url, icon_version, "
        "sort_order, enabled_splits) VALUES (?, ?, ?, ?, NULL, 1, ?, ?)",
        {s.id, s.slug, s.nameEn, s.nameAr, s.sortOrder, s.splits});
  }
  // The demonstration students sit the demonstration exams.
  for (const char* email : {"student@lumora.dev", "google.student@lumora.dev"}) {
    // A user who does not exist yet is skipped and gets the row on a later call. An existing
    // override stays, even one that turns the exams off.
    if (const auto user = store.userByEmail(email)) {
      store.execute(
          "INSERT OR IGNORE INTO student_feature_overrides (user_id, key, enabled) VALUES (?, "
          "'mcqs.exams', 1)",
          {user->id});
    }
  }
}

void registerStudentContentProcedures(ProcedureRegistry& procedures, FunctionRegistry&) {
  procedures.add("public", "get_my_student_feature_availability",
                 [](CallContext& context, const Json&) {
                   seedStudentContent(context.store);
                   return featureAvailability(context.store, context.user->id);
                 });
  procedures.add("public", "get_student_subjects", [](CallContext& context, const Json&) {
    seedStudentContent(context.store);
    return studentSubjectRows(context.store);
  });
}

}  // namespace lumora::devbackend
