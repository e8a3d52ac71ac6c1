/*
 * Checks the conversions between backend JSON and the profile and feature flag types, the lenient
 * integer readers below them, and the rules computed from the results. Most tests are tables that
 * parse a small JSON text, convert it and compare one outcome, with the JSON printed on failure.
 * Writing is checked against exact text and then read back, so the readers must accept what the
 * writers produce. Nothing here touches a cache, a database or the network.
 */
#include "app/data/student_profile.h"

#include <gtest/gtest.h>

#include "app/data/feature_flags.h"

namespace lumora {
namespace {

using Json = ProfileJson;

Json parse(const char* text) {
  return Json::parse(text);
}

std::string show(const std::optional<QString>& v) {
  return v ? v->toStdString() : "<none>";
}
std::string show(const std::optional<std::int64_t>& v) {
  return v ? std::to_string(*v) : "<none>";
}

TEST(StudentProfileFromJson, FieldsAsATable) {
  struct Case {
    const char* json;
    const char* field;
    std::string expected;
  };
  // Text is trimmed, and a blank or unsuitable value falls through to the next key: a code of 5 is
  // passed over and "IG" from system_code becomes "ig". Grades are kept as text, with numbers cut
  // to their whole part, so 12.7 and "11.9" give "12" and "11" while "senior" stays. Ids are
  // stricter with text than with numbers: 3.9 gives 3, but "1.0" gives none. Cutting goes towards
  // zero, so -2.5 gives -2.
  const std::vector<Case> cases = {
      {R"({"first_name":"  Mona ","last_name":""})", "name", "Mona"},
      {R"({"first_name":" Mona ","last_name":" Adel "})", "name", "Mona Adel"},
      {R"({"first_name":"","name":"   "})", "name", "<none>"},
      {R"({"first_name":null,"name":" Sara "})", "name", "Sara"},
      {R"({"grade":12.7})", "grade", "12"},
      {R"({"grade":12.0})", "grade", "12"},
      {R"({"grade":" 11 "})", "grade", "11"},
      {R"({"grade":"11.9"})", "grade", "11"},
      {R"({"grade":" senior "})", "grade", "senior"},
      {R"({"grade":"NaN"})", "grade", "NaN"},
      {R"({"grade":true})", "grade", "<none>"},
      {R"({"grade":"  "})", "grade", "<none>"},
      {R"({"school_system_code":" STEM "})", "educational_system_code", "stem"},
      {R"({"educational_system_code":"","school_system_code":"Nat"})", "educational_system_code",
       "nat"},
      {R"({"educational_system_code":5,"system_code":"IG"})", "educational_system_code", "ig"},
      {R"({"id":42})", "id", "<none>"},
      {R"({"id":" abc-1 "})", "id", "abc-1"},
      {R"({"email":"","student_email":" s@x.eg "})", "email", "s@x.eg"},
      {R"({"phone":" 0100 "})", "mobile_number", "0100"},
      {R"({"avatar":3,"photo_url":" http://p "})", "profile_photo", "http://p"},
      {R"({"educational_system_id":"abc","school_system_id":"4"})", "educational_system_id", "4"},
      {R"({"educational_system_id":3.9})", "educational_system_id", "3"},
      {R"({"educational_system_id":"1.0"})", "educational_system_id", "<none>"},
      {R"({"educational_system_id":" 7 "})", "educational_system_id", "7"},
      {R"({"education_stage":" Higher_Education "})", "education_stage", "higher_education"},
      {R"({"college_id":"x"})", "college_id", "<none>"},
      {R"({"college_id":-2.5})", "college_id", "-2"},
  };
  for (const Case& c : cases) {
    const StudentProfile p = studentProfileFromJson(parse(c.json));
    const std::string field = c.field;
    // A misspelt field name in the table would leave this empty, and no row expects an empty text,
    // so the row would fail rather than pass unnoticed.
    std::string got;
    if (field == "name")
      got = show(p.name);
    if (field == "grade")
      got = show(p.grade);
    if (field == "educational_system_code")
      got = show(p.educational_system_code);
    if (field == "id")
      got = show(p.id);
    if (field == "email")
      got = show(p.email);
    if (field == "mobile_number")
      got = show(p.mobile_number);
    if (field == "profile_photo")
      got = show(p.profile_photo);
    if (field == "educational_system_id")
      got = show(p.educational_system_id);
    if (field == "education_stage")
      got = show(p.education_stage);
    if (field == "college_id")
      got = show(p.college_id);
    EXPECT_EQ(got, c.expected) << c.json;
  }
}

// Names differ from the other text fields: a number, list or boolean throws instead of being
// passed over. Null is still accepted as absent, as the table above shows.
TEST(StudentProfileFromJson, NameOfAnotherKindIsATypeError) {
  for (const char* json : {R"({"first_name":5})", R"({"last_name":["a"]})", R"({"name":true})"}) {
    EXPECT_THROW(studentProfileFromJson(parse(json)), JsonTypeError) << json;
  }
}

TEST(StudentProfileToJson, FixedKeyOrderAndRoundTrip) {
  const StudentProfile p = studentProfileFromJson(parse(
      R"({"id":"u1","first_name":"Ali","last_name":"Omar","mail":"a@b.c","grade":12,
          "school_system_id":1,"college_id":null,"education_stage":"School"})"));
  // The input uses other keys than the output: mail becomes email, school_system_id becomes
  // educational_system_id, and the two name parts are joined into name. Absent fields are written
  // as null, and comparing the dumped text also fixes the order of the keys.
  const Json out = studentProfileToJson(p);
  EXPECT_EQ(out.dump(),
            R"({"id":"u1","name":"Ali Omar","email":"a@b.c","mobile_number":null,"grade":"12",)"
            R"("profile_photo":null,"educational_system_id":1,"educational_system_code":null,)"
            R"("education_stage":"school","college_id":null})");
  // Reading the written form must change nothing more, so values already trimmed, lowered or cut
  // have to pass through the reader as they are.
  EXPECT_EQ(studentProfileFromJson(out), p);
  EXPECT_EQ(studentProfileFromJson(studentProfileToJson(StudentProfile{})), StudentProfile{});
}

TEST(CurriculumRules, StemTrackAndUrtEligibility) {
  struct Case {
    const char* json;
    bool stem;
    bool urt;
  };
  // A code, when given, decides over the system id: "national" with id 1 is not STEM, while id 1
  // alone is. A university or higher education stage, or a college id, rules the track out even
  // with the code "stem". Eligibility asks for grade 12 on top, so the row with grade 11 is on the
  // track but not eligible.
  const std::vector<Case> cases = {
      {R"({"education_stage":"University","educational_system_code":"stem","grade":"12"})", false,
       false},
      {R"({"education_stage":" higher_education ","educational_system_id":1})", false, false},
      {R"({"educational_system_code":"national","educational_system_id":1,"grade":"12"})", false,
       false},
      {R"({"educational_system_id":1,"grade":"12"})", true, true},
      {R"({"grade":"12"})", false, false},
      {R"({"educational_system_code":"STEM","grade":11})", true, false},
      {R"({"educational_system_code":"stem","grade":"12","college_id":3})", false, false},
      {R"({"educational_system_code":"stem","grade":"12"})", true, true},
  };
  for (const Case& c : cases) {
    const StudentProfile p = studentProfileFromJson(parse(c.json));
    EXPECT_EQ(isSchoolStemTrack(p), c.stem) << c.json;
    EXPECT_EQ(isUrtEligible(p), c.urt) << c.json;
  }
  EXPECT_FALSE(isUrtEligible(std::optional<StudentProfile>()));
}

TEST(LenientIntegers, Readers) {
  // The second argument is returned when the value cannot be read as an integer; without it the
  // result is 0.
  EXPECT_EQ(parseIntLenient(Json("word"), 5), 5);
  EXPECT_EQ(parseIntLenient(Json(nullptr)), 0);
  EXPECT_EQ(parseIntLenient(Json(-2.5)), -2);
  EXPECT_EQ(parseIntLenient(Json(" 17 "), 1), 17);
  EXPECT_EQ(parseIntLenient(Json("1.5"), 600), 600);
  EXPECT_EQ(parseIntLenient(Json(true), 1), 1);
  // A number beyond the 64-bit range is clamped to the nearest limit instead of giving the
  // fallback 9. A plain cast of such a double would be undefined behaviour in C++. Text that is
  // too large is treated differently and gives the fallback.
  EXPECT_EQ(parseIntLenient(Json(1e300), 9), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(parseIntOrZero(Json("-12")), -12);
  EXPECT_EQ(parseIntOrZero(Json("x")), 0);
  EXPECT_EQ(parseIntOrZero(Json::array()), 0);
  EXPECT_EQ(parseIntOrZero(Json(7.9)), 7);
  EXPECT_EQ(parseIntOrZero(Json("99999999999999999999")), 0);  // does not fit
  // The empty text, the word and the boolean are skipped in turn, so the first readable entry wins
  // with 8.
  EXPECT_EQ(firstIntOf({Json(""), Json("x"), Json(true), Json("8")}), 8);
  EXPECT_EQ(firstIntOf({Json(nullptr), Json("1.0")}), std::nullopt);
  // The lowest value has a magnitude one above the highest, so it cannot be parsed as a positive
  // 64-bit number and then negated. The next line gives that same magnitude without the sign,
  // which no longer fits.
  EXPECT_EQ(parseIntegerText(u"-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(parseIntegerText(u"9223372036854775808"), std::nullopt);
  EXPECT_EQ(parseIntegerText(u"+"), std::nullopt);
}

TEST(FeatureFlagJson, FlagsAsATable) {
  struct Case {
    const char* json;
    FeatureFlag expected;
  };
  // A boolean effective_enabled wins over enabled, as the first row shows; "yes" is not a boolean,
  // so the second row falls back to enabled. A numeric key becomes text, and sort_order is read
  // leniently.
  const std::vector<Case> cases = {
      {R"({"key":"mcqs","name":"MCQs","sort_order":2,"effective_enabled":false,"enabled":true})",
       {QStringLiteral("mcqs"), QStringLiteral("MCQs"), 2, false}},
      {R"({"key":"essays","effective_enabled":"yes","enabled":true})",
       {QStringLiteral("essays"), QString(), 0, true}},
      {R"({})", {QString(), QString(), 0, false}},
      {R"({"key":7,"name":null,"sort_order":"3","enabled":null})",
       {QStringLiteral("7"), QString(), 3, false}},
  };
  for (const Case& c : cases) {
    const FeatureFlag flag = featureFlagFromJson(parse(c.json));
    EXPECT_EQ(flag, c.expected) << c.json;
    // Only enabled is written, without effective_enabled, so reading back takes the fallback and
    // must reach the same state.
    EXPECT_EQ(featureFlagFromJson(featureFlagToJson(flag)), flag) << c.json;
  }
  // Text in enabled throws, although text in effective_enabled is merely passed over.
  EXPECT_THROW(featureFlagFromJson(parse(R"({"enabled":"true"})")), JsonTypeError);
  EXPECT_EQ(featureFlagToJson(cases[0].expected).dump(),
            R"({"key":"mcqs","name":"MCQs","sort_order":2,"enabled":false})");
}

TEST(FeatureFlagsJson, ListAndFetchTime) {
  const FeatureFlags a = featureFlagsFromJson(
      parse(R"({"features":[3,{"key":"statistics","enabled":true},"x"],"fetched_at":"1500"})"));
  ASSERT_EQ(a.features.size(), 1u);
  EXPECT_EQ(a.features[0].key, QStringLiteral("statistics"));
  // JSON carries milliseconds and the struct microseconds: 1500 ms become 1,500,000. Entries of
  // the list that are not objects are dropped.
  EXPECT_EQ(a.fetched_at, 1'500'000);

  const FeatureFlags b = featureFlagsFromJson(parse(R"({"features":"mcqs"})"));
  EXPECT_TRUE(b.features.empty());
  EXPECT_EQ(b.fetched_at, 0);

  // Duplicates and order are kept.
  const FeatureFlags c = featureFlagsFromJson(
      parse(R"({"features":[{"key":"b","sort_order":2},{"key":"a","sort_order":1},{"key":"b"}]})"));
  ASSERT_EQ(c.features.size(), 3u);
  EXPECT_EQ(c.features[0].key, QStringLiteral("b"));
  EXPECT_EQ(c.features[1].key, QStringLiteral("a"));

  FeatureFlags d;
  d.fetched_at = 1'700'000'000'123'456;
  d.features = {{QStringLiteral("mcqs.exams"), QStringLiteral("Exams"), 4, true}};
  EXPECT_EQ(featureFlagsToJson(d).dump(),
            R"({"fetched_at":1700000000123,"features":[{"key":"mcqs.exams","name":"Exams",)"
            R"("sort_order":4,"enabled":true}]})");
  FeatureFlags before;
  before.fetched_at = -1500;  // 1.5 ms before the epoch rounds down
  // C++ integer division cuts towards zero and would give -1 here, so the writer has to round down
  // explicitly.
  EXPECT_EQ(featureFlagsToJson(before)["fetched_at"], -2);
  const FeatureFlags back = featureFlagsFromJson(featureFlagsToJson(d));
  EXPECT_EQ(back.features, d.features);
  // The last 456 microseconds are lost, because only whole milliseconds are written.
  EXPECT_EQ(back.fetched_at, 1'700'000'000'123'000);
}

TEST(FeatureFlagsFreshness, OneHourStrict) {
  const std::int64_t now = 1'700'000'000'000'000;
  FeatureFlags f;
  // One flag is present in each case, so that age is the only thing that differs between them.
  f.features = {{QStringLiteral("mcqs"), QString(), 0, true}};
  struct Case {
    std::int64_t age;
    bool fresh;
  };
  // The limit itself is already stale; one microsecond less is still fresh. A negative age, from a
  // fetch time five seconds ahead of the clock, counts as fresh.
  for (const Case c :
       {Case{0, true}, Case{59 * 60'000'000LL, true}, Case{kFeatureCacheFreshMicros - 1, true},
        Case{kFeatureCacheFreshMicros, false}, Case{-5'000'000, true}}) {
    f.fetched_at = now - c.age;
    EXPECT_EQ(isFeatureCacheFresh(f, now), c.fresh) << c.age;
  }
  // With a clock this close to zero, an age check on a fetch time of 0 would say fresh; the empty
  // set must still count as stale.
  EXPECT_FALSE(isFeatureCacheFresh(emptyFeatureFlags(), 1000));
  // The same object is returned each time, so its address stays valid and can be compared.
  EXPECT_EQ(&emptyFeatureFlags(), &emptyFeatureFlags());
}

}  // namespace
}  // namespace lumora
