// The question bank's side of the home and settings screens: the special events section (the
// events it keeps, its chips, the subject grid's columns, the slug table, its actions), the
// continue-learning choice and its location, the dismissal that outlives refreshes, the exams
// tile's rule, "View Tests" opening a subject's page, and the settings' passage goal gate.

#include <QTest>

#include <gtest/gtest.h>

#include "app/questions/catalogue/home_question_bank.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/tests/screen_host.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace home_question_bank_cases {

using qbank_testing::DevBackendScopeFixture;
using qbank_testing::QuestionBankFixture;
using qbank_testing::ScreenHost;
using qbank_testing::spinUntil;
using qbank_testing::themeName;

// The title is built from the id, so id "5" gives "Test 5", which the location tests later expect
// encoded as title=Test%205. The completed flag is independent of the counts: item("6", 12, 12)
// has its questions all answered yet is not flagged.
TestListItem item(const QString& id, std::int64_t questions, std::int64_t answered = 0,
                  bool completed = false, const QString& subject = QStringLiteral("physics")) {
  TestListItem t;
  t.id = id;
  t.title = QStringLiteral("Test ") + id;
  t.subject = subject;
  t.questionCount = questions;
  t.answeredCount = answered;
  t.isCompleted = completed;
  return t;
}

StudentSubject studentSubject(const QString& slug, const QString& name) {
  StudentSubject s;
  s.slug = slug;
  s.name = name;
  return s;
}

SpecialEventSubject eventSubject(const QString& slug, const QString& name, TestList tests) {
  SpecialEventSubject s;
  s.slug = slug;
  s.name = name;
  s.tests = std::move(tests);
  return s;
}

// The wide flag is what decides whether an event's card carries the practice-all button; it
// defaults to true, so a test has to opt out of it.
SpecialEvent specialEvent(std::int64_t id, const QString& title,
                          std::vector<SpecialEventSubject> subjects, bool wide = true) {
  SpecialEvent e;
  e.id = id;
  e.title = title;
  e.description = QStringLiteral("Mixed questions from this week's lessons.");
  e.allowEventWideRandomPractice = wide;
  e.subjects = std::move(subjects);
  return e;
}

// Event 1 has four subjects with 2 + 1 + 1 + 0 = 4 tests, event 2 has no subjects, and event 3 has
// two subjects, one test and no event-wide practice. That yields two shown events, six subject
// cards and one practice-all button. The capital in "Chemistry" is deliberate input: icon lookup
// must ignore case while reported slugs keep it.
SpecialEvents sampleEvents() {
  return {specialEvent(1, QStringLiteral("Exam Day Sprint"),
                       {eventSubject("physics", "Physics", {item("1", 10), item("2", 12)}),
                        eventSubject("Chemistry", "Chemistry", {item("3", 8)}),
                        eventSubject("biology", "Biology", {item("4", 6)}),
                        eventSubject("geology", "Geology", {})}),
          specialEvent(2, QStringLiteral("Empty"), {}),
          specialEvent(3, QStringLiteral("Reading Week"),
                       {eventSubject("english", "English", {item("5", 4)}),
                        eventSubject("mathematics", "Mathematics", {})},
                       false)};
}

// Finds descendants at any depth by object name, narrowed to type W. The pointers still belong to
// the widget tree and dangle once the section or its host goes.
template <class W = QWidget>
std::vector<W*> named(QWidget* root, const char* name) {
  std::vector<W*> out;
  for (W* w : root->findChildren<W*>(QString::fromLatin1(name))) {
    out.push_back(w);
  }
  return out;
}

// Case is ignored but the rest of the slug must match in full: "bio" and "biology-2" fall back to
// the default look, as do "mathematics" and the empty slug. English shares the fallback's accent,
// so its icon is what tells the two apart.
TEST(SpecialEventsSectionRules, SlugLooksAreByTheExactLowerCasedSlug) {
  struct Case {
    const char* slug;
    char16_t icon;
    QRgb accent;
  };
  const std::vector<Case> cases = {
      {"biology", 0xea3a, 0xFF10B981},     {"Biology", 0xea3a, 0xFF10B981},
      {"CHEMISTRY", 0xea4b, 0xFF1B4DFF},   {"physics", 0xea0b, 0xFF0369A1},
      {"english", 0xe8e2, 0xFFB85D00},     {"geology", 0xe80b, 0xFFF59E0B},
      {"bio", 0xea19, 0xFFB85D00},         {"biology-2", 0xea19, 0xFFB85D00},
      {"mathematics", 0xea19, 0xFFB85D00}, {"", 0xea19, 0xFFB85D00},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(char16_t(eventSubjectIcon(QString::fromLatin1(c.slug))), c.icon) << c.slug;
    EXPECT_EQ(eventSubjectAccentColor(QString::fromLatin1(c.slug)), c.accent) << c.slug;
  }
}

// The count text has a singular form for tests, "1 test" against "0 tests", and a subject without
// tests still gets a text.
TEST(SpecialEventsSectionRules, CountsAndColumns) {
  EXPECT_EQ(eventSubjectCountText(eventSubject("a", "A", {item("1", 7)})),
            QStringLiteral("1 test • 7 questions"));
  EXPECT_EQ(eventSubjectCountText(eventSubject("a", "A", {})),
            QStringLiteral("0 tests • 0 questions"));
  // An event's count is the sum over its subjects, 2 + 1 + 1 + 0, with the empty Geology adding
  // nothing.
  EXPECT_EQ(eventTestCount(sampleEvents()[0]), 4);
  // Both limits belong to the wider side: 540 is the first width with two columns and 900 the
  // first with three. A width of 0 still gives one column, and nothing above 900 adds a fourth.
  const std::vector<std::pair<int, int>> widths = {{539, 1}, {540, 2},  {899, 2},
                                                   {900, 3}, {1400, 3}, {0, 1}};
  for (const auto& [width, columns] : widths) {
    EXPECT_EQ(eventSubjectColumns(width), columns) << width;
  }
}

class SpecialEventsSectionTest : public ::testing::Test {
 public:
  struct Taps {
    std::vector<QString> log;
  };
  // The callbacks write to the caller's log through a reference, so that log has to exist for as
  // long as the section can still report taps. Each entry starts with the kind of callback, which
  // lets one list check both what was reported and in which order.
  SpecialEventsSection* build(ScreenHost& host, const SpecialEvents& events, Taps& taps) {
    auto* section = new SpecialEventsSection(
        events,
        [&taps](const SpecialEvent& e, const SpecialEventSubject& s) {
          taps.log.push_back(QStringLiteral("subject %1 %2").arg(e.id).arg(s.slug));
        },
        [&taps](const SpecialEvent& e) {
          taps.log.push_back(QStringLiteral("event %1").arg(e.id));
        },
        [&taps](const QString& slug) { taps.log.push_back(QStringLiteral("open ") + slug); },
        nullptr, &host);
    return section;
  }
  // Held as a fixture member so that it is in place before a test body builds its first widget and
  // stays until the body has ended.
  ReducedMotion still{true};
};

TEST_F(SpecialEventsSectionTest, KeepsEventsWithSubjectsAndLaysTheirCardsOutByWidth) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    for (const int width : {1100, 520}) {
      ScreenHost host(b, "en", QSize(width, 1200));
      Taps taps;
      SpecialEventsSection* section = build(host, sampleEvents(), taps);
      // The event without subjects is dropped, so index 1 is the third sample event, not the
      // second.
      ASSERT_EQ(section->shownEvents().size(), 2u);
      EXPECT_EQ(section->shownEvents()[1].title, QStringLiteral("Reading Week"));
      // No layout manages the section here, so its height is asked for at the very width it is
      // about to be given.
      section->setGeometry(0, 0, width, section->heightForWidth(width));
      section->show();
      host.settle();
      EXPECT_EQ(named(section, "practice-all").size(), 1u) << "only where event-wide is allowed";
      QStringList chips;
      for (QWidget* chip : named(section, "tests-chip")) {
        chips << chip->accessibleName();
      }
      // The chips count tests, not subjects: Reading Week has two subjects but one test. Unlike
      // the subject count text, the chip has no singular form and reads "1 Tests".
      EXPECT_EQ(chips, QStringList({"4 Tests", "1 Tests"}));
      // Four cards and two cards: a subject with no tests, such as Geology or Mathematics, still
      // gets its card, whereas an event with no subjects is dropped.
      ASSERT_EQ(section->subjectCards().size(), 6u);
      // This card's slug is "Chemistry" with a capital, so the icon also shows that the card looks
      // it up regardless of case.
      EXPECT_EQ(section->subjectCards()[1]->fallbackIcon(), static_cast<Icon>(0xea4b));
      host.save(QStringLiteral("practice-events-") +
                (width > 900 ? QStringLiteral("wide-") : QStringLiteral("narrow-")) + themeName(b) +
                QStringLiteral(".png"));
    }
  }
}

// One section is resized through the widths, going from two columns to three and then down to one,
// so cards have to be placed afresh and keep nothing of the earlier arrangement.
TEST_F(SpecialEventsSectionTest, SubjectCardsStandInTheColumnsOfTheirWidth) {
  ScreenHost host(Brightness::light, "en", QSize(1400, 1200));
  Taps taps;
  SpecialEventsSection* section = build(host, {sampleEvents()[0]}, taps);
  section->show();
  // The card's padding is 18 on each side: the grid gets the rest.
  for (const auto& [grid, columns] :
       std::vector<std::pair<int, int>>{{899, 2}, {900, 3}, {539, 1}}) {
    const int width = grid + 36;
    section->setGeometry(0, 0, width, section->heightForWidth(width));
    host.settle();
    // Cards in the same column share a left edge, so the number of distinct x values is the number
    // of columns. This works because the event has four subjects, enough to fill a first row of
    // three.
    std::set<int> lefts;
    for (SubjectGridCard* card : section->subjectCards()) {
      lefts.insert(card->x());
    }
    EXPECT_EQ(int(lefts.size()), columns) << grid;
    // The gaps between columns come off first and the rest is shared equally. At 899 with two
    // columns that is (899 - kGap) / 2; integer division can drop a remainder, hence the tolerance
    // of 1 below.
    const int expected = (grid - (columns - 1) * SpecialEventsSection::kGap) / columns;
    EXPECT_NEAR(section->subjectCards()[0]->width(), expected, 1) << grid;
    // In a single column the second card stands below the first, so there is no horizontal gap to
    // measure.
    if (columns > 1) {
      // QRect::right() is left + width - 1, so one more has to come off. A card at x 0 with width
      // 100 has right() 99; a neighbour at x 112 gives 112 - 99 - 1 = 12.
      EXPECT_EQ(
          section->subjectCards()[1]->x() - section->subjectCards()[0]->geometry().right() - 1,
          SpecialEventsSection::kGap)
          << grid;
    }
  }
}

// A card measured at other widths (as size hints are) is not laid out again, and the height it
// gave for a width is the one it takes there.
TEST_F(SpecialEventsSectionTest, MeasuringAnotherWidthLeavesTheCardsLayoutAlone) {
  // Counts layout requests that reach the watched widgets. It returns false so that the events
  // still go on to them; swallowing one would change the very behaviour under test.
  class LayoutRequests : public QObject {
   public:
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::LayoutRequest;
      return false;
    }
    int count = 0;
  };
  ScreenHost host(Brightness::light, "en", QSize(520, 1200));
  Taps taps;
  SpecialEventsSection* section = build(host, {sampleEvents()[0]}, taps);
  section->setGeometry(0, 0, 520, section->heightForWidth(520));
  section->show();
  host.settle();
  QWidget* card = section->findChild<QWidget*>(QStringLiteral("SpecialEventCard"));
  ASSERT_NE(card, nullptr);
  QWidget* chip = named(section, "tests-chip")[0];
  const QRect chipBefore = chip->geometry();
  // Taken before the other widths are measured, so that a stale cached height for the current
  // width would show up in the later comparison.
  const int narrowHeight = card->heightForWidth(card->width());
  LayoutRequests requests;
  card->installEventFilter(&requests);
  section->installEventFilter(&requests);
  std::vector<std::pair<int, int>> measured;
  // The card stands at a narrow width while being asked about both sides of the 540 limit,
  // including 540 and 539 themselves, which tempts it to switch its arrangement. The size hint is
  // asked for in between because it measures too.
  for (const int width : {1100, 800, 600, 540, 539, 400}) {
    measured.emplace_back(width, card->heightForWidth(width));
    section->sizeHint();
  }
  // Layout requests are posted rather than handled on the spot, so the count is meaningful only
  // after the host has settled.
  host.settle();
  EXPECT_EQ(requests.count, 0);
  EXPECT_EQ(chip->geometry(), chipBefore);
  EXPECT_EQ(card->heightForWidth(card->width()), narrowHeight);
  // The resizing below may cause layout requests of its own, which are legitimate and no longer of
  // interest.
  card->removeEventFilter(&requests);
  section->removeEventFilter(&requests);
  // What it measured is what it takes once it stands at that width.
  const int margins = section->width() - card->width();
  for (const auto& [width, height] : measured) {
    section->setGeometry(0, 0, width + margins, section->heightForWidth(width + margins));
    host.settle();
    EXPECT_EQ(card->height(), height) << width;
    // The 540 here is the card's own width, while the subject grid applies its 540 to what is left
    // after the padding. A card of 540 therefore has its chips beside the title but a grid of 504,
    // still one column. The two limits must not be merged.
    EXPECT_EQ(width >= 540, chip->y() < 40) << width << ": chips beside the title only where wide";
  }
}

TEST_F(SpecialEventsSectionTest, WithoutEventsThatHaveSubjectsItTakesNoSpace) {
  ScreenHost host(Brightness::light);
  Taps taps;
  SpecialEvents none = {specialEvent(2, QStringLiteral("Empty"), {})};
  // An empty list and a list whose one event has no subjects have to behave alike, since the
  // filtering leaves nothing in both.
  for (const SpecialEvents& events : {SpecialEvents{}, none}) {
    SpecialEventsSection* section = build(host, events, taps);
    EXPECT_TRUE(section->isEmpty());
    EXPECT_EQ(section->heightForWidth(800), 0);
    // Asked relative to the host, so the answer concerns the section's own hidden state and not
    // whether the host is on screen.
    EXPECT_FALSE(section->isVisibleTo(&host));
    delete section;
  }
}

TEST_F(SpecialEventsSectionTest, ReportsItsTapsAndViewTestsOpensTheQuestionBankTab) {
  ScreenHost host(Brightness::light, "ar", QSize(1100, 1200));
  Taps taps;
  SpecialEventsSection* section = build(host, sampleEvents(), taps);
  section->setGeometry(0, 0, 1100, section->heightForWidth(1100));
  section->show();
  host.settle();
  // A failed ASSERT returns from this lambda alone: the test is marked as failed but carries on
  // with the next click.
  const auto clickIn = [](QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  };
  SubjectGridCard* chemistry = section->subjectCards()[1];
  clickIn(chemistry->findChild<QWidget*>(QStringLiteral("practice-random")));
  clickIn(chemistry->findChild<QWidget*>(QStringLiteral("view-tests")));
  // A click on the card's body, high up in the middle and away from its buttons, has to do the
  // same as its view-tests button.
  QTest::mouseClick(chemistry, Qt::LeftButton, {}, QPoint(chemistry->width() / 2, 30));
  clickIn(named(section, "practice-all")[0]);
  // Slugs are reported as they came, with the capital kept. Of the four clicks, the two that open
  // a subject also navigate, which is why there are two visits; the practice buttons report their
  // tap and leave navigation alone.
  EXPECT_EQ(taps.log, std::vector<QString>(
                          {"subject 1 Chemistry", "open Chemistry", "open Chemistry", "event 1"}));
  EXPECT_EQ(host.navigator.visits, std::vector<QString>({"/tolmi", "/tolmi"}));
  // Right to left, the first card stands at the right, and the chips left of the title.
  EXPECT_GT(section->subjectCards()[0]->x(), section->subjectCards()[1]->x());
  QWidget* title = named(section, "event-title")[0];
  QWidget* chip = named(section, "tests-chip")[0];
  // Compares the chip's right edge with the title's left edge. Both are mapped into the section
  // first, because positions relative to different parents cannot be compared.
  EXPECT_LT(chip->mapTo(section, QPoint(chip->width(), 0)).x(),
            title->mapTo(section, QPoint()).x());
}

// The continue-learning choice.
TEST(ContinueCardChoiceRules, PicksTheUnfinishedItemFirst) {
  EssayCatalogEntry open;
  // The space is there to show that the id is percent-encoded in the path: "set 9" becomes
  // set%209.
  open.id = QStringLiteral("set 9");
  open.unitId = QStringLiteral("biology");
  open.title = QStringLiteral("Cells");
  open.questionCount = 4;
  open.solvedQuestions = 1;
  open.lastStatus = QStringLiteral("in_progress");
  // Differs from the open set in its status alone and still has 1 of 4 questions solved, so for
  // essays the status decides completion, not the counts. Tests differ: 12 of 12 answered counts
  // as completed even without the flag.
  EssayCatalogEntry done = open;
  done.lastStatus = QStringLiteral("completed");
  TestListItem passage = item("77", 10, 3);
  // The ampersand, colon and spaces would break or split the query if left raw; they must arrive
  // as %26, %3A and %20.
  passage.title = QStringLiteral("Waves & Sound: part 1");
  // This split key is what turns isUrt to true in the location; the other tests leave it unset and
  // get false.
  passage.splitKey = QStringLiteral("urt");
  struct Case {
    const char* name;
    std::optional<TestListItem> test;
    std::optional<EssayCatalogEntry> essay;
    bool hidden;
    QString chosen;  // "test", "essay" or "" for none
    bool completed;
    QString location;
    // The display name found by matching the test's subject, or the essay's unitId, against the
    // summaries' slugs. It stays empty for "history", which has no summary; the card is still
    // offered.
    std::optional<QString> label;
  };
  const std::vector<Case> cases = {
      {"test in progress wins", item("5", 10, 4), open, false, "test", false,
       "/tolmi/tests/5?title=Test%205&subject=physics&isUrt=false", QStringLiteral("Physics")},
      {"completed test loses to an open set", item("5", 10, 10, true), open, false, "essay", false,
       "/essays/set/set%209", QStringLiteral("Biology")},
      {"both completed: the test", item("5", 10, 10, true), done, false, "test", true,
       "/tolmi/tests/5?title=Test%205&subject=physics&isUrt=false", QStringLiteral("Physics")},
      {"all answered but not flagged", item("6", 12, 12), std::nullopt, false, "test", true,
       "/tolmi/tests/6?title=Test%206&subject=physics&isUrt=false", QStringLiteral("Physics")},
      {"a completed set alone", std::nullopt, done, false, "essay", true, "/essays/set/set%209",
       QStringLiteral("Biology")},
      {"a passage", passage, std::nullopt, false, "test", false,
       "/tolmi/tests/77?title=Waves%20%26%20Sound%3A%20part%201&subject=physics&isUrt=true",
       QStringLiteral("Physics")},
      {"a subject not among the summaries", item("8", 3, 1, false, "history"), std::nullopt, false,
       "test", false, "/tolmi/tests/8?title=Test%208&subject=history&isUrt=false", std::nullopt},
      {"dismissed", item("5", 10, 4), open, true, "", false, "", std::nullopt},
      {"nothing", std::nullopt, std::nullopt, false, "", false, "", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh state for each case, so that a dismissal or an essay cannot leak into the next one.
    // The summaries supply the names behind the expected labels.
    SubjectsCatalogState state;
    state.summaries = {
        SubjectCardSummary{studentSubject(QStringLiteral("physics"), QStringLiteral("Physics")), 3,
                           1},
        SubjectCardSummary{studentSubject(QStringLiteral("biology"), QStringLiteral("Biology")), 1,
                           0}};
    state.continueTest = c.test;
    state.continueEssay = c.essay;
    state.continueHidden = c.hidden;
    const auto choice = chooseContinueCard(state);
    if (c.chosen.isEmpty()) {
      EXPECT_FALSE(choice.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(choice.has_value()) << c.name;
    // Exactly one of the two is set, so a caller can tell the kind of card by which one has a
    // value.
    EXPECT_EQ(choice->test.has_value(), c.chosen == "test") << c.name;
    EXPECT_EQ(choice->essaySet.has_value(), c.chosen == "essay") << c.name;
    EXPECT_EQ(choice->buttonText(), c.completed ? "Try again" : "Continue") << c.name;
    EXPECT_EQ(choice->location, c.location) << c.name;
    EXPECT_EQ(choice->subjectLabel, c.label) << c.name;
  }
}

TEST(ExamsTileRule, OnlyWhileTheListHasAValueWithTheExamsOn) {
  const auto flags = [](std::vector<FeatureFlag> list) {
    FeatureFlags f;
    f.features = std::move(list);
    return f;
  };
  const FeatureFlag on{QStringLiteral("mcqs.exams"), QStringLiteral("Exams"), 1, true};
  const FeatureFlag off{QStringLiteral("mcqs.exams"), QStringLiteral("Exams"), 1, false};
  const FeatureFlag other{QStringLiteral("ai.essays"), QStringLiteral("Essays"), 2, true};
  using V = AsyncValue<FeatureFlags>;
  // What counts is whether a value is held, not the phase: loading or failed with an earlier value
  // that has the exams on still shows the tile, so it does not vanish during a refresh. With no
  // value, or with the flag absent or disabled, it stays hidden, whatever other features are on.
  const std::vector<std::pair<V, bool>> cases = {
      {V::loading(), false},
      {V::failure(QStringLiteral("down")), false},
      {V::data(flags({})), false},
      {V::data(flags({other})), false},
      {V::data(flags({off, other})), false},
      {V::data(flags({other, on})), true},
      {V::loading(flags({on})), true},
      {V::failure(QStringLiteral("down"), flags({on})), true},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(examsTileShown(cases[i].first), cases[i].second) << i;
  }
}

// Grade 12 is required, along with a matching system and no sign of higher education. A college id
// or a university or higher_education stage rules a student out even when the grade and the system
// fit.
TEST(SettingsPassageGoalGate, OffersPassagesOnlyToEligibleStudents) {
  const auto profile = [](std::optional<QString> grade, std::optional<QString> code,
                          std::optional<std::int64_t> systemId,
                          std::optional<QString> stage = std::nullopt,
                          std::optional<std::int64_t> college = std::nullopt) {
    StudentProfile p;
    p.grade = std::move(grade);
    p.educational_system_code = std::move(code);
    p.educational_system_id = systemId;
    p.education_stage = std::move(stage);
    p.college_id = college;
    return p;
  };
  const QString twelve = QStringLiteral("12");
  // The system code is trimmed and compared without regard to case, so " STEM " passes. The id is
  // a fallback for a missing code: 1 passes without a code, but "national" with id 1 does not.
  const std::vector<std::pair<StudentProfile, bool>> cases = {
      {StudentProfile{}, false},
      {profile(twelve, QStringLiteral(" STEM "), std::nullopt), true},
      {profile(twelve, QStringLiteral("national"), 1), false},
      {profile(twelve, std::nullopt, 1), true},
      {profile(twelve, std::nullopt, 2), false},
      {profile(twelve, QStringLiteral("stem"), 1, std::nullopt, 4), false},
      {profile(twelve, QStringLiteral("stem"), 1, QStringLiteral("university")), false},
      {profile(twelve, QStringLiteral("stem"), 1, QStringLiteral("higher_education")), false},
      {profile(QStringLiteral("11"), QStringLiteral("stem"), 1), false},
      {profile(std::nullopt, QStringLiteral("stem"), 1), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(settingsOffersPassageGoal(cases[i].first), cases[i].second) << i;
  }
}

// The catalogue's dismissal over scripted loaders.
class HomeCatalogueTest : public QuestionBankFixture {
 public:
  void SetUp() override { openScope(); }
  // The loaders have to be installed before the first load of a controller, and again for each new
  // scope, since they belong to the controller and not to the fixture. Physics with a test at 4 of
  // 10 answered guarantees something to continue.
  std::shared_ptr<SubjectsCatalogController> catalogue() {
    auto controller = scope->read(subjectsCatalogControllerProvider);
    controller->installLoaders(
        [](bool) -> QCoro::Task<std::vector<StudentSubject>> {
          co_return std::vector<StudentSubject>{
              studentSubject(QStringLiteral("physics"), QStringLiteral("Physics"))};
        },
        [](QString, bool) -> QCoro::Task<TestList> { co_return TestList{item("5", 10, 4)}; });
    return controller;
  }
};

TEST_F(HomeCatalogueTest, ADismissedCardStaysHiddenThroughRefreshesUntilANewController) {
  auto controller = catalogue();
  startHomeCatalogue(*scope);
  // Starting does not wait for the load, so the event loop has to run until it is over; before
  // that there may be no test to choose.
  ASSERT_TRUE(spinUntil([&] { return !controller->state().loading; }));
  ASSERT_TRUE(chooseContinueCard(controller->state()).has_value());
  hideHomeContinueCard(*scope);
  EXPECT_FALSE(chooseContinueCard(controller->state()).has_value());
  waitForTask(refreshHomeCatalogue(*scope));
  // Summaries are rebuilt separately from a refresh, and that path must not bring the card back
  // either.
  controller->rebuildSubjectSummaries();
  // Dismissing sets a flag beside the choice instead of clearing it. Without this check, the
  // expectation below could also pass because the refresh had lost the test.
  EXPECT_TRUE(controller->state().continueTest.has_value()) << "the choice is still there";
  EXPECT_FALSE(chooseContinueCard(controller->state()).has_value());

  // A new scope gives a new controller, and the dismissal lives in the controller's state, so the
  // card returns.
  closeScope();
  openScope();
  auto fresh = catalogue();
  waitForTask(refreshHomeCatalogue(*scope));
  EXPECT_TRUE(chooseContinueCard(fresh->state()).has_value());
}

// The home's events section against the local backend.
class HomeEventsDevBackendTest : public DevBackendScopeFixture {
 public:
  void SetUp() override { start(false); }
  void TearDown() override { closeScope(); }
  ReducedMotion still{true};
};

TEST_F(HomeEventsDevBackendTest, ViewTestsOpensTheQuestionBankTabOnThatSubjectsPage) {
  auto catalogue = scope->read(subjectsCatalogControllerProvider);
  waitForTask(refreshHomeCatalogue(*scope));
  // A copy of the events as they stand after the refresh; the wait above has to come first or the
  // list could still be empty.
  const SpecialEvents events = catalogue->state().events;
  ASSERT_FALSE(events.empty());
  ScreenHost host(Brightness::light);
  auto* home = host.place(new QWidget);
  // Unlike the tests with a tap log, this section gets the home screen's own callbacks, bound to
  // the scope, so a click acts on the real browser controller.
  SpecialEventsSection* section = buildHomeEventsSection(home, scope.get(), events, home);
  section->setGeometry(0, 0, 1000, section->heightForWidth(1000));
  section->show();
  host.settle();
  SubjectGridCard* card = nullptr;
  for (SubjectGridCard* c : section->subjectCards()) {
    // The comparison is exact, so the backend has to deliver this slug in lower case. If several
    // events have chemistry, the last card is taken.
    if (c->subject().slug == QStringLiteral("chemistry")) {
      card = c;
    }
  }
  ASSERT_NE(card, nullptr);
  QWidget* view = card->findChild<QWidget*>(QStringLiteral("view-tests"));
  QTest::mouseClick(view, Qt::LeftButton, {}, view->rect().center());
  ASSERT_FALSE(host.navigator.visits.empty());
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/tolmi"));
  auto browser = scope->read(mcqBrowserProvider);
  // The navigation is recorded at once but the tests arrive later. Waiting for both the subject
  // and a non-empty list avoids passing on a selection whose page has not loaded.
  ASSERT_TRUE(spinUntil([&] {
    return browser->state().selectedSubject == QStringLiteral("chemistry") &&
           !browser->state().tests.empty();
  }));
  // A selected subject alone would not prove that its page is open, so this state is checked
  // separately.
  EXPECT_TRUE(browser->state().subjectOpen);
}

}  // namespace home_question_bank_cases
}  // namespace lumora
