// The repository's fetches through the call wrapper's runner seam: the procedure fallbacks,
// the answer shapes, the merged subject lists and the repository's closing.

#include "app/data/student_profile.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace {

using namespace qbank_testing;

class StudyRepositoryTest : public QuestionBankFixture {
 public:
  void SetUp() override { openScope(); }
  std::shared_ptr<StudyRepository> repository() { return scope->read(studyRepositoryProvider); }

  QString failureOf(QCoro::Task<TestList> task) {
    try {
      waitForTask(std::move(task));
    } catch (const CacheStateError& e) {
      return e.toString();
    } catch (const AppException& e) {
      return e.toString();
    } catch (const DataException& e) {
      return e.toString();
    } catch (const JsonTypeError& e) {
      return e.toString();
    }
    return QStringLiteral("<no failure>");
  }
};

BackendJson tocRows() {
  return BackendJson::parse(R"([
      {"test": {"id": 1, "title": "A"}, "questions": {"number_of_questions": 4}},
      {"test": {"id": 1, "title": "A again"}},
      {"id": 2, "title": "B"}])");
}

TEST_F(StudyRepositoryTest, ListProceduresFallBackInTheirOrder) {
  // TOC: "_v2" first; its failure falls back to the plain name.
  rpc->answer(QStringLiteral("get_user_toc_tests_json"), tocRows());
  const TestList toc =
      waitForTask(repository()->fetchTocTestList(QStringLiteral("physics"), false));
  EXPECT_EQ(toc.size(), 3u) << "one list keeps rows with the same id";
  EXPECT_EQ(rpc->calls.at(0).first, QStringLiteral("get_user_toc_tests_json_v2"));
  EXPECT_EQ(rpc->calls.at(0).second.dump(), R"({"p_subject":"physics"})");
  EXPECT_EQ(rpc->calls.at(1).first, QStringLiteral("get_user_toc_tests_json"));

  // URT: the plain name first.
  rpc->calls.clear();
  rpc->answer(QStringLiteral("get_user_urt_tests_json_v2"), BackendJson::parse(R"([{"id": 5}])"));
  const TestList urt =
      waitForTask(repository()->fetchUrtTestList(QStringLiteral("physics"), false));
  ASSERT_EQ(urt.size(), 1u);
  EXPECT_EQ(urt[0].groupName, QStringLiteral("Reading Comprehension"));
  EXPECT_EQ(rpc->calls.at(0).first, QStringLiteral("get_user_urt_tests_json"));
  EXPECT_EQ(rpc->calls.at(1).first, QStringLiteral("get_user_urt_tests_json_v2"));

  // Null or an object is an empty list; an element that is not an object fails the fetch.
  rpc->answer(QStringLiteral("get_user_toc_tests_json_v2"), BackendJson());
  EXPECT_TRUE(waitForTask(repository()->fetchTocTestList(QStringLiteral("math"), true)).empty());
  rpc->answer(QStringLiteral("get_user_toc_tests_json_v2"),
              BackendJson::parse(R"([{"id": 1}, 3])"));
  EXPECT_EQ(failureOf(repository()->fetchTocTestList(QStringLiteral("chem"), true)),
            QStringLiteral("TypeError: a test list answer must be a list of maps"));
}

TEST_F(StudyRepositoryTest, SubjectTestsMergeAndCountAFailingListAsEmpty) {
  rpc->answer(QStringLiteral("get_user_toc_tests_json_v2"), tocRows());
  rpc->answer(QStringLiteral("get_user_urt_tests_json"), BackendJson::parse(R"([{"id": 1}])"));
  const TestList merged =
      waitForTask(repository()->loadSubjectTests(QStringLiteral("physics"), false, true, {}));
  QStringList keys;
  for (const TestListItem& item : merged) {
    keys.push_back(item.mergeKey());
  }
  EXPECT_EQ(keys.join(','), QStringLiteral("toc:1,toc:2,urt:1"));

  // A URT failure: the TOC list and one log line.
  rpc->answers.erase(QStringLiteral("get_user_urt_tests_json"));
  LogCapture log;
  const TestList tocOnly =
      waitForTask(repository()->loadSubjectTests(QStringLiteral("biology"), false, true, {}));
  EXPECT_EQ(tocOnly.size(), 2u);
  EXPECT_TRUE(log.has(QStringLiteral("loadUrtTests failed for biology: ")));

  // Without passages no URT procedure is called.
  rpc->calls.clear();
  waitForTask(repository()->loadSubjectTests(QStringLiteral("english"), false, false, {}));
  EXPECT_EQ(rpc->count(QStringLiteral("get_user_urt_tests_json")), 0);
  EXPECT_EQ(rpc->count(QStringLiteral("get_user_urt_tests_json_v2")), 0);
}

TEST_F(StudyRepositoryTest, ContentFetchersAndTheirSecondNames) {
  // A TOC answer that is a map without a questions list calls "_v2".
  rpc->answer(QStringLiteral("get_toc_questions_json"), BackendJson{{"test", {{"id", 3}}}});
  rpc->answer(QStringLiteral("get_toc_questions_json_v2"),
              BackendJson::array({questionJson(QStringLiteral("31"))}));
  const PracticeTest toc = waitForTask(repository()->loadTocTestContent(
      QStringLiteral("3"), QStringLiteral("physics"), QStringLiteral("Waves")));
  EXPECT_EQ(toc.title, QStringLiteral("Waves"));
  ASSERT_EQ(toc.questions.size(), 1u);
  EXPECT_EQ(toc.questions[0].testId, QStringLiteral("3"));
  EXPECT_EQ(rpc->calls.back().second.dump(), R"({"p_test_id":3})") << "a decimal id as a number";

  // A URT answer that is a list is accepted: the empty "URT Reading" test, no second call.
  rpc->calls.clear();
  rpc->answer(QStringLiteral("get_urt_questions_json"), BackendJson::array());
  const PracticeTest urt = waitForTask(
      repository()->loadUrtTestContent(QStringLiteral("p-9"), QStringLiteral("english")));
  EXPECT_EQ(urt.title, QStringLiteral("URT Reading"));
  EXPECT_EQ(rpc->count(QStringLiteral("get_urt_questions_json_v2")), 0);
  EXPECT_EQ(rpc->calls.back().second.dump(), R"({"p_urt_id":"p-9"})");

  // Read again: from memory, no call.
  rpc->calls.clear();
  waitForTask(repository()->loadUrtTestContent(QStringLiteral("p-9"), QStringLiteral("english")));
  EXPECT_TRUE(rpc->calls.empty());
}

TEST_F(StudyRepositoryTest, ADisposedRepositoryRefusesReads) {
  auto repo = repository();
  repo->disposeStudyRepository();
  repo->disposeStudyRepository();  // once only
  EXPECT_EQ(failureOf(repo->fetchTocTestList(QStringLiteral("physics"), false)),
            QStringLiteral("Bad state: Study session closed"));
  // The scope's cache stays open for the profile and feature loaders.
  EXPECT_FALSE(scope->read(studyContentCacheProvider)->isClosed());
  bool told = false;
  auto subscription = repo->changes().listen([&told](QString) { told = true; }, {});
  EXPECT_FALSE(subscription) << "the change stream has ended";
}

}  // namespace
}  // namespace lumora
