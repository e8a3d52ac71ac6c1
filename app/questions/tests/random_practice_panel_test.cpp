// The random practice panel: its derived values and count rules, the selection rows, the
// presets, the custom count, the start with the ids it hands to the draw, its error texts, the
// busy state, and its pictures in both themes.

#include <QAbstractSlider>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/back_guard.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache_shared_result.h"
#include "app/questions/practice_sets/random_practice.h"
#include "app/questions/practice_sets/random_practice_panel.h"
#include "app/questions/tests/screen_host.h"
#include "app/ui/app_button.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace random_panel_cases {

using qbank_testing::questionJson;
using qbank_testing::ScreenHost;
using qbank_testing::spinUntil;
using qbank_testing::themeName;

// The id may be text that is not a number, which the cases on draw ids rely on.
TestListItem test(const QString& id, std::int64_t questions, const QString& group = {}) {
  TestListItem t;
  t.id = id;
  t.title = QStringLiteral("Practice set ") + id;
  t.questionCount = questions;
  // An empty group leaves `groupName` unset, while a name of blanks is stored as it is. The
  // grouping test needs both forms.
  if (!group.isEmpty()) {
    t.groupName = group;
  }
  return t;
}

SpecialEventSubject subject(const QString& slug, const QString& name, TestList tests) {
  SpecialEventSubject s;
  s.slug = slug;
  s.name = name;
  s.tests = std::move(tests);
  return s;
}

// The defaults give a standard draw of 30 and a cap of 100, so tests that name neither start from
// 30 when the pool is large enough.
SpecialEvent event(std::vector<SpecialEventSubject> subjects, int count = 30, int cap = 100) {
  SpecialEvent e;
  e.id = 3;
  e.title = QStringLiteral("Finals Sprint");
  e.forceRandomPractice = false;
  e.randomPracticeQuestionCount = count;
  e.randomPracticeMaxQuestions = cap;
  e.subjects = std::move(subjects);
  return e;
}

// Questions are numbered from 1. Zero gives a set without questions, which stands for a draw that
// found nothing.
PracticeTest setOf(int questions) {
  PracticeTest t;
  t.id = QStringLiteral("random_event_3_all_1_1");
  t.title = QStringLiteral("Drawn");
  for (int i = 0; i < questions; ++i) {
    t.questions.push_back(buildPracticeQuestion(questionJson(QString::number(i + 1))));
  }
  return t;
}

// A draw that records its arguments and answers as told.
struct DrawScript {
  // Each entry holds the count and the ids. Absent ids and an empty list are different values
  // here, and the tests tell them apart.
  std::vector<std::pair<int, std::optional<std::vector<std::int64_t>>>> calls;
  std::function<PracticeTest()> answer = [] { return setOf(3); };
  std::shared_ptr<SharedResult<void>> gate;

  // The returned function holds this script's address, so the script must outlive every draw
  // started from it.
  RandomPracticeDraw draw() {
    return [this](int count,
                  std::optional<std::vector<std::int64_t>> ids) -> QCoro::Task<PracticeTest> {
      // Recorded before the gate, so a test can see that a draw has begun while it is still held.
      calls.emplace_back(count, ids);
      if (gate) {
        // The copy keeps the gate alive for this draw even if the script is given another one or
        // none.
        auto g = gate;
        auto waiting = g->wait();
        co_await waiting;
      }
      // Called after the gate opens, so an answer that throws makes the draw fail at that point
      // and not when it starts.
      co_return answer();
    };
  }
};

// A missing child fails the test with its object name, and null comes back.
template <class W = QWidget>
W* child(QWidget* panel, const char* name) {
  auto* w = panel->findChild<W*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// A hidden label reads as empty text, so comparing with the expected words also checks that the
// label is shown.
QString labelText(QWidget* panel, const char* name) {
  QLabel* label = child<QLabel>(panel, name);
  return label && label->isVisibleTo(panel) ? label->text() : QString();
}

void click(QWidget* w) {
  // A fatal assertion leaves just this helper; the calling test runs on with the failure recorded.
  ASSERT_NE(w, nullptr);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Finds a row by its exact text and passes over hidden buttons. The first match wins, so the tests
// use names that are unique within a panel.
QAbstractButton* rowNamed(QWidget* panel, const QString& text) {
  for (auto* b : panel->findChildren<QAbstractButton*>()) {
    if (b->text() == text && b->isVisibleTo(panel)) {
      return b;
    }
  }
  return nullptr;
}

class RandomPracticePanelTest : public ::testing::Test {
 public:
  // The panel as the sheet opens it, over a window.
  RandomPracticePanel* open(ScreenHost& host, SpecialEvent e,
                            std::optional<SpecialEventSubject> s = std::nullopt) {
    // Starts the sheet with the script's draw; without a subject the panel covers the whole event.
    auto showing = showRandomPracticeSheet(&host, std::move(e), script.draw(), std::move(s));
    // The fixture is passed as a parameter and not captured, because the temporary lambda is gone
    // after this statement while the coroutine's parameters live on in its frame.
    auto waiting = [](QCoro::Task<std::optional<PracticeTest>> shown,
                      RandomPracticePanelTest* self) -> QCoro::Task<void> {
      // The result is stored before the flag, so a test that waits for `closed` can read
      // `closedWith` straight away.
      self->closedWith = co_await shown;
      self->closed = true;
    }(std::move(showing), this);
    // A QCoro task starts at once and runs on after its handle is dropped, so the wait for the
    // sheet outlives this function.
    Q_UNUSED(waiting);
    host.settle();
    auto panels = host.findChildren<RandomPracticePanel*>();
    // A test may open the sheet twice on one host, so the last panel found is taken in case an
    // earlier one is still among the children.
    return panels.isEmpty() ? nullptr : panels.back();
  }
  // Lives in the fixture, so it outlasts the hosts and panels that are local to the test bodies.
  DrawScript script;
  std::optional<PracticeTest> closedWith;
  bool closed = false;
  ReducedMotion still{true};
};

// The cap is held within 1 to 100, the maximum within 1 and the smaller of cap and pool, and the
// count within 1 and the maximum. With cap 500, pool 300 and count 30 this gives 100, 100 and 30;
// with cap 100 and pool 12 the maximum and the count are both 12.
TEST(RandomPracticeSelectionRules, CapAndMaximumFollowTheEventAndThePool) {
  struct Case {
    int cap;
    std::int64_t pool;
    int count;
    int wantCap, wantMax, wantCount;
  };
  const std::vector<Case> cases = {
      {0, 50, 30, 1, 1, 1},       {-3, 50, 30, 1, 1, 1},     {500, 300, 30, 100, 100, 30},
      {100, 12, 30, 100, 12, 12}, {40, 300, 30, 40, 40, 30}, {100, 0, 30, 100, 1, 1},
      {100, 300, 0, 100, 100, 1}, {20, 300, 30, 20, 20, 20},
  };
  for (const Case& c : cases) {
    // One test carries the whole pool, so `pool` is exactly what the selection has available.
    const RandomPracticeSelection s(
        event({subject("physics", "Physics", {test("1", c.pool)})}, c.count, c.cap), std::nullopt);
    EXPECT_EQ(s.eventQuestionCap(), c.wantCap) << c.cap << " " << c.pool;
    EXPECT_EQ(s.maxCount(), c.wantMax) << c.cap << " " << c.pool;
    EXPECT_EQ(s.count(), c.wantCount) << c.cap << " " << c.pool;
  }
}

TEST(RandomPracticeSelectionRules, TheDrawGetsNoIdsForEverythingElseThePositiveSelectedOnes) {
  RandomPracticeSelection s(
      event({subject("physics", "Physics",
                     {test("5", 3), test("abc", 3), test("0", 3), test("-2", 3), test("9", 3)}),
             subject("biology", "Biology", {test("5", 3), test("11", 4)})}),
      std::nullopt);
  // With everything selected the answer is absent, which differs from an empty list: the draw is
  // not limited to certain tests.
  EXPECT_EQ(s.drawTestIds(), std::nullopt);
  s.toggleTest(QStringLiteral("11"));
  // Dropping 11 makes the selection partial, so ids are now listed. "5" occurs in both subjects
  // but comes out once; "abc", "0" and "-2" are left out because they are not positive numbers.
  EXPECT_EQ(s.drawTestIds(), (std::vector<std::int64_t>{5, 9}));
  // Both tests of the group are selected, so the toggle clears them. What stays selected has no
  // usable id, and the result is an empty list and not an absent one.
  s.toggleGroup({QStringLiteral("5"), QStringLiteral("9")});
  EXPECT_EQ(s.drawTestIds(), std::vector<std::int64_t>{}) << "only unusable ids left";
}

// A missing name and a blank one both fall under "General Tests". That group alone shows no group
// rows, while a single named group does. In the last case B comes first and test 3 joins it,
// although an ungrouped test stands between them.
TEST(RandomPracticeSelectionRules, GroupsByTrimmedNameInTheOrderOfTheirFirstTest) {
  struct Case {
    TestList tests;
    std::vector<QString> groups;
    bool rows;
  };
  const std::vector<Case> cases = {
      {{test("1", 1), test("2", 1, QStringLiteral("  "))}, {"General Tests"}, false},
      {{test("1", 1, QStringLiteral("Unit 1")), test("2", 1, QStringLiteral(" Unit 1 "))},
       {"Unit 1"},
       true},
      {{test("1", 1, QStringLiteral("B")), test("2", 1), test("3", 1, QStringLiteral("B"))},
       {"B", "General Tests"},
       true},
  };
  for (const Case& c : cases) {
    const auto groups = randomPracticeGroups(subject("s", "S", c.tests));
    std::vector<QString> names;
    for (const auto& g : groups) {
      names.push_back(g.name);
    }
    EXPECT_EQ(names, c.groups);
    EXPECT_EQ(showsGroupRows(groups), c.rows);
  }
}

TEST(RandomPracticeErrorTexts, ByTheErrorsKind) {
  // The generic parameter keeps each error's own type, which is needed because the text is chosen
  // by type once the exception pointer is rethrown.
  const auto text = [](auto error) {
    return randomPracticeErrorMessage(std::make_exception_ptr(error));
  };
  EXPECT_EQ(text(OfflineCacheMissException(QStringLiteral("x"))),
            QStringLiteral("Connect to the internet to generate a randomized practice test."));
  EXPECT_EQ(text(BackendNetworkException(QStringLiteral("x"))),
            QStringLiteral("Connect to the internet to generate a randomized practice test."));
  EXPECT_EQ(text(TolmiRpcException(QStringLiteral("x"), std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt)),
            QStringLiteral("Unable to generate practice questions right now. Please try again."));
  EXPECT_EQ(text(BackendAuthException(QStringLiteral("x"))),
            QStringLiteral(
                "Your session could not be verified. Please sign in again or check Settings."));
  // An error of no special kind gets the general text, which differs from the one for a failed
  // procedure call.
  EXPECT_EQ(text(std::runtime_error("x")),
            QStringLiteral("Unable to generate a randomized practice test. Please try again."));
}

TEST_F(RandomPracticePanelTest, ASmallPoolAdjustsTheCountAndDimsTheBiggerPresets) {
  ScreenHost host(Brightness::light, "en", QSize(900, 900));
  RandomPracticePanel* panel =
      open(host, event({subject("physics", "Physics", {test("1", 5), test("2", 7)})}, 30, 100));
  ASSERT_NE(panel, nullptr);
  // The pool is 5 + 7 = 12, so the standard 30 comes down to 12, and of the presets just 10 still
  // fits.
  EXPECT_EQ(panel->selection().count(), 12);
  EXPECT_EQ(labelText(panel, "panel-note"),
            QStringLiteral("Standard draw is 30 questions; adjusted to 12 available."));
  EXPECT_EQ(labelText(panel, "panel-summary"),
            QStringLiteral("12 available questions across 2 tests"));
  EXPECT_TRUE(child(panel, "panel-preset-10")->isEnabled());
  for (const char* name : {"panel-preset-20", "panel-preset-30", "panel-preset-50"}) {
    EXPECT_FALSE(child(panel, name)->isEnabled()) << name;
  }
  // Hidden because the maximum of 12 is not above the largest preset, 50.
  EXPECT_FALSE(child(panel, "panel-use-max")->isVisibleTo(panel));
  EXPECT_FALSE(child(panel, "panel-increase")->isEnabled()) << "at the maximum";
  // A dimmed preset ignores a tap; an enabled one sets the count.
  click(child(panel, "panel-preset-30"));
  EXPECT_EQ(panel->selection().count(), 12);
  click(child(panel, "panel-preset-10"));
  EXPECT_EQ(panel->selection().count(), 10);
  EXPECT_TRUE(child<QAbstractButton>(panel, "panel-preset-10")->isChecked());
  EXPECT_EQ(labelText(panel, "panel-count"), QStringLiteral("10 questions"));
  host.save(QStringLiteral("practice-panel-adjusted-light.png"));
}

// The pool is 120 + 100 + 80 + 0 = 300 and the event's cap is 40, so the maximum is 40 and the
// standard 30 fits without adjustment. Preset 50 lies above the cap and is disabled.
TEST_F(RandomPracticePanelTest, ALargePoolIsCappedAndTheSliderRunsToTheCap) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(900, 1000));
    RandomPracticePanel* panel =
        open(host, event({subject("physics", "Physics",
                                  {test("1", 120, QStringLiteral("Mechanics")),
                                   test("2", 100, QStringLiteral("Mechanics")), test("3", 80)}),
                          subject("chemistry", "Chemistry", {test("4", 0)})},
                         30, 40));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selection().count(), 30);
    EXPECT_EQ(labelText(panel, "panel-note"),
              QStringLiteral("Questions are sampled randomly each time (up to 100 per session)."));
    auto* slider = child<QAbstractSlider>(panel, "panel-slider");
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 40);
    // A whole-number slider from 1 to 40 has 39 steps between its ends.
    EXPECT_EQ(slider->maximum() - slider->minimum(), 39) << "divisions";
    EXPECT_EQ(labelText(panel, "panel-max"), QStringLiteral("40 max"));
    EXPECT_TRUE(child(panel, "panel-preset-30")->isEnabled());
    EXPECT_FALSE(child(panel, "panel-preset-50")->isEnabled());
    EXPECT_FALSE(child(panel, "panel-use-max")->isVisibleTo(panel)) << "max is not above 50";
    // Subject rows, then the group rows of the subject with named groups.
    EXPECT_NE(rowNamed(panel, QStringLiteral("Physics")), nullptr);
    // Set 3 has no group but sits beside named ones in its subject, so it gets a "General Tests"
    // row next to "Mechanics".
    EXPECT_NE(rowNamed(panel, QStringLiteral("Mechanics")), nullptr);
    EXPECT_NE(rowNamed(panel, QStringLiteral("General Tests")), nullptr);
    host.save(QStringLiteral("practice-panel-") + themeName(b) + QStringLiteral(".png"));
  }
}

// The pool is 40 + 8 + 60 = 108, capped at 100, and the count starts at 30. Each change of
// selection can lower the count to the new maximum, but raising it again takes an action on the
// count itself.
TEST_F(RandomPracticePanelTest, ClearingAndNarrowingThePoolLowerTheCountThatThenStays) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(900, 1000));
    RandomPracticePanel* panel = open(
        host, event({subject("physics", "Physics", {test("1", 40), test("2", 8), test("3", 60)})}));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->selection().count(), 30);
    EXPECT_TRUE(child(panel, "panel-use-max")->isVisibleTo(panel)) << "max 100";
    // Every test starts selected, so these clicks take sets 1 and 3 out and leave the 8 questions
    // of set 2.
    click(rowNamed(panel, QStringLiteral("Practice set 1")));
    click(rowNamed(panel, QStringLiteral("Practice set 3")));
    EXPECT_EQ(panel->selection().availableQuestionCount(), 8);
    EXPECT_EQ(panel->selection().count(), 8);
    click(child(panel, "panel-all"));
    EXPECT_EQ(panel->selection().count(), 8) << "the count never rises by itself";
    click(child(panel, "panel-use-max"));
    EXPECT_EQ(panel->selection().count(), 100);

    click(child(panel, "panel-clear"));
    EXPECT_EQ(panel->selection().availableQuestionCount(), 0);
    // The maximum keeps a floor of 1 even when the pool is empty, so the count is 1 with nothing
    // to draw from.
    EXPECT_EQ(panel->selection().maxCount(), 1);
    EXPECT_EQ(panel->selection().count(), 1);
    EXPECT_EQ(labelText(panel, "panel-only-one"),
              QStringLiteral("Only 1 question is currently available in this pool."));
    // With a maximum of 1 there is no range to slide over, so the text about a single question
    // appears instead.
    EXPECT_FALSE(child(panel, "panel-slider")->isVisibleTo(panel));
    // The count alone would allow a start, so the button has to depend on the empty pool as well.
    EXPECT_FALSE(child(panel, "panel-start")->isEnabled());
    EXPECT_EQ(labelText(panel, "panel-count"), QStringLiteral("1 question"));
    EXPECT_FALSE(child(panel, "panel-decrease")->isEnabled());
    host.save(QStringLiteral("practice-panel-cleared-") + themeName(b) + QStringLiteral(".png"));
    if (b == Brightness::light) {
      // The adjusted picture in the dark theme (the light one comes from the small pool).
      continue;
    }
    click(child(panel, "panel-all"));
    // Leaves sets 1 and 2, a pool of 48, for the picture.
    click(rowNamed(panel, QStringLiteral("Practice set 3")));
    host.save(QStringLiteral("practice-panel-adjusted-dark.png"));
  }
}

TEST_F(RandomPracticePanelTest, TheSelectionSectionShowsForSeveralTestsOrTheWholeEvent) {
  ScreenHost host(Brightness::light);
  const SpecialEventSubject single = subject("physics", "Physics", {test("1", 9)});
  // Opened for one subject that has one test, there is nothing to choose between, so the selection
  // section is hidden.
  RandomPracticePanel* panel = open(host, event({single}), single);
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(child(panel, "panel-tests")->isVisibleTo(panel));
  EXPECT_EQ(child<QLabel>(panel, "panel-scope")->text(), QStringLiteral("Finals Sprint • Physics"));
  click(child(panel, "panel-cancel"));
  ASSERT_TRUE(spinUntil([&] { return closed; }));
  // The value is also absent before the sheet ends, so it says something only together with the
  // flag awaited above.
  EXPECT_EQ(closedWith, std::nullopt);

  // Still true from the first sheet; without this reset the wait at the end would return before
  // the second one closed.
  closed = false;
  panel = open(host, event({single}));
  ASSERT_NE(panel, nullptr);
  // The same single test now shows the section, because the panel was opened for the whole event.
  EXPECT_TRUE(child(panel, "panel-tests")->isVisibleTo(panel));
  QAbstractButton* subjectRow = rowNamed(panel, QStringLiteral("Physics"));
  ASSERT_NE(subjectRow, nullptr);
  EXPECT_EQ(child<QLabel>(panel, "panel-scope")->text(),
            QStringLiteral("Finals Sprint • All Subjects"));
  // A subject row switches all of its tests together: the one selected test goes off, and the
  // second click brings it back.
  click(subjectRow);
  EXPECT_EQ(panel->selection().countSelectedTests(), 0);
  click(subjectRow);
  EXPECT_EQ(panel->selection().countSelectedTests(), 1);
  click(child(panel, "panel-close"));
  ASSERT_TRUE(spinUntil([&] { return closed; }));
}

TEST_F(RandomPracticePanelTest, StartHandsTheCountAndIdsToTheDrawAndClosesWithTheSet) {
  ScreenHost host(Brightness::light);
  RandomPracticePanel* panel = open(
      host, event({subject("physics", "Physics", {test("4", 10), test("x", 10), test("6", 10)})}));
  ASSERT_NE(panel, nullptr);
  // Removing set 6 cuts the pool from 30 to 20 and the count with it; one step down then gives the
  // 19 expected below.
  click(rowNamed(panel, QStringLiteral("Practice set 6")));
  click(child(panel, "panel-decrease"));
  click(child(panel, "panel-start"));
  ASSERT_TRUE(spinUntil([&] { return closed; }));
  ASSERT_EQ(script.calls.size(), 1u);
  EXPECT_EQ(script.calls[0].first, 19);
  // Set "x" stays selected and its 10 questions count towards the pool, but its id cannot be
  // handed to the draw.
  EXPECT_EQ(script.calls[0].second, std::vector<std::int64_t>{4}) << "the id that is a number";
  ASSERT_TRUE(closedWith.has_value());
  EXPECT_EQ(closedWith->questions.size(), 3u);
}

TEST_F(RandomPracticePanelTest, SelectedTestsWithoutUsableIdsDrawNothing) {
  ScreenHost host(Brightness::light);
  RandomPracticePanel* panel =
      open(host, event({subject("physics", "Physics", {test("12", 10), test("intro", 10)})}));
  ASSERT_NE(panel, nullptr);
  // Leaves just "intro" selected. Its 10 questions keep the start button usable, but the list of
  // ids is empty.
  click(rowNamed(panel, QStringLiteral("Practice set 12")));
  click(child(panel, "panel-start"));
  host.settle();
  // The panel stops before it calls the draw and shows the text of an empty result.
  EXPECT_TRUE(script.calls.empty()) << "no draw over the whole event";
  EXPECT_EQ(labelText(panel, "panel-error"),
            QStringLiteral("No practice questions could be sampled for All Subjects right now."));
  EXPECT_FALSE(closed);
}

TEST_F(RandomPracticePanelTest, FailedAndEmptyDrawsKeepThePanelOpenWithTheirText) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    ScreenHost host(b, "en", QSize(900, 1000));
    // Assigning in place clears the calls, gate and answer left from the first theme, while the
    // script keeps its address.
    script = DrawScript();
    closed = false;
    RandomPracticePanel* panel =
        open(host, event({subject("physics", "Physics", {test("1", 50), test("2", 50)}),
                          subject("biology", "Biology", {test("3", 30)})}));
    ASSERT_NE(panel, nullptr);
    click(child(panel, "panel-preset-20"));
    // The pool falls from 130 to 100, still above the chosen 20, so the count stays and two tests
    // remain selected. Both values are checked again after the failures.
    click(rowNamed(panel, QStringLiteral("Practice set 3")));

    // While the draw runs: "Preparing...", nothing closes it.
    script.gate = std::make_shared<SharedResult<void>>();
    // Set while the gate is closed to come; the draw asks for its answer after the gate opens and
    // then gets a set without questions.
    script.answer = [] { return setOf(0); };
    click(child(panel, "panel-start"));
    EXPECT_TRUE(panel->busy());
    EXPECT_TRUE(child<AppButton>(panel, "panel-start")->busy());
    EXPECT_FALSE(child(panel, "panel-cancel")->isEnabled());
    EXPECT_FALSE(child(panel, "panel-close")->isEnabled());
    // Going back is refused as well while the draw runs, so the sheet cannot be left by that way
    // either.
    EXPECT_TRUE(isBackRefused());
    auto* overlay = qobject_cast<ModalOverlay*>(panel->parentWidget());
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->dismissible());
    // Sent to the overlay itself; the check on `closed` after the gate opens shows that Escape did
    // not end the sheet.
    QTest::keyClick(overlay, Qt::Key_Escape);
    click(child(panel, "panel-start"));
    EXPECT_EQ(script.calls.size(), 1u) << "one draw at a time";
    host.save(QStringLiteral("practice-panel-preparing-") + themeName(b) + QStringLiteral(".png"));
    // Lets the held draw finish with its empty set, which must end the busy state but keep the
    // panel open.
    script.gate->complete();
    host.settle();
    EXPECT_FALSE(closed);
    EXPECT_FALSE(panel->busy());
    EXPECT_EQ(labelText(panel, "panel-error"),
              QStringLiteral("No practice questions could be sampled for All Subjects right now."));

    // Without a gate the next draw runs straight to its answer, which throws, so the failure comes
    // out of the awaited task.
    script.gate.reset();
    script.answer = []() -> PracticeTest { throw BackendNetworkException(QStringLiteral("down")); };
    click(child(panel, "panel-start"));
    host.settle();
    EXPECT_EQ(labelText(panel, "panel-error"),
              QStringLiteral("Connect to the internet to generate a randomized practice test."));
    EXPECT_EQ(panel->selection().count(), 20) << "count kept";
    EXPECT_EQ(panel->selection().countSelectedTests(), 2) << "selection kept";
    EXPECT_TRUE(child(panel, "panel-start")->isEnabled());
    // The locks on the overlay and on going back must be lifted after a failure too, or the panel
    // could not be closed.
    EXPECT_TRUE(overlay->dismissible());
    EXPECT_FALSE(isBackRefused());
    host.save(QStringLiteral("practice-panel-error-") + themeName(b) + QStringLiteral(".png"));
    // Ends the sheet before the host and the next round's script replace what it uses.
    click(child(panel, "panel-cancel"));
    ASSERT_TRUE(spinUntil([&] { return closed; }));
  }
}

TEST_F(RandomPracticePanelTest, ADrawThatEndsAfterThePanelWentChangesNothing) {
  // Held by pointer so that the window can be destroyed in the middle of the test, while a draw is
  // pending.
  auto host = std::make_unique<ScreenHost>(Brightness::light);
  RandomPracticePanel* panel =
      open(*host, event({subject("physics", "Physics", {test("1", 50), test("2", 50)})}));
  ASSERT_NE(panel, nullptr);
  script.gate = std::make_shared<SharedResult<void>>();
  click(child(panel, "panel-start"));
  host.reset();
  // Checked without running the event loop, so the sheet has to complete during the destruction of
  // its window.
  EXPECT_TRUE(closed) << "the sheet completes when its window goes";
  EXPECT_EQ(closedWith, std::nullopt);
  // Resumes the draw after its panel is gone; what follows the wait must not touch the panel.
  script.gate->complete();
  EXPECT_EQ(script.calls.size(), 1u);
}

TEST_F(RandomPracticePanelTest, MirrorsRightToLeft) {
  ScreenHost host(Brightness::light, "ar", QSize(900, 1000));
  RandomPracticePanel* panel =
      open(host, event({subject("physics", "Physics",
                                {test("1", 40, QStringLiteral("Mechanics")), test("2", 8)})}));
  ASSERT_NE(panel, nullptr);
  // The layout follows the language while the panel's texts stay English; the summary's 48 is 40 +
  // 8.
  EXPECT_EQ(panel->layoutDirection(), Qt::RightToLeft);
  EXPECT_EQ(labelText(panel, "panel-summary"),
            QStringLiteral("48 available questions across 2 tests"))
      << "English in Arabic too";
  host.save(QStringLiteral("practice-panel-ar.png"));
}

}  // namespace random_panel_cases
}  // namespace lumora
