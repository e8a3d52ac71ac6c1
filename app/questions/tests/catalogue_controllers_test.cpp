// The subject test lists with local progress, the MCQ browser controller and the subjects
// catalogue controller over a real database, a fake clock and a scripted backend.

#include "app/data/student_profile_loader.h"
#include "app/questions/catalogue/subjects_catalog_controller.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/questions/lists/provider_waits.h"
#include "app/questions/passages/urt_eligibility.h"
#include "app/questions/player/test_progress.h"
#include "app/questions/question_bank_sign_out.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// The pair of profiles switches the passages: this one makes them available, the other turns them
// off.
const BackendJson kEligible = BackendJson::parse(R"({"id": "user-1", "grade": 12,
    "educational_system_code": "stem"})");
const BackendJson kIneligible = BackendJson::parse(R"({"id": "user-1", "grade": 11})");

// A loader result the test completes when it wants.
template <class T>
struct Held {
  // Both vectors grow together, one element per call in call order, so pending[i] belongs to
  // args[i] and a test can finish the calls in whatever order it needs.
  std::vector<std::shared_ptr<SharedResult<T>>> pending;
  std::vector<QString> args;
  std::function<QCoro::Task<T>(QString)> loader() {
    // The lambda captures this, so the Held object must outlive every call of the loader. A QCoro
    // task starts running when it is called, so the pending entry is there as soon as the load has
    // begun, before anything is awaited.
    return [this](QString arg) -> QCoro::Task<T> {
      auto result = std::make_shared<SharedResult<T>>();
      pending.push_back(result);
      args.push_back(arg);
      auto waiting = result->wait();
      co_return co_await waiting;
    };
  }
};

StudentSubject subject(const QString& slug) {
  StudentSubject s;
  s.slug = slug;
  s.name = slug;
  return s;
}

// The completion flag is taken as given and not derived from the counts; the question count is 5
// unless the test changes it afterwards.
TestListItem item(const QString& id, std::int64_t answered, bool completed,
                  const QString& split = QStringLiteral("toc")) {
  TestListItem t;
  t.id = id;
  t.title = id;
  t.splitKey = split;
  t.questionCount = 5;
  t.answeredCount = answered;
  t.isCompleted = completed;
  return t;
}

// Gives every test the same small backend: two subjects, two contents tests and one passage. The
// profile starts out ineligible, so a test that wants passages has to call changeProfile first.
class CatalogueControllersTest : public QuestionBankFixture {
 public:
  void SetUp() override {
    rpc->answer(QStringLiteral("get_student_info"), kIneligible);
    rpc->answer(QStringLiteral("get_student_subjects"),
                BackendJson::parse(R"([{"slug": "physics", "name": "Physics", "icon_url": "i://p",
                                        "sort_order": 1},
                                       {"slug": "chemistry", "name": "Chemistry",
                                        "icon_url": "i://c", "sort_order": 2}])"));
    // Id 9 also appears in the passage answer below, so the split is needed to tell the two apart.
    // Test 10 comes without an answered count, which makes its backend count 0.
    rpc->answer(QStringLiteral("get_user_toc_tests_json_v2"),
                BackendJson::parse(R"([{"id": 9, "title": "Nine", "question_count": 5,
                                        "answered_count": 1, "group_name": "Waves"},
                                       {"id": 10, "title": "Ten", "question_count": 4}])"));
    rpc->answer(QStringLiteral("get_user_urt_tests_json"),
                BackendJson::parse(R"([{"id": 9, "title": "Passage nine",
                                        "question_count": 5}])"));
    openScope();
  }

  TestList entryList(const SubjectTestListKey& key) {
    // Waits until the entry has settled. A failed load also comes back as an empty list, so a test
    // that needs a real load should check the size.
    const AsyncValue<TestList> value =
        waitForTask(settledState(scope.get(), practiceTestListProvider(key)));
    return value.value.value_or(TestList());
  }
  // The result points into the given list and is valid only while that list lives; null when no
  // test has both the id and the split.
  const TestListItem* find(const TestList& list, const QString& id, const QString& split) {
    for (const TestListItem& t : list) {
      if (t.id == id && t.splitKey == split) {
        return &t;
      }
    }
    return nullptr;
  }
  // Counts both names of the passage call, so a zero shows that neither was used.
  int urtCalls() {
    return rpc->count(QStringLiteral("get_user_urt_tests_json")) +
           rpc->count(QStringLiteral("get_user_urt_tests_json_v2"));
  }
  // The percentage is worked out here: 4 answered with 2 correct gives 50, and no answers give 0
  // instead of a division by zero.
  void writeRow(const QString& key, std::int64_t answered, std::int64_t correct) {
    waitForTask(saveTestProgress(database(), answered, QStringLiteral("{}"), correct, 0, key,
                                 answered ? 100.0 * correct / answered : 0, clock->nowMillis()));
  }
  // Makes the next profile read fetch again and publishes its answer.
  void changeProfile(const BackendJson& profile) {
    // The new answer has to be scripted before the refresh, which is what fetches it.
    rpc->answer(QStringLiteral("get_student_info"), profile);
    clock->advance(301'000);
    waitForTask(scope->notifier(studentProfileProvider)->refresh());
  }
};

// Loads the lists once, notes the number of backend calls, then touches only the local table. The
// unchanged number at the end shows that the new counts came from the watched rows.
TEST_F(CatalogueControllersTest, LocalProgressRowsChangeTheListWithoutABackendCall) {
  const SubjectTestListKey all{QStringLiteral("physics")};
  const TestList first = entryList(all);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(urtCalls(), 0) << "an ineligible profile asks for no passages";
  EXPECT_TRUE(entryList(SubjectTestListKey{"physics", "urt"}).empty());
  EXPECT_EQ(urtCalls(), 0);
  // Taken after both lists have loaded, so that their own calls don't count as caused by the rows.
  const std::size_t calls = rpc->calls.size();

  auto& entry = practiceTestListProvider(all);
  // Gives -1 while there is no value, which can't be mistaken for a real count.
  auto answeredOf = [&] {
    const AsyncValue<TestList> v = scope->read(entry);
    return v.value ? find(*v.value, "9", "toc")->answeredCount : -1;
  };
  // The passage row is written before the row of test 10. Once test 10 shows its 4 answers, the
  // passage row is in the table too, so finding test 9 unchanged means something.
  writeRow(QStringLiteral("urt:9"), 3, 3);
  writeRow(QStringLiteral("10"), 4, 2);
  ASSERT_TRUE(spinUntil([&] {
    const AsyncValue<TestList> v = scope->read(entry);
    return v.value && find(*v.value, "10", "toc")->answeredCount == 4;
  }));
  EXPECT_EQ(answeredOf(), 1) << "a passage row leaves the TOC test of the same id";
  const TestListItem ten = *find(*scope->read(entry).value, "10", "toc");
  // Four answers to four questions complete the test, and two correct ones of the four make 50
  // percent.
  EXPECT_TRUE(ten.isCompleted);
  EXPECT_DOUBLE_EQ(ten.scorePercent, 50.0);

  // A row without answers (a test only opened) keeps the backend's counts.
  writeRow(QStringLiteral("9"), 0, 0);
  // Test 10 falls from 4 back to the backend's 0, which shows that the new rows have arrived; test
  // 9, written just before, must then still have the backend's 1.
  writeRow(QStringLiteral("10"), 0, 0);
  ASSERT_TRUE(
      spinUntil([&] { return find(*scope->read(entry).value, "10", "toc")->answeredCount == 0; }));
  EXPECT_EQ(answeredOf(), 1);
  EXPECT_EQ(rpc->calls.size(), calls);
}

TEST(MergeTestProgressTest, LocalRowsReplaceTheBackendCounts) {
  TestList list = {item("1", 10, true), item("2", 0, false, "urt"), item("3", 0, false)};
  // With ten questions the backend's ten answers are a full test, while the local row's four are
  // not, so the completion has to be worked out again.
  list[0].questionCount = 10;
  // Two answers to a test of zero questions would pass a plain "answered is at least the question
  // count" rule; this item pins down the exception.
  list[2].questionCount = 0;
  ProgressRows rows(3);
  rows[0].testId = QStringLiteral("1");
  rows[0].answeredCount = 4;
  rows[1].testId = QStringLiteral("urt:2");
  rows[1].answeredCount = 3;
  rows[1].correctCount = 2;
  rows[2].testId = QStringLiteral("3");
  rows[2].answeredCount = 2;
  const TestList merged = mergeTestProgress(list, rows);
  EXPECT_EQ(merged[0].answeredCount, 4);
  EXPECT_FALSE(merged[0].isCompleted) << "the local row replaces the backend's completion";
  EXPECT_EQ(merged[1].answeredCount, 3);
  EXPECT_EQ(merged[1].correctCount, 2);
  EXPECT_FALSE(merged[2].isCompleted) << "no questions: never completed by the local rule";
}

// Starts two loads and finishes them in reverse order: the later one sets the list, and the
// earlier one, arriving last, must not overwrite it.
TEST_F(CatalogueControllersTest, BrowserDropsASupersededLoad) {
  auto browser = scope->notifier(mcqBrowserControllerProvider);
  Held<TestList> held;
  auto loader = held.loader();
  browser->installLoaders(
      [](bool) -> QCoro::Task<std::vector<StudentSubject>> {
        co_return std::vector<StudentSubject>{subject("physics")};
      },
      [loader](QString subject, bool) { return loader(subject); });
  browser->setBrowserSubjects({subject("physics")});
  auto first = browser->loadBrowserTests(false);
  auto second = browser->loadBrowserTests(false);
  // Setting the subjects by hand started no load of its own, so these two entries are exactly the
  // two loads above.
  ASSERT_EQ(held.pending.size(), 2u);
  held.pending[1]->complete(TestList{item("new", 0, false)});
  waitForTask(std::move(second));
  // The loading flag follows the newest load: it is already off although the first load is still
  // waiting.
  EXPECT_FALSE(browser->state().isLoading);
  held.pending[0]->complete(TestList{item("old", 0, false)});
  waitForTask(std::move(first));
  ASSERT_EQ(browser->state().tests.size(), 1u);
  EXPECT_EQ(browser->state().tests[0].id, QStringLiteral("new"));

  // A failing load keeps the lists and shows the error's text form.
  auto failing = browser->loadBrowserTests(false);
  // This is the third call of the loader, hence index 2; the first two have already been
  // completed.
  held.pending[2]->fail(std::make_exception_ptr(BackendNetworkException(QStringLiteral("down"))));
  waitForTask(std::move(failing));
  EXPECT_EQ(browser->state().errorText, QStringLiteral("BackendNetworkException: down"));
  EXPECT_EQ(browser->state().tests[0].id, QStringLiteral("new"));
}

// Checks what selecting a subject shows before its load ends, and then that local progress and the
// back steps work on the same state.
TEST_F(CatalogueControllersTest, BrowserShowsTheCachedListOnSelectAndFollowsProgress) {
  std::shared_ptr<McqBrowserController> browser = scope->read(mcqBrowserProvider);
  waitForTask(browser->loadBrowserSubjects(false));
  EXPECT_EQ(browser->state().selectedSubject, QStringLiteral("physics"));
  ASSERT_EQ(browser->state().tests.size(), 2u);
  // The task is not awaited yet, so the two checks below see only what the selection does at once,
  // before the list arrives.
  auto selecting = browser->selectBrowserSubject(QStringLiteral("chemistry"));
  EXPECT_TRUE(browser->state().tests.empty()) << "never loaded: empty at once";
  EXPECT_TRUE(browser->state().subjectOpen);
  waitForTask(std::move(selecting));
  auto back = browser->selectBrowserSubject(QStringLiteral("physics"));
  EXPECT_EQ(browser->state().tests.size(), 2u) << "the cached list at once";
  waitForTask(std::move(back));

  // A recorded answer changes the counts in the tests and the cache without a backend call.
  const std::size_t calls = rpc->calls.size();
  writeRow(QStringLiteral("10"), 2, 1);
  ASSERT_TRUE(
      spinUntil([&] { return find(browser->state().tests, "10", "toc")->answeredCount == 2; }));
  // The cached list must follow as well, or choosing the subject again would bring back the old
  // count.
  EXPECT_EQ(find(browser->state().testsBySubject.at("physics"), "10", "toc")->answeredCount, 2);
  EXPECT_EQ(rpc->calls.size(), calls);

  // Back steps and the tab re-tap.
  browser->openBrowserFolder(QStringLiteral("Waves"));
  EXPECT_TRUE(browser->handleBrowserBack());
  EXPECT_EQ(browser->state().selectedFolder, std::nullopt);
  EXPECT_TRUE(browser->state().subjectOpen);
  browser->openBrowserFolder(QStringLiteral("Waves"));
  browser->resetOnTabReselect();
  EXPECT_FALSE(browser->state().subjectOpen);
  EXPECT_EQ(browser->state().selectedFolder, std::nullopt);
  // False says that neither a folder nor a subject was left to close.
  EXPECT_FALSE(browser->handleBrowserBack());
}

// Takes a browser that stands inside a passage folder and withdraws the eligibility. The split,
// the folder and the passage tests must all go, from the shown list and from the cache.
TEST_F(CatalogueControllersTest, BrowserResetsTheSplitWhenEligibilityTurnsOff) {
  changeProfile(kEligible);
  std::shared_ptr<McqBrowserController> browser = scope->read(mcqBrowserProvider);
  // The new profile reaches the browser through its providers, not within the call above, so the
  // test has to wait for it.
  ASSERT_TRUE(spinUntil([&] { return browser->state().urtAvailable; }));
  waitForTask(browser->loadBrowserSubjects(false));
  ASSERT_NE(find(browser->state().tests, "9", "urt"), nullptr);
  browser->selectBrowserSplit(QStringLiteral("urt"));
  browser->openBrowserFolder(QStringLiteral("Reading Comprehension"));
  EXPECT_EQ(browser->state().activeSplit, QStringLiteral("urt"));
  const std::uint64_t generation = browser->generation();

  changeProfile(kIneligible);
  ASSERT_TRUE(spinUntil([&] { return !browser->state().urtAvailable; }));
  EXPECT_EQ(browser->state().activeSplit, QStringLiteral("toc"));
  EXPECT_EQ(browser->state().selectedFolder, std::nullopt);
  // Checked without waiting for the new load; the check after the spin below makes sure that this
  // load doesn't bring the passage back.
  EXPECT_EQ(find(browser->state().tests, "9", "urt"), nullptr);
  EXPECT_EQ(find(browser->state().testsBySubject.at("physics"), "9", "urt"), nullptr);
  EXPECT_GT(browser->generation(), generation) << "the subject's list is loaded again";
  ASSERT_TRUE(spinUntil([&] { return !browser->state().isLoading; }));
  EXPECT_EQ(find(browser->state().tests, "9", "urt"), nullptr);

  // URT while unavailable keeps "toc".
  browser->selectBrowserSplit(QStringLiteral("urt"));
  EXPECT_EQ(browser->state().activeSplit, QStringLiteral("toc"));
}

// Ten subjects load as 4, 4 and 2. The held loader lets the test look at the state inside a batch,
// where some lists have arrived and others have not.
TEST_F(CatalogueControllersTest, CatalogueLoadsTenSubjectsInBatchesOfFour) {
  auto catalogue = scope->notifier(subjectsCatalogProvider);
  Held<TestList> held;
  auto loader = held.loader();
  std::vector<StudentSubject> subjects;
  for (int i = 0; i < 10; ++i) {
    subjects.push_back(subject(QStringLiteral("s%1").arg(i)));
  }
  catalogue->installLoaders(
      [subjects](bool) -> QCoro::Task<std::vector<StudentSubject>> { co_return subjects; },
      [loader](QString slug, bool) { return loader(slug); });
  auto refreshing = catalogue->refreshSubjectsCatalog(false);
  ASSERT_TRUE(spinUntil([&] { return held.pending.size() == 4; }));
  // All ten summaries exist before a single test list has arrived; the counts are filled in later.
  EXPECT_EQ(catalogue->state().summaries.size(), 10u);
  EXPECT_TRUE(catalogue->state().loading);
  for (int i = 0; i < 3; ++i) {
    held.pending[i]->complete(TestList{item("t", 1, false)});
  }
  // Three finished lists start no fifth load: the next batch waits for the whole batch before it.
  EXPECT_EQ(held.pending.size(), 4u) << "nothing more starts while one of four runs";
  EXPECT_EQ(catalogue->state().summaries[0].itemCount, 1) << "each arriving list counts";
  // A failure ends its place in the batch just as a result does, so the next four still start, and
  // the refresh ends without an error.
  held.pending[3]->fail(std::make_exception_ptr(BackendNetworkException(QStringLiteral("x"))));
  ASSERT_TRUE(spinUntil([&] { return held.pending.size() == 8; }));
  for (int i = 4; i < 8; ++i) {
    held.pending[i]->complete(TestList{});
  }
  ASSERT_TRUE(spinUntil([&] { return held.pending.size() == 10; }));
  held.pending[8]->complete(TestList{item("c", 5, true)});
  held.pending[9]->complete(TestList{item("d", 2, false)});
  waitForTask(std::move(refreshing));
  EXPECT_FALSE(catalogue->state().loading);
  EXPECT_EQ(catalogue->state().error, std::nullopt);
  EXPECT_EQ(catalogue->state().summaries[3].itemCount, 0) << "a failed subject counts nothing";
  EXPECT_EQ(catalogue->state().summaries[8].completedCount, 1);
  ASSERT_TRUE(catalogue->state().continueTest);
  // The started test "t" of the first subject is chosen over "d" of the last one, which is started
  // too, and over the completed "c".
  EXPECT_EQ(catalogue->state().continueTest->id, QStringLiteral("t"));
}

// Subject "a" has only a completed test; "b" has a started one and a passage. This covers each
// choice of the test to continue, and a second refresh fails on purpose.
TEST_F(CatalogueControllersTest, CatalogueContinueChoicesAndFailures) {
  auto catalogue = scope->notifier(subjectsCatalogProvider);
  int subjectCalls = 0;
  catalogue->installLoaders(
      [&subjectCalls](bool) -> QCoro::Task<std::vector<StudentSubject>> {
        // The first call succeeds and every later one throws, so the second refresh meets a
        // failure with summaries already in place.
        if (++subjectCalls > 1) {
          throw CacheStateError(kStudySessionClosed);
        }
        co_return std::vector<StudentSubject>{subject("a"), subject("b")};
      },
      [](QString slug, bool) -> QCoro::Task<TestList> {
        co_return slug == QStringLiteral("a")
            ? TestList{item("done", 5, true)}
            : TestList{item("started", 2, false), item("urt", 1, false, "urt")};
      });
  waitForTask(catalogue->refreshSubjectsCatalog(false));
  EXPECT_EQ(catalogue->state().continueTest->id, QStringLiteral("started"))
      << "the first started test wins over an earlier completed one";
  EXPECT_EQ(catalogue->state().summaries[1].itemCount, 1) << "URT tests count only when eligible";
  // The count of "b" goes from 1 to 2 with no refresh in between, so the passage was held all
  // along and merely left out of the count.
  catalogue->setCatalogUrtEnabled(true);
  EXPECT_EQ(catalogue->state().summaries[1].itemCount, 2);
  // With the tests of "b" gone no started test is left, and the choice falls back to the completed
  // one of "a".
  catalogue->setSubjectTests(QStringLiteral("b"), TestList{});
  EXPECT_EQ(catalogue->state().continueTest->id, QStringLiteral("done"));

  waitForTask(catalogue->refreshSubjectsCatalog(false));
  EXPECT_EQ(catalogue->state().error, kCatalogueRefreshFailed);
  EXPECT_FALSE(catalogue->state().loading);
  EXPECT_EQ(catalogue->state().summaries.size(), 2u) << "the old summaries stay";

  struct EssayCase {
    const char* status;
    std::int64_t questions, solved;
    bool completed, inProgress;
  };
  // The status or the counts can decide: "in_progress" holds with nothing solved, and "completed"
  // with no questions. Under another status 5 of 5 is completed and 1 of 5 in progress, while 0 of
  // 0 is neither, so an empty set doesn't count as completed by its numbers.
  for (const EssayCase& c : std::vector<EssayCase>{{"in_progress", 5, 0, false, true},
                                                   {"other", 5, 5, true, false},
                                                   {"completed", 0, 0, true, false},
                                                   {"other", 5, 1, false, true},
                                                   {"other", 0, 0, false, false}}) {
    EssayCatalogEntry set;
    set.lastStatus = QString::fromLatin1(c.status);
    set.questionCount = c.questions;
    set.solvedQuestions = c.solved;
    EXPECT_EQ(isEssaySetCompleted(set), c.completed) << c.status << c.solved;
    EXPECT_EQ(isEssaySetInProgress(set), c.inProgress) << c.status << c.solved;
  }
}

// Runs three refreshes at once: the second joins the first, the forced third starts its own load.
// The forced one finishes first and its result must stay.
TEST_F(CatalogueControllersTest, ForcedRefreshSupersedesARunningOne) {
  auto catalogue = scope->notifier(subjectsCatalogProvider);
  Held<std::vector<StudentSubject>> held;
  auto loader = held.loader();
  // The subjects loader has no slug to pass on, so the held loader gets an empty string.
  catalogue->installLoaders([loader](bool) { return loader(QString()); },
                            [](QString slug, bool) -> QCoro::Task<TestList> {
                              co_return TestList{item(slug, 0, false)};
                            });
  auto first = catalogue->refreshSubjectsCatalog(false);
  auto shared = catalogue->refreshSubjectsCatalog(false);
  EXPECT_EQ(held.pending.size(), 1u) << "a refresh that is not forced shares the running one";
  auto forced = catalogue->refreshSubjectsCatalog(true);
  ASSERT_EQ(held.pending.size(), 2u);
  held.pending[1]->complete(std::vector<StudentSubject>{subject("new")});
  waitForTask(std::move(forced));
  // The replaced load still has to be completed: the two earlier tasks must end as well, but their
  // two old subjects must not appear.
  held.pending[0]->complete(std::vector<StudentSubject>{subject("old1"), subject("old2")});
  waitForTask(std::move(first));
  waitForTask(std::move(shared));
  ASSERT_EQ(catalogue->state().summaries.size(), 1u);
  EXPECT_EQ(catalogue->state().summaries[0].subject.slug, QStringLiteral("new"));
}

// Installs no loaders, so the catalogue's own ones run against the scripted backend, from the
// first load to the wipe at sign-out.
TEST_F(CatalogueControllersTest, CatalogueWithItsOwnLoadersAndSignOut) {
  rpc->answer(QStringLiteral("web_get_student_special_events"),
              BackendJson::parse(R"([{"id": 1, "title": "Sprint",
                                      "subjects": [{"slug": "physics", "tests": []}]}])"));
  std::shared_ptr<SubjectsCatalogController> catalogue =
      scope->read(subjectsCatalogControllerProvider);
  waitForTask(catalogue->refreshSubjectsCatalog(false));
  ASSERT_EQ(catalogue->state().summaries.size(), 2u);
  // Tests 9 and 10 make the two; the passage with id 9 isn't counted for an ineligible profile.
  EXPECT_EQ(catalogue->state().summaries[0].itemCount, 2);
  ASSERT_EQ(catalogue->state().events.size(), 1u);
  // The event's answer has no icon for its subject; the icon comes from the student's subject with
  // the same slug.
  EXPECT_EQ(catalogue->state().events[0].subjects[0].iconUrl, QStringLiteral("i://p"));
  EXPECT_EQ(rpc->count(QStringLiteral("web_get_student_special_events")), 1);

  // The events' background refresh reaches the state through the change stream.
  rpc->answer(QStringLiteral("web_get_student_special_events"),
              BackendJson::parse(R"([{"id": 2, "subjects": []}, {"id": 3, "subjects": []}])"));
  clock->advance(301'000);
  // The load goes through the repository and not the catalogue, so the two new events can reach
  // the catalogue's state only as a published change.
  waitForTask(loadSpecialEvents(scope->read(studyRepositoryProvider), false, {}));
  ASSERT_TRUE(spinUntil([&] { return catalogue->state().events.size() == 2; }));

  // The later-entries wipe discards the controllers; a new read starts from the start.
  invalidateQuestionBankLaterEntries(*scope);
  // The test's own shared pointer keeps the old controller alive, so it can still be asked whether
  // it was disposed.
  EXPECT_TRUE(catalogue->disposed());
  EXPECT_TRUE(scope->notifier(subjectsCatalogProvider)->state().summaries.empty());
  // Asked after a fresh catalogue controller has been built above, so this also shows that
  // building one doesn't read the student's subjects.
  EXPECT_FALSE(scope->exists(studentSubjectsProvider));
}

}  // namespace
}  // namespace lumora
