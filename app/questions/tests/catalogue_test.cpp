// The student's subjects and the special events: the readers and writers, the three-source
// fetch with its logs and its throw rule, the enrichment, the order, and the events' stored
// form and icon completion.

#include "app/data/student_profile.h"
#include "app/questions/catalogue/special_events.h"
#include "app/questions/catalogue/student_subject.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// Checks JSON readers and merges directly, then runs the fetches against the fixture's scripted
// backend. A test puts answers in `rpc`, runs a task to its end with `waitForTask`, then looks at
// the result, the recorded calls and the captured log lines. Answers stay in force until they are
// replaced or erased, and calls and logs pile up until cleared, so the steps inside one test build
// on each other. `SpecialEventsFetchTest` takes its scope and repository helper from
// `SubjectsFetchTest`, because event icons are completed from the subjects the same repository
// remembers.
QuestionJson parse(const char* text) {
  return QuestionJson::parse(text);
}

TEST(StudentSubjectTest, ReaderTable) {
  struct Case {
    const char* json;
    std::int64_t id;
    QString slug, name, nameAr;
    std::optional<QString> icon;
    int version;
    std::int64_t order;
  };
  // The rows fix the fallbacks. An `id` of 12.9 is cut to 12, `name_en` wins over `name`, and a
  // blank `name_ar` takes the name. `id` wins over `subject_id`, numbers may come as strings, and
  // an icon version of 0 or -4 becomes 1. An object with `questions` or `question_count` is read
  // as an empty subject even though it has a slug.
  const std::vector<Case> cases = {
      {R"({"id": 12.9, "slug": " bio ", "name_en": "Biology", "name": "Bio", "name_ar": " "})", 12,
       "bio", "Biology", "Biology", std::nullopt, 1, 0},
      {R"({"subject_id": 7, "subject_slug": "chem", "subject_name": "Chem", "icon": " u ",
           "icon_version": "3", "sort_order": "4"})",
       7, "chem", "Chem", "Chem", QStringLiteral("u"), 3, 4},
      {R"({"id": "15", "subject_id": "9", "slug": "a", "title": "T", "name_ar": "ع",
           "icon_version": 0})",
       15, "a", "T", QStringLiteral("ع"), std::nullopt, 1, 0},
      {R"({"id": 1, "slug": "x", "icon_version": -4, "icon_url": ""})", 1, "x", "", "",
       std::nullopt, 1, 0},
      {R"({"slug": "physics", "questions": []})", 0, "", "", "", std::nullopt, 1, 0},
      {R"({"slug": "physics", "question_count": 3})", 0, "", "", "", std::nullopt, 1, 0},
      {R"({"name_en": "Only a name"})", 0, "", "Only a name", "Only a name", std::nullopt, 1, 0},
  };
  for (const Case& c : cases) {
    const StudentSubject s = studentSubjectFromJson(parse(c.json));
    // The JSON text is streamed into each check because the loop shares the same lines for all
    // rows; without it a failure would not tell which row broke.
    EXPECT_EQ(s.id, c.id) << c.json;
    EXPECT_EQ(s.slug, c.slug) << c.json;
    EXPECT_EQ(s.name, c.name) << c.json;
    EXPECT_EQ(s.nameAr, c.nameAr) << c.json;
    EXPECT_EQ(s.iconUrl, c.icon) << c.json;
    EXPECT_EQ(s.iconVersion, c.version) << c.json;
    EXPECT_EQ(s.sortOrder, c.order) << c.json;
  }
  // A missing list means both splits, in this order. A list that is present replaces the default
  // instead of adding to it, so `["toc"]` leaves `urt` out.
  EXPECT_EQ(studentSubjectFromJson(parse(R"({"slug": "a"})")).enabledSplits,
            (std::vector<QString>{"toc", "urt"}));
  EXPECT_EQ(
      studentSubjectFromJson(parse(R"({"slug": "a", "enabled_splits": ["toc"]})")).enabledSplits,
      (std::vector<QString>{"toc"}));
  // Ids and versions are accepted as strings, but a string in place of the splits list is an error
  // and not a reason to use the default.
  EXPECT_THROW(studentSubjectFromJson(parse(R"({"slug": "a", "enabled_splits": "toc"})")),
               JsonTypeError);

  // The two filters differ. A name alone is enough for `isSubjectEntry`, yet
  // `studentSubjectsFromJson` drops the same object, which reads back with an empty slug. Blank
  // text counts as no slug and no name.
  EXPECT_TRUE(isSubjectEntry(parse(R"({"name_en": "Only a name"})")));
  EXPECT_FALSE(isSubjectEntry(parse(R"({"slug": "physics", "questions": []})")));
  EXPECT_FALSE(isSubjectEntry(parse(R"({"slug": "  ", "name": " "})")));
  EXPECT_TRUE(studentSubjectsFromJson({parse(R"({"name_en": "Only a name"})")}).empty());

  // The writer reads back to the same subject.
  const StudentSubject full = studentSubjectFromJson(parse(
      R"({"id": 3, "slug": "math", "name": "Math", "name_ar": "رياضيات", "icon_url": "https://i",
          "icon_version": 2, "sort_order": 5, "enabled_splits": ["toc"]})"));
  // Comparing the dumped text also fixes the key order and the fact that the name is written
  // twice, as `name` and as `name_en`.
  EXPECT_EQ(studentSubjectToJson(full).dump(),
            R"({"id":3,"slug":"math","name":"Math","name_en":"Math","name_ar":"رياضيات",)"
            R"("icon_url":"https://i","icon_version":2,"sort_order":5,"enabled_splits":["toc"]})");
  EXPECT_EQ(studentSubjectFromJson(studentSubjectToJson(full)), full);
}

TEST(StudentSubjectTest, OrderAndCatalogueMerge) {
  // The sort orders read as 2, 0, 2 and 0: a missing value and the unreadable "x" both count as 0,
  // and the string "2" equals the number 2. So `z` and `n` tie, and so do `a` and `b`.
  SubjectObjects list = {parse(R"({"slug": "b", "name": "beta", "sort_order": 2})"),
                         parse(R"({"slug": "z", "name": "Zed"})"),
                         parse(R"({"slug": "a", "name": "Alpha", "sort_order": "2"})"),
                         parse(R"({"slug": "n", "sort_order": "x"})")};
  // `compareSubjectEntries` gives a signed result, so it is turned into "less than" here. A stable
  // sort keeps the input order for entries that compare equal.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return compareSubjectEntries(a, b) < 0; });
  QStringList order;
  for (const QuestionJson& o : list) {
    order << QString::fromStdString(o["slug"].get<std::string>());
  }
  // In both pairs the winner stood later in the input, so ties are broken by the comparison itself
  // and not by position: "Alpha" goes before "beta", and the nameless `n` before "Zed".
  EXPECT_EQ(order.join(','), QStringLiteral("n,z,a,b"));

  const SubjectCatalogue catalogue = {
      {"bio", parse(R"({"id": 9, "slug": "bio", "name": "Cat", "icon_url": "https://c",
                        "icon_version": 4, "color": "green"})")}};
  // The slug "Bio" finds the catalogue key "bio", so case does not matter. The entry's own values
  // win, here id 2 over 9, and the catalogue fills what is missing. An icon of one space counts as
  // missing and is replaced.
  const QuestionJson merged = mergeCatalogueSubject(
      parse(R"({"id": 2, "slug": "Bio", "name": "Biology", "icon_url": " "})"), catalogue);
  EXPECT_EQ(merged["icon_url"], "https://c");
  EXPECT_EQ(merged["id"], 2);
  EXPECT_EQ(merged["name"], "Biology");
  EXPECT_EQ(merged["icon_version"], 4);
  EXPECT_EQ(merged["color"], "green");
  const QuestionJson noVersion = mergeCatalogueSubject(
      parse(R"({"slug": "bio"})"), {{"bio", parse(R"({"slug": "bio", "icon_url": "https://c"})")}});
  // When neither side has a version or a sort order, the merge writes the defaults 1 and 0, so
  // both keys can be read afterwards.
  EXPECT_EQ(noVersion["icon_version"], 1);
  EXPECT_EQ(noVersion["sort_order"], 0);

  // Both slugs match " BIO " once trimmed and compared without case. The first has an empty name,
  // which must not hide the usable name of the second.
  const std::vector<StudentSubject> subjects = studentSubjectsFromJson(
      {parse(R"({"slug": "Bio", "name": ""})"), parse(R"({"slug": "bio", "name": "Biology"})")});
  EXPECT_EQ(findSubjectNameBySlug(QStringLiteral(" BIO "), subjects), QStringLiteral("Biology"));
  // No match is reported as `nullopt`, not as an empty string, and an empty slug never matches.
  EXPECT_EQ(findSubjectNameBySlug(QStringLiteral(""), subjects), std::nullopt);
  EXPECT_EQ(findSubjectNameBySlug(QStringLiteral("chem"), subjects), std::nullopt);
}

class SubjectsFetchTest : public QuestionBankFixture {
 public:
  // The scope must be open before `repository()` is called, since that reads its provider through
  // it.
  void SetUp() override { openScope(); }
  // Looks the repository up again on each call, so after `closeScope` and `openScope` a test works
  // with the new scope and not with a pointer kept from the old one.
  std::shared_ptr<StudyRepository> repository() { return scope->read(studyRepositoryProvider); }
  // An object without a slug adds an empty string, so the list has one item per object and an
  // unexpected entry shows up in the comparison.
  QStringList slugs(const SubjectObjects& objects) {
    QStringList list;
    for (const QuestionJson& o : objects) {
      list << QString::fromStdString(o.value("slug", std::string()));
    }
    return list;
  }
};

TEST_F(SubjectsFetchTest, ThreeSourcesInOrderWithTheirLogs) {
  LogCapture logs;
  // The primary fails, the statistics payload answers: no catalogue call but the enrichment.
  rpc->answer(QStringLiteral("web_get_my_statistics_payload"),
              parse(R"({"subjects": [{"slug": "math", "name": "Math", "icon_url": "https://m"},
                                      {"slug": "t", "questions": []}]})"));
  // `get_student_subjects` has no answer here and so fails. Of the payload's two entries, `t` is
  // dropped because it carries `questions`, which marks it as something other than a subject.
  EXPECT_EQ(slugs(waitForTask(fetchStudentSubjects(repository()))), QStringList{"math"});
  EXPECT_TRUE(logs.has(QStringLiteral("get_student_subjects failed: BackendNetworkException")));
  // Index 1 is the second call, after the failed primary at index 0. The lease parameter is sent
  // as an explicit null, not left out.
  EXPECT_EQ(rpc->calls.at(1).second.dump(), R"({"p_admission_lease":null})");
  EXPECT_EQ(rpc->count(QStringLiteral("get_subjects")), 0) << "every subject has an icon";

  // The primary answers an empty list, the payload has no subjects: the catalogue is asked;
  // empty too, the result is empty and nothing is thrown.
  rpc->calls.clear();
  rpc->answer(QStringLiteral("get_student_subjects"), BackendJson::array());
  rpc->answer(QStringLiteral("web_get_my_statistics_payload"), parse(R"({"streak": 1})"));
  rpc->answer(QStringLiteral("get_subjects"), BackendJson::array());
  EXPECT_TRUE(waitForTask(fetchStudentSubjects(repository())).empty());
  EXPECT_EQ(rpc->count(QStringLiteral("get_subjects")), 1);

  // A primary answer that cannot be read counts as answered: nothing is thrown.
  logs.lines.clear();
  // The list arrives, but its element is a number, so reading it fails. That is logged like a
  // failed call, while still counting as an answer for the throw rule.
  rpc->answer(QStringLiteral("get_student_subjects"), parse(R"([1])"));
  // With their answers erased, the two fallbacks fail as well. All three sources now log a
  // failure, yet the result is an empty list because the primary did answer.
  rpc->answers.erase(QStringLiteral("web_get_my_statistics_payload"));
  rpc->answers.erase(QStringLiteral("get_subjects"));
  EXPECT_TRUE(waitForTask(fetchStudentSubjects(repository())).empty());
  EXPECT_TRUE(logs.has(QStringLiteral("get_student_subjects failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("web_get_my_statistics_payload subject fallback failed: ")));
  EXPECT_TRUE(logs.has(QStringLiteral("get_subjects catalog fallback failed: ")));
}

TEST_F(SubjectsFetchTest, TimeOutThrownOnlyWithoutAnyAnswer) {
  // A custom exception replaces the fixture's own failure, so the message checked below can only
  // come from the primary call.
  rpc->answers[QStringLiteral("get_student_subjects")] = [](const BackendJson&) -> BackendJson {
    throw BackendNetworkException(QStringLiteral("get_student_subjects timed out after 15 s"));
  };
  // Neither fallback gives a subject: the payload is null, and the only catalogue entry has a
  // `question_count` and is filtered out. With nothing to show and no answer from the primary, its
  // first error is thrown.
  rpc->answer(QStringLiteral("web_get_my_statistics_payload"), BackendJson(nullptr));
  rpc->answer(QStringLiteral("get_subjects"), parse(R"([{"slug": "t", "question_count": 2}])"));
  try {
    waitForTask(fetchStudentSubjects(repository()));
    // Without this line the test would pass when nothing is thrown, since the check in the catch
    // block would simply be skipped.
    ADD_FAILURE() << "no failure";
  } catch (const BackendNetworkException& e) {
    EXPECT_EQ(e.message(), QStringLiteral("get_student_subjects timed out after 15 s"));
  }
}

TEST_F(SubjectsFetchTest, EnrichmentOnlyForMissingIconsAndSorted) {
  LogCapture logs;
  // `phys` and `chem` lack an icon and `bio` has one, so the catalogue has to be asked.
  rpc->answer(QStringLiteral("get_student_subjects"),
              parse(R"([{"slug": "phys", "name": "Physics", "sort_order": 2},
                        {"slug": "bio", "name": "biology", "sort_order": 2, "icon_url": "https://b"},
                        {"slug": "chem", "name": "Chem", "sort_order": 1}])"));
  // "PHYS" matches in spite of its case, the bare 7 is skipped without failing the rest, and the
  // `chem` entry is no subject because of its `questions`.
  rpc->answer(QStringLiteral("get_subjects"),
              parse(R"([{"slug": "PHYS", "name": "Cat physics", "icon_url": "https://p",
                         "icon_version": 3}, 7, {"slug": "chem", "questions": []}])"));
  const SubjectObjects list = waitForTask(fetchStudentSubjects(repository()));
  // Sort order 1 puts `chem` first. The tie at 2 goes by name without regard to case; a plain
  // comparison would put "Physics" before "biology".
  EXPECT_EQ(slugs(list), (QStringList{"chem", "bio", "phys"}));
  EXPECT_EQ(list[2]["icon_url"], "https://p");
  EXPECT_EQ(list[2]["icon_version"], 3);
  EXPECT_EQ(list[2]["name"], "Physics");
  EXPECT_EQ(list[1]["icon_url"], "https://b");
  // Two subjects lacked icons, but one catalogue call serves the whole list.
  EXPECT_EQ(rpc->count(QStringLiteral("get_subjects")), 1);

  // A failing enrichment leaves the list and logs its own line.
  rpc->answers.erase(QStringLiteral("get_subjects"));
  // Icons are optional, so a failed catalogue call must not cost the student any of the three
  // subjects.
  EXPECT_EQ(waitForTask(fetchStudentSubjects(repository())).size(), 3u);
  EXPECT_TRUE(logs.has(QStringLiteral("get_subjects enrichment failed: ")));
}

TEST_F(SubjectsFetchTest, CachedReadServesOfflineAfterARestart) {
  rpc->answer(QStringLiteral("get_student_subjects"),
              parse(R"([{"slug": "math", "name": "Math", "icon_url": "icon://m"}])"));
  EXPECT_EQ(slugs(waitForTask(loadStudentSubjects(repository(), false))), QStringList{"math"});
  // The stored copy is written in the background. Closing the scope before the writes are done
  // could leave nothing for the second scope to read.
  waitForTask(repository()->waitForWrites());
  closeScope();
  // With no answers left every backend call fails, so the second load can only succeed from what
  // was stored.
  rpc->answers.clear();
  openScope();
  rpc->calls.clear();
  EXPECT_EQ(slugs(waitForTask(loadStudentSubjects(repository(), false))), QStringList{"math"});
  // The remembered content is found by its type and id together, and is read here directly,
  // without a task.
  EXPECT_EQ(
      repository()
          ->rememberedStudyContent<SubjectObjects>(kStudentSubjectsContentType, kCurrentContentId)
          ->size(),
      1u);
}

TEST(SpecialEventTest, ReaderTable) {
  struct Case {
    const char* json;
    int count, max;
    bool force, wide;
    QString title;
  };
  // Counts are held within 1 and 100: 0 becomes 1, and 150 with a maximum of 500 becomes 100 and
  // 100. A maximum of 10 comes back as 30, level with the default count. Only a real `false` turns
  // a flag off; the string "false" and null leave it on. An empty title is kept, while null gives
  // the default.
  const std::vector<Case> cases = {
      {R"({"random_practice_question_count": 0})", 1, 100, true, true, "Special Event"},
      {R"({"random_practice_question_count": 150, "random_practice_max_questions": 500})", 100, 100,
       true, true, "Special Event"},
      {R"({"random_practice_question_count": "25", "force_random_practice": false})", 25, 100,
       false, true, "Special Event"},
      {R"({"random_practice_max_questions": 10, "force_random_practice": "false"})", 30, 30, true,
       true, "Special Event"},
      {R"({"title": "", "allow_event_wide_random_practice": false})", 30, 100, true, false, ""},
      {R"({"title": null, "force_random_practice": null})", 30, 100, true, true, "Special Event"},
  };
  for (const Case& c : cases) {
    const SpecialEvent e = specialEventFromJson(parse(c.json));
    EXPECT_EQ(e.randomPracticeQuestionCount, c.count) << c.json;
    EXPECT_EQ(e.randomPracticeMaxQuestions, c.max) << c.json;
    EXPECT_EQ(e.forceRandomPractice, c.force) << c.json;
    EXPECT_EQ(e.allowEventWideRandomPractice, c.wide) << c.json;
    EXPECT_EQ(e.title, c.title) << c.json;
  }

  // This input leans on the fallbacks: `subject_code` stands in for the slug, a blank name becomes
  // "Subject", and the unreadable `solved_questions` gives way to `answered_count`, so 4 are
  // answered. The second subject holds an empty test to show the defaults.
  const SpecialEvent e = specialEventFromJson(parse(R"({"id": "4", "subjects": [
      {"subject_code": "bio", "name": " ", "icon_version": 0, "tests": [
        {"id": 5, "group_name": " Cells ", "question_count": "8", "solved_questions": "x",
         "answered_count": 4, "correct_count": 3, "best_accuracy": "75.5",
         "last_status": "completed"}]},
      {"tests": [{}]}]})"));
  EXPECT_EQ(e.id, 4);
  ASSERT_EQ(e.subjects.size(), 2u);
  EXPECT_EQ(e.subjects[0].slug, QStringLiteral("bio"));
  EXPECT_EQ(e.subjects[0].name, QStringLiteral("Subject"));
  EXPECT_EQ(e.subjects[0].iconVersion, 1);
  const TestListItem& t = e.subjects[0].tests.at(0);
  EXPECT_EQ(t.id, QStringLiteral("5"));
  // The test object names no subject of its own; it takes the slug of the subject that contains
  // it.
  EXPECT_EQ(t.subject, QStringLiteral("bio"));
  EXPECT_EQ(t.groupName, QStringLiteral("Cells"));
  EXPECT_EQ(t.questionCount, 8);
  EXPECT_EQ(t.answeredCount, 4);
  EXPECT_EQ(t.correctCount, 3);
  EXPECT_DOUBLE_EQ(t.scorePercent, 75.5);
  EXPECT_TRUE(t.isCompleted);
  EXPECT_EQ(e.subjects[1].slug, QStringLiteral("general"));
  EXPECT_EQ(e.subjects[1].tests.at(0).title, QStringLiteral("Practice Test"));
  // A wrong entry inside an event throws at both levels, subjects and tests, instead of being
  // skipped.
  EXPECT_THROW(specialEventFromJson(parse(R"({"subjects": [3]})")), JsonTypeError);
  EXPECT_THROW(specialEventFromJson(parse(R"({"subjects": [{"tests": [3]}]})")), JsonTypeError);

  // Stored and read back: every test field as it was written.
  EXPECT_EQ(storedSpecialEventFromJson(specialEventToJson(e)), e);
}

class SpecialEventsFetchTest : public SubjectsFetchTest {};

TEST_F(SpecialEventsFetchTest, FetchKeepsEventsAndCompletesMissingIcons) {
  // One of three entries survives: event 2 has no subjects to show, and the string is not an
  // object.
  rpc->answer(QStringLiteral("web_get_student_special_events"), parse(R"([
      {"id": 1, "subjects": [{"slug": "Bio"}, {"slug": "chem", "icon_url": "https://own"}]},
      {"id": 2},
      "odd"])"));
  const SubjectObjects subjects = {
      parse(R"({"slug": "bio", "icon_url": " https://b ", "icon_version": "5"})"),
      parse(R"({"slug": "chem", "icon_url": "https://other"})")};
  const SpecialEvents events = waitForTask(fetchSpecialEvents(repository(), subjects));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(rpc->calls.at(0).second.dump(), R"({"p_admission_lease":null})");
  // The icon is matched by slug without case and trimmed, and its version "5" comes along as a
  // number. An event subject with its own icon keeps it.
  EXPECT_EQ(events[0].subjects[0].iconUrl, QStringLiteral("https://b"));
  EXPECT_EQ(events[0].subjects[0].iconVersion, 5);
  EXPECT_EQ(events[0].subjects[1].iconUrl, QStringLiteral("https://own"));

  // A non-list answer gives none; a failing call fails the fetch.
  rpc->answer(QStringLiteral("web_get_student_special_events"), parse(R"({"events": []})"));
  // The answer must itself be a list; a list wrapped in an `events` key is not unwrapped.
  EXPECT_TRUE(waitForTask(fetchSpecialEvents(repository(), subjects)).empty());
  rpc->answers.erase(QStringLiteral("web_get_student_special_events"));
  EXPECT_THROW(waitForTask(fetchSpecialEvents(repository(), subjects)), BackendNetworkException);
}

TEST_F(SpecialEventsFetchTest, RememberedSubjectsFillIconsAndGivenOnesWin) {
  rpc->answer(QStringLiteral("get_student_subjects"),
              parse(R"([{"slug": "bio", "name": "Bio", "icon_url": "icon://remembered"},
                        {"slug": "geo", "name": "Geo", "icon_url": "icon://geo"}])"));
  // Run only for its effect: it makes the repository remember the subjects that the icon step
  // reads below.
  waitForTask(loadStudentSubjects(repository(), false));
  SpecialEvent event;
  // One icon is absent and the other is a single space; both have to count as missing.
  event.subjects = {SpecialEventSubject{"bio", "Bio", std::nullopt, 1, {}},
                    SpecialEventSubject{"geo", "Geo", QStringLiteral(" "), 1, {}}};
  // No task is awaited here, so this step works from subjects already given or remembered. `bio`
  // is in both sources and takes the given icon; `geo` is only remembered.
  const SpecialEvents filled = attachEventSubjectIcons(
      repository(), {event}, {parse(R"({"slug": "BIO", "icon_url": "https://given"})")});
  EXPECT_EQ(filled[0].subjects[0].iconUrl, QStringLiteral("https://given"));
  EXPECT_EQ(filled[0].subjects[1].iconUrl, QStringLiteral("icon://geo"));
}

}  // namespace
}  // namespace lumora
