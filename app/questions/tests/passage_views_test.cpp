// The reading-passage views: the panel's size control, its direction and notices, the
// figures and their gallery, the split view's widths and divider, the narrow bar and the
// sheet, and the player laying a passage test out with them (pictures of each).

#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/content/view/rich_content_text.h"
#include "app/questions/passages/passage_figures.h"
#include "app/questions/passages/passage_panel.h"
#include "app/questions/passages/passage_split_view.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/questions/tests/player_test_support.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/draggable_sheet.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// Builds the same title and text on each call, so two results differ only in the size. The
// callback keeps the raw pointer, so the vector must outlive the panel made from these inputs.
PassagePanelInputs panelInputs(std::vector<double>* reported, double size = 15.5) {
  PassagePanelInputs in;
  in.title = QStringLiteral("The Pendulum Clock");
  in.text = QStringLiteral("<p>Huygens built the first pendulum clock in 1656.</p>");
  in.fontSize = size;
  in.onFontSizeChanged = [reported](double s) { reported->push_back(s); };
  return in;
}

TEST(PassagePanelTest, SizeStepsAreClampedAndReportedOnce) {
  registerAppFonts();
  std::vector<double> reported;
  PassagePanel panel(panelInputs(&reported));
  PassageSizeControl* control = panel.sizeControl();
  // Five clicks give four reports. From 15.5 in steps of 1.5 the size goes 17, 18.5, 20, 21.5. The
  // fourth click reaches the upper limit and disables the button, so the fifth changes nothing and
  // reports nothing.
  for (int i = 0; i < 5; ++i) {
    QTest::mouseClick(control->increaseButton(), Qt::LeftButton);
  }
  EXPECT_EQ(reported, (std::vector<double>{17, 18.5, 20, 21.5}));
  EXPECT_FALSE(control->increaseButton()->isEnabled());
  EXPECT_TRUE(control->decreaseButton()->isEnabled());
  EXPECT_EQ(control->increaseButton()->toolTip(), QStringLiteral("Increase passage text size"));

  // Both panels report into one vector, so the first panel's entries have to go before the second
  // is checked.
  reported.clear();
  PassagePanel down(panelInputs(&reported));
  // The steps also go through the method directly, without a button that could block them. 15.5
  // drops to 14, the next step would give 12.5 and is held at 13.5, and the last two leave the
  // size unchanged and so are not reported.
  for (int i = 0; i < 4; ++i) {
    down.changePassageFontSize(-kPassageFontStep);
  }
  EXPECT_EQ(reported, (std::vector<double>{14, 13.5}));
  EXPECT_FALSE(down.sizeControl()->decreaseButton()->isEnabled());

  // A starting size outside the range is clamped on construction: 25 becomes 21.5 and 10 becomes
  // 13.5. The button state follows the clamped value.
  PassagePanel big(panelInputs(&reported, 25));
  EXPECT_DOUBLE_EQ(big.fontSize(), 21.5);
  EXPECT_FALSE(big.sizeControl()->increaseButton()->isEnabled());
  PassagePanel small(panelInputs(&reported, 10));
  EXPECT_DOUBLE_EQ(small.fontSize(), 13.5);

  // An unchanged description keeps the chosen size and the content view.
  PassagePanel kept(panelInputs(&reported));
  kept.changePassageFontSize(kPassageFontStep);
  RichContentText* text = kept.textView();
  // The build count is taken after the size change, so the later comparison measures only what
  // setInputs does.
  const int builds = text->buildCount();
  kept.setInputs(panelInputs(&reported));
  EXPECT_DOUBLE_EQ(kept.fontSize(), 17);
  EXPECT_EQ(kept.textView()->buildCount(), builds);
  // The described size moves from 15.5 to 20, so it replaces the 17 the reader had chosen. Only a
  // changed description overrides that choice.
  kept.setInputs(panelInputs(&reported, 20));
  EXPECT_DOUBLE_EQ(kept.fontSize(), 20);
}

TEST(PassagePanelTest, DirectionNoticeBadgesAndFigures) {
  std::vector<double> reported;
  PassagePanelInputs empty = panelInputs(&reported);
  // Markup that holds nothing but blanks and a line break counts as no text, which is what brings
  // up the notice when there are no figures either.
  empty.text = QStringLiteral("<p> </p>\n\n<br>");
  // With no letters in the body, the Arabic title alone decides the direction, and the title font
  // follows it.
  empty.title = QString::fromUtf8("ساعة البندول");
  empty.source = QStringLiteral("   ");
  PassagePanel arabic(empty);
  EXPECT_EQ(arabic.direction(), PassageDirection::rightToLeft);
  EXPECT_EQ(arabic.titleLabel()->font().family(), QStringLiteral("Cairo"));
  ASSERT_NE(arabic.notice(), nullptr);
  EXPECT_EQ(arabic.figureStrip(), nullptr);
  EXPECT_TRUE(arabic.sourceBadge()->isHidden());

  // The copy keeps the blank text, the Arabic title and the blank source. The figures are
  // therefore the only reason the notice goes away.
  PassagePanelInputs figures = empty;
  figures.figureUrls = {
      QStringLiteral("https://127.0.0.1:1/a.png"), QStringLiteral("https://127.0.0.1:1/b.png"),
      QStringLiteral("https://127.0.0.1:1/c.png"), QStringLiteral("https://127.0.0.1:1/d.png")};
  // The padding around the source is trimmed before it is shown. The blank source above trims to
  // nothing, and its badge stays hidden.
  figures.source = QStringLiteral(" Science Digest ");
  PassagePanel withFigures(figures);
  EXPECT_EQ(withFigures.notice(), nullptr) << "never the notice and figures together";
  ASSERT_NE(withFigures.figureStrip(), nullptr);
  EXPECT_EQ(withFigures.figureStrip()->cards().size(), 4u);
  // Only the end of the badge text is compared, so the test fixes the count of four and leaves the
  // wording before it free.
  EXPECT_TRUE(withFigures.figureCountBadge()->text().endsWith(QStringLiteral("4")));
  EXPECT_EQ(withFigures.sourceBadge()->text(), QStringLiteral("Science Digest"));

  PassagePanelInputs mixed = panelInputs(&reported);
  // The body has four Latin and four Arabic letters. Together with the English title this must not
  // turn the panel right to left.
  mixed.text = QString::fromUtf8("abcd أبجد");
  PassagePanel even(mixed);
  EXPECT_EQ(even.direction(), PassageDirection::leftToRight) << "as many Latin as Arabic letters";
  EXPECT_EQ(even.titleLabel()->font().family(), QStringLiteral("Bricolage Grotesque"));
}

TEST(PassageFiguresTest, LabelsAndGalleryCounter) {
  // The index counts from 0 and the label from 1, so index 1 of 3 reads as figure 2. A lone figure
  // gets a label without numbers.
  EXPECT_EQ(passageFigureLabel(0, 1), QStringLiteral("PASSAGE FIGURE"));
  EXPECT_EQ(passageFigureLabel(1, 3), QStringLiteral("FIGURE 2 OF 3"));
  EXPECT_EQ(passageFigureLabel(2, 3), QStringLiteral("FIGURE 3 OF 3"));

  const std::vector<QString> three = {QStringLiteral("https://127.0.0.1:1/a.png"),
                                      QStringLiteral("https://127.0.0.1:1/b.png"),
                                      QStringLiteral("https://127.0.0.1:1/c.png")};
  // Starting at the middle of three figures leaves a neighbour on either side, so both buttons
  // must be enabled.
  PassageFigureGallery gallery(three, 1);
  gallery.resize(800, 600);
  gallery.show();
  EXPECT_EQ(gallery.counter()->text(), QStringLiteral("Figure 2 / 3"));
  EXPECT_TRUE(gallery.previousButton()->isEnabled());
  EXPECT_TRUE(gallery.nextButton()->isEnabled());
  // The image is set by hand, so the zoom works on a picture of known size and does not wait for a
  // download.
  gallery.view()->setImage(QImage(QSize(400, 300), QImage::Format_ARGB32));
  // The zoom moves the scale away from the fitted one. Without it, the check after the next click
  // would hold even if moving on did not reset the scale.
  gallery.view()->zoomBy(3, QPointF(400, 300));
  QTest::mouseClick(gallery.nextButton(), Qt::LeftButton);
  EXPECT_EQ(gallery.index(), 2);
  EXPECT_EQ(gallery.counter()->text(), QStringLiteral("Figure 3 / 3"));
  EXPECT_FALSE(gallery.nextButton()->isEnabled());
  EXPECT_DOUBLE_EQ(gallery.view()->scale(), gallery.view()->fitScale())
      << "the next figure starts fitted";
  // The first figure is reached by index here, not by a click, and the buttons must be updated on
  // that path too.
  gallery.setIndex(0);
  EXPECT_FALSE(gallery.previousButton()->isEnabled());

  // With one figure there is nowhere to go, so the counter and both arrows are hidden, not merely
  // disabled. The close button has to stay as the way out.
  PassageFigureGallery single({three[0]}, 0);
  EXPECT_TRUE(single.counter()->isHidden());
  EXPECT_TRUE(single.previousButton()->isHidden());
  EXPECT_TRUE(single.nextButton()->isHidden());
  EXPECT_FALSE(single.closeButton()->isHidden());
}

TEST(PassageSplitTest, WidthsDividerAndDirection) {
  // The wide layout starts at exactly 768, the limit included; a fraction below it is already
  // narrow.
  EXPECT_TRUE(PassageSplitView::isWide(768));
  EXPECT_FALSE(PassageSplitView::isWide(767.9));
  // The fraction applies to the content width, not the full width. Of 1000, 990 is shared out:
  // 0.48 of 990 is 475.2 for the passage, and the remaining 514.8 goes to the question.
  EXPECT_DOUBLE_EQ(PassageSplitView::passageWidth(1000, 0.48), 475.2);
  EXPECT_DOUBLE_EQ(PassageSplitView::contentWidth(1000) - 475.2, 514.8);
  // Drags far beyond either edge show the limits of the fraction: at most 0.65 and at least 0.32.
  EXPECT_DOUBLE_EQ(PassageSplitView::draggedFraction(0.48, 5000, 1000, false), 0.65);
  EXPECT_DOUBLE_EQ(PassageSplitView::draggedFraction(0.48, -5000, 1000, false), 0.32);
  // A drag is divided by the content width: 99 / 990 is 0.1, so 0.48 becomes 0.58. Right to left
  // the same drag is subtracted and gives 0.38. The tolerance absorbs floating-point rounding.
  EXPECT_NEAR(PassageSplitView::draggedFraction(0.48, 99, 1000, false), 0.58, 1e-12);
  EXPECT_NEAR(PassageSplitView::draggedFraction(0.48, 99, 1000, true), 0.38, 1e-12)
      << "right to left, a drag to the right narrows the passage";
}

// Makes a passage with one question and the given number of figures, each with its own URL. No
// passage size is set, so the view starts from its own default.
PassageSplitInputs splitInputs(int figures) {
  PassageSplitInputs in;
  in.passageTitle = QStringLiteral("The Pendulum Clock");
  in.passageText = QStringLiteral("<p>Huygens built the first pendulum clock in 1656.</p>");
  for (int i = 0; i < figures; ++i) {
    in.figureUrls.push_back(QStringLiteral("https://127.0.0.1:1/f%1.png").arg(i));
  }
  in.question.question.id = QStringLiteral("p1");
  in.question.question.questionText = QStringLiteral("Who built it?");
  return in;
}

TEST(PassageSplitTest, LayoutsBarSheetAndItsOffset) {
  registerAppFonts();
  ReducedMotion reduced(true);
  QWidget window;
  window.resize(1000, 800);
  window.show();
  // The window is the parent and deletes the view, so the test holds a plain pointer. There is no
  // layout, which is why each size is set through setGeometry.
  auto* view = new PassageSplitView(splitInputs(0), &window);
  view->setGeometry(0, 0, 1000, 800);
  view->show();
  EXPECT_TRUE(view->wide());
  // The computed width of 475.2 ends up as 475 whole pixels.
  EXPECT_EQ(view->passagePanel()->width(), 475);
  view->dragDivider(5000);
  EXPECT_DOUBLE_EQ(view->splitFraction(), 0.65);
  // The view takes its direction from the window. The same 99 pixels to the right now lower the
  // fraction by 0.1, from the 0.65 reached above to 0.55, and the two panes change sides.
  window.setLayoutDirection(Qt::RightToLeft);
  view->dragDivider(99);
  EXPECT_NEAR(view->splitFraction(), 0.55, 1e-12);
  EXPECT_GT(view->passagePanel()->x(), view->questionPane()->x()) << "the passage on the right";
  window.setLayoutDirection(Qt::LeftToRight);

  // One pixel under the limit switches to the narrow layout. The passage column is hidden but not
  // destroyed, and the button that opens the sheet takes its place.
  view->setGeometry(0, 0, 767, 800);
  EXPECT_FALSE(view->wide());
  EXPECT_TRUE(view->passagePanel()->isHidden());
  QAbstractButton* read = view->readPassageButton();
  EXPECT_EQ(read->objectName(), QStringLiteral("urt-read-passage-button"));
  EXPECT_FALSE(read->isHidden());

  // A size chosen in the sheet reaches the wide column.
  ModalOverlay* sheet = view->openPassageSheet();
  ASSERT_NE(view->sheetPanel(), nullptr);
  // One step from the default 15.5 gives 17. The sheet has its own panel, so the size has to
  // travel through the view to the hidden column; otherwise it would jump back when the window
  // widens.
  view->sheetPanel()->changePassageFontSize(kPassageFontStep);
  EXPECT_DOUBLE_EQ(view->passageFontSize(), 17);
  EXPECT_DOUBLE_EQ(view->passagePanel()->fontSize(), 17);
  sheet->dismiss();
  // Lets the event loop run so that the dismissal can finish before the offset is read.
  QTest::qWait(5);
  EXPECT_DOUBLE_EQ(view->sheetOffset(), 0) << "an offset of 0 is never restored";
}

TEST(PassageSplitTest, SheetReopensAtItsOffset) {
  ReducedMotion reduced(true);
  QWidget window;
  window.resize(600, 700);
  window.show();
  PassageSplitInputs in = splitInputs(2);
  QString longText;
  // Sixty paragraphs make the passage much taller than the sheet, so there is something to scroll.
  for (int i = 0; i < 60; ++i) {
    longText += QStringLiteral("<p>Paragraph %1 of the passage about clocks and time.</p>").arg(i);
  }
  in.passageText = longText;
  auto* view = new PassageSplitView(in, &window);
  view->setGeometry(window.rect());
  view->show();
  view->openPassageSheet();
  QScrollBar* bar = view->sheetPanel()->scrollArea()->verticalScrollBar();
  // The scroll range exists only after layout. Setting 240 earlier would be cut down to the
  // current maximum, so the test waits until the range is clearly larger.
  ASSERT_TRUE(spinUntil([&] { return bar->maximum() > 300; }));
  bar->setValue(240);
  // The offset is recorded while the sheet is still open, at the moment of scrolling, not when it
  // closes.
  EXPECT_DOUBLE_EQ(view->sheetOffset(), 240);
  view->sheetOverlay()->dismiss();
  // The overlay pointer becomes null once the sheet is gone. Reopening waits for that, so the
  // second call cannot meet the first sheet.
  ASSERT_TRUE(spinUntil([&] { return view->sheetOverlay() == nullptr; }));
  view->openPassageSheet();
  // The bar is fetched again because the first one belongs to the closed sheet. The restored value
  // may arrive only after layout, hence the wait.
  QScrollBar* again = view->sheetPanel()->scrollArea()->verticalScrollBar();
  ASSERT_TRUE(spinUntil([&] { return again->value() == 240; }));
  auto* sheet = view->sheetOverlay()->findChild<DraggableSheet*>();
  ASSERT_NE(sheet, nullptr);
  EXPECT_DOUBLE_EQ(sheet->extent(), 0.82);
}

// Fixture with one passage test of two questions, served by the fake backend, and a helper that
// opens it in the player.
class PassagePlayerTest : public QuestionBankFixture {
 public:
  void SetUp() override {
    registerAppFonts();
    // The doubled backslashes in this raw string are JSON escapes, so the parsed formula has
    // single ones. The questions are worth 1 and 2 points, which lets the result check tell points
    // from a count of questions.
    rpc->answer(QStringLiteral("get_urt_questions_json"), BackendJson::parse(R"({
      "urt": {"id": 55, "title": "The Pendulum Clock", "source": "Adapted from Science Digest",
              "passage_text": "<p>In 1656 Christiaan Huygens built the first <b>pendulum clock</b>. Its period depends on the length $L$ of the pendulum: $T = 2\\pi\\sqrt{L/g}$.</p><p>Clocks of this kind kept time to within fifteen seconds a day, a great advance over earlier clocks, which could drift by a quarter of an hour.</p><p>Over the following centuries the design was refined: temperature-compensated pendulums, escapements with less friction, and cases that kept out draughts.</p>"},
      "questions": [
        {"question_id": "u1", "question_text": "When was the first pendulum clock built?", "points": 1,
         "options": [{"id": "u1a", "option_text": "1656", "is_correct": true},
                     {"id": "u1b", "option_text": "1700", "is_correct": false},
                     {"id": "u1c", "option_text": "1600", "is_correct": false}]},
        {"question_id": "u2", "question_text": "What does the period depend on?", "points": 2,
         "options": [{"id": "u2a", "option_text": "The length", "is_correct": true},
                     {"id": "u2b", "option_text": "The mass", "is_correct": false}]}]})"));
    openScope();
  }

  // Opens test 55 as a passage test, without a companion and without a handed-over test, so the
  // content comes from the backend answer above. The host is the screen's parent and deletes it
  // with itself.
  std::unique_ptr<PlayerHost> open(Brightness b, const char* lang, QSize size) {
    TestPlayerArgs args;
    args.testId = QStringLiteral("55");
    args.title = QStringLiteral("Reading: Clocks");
    args.subject = QStringLiteral("physics");
    args.isUrt = true;
    auto host = std::make_unique<PlayerHost>(b, lang, size);
    host->screen =
        new PracticeTestPlayerScreen(args, std::nullopt, session(args), nullptr, host.get());
    host->place();
    return host;
  }
};

TEST_F(PassagePlayerTest, TakesAPassageTestAndPictures) {
  ReducedMotion reduced(true);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    auto h = open(b, "en", QSize(1100, 760));
    ASSERT_TRUE(
        spinUntil([&] { return h->screen->view() == PracticeTestPlayerScreen::View::question; }));
    h->settle();
    // The view and its passage column are remembered by address, to show below that moving to
    // another question keeps both. Rebuilding them would lose the reader's place and the divider.
    PassageSplitView* split = h->screen->splitView();
    ASSERT_NE(split, nullptr);
    EXPECT_FALSE(h->screen->urtBadge()->isHidden());
    EXPECT_TRUE(split->wide());
    h->screen->controller().selectAnswerChoice(QStringLiteral("u1a"));
    waitForTask(h->screen->checkAnswer());
    h->save(QStringLiteral("passage-wide-%1.png").arg(theme));
    PassagePanel* column = split->passagePanel();
    waitForTask(h->screen->controller().goToNextQuestion());
    EXPECT_EQ(h->screen->splitView(), split) << "the split view stays for the whole test";
    EXPECT_EQ(split->passagePanel(), column);

    // A width of 600 is under the 768 limit, so the same split view changes its layout in place.
    h->resize(QSize(600, 820));
    EXPECT_FALSE(split->wide());
    h->save(QStringLiteral("passage-narrow-%1.png").arg(theme));
    split->openPassageSheet();
    h->save(QStringLiteral("passage-sheet-%1.png").arg(theme));
    split->sheetOverlay()->dismiss();
    h->settle();
    // Finishing the test once is enough, so only the light round does it. The first answer is
    // already graded, and this adds the second.
    if (b == Brightness::light) {
      waitForTask(h->screen->controller().goToQuestion(1));
      h->screen->controller().selectAnswerChoice(QStringLiteral("u2a"));
      waitForTask(h->screen->checkAnswer());
      h->screen->controller().finishTestSession();
      ASSERT_TRUE(spinUntil([&] { return h->resultDialog() != nullptr; }));
      // Two right answers out of two questions. Counted in points it would be 3 of 3.
      EXPECT_EQ(h->resultDialog()->figure(0)->text(), QStringLiteral("2 / 2"));
    }
  }
  // The interface in Arabic: the header and the bar mirror, the English passage stays left to
  // right.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    auto ar = open(b, "ar", QSize(1100, 760));
    ASSERT_TRUE(
        spinUntil([&] { return ar->screen->view() == PracticeTestPlayerScreen::View::question; }));
    ar->settle();
    // In a left-to-right window the passage column is on the left. A start beyond 100 pixels shows
    // that it moved to the right side.
    EXPECT_GT(ar->screen->splitView()->passagePanel()->x(), 100);
    ar->save(QStringLiteral("passage-arabic-%1.png")
                 .arg(b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark")));
  }
}

TEST(PassageGalleryPictures, GalleryAndGate) {
  registerAppFonts();
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::light ? QStringLiteral("light") : QStringLiteral("dark");
    const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                             QDir::tempPath() + QStringLiteral("/lumora-shots"));
    // Saving an image does not create missing folders, so the folder is made first. It comes from
    // the environment variable, or else lies under the temporary directory.
    QDir().mkpath(out);
    QWidget window;
    setAppTheme(&window, buildAppTheme(b, QLocale(QStringLiteral("en"))));
    window.resize(900, 640);
    window.show();
    QImage figure(QSize(640, 360), QImage::Format_ARGB32);
    figure.fill(QColor(0xF5, 0xF0, 0xE6));
    {
      // The inner block ends the painter before the image is handed to the gallery; an image
      // should not be passed on while it is still being painted.
      QPainter p(&figure);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(QColor(0x33, 0x33, 0x33), 4));
      p.drawLine(320, 30, 420, 300);
      p.setBrush(QColor(0xB8, 0x5D, 0x00));
      p.drawEllipse(QPointF(420, 300), 26, 26);
    }
    ModalOverlay* overlay = openPassageFigureGallery(
        &window,
        {QStringLiteral("https://127.0.0.1:1/a.png"), QStringLiteral("https://127.0.0.1:1/b.png")},
        0);
    auto* gallery = overlay->findChild<PassageFigureGallery*>();
    // The drawn figure takes the place of a download, so the picture does not depend on the
    // network.
    gallery->view()->setImage(figure);
    QTest::qWait(20);
    EXPECT_TRUE(window.grab().save(
        QDir(out).filePath(QStringLiteral("passage-gallery-%1.png").arg(theme))));
    overlay->dismiss();

    // The gate is a window of its own, not a child of the one above, so it needs its own theme.
    // Its callback does nothing because only the look is captured.
    UrtUnavailableView gate([] {});
    setAppTheme(&gate, buildAppTheme(b, QLocale(QStringLiteral("en"))));
    gate.resize(900, 640);
    gate.show();
    QTest::qWait(5);
    EXPECT_TRUE(
        gate.grab().save(QDir(out).filePath(QStringLiteral("passage-gate-%1.png").arg(theme))));
  }
}

}  // namespace
}  // namespace lumora
