// The content model: readers with their defaults, the writers' key order and round trip, the
// shuffle and its hash.

#include <gtest/gtest.h>

#include "app/data/attempt_outbox.h"
#include "app/data/student_profile.h"
#include "app/questions/player/practice_test.h"
#include "app/questions/player/test_content_fetchers.h"

namespace lumora {
namespace {

using Json = QuestionJson;

// Only the id differs between these choices: the text is empty, there is no image and none is
// marked right, so a test that needs a right answer sets it afterwards.
std::vector<AnswerChoice> choicesOf(std::initializer_list<const char*> ids) {
  std::vector<AnswerChoice> out;
  for (const char* id : ids) {
    out.push_back(AnswerChoice{QString::fromLatin1(id), QString(), std::nullopt, false});
  }
  return out;
}

// Joins the ids into one string, such as "A,D,C,B", so one comparison checks the whole order and a
// failure prints both orders in full.
QString orderOf(const std::vector<AnswerChoice>& choices) {
  QStringList ids;
  for (const AnswerChoice& c : choices) {
    ids.push_back(c.id);
  }
  return ids.join(QLatin1Char(','));
}

// These orders are pinned because the shuffle must give the same result for the same id text and
// seed on each run. The list A to D with "1" and 0 is also what the command-line tool's shuffle
// case expects, so a change to the algorithm breaks both.
TEST(ChoiceShuffleTest, KnownOrdersAndHash) {
  EXPECT_EQ(orderOf(shuffleChoices(choicesOf({"A", "B", "C", "D"}), QStringLiteral("1"), 0)),
            QStringLiteral("A,D,C,B"));
  EXPECT_EQ(orderOf(shuffleChoices(choicesOf({"A", "B", "C", "D"}), QStringLiteral("678"), 12345)),
            QStringLiteral("B,A,D,C"));
  EXPECT_EQ(fnv1a32(u"abc"), 0x1A47E90Bu);  // the published FNV-1a of the bytes "abc"
  // Empty text runs no hashing step, so the result is the starting value itself, the same constant
  // the next check builds on.
  EXPECT_EQ(fnv1a32(u""), 0x811C9DC5u);
  // Each UTF-16 unit is combined whole: U+0627 is not split into two bytes.
  EXPECT_EQ(fnv1a32(u"\u0627"), (0x811C9DC5u ^ 0x0627u) * 16777619u);
}

// Lists of one or no choices must come back unchanged instead of failing on an empty range.
TEST(ChoiceShuffleTest, SmallListsStayAndEqualIdsShuffleAlike) {
  EXPECT_EQ(orderOf(shuffleChoices(choicesOf({"only"}), QStringLiteral("9"), 7)),
            QStringLiteral("only"));
  EXPECT_TRUE(shuffleChoices({}, QStringLiteral("9"), 7).empty());

  // Two questions share the id "42" and the same choices but sit at different positions. Equal
  // orders after the shuffle show that the order depends on the id and the seed, not on the index
  // in the test.
  PracticeTest test;
  for (int i = 0; i < 2; ++i) {
    PracticeQuestion q;
    q.id = QStringLiteral("42");
    q.choices = choicesOf({"a", "b", "c", "d", "e"});
    // The flag and the correct id both name "c", so grading can be checked after the choices have
    // moved.
    q.choices[2].isRight = true;
    q.correctChoiceId = QStringLiteral("c");
    test.questions.push_back(q);
  }
  const PracticeTest shuffled = shuffleTestChoices(test, 99);
  EXPECT_EQ(orderOf(shuffled.questions[0].choices), orderOf(shuffled.questions[1].choices));
  // Grading does not move with the order.
  EXPECT_TRUE(isChoiceRight(shuffled.questions[0], QStringLiteral("c")));
  EXPECT_FALSE(isChoiceRight(shuffled.questions[0], QStringLiteral("a")));
}

// The right answer can arrive as a flag on a choice or as an id on the question, and the reader
// fills in whichever side was not given.
TEST(PracticeQuestionReaderTest, RightChoicesAndDefaults) {
  // No right flag: the correct id marks the choice.
  PracticeQuestion byId = buildPracticeQuestion(Json::parse(R"({
      "id": 7, "correct_option_id": "c2",
      "options": [{"id": "c1", "text": "one"}, {"id": "c2", "text": "two"}, 5]})"));
  // The bare number 5 is dropped and the two maps stay. The check is fatal because the next lines
  // index both choices.
  ASSERT_EQ(byId.choices.size(), 2u) << "a non-map option is skipped";
  EXPECT_FALSE(byId.choices[0].isRight);
  EXPECT_TRUE(byId.choices[1].isRight);
  // A flag on the second choice and no correct id: that id becomes the correct id.
  PracticeQuestion byFlag = buildPracticeQuestion(Json::parse(R"({
      "question_id": "q", "options": [{"id": "x"}, {"id": "y", "isCorrect": true}]})"));
  EXPECT_EQ(byFlag.correctChoiceId, QStringLiteral("y"));
  // The text "true" is not a right flag.
  PracticeQuestion textFlag = buildPracticeQuestion(Json::parse(R"({
      "id": 1, "options": [{"id": "a", "is_right": "true"}]})"));
  EXPECT_FALSE(textFlag.choices[0].isRight);
  EXPECT_EQ(textFlag.correctChoiceId, std::nullopt);

  // The second argument supplies the test id when the question carries none. An empty map is still
  // a readable question: its id is empty text, while an absent note stays nullopt.
  const PracticeQuestion empty = buildPracticeQuestion(Json::object(), QStringLiteral("55"));
  EXPECT_EQ(empty.id, QString());
  EXPECT_EQ(empty.testId, QStringLiteral("55"));
  EXPECT_EQ(empty.questionType, QStringLiteral("mcq_single"));
  EXPECT_EQ(empty.points, 1);
  EXPECT_EQ(empty.orderIndex, 0);
  EXPECT_TRUE(empty.choices.empty());
  EXPECT_EQ(empty.note, std::nullopt);
}

// A value that cannot be read as a number falls back to the field's default, 1 for points and 0
// for the order, and does not fail the read.
TEST(PracticeQuestionReaderTest, NumbersAreReadLeniently) {
  struct Case {
    const char* json;
    std::int64_t points;
    std::int64_t order;
  };
  // Fractions are cut toward zero: 2.9 gives 2 and -1.5 gives -1, where rounding down would give
  // -2. Number text is trimmed first, so " 6 " gives 6. The boolean true is not taken as 1, and
  // null counts as absent.
  const Case cases[] = {
      {R"({"points": 3, "order_index": 2})", 3, 2},
      {R"({"points": 2.9, "orderIndex": -1.5})", 2, -1},
      {R"({"points": "4", "order_index": " 6 "})", 4, 6},
      {R"({"points": "many", "order_index": true})", 1, 0},
      {R"({"points": null})", 1, 0},
  };
  for (const Case& c : cases) {
    const PracticeQuestion q = buildPracticeQuestion(Json::parse(c.json));
    EXPECT_EQ(q.points, c.points) << c.json;
    EXPECT_EQ(q.orderIndex, c.order) << c.json;
  }
  EXPECT_EQ(practiceTestFromJson(Json::parse(R"({"duration_minutes": "45"})")).durationMinutes, 45);
}

// Questions are read more strictly than options: a non-map option is skipped, but a non-map
// question throws and loses the whole test.
TEST(PracticeTestReaderTest, ShapesThatFailTheRead) {
  EXPECT_THROW(practiceTestFromJson(Json::parse(R"({"questions": {"a": 1}})")), JsonTypeError);
  EXPECT_THROW(practiceTestFromJson(Json::parse(R"({"questions": [1]})")), JsonTypeError);
  // The first entry is a valid question, yet the text entry after it still fails the whole list.
  EXPECT_THROW(buildTocTestFromQuestions(Json::parse(R"([{"id": 1}, "x"])"), "s", "1", "t"),
               JsonTypeError);
  // An absent question list is not an error and reads as no questions.
  EXPECT_TRUE(practiceTestFromJson(Json::object()).questions.empty());
}

TEST(PracticeTestReaderTest, EnvelopeAndPassageFallbacks) {
  // The answer's own id, title and subject win over the three fallbacks. The numeric id 9 becomes
  // the text "9" and is passed down to the question, which names no test itself.
  const PracticeTest toc =
      tocTestFromAnswer(Json::parse(R"({"test": {"id": 9, "title": "Waves"}, "subject": "physics",
                      "questions": [{"id": 1}]})"),
                        "fallback-id", "fallback-subject", "fallback-title");
  EXPECT_EQ(toc.id, QStringLiteral("9"));
  EXPECT_EQ(toc.title, QStringLiteral("Waves"));
  EXPECT_EQ(toc.subject, QStringLiteral("physics"));
  EXPECT_EQ(toc.questions.at(0).testId, QStringLiteral("9"));

  // A title of blanks counts as none and takes the default, while a blank source becomes nullopt.
  // The comma-separated images are split, and the first one becomes the single passage image.
  const PracticeTest passage =
      urtTestFromAnswer(Json::parse(R"({"passage": {"title": "  ", "source": "  ", "text": "Body",
                      "images": "/f1.png, /f2.png"}, "questions": [{"id": 3}]})"),
                        "55", "english");
  EXPECT_EQ(passage.title, QStringLiteral("Reading Comprehension"));
  EXPECT_EQ(passage.passageTitle, QStringLiteral("Reading Comprehension"));
  EXPECT_EQ(passage.passageSource, std::nullopt);
  EXPECT_EQ(passage.id, QStringLiteral("55"));
  EXPECT_EQ(passage.splitKey, QStringLiteral("urt"));
  EXPECT_EQ(passage.passageText, QStringLiteral("Body"));
  EXPECT_EQ(passage.passageImage, QStringLiteral("/f1.png"));
  EXPECT_EQ(passage.questions.at(0).testId, QStringLiteral("55"));

  // A bare list has no passage map, so the title is "URT Reading" and not the default used for a
  // blank passage title.
  const PracticeTest listAnswer = urtTestFromAnswer(Json::array(), "55", "english");
  EXPECT_EQ(listAnswer.title, QStringLiteral("URT Reading"));
  EXPECT_TRUE(listAnswer.questions.empty());
}

// The first question fills the optional fields and the second keeps its defaults, so the round
// trips cover both. The single images repeat the front of their lists, and the right flag agrees
// with the correct id; keep these pairs consistent, since the reader derives one side from the
// other.
PracticeTest richTest() {
  PracticeTest test;
  test.id = QStringLiteral("t1");
  test.title = QStringLiteral("Mechanics");
  test.subject = QStringLiteral("physics");
  test.splitKey = QStringLiteral("urt");
  test.passageTitle = QStringLiteral("Pendulum");
  test.passageText = QStringLiteral("$T = 2\\pi$");
  test.passageImages = {QStringLiteral("/p1.svg"), QStringLiteral("/p2.svg")};
  test.passageImage = test.passageImages.front();
  test.passageSource = QStringLiteral("Guide");
  test.durationMinutes = 30;
  PracticeQuestion q;
  q.id = QStringLiteral("q1");
  q.testId = QStringLiteral("t1");
  q.passageId = QStringLiteral("t1");
  q.questionText = QStringLiteral("Which?");
  q.questionImages = {QStringLiteral("/q.svg")};
  q.questionImage = q.questionImages.front();
  q.points = 2;
  q.orderIndex = 3;
  q.note = QStringLiteral("note");
  q.explanation = QStringLiteral("because");
  q.choices = {
      AnswerChoice{QStringLiteral("a"), QStringLiteral("A"), QStringLiteral("/a.svg"), true},
      AnswerChoice{QStringLiteral("b"), QStringLiteral("B"), std::nullopt, false}};
  q.correctChoiceId = QStringLiteral("a");
  test.questions = {q, PracticeQuestion{}};
  return test;
}

TEST(PracticeTestWriterTest, KeyOrderAndRoundTrips) {
  const PracticeTest test = richTest();
  const Json json = practiceTestToJson(test);
  // The expected order is not alphabetical, so the JSON type must keep the order of insertion for
  // this check to hold.
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) {
    keys.push_back(it.key());
  }
  EXPECT_EQ(keys,
            (std::vector<std::string>{"test_id", "title", "subject", "split_key", "passage_title",
                                      "passage_text", "passage_image", "passage_images",
                                      "passage_source", "questions", "duration_minutes"}));
  EXPECT_TRUE(json["questions"][0].dump().starts_with(
      R"({"id":"q1","test_id":"t1","passage_id":"t1","question_type":"mcq_single",)"))
      << json["questions"][0].dump();
  EXPECT_EQ(json["questions"][0]["options"][0].dump(),
            R"({"id":"a","choice_text":"A","image_url":"/a.svg","is_right":true})");

  // The default test shows that null and empty fields also survive writing and reading.
  const PracticeTest tests[] = {test, PracticeTest{}};
  for (const PracticeTest& t : tests) {
    EXPECT_EQ(practiceTestFromJson(practiceTestToJson(t)), t);
  }
  // The snapshot of bookmarks and mistakes reads back as the same question.
  for (const PracticeQuestion& q : test.questions) {
    // This trip goes through text, unlike the one above, and passes no fallback test id, so the id
    // must come from the written question.
    EXPECT_EQ(buildPracticeQuestion(Json::parse(practiceQuestionToJson(q).dump())), q);
  }
}

// Only passage tests, and passage questions practised in saved or mistakes sets, take the
// passage road; a multiple-choice test keeps its road whatever its questions carry.
TEST(PracticeTestTest, PassageRoadOfAQuestion) {
  struct Case {
    const char* testId;
    const char* splitKey;
    // Optional, so that an absent passage id and an empty one can be told apart; the last two
    // cases expect false for both.
    std::optional<QString> passageId;
    bool passage;
  };
  // The split key "urt" is enough by itself, even without a passage id. With "toc" both the kind
  // of test and a non-empty passage id count: the same "55" gives true in the saved and
  // remediation sets but false in test 17 and in the random event.
  const Case cases[] = {
      {"55", "urt", std::nullopt, true},
      {"17", "toc", QStringLiteral("55"), false},
      {"random_event_7_1", "toc", QStringLiteral("55"), false},
      {"saved_all_1", "toc", QStringLiteral("55"), true},
      {"remediation_physics_1", "toc", QStringLiteral("55"), true},
      {"remediation_physics_1", "toc", std::nullopt, false},
      {"saved_all_1", "toc", QString(), false},
  };
  for (const Case& c : cases) {
    PracticeTest test;
    test.id = QString::fromLatin1(c.testId);
    test.splitKey = QString::fromLatin1(c.splitKey);
    PracticeQuestion question;
    question.passageId = c.passageId;
    EXPECT_EQ(isPassageQuestion(&test, question), c.passage) << c.testId;
  }
  // A caller may ask before a test is loaded; a null test gives false and is not dereferenced.
  EXPECT_FALSE(isPassageQuestion(nullptr, PracticeQuestion{}));
}

}  // namespace
}  // namespace lumora
