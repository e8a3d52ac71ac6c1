// The player's question pane, navigation bar, result and report dialogs, offscreen.

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include "app/content/view/rich_content_text.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/question_pane.h"
#include "app/questions/player/report_question_dialog.h"
#include "app/questions/player/test_player_nav_bar.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/app_drop_down.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_theme.h"
#include "app/ui/indicators.h"
#include "app/ui/motion_effect.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

using qbank_testing::spinUntil;

// The right choice is marked only by the flag on "a"; no correct choice id is set. Tests that need
// the id to override the flag add it themselves.
PracticeQuestion sampleQuestion() {
  PracticeQuestion q;
  q.id = QStringLiteral("q1");
  q.questionText =
      QStringLiteral("A car speeds up from rest at $2\\,m/s^2$. How far has it gone after 3 s?");
  q.points = 2;
  q.explanation = QStringLiteral("Use $s = \\tfrac12 a t^2 = 9$ m.");
  for (const auto& [id, text, right] : std::vector<std::tuple<const char*, const char*, bool>>{
           {"a", "9 m", true}, {"b", "6 m", false}, {"c", "3 m", false}, {"d", "18 m", false}}) {
    AnswerChoice c;
    c.id = QString::fromLatin1(id);
    c.choiceText = QString::fromLatin1(text);
    c.isRight = right;
    q.choices.push_back(c);
  }
  return q;
}

TEST(QuestionPaneRulesTest, ImagesLettersRightChoiceAndPoints) {
  PracticeQuestion q = sampleQuestion();
  q.questionImages = {QStringLiteral(" https://x/a.png"), QStringLiteral(""),
                      QStringLiteral("https://x/b.png ")};
  // Repeats the first list entry once that entry is trimmed. The four inputs, one of them empty,
  // therefore come down to two addresses, in list order.
  q.questionImage = QStringLiteral("https://x/a.png");
  EXPECT_EQ(cardImageUrls(q), (std::vector<QString>{QStringLiteral("https://x/a.png"),
                                                    QStringLiteral("https://x/b.png")}));
  // The index is zero-based, so 3 is the fourth letter.
  EXPECT_EQ(choiceLetter(0), QStringLiteral("A"));
  EXPECT_EQ(choiceLetter(3), QStringLiteral("D"));

  // With a correct choice id, the flag is not what the pane shows.
  q.correctChoiceId = QStringLiteral("b");
  // The id now names "b" while the flag still sits on "a", so the two sources disagree and the id
  // has to win.
  EXPECT_FALSE(isShownAsRight(q, q.choices[0]));
  EXPECT_TRUE(isShownAsRight(q, q.choices[1]));

  // The pick is "c" and the right choice is "b", so after the reveal each of the three outcomes
  // falls on a different tile: b right, c wrong, and a muted although it carries the flag. Before
  // the reveal only the pick stands out.
  const std::optional<QString> picked = QStringLiteral("c");
  struct Case {
    bool revealed;
    int choice;
    ChoiceTileState state;
  } cases[] = {
      {false, 2, ChoiceTileState::selected}, {false, 1, ChoiceTileState::neutral},
      {true, 1, ChoiceTileState::right},     {true, 2, ChoiceTileState::wrong},
      {true, 0, ChoiceTileState::muted},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(choiceTileState(q, q.choices[std::size_t(c.choice)], picked, c.revealed), c.state)
        << c.revealed << c.choice;
  }
  const AppLocalizations& en = AppLocalizations::english();
  EXPECT_EQ(pointsText(1, en), QStringLiteral("1 Point"));
  // Zero takes the plural, as two does.
  EXPECT_EQ(pointsText(0, en), QStringLiteral("0 Points"));
  EXPECT_EQ(pointsText(2, en), QStringLiteral("2 Points"));
}

class PaneTest : public ::testing::Test {
 protected:
  void SetUp() override { registerAppFonts(); }
  // The callbacks write into the fixture, which outlives the panes the tests create on the stack.
  // They only record a tap; a test shows a new selection or an open explanation by passing changed
  // inputs to setInputs().
  QuestionPaneInputs inputs() {
    QuestionPaneInputs in;
    in.question = sampleQuestion();
    in.number = 3;
    in.onSelect = [this](QString id) { selected.push_back(id); };
    in.onToggleExplanation = [this] { ++toggles; };
    return in;
  }
  std::vector<QString> selected;
  int toggles = 0;
};

TEST_F(PaneTest, TapsRevealAndExplanation) {
  // Set before the pane is built and kept for the whole test, so the later checks for null
  // animations cover every state change here.
  ReducedMotion reduced(true);
  PlayerQuestionPane pane(inputs());
  pane.resize(520, 900);
  pane.show();
  EXPECT_EQ(pane.numberChip()->text(), QStringLiteral("Question 3"));
  EXPECT_EQ(pane.pointsLabel()->text(), QStringLiteral("2 Points"));
  QTest::mouseClick(pane.tiles()[1], Qt::LeftButton);
  EXPECT_EQ(selected, std::vector<QString>{QStringLiteral("b")});
  // isHidden() reads the widget's own hidden flag, so the result does not depend on whether its
  // parents are on screen.
  EXPECT_TRUE(pane.feedbackStrip()->isHidden());

  // A wrong answer: error on the pick, success with "Correct" on the right one, no XP chip.
  QuestionPaneInputs wrong = inputs();
  // The click above only reported "b". The selection, the reveal and the verdict all arrive here
  // from outside, as they would from the player's state.
  wrong.selectedChoiceId = QStringLiteral("b");
  wrong.revealed = true;
  wrong.correct = false;
  pane.setInputs(wrong);
  EXPECT_EQ(pane.tiles()[1]->state(), ChoiceTileState::wrong);
  EXPECT_EQ(pane.tiles()[0]->state(), ChoiceTileState::right);
  EXPECT_EQ(pane.tiles()[0]->badgeLabel()->text(), QStringLiteral("Correct"));
  EXPECT_EQ(pane.tiles()[1]->badgeLabel()->text(), QStringLiteral("Incorrect"));
  EXPECT_TRUE(pane.tiles()[1]->xpChip()->isHidden());
  EXPECT_FALSE(pane.feedbackStrip()->isHidden());
  EXPECT_EQ(pane.feedbackText()->text(), QStringLiteral("Incorrect"));
  EXPECT_EQ(pane.explanationToggle()->text(), QStringLiteral("View Explanation"));
  // Hidden but present: the question has an explanation that has not been opened yet. Without any
  // explanation the panel pointer is null, as a later test checks.
  EXPECT_TRUE(pane.explanationPanel()->isHidden());
  QTest::mouseClick(pane.tiles()[2], Qt::LeftButton);
  EXPECT_EQ(selected.size(), 1u) << "revealed tiles take no taps";
  // The click raises the count and nothing more is assumed of it; the panel is opened by the
  // inputs passed next.
  QTest::mouseClick(pane.explanationToggle(), Qt::LeftButton);
  EXPECT_EQ(toggles, 1);
  wrong.showExplanation = true;
  pane.setInputs(wrong);
  EXPECT_FALSE(pane.explanationPanel()->isHidden());
  EXPECT_EQ(pane.explanationToggle()->text(), QStringLiteral("Hide Explanation"));
  // Under reduced motion nothing moves.
  EXPECT_EQ(MotionEffect::of(pane.tiles()[1])->animation(), nullptr);
  EXPECT_EQ(MotionEffect::of(pane.feedbackStrip())->animation(), nullptr);

  // Every state change hands the same texts: one content view each.
  for (int i = 0; i < 20; ++i) {
    pane.setInputs(wrong);
  }
  // The constructor and 22 setInputs() calls have passed the same stem by now, yet it was built
  // once. Rebuilding on every state change would lay out the formulas again each time.
  EXPECT_EQ(pane.stemView()->buildCount(), 1);
  EXPECT_EQ(pane.explanationView()->buildCount(), 1);
  // The environment variable chooses the folder; without it the pictures go under the system's
  // temporary folder.
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    // The theme is changed on the living pane, so this also exercises restyling a revealed
    // question rather than building a new one.
    setAppTheme(&pane, buildAppTheme(b, QLocale(QStringLiteral("en"))));
    pane.setAutoFillBackground(true);
    // Lets the event loop run so that pending style and layout work is done before the picture is
    // taken.
    QTest::qWait(1);
    EXPECT_TRUE(pane.grab().save(QDir(out).filePath(
        b == Brightness::light ? "question-pane-light.png" : "question-pane-dark.png")));
  }
}

TEST_F(PaneTest, RightAnswerShowsTheChipAndTheMotionsRun) {
  ReducedMotion normal(false);
  PlayerQuestionPane pane(inputs());
  pane.resize(520, 900);
  pane.show();
  // The pick is passed first without a reveal, so the next setInputs() is a change from selected
  // to right on a pane already shown, which is what the animations need to respond to.
  QuestionPaneInputs picked = inputs();
  picked.selectedChoiceId = QStringLiteral("a");
  pane.setInputs(picked);
  QuestionPaneInputs right = picked;
  right.revealed = true;
  right.correct = true;
  pane.setInputs(right);
  EXPECT_EQ(pane.tiles()[0]->state(), ChoiceTileState::right);
  // The chip belongs to a right pick only; the wrong answer in the test above left it hidden.
  EXPECT_FALSE(pane.tiles()[0]->xpChip()->isHidden());
  EXPECT_EQ(pane.feedbackText()->text(), QStringLiteral("Correct Answer!"));
  // Only the presence of an animation is checked, not its progress, so the test does not depend on
  // timing.
  EXPECT_NE(MotionEffect::of(pane.tiles()[0])->animation(), nullptr) << "the right pick scales";
  EXPECT_NE(MotionEffect::of(pane.feedbackStrip())->animation(), nullptr);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(pane.tiles()[std::size_t(i)]->state(), ChoiceTileState::muted);
    // The badge's container is what gets hidden, so the check goes to the label's parent and not
    // to the label.
    EXPECT_TRUE(pane.tiles()[std::size_t(i)]->badgeLabel()->parentWidget()->isHidden());
  }
}

TEST_F(PaneTest, BlankChoicesAndNoExplanation) {
  QuestionPaneInputs in = inputs();
  // Removed before the pane is built, so no panel is created and the toggle is hidden.
  in.question.explanation.reset();
  // Text made only of blanks counts as no text, so this tile gets a picture and no text view.
  in.question.choices[1].choiceText = QStringLiteral("  ");
  in.question.choices[1].imageUrl = QStringLiteral("https://127.0.0.1:1/x.png");
  // Neither text nor picture. The tile is still made, which keeps the later choices at their own
  // index and letter.
  in.question.choices[2].choiceText = QString();
  in.revealed = true;
  in.correct = false;
  in.selectedChoiceId = QStringLiteral("d");
  PlayerQuestionPane pane(in);
  EXPECT_EQ(pane.tiles()[1]->textView(), nullptr) << "only the picture";
  // The view exists as soon as there is an address; this check does not wait for a picture to
  // load.
  EXPECT_NE(pane.tiles()[1]->imageView(), nullptr);
  EXPECT_EQ(pane.tiles()[2]->textView(), nullptr);
  EXPECT_EQ(pane.tiles()[2]->imageView(), nullptr);
  EXPECT_EQ(pane.explanationPanel(), nullptr);
  EXPECT_TRUE(pane.explanationToggle()->isHidden());
}

// A tall picture fitted into a wide frame leaves the frame's corner beside the picture: the
// "Zoom" tag there still opens the zoom dialog, as a tap on the picture does.
TEST_F(PaneTest, TheZoomTagOpensTheZoomDialog) {
  ReducedMotion reduced(true);
  const QString url = QStringLiteral("https://127.0.0.1:1/tall-figure.png");
  // One part wide to four parts high, so fitting it by height leaves empty space on both sides of
  // a wide frame.
  QImage tall(60, 240, QImage::Format_ARGB32);
  tall.fill(Qt::darkCyan);
  // Puts the picture into the shared loader under this address before the pane asks for it, so the
  // test needs no network.
  NetworkImageLoader::shared().remember(url, tall);
  QuestionPaneInputs in = inputs();
  in.question.questionImage = url;
  QWidget window;
  window.resize(560, 900);
  // The window owns the pane and is also where the lookup below searches for overlays, so both go
  // away together at the end of the test.
  auto* pane = new PlayerQuestionPane(in, &window);
  pane->setGeometry(window.rect());
  window.show();
  ASSERT_EQ(pane->cardImages().size(), 1u);
  NetworkImageView* image = pane->cardImages()[0];
  // The loaded status may arrive through the event loop. The tag is checked only afterwards, when
  // there is a picture to zoom.
  ASSERT_TRUE(spinUntil([&] { return image->status() == NetworkImageView::Status::loaded; }));
  QWidget* tag = pane->zoomTags()[0];
  ASSERT_TRUE(tag->isVisible());
  // Searches afresh on each call, because overlays come and go during the test. One that is
  // closing does not count, and the object name keeps other overlays from being taken for the zoom
  // dialog.
  const auto zoomDialog = [&] {
    for (ModalOverlay* o : window.findChildren<ModalOverlay*>()) {
      if (!o->closing() && o->content()->objectName() == QLatin1String("image-zoom")) {
        return o;
      }
    }
    // The cast gives both returns the same type; a bare nullptr would break the lambda's return
    // type deduction.
    return static_cast<ModalOverlay*>(nullptr);
  };
  // Nothing is open before the click, so the dialog found after it must come from the tag.
  EXPECT_EQ(zoomDialog(), nullptr);
  QTest::mouseClick(tag, Qt::LeftButton, Qt::NoModifier, tag->rect().center());
  ModalOverlay* opened = zoomDialog();
  ASSERT_NE(opened, nullptr) << "the tag opened the zoom dialog";
  opened->dismiss();
  // The first dialog has to be gone before the picture is tapped, or the last check would find it
  // and pass even if the tap did nothing.
  ASSERT_TRUE(spinUntil([&] { return zoomDialog() == nullptr; }));
  // The picture itself opens it too.
  QTest::mouseClick(image, Qt::LeftButton, Qt::NoModifier, image->rect().center());
  EXPECT_NE(zoomDialog(), nullptr);
}

// A choice's content block, a formula taller than a line or a line of plain text, sits in the
// middle of its tile beside the letter disc.
TEST_F(PaneTest, FormulaAndPlainChoicesAreCentredAlike) {
  // The four tiles cover three heights of content: a fraction of fractions in "a", a one-line
  // formula in "b", and plain text in "c" and "d".
  QuestionPaneInputs in = inputs();
  in.question.choices[0].choiceText =
      QStringLiteral("$\\dfrac{\\dfrac{a+b}{c}}{\\dfrac{\\sqrt{d}}{2\\pi r}}$");
  in.question.choices[1].choiceText = QStringLiteral("$x^2$");
  PlayerQuestionPane pane(in);
  pane.resize(520, 900);
  pane.show();
  // Gives the layouts time to settle; the geometries read below are meaningful only after that.
  QTest::qWait(20);
  for (AnswerChoiceTile* tile : pane.tiles()) {
    ASSERT_NE(tile->textView(), nullptr);
    // geometry() is in the parent's coordinates, so comparing it with the tile's rect() relies on
    // the text view and the disc being direct children of the tile.
    const QRect text = tile->textView()->geometry();
    const QRect disc = tile->letterDisc()->geometry();
    SCOPED_TRACE(tile->letter().toStdString());
    // One pixel of tolerance, since the centre of an even height falls between two pixel rows.
    EXPECT_NEAR(text.center().y(), tile->rect().center().y(), 1);
    EXPECT_NEAR(disc.center().y(), tile->rect().center().y(), 1);
    // Guards against a block that is stretched to fill the tile: its own centre would still match
    // the tile's while the text inside sat off the middle.
    EXPECT_LE(text.height(), tile->textView()->heightForWidth(text.width()) + 1)
        << "the block is no taller than its content";
  }
}

// Leaves the callbacks unset; a test that counts clicks adds its own.
NavBarInputs nav(bool previous, bool check, bool next, bool checking) {
  NavBarInputs in;
  in.hasPrevious = previous;
  in.canCheck = check;
  in.hasNext = next;
  in.checking = checking;
  return in;
}

// The score is passed separately from the counts and never worked out from them, so a test can
// make the two disagree and see which one a figure uses.
PracticeResultInputs result(std::int64_t count, std::int64_t correct, double score,
                            std::int64_t points) {
  PracticeResultInputs in;
  in.questionCount = count;
  in.correctCount = correct;
  in.scorePercent = score;
  in.sessionPoints = points;
  return in;
}

// One row of the table below: the inputs given to the bar, then the enabled state expected of each
// button and the label expected on the next button.
struct NavCase {
  const char* name;
  NavBarInputs in;
  bool previous, check, next;
  const char* nextLabel;
};

TEST(NavBarTest, EnabledStatesLabelsAndCompactRule) {
  registerAppFonts();
  // The next button stays enabled on the last question, where it becomes "Finish Test", and also
  // when nothing is picked. While an answer is being checked all three buttons are disabled,
  // whatever the other inputs allow.
  const NavCase cases[] = {
      {"first", nav(false, true, true, false), false, true, true, "Next"},
      {"middle, nothing picked", nav(true, false, true, false), true, false, true, "Next"},
      {"last", nav(true, true, false, false), true, true, true, "Finish Test"},
      {"checking", nav(true, true, true, true), false, false, false, "Next"},
  };
  for (const NavCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestPlayerNavBar bar;
    // Wider than the 620 limit checked below, so the buttons carry texts and not only icons.
    bar.resize(800, bar.sizeHint().height());
    bar.setInputs(c.in);
    EXPECT_EQ(bar.previousButton()->isEnabled(), c.previous);
    EXPECT_EQ(bar.checkButton()->isEnabled(), c.check);
    EXPECT_EQ(bar.nextButton()->isEnabled(), c.next);
    EXPECT_EQ(bar.nextButton()->text(), QString::fromLatin1(c.nextLabel));
    EXPECT_EQ(bar.findChild<ProgressRing*>(QStringLiteral("recording"))->accessibleName(),
              QStringLiteral("Saving answer"));
  }
  // Two separate conditions make the bar compact: a width below 620, or a text scale above 1.5.
  // Both limits themselves still count as roomy.
  EXPECT_FALSE(TestPlayerNavBar::isCompact(620, 1.0));
  EXPECT_TRUE(TestPlayerNavBar::isCompact(619.9, 1.0));
  EXPECT_FALSE(TestPlayerNavBar::isCompact(1200, 1.5)) << "16 px at 1.5 is exactly 24";
  EXPECT_TRUE(TestPlayerNavBar::isCompact(1200, 1.51));
  // The height does not simply follow the scale: 0.8 gives 52 rather than 44.8, and 2.0 gives 96
  // rather than 112.
  EXPECT_DOUBLE_EQ(TestPlayerNavBar::rowHeight(1.0), 56);
  EXPECT_DOUBLE_EQ(TestPlayerNavBar::rowHeight(0.8), 52);
  EXPECT_DOUBLE_EQ(TestPlayerNavBar::rowHeight(2.0), 96);

  TestPlayerNavBar bar;
  int nexts = 0;
  // The last question with nothing to check, the case where the next button must still work.
  NavBarInputs last = nav(true, false, false, false);
  last.onNext = [&nexts] { ++nexts; };
  // 560 is under 620, so the bar must drop its texts; the tool tip then has to carry the label.
  bar.resize(560, 80);
  bar.show();
  bar.setInputs(last);
  EXPECT_TRUE(bar.compact());
  EXPECT_EQ(bar.nextButton()->icon(), Icon::doneAll);
  EXPECT_EQ(bar.nextButton()->toolTip(), QStringLiteral("Finish Test"));
  EXPECT_EQ(bar.previousButton()->width(), 56);
  QTest::mouseClick(bar.nextButton(), Qt::LeftButton);
  EXPECT_EQ(nexts, 1) << "finishes with unanswered questions";
  // 16 px at 1.6 is 25.6, above 24, so the scale alone forces the compact form although 1200 is
  // wide enough.
  bar.setTextScale(1.6);
  bar.resize(1200, bar.sizeHint().height());
  EXPECT_TRUE(bar.compact()) << "large text switches to icons on a wide window";
  EXPECT_GE(bar.sizeHint().height(), int(TestPlayerNavBar::rowHeight(1.6)));
}

TEST(NavBarTest, ArabicTexts) {
  QWidget host;
  // The scope is attached to the host before the bar is created as its child, so the bar finds
  // Arabic when it looks up its texts.
  AppLocalizationScope scope(&host, QLocale(QStringLiteral("ar")));
  auto* bar = new TestPlayerNavBar(&host);
  bar->setInputs(nav(true, true, false, false));
  EXPECT_EQ(bar->previousButton()->text(), QString::fromUtf8("السابق"));
  EXPECT_EQ(bar->checkButton()->text(), QString::fromUtf8("تحقق من الإجابة"));
  EXPECT_EQ(bar->nextButton()->text(), QString::fromUtf8("إنهاء الاختبار"));
}

TEST(ResultDialogTest, HeadingsAndFiguresAroundSixty) {
  // Passing is decided on the unrounded score, with 60 itself a pass.
  EXPECT_TRUE(isPassedScore(60));
  EXPECT_FALSE(isPassedScore(59.96));
  // Every ordered comparison with NaN is false, so a score that could not be computed is not a
  // pass.
  EXPECT_FALSE(isPassedScore(std::nan("")));
  EXPECT_EQ(scoreLine(60), QStringLiteral("Score: 60.0%"));
  // 59.96 is shown as 60.0% and 60%, the same as a true 60, though it does not pass.
  EXPECT_EQ(scoreLine(59.96), QStringLiteral("Score: 60.0%"));
  EXPECT_EQ(accuracyText(59.96), QStringLiteral("60%"));
  EXPECT_EQ(accuracyText(60), QStringLiteral("60%"));

  // The heading says to keep practicing while the score line shows 60.0%: the heading uses the raw
  // score and the line the rounded one.
  PracticeResultInputs almost = result(10, 6, 59.96, 12);
  PracticeResultDialog keep(almost);
  EXPECT_EQ(keep.heading()->text(), QStringLiteral("Keep Practicing!"));
  EXPECT_EQ(keep.score()->text(), QStringLiteral("Score: 60.0%"));
  EXPECT_EQ(keep.figure(1)->text(), QStringLiteral("60%"));
  // Two right out of ten with a score of 100. The accuracy figure must repeat the score, 100%, and
  // not work out 20% from the counts.
  PracticeResultInputs early = result(10, 2, 100, 4);
  PracticeResultDialog passed(early);
  EXPECT_EQ(passed.heading()->text(), QStringLiteral("Assessment Completed!"));
  EXPECT_EQ(passed.figure(0)->text(), QStringLiteral("2 / 10"));
  EXPECT_EQ(passed.figure(1)->text(), QStringLiteral("100%"));
  EXPECT_EQ(passed.figure(2)->text(), QStringLiteral("+4"));

  // Each action closes the dialog first; a tap outside does not.
  QWidget host;
  host.resize(600, 800);
  host.show();
  int reviews = 0;
  PracticeResultInputs in = result(4, 3, 75, 6);
  in.onReview = [&reviews] { ++reviews; };
  // QPointer turns null if the overlay is deleted, so the test does not hold a stale pointer
  // through the clicks.
  QPointer<ModalOverlay> overlay = openPracticeResultDialog(&host, in);
  // Close to the corner of the 600 by 800 host, outside the dialog's card.
  QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(overlay->closing());
  QTest::mouseClick(overlay->findChild<PracticeResultDialog*>()->reviewButton(), Qt::LeftButton);
  EXPECT_EQ(reviews, 1);
  EXPECT_TRUE(overlay->closing());
}

// Stands for the upload of a report. The texts and the flag are taken by value, so they live in
// the coroutine across the wait; `calls` is only a pointer and must outlive the task. The call is
// recorded before the wait, so a failing report is counted too.
QCoro::Task<void> recordReport(std::vector<std::pair<QString, QString>>* calls, QString cause,
                               QString note, bool fail) {
  calls->emplace_back(cause, note);
  co_await QCoro::sleepFor(std::chrono::milliseconds(1));
  // Thrown after the wait, so the error reaches the dialog later, while it is already showing its
  // submitting state.
  if (fail) {
    throw std::runtime_error("AppException: offline");
  }
}

TEST(ReportDialogTest, DefaultsTrimmedNoteFailureAndSuccess) {
  registerAppFonts();
  QWidget host;
  host.resize(600, 800);
  host.show();
  std::vector<std::pair<QString, QString>> calls;
  bool fail = true;
  // The lambda reads `fail` at the moment of each submit, so changing it further down makes the
  // same dialog succeed on its second try.
  QPointer<ModalOverlay> overlay = openReportQuestionDialog(
      &host, [&](QString c, QString n) { return recordReport(&calls, c, n, fail); });
  auto* dialog = overlay->findChild<ReportQuestionDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->cause(), QStringLiteral("typo"));
  EXPECT_EQ(dialog->reasonField()->currentText(), QStringLiteral("Typo or Formatting Issue"));
  EXPECT_EQ(dialog->reasonField()->items().size(), 5);
  // A note of blanks only must arrive as an empty text.
  dialog->noteField()->setPlainText(QStringLiteral("   "));
  QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
  // The report is suspended in its short wait at this point, so the busy state can be seen right
  // after the click.
  EXPECT_TRUE(dialog->submitting());
  EXPECT_FALSE(dialog->cancelButton()->isEnabled());
  // Runs the event loop until the failure has been handled; the recorded call and the message are
  // read only then.
  ASSERT_TRUE(spinUntil([&] { return !dialog->submitting(); }));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(QStringLiteral("typo"), QString()));
  auto* snack = host.findChild<SnackBar*>();
  ASSERT_NE(snack, nullptr);
  EXPECT_EQ(snack->message(), QStringLiteral("Failed to submit report: AppException: offline"));
  EXPECT_FALSE(overlay->closing()) << "stays open with its values";

  fail = false;
  // Changes both fields in the dialog that stayed open, so the second submit must send the new
  // values and not those of the first.
  dialog->reasonField()->setCurrentIndex(1);
  dialog->noteField()->setPlainText(QStringLiteral("  key says B  "));
  QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
  // After a success the overlay may be closing or already deleted. The null test comes first,
  // because closing() can be called only on a living overlay.
  ASSERT_TRUE(spinUntil([&] { return overlay.isNull() || overlay->closing(); }));
  EXPECT_EQ(calls.back(),
            std::make_pair(QStringLiteral("wrong_answer"), QStringLiteral("key says B")));
  bool thanked = false;
  // The failure message may still be among the host's snack bars, so all of them are searched for
  // the thanks.
  for (SnackBar* bar : host.findChildren<SnackBar*>()) {
    thanked = thanked || bar->message() == kReportSubmitted;
  }
  EXPECT_TRUE(thanked);
}

}  // namespace
}  // namespace lumora
