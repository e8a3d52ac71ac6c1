// The practice-test player over the real session controller and a real SQLite file: its
// views, the bar, the result dialog once per finish, the retake, the palette against the
// grading, the report dialog, the companion, and pictures of every state.

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QScrollArea>
#include <QTest>

#include "app/content/view/rich_content_text.h"
#include "app/core/navigator.h"
#include "app/core/page_builders.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/questions/player/question_pane.h"
#include "app/questions/player/questions_palette_sheet.h"
#include "app/questions/player/report_question_dialog.h"
#include "app/questions/player/test_player_nav_bar.h"
#include "app/questions/question_pages.h"
#include "app/questions/tests/player_test_support.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/app_button.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// Three physics questions with formulas, explanations and points; choice "a" is right.
BackendJson richEnvelope(const QString& testId) {
  // One row for each question, with the right choice written first. The loops below depend on that
  // order when they set the flags.
  struct Q {
    const char* stem;
    const char* choices[4];
    const char* explanation;
    int points;
  } qs[3] = {
      {"A car accelerates uniformly from rest at \\(2\\,\\text{m/s}^2\\). How far does it travel "
       "in "
       "the first 3 seconds?",
       {"9 m", "6 m", "3 m", "18 m"},
       "With \\(s = \\tfrac12 a t^2\\) the distance is \\(\\tfrac12 \\cdot 2 \\cdot 3^2 = 9\\) m.",
       2},
      {"Which of these quantities is a **vector**?",
       {"Velocity", "Speed", "Mass", "Temperature"},
       "Velocity has both a size and a direction; speed, mass and temperature have a size only.",
       1},
      {"A ball is thrown straight up at 20 m/s. Taking \\(g = 10\\,\\text{m/s}^2\\), how long does "
       "it "
       "take to reach its highest point?",
       {"2 s", "1 s", "4 s", "20 s"},
       "At the top \\(v = 0\\), so \\(t = v_0 / g = 20 / 10 = 2\\) s.",
       2},
  };
  BackendJson questions = BackendJson::array();
  for (int i = 0; i < 3; ++i) {
    const std::string id = "q" + std::to_string(i + 1);
    BackendJson options = BackendJson::array();
    for (int c = 0; c < 4; ++c) {
      // The choice id is the question id plus a letter, such as "q2c" for the third choice of the
      // second question. Only the choice at position 0 is flagged as right, so "a" is the right
      // letter throughout.
      options.push_back(
          {{"id", id + char('a' + c)}, {"option_text", qs[i].choices[c]}, {"is_correct", c == 0}});
    }
    questions.push_back({{"question_id", id},
                         {"question_text", qs[i].stem},
                         {"explanation", qs[i].explanation},
                         {"points", qs[i].points},
                         {"options", options}});
  }
  return BackendJson{
      {"test", {{"id", testId.toStdString()}, {"title", "Mechanics"}, {"subject", "physics"}}},
      {"questions", questions}};
}

// Fixture that serves the three questions above for whatever test id is asked, and replaces the
// study companion with a recording one. The helpers open a player, choose an answer and have it
// checked.
class PlayerScreenTest : public QuestionBankFixture {
 public:
  void SetUp() override {
    registerAppFonts();
    // The handler runs for each request, so each test id gets an envelope carrying that same id.
    // The id may arrive as a JSON string or as a number; a number such as 17 is turned into text
    // by dump.
    rpc->answers[QStringLiteral("get_toc_questions_json")] = [](const BackendJson& params) {
      const BackendJson raw = params.value("p_test_id", BackendJson());
      const QString id =
          QString::fromStdString(raw.is_string() ? raw.get<std::string>() : raw.dump());
      return richEnvelope(id);
    };
    // The provider expects the base type, so the pointer is cast. The fixture shares ownership and
    // can read the recordings even after a screen is gone.
    openScope(
        {studyCompanionProvider.overrideWith(std::static_pointer_cast<StudyCompanion>(companion))});
  }

  // The screen gets no handed-over test, so it has to fetch one. The companion is read from the
  // scope and is thus the recording one put there in SetUp. The host owns the screen.
  std::unique_ptr<PlayerHost> open(const QString& testId, Brightness b = Brightness::light,
                                   const char* lang = "en", QSize size = QSize(900, 820)) {
    TestPlayerArgs args;
    args.testId = testId;
    args.title = QStringLiteral("Mechanics: Motion in One Dimension");
    args.subject = QStringLiteral("physics");
    auto host = std::make_unique<PlayerHost>(b, lang, size);
    host->screen = new PracticeTestPlayerScreen(args, std::nullopt, session(args),
                                                scope->read(studyCompanionProvider), host.get());
    host->place();
    return host;
  }

  // Chooses by letter on the current question: 'b' on q1 selects "q1b". A failed ASSERT here
  // leaves only this helper, not the calling test.
  void pick(PlayerHost& h, char letter) {
    const PracticeQuestion* q = h.screen->state().currentQuestion();
    ASSERT_NE(q, nullptr);
    h.screen->controller().selectAnswerChoice(q->id + QChar(letter));
    QCoreApplication::processEvents();
  }

  // Waits until grading has finished and then delivers pending events, so that the widgets show
  // the new state when the caller looks at them.
  void check(PlayerHost& h) {
    waitForTask(h.screen->checkAnswer());
    QCoreApplication::processEvents();
  }

  // Initialised with the fixture object, so it already exists when SetUp puts it into the scope.
  std::shared_ptr<RecordingCompanion> companion = std::make_shared<RecordingCompanion>();
};

TEST_F(PlayerScreenTest, LoadingErrorAndEmptyViewsHaveNoBar) {
  // The gate holds back the backend's answer, which keeps the player in its loading view for as
  // long as the checks need.
  rpc->gate = std::make_shared<SharedResult<void>>();
  auto h = open(QStringLiteral("17"));
  // Waits for the request to have been made, so the loading view is checked with a fetch really
  // under way.
  ASSERT_TRUE(spinUntil([&] { return rpc->count(QStringLiteral("get_toc_questions_json")) > 0; }));
  EXPECT_EQ(h->screen->view(), PracticeTestPlayerScreen::View::loading);
  EXPECT_TRUE(h->screen->navBar()->isHidden());
  EXPECT_TRUE(h->screen->bookmarkButton()->isHidden());
  EXPECT_FALSE(h->screen->backButton()->isHidden());
  rpc->gate->complete();
  // The gate is removed after it opens, so the players opened later in this test are not tied to
  // it.
  rpc->gate.reset();
  ASSERT_TRUE(
      spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
  EXPECT_FALSE(h->screen->navBar()->isHidden());
  EXPECT_EQ(h->screen->positionLabel()->text(), QStringLiteral("1 / 3"));
  EXPECT_TRUE(h->screen->urtBadge()->isHidden());

  // With no answer registered the fetch fails, and the player must show its error view with a
  // retry button in place of the bar.
  rpc->answers.erase(QStringLiteral("get_toc_questions_json"));
  auto failing = open(QStringLiteral("18"));
  ASSERT_TRUE(
      spinUntil([&] { return failing->screen->view() == PracticeTestPlayerScreen::View::error; }));
  EXPECT_TRUE(failing->screen->navBar()->isHidden());
  EXPECT_TRUE(failing->screen->paletteButton()->isHidden());
  ASSERT_NE(failing->screen->retryButton(), nullptr);
  // The answer has to be registered before the click, because retrying asks the backend again.
  rpc->answer(QStringLiteral("get_toc_questions_json"), tocEnvelope(QStringLiteral("18"), {"q9"}));
  QTest::mouseClick(failing->screen->retryButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil(
      [&] { return failing->screen->view() == PracticeTestPlayerScreen::View::question; }));

  // A test that loads without questions is not an error and has its own view. There is nothing to
  // report there, so openReport returns null.
  rpc->answer(QStringLiteral("get_toc_questions_json"), tocEnvelope(QStringLiteral("19"), {}));
  auto empty = open(QStringLiteral("19"));
  ASSERT_TRUE(
      spinUntil([&] { return empty->screen->view() == PracticeTestPlayerScreen::View::empty; }));
  EXPECT_TRUE(empty->screen->navBar()->isHidden());
  EXPECT_TRUE(empty->screen->reportButton()->isHidden());
  EXPECT_EQ(empty->screen->openReport(), nullptr);
}

TEST_F(PlayerScreenTest, AnswersFinishesOnceAndRetakes) {
  ReducedMotion reduced(true);
  auto h = open(QStringLiteral("17"));
  ASSERT_TRUE(
      spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
  TestPlayerNavBar* bar = h->screen->navBar();
  // On the first question there is no way back, and checking needs a choice first. Next is enabled
  // already, so a question can be passed over unanswered.
  EXPECT_FALSE(bar->previousButton()->isEnabled());
  EXPECT_FALSE(bar->checkButton()->isEnabled());
  EXPECT_TRUE(bar->nextButton()->isEnabled());
  // The address of the stem view is kept to show that revealing an answer updates the pane and
  // does not replace it. Building the content again would be wasted work and could make the text
  // flicker.
  RichContentText* stem = h->screen->questionPane()->stemView();
  pick(*h, 'b');
  EXPECT_TRUE(bar->checkButton()->isEnabled());
  check(*h);
  EXPECT_TRUE(h->screen->state().isRevealed);
  EXPECT_EQ(h->screen->questionPane()->stemView(), stem) << "the same pane after a state change";
  EXPECT_EQ(stem->buildCount(), 1) << "state changes never rebuild the content view";
  // The companion is told once for each checked answer. "b" is wrong, so the first entry is false.
  EXPECT_EQ(companion->reports, std::vector<bool>{false});
  EXPECT_FALSE(companion->contexts.empty());
  EXPECT_TRUE(companion->contexts.back().graded);

  // The rounds move to index 1 and then 2 and answer both correctly. Waiting for the index
  // matters, because pick works on whatever question is current.
  for (int i = 0; i < 2; ++i) {
    QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return h->screen->state().currentIndex == i + 1; }));
    pick(*h, 'a');
    check(*h);
  }
  EXPECT_EQ(companion->reports, (std::vector<bool>{false, true, true}));
  // On the last question the same button finishes the test, and its text says so.
  EXPECT_EQ(bar->nextButton()->text(), QStringLiteral("Finish Test"));
  EXPECT_TRUE(bar->previousButton()->isEnabled());
  QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return h->resultDialog() != nullptr; }));
  EXPECT_EQ(h->resultDialog()->heading()->text(), QStringLiteral("Assessment Completed!"));
  // The figure counts questions: two right of three. In points it would be 3 of 5, since the
  // missed first question is worth 2.
  EXPECT_EQ(h->resultDialog()->figure(0)->text(), QStringLiteral("2 / 3"));
  QTest::mouseClick(h->resultDialog()->reviewButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return h->resultDialog() == nullptr; }));
  // Finishing again after the review opens no second dialog.
  QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
  // That something does not appear cannot be waited for with a condition, so the event loop gets a
  // short fixed time in which a second dialog could open.
  QTest::qWait(20);
  EXPECT_EQ(h->resultDialog(), nullptr);
  EXPECT_TRUE(h->screen->resultShown());

  // The menu's retake: the confirmation, the message, and a dialog again at the next finish.
  ModalOverlay* confirm = h->screen->openRetakeConfirmation();
  // The button is found by its object name, which therefore has to stay the same as in the
  // confirmation.
  QTest::mouseClick(confirm->findChild<QAbstractButton*>(QStringLiteral("retake-confirm")),
                    Qt::LeftButton);
  EXPECT_EQ(h->lastSnack(), kRetakeReset);
  EXPECT_FALSE(h->screen->resultShown());
  // The answers are cleared some time after the click, so the test waits until none are left
  // before it goes on.
  ASSERT_TRUE(spinUntil([&] { return h->screen->state().progress.answers.empty(); }));
  QTest::mouseClick(bar->nextButton(), Qt::LeftButton);
  waitForTask(h->screen->controller().goToQuestion(2));
  // Nothing has been answered since the retake, and finishing still opens the dialog, because the
  // retake reset the mark that it had been shown.
  h->screen->controller().finishTestSession();
  ASSERT_TRUE(spinUntil([&] { return h->resultDialog() != nullptr; }));

  // Destroying the host destroys the screen with it, and that must clear the companion exactly
  // once.
  h.reset();
  EXPECT_EQ(companion->cleared, 1) << "the screen lets go of the companion";
}

TEST_F(PlayerScreenTest, PaletteAgreesWithGradingOnInconsistentData) {
  // q2's right flag is on "q2b" while its correct id names "q2c": grading follows the flag.
  BackendJson envelope = tocEnvelope(QStringLiteral("30"), {"q1", "q2", "q3"});
  // Index 1 is q2. Its two sources for the right choice now disagree, so a palette that read the
  // id while the session read the flag would show another result than the grading.
  envelope["questions"][1]["correct_option_id"] = "q2c";
  for (auto& option : envelope["questions"][1]["options"]) {
    option["is_correct"] = option["id"] == "q2b";
  }
  rpc->answer(QStringLiteral("get_toc_questions_json"), envelope);
  auto h = open(QStringLiteral("30"));
  ASSERT_TRUE(
      spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
  // q1 is answered with "a" and q2 with "b", the flagged choice. Moving on to q3 makes it the
  // current cell and leaves the other two to show their grades.
  pick(*h, 'a');
  check(*h);
  waitForTask(h->screen->controller().goToQuestion(1));
  pick(*h, 'b');
  check(*h);
  waitForTask(h->screen->controller().goToQuestion(2));
  const TestSessionState& s = h->screen->state();
  ModalOverlay* sheet = h->screen->openPalette();
  auto* grid = sheet->findChild<QuestionsPaletteGrid*>();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->kindAt(0), PaletteCellKind::right);
  EXPECT_EQ(grid->kindAt(1), PaletteCellKind::right) << "as the session graded it";
  EXPECT_EQ(grid->kindAt(2), PaletteCellKind::current);
  // The session's own count agrees with the two cells marked right.
  EXPECT_EQ(s.progress.correctCount, 2);
  // An answer whose choice is gone counts as wrong; the current cell wins over answered.
  std::map<QString, QString> answers{{QStringLiteral("q1"), QStringLiteral("gone")},
                                     {QStringLiteral("q3"), QStringLiteral("q3a")}};
  EXPECT_EQ(paletteCellKind(s.test->questions[0], 0, 2, answers), PaletteCellKind::wrong);
  EXPECT_EQ(paletteCellKind(s.test->questions[2], 2, 2, answers), PaletteCellKind::current);
  // q2 has no entry in this map and is not the current question, so it counts as unanswered,
  // whatever the session recorded earlier.
  EXPECT_EQ(paletteCellKind(s.test->questions[1], 1, 2, answers), PaletteCellKind::unanswered);
  // The grid paints its cells in one widget, so the click is aimed at the centre of the first
  // cell's rectangle. It must take the player to that question.
  QTest::mouseClick(grid, Qt::LeftButton, {}, grid->cellRect(0).center().toPoint());
  ASSERT_TRUE(spinUntil([&] { return h->screen->state().currentIndex == 0; }));
}

TEST_F(PlayerScreenTest, ReportGoesThroughTheControllerAndBookmarks) {
  auto h = open(QStringLiteral("17"));
  ASSERT_TRUE(
      spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
  QTest::mouseClick(h->screen->bookmarkButton(), Qt::LeftButton);
  // The bookmark takes effect after the click returns, so its state is waited for.
  ASSERT_TRUE(spinUntil([&] { return h->screen->state().isBookmarked; }));
  ModalOverlay* overlay = h->screen->openReport();
  auto* dialog = overlay->findChild<ReportQuestionDialog*>();
  ASSERT_NE(dialog, nullptr);
  // The report is submitted just as the dialog opens, without filling in anything, and the message
  // confirms that it went through.
  QTest::mouseClick(dialog->submitButton(), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return h->lastSnack() == kReportSubmitted; }));
}

// The error text wraps to as many lines as it needs, in a wide and a narrow window.
TEST_F(PlayerScreenTest, TheErrorTextShowsWhole) {
  // The wide window tests the limit on the text's width, and the narrow one the extra lines that
  // wrapping adds.
  for (const QSize size : {QSize(900, 700), QSize(420, 700)}) {
    SCOPED_TRACE(size.width());
    // The fixture would answer any id, yet a randomized test opened without its handed-over set
    // ends in the error view, with a message of its own.
    auto h = open(QStringLiteral("random_event_4_all_1_1"), Brightness::light, "en", size);
    ASSERT_TRUE(
        spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::error; }));
    h->settle();
    auto* text = h->screen->findChild<QLabel*>(QStringLiteral("player-error-text"));
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->text().startsWith(QStringLiteral("This randomized practice session")));
    const int lineHeight = text->fontMetrics().lineSpacing();
    // Measures the wrapped text at the label's actual width. The height of 10000 is only generous
    // room, so the result is the height the text really needs.
    const int needed =
        text->fontMetrics()
            .boundingRect(QRect(0, 0, text->width(), 10000), Qt::TextWordWrap, text->text())
            .height();
    EXPECT_GE(needed, 2 * lineHeight) << "the message takes more than one line";
    EXPECT_GE(text->height(), needed) << "every line is shown";
    EXPECT_LE(text->width(), 520);
    screen_testing::saveScreenshot(h.get(),
                                   QStringLiteral("player-error-expired-%1.png").arg(size.width()));
  }
}

TEST_F(PlayerScreenTest, PageBuilderTakesTheHandedOverTest) {
  // A ready test, as another page would hand it over. It is titled "Mix", while the address below
  // says "Random Mix", so the title check shows which one the screen uses.
  auto test = std::make_shared<PracticeTest>(buildTocTestFromEnvelope(
      tocEnvelope(QStringLiteral("random_event_9"), {"r1", "r2"}), QStringLiteral("chemistry"),
      QStringLiteral("Mix"), QStringLiteral("random_event_9")));
  PageBuilderTable pages;
  registerQuestionPages(pages);
  RouteMatch match;
  match.id = RouteId::testPlayer;
  match.location = RouteLocation::parse(
      QStringLiteral("/tolmi/tests/random_event_9?title=Random%20Mix&subject=chemistry"));
  match.params = {{QStringLiteral("testId"), QStringLiteral("random_event_9")}};
  // The page builder takes the test from here. Without it the player would have to fetch, which
  // the count of backend calls below rules out.
  match.extra = std::shared_ptr<const PracticeTest>(test);
  PlayerHost host(Brightness::light, "en", QSize(800, 700));
  host.screen = qobject_cast<PracticeTestPlayerScreen*>(pages.build(match, *scope));
  ASSERT_NE(host.screen, nullptr);
  // The built page is given to the host, which deletes it from then on.
  host.screen->setParent(&host);
  host.place();
  ASSERT_TRUE(
      spinUntil([&] { return host.screen->view() == PracticeTestPlayerScreen::View::question; }));
  EXPECT_EQ(host.screen->titleLabel()->text(), QStringLiteral("Random Mix"));
  EXPECT_EQ(host.screen->state().questionCount(), 2);
  EXPECT_EQ(rpc->count(QStringLiteral("get_toc_questions_json")), 0) << "no fetch for a handed set";
  QTest::mouseClick(host.screen->backButton(), Qt::LeftButton);
  // The back button only asks the navigator to pop; the screen does not close itself.
  EXPECT_EQ(host.navigator.visits, std::vector<QString>{QStringLiteral("pop")});
}

TEST_F(PlayerScreenTest, TheSessionEndsWithItsPageAndAReopenedTestResumesFromItsProgress) {
  PageBuilderTable pages;
  registerQuestionPages(pages);
  RouteMatch match;
  match.id = RouteId::testPlayer;
  match.location = RouteLocation::parse(QStringLiteral("/tolmi/tests/31?subject=physics"));
  match.params = {{QStringLiteral("testId"), QStringLiteral("31")}};
  TestPlayerArgs args;
  args.testId = QStringLiteral("31");
  args.title = QStringLiteral("Assessment");
  args.subject = QStringLiteral("physics");
  // The provider is looked up by its arguments, so they must equal those the page builder derives
  // from the route. The address carries no title, which is why "Assessment" stands here.
  const auto& entry = testSessionControllerProvider(args);
  // Opens the page through the builder, as navigation would. Destroying the returned host closes
  // the page.
  auto openPage = [&] {
    auto host = std::make_unique<PlayerHost>(Brightness::light, "en", QSize(800, 700));
    host->screen = qobject_cast<PracticeTestPlayerScreen*>(pages.build(match, *scope));
    host->screen->setParent(host.get());
    host->place();
    return host;
  };
  // A weak pointer, so that the test itself does not keep the first controller alive after its
  // page has closed.
  std::weak_ptr<TestSessionController> first;
  {
    auto host = openPage();
    ASSERT_TRUE(spinUntil(
        [&] { return host->screen->view() == PracticeTestPlayerScreen::View::question; }));
    first = scope->notifier(entry);
    // Leaves the first session at the third question. The host is destroyed at the end of this
    // block, and the position has to be saved by then.
    waitForTask(host->screen->controller().goToQuestion(2));
    EXPECT_EQ(host->screen->state().currentIndex, 2);
  }
  EXPECT_FALSE(scope->exists(entry)) << "closing the page disposes its controller";
  EXPECT_TRUE(scope->read(openTestSessionsProvider)->snapshot().empty());

  auto again = openPage();
  // If the first controller is gone, lock gives null, which differs from the new one. If it had
  // survived, this would show whether the scope handed it out again.
  EXPECT_NE(scope->notifier(entry), first.lock()) << "a new session, not the old state";
  ASSERT_TRUE(
      spinUntil([&] { return again->screen->view() == PracticeTestPlayerScreen::View::question; }));
  EXPECT_EQ(again->screen->state().currentIndex, 2) << "resumed from the saved progress";

  // Two pages of one session: the controller lives until the last one closes.
  auto second = std::make_unique<PlayerHost>(Brightness::light, "en", QSize(800, 700));
  second->screen = qobject_cast<PracticeTestPlayerScreen*>(pages.build(match, *scope));
  second->screen->setParent(second.get());
  const auto shared = scope->notifier(entry);
  // Closing one of the two pages must not end the session: the second still uses the same
  // controller. Only closing that one disposes it.
  again.reset();
  EXPECT_TRUE(scope->exists(entry));
  EXPECT_EQ(scope->notifier(entry), shared);
  second.reset();
  EXPECT_FALSE(scope->exists(entry));
}

// Every state of the player in both languages and both themes.
TEST_F(PlayerScreenTest, Pictures) {
  ReducedMotion reduced(true);
  // The number goes into each test id, such as "p0" and then "p1". Progress is saved by test, so a
  // repeated id would resume an earlier round and not start fresh.
  int n = 0;
  for (const char* lang : {"en", "ar"}) {
    for (Brightness b : {Brightness::light, Brightness::dark}) {
      const QString suffix = QStringLiteral("%1-%2").arg(
          QLatin1String(lang),
          b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark"));
      // File names join the state, language and theme, as in "player-loading-en-light.png", so the
      // rounds do not overwrite each other.
      auto shot = [&](PlayerHost& h, const char* state) {
        h.save(QStringLiteral("player-%1-%2.png").arg(QLatin1String(state), suffix));
      };
      {
        rpc->gate = std::make_shared<SharedResult<void>>();
        auto h = open(QStringLiteral("l%1").arg(n), b, lang);
        ASSERT_TRUE(spinUntil([&] { return rpc->calls.size() > 0; }));
        shot(*h, "loading");
        rpc->gate->complete();
        rpc->gate.reset();
        // Loading is allowed to finish before the host goes out of scope, so no request is left
        // hanging into the next state.
        ASSERT_TRUE(spinUntil(
            [&] { return h->screen->view() != PracticeTestPlayerScreen::View::loading; }));
      }
      {
        // Copies the handler before erasing it. The error view needs the answer missing, and the
        // players opened after it need it back.
        auto saved = rpc->answers[QStringLiteral("get_toc_questions_json")];
        rpc->answers.erase(QStringLiteral("get_toc_questions_json"));
        auto h = open(QStringLiteral("e%1").arg(n), b, lang);
        ASSERT_TRUE(
            spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::error; }));
        shot(*h, "error");
        rpc->answers[QStringLiteral("get_toc_questions_json")] = saved;
      }
      auto h = open(QStringLiteral("p%1").arg(n), b, lang);
      ASSERT_TRUE(
          spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
      // The choice is changed from "c" to "a" before checking, so the first picture shows a
      // selection and the second a right answer.
      pick(*h, 'c');
      shot(*h, "question");
      pick(*h, 'a');
      check(*h);
      shot(*h, "correct");
      waitForTask(h->screen->controller().goToQuestion(1));
      pick(*h, 'b');
      check(*h);
      // The method toggles, so it is called only while the explanation is hidden; otherwise it
      // would close a panel that is already open.
      if (!h->screen->state().showExplanation) {
        h->screen->controller().toggleExplanation();
      }
      QCoreApplication::processEvents();
      EXPECT_FALSE(h->screen->questionPane()->explanationPanel()->isHidden());
      shot(*h, "wrong");
      ModalOverlay* palette = h->screen->openPalette();
      h->settle();
      shot(*h, "palette");
      // Each overlay is dismissed before the next one opens, so that the pictures show one at a
      // time.
      palette->dismiss();
      h->settle();
      ModalOverlay* retake = h->screen->openRetakeConfirmation();
      h->settle();
      shot(*h, "retake");
      retake->dismiss();
      ModalOverlay* report = h->screen->openReport();
      h->settle();
      shot(*h, "report");
      report->dismiss();
      h->settle();
      // With q1 right and q2 wrong, a right answer to q3 makes two of three, which is the result
      // in this picture.
      waitForTask(h->screen->controller().goToQuestion(2));
      pick(*h, 'a');
      check(*h);
      h->screen->controller().finishTestSession();
      ASSERT_TRUE(spinUntil([&] { return h->resultDialog() != nullptr; }));
      h->settle();
      shot(*h, "result-passed");
      QTest::mouseClick(h->resultDialog()->reviewButton(), Qt::LeftButton);
      // The narrower window switches the bar to its compact form on the same screen, after the
      // result dialog has been closed.
      h->resize(QSize(560, 820));
      waitForTask(h->screen->controller().goToQuestion(1));
      shot(*h, "compact");
      EXPECT_TRUE(h->screen->navBar()->compact());
      auto failed = open(QStringLiteral("f%1").arg(n), b, lang);
      ASSERT_TRUE(spinUntil(
          [&] { return failed->screen->view() == PracticeTestPlayerScreen::View::question; }));
      // One wrong answer and two left open give no right answers at all, which brings the failing
      // heading. A separate test id keeps this apart from the passed session.
      pick(*failed, 'b');
      check(*failed);
      failed->screen->controller().finishTestSession();
      ASSERT_TRUE(spinUntil([&] { return failed->resultDialog() != nullptr; }));
      failed->settle();
      EXPECT_EQ(failed->resultDialog()->heading()->text(), QStringLiteral("Keep Practicing!"));
      shot(*failed, "result-failed");
      ++n;
    }
  }
}

}  // namespace
}  // namespace lumora
