// The list entries: backend row readers, the cache form, the merge.

#include <gtest/gtest.h>

#include "app/data/student_profile.h"
#include "app/questions/lists/test_list_item.h"

namespace lumora {
namespace {

using Json = QuestionJson;

// Each row is read with "asked" as the fallback subject. The reader accepts several names for one
// member and numbers given as texts. Counts or scores a row leaves out become zero, a missing
// title becomes the default one, and a missing group stays absent.
TEST(TestListRowTest, TocRows) {
  struct Case {
    const char* row;
    QString id;
    QString title;
    QString subject;
    std::optional<QString> group;
    std::int64_t questions, answered, correct;
    double score;
    bool completed;
  };
  // The rows sit on the edges of the rules. Four answered with 3 correct and no score give 3 / 4 =
  // 75, measured against the answered and not the 10 questions. "solved" is overruled by 3
  // answered of 10, yet believed when no counts come with it. An empty title stays empty, a blank
  // group counts as none, and the count "many" reads as 0.
  const Case cases[] = {
      // Nested: test and question members.
      {R"({"test": {"id": 17, "title": "Waves", "subject": "physics", "group_name": "  Unit 2 "},
          "questions": {"number_of_questions": 8, "number_of_solved_questions": 2,
                        "number_of_correct_questions": 1, "accuracy_percent": 50.0}})",
       "17", "Waves", "physics", QStringLiteral("Unit 2"), 8, 2, 1, 50.0, false},
      // Flat with the other member names, numbers as texts.
      {R"({"source_id": "21", "title": "", "unit_id": "chem", "group_name": "  ",
          "question_count": "10", "answered_count": 4, "correct_count": "3"})",
       "21", "", "chem", std::nullopt, 10, 4, 3, 75.0, false},
      {R"({"id": 5})", "5", "TOC Test", "asked", std::nullopt, 0, 0, 0, 0.0, false},
      {R"({"id": 6, "solved": true, "question_count": 10, "answered_count": 3})", "6", "TOC Test",
       "asked", std::nullopt, 10, 3, 0, 0.0, false},
      {R"({"id": 6, "solved": true})", "6", "TOC Test", "asked", std::nullopt, 0, 0, 0, 0.0, true},
      {R"({"id": 7, "last_status": "completed", "best_accuracy": 90})", "7", "TOC Test", "asked",
       std::nullopt, 0, 0, 0, 90.0, true},
      {R"({"id": 8, "question_count": 3, "solved_questions": 3, "correct_questions": 2,
          "score_percent": "66.5"})",
       "8", "TOC Test", "asked", std::nullopt, 3, 3, 2, 66.5, true},
      {R"({"id": 9, "has_completed_attempt": true, "question_count": "many"})", "9", "TOC Test",
       "asked", std::nullopt, 0, 0, 0, 0.0, true},
  };
  for (const Case& c : cases) {
    const TestListItem item = tocTestListItemFromJson(Json::parse(c.row), QStringLiteral("asked"));
    EXPECT_EQ(item.splitKey, QStringLiteral("toc"));
    EXPECT_EQ(item.id, c.id) << c.row;
    EXPECT_EQ(item.title, c.title) << c.row;
    EXPECT_EQ(item.subject, c.subject) << c.row;
    EXPECT_EQ(item.groupName, c.group) << c.row;
    EXPECT_EQ(item.questionCount, c.questions) << c.row;
    EXPECT_EQ(item.answeredCount, c.answered) << c.row;
    EXPECT_EQ(item.correctCount, c.correct) << c.row;
    EXPECT_DOUBLE_EQ(item.scorePercent, c.score) << c.row;
    EXPECT_EQ(item.isCompleted, c.completed) << c.row;
    EXPECT_EQ(item.passagePreview, std::nullopt);
  }
}

// Passage rows have defaults of their own, and their group is taken from "source", trimmed, with
// "Reading Comprehension" when it is missing.
TEST(TestListRowTest, UrtRows) {
  const TestListItem plain = urtTestListItemFromJson(Json::parse(R"({"id": 3})"), "english");
  EXPECT_EQ(plain.title, QStringLiteral("URT Reading Test"));
  EXPECT_EQ(plain.subject, QStringLiteral("english"));
  EXPECT_EQ(plain.groupName, QStringLiteral("Reading Comprehension"));
  EXPECT_EQ(plain.splitKey, QStringLiteral("urt"));

  // No completion flag is given here: 5 answered of 5 questions is enough to make the entry
  // completed.
  const TestListItem full = urtTestListItemFromJson(Json::parse(R"({
      "id": "4", "title": "Lighthouse", "subject": "english", "source": " A story ",
      "question_count": 5, "answered_count": 5, "correct_count": 4, "score_percent": 80,
      "text": "Every evening"})"),
                                                    "english");
  EXPECT_EQ(full.groupName, QStringLiteral("A story"));
  EXPECT_TRUE(full.isCompleted);
  EXPECT_DOUBLE_EQ(full.scorePercent, 80.0);
  EXPECT_EQ(full.passagePreview, QStringLiteral("Every evening"));
  // No computed score for passages.
  EXPECT_DOUBLE_EQ(urtTestListItemFromJson(Json::parse(R"({"number_of_solved_questions": 2,
                                       "number_of_correct_questions": 2, "solved": true})"),
                                           "x")
                       .scorePercent,
                   0.0);
}

// The cache form has to give back an equal item, since lists are stored and read through it.
TEST(TestListRowTest, CacheFormRoundTripAndStrictElements) {
  TestListItem item;
  item.id = QStringLiteral("17");
  item.title = QStringLiteral("Waves");
  item.subject = QStringLiteral("physics");
  item.groupName = QStringLiteral("Unit 2");
  item.questionCount = 8;
  item.answeredCount = 2;
  item.correctCount = 1;
  // One correct of 2 answered would compute to 50, so 50.5 shows that the stored score is written
  // as it stands.
  item.scorePercent = 50.5;
  item.passagePreview = QStringLiteral("p");
  // The whole text is compared, so the order of the members counts too. "toc" and false were not
  // set above; they are the item's defaults.
  const Json json = testListItemToJson(item);
  EXPECT_EQ(
      json.dump(),
      R"({"id":"17","title":"Waves","subject":"physics","splitKey":"toc","groupName":"Unit 2",)"
      R"("questionCount":8,"answeredCount":2,"correctCount":1,"scorePercent":50.5,)"
      R"("isCompleted":false,"passagePreview":"p"})");
  // The default item has no group and no preview, so this also covers absent optional values going
  // out and coming back.
  EXPECT_EQ(testListFromJson(testListToJson({item, TestListItem{}})),
            (TestList{item, TestListItem{}}));
  // One element that is not an object fails the whole list; it is not skipped.
  EXPECT_THROW(testListFromJson(Json::parse(R"([{"id": 1}, 2])")), JsonTypeError);
  // Within an element the reader is lenient: a number may be a text, and the other members may be
  // missing.
  EXPECT_EQ(testListItemFromJson(Json::parse(R"({"questionCount": "7"})")).questionCount, 7);
}

// The key joins the split and the id, so an id is a duplicate only within its own split.
TEST(TestListMergeTest, KeepsTheFirstOfEachKey) {
  auto entry = [](const char* split, const char* id, const char* title) {
    TestListItem item;
    item.splitKey = QString::fromLatin1(split);
    item.id = QString::fromLatin1(id);
    item.title = QString::fromLatin1(title);
    return item;
  };
  const TestList toc = {entry("toc", "1", "first"), entry("toc", "1", "again"),
                        entry("toc", "2", "two")};
  // "urt:1" has the same id as "toc:1" but another key, so both stay. Of the five entries only the
  // second "toc:1" is dropped, and the TOC entries come before the passages.
  const TestList urt = {entry("urt", "1", "passage"), entry("urt", "2", "p2")};
  const TestList merged = mergeTestLists(toc, urt);
  QStringList titles;
  for (const TestListItem& item : merged) {
    titles.push_back(item.title);
  }
  EXPECT_EQ(titles.join(','), QStringLiteral("first,two,passage,p2"));
  EXPECT_EQ(toc.size(), 3u) << "inputs are not changed";
}

}  // namespace
}  // namespace lumora
