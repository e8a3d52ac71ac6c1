// The essay screens against the local backend: the player from a 20-word answer to a graded
// photo, the browser from its subjects to a folder and back, the saved lists, and pictures of
// each in both themes and in Arabic.

#include <QBuffer>
#include <QEnterEvent>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTemporaryFile>
#include <QVariantAnimation>

#include "app/ai/essays/essay_answer_composer.h"
#include "app/ai/essays/essay_attempt_card.h"
#include "app/ai/essays/essay_composer_rules.h"
#include "app/ai/essays/essay_player_screen.h"
#include "app/ai/essays/essay_views_kit.h"
#include "app/ai/essays/essays_browser_screen.h"
#include "app/ai/essays/essays_saved_screen.h"
#include "app/ai/essays/whats_new_cta_button.h"
#include "app/ai/tests/essay_screen_host.h"
#include "app/ai/tests/essay_test_fixture.h"
#include "app/data/tls_trust.h"
#include "app/ui/app_button.h"
#include "app/ui/list_views.h"
#include "app/ui/network_image.h"
#include "app/ui/subject_grid.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora::essays {
namespace {

using testing::RecordingCompanion;
using testing::RecordingProgress;
using testing::ScreenHost;
using testing::spinUntil;

// Encodes a single-colour picture as PNG bytes in memory. The default size of 60 by 40 is what the
// grading test expects back from the stored photo, so changing it breaks that check.
QByteArray pngPhoto(int w = 60, int h = 40) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(QColor(40, 90, 160));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(image);
  return out;
}

// Twenty words that name the rubric's keywords.
const QString kTwentyWords = QStringLiteral(
    "Water crosses the partially permeable membrane towards lower water potential; solute and "
    "pressure make the cell turgid in the end.");

// Shares one store, grader, browser controller and pair of recorders among the screens a test
// opens. The local backend and the temporary folder come from the base fixture.
class EssayScreensTest : public testing::EssayBackendFixture {
 protected:
  void SetUp() override {
    // The base must be set up first, because the lines below need its server's certificate file,
    // its store and its grader.
    EssayBackendFixture::SetUp();
    // Prompt pictures come from the local backend, whose certificate the test trusts.
    NetworkImageLoader::shared().setSslConfiguration(
        trustedSslConfiguration(server->caFile(), QStringLiteral("essay-screens-test")));
    browser = std::make_shared<EssayBrowserController>(store, grader);
  }
  void TearDown() override {
    // The picker is set through a free function and would outlast this test, along with lambdas
    // that hold paths or the fixture pointer, so it is emptied here.
    setEssayPhotoPicker({});
    // The controller works on the store and grader, so it is disposed before the base fixture
    // takes its part down.
    browser->dispose();
    EssayBackendFixture::TearDown();
  }
  // Bundles the fixture's current members at the moment of the call, so a test that replaces store
  // gets the new one from the next call. The context push is left unset; the companion test adds
  // it itself.
  EssayPlayerServices services() {
    EssayPlayerServices s;
    s.store = store;
    s.grader = grader;
    s.clock = clock;
    s.browser = browser;
    s.progress = progress;
    s.companion = companion;
    return s;
  }
  EssayPlayerScreen* openPlayer(ScreenHost& host, std::int64_t set,
                                std::optional<std::int64_t> start) {
    auto* screen = host.place(new EssayPlayerScreen(set, start, services()));
    // Waits only until loading ends, which may also mean the error view, so callers check the view
    // themselves. EXPECT is used because a gtest ASSERT cannot return from a function that has a
    // result.
    EXPECT_TRUE(spinUntil([&] { return screen->view() != EssayPlayerScreen::View::loading; }));
    testing::settleEvents();
    return screen;
  }
  // The picker answers with a file holding `bytes`.
  void pickFile(const QByteArray& bytes, const QString& name) {
    const QString path = dir.filePath(name);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // The path is captured by value because the picker is called after this function has returned.
    setEssayPhotoPicker(
        [path](QWidget*) -> QCoro::Task<std::optional<QString>> { co_return path; });
  }

  std::shared_ptr<EssayBrowserController> browser;
  std::shared_ptr<RecordingProgress> progress = std::make_shared<RecordingProgress>();
  std::shared_ptr<RecordingCompanion> companion = std::make_shared<RecordingCompanion>();
};

// Follows one answer through the whole player: too short to submit, accepted once a photo is
// attached, then graded. It then checks each place the result must reach, namely the attempt card,
// notice, quota, progress, companion and browser.
TEST_F(EssayScreensTest, ShortAnswerWaitsForAPhotoThenTheGradingShowsUp) {
  ScreenHost host(Brightness::light, "en", QSize(900, 1200));
  EssayPlayerScreen* screen = openPlayer(host, 7, 702);
  ASSERT_EQ(screen->view(), EssayPlayerScreen::View::prompt);
  EXPECT_EQ(screen->titleText(), QStringLiteral("Cell Biology"));
  EXPECT_EQ(screen->quotaPill()->text(), QStringLiteral("AI 0/50"));
  EXPECT_EQ(screen->positionLabel()->text(), QStringLiteral("2 / 3"));
  EssayAnswerComposer* composer = screen->composer();
  ASSERT_NE(composer, nullptr);

  // Guards the sample text itself, since the word label checked below depends on this count.
  ASSERT_EQ(countEssayWords(kTwentyWords), 20);
  composer->editor()->setPlainText(kTwentyWords);
  // 20 words are under the prompt's minimum of 150, so the label warns and submitting is blocked,
  // yet the controller already holds the text.
  EXPECT_EQ(composer->wordLabel()->text(), QStringLiteral("20 / 150+ words"));
  EXPECT_TRUE(composer->wordLabelWarns());
  EXPECT_FALSE(composer->submitButton()->isEnabled());
  EXPECT_EQ(screen->controller().currentEssayAnswerText(), kTwentyWords);

  pickFile(pngPhoto(), QStringLiteral("drawing.png"));
  waitForTask(composer->pickEssayPhoto());
  ASSERT_TRUE(screen->state().attachedImage.has_value());
  EXPECT_EQ(composer->photoNameLabel()->text(), QStringLiteral("drawing.png"));
  // Only the ending is compared, because the size in front of it depends on how the PNG was
  // encoded.
  EXPECT_TRUE(composer->photoSizeLabel()->text().endsWith(QStringLiteral(" / 5 MB limit")));
  EXPECT_FALSE(composer->wordLabelWarns()) << "a photo lifts the minimum";
  EXPECT_TRUE(composer->submitButton()->isEnabled());

  // The busy button and the blocked next button are checked straight after the click, before
  // spinUntil runs the event loop and lets the grading finish.
  composer->submitButton()->click();
  EXPECT_TRUE(composer->submitButton()->busy());
  EXPECT_FALSE(screen->nextButton()->isEnabled());
  ASSERT_TRUE(spinUntil([&] { return !screen->state().submitting; }));
  testing::settleEvents();
  // The count is asserted, not just expected, because cards[0] is used further down.
  const std::vector<EssayAttemptCard*> cards = screen->attemptCards();
  ASSERT_EQ(cards.size(), 1u);
  ASSERT_TRUE(screen->state().notice.has_value());
  EXPECT_TRUE(screen->state().notice->startsWith(QStringLiteral("+")));
  EXPECT_TRUE(screen->noticeBanner()->isVisible());
  EXPECT_EQ(screen->quotaPill()->text(), QStringLiteral("AI 1/50"));
  EXPECT_TRUE(composer->editor()->toPlainText().isEmpty()) << "emptied after the grading";
  EXPECT_TRUE(composer->attachButton()->isVisible()) << "the photo went with the grading";
  ASSERT_EQ(progress->solved.size(), 1u);
  // The recorded points are compared with the question's own earned points, so the test does not
  // fix the score the grader gives.
  EXPECT_EQ(progress->solved[0].first, screen->controller().currentEssayQuestion()->pointsEarned);
  EXPECT_EQ(progress->solved[0].second, 0);
  EXPECT_EQ(companion->reports.size(), 1u);
  // This test never loads the browser itself, so loadedOnce turning true shows that the player
  // caused it.
  EXPECT_TRUE(spinUntil([&] { return browser->loadedOnce(); })) << "the browser reloads";
  // The card loads its photo separately from the grading, so submitting can be over while the
  // picture is still on its way.
  ASSERT_TRUE(
      spinUntil([&] { return cards[0]->photoStatus() == EssayAttemptCard::PhotoStatus::loaded; }));
  EXPECT_EQ(cards[0]->photo().size(), QSize(60, 40)) << "the stored photo came back";
  host.save(QStringLiteral("essay_player_graded_light.png"));
}

TEST_F(EssayScreensTest, ChipsMoveBetweenPromptsAndErrorsOffersRetry) {
  ScreenHost host(Brightness::dark, "en", QSize(900, 1000));
  EssayPlayerScreen* screen = openPlayer(host, 7, 999);  // unknown: the first prompt
  ASSERT_EQ(screen->view(), EssayPlayerScreen::View::prompt);
  EXPECT_EQ(screen->positionLabel()->text(), QStringLiteral("1 / 3"));
  EXPECT_FALSE(screen->previousButton()->isEnabled());
  EXPECT_TRUE(screen->nextButton()->isEnabled());
  EssayAnswerComposer* first = screen->composer();
  screen->nextButton()->click();
  EXPECT_EQ(screen->positionLabel()->text(), QStringLiteral("2 / 3"));
  EXPECT_NE(screen->composer(), first) << "one composer per prompt";
  // Positions count from zero, so 2 is the third of three prompts and there is no next one.
  screen->moveTo(2);
  // The photo-only prompt: no text area, no word label.
  EXPECT_FALSE(screen->composer()->editor()->isVisibleTo(screen));
  EXPECT_FALSE(screen->nextButton()->isEnabled());

  ScreenHost other(Brightness::light, "en", QSize(600, 700));
  // Scripts the backend to answer the next question request with status 500. It applies to one
  // call, which is why the retry further down succeeds without any clean-up.
  BackendJson failing{{"p_target", "tolmi_get_essay_set_questions"},
                      {"p_status", 500},
                      {"p_body", {{"message", "boom"}}}};
  waitForTask(api->callRpc(QStringLiteral("dev_answer_next"), failing));
  // Set 8 has not been opened in this test, so the store has no copy from an earlier load that
  // could hide the scripted failure.
  EssayPlayerScreen* broken = openPlayer(other, 8, std::nullopt);
  ASSERT_EQ(broken->view(), EssayPlayerScreen::View::error);
  EXPECT_TRUE(broken->retryButton()->isVisible());
  EXPECT_FALSE(broken->messageLabel()->text().isEmpty());
  EXPECT_FALSE(broken->bottomBarShown());
  other.save(QStringLiteral("essay_player_error_light.png"));
  broken->retryButton()->click();
  EXPECT_TRUE(spinUntil([&] { return broken->view() == EssayPlayerScreen::View::prompt; }));
  EXPECT_EQ(broken->chipsRow(), nullptr) << "one prompt: no chips";
  EXPECT_FALSE(broken->previousButton()->isEnabled());
  EXPECT_FALSE(broken->nextButton()->isEnabled());
}

// The player hands the companion the prompt on screen with itself as owner on every change,
// and clears it when it closes.
TEST_F(EssayScreensTest, ThePromptOnScreenGoesToTheCompanionUntilThePlayerCloses) {
  ScreenHost host(Brightness::light, "en", QSize(900, 1000));
  EssayPlayerServices s = services();
  // Adds the push that services() leaves out. Without it no context would reach the recorder.
  s.pushContext = EssayPlayerServices::companionPush(companion);
  auto* screen = host.place(new EssayPlayerScreen(7, 702, s));
  ASSERT_TRUE(spinUntil([&] { return screen->view() == EssayPlayerScreen::View::prompt; }));
  ASSERT_FALSE(companion->contexts.empty());
  // The last entry is copied here, not referenced, because moving to another prompt adds to the
  // vector and may move its contents.
  const auto [first, owner] = companion->contexts.back();
  EXPECT_EQ(owner, screen);
  EXPECT_EQ(first.sourceKind, QStringLiteral("essay"));
  EXPECT_EQ(first.questionText, screen->controller().currentEssayQuestion()->questionText);
  EXPECT_FALSE(first.graded);

  screen->moveTo(0);
  const YennaStudyContext moved = companion->contexts.back().first;
  EXPECT_NE(moved.questionText, first.questionText) << "the new prompt follows";
  EXPECT_EQ(moved.questionText, screen->controller().currentEssayQuestion()->questionText);

  EXPECT_FALSE(bool(EssayPlayerServices::companionPush(nullptr))) << "no companion, no push";
  // The count is compared with its earlier value, so clears that happened before the closing do
  // not matter.
  const int clearedBefore = companion->cleared;
  // Deleting the screen by hand lets the test look at the recorder while the host still lives. The
  // pointer is then set to null so that the host does not delete the screen a second time; below,
  // screen serves only as an address to compare.
  delete host.screen;
  host.screen = nullptr;
  EXPECT_EQ(companion->cleared, clearedBefore + 1);
  EXPECT_EQ(companion->clearedBy, screen);
}

TEST_F(EssayScreensTest, QuotaReachedShowsTheLimitAndBlocksSubmitting) {
  ScreenHost host(Brightness::light, "en", QSize(900, 1100));
  EssayPlayerScreen* screen = openPlayer(host, 7, 701);
  // The first player is there to supply a real loaded set. A copy with 50 of 50 used is written to
  // the store, and the second player, opened on the same store, shows that quota.
  EssaySet set = *screen->state().essaySet;
  set.quota = EssayQuota{50, 50};
  waitForTask(store->persistEssaySet(set));
  ScreenHost limited(Brightness::dark, "en", QSize(900, 1100));
  EssayPlayerScreen* again = openPlayer(limited, 7, 701);
  EXPECT_EQ(again->quotaPill()->text(), QStringLiteral("AI 50/50"));
  EXPECT_TRUE(again->quotaShownAsReached());
  // Text is typed so that an empty editor is not what blocks the button; the error line then names
  // the limit as the reason.
  again->composer()->editor()->setPlainText(QStringLiteral("cell wall"));
  EXPECT_FALSE(again->composer()->submitButton()->isEnabled());
  EXPECT_EQ(again->composer()->shownError(),
            QStringLiteral("Daily AI grading limit reached (50/50). Try again tomorrow."));
  limited.save(QStringLiteral("essay_player_quota_dark.png"));
}

TEST_F(EssayScreensTest, PickFailuresShowOnTheErrorLine) {
  ScreenHost host(Brightness::light, "en", QSize(900, 1000));
  EssayPlayerScreen* screen = openPlayer(host, 7, 701);
  EssayAnswerComposer* composer = screen->composer();
  // The picker names a file that was never written, so picking works but reading fails. Only the
  // start of the message is compared, as the rest can vary with the system.
  setEssayPhotoPicker([this](QWidget*) -> QCoro::Task<std::optional<QString>> {
    co_return dir.filePath(QStringLiteral("gone.png"));
  });
  waitForTask(composer->pickEssayPhoto());
  ASSERT_TRUE(composer->localError().has_value());
  EXPECT_TRUE(composer->localError()->startsWith(QStringLiteral("Unable to pick image file: ")));
  EXPECT_TRUE(composer->errorLabel()->isVisibleTo(composer));

  // Bytes that are no picture reach the check, whose message shows.
  pickFile(QByteArray(200, 'a'), QStringLiteral("notes.png"));
  // The name ends in .png but the 200 bytes are plain letters, so the check goes by content. This
  // pick also clears the local error left by the first one, and the new message arrives through
  // shownError instead.
  waitForTask(composer->pickEssayPhoto());
  EXPECT_FALSE(composer->localError().has_value());
  EXPECT_EQ(
      composer->shownError(),
      QStringLiteral("Selected file does not appear to be a valid JPEG, PNG, or WebP image."));
  EXPECT_FALSE(screen->state().attachedImage.has_value());
}

// Sets 7 and 11 name the same group apart from outer spaces, so they test that both land in one
// folder. Set 8 has no group, set 7 alone is in progress, and set 11 alone is completed; the
// filter checks rely on this.
BackendJson browserCatalog() {
  return BackendJson::parse(R"({"enrolled":true,
    "units":[{"slug":"biology","name":"Biology","test_count":3},
             {"slug":"physics","name":"Physics","test_count":1}],
    "mappings":[
      {"id":7,"unit_id":"biology","title":"Cell Biology","group_name":"Unit 1: Cells",
       "question_count":3,"solved_questions":1,"last_status":"in_progress","best_accuracy":45},
      {"id":11,"unit_id":"biology","title":"Cells & Tissues","group_name":" Unit 1: Cells ",
       "question_count":2,"solved_questions":2,"last_status":"completed","best_accuracy":90},
      {"id":8,"unit_id":"biology","title":"Genetics Basics","question_count":1},
      {"id":9,"unit_id":"physics","title":"Motion and Forces","question_count":1}]})");
}

TEST_F(EssayScreensTest, BrowserFromSubjectsToAFolderAndBackKeepsTheFilter) {
  // The answer is scripted before the screen exists, so it is ready when the catalog is first
  // requested.
  answerNext("tolmi_list_essay_catalog", browserCatalog());
  ScreenHost host(Brightness::light, "en", QSize(1000, 900));
  auto* screen = host.place(new EssaysBrowserScreen(browser));
  // Both conditions are needed: loading can be false before the first load has begun, and
  // loadedOnce alone does not say that a later load is over.
  ASSERT_TRUE(spinUntil([&] { return !browser->state().loading && browser->loadedOnce(); }));
  testing::settleEvents();
  EXPECT_EQ(screen->page(), EssaysBrowserScreen::Page::subjects);
  auto* grid = screen->findChild<SubjectGrid*>();
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->tiles().size(), 2u);
  host.save(QStringLiteral("essay_browser_subjects_light.png"));

  QTest::mouseClick(grid->tiles()[0], Qt::LeftButton);
  testing::settleEvents();
  ASSERT_EQ(screen->page(), EssaysBrowserScreen::Page::subject);
  EXPECT_EQ(browser->state().selectedSubject, QStringLiteral("biology"));
  // Looks the cards up anew at each call, since the screen may rebuild them, and counts only those
  // visible within the screen so that a hidden page's cards are left out.
  auto folderCards = [&] {
    QList<QAbstractButton*> out;
    for (auto* b : screen->findChildren<QAbstractButton*>(QStringLiteral("essay-folder-card"))) {
      if (b->isVisibleTo(screen)) {
        out.append(b);
      }
    }
    return out;
  };
  // One card stands for both grouped sets, because " Unit 1: Cells " is trimmed before grouping.
  ASSERT_EQ(folderCards().size(), 1);
  host.save(QStringLiteral("essay_browser_subject_light.png"));

  browser->setEssayStatusFilter(EssayStatusFilter::inProgress);
  testing::settleEvents();
  // The folder stays because set 7 inside it is in progress, although set 11 is completed.
  ASSERT_EQ(folderCards().size(), 1);
  QTest::mouseClick(folderCards()[0], Qt::LeftButton);
  testing::settleEvents();
  ASSERT_EQ(screen->page(), EssaysBrowserScreen::Page::folder);
  EXPECT_EQ(browser->state().selectedGroup, QStringLiteral("Unit 1: Cells"));
  auto sets = screen->findChildren<QAbstractButton*>(QStringLiteral("essay-set-card"));
  ASSERT_EQ(sets.size(), 1) << "the in-progress filter still applies";
  host.save(QStringLiteral("essay_browser_folder_light.png"));
  QTest::mouseClick(sets[0], Qt::LeftButton);
  // Asserted because calling back() on an empty list is undefined.
  ASSERT_FALSE(host.navigator.visits.empty());
  // The address carries the set id in its path and the title and subject in its query, where the
  // space in the title is written as a plus sign.
  EXPECT_EQ(host.navigator.visits.back(),
            QStringLiteral("/essays/set/7?title=Cell+Biology&subject=biology"));

  auto* back = screen->findChild<QAbstractButton*>(QStringLiteral("essay-back-link"));
  ASSERT_NE(back, nullptr);
  // Going back from a folder ends at its subject, not at the list of subjects, and must leave the
  // status filter alone.
  back->click();
  testing::settleEvents();
  EXPECT_EQ(screen->page(), EssaysBrowserScreen::Page::subject);
  EXPECT_EQ(browser->state().statusFilter, EssayStatusFilter::inProgress) << "kept";

  browser->setEssaySearchText(QStringLiteral("zzz"));
  testing::settleEvents();
  auto* box = screen->findChild<EssayMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->title(), QStringLiteral("No essay sets match your filter."));
  host.save(QStringLiteral("essay_browser_empty_filter_light.png"));

  // The link is searched for again, since the page has changed since the last find. This second
  // step back leaves the subject and clears both the status filter and the search text.
  screen->findChild<QAbstractButton*>(QStringLiteral("essay-back-link"))->click();
  testing::settleEvents();
  EXPECT_EQ(screen->page(), EssaysBrowserScreen::Page::subjects);
  EXPECT_EQ(browser->state().statusFilter, EssayStatusFilter::all) << "reset";
  EXPECT_TRUE(screen->searchBox()->edit()->text().isEmpty());
}

// The raw string leaves both backslashes for the JSON parser, which reads each pair as one, so the
// question text holds a single backslash before Psi and times.
BackendJson savedLists() {
  return BackendJson::parse(R"({"flagged":[
      {"question_id":701,"essay_id":7,"essay_title":"Cell Biology","subject":"biology",
       "question_text":"Describe the **plant cell**.","score_ratio":0.625},
      {"question_id":340,"essay_id":12,"essay_title":"Cell Biology","subject":"zoology",
       "question_text":"Name the parts of $\\Psi$."},
      {"question_id":801,"essay_id":8,"essay_title":"Genetics Basics","subject":"biology",
       "question_text":"A cross $Tt \\times Tt$."}],
    "needs_review":[]})");
}

TEST_F(EssayScreensTest, SavedListsSwitchWithTheirChipsAndOpenThePrompt) {
  answerNext("tolmi_list_saved_essays", savedLists());
  waitForTask(browser->loadEssayBrowser(true));
  // The screen asks for the lists again as it opens: that call gets the same lists, and the
  // checks start once its answer is in (the backend's own empty lists could land mid-test).
  answerNext("tolmi_list_saved_essays", savedLists());
  // The listener is added before the screen is created, so the refresh the screen starts on
  // opening cannot be missed.
  int published = 0;
  const ListenerId counting = browser->addListener([&published] { ++published; });
  ScreenHost host(Brightness::dark, "en", QSize(700, 900));
  auto* screen = host.place(new SavedEssaysScreen(QStringLiteral("other"), browser));
  const bool refreshed = spinUntil([&] { return published > 0; });
  // Removed before the assertion below, because a failed ASSERT returns from the test and the
  // listener would be left holding a reference to the dead local counter.
  browser->removeListener(counting);
  ASSERT_TRUE(refreshed) << "the screen's own refresh of the lists";
  // The screen was opened with the kind "other", which is not a known list, and falls back to
  // flagged.
  EXPECT_EQ(screen->kind(), QStringLiteral("flagged"));
  ASSERT_EQ(screen->shownItems().size(), 3u);
  EXPECT_EQ(screen->itemLabel(screen->shownItems()[0]), QStringLiteral("Biology • Cell Biology"));
  EXPECT_EQ(screen->itemLabel(screen->shownItems()[1]), QStringLiteral("Cell Biology"));
  auto* percent = screen->findChild<QLabel*>(QStringLiteral("saved-essay-percent"));
  ASSERT_NE(percent, nullptr);
  // The ratio 0.625 is 62.5 percent and is rounded to 63; cutting it off would show 62.
  EXPECT_EQ(percent->text(), QStringLiteral("63%"));
  auto* chip = screen->findChild<SelectChip*>(QStringLiteral("saved-essays-chip-needs-review"));
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->text(), QStringLiteral("Needs Review (0)"));
  // Saving the picture runs the event loop, where the screen may render its lists and chips
  // again: keep a copy of the item and find the chip anew.
  const SavedEssayItem second = screen->shownItems()[1];
  host.save(QStringLiteral("essay_saved_items_dark.png"));
  chip = screen->findChild<SelectChip*>(QStringLiteral("saved-essays-chip-needs-review"));
  ASSERT_NE(chip, nullptr);
  screen->openItem(second);
  // Opening a saved item adds questionId to the address, so the player can start at that prompt;
  // the browser's address for a whole set has none.
  EXPECT_EQ(host.navigator.visits.back(),
            QStringLiteral("/essays/set/12?questionId=340&title=Cell+Biology&subject=zoology"));

  chip->click();
  testing::settleEvents();
  EXPECT_EQ(screen->kind(), QStringLiteral("needs-review"));
  auto* empty = screen->findChild<QLabel*>(QStringLiteral("saved-essays-empty"));
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->text().startsWith(QStringLiteral("Great job")));
  host.save(QStringLiteral("essay_saved_items_review_dark.png"));
}

// Sends the enter event straight to the widget, so hovering does not depend on where the real
// mouse pointer is. sendEvent delivers before it returns, so the event can live on the stack.
void hoverWidget(QWidget& w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w.mapToGlobal(QPointF(5, 5)));
  QCoreApplication::sendEvent(&w, &e);
}

// Pictures of every screen state in both themes and in Arabic, for a person to look at.
TEST_F(EssayScreensTest, Pictures) {
  ReducedMotion motion(false);
  // The tag goes into each file name, so the three looks do not overwrite one another's pictures.
  const struct {
    Brightness brightness;
    const char* lang;
    QString tag;
  } looks[] = {{Brightness::light, "en", QStringLiteral("light")},
               {Brightness::dark, "en", QStringLiteral("dark")},
               {Brightness::dark, "ar", QStringLiteral("ar_dark")}};
  QImage big(2400, 1800, QImage::Format_RGB32);
  big.fill(QColor(200, 190, 170));
  QByteArray bigJpeg;
  {
    // The inner block ends the writer and the buffer before bigJpeg is extended below, as the
    // buffer works directly on that byte array.
    QBuffer buffer(&bigJpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    writer.write(big);
  }
  // A single colour compresses well even at quality 100, so zero bytes after the picture data make
  // the file bigger. JPEG decoders stop at the end-of-image marker, so the picture still opens.
  bigJpeg.append(QByteArray(300'000, '\0'));
  int round = 0;
  for (const auto& look : looks) {
    const QString tag = look.tag;
    ++round;
    {
      // Loading: a store that has no copy yet.
      store = makeStore();
      ScreenHost host(look.brightness, look.lang, QSize(900, 1300));
      // The screen is set up by hand instead of through place, which settles events and could let
      // the loading finish before its picture is taken.
      auto* screen = new EssayPlayerScreen(7, 701, services());
      screen->setParent(&host);
      screen->setGeometry(host.rect());
      screen->show();
      // The loading picture is skipped if the prompt is already there, since the load may finish
      // early.
      if (screen->view() == EssayPlayerScreen::View::loading) {
        testing::saveScreenshot(&host, QStringLiteral("essay_player_loading_%1.png").arg(tag));
      }
      // From here on the host owns the screen and deletes it at the end of the block.
      host.screen = screen;
      ASSERT_TRUE(spinUntil([&] { return screen->view() == EssayPlayerScreen::View::prompt; }));
      testing::settleEvents(20);
      host.save(QStringLiteral("essay_player_prompt_image_%1.png").arg(tag));

      EssayAnswerComposer* composer = screen->composer();
      screen->scrollArea()->ensureWidgetVisible(composer->submitButton(), 0, 40);
      // The task is kept but not waited for, so that the optimizing state can be checked and
      // pictured while the work is under way.
      auto preparing = composer->prepareEssayPhoto(bigJpeg, QStringLiteral("IMG_2041.JPG"));
      EXPECT_TRUE(composer->optimizing());
      EXPECT_EQ(composer->attachButton()->text(), QStringLiteral("Optimizing Photo…"));
      testing::saveScreenshot(&host, QStringLiteral("essay_player_optimizing_%1.png").arg(tag));
      ASSERT_TRUE(spinUntil([&] { return !composer->optimizing(); }));
      testing::settleEvents();
      ASSERT_TRUE(screen->state().attachedImage.has_value());
      EXPECT_TRUE(composer->photoSizeLabel()->text().contains(QStringLiteral("optimized from")));
      composer->editor()->setPlainText(
          QStringLiteral("The plant cell has a cell wall, chloroplasts for photosynthesis, a "
                         "large vacuole and a nucleus that holds the DNA."));
      host.save(QStringLiteral("essay_player_photo_attached_%1.png").arg(tag));
      // Scrolls to the button again, since the attached photo and the new text can change the
      // page's layout.
      screen->scrollArea()->ensureWidgetVisible(composer->submitButton(), 0, 40);
      composer->submitButton()->click();
      testing::saveScreenshot(&host, QStringLiteral("essay_player_grading_%1.png").arg(tag));
      ASSERT_TRUE(spinUntil([&] { return !screen->state().submitting; }));
      // Each look grades one more answer to prompt 701 on the same backend, so round 1 shows one
      // card, round 2 two and round 3 three, even though the store is new each time.
      ASSERT_EQ(screen->attemptCards().size(), std::size_t(round));
      EssayAttemptCard* card = screen->attemptCards()[0];
      // Accepts a failed photo as well as a loaded one; the wait only keeps a half-loaded card out
      // of the picture.
      ASSERT_TRUE(
          spinUntil([&] { return card->photoStatus() != EssayAttemptCard::PhotoStatus::loading; }));
      testing::settleEvents(20);
      // The window grows from 1300 to 2600 pixels to fit more of the graded page. The screen's
      // geometry was set by hand, so it is set again to match.
      host.resize(900, 2600);
      screen->setGeometry(host.rect());
      testing::settleEvents(20);
      host.save(QStringLiteral("essay_player_graded_%1.png").arg(tag));
    }
    {
      answerNext("tolmi_list_essay_catalog", browserCatalog());
      // Each look gets its own controller, so the subject, folder, filter and search text of the
      // look before do not carry over.
      auto shown = std::make_shared<EssayBrowserController>(store, grader);
      ScreenHost host(look.brightness, look.lang, QSize(1000, 800));
      auto* screen = host.place(new EssaysBrowserScreen(shown));
      ASSERT_TRUE(spinUntil([&] { return shown->loadedOnce() && !shown->state().loading; }));
      testing::settleEvents(10);
      host.save(QStringLiteral("essay_browser_subjects_%1.png").arg(tag));
      shown->selectEssaySubject(QStringLiteral("biology"));
      testing::settleEvents(10);
      host.save(QStringLiteral("essay_browser_subject_%1.png").arg(tag));
      shown->selectEssayFolder(QStringLiteral("Unit 1: Cells"));
      testing::settleEvents(10);
      host.save(QStringLiteral("essay_browser_folder_%1.png").arg(tag));
      // The only completed set is 11, and its title does not contain genetics, so nothing matches.
      // With the selection cleared the page is still the subject page, because a filter and a
      // search are active.
      shown->clearEssayBrowserSelection();
      shown->setEssayStatusFilter(EssayStatusFilter::completed);
      shown->setEssaySearchText(QStringLiteral("genetics"));
      testing::settleEvents(10);
      host.save(QStringLiteral("essay_browser_empty_filter_%1.png").arg(tag));
      EXPECT_EQ(screen->page(), EssaysBrowserScreen::Page::subject);
      shown->dispose();
    }
    {
      auto shown = std::make_shared<EssayBrowserController>(store, grader);
      // A refresh the player started may take the scripted answer first: ask again then.
      for (int attempt = 0; attempt < 3 && shown->state().savedLists.flagged.size() != 3;
           ++attempt) {
        // The fixture's own browser may still be reloading after the grading. Waiting until it is
        // idle keeps it from using up the answer scripted on the next line.
        ASSERT_TRUE(spinUntil([&] { return !browser->state().loading; }));
        answerNext("tolmi_list_saved_essays", savedLists());
        waitForTask(shown->refreshSavedEssayList());
      }
      EXPECT_EQ(shown->state().savedLists.flagged.size(), 3u);
      ScreenHost host(look.brightness, look.lang, QSize(700, 800));
      auto* screen = host.place(new SavedEssaysScreen(QStringLiteral("flagged"), shown));
      testing::settleEvents(20);
      host.save(QStringLiteral("essay_saved_flagged_%1.png").arg(tag));
      screen->setKind(QStringLiteral("needs-review"));
      host.save(QStringLiteral("essay_saved_review_%1.png").arg(tag));
      shown->dispose();
    }
    {
      ScreenHost host(look.brightness, look.lang, QSize(260, 90));
      // The host is the button's parent and host.screen stays null, so Qt deletes the button with
      // its parent and the host's destructor deletes nothing itself.
      auto* button = new WhatsNewCtaButton(QStringLiteral("Explore Essays"), {}, &host);
      button->setGeometry(20, 20, 220, 48);
      button->show();
      hoverWidget(*button);
      testing::settleEvents();
      // Jumps the animation to its end instead of waiting in real time, so the arrow has its full
      // shift both for the check and in the picture.
      if (auto* animation = button->arrowAnimation()->animation()) {
        animation->setCurrentTime(animation->duration());
      }
      EXPECT_DOUBLE_EQ(button->arrowShift(), WhatsNewCtaButton::kArrowShift);
      host.save(QStringLiteral("essay_cta_hovered_%1.png").arg(tag));
    }
  }
}

}  // namespace
}  // namespace lumora::essays
