// The MCQ browser over its real controller: the local backend's subjects, folders and tests,
// the tab's re-tap and the shell's back step, the back links and what they keep, the search
// field following the state, the empty and error views, the split tabs, the location a card
// opens, the card grid's columns and the cards' numbers; pictures of every page.

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "app/data/subject_icon_cache.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/lists/mcq_browser_screen.h"
#include "app/questions/passages/urt_eligibility.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/questions/tests/screen_host.h"
#include "app/questions/views/test_cards.h"
#include "app/ui/list_views.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/rings.h"
#include "app/ui/styled_views.h"
#include "app/ui/subject_grid.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace mcq_browser_cases {

using namespace qbank_testing;

using BrowserHost = qbank_testing::ScreenHost;
using qbank_testing::themeName;

// Collects descendants at any depth. isVisibleTo asks whether a widget would show if root did, so
// the result does not depend on root itself being on screen. Widgets marked "dying" are skipped,
// since findChildren returns them until they are really deleted; a widget without the property
// reads as false and is kept.
template <class W>
std::vector<W*> visible(QWidget* root) {
  std::vector<W*> out;
  for (W* w : root->findChildren<W*>()) {
    if (w->isVisibleTo(root) && !w->property("dying").toBool()) {
      out.push_back(w);
    }
  }
  return out;
}

// An empty result means that no empty view is showing, which the tests use both as a check and as
// a condition to wait for.
QStringList emptyTitles(QWidget* root) {
  QStringList out;
  for (EmptyStateCard* card : visible<EmptyStateCard>(root)) {
    out.append(card->title());
  }
  return out;
}

// Section headers are recognised by object name and read through their accessible name, so this
// also pins what assistive tools are told.
QStringList sectionNames(QWidget* root) {
  QStringList out;
  for (QWidget* w : visible<QWidget>(root)) {
    if (w->objectName() == QLatin1String("mcq-section")) {
      out.append(w->accessibleName());
    }
  }
  return out;
}

// Returns the first visible match or null. A hidden widget counts as absent, so a null result
// checks what the user sees and not whether the widget exists.
template <class W>
W* named(QWidget* root, const QString& objectName) {
  for (W* w : visible<W>(root)) {
    if (w->objectName() == objectName) {
      return w;
    }
  }
  return nullptr;
}

// The lookups in this file may return null, so the pointer is checked here. A failed ASSERT leaves
// only this function: the calling test is marked as failed but runs on.
void click(QWidget* w) {
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The split comes before the group here, because these tests vary the split more often. The
// subject is fixed to physics, which is the value the card's location must carry.
TestListItem test(QString id, QString title, QString split = QStringLiteral("toc"),
                  std::optional<QString> group = std::nullopt) {
  TestListItem t;
  t.id = std::move(id);
  t.title = std::move(title);
  t.subject = QStringLiteral("physics");
  t.splitKey = std::move(split);
  t.groupName = std::move(group);
  t.questionCount = 8;
  return t;
}

StudentSubject subject(QString slug, QString name) {
  StudentSubject s;
  s.slug = std::move(slug);
  s.name = std::move(name);
  return s;
}

// The browser against the local backend: its subjects, the physics folders and tests.
class McqBrowserDevBackendTest : public qbank_testing::DevBackendScopeFixture {
 public:
  // Each test calls this itself, because the URT choice has to be known when the scope is built.
  // The base call must come first, as the controller is read from that scope.
  void start(bool urt) {
    DevBackendScopeFixture::start(urt);
    controller = scope->read(mcqBrowserProvider);
  }
  void TearDown() override {
    // Drops the fixture's reference before the scope it came from is closed.
    controller.reset();
    closeScope();
  }
  McqBrowserScreen* screenIn(BrowserHost& host) {
    auto* screen = host.place(new McqBrowserScreen(controller));
    // The subjects arrive asynchronously, so the screen is handed out only once a tile can be
    // clicked. EXPECT is used because a function that returns a value cannot hold an ASSERT.
    EXPECT_TRUE(spinUntil([&] { return !visible<SubjectShortcutTile>(screen).empty(); }));
    return screen;
  }
  // Matches by slug, which does not depend on the display name. Null means the tile is not
  // showing, and click reports that as a failure.
  SubjectShortcutTile* tileOf(QWidget* screen, const QString& slug) {
    for (SubjectShortcutTile* tile : visible<SubjectShortcutTile>(screen)) {
      if (tile->summary().subject.slug == slug) {
        return tile;
      }
    }
    return nullptr;
  }
  // Opens physics and waits for its folders.
  void openPhysics(McqBrowserScreen* screen) {
    click(tileOf(screen, QStringLiteral("physics")));
    // Both conditions are needed: the page can change before the tests have loaded, and a folder
    // clicked at that point would not exist yet.
    ASSERT_TRUE(spinUntil([&] {
      return screen->page() == McqBrowserScreen::Page::subject &&
             !visible<TestFolderTile>(screen).empty();
    }));
  }
  TestFolderTile* folderTile(QWidget* screen, const QString& name) {
    for (TestFolderTile* tile : visible<TestFolderTile>(screen)) {
      if (tile->folder().name == name) {
        return tile;
      }
    }
    return nullptr;
  }

  // Shared by every screen a test builds, so the selection, search and filters survive from one
  // host to the next unless they are reset.
  std::shared_ptr<McqBrowserController> controller;
  // A member rather than a local, so that it covers the whole test and every host built in it.
  ReducedMotion still{true};
};

TEST_F(McqBrowserDevBackendTest, PagesFollowTheStateTheTabAndTheShellBack) {
  start(true);
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    BrowserHost host(b);
    McqBrowserScreen* screen = screenIn(host);
    // The controller outlives the host, so the dark pass would otherwise begin with whatever the
    // light pass left behind.
    controller->resetMcqBrowserFilters();
    host.settle();
    EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subjects);
    host.save(QStringLiteral("mcq-subjects-%1.png").arg(themeName(b)));

    openPhysics(screen);
    // The split tabs appear because the test started with URT available; the scripted tests below
    // check the opposite case.
    EXPECT_TRUE(named<QWidget>(screen, QStringLiteral("tolmi-split-toc")));
    EXPECT_TRUE(named<QWidget>(screen, QStringLiteral("tolmi-split-urt")));
    EXPECT_EQ(sectionNames(screen),
              (QStringList{QStringLiteral("Topics & Folders"), QStringLiteral("Direct Tests")}));
    host.save(QStringLiteral("mcq-subject-%1.png").arg(themeName(b)));

    click(folderTile(screen, QStringLiteral("Mechanics")));
    host.settle();
    ASSERT_EQ(screen->page(), McqBrowserScreen::Page::folder);
    // The search box object still exists on the folder page, and only its visibility changes, so
    // it is asked directly and not looked up among the visible widgets.
    EXPECT_FALSE(screen->searchBox()->isVisibleTo(screen));
    for (TestBrowserTile* tile : visible<TestBrowserTile>(screen)) {
      EXPECT_EQ(tile->item().groupName, QStringLiteral("Mechanics"));
    }
    host.save(QStringLiteral("mcq-folder-%1.png").arg(themeName(b)));

    // One re-tap of the active tab from a folder: the subject list.
    controller->resetOnTabReselect();
    host.settle();
    EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subjects);

    // The shell's back: the subject's page first, then the list, then the shell's own step.
    openPhysics(screen);
    click(folderTile(screen, QStringLiteral("Mechanics")));
    // Checked without settling first: the page has to change within the click itself.
    ASSERT_EQ(screen->page(), McqBrowserScreen::Page::folder);
    // True means the browser used the step itself, and false leaves it to the shell. From a folder
    // that makes two true results, to the subject and to the list, and then a false one.
    EXPECT_TRUE(controller->handleBrowserBack());
    host.settle();
    EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subject);
    EXPECT_TRUE(controller->handleBrowserBack());
    EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subjects);
    EXPECT_FALSE(controller->handleBrowserBack());
  }

  // Arabic: the same page mirrored.
  BrowserHost arabic(Brightness::light, "ar");
  McqBrowserScreen* screen = screenIn(arabic);
  controller->resetMcqBrowserFilters();
  openPhysics(screen);
  TestFolderTile* first = visible<TestFolderTile>(screen).front();
  // mapTo gives the tile's left edge in screen coordinates. If even that edge lies beyond the
  // middle, the whole tile is in the right half, as a mirrored layout needs.
  EXPECT_GT(first->mapTo(screen, QPoint(0, 0)).x(), screen->width() / 2)
      << "the first folder sits at the right edge";
  arabic.save(QStringLiteral("mcq-subject-ar-light.png"));
}

TEST_F(McqBrowserDevBackendTest, BackLinksKeepWhatTheyShouldAndTheFieldFollowsTheState) {
  start(true);
  BrowserHost host(Brightness::light);
  McqBrowserScreen* screen = screenIn(host);
  openPhysics(screen);
  // The pointer is kept through all the page changes below, so the screen has to reuse one field
  // and not build a new one for each page.
  QLineEdit* field = screen->searchBox()->edit();
  QTest::keyClicks(field, QStringLiteral("Mech"));
  // This is the direction from field to state. The later checks of field->text() cover the way
  // back, from state to field.
  EXPECT_EQ(controller->state().searchText, QStringLiteral("Mech"));
  click(named<SelectChip>(screen, QStringLiteral("mcq-status-chip")));  // "All" stays
  // The status chips share one object name, and named would return only the first, so the wanted
  // chip is found by its text. The loop stops after the click because the list was gathered before
  // the page reacted to it.
  for (SelectChip* chip : visible<SelectChip>(screen)) {
    if (chip->text() == QLatin1String("In Progress")) {
      click(chip);
      break;
    }
  }
  EXPECT_EQ(controller->state().statusFilter, TestStatusFilter::inProgress);
  // The filter leaves nothing: the filter's empty view.
  EXPECT_EQ(emptyTitles(screen),
            QStringList{QStringLiteral("No practice tests match your filter.")});
  // Without this the folder tile needed next would stay hidden, as the empty view just showed.
  controller->setBrowserStatusFilter(TestStatusFilter::all);
  host.settle();

  click(folderTile(screen, QStringLiteral("Mechanics")));
  ASSERT_EQ(screen->page(), McqBrowserScreen::Page::folder);
  auto* back = visible<TestListHeader>(screen).front();
  EXPECT_EQ(back->text(), QStringLiteral("Back to Physics"));
  // Changed while the folder is open, so that the check after the back link can tell a kept filter
  // from one restored to its earlier value.
  controller->setBrowserStatusFilter(TestStatusFilter::inProgress);
  click(back);
  host.settle();
  EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subject);
  // Going back from a folder to its subject keeps both the search and the filter. Leaving the
  // subject, further down, empties the search but keeps the filter and the split.
  EXPECT_EQ(controller->state().searchText, QStringLiteral("Mech"));
  EXPECT_EQ(controller->state().statusFilter, TestStatusFilter::inProgress);
  EXPECT_EQ(field->text(), QStringLiteral("Mech"));

  controller->selectBrowserSplit(QStringLiteral("urt"));
  host.settle();
  EXPECT_EQ(field->text(), QString()) << "switching the split empties the field";
  // Gives the next back link some text to clear; otherwise the empty field after it would prove
  // nothing.
  QTest::keyClicks(field, QStringLiteral("Pend"));
  auto* backToMcqs = visible<TestListHeader>(screen).front();
  EXPECT_EQ(backToMcqs->text(), QStringLiteral("Back to MCQs"));
  click(backToMcqs);
  host.settle();
  EXPECT_EQ(screen->page(), McqBrowserScreen::Page::subjects);
  EXPECT_EQ(controller->state().searchText, QString());
  EXPECT_EQ(field->text(), QString());
  EXPECT_EQ(controller->state().statusFilter, TestStatusFilter::inProgress);
  EXPECT_EQ(controller->state().activeSplit, QStringLiteral("urt"));

  // The clear button empties the field and the state.
  controller->setBrowserStatusFilter(TestStatusFilter::all);
  openPhysics(screen);
  QTest::keyClicks(field, QStringLiteral("x"));
  ASSERT_TRUE(screen->searchBox()->clearButton()->isVisible());
  click(screen->searchBox()->clearButton());
  EXPECT_EQ(controller->state().searchText, QString());
  EXPECT_EQ(field->text(), QString());

  // Pulling the page down loads the subject's tests again, forced.
  screen->pullToRefresh()->pullBy(PullToRefresh::kThreshold + 10);
  screen->pullToRefresh()->release();
  EXPECT_TRUE(screen->pullToRefresh()->refreshing());
  EXPECT_TRUE(spinUntil([&] { return !screen->pullToRefresh()->refreshing(); }));
  EXPECT_FALSE(controller->state().tests.empty());
}

// Subjects, lists and failures set by the test through the controller's loader seam.
class McqBrowserScriptedTest : public QuestionBankFixture {
 public:
  void SetUp() override {
    // The value of urt is copied into the override here, before the test body runs, so changing
    // the field inside a test has no effect on this scope.
    openScope({urtEligibilityProvider.overrideWith(std::make_shared<const bool>(urt))});
    controller = scope->read(mcqBrowserProvider);
    // The loaders go in before any screen exists, so that no load can reach the backend. They
    // capture this and read the fixture's fields at each call, which lets a test change subjects,
    // lists or fail between two loads.
    controller->installLoaders(
        // Copies: a coroutine's co_return would move the member out.
        [this](bool) -> QCoro::Task<std::vector<StudentSubject>> {
          std::vector<StudentSubject> copy = subjects;
          co_return copy;
        },
        [this](QString slug, bool) -> QCoro::Task<TestList> {
          // Only the loading of tests can fail. The subjects still arrive, so a failing test can
          // get as far as opening a subject.
          if (fail) {
            throw BackendNetworkException(QStringLiteral("Could not reach the server."));
          }
          // A slug without an entry gets an empty list, because the map's operator[] inserts one.
          // Geology relies on this unless a test fills it in.
          TestList copy = lists[slug];
          co_return copy;
        });
  }
  void TearDown() override {
    controller.reset();
    closeScope();
  }
  // Waits for the subjects, then selects one and waits for its tests to load or fail. The final
  // settle lets the widgets catch up with the state. It cannot serve a test without subjects,
  // since the first wait would run until it gives up.
  McqBrowserScreen* open(BrowserHost& host, const QString& slug) {
    auto* screen = host.place(new McqBrowserScreen(controller));
    spinUntil([&] { return !controller->state().subjects.empty(); });
    auto selecting = controller->selectBrowserSubject(slug);
    waitForTask(std::move(selecting));
    host.settle();
    return screen;
  }

  bool urt = false;
  // Read at the start of each test load, so flipping it affects the next load and not one that has
  // already ended.
  bool fail = false;
  std::vector<StudentSubject> subjects{
      subject(QStringLiteral("physics"), QStringLiteral("Physics")),
      subject(QStringLiteral("geology"), QStringLiteral("Geology"))};
  // One test in each split: while URT is unavailable, physics must show exactly one card.
  std::map<QString, TestList> lists{
      {QStringLiteral("physics"),
       {test(QStringLiteral("42"), QStringLiteral("Vectors & Forces")),
        test(QStringLiteral("7"), QStringLiteral("Reading the tides"), QStringLiteral("urt"))}}};
  std::shared_ptr<McqBrowserController> controller;
  ReducedMotion still{true};
};

TEST_F(McqBrowserScriptedTest, ACardOpensItsLocationAndUrtStaysHiddenWhileUnavailable) {
  BrowserHost host(Brightness::light);
  McqBrowserScreen* screen = open(host, QStringLiteral("physics"));
  EXPECT_FALSE(named<QWidget>(screen, QStringLiteral("tolmi-split-toc")));
  EXPECT_FALSE(named<QWidget>(screen, QStringLiteral("tolmi-split-urt")));
  const auto tiles = visible<TestBrowserTile>(screen);
  ASSERT_EQ(tiles.size(), 1u) << "only the multiple-choice test";
  EXPECT_TRUE(sectionNames(screen).isEmpty()) << "no group names: no section header";
  click(tiles.front());
  ASSERT_FALSE(host.navigator.visits.empty());
  // The title has to be percent-encoded: a bare "&" in "Vectors & Forces" would end the title
  // parameter early. The space becomes %20 and the ampersand %26.
  EXPECT_EQ(host.navigator.visits.back(),
            QStringLiteral("/tolmi/tests/42?title=Vectors%20%26%20Forces&subject=physics"
                           "&isUrt=false"));

  // The shortcuts carry the open subject, the list's carry none.
  click(named<QWidget>(screen, QStringLiteral("mcq-shortcut-mistakes")));
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/tolmi/wrong-answers?subject=physics"));
  // Closes the subject, so the shortcut pressed next comes from the subject list.
  controller->resetMcqBrowserFilters();
  host.settle();
  click(named<QWidget>(screen, QStringLiteral("mcq-shortcut-saved")));
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/tolmi/saved"));
}

TEST_F(McqBrowserScriptedTest, BlankSearchFiltersNothingButNamesTheFilterWhenEmpty) {
  lists[QStringLiteral("geology")] = {};
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    BrowserHost host(b);
    McqBrowserScreen* screen = open(host, QStringLiteral("physics"));
    // Spaces alone are trimmed away before matching, so the one test stays listed.
    QTest::keyClicks(screen->searchBox()->edit(), QStringLiteral("   "));
    EXPECT_EQ(visible<TestBrowserTile>(screen).size(), 1u);
    EXPECT_TRUE(emptyTitles(screen).isEmpty());

    auto geology = controller->selectBrowserSubject(QStringLiteral("geology"));
    waitForTask(std::move(geology));
    host.settle();
    // Choosing another subject must also have emptied the search. Had the spaces typed for physics
    // remained, the filter's wording would show here, as the next step demonstrates.
    EXPECT_EQ(emptyTitles(screen), QStringList{QStringLiteral("No tests available yet")});
    // The wording of the empty view depends on the raw text, not the trimmed one: two spaces
    // filter nothing out but still count as a search.
    QTest::keyClicks(screen->searchBox()->edit(), QStringLiteral("  "));
    EXPECT_EQ(emptyTitles(screen),
              QStringList{QStringLiteral("No practice tests match your filter.")});
    host.save(QStringLiteral("mcq-filter-empty-%1.png").arg(themeName(b)));
  }
}

TEST_F(McqBrowserScriptedTest, AFailedFirstLoadShowsTheErrorAndKeepsEarlierTests) {
  // Set before the first screen is opened, so that there are no earlier tests to fall back on and
  // the error view has to appear.
  fail = true;
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    BrowserHost host(b);
    McqBrowserScreen* screen = open(host, QStringLiteral("physics"));
    auto* text = named<QLabel>(screen, QStringLiteral("mcq-error-text"));
    ASSERT_NE(text, nullptr);
    // Only the end is compared, which leaves the screen free to put its own words before the
    // backend's message.
    EXPECT_TRUE(text->text().endsWith(QStringLiteral("Could not reach the server.")))
        << text->text().toStdString();
    ASSERT_NE(named<QWidget>(screen, QStringLiteral("mcq-retry")), nullptr);
    host.save(QStringLiteral("mcq-error-%1.png").arg(themeName(b)));
  }
  BrowserHost host(Brightness::light);
  McqBrowserScreen* screen = open(host, QStringLiteral("physics"));
  // Cleared only after open has returned, so this screen too starts from a failed load and the
  // retry button is there to click.
  fail = false;
  click(named<QWidget>(screen, QStringLiteral("mcq-retry")));
  ASSERT_TRUE(spinUntil([&] { return !visible<TestBrowserTile>(screen).empty(); }));
  // A failed reload keeps the tests on screen and shows no error.
  fail = true;
  click(named<QWidget>(screen, QStringLiteral("mcq-refresh")));
  ASSERT_TRUE(spinUntil([&] { return !controller->state().isLoading; }));
  host.settle();
  // The state records the failure even though the page does not show it: the error view is only
  // for a subject that has no tests to display.
  EXPECT_TRUE(controller->state().errorText.has_value());
  EXPECT_EQ(visible<TestBrowserTile>(screen).size(), 1u);
  EXPECT_EQ(named<QWidget>(screen, QStringLiteral("mcq-error")), nullptr);
}

TEST_F(McqBrowserScriptedTest, NoSubjectsShowsTheEmptyView) {
  // Has to come before the screen is built, because the loader copies this list when it is called.
  // The screen is placed directly, as the fixture's open waits for subjects that would never come.
  subjects.clear();
  BrowserHost host(Brightness::light);
  auto* screen = host.place(new McqBrowserScreen(controller));
  ASSERT_TRUE(spinUntil([&] { return !emptyTitles(screen).isEmpty(); }));
  EXPECT_EQ(emptyTitles(screen), QStringList{QStringLiteral("No subjects enrolled")});
}

TEST(CardGridTest, ColumnsAndCardWidths) {
  struct Case {
    int width;
    int columns;
  };
  BrowserHost host(Brightness::light);
  // 960 and 560 are the smallest widths for three and two columns, and 559 falls just short of the
  // second limit. The widths 1000 and 700 lie well inside their ranges.
  for (const Case c : {Case{1000, 3}, Case{960, 3}, Case{700, 2}, Case{560, 2}, Case{559, 1}}) {
    auto* grid = new CardGrid(&host);
    std::vector<QWidget*> cards;
    // Four cards are more than the widest row holds, so each width has to wrap and the count of
    // cards at the top gives the number of columns.
    for (int i = 0; i < 4; ++i) {
      cards.push_back(
          new TestBrowserTile(test(QString::number(i), QStringLiteral("T")), false, {}));
    }
    grid->setCards(cards);
    // The height is asked for at the same width the grid is then given, since the number of rows
    // depends on it.
    grid->setGeometry(0, 0, c.width, grid->heightForWidth(c.width));
    grid->show();
    EXPECT_EQ(grid->columns(), c.columns) << c.width;
    const double expected = cardGridCardWidth(c.width, c.columns);
    int firstRow = 0;
    for (QWidget* card : cards) {
      // Real widths are whole pixels while the expected one may be a fraction, hence the tolerance
      // of one pixel.
      EXPECT_NEAR(card->width(), expected, 1.0) << c.width;
      firstRow += card->y() == 0 ? 1 : 0;
    }
    EXPECT_EQ(firstRow, c.columns) << c.width;
    if (c.columns > 1) {
      // QRect::right() is x + width - 1, so one more has to be taken off to get the true space
      // between two neighbours.
      EXPECT_NEAR(cards[1]->x() - cards[0]->geometry().right() - 1, CardGrid::kGap, 1.0);
    }
    delete grid;
  }
  // Three columns have two gaps, 32 pixels together, which leaves 968 for the cards, or about
  // 322.67 each.
  EXPECT_NEAR(cardGridCardWidth(1000, 3), (1000 - 32) / 3.0, 1e-9);
}

TEST(TestCardsTest, TextsOfTheCards) {
  BrowserHost host(Brightness::light);
  struct Case {
    std::int64_t count, answered, correct;
    double score;
    bool completed;
    QString split;
    QString solved, left;
    QStringList badges;
    bool ring;
  };
  // Answers beyond the question count are cut to it: 12 of 10 shows 10/10 and earns DONE without
  // the completed flag. A test with no questions is not done merely because 0 equals 0; it needs
  // the flag. The ring shows once something is answered or the test is done, and one question left
  // takes the singular.
  const Case cases[] = {
      {10, 12, 0, 0, false, "toc", "10/10", "0 questions left", {"DONE"}, true},
      {0, 0, 0, 0, false, "toc", "0/0", "0 questions left", {}, false},
      {0, 0, 0, 0, true, "urt", "0/0", "0 questions left", {"URT", "DONE"}, true},
      {10, 9, 3, 0, false, "toc", "9/10", "1 question left", {}, true},
      {10, 0, 0, 0, false, "urt", "0/10", "10 questions left", {"URT"}, false},
  };
  for (const Case& c : cases) {
    TestListItem item = test(QStringLiteral("1"), QStringLiteral("T"), c.split);
    item.questionCount = c.count;
    item.answeredCount = c.answered;
    item.correctCount = c.correct;
    item.scorePercent = c.score;
    item.isCompleted = c.completed;
    // The tile is a local with the host as parent. It is destroyed first and takes itself off the
    // host's children, so it is not deleted twice.
    TestBrowserTile tile(item, false, {}, &host);
    EXPECT_EQ(tile.solvedText(), c.solved);
    EXPECT_EQ(tile.leftText(), c.left);
    EXPECT_EQ(tile.badges(), c.badges);
    EXPECT_EQ(tile.numbers().ringShown, c.ring);
  }
  TestFolder one{QStringLiteral("Waves"), {test(QStringLiteral("1"), QStringLiteral("T"))}};
  TestFolderTile folder(one, false, {}, &host);
  EXPECT_EQ(folder.badgeText(), QStringLiteral("1 test"));
  EXPECT_EQ(folder.footText(), QStringLiteral("1 test left"));
  // Changes the test's folder and not the first tile; a second tile is built to read the new
  // numbers.
  one.tests.front().isCompleted = true;
  TestFolderTile done(one, false, {}, &host);
  EXPECT_EQ(done.badgeText(), QStringLiteral("Done"));
  EXPECT_EQ(done.footText(), QStringLiteral("All tests completed"));
  EXPECT_EQ(done.completedText(), QStringLiteral("1/1"));

  // Scores outside 0 to 100 are cut to the nearest limit before they are shown.
  EXPECT_EQ(ScoreRing(140, false).label(), QStringLiteral("100%"));
  EXPECT_EQ(ScoreRing(-5, true).label(), QStringLiteral("0%"));
}

TEST(SubjectTileTest, CountRingPressAndName) {
  ReducedMotion still(true);
  BrowserHost host(Brightness::light);
  struct Case {
    int items, completed;
    QString count;
    bool ring;
  };
  // A subject without tests shows no count at all instead of "0/0 tests", and the ring waits for
  // the first completed test.
  for (const Case& c :
       {Case{0, 0, "", false}, Case{8, 0, "0/8 tests", false}, Case{8, 3, "3/8 tests", true}}) {
    SubjectCardSummary s{subject(QStringLiteral("physics"), QStringLiteral("Physics")), c.items,
                         c.completed};
    for (bool compact : {false, true}) {
      SubjectShortcutTile tile(s, Qt::blue, Icon::book, compact, {}, &host);
      EXPECT_EQ(tile.countText(), c.count);
      EXPECT_EQ(tile.ringShown(), c.ring);
      // The compact and the full tile each have a least height, which must hold even when there is
      // no count or ring to make room for.
      EXPECT_GE(tile.heightForWidth(300), compact ? 104 : 184);
    }
  }
  SubjectProgressRing ring(3, 8);
  // 3 of 8 is 37.5 percent, which rounds up to 38.
  EXPECT_EQ(ring.percent(), 38);
  EXPECT_EQ(ring.toolTip(), QStringLiteral("3 of 8 tests completed"));
  // A total below zero must give 0 percent, not a negative share.
  EXPECT_EQ(SubjectProgressRing(9, -2).percent(), 0);

  // A press that leaves the card and is let go outside returns it to full size, no tap.
  int taps = 0;
  SubjectCardSummary s{subject(QStringLiteral("math"), QStringLiteral("Mathematics")), 4, 1};
  auto* tile = new SubjectShortcutTile(
      s, Qt::blue, Icon::book, false, [&] { ++taps; }, &host);
  tile->setGeometry(0, 0, 240, tile->heightForWidth(240));
  tile->show();
  // The scale can be checked straight after the press because motion is reduced; an animation
  // would still be on its way.
  QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_DOUBLE_EQ(tile->scale(), SubjectShortcutTile::kPressedScale);
  // The point lies outside the 240 pixel wide tile, so the tile has to tell a release elsewhere
  // from a tap.
  QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(500, 500));
  EXPECT_DOUBLE_EQ(tile->scale(), 1.0);
  EXPECT_EQ(taps, 0);
  // The counterpart to the cancelled press: it shows that the callback works and that the zero
  // before it came from where the mouse was released.
  QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(taps, 1);

  SubjectCardSummary longName{
      subject(QStringLiteral("x"),
              QStringLiteral("Advanced Topics in Theoretical and Experimental Physics of Matter")),
      0, 0};
  SubjectShortcutTile wrapped(longName, Qt::blue, Icon::book, false, {}, &host);
  // At 150 pixels the name needs more than two lines, so the second has to be cut and end in an
  // ellipsis.
  const QStringList lines = wrapped.nameLines(150);
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();

  // The slug's case and separators must not matter. One that names two subjects gets a different
  // colour from plain "geology", so the order in which the names are tried counts.
  EXPECT_EQ(subjectAccentColor(QStringLiteral("English_Geology")), 0xFFB85D00u);
  EXPECT_EQ(subjectAccentColor(QStringLiteral("geology")), 0xFFF59E0Bu);
  EXPECT_EQ(subjectAccentColor(QStringLiteral("Chemistry-2")), 0xFF1B4DFFu);
}

}  // namespace mcq_browser_cases
}  // namespace lumora
