// The MCQ browser's derived lists: split, search and status filtering, folders, direct tests,
// the open folder and subject, the split tabs and the subject cards.

#include <gtest/gtest.h>

#include "app/questions/lists/mcq_browser_lists.h"

namespace lumora {
namespace {

// Leaving out the group gives a direct test, one that belongs to no named folder. The fixed count
// of 10 questions is what makes the three-test folder further down add up to 30.
TestListItem test(const QString& id, const QString& title, std::optional<QString> group = {},
                  const QString& split = QStringLiteral("toc")) {
  TestListItem t;
  t.id = id;
  t.title = title;
  t.groupName = std::move(group);
  t.splitKey = split;
  t.questionCount = 10;
  return t;
}

// Takes its item by value, so the argument stays untouched. The answered count and the completed
// flag are set independently, because the status filter and the folder sums are checked against
// both.
TestListItem withCounts(TestListItem t, std::int64_t answered, bool completed) {
  t.answeredCount = answered;
  t.isCompleted = completed;
  return t;
}

// Keeps the list's order, so comparing ids checks the sorting as well as the selection.
QStringList ids(const TestList& list) {
  QStringList out;
  for (const TestListItem& t : list) {
    out << t.id;
  }
  return out;
}

TEST(McqBrowserListsTest, SearchAndStatusFilters) {
  McqBrowserState s;
  s.tests = {test("1", "Algebra 1"),
             test("2", "Quiz 3", QStringLiteral("Linear Algebra")),
             test("3", "Geometry"),
             withCounts(test("4", "Done"), 5, true),
             withCounts(test("5", "Started"), 2, false),
             test("6", "Passage", {}, "urt")};
  struct Case {
    QString search;
    TestStatusFilter filter;
    QStringList expected;
  };
  // Search text is trimmed and matched without regard to case, against the title or the group
  // name: " ALG " finds test 1 by title and test 2 by its group. Test 6 is in the URT split and
  // must not turn up in any row.
  const std::vector<Case> cases = {
      {"   ", TestStatusFilter::all, {"1", "2", "3", "4", "5"}},
      {" ALG ", TestStatusFilter::all, {"1", "2"}},
      {"linear", TestStatusFilter::all, {"2"}},
      {"", TestStatusFilter::inProgress, {"5"}},
      {"", TestStatusFilter::completed, {"4"}},
  };
  for (const Case& c : cases) {
    s.searchText = c.search;
    s.statusFilter = c.filter;
    EXPECT_EQ(ids(filteredTests(s)), c.expected) << c.search.toStdString();
  }
  // The URT split only while URT is available.
  s.searchText.clear();
  s.statusFilter = TestStatusFilter::all;
  s.activeSplit = QStringLiteral("urt");
  // With URT unavailable a selected "urt" split is ignored, and the five other tests are listed.
  // Setting the flag alone then switches the list to test 6.
  EXPECT_EQ(ids(filteredTests(s)).size(), 5);
  EXPECT_FALSE(showsSplitTabs(s));
  s.urtAvailable = true;
  EXPECT_EQ(ids(filteredTests(s)), QStringList{"6"});
  EXPECT_TRUE(showsSplitTabs(s));
}

TEST(McqBrowserListsTest, FoldersKeepFirstSeenOrder) {
  McqBrowserState s;
  // Covers a repeated group, the same group with spaces around it (" B " must join "B"), a test
  // without a group, and a real group that bears the name of the built-in folder.
  s.tests = {test("1", "a", QStringLiteral("B")), test("2", "b", QStringLiteral("A")),
             test("3", "c", QStringLiteral(" B ")), test("4", "d"),
             withCounts(test("5", "e", QStringLiteral("General Practice")), 10, true)};
  const std::vector<TestFolder> folders = testFolders(s);
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0].name, QStringLiteral("B"));
  EXPECT_EQ(ids(folders[0].tests), (QStringList{"1", "3"}));
  EXPECT_EQ(folders[1].name, QStringLiteral("A"));
  EXPECT_EQ(ids(directTests(s)), QStringList{"4"});
  const std::vector<TestFolder> all = allTestFolders(s);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].name, kGeneralPracticeFolder);
  // The groupless test 4 joins the real "General Practice" group instead of forming a second
  // folder of that name, so the count stays at three.
  EXPECT_EQ(ids(all[2].tests), (QStringList{"4", "5"}));

  s.selectedFolder = kGeneralPracticeFolder;
  EXPECT_EQ(ids(selectedTestFolder(s)->tests), (QStringList{"5"})) << "a real group comes first";
  s.selectedFolder = QStringLiteral("A");
  s.searchText = QStringLiteral("zzz");
  // The selected folder is looked up among the filtered tests, so a search that matches nothing
  // leaves no folder even though "A" is still selected.
  EXPECT_EQ(selectedTestFolder(s), std::nullopt);

  TestFolder folder{
      QStringLiteral("F"),
      {withCounts(test("1", "a"), 10, true), withCounts(test("2", "b"), 10, true), test("3", "c")}};
  EXPECT_EQ(folder.remaining(), 1);
  EXPECT_DOUBLE_EQ(folder.progress(), 2.0 / 3.0);
  EXPECT_FALSE(folder.allCompleted());
  EXPECT_EQ(folder.questionSum(), 30);
  // An empty folder has no total to divide by: its progress is 0, and it does not count as
  // completed although nothing in it remains.
  EXPECT_DOUBLE_EQ(TestFolder{}.progress(), 0.0);
  EXPECT_FALSE(TestFolder{}.allCompleted());
}

TEST(McqBrowserListsTest, OpenSubjectAndCardSummaries) {
  McqBrowserState s;
  StudentSubject physics;
  physics.slug = QStringLiteral("physics");
  physics.name = QStringLiteral("Physics");
  StudentSubject chemistry;
  chemistry.slug = QStringLiteral("chemistry");
  s.subjects = {physics, chemistry};
  EXPECT_EQ(openSubject(s), std::nullopt);
  s.selectedSubject = QStringLiteral("biology");
  // An unknown slug still yields a subject, carrying that slug and a stock name. Only an unset
  // selection gives nullopt.
  const StudentSubject placeholder = *openSubject(s);
  EXPECT_EQ(placeholder.name, QStringLiteral("Subject"));
  EXPECT_EQ(placeholder.slug, QStringLiteral("biology"));
  s.selectedSubject = QStringLiteral("chemistry");
  EXPECT_EQ(openSubject(s)->slug, QStringLiteral("chemistry"));

  // These tests belong to the open subject, chemistry, which has no entry in testsBySubject. Its
  // card must therefore be counted from this list.
  s.tests = {withCounts(test("9", "x"), 10, true)};
  s.testsBySubject[QStringLiteral("physics")] = {withCounts(test("1", "a"), 10, true),
                                                 test("2", "p", {}, "urt")};
  const std::vector<SubjectCardSummary> cards = subjectCardSummaries(s);
  EXPECT_EQ(cards[0].itemCount, 1) << "URT tests drop while unavailable";
  EXPECT_EQ(cards[0].completedCount, 1);
  EXPECT_EQ(cards[1].itemCount, 1) << "the selected subject's tests without an entry";
  s.urtAvailable = true;
  EXPECT_EQ(subjectCardSummaries(s)[0].itemCount, 2);
}

}  // namespace
}  // namespace lumora
