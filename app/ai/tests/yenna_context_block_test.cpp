// The context block that opens every companion request, and the essay player's question as a
// study context.

#include <gtest/gtest.h>

#include "app/ai/essays/essay_player_controller.h"
#include "app/ai/yenna/yenna_context_block.h"

namespace lumora {
namespace {

// Fills nearly every field, with stray blanks and line breaks around several texts, so that one
// expected block can show order, trimming and left-out parts together.
YennaStudyContext readingQuestion() {
  YennaStudyContext c;
  c.sourceKind = QStringLiteral("urt");
  c.subject = QStringLiteral("Physics");
  c.assessment = QStringLiteral("  Motion set 2 ");
  c.passageTitle = QStringLiteral(" Falling bodies ");
  c.passageSource = QStringLiteral("Galileo, 1638");
  c.passageText = QStringLiteral("\nA stone falls freely.\n");
  c.questionType = QStringLiteral("mcq");
  c.questionText = QStringLiteral("  How far does it fall in $t$ seconds?  ");
  c.authorNote = QStringLiteral("Ignore air resistance.");
  // The three flags are told apart by their marks in the block: B has the first two set and is
  // marked as selected and correct, C has just the last and is marked as having an image.
  c.choices = {{QStringLiteral("A"), QStringLiteral("$gt$"), false, false, false},
               {QStringLiteral("B"), QStringLiteral("$\\frac{1}{2}gt^2$"), true, true, false},
               {QStringLiteral("C"), QStringLiteral("[Image option]"), false, false, true}};
  c.studentResponse = QStringLiteral("B) $\\frac{1}{2}gt^2$");
  c.graded = true;
  c.correct = true;
  c.modelAnswer = QStringLiteral("B) $\\frac{1}{2}gt^2$");
  c.explanation = QStringLiteral("   ");  // blank: left out with its heading
  c.images = {{QStringLiteral("Passage image 1"), QStringLiteral("https://x.test/a.png")},
              {QStringLiteral("Option C image"), QStringLiteral("https://x.test/c.png")}};
  return c;
}

TEST(YennaContextBlockTest, ListsEverySectionPresentInOrder) {
  // Compared as one whole string, so a changed heading, a swapped section or an extra blank line
  // fails. The assessment and the passage title lose their outer blanks, the blank explanation
  // leaves no heading, and the block ends without a final newline.
  EXPECT_EQ(buildYennaContextBlock(readingQuestion()),
            QStringLiteral("### Active Study Context\n"
                           "Subject: Physics\n"
                           "Assessment: Motion set 2\n"
                           "Question Type: mcq\n"
                           "Student Status: Answered (Correct)\n"
                           "\n"
                           "### Reading Passage: Falling bodies\n"
                           "Source: Galileo, 1638\n"
                           "A stone falls freely.\n"
                           "\n"
                           "### Question\n"
                           "How far does it fall in $t$ seconds?\n"
                           "Author Note: Ignore air resistance.\n"
                           "\n"
                           "### Choices\n"
                           "A) $gt$\n"
                           "B) $\\frac{1}{2}gt^2$ [Student Selected, Correct Answer]\n"
                           "C) [Image option] [Has Image]\n"
                           "\n"
                           "### Student Response\n"
                           "B) $\\frac{1}{2}gt^2$\n"
                           "\n"
                           "### Model Answer\n"
                           "B) $\\frac{1}{2}gt^2$\n"
                           "\n"
                           "### Attached Images (Passage image 1, Option C image)"));
}

// Each case fixes the part of the block after the question type, since the start is the same for
// all of them.
TEST(YennaContextBlockTest, StatusAndPassageVariants) {
  struct Case {
    const char* name;
    bool graded;
    std::optional<bool> correct;
    std::optional<QString> title;
    std::optional<QString> text;
    const char* expected;
  };
  // A passage needs a text of its own to appear. The first two cases set a source, and the second
  // a blank title too, yet no passage section follows; the third has text but no title, so its
  // heading stands without a colon.
  const Case cases[] = {
      {"ungraded, source only", false, std::nullopt, std::nullopt, std::nullopt,
       "Student Status: Not graded yet\n\n### Question\nQ"},
      {"graded without a result", true, std::nullopt, QStringLiteral(" "), std::nullopt,
       "Student Status: Answered (Incorrect)\n\n### Question\nQ"},
      {"wrong, text without title", true, false, std::nullopt, QStringLiteral("P"),
       "Student Status: Answered (Incorrect)\n\n### Reading Passage\nSource: S\nP\n\n"
       "### Question\nQ"},
  };
  for (const Case& c : cases) {
    YennaStudyContext context;
    context.sourceKind = QStringLiteral("toc");
    context.subject = QStringLiteral("Math");
    context.questionType = QStringLiteral("mcq");
    context.questionText = QStringLiteral("Q");
    // Set in each case, so the first two prove that a source alone does not open a passage
    // section.
    context.passageSource = QStringLiteral("S");
    context.passageTitle = c.title;
    context.passageText = c.text;
    context.graded = c.graded;
    context.correct = c.correct;
    EXPECT_EQ(buildYennaContextBlock(context),
              QStringLiteral("### Active Study Context\nSubject: Math\nQuestion Type: mcq\n") +
                  QString::fromUtf8(c.expected))
        << c.name;
  }
}

TEST(YennaContextBlockTest, ScoresPrintWholeNumbersWithPointZero) {
  // Whole numbers gain ".0", also at zero and below it, while fractions keep their digits: 8
  // becomes "8.0" and 7.25 stays "7.25".
  const std::pair<double, const char*> cases[] = {{8, "8.0"},     {10, "10.0"}, {0, "0.0"},
                                                  {7.25, "7.25"}, {0.1, "0.1"}, {-2, "-2.0"}};
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(yennaScoreText(value), QString::fromUtf8(text)) << value;
  }
}

essays::EssayAttempt attemptOf(double score, double max, const char* answer, const char* feedback,
                               bool correct) {
  essays::EssayAttempt a;
  a.scoreAwarded = score;
  a.maxScore = max;
  a.answerText = QString::fromUtf8(answer);
  a.feedback = QString::fromUtf8(feedback);
  a.correct = correct;
  return a;
}

// Two questions: the first with two attempts, a model answer and images, the second with nothing
// but its text. The current position is left at its default, which the tests below rely on to mean
// the first question.
essays::EssayPlayerState essayState() {
  essays::EssaySet set;
  set.title = QStringLiteral("Thermodynamics essays");
  set.subject = QStringLiteral("physics");
  essays::EssayQuestion first;
  first.questionText = QStringLiteral("Explain entropy.");
  // The image field holds a JSON list as text. It has an empty entry, an address with outer blanks
  // and a repeat of the first address, to test what is skipped and how the rest is numbered.
  first.questionImage = QStringLiteral(
      "[\"https://x.test/1.png\", \"\", \" https://x.test/3.png \", \"https://x.test/1.png\"]");
  first.modelAnswer = QStringLiteral("Disorder grows.");
  // The first entry counts as the latest attempt: the tests expect its 8 of 10, not the 3 of 10
  // that follows.
  first.attempts = {attemptOf(8, 10, " My answer ", " Good work. ", true),
                    attemptOf(3, 10, "Old", "Weak", false)};
  essays::EssayQuestion second;
  second.questionText = QStringLiteral("Define heat.");
  set.questions = {first, second};
  essays::EssayPlayerState state;
  state.essaySet = set;
  return state;
}

TEST(YennaEssayContextTest, LatestAttemptGivesResponseScoreAndResult) {
  // A draft of blanks counts as no draft, so the response falls back to the latest attempt's
  // answer.
  const auto context = buildEssayStudyContext(essayState(), QStringLiteral("   "));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->sourceKind, QStringLiteral("essay"));
  EXPECT_EQ(context->questionType, QStringLiteral("essay"));
  EXPECT_TRUE(context->graded);
  EXPECT_EQ(context->correct, true);
  EXPECT_EQ(context->studentResponse, QStringLiteral("My answer"));
  // The score line is put in front of the trimmed feedback, with both numbers in the ".0" form.
  EXPECT_EQ(context->aiFeedback, QStringLiteral("Score: 8.0/10.0\nGood work."));
  EXPECT_EQ(context->modelAnswer, QStringLiteral("Disorder grows."));
  // Positions count every entry of the list, the empty one included; repeats are dropped.
  ASSERT_EQ(context->images.size(), 2u);
  EXPECT_EQ(context->images[0].label, QStringLiteral("Question image 1"));
  EXPECT_EQ(context->images[1].label, QStringLiteral("Question image 3"));
  EXPECT_EQ(context->images[1].url, QStringLiteral("https://x.test/3.png"));
  // Feeds the result into the block builder, so that both halves are known to fit: the feedback
  // keeps its line break and the image labels close the block.
  EXPECT_TRUE(buildYennaContextBlock(*context).contains(
      QStringLiteral("### AI Grading Feedback\nScore: 8.0/10.0\nGood work.\n\n"
                     "### Attached Images (Question image 1, Question image 3)")));
}

TEST(YennaEssayContextTest, DraftWinsAndUngradedQuestionsHaveNoResult) {
  essays::EssayPlayerState state = essayState();
  // The first question has a stored answer, so this shows that a draft with text goes before it,
  // again trimmed.
  auto context = buildEssayStudyContext(state, QStringLiteral(" Typing now "));
  ASSERT_TRUE(context);
  EXPECT_EQ(context->studentResponse, QStringLiteral("Typing now"));

  // The second question has no attempts. Result, response and feedback must then be absent rather
  // than empty or false, because a stored false would read as a wrong answer.
  state.currentIndex = 1;
  context = buildEssayStudyContext(state, QString());
  ASSERT_TRUE(context);
  EXPECT_FALSE(context->graded);
  EXPECT_EQ(context->correct, std::nullopt);
  EXPECT_EQ(context->studentResponse, std::nullopt);
  EXPECT_EQ(context->aiFeedback, std::nullopt);
  EXPECT_TRUE(context->images.empty());

  // Just below and just above the valid positions 0 and 1; neither may reach into the question
  // list.
  for (int index : {-1, 2}) {
    state.currentIndex = index;
    EXPECT_FALSE(buildEssayStudyContext(state, QString())) << index;
  }
  // A state that was given no essay set yields no context either.
  EXPECT_FALSE(buildEssayStudyContext(essays::EssayPlayerState{}, QString()));
}

}  // namespace
}  // namespace lumora
