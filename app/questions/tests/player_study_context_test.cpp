// The player's study context for the companion.

#include <gtest/gtest.h>

#include "app/questions/player/player_study_context.h"

namespace lumora {
namespace {

// Builds a finished-loading state around one test. The test is moved into a shared pointer to
// const, so contexts built from the same state, before and after the reveal, read the same
// unchanged questions.
TestSessionState stateWith(PracticeTest test) {
  TestSessionState state;
  state.isLoading = false;
  state.test = std::make_shared<const PracticeTest>(std::move(test));
  return state;
}

PracticeTest imageTest() {
  PracticeTest test;
  test.title = QStringLiteral("Optics");
  // Only blanks, so the builder has to fall back to the route's subject, which the test passes
  // with blanks around it.
  test.subject = QStringLiteral("  ");
  test.splitKey = QStringLiteral("urt");
  // The shared picture also belongs to choice b. With two question images and the pictures of b, c
  // and d that makes eight entries, but seven distinct ones.
  test.passageImages = {"/p1.png", "/p2.png", "/shared.png"};
  PracticeQuestion q;
  q.id = QStringLiteral("q");
  q.questionText = QStringLiteral("Which lens?");
  q.questionImages = {"/q1.png", "/q2.png"};
  q.choices = {AnswerChoice{"a", " Convex ", std::nullopt, false},
               AnswerChoice{"b", "Concave", "/shared.png", false},
               AnswerChoice{"c", "", "/c.png", true}, AnswerChoice{"d", "Flat", "/d.png", false}};
  // No choice has this id, so the model answer has to come from the flag on choice c.
  q.correctChoiceId = QStringLiteral("zz");
  test.questions = {q};
  return test;
}

TEST(PlayerStudyContextTest, ChoicesImagesAndAnswers) {
  TestSessionState state = stateWith(imageTest());
  const auto before = buildPlayerStudyContext(state, QStringLiteral(" optics "));
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(before->sourceKind, QStringLiteral("urt"));
  EXPECT_EQ(before->subject, QStringLiteral("optics")) << "the route's subject, trimmed";
  EXPECT_EQ(before->assessment, QStringLiteral("Optics"));
  EXPECT_FALSE(before->graded);
  // Empty rather than false until the answer is revealed, so "not graded" and "wrong" stay
  // distinct.
  EXPECT_EQ(before->correct, std::nullopt);
  EXPECT_EQ(before->studentResponse, std::nullopt);
  ASSERT_EQ(before->choices.size(), 4u);
  EXPECT_EQ(before->choices[0].text, QStringLiteral("Convex"));
  EXPECT_EQ(before->choices[2].text, QStringLiteral("[Image option]"));
  EXPECT_TRUE(before->choices[2].hasImage);
  EXPECT_EQ(before->modelAnswer, QStringLiteral("C) [Image option]"));
  // Seven distinct images: the first six, passage then question then options; the shared
  // one keeps its passage label.
  QStringList labels;
  for (const YennaContextImage& image : before->images) {
    labels << image.label;
  }
  // Choice b's picture is dropped as a repeat and choice d's, the seventh distinct one, falls past
  // the limit of six.
  EXPECT_EQ(labels.join(','), QStringLiteral("Passage image 1,Passage image 2,Passage image 3,"
                                             "Question image 1,Question image 2,Option C image"));

  state.selectedChoiceId = QStringLiteral("b");
  state.isRevealed = true;
  state.isCorrect = false;
  const auto after = buildPlayerStudyContext(state, QStringLiteral("optics"));
  EXPECT_TRUE(after->graded);
  EXPECT_EQ(after->correct, false);
  EXPECT_EQ(after->studentResponse, QStringLiteral("B) Concave"));
  EXPECT_TRUE(after->choices[1].isSelected);
}

TEST(PlayerStudyContextTest, NoModelAnswerAndNoQuestion) {
  PracticeTest test;
  test.subject = QStringLiteral("physics");
  PracticeQuestion q;
  // Neither the id "none" nor the flag names a right choice, so there is no model answer at all.
  q.choices = {AnswerChoice{"a", "A", std::nullopt, false}};
  q.correctChoiceId = QStringLiteral("none");
  test.questions = {q};
  const auto context = buildPlayerStudyContext(stateWith(test), QStringLiteral("route"));
  EXPECT_EQ(context->modelAnswer, std::nullopt);
  // The test's own subject wins over the route's when it is not blank.
  EXPECT_EQ(context->subject, QStringLiteral("physics"));
  // This test sets no split key, which gives "toc".
  EXPECT_EQ(context->sourceKind, QStringLiteral("toc"));
  EXPECT_FALSE(buildPlayerStudyContext(TestSessionState{}, QStringLiteral("x")).has_value());
}

}  // namespace
}  // namespace lumora
