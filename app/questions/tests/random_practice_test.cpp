// The random practice draw over the study repository (the parameters it sends, the set it
// builds, its offline and error mapping), the flow behind an event's practice buttons on a
// screen (messages, the forced draw, the panel, the push with the set), and a draw against
// the local backend taken on into the player.

#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include "app/data/backend_exceptions.h"
#include "app/data/content_cache.h"
#include "app/questions/catalogue/special_events.h"
#include "app/questions/practice_sets/random_practice.h"
#include "app/questions/practice_sets/random_practice_panel.h"
#include "app/questions/tests/screen_host.h"
#include "app/ui/app_button.h"
#include "app/ui/overlays.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace random_practice_cases {

using qbank_testing::DevBackendScopeFixture;
using qbank_testing::QuestionBankFixture;
using qbank_testing::questionJson;
using qbank_testing::ScreenHost;
using qbank_testing::spinUntil;

// Taken from the production constant, so the name an answer is scripted under and the name the
// repository calls can't drift apart.
const QString kDraw = kRandomPracticeProcedure;

// The subject field stays "physics" even when a case files the test under another subject. The
// group name is left unset for an empty argument instead of being set to an empty string.
TestListItem eventTest(const QString& id, std::int64_t questions, const QString& group = {}) {
  TestListItem t;
  t.id = id;
  t.title = QStringLiteral("Test ") + id;
  t.subject = QStringLiteral("physics");
  t.questionCount = questions;
  if (!group.isEmpty()) {
    t.groupName = group;
  }
  return t;
}

// The numbers here come back in the expectations: 7 as p_event_id and inside the set ids, 20 as
// the p_limit of a forced draw.
SpecialEvent eventWith(std::vector<SpecialEventSubject> subjects, bool forced) {
  SpecialEvent e;
  e.id = 7;
  e.title = QStringLiteral("Exam Week");
  e.forceRandomPractice = forced;
  e.randomPracticeQuestionCount = 20;
  e.randomPracticeMaxQuestions = 40;
  e.subjects = std::move(subjects);
  return e;
}

// The slug is what reaches the backend as p_subject_slug, while the name is what the user reads in
// the messages, so cases give them different spellings.
SpecialEventSubject subjectWith(const QString& slug, const QString& name, TestList tests) {
  SpecialEventSubject s;
  s.slug = slug;
  s.name = name;
  s.tests = std::move(tests);
  return s;
}

// The questions all name test "101", so a question read from this answer keeps that test id and
// does not fall back to the id of the drawn set.
BackendJson drawAnswer(std::vector<QString> ids) {
  BackendJson questions = BackendJson::array();
  for (const QString& id : ids) {
    BackendJson q = questionJson(id);
    q["test_id"] = "101";
    questions.push_back(q);
  }
  return BackendJson{{"test", {{"title", "Drawn"}, {"subject", "physics"}}},
                     {"questions", questions}};
}

// Runs the repository's draw against scripted answers, with no screen involved.
class RandomDrawTest : public QuestionBankFixture {
 public:
  void SetUp() override { openScope(); }
  // Looked up again on each use, so a case that closes and reopens the scope draws through the
  // repository of the new scope.
  std::shared_ptr<StudyRepository> repository() { return scope->read(studyRepositoryProvider); }
  // Waits for the draw to finish, so an error inside the task surfaces here as an exception the
  // cases can catch. The label matters only for the title a set gets when the answer brings none.
  PracticeTest draw(int limit, std::optional<QString> slug,
                    std::optional<std::vector<std::int64_t>> ids = std::nullopt,
                    QString label = QStringLiteral("All Subjects")) {
    return waitForTask(repository()->drawEventRandomPractice(
        7, QStringLiteral("Exam Week"), limit, label, std::move(slug), std::move(ids)));
  }
};

TEST_F(RandomDrawTest, SendsTheCleanedParametersInTheirOrder) {
  rpc->answer(kDraw, drawAnswer({"q1"}));
  // Ids 1 to 300 are all valid and distinct, so whatever is missing from the sent list was cut by
  // the length cap and not by the cleaning.
  std::vector<std::int64_t> many;
  for (int i = 1; i <= 300; ++i) {
    many.push_back(i);
  }
  BackendJson first200 = BackendJson::array();
  for (int i = 1; i <= 200; ++i) {
    first200.push_back(i);
  }
  struct Case {
    int limit;
    std::optional<QString> slug;
    std::optional<std::vector<std::int64_t>> ids;
    BackendJson sent;
  };
  // The limit is clamped to 1..100: 0 and -4 become 1, 250 becomes 100. A missing or blank slug
  // becomes "all"; others are trimmed but keep their case. Ids lose duplicates and values below 1,
  // so {5, 5, -2, 0, 9} is sent as {5, 9}, and stop after 200. When no id is left, p_test_ids is
  // omitted altogether, since an empty list would be a different request.
  const std::vector<Case> cases = {
      {0,
       QStringLiteral("physics"),
       std::nullopt,
       {{"p_event_id", 7}, {"p_subject_slug", "physics"}, {"p_limit", 1}}},
      {250,
       std::nullopt,
       std::nullopt,
       {{"p_event_id", 7}, {"p_subject_slug", "all"}, {"p_limit", 100}}},
      {-4,
       QStringLiteral("   "),
       std::vector<std::int64_t>{5, 5, -2, 0, 9},
       {{"p_event_id", 7}, {"p_subject_slug", "all"}, {"p_limit", 1}, {"p_test_ids", {5, 9}}}},
      {30,
       QStringLiteral(" Math 101 "),
       many,
       {{"p_event_id", 7},
        {"p_subject_slug", "Math 101"},
        {"p_limit", 30},
        {"p_test_ids", first200}}},
      {30,
       QStringLiteral("physics"),
       std::vector<std::int64_t>{},
       {{"p_event_id", 7}, {"p_subject_slug", "physics"}, {"p_limit", 30}}},
      {30,
       QStringLiteral("physics"),
       std::vector<std::int64_t>{0, -1},
       {{"p_event_id", 7}, {"p_subject_slug", "physics"}, {"p_limit", 30}}},
  };
  for (const Case& c : cases) {
    draw(c.limit, c.slug, c.ids);
    ASSERT_FALSE(rpc->calls.empty());
    EXPECT_EQ(rpc->calls.back().first, kDraw);
    // Comparing the dumped text also tells a left-out p_test_ids from one sent empty. The limit in
    // the failure message shows which case broke.
    EXPECT_EQ(rpc->calls.back().second.dump(), c.sent.dump()) << c.limit;
  }
}

TEST_F(RandomDrawTest, TheSetIdCarriesTheEventTheSlugPartTheTimeAndTheCounter) {
  rpc->answer(kDraw, drawAnswer({"q1"}));
  // Read once before the draws, which works because the fixture's clock stands still while they
  // run.
  const QString ms = QString::number(clock->nowMillis());
  struct Case {
    std::optional<QString> slug;
    QString id;  // without the counter
  };
  // The slug part is lowercased and each run of other characters becomes one underscore: "Math
  // 101" gives math_101, and "ééé" gives a single "_", which between its two separators makes
  // three in a row. In "Écon-omie du_sud" the leading É turns into "_", hence the double
  // underscore after the 7. Blank and missing slugs both give "all".
  const std::vector<Case> cases = {
      {QStringLiteral("Math 101"), "random_event_7_math_101_" + ms},
      {QStringLiteral("  "), "random_event_7_all_" + ms},
      {std::nullopt, "random_event_7_all_" + ms},
      {QStringLiteral("Écon-omie du_sud"), "random_event_7__con_omie_du_sud_" + ms},
      {QStringLiteral("ééé"), "random_event_7___" + ms},
  };
  int counter = 0;
  for (const Case& c : cases) {
    const PracticeTest set = draw(10, c.slug);
    ++counter;
    // Every draw here falls in the same millisecond: the counter keeps the ids apart.
    EXPECT_EQ(set.id, c.id + "_" + QString::number(counter)) << c.id.toStdString();
  }
  // The count lives in the repository and runs on across different slugs; it does not restart for
  // a new one.
  EXPECT_EQ(repository()->drawCounter, counter);
}

TEST_F(RandomDrawTest, ReadsEachAnswerShape) {
  BackendJson own = questionJson("q1");
  own["test_id"] = "55";
  // Mixes a question with its own test, one without, and two entries that are not objects. The
  // last two must be dropped without failing the draw, so two questions remain.
  const BackendJson bare = BackendJson::array({own, questionJson("q2"), 42, "text"});
  struct Case {
    const char* name;
    BackendJson answer;
    std::optional<QString> slug;
    QString label;
    QString title, subject;
    std::vector<QString> testIds;  // of the questions, in order
  };
  // A blank or missing title is built from the event's title and the label, and a missing subject
  // becomes the trimmed slug, or "all" without one. Questions that are not a list, or an answer
  // that is just the number 3, give an empty set and no error; telling the user about it is left
  // to the flow.
  const std::vector<Case> cases = {
      {"object",
       drawAnswer({"q1", "q2"}),
       QStringLiteral("physics"),
       QStringLiteral("Physics"),
       "Drawn",
       "physics",
       {"101", "101"}},
      {"bare list",
       bare,
       std::nullopt,
       kAllSubjectsLabel,
       "Exam Week - Random Practice (All Subjects)",
       "all",
       {"55", "SET"}},
      {"blank test members",
       {{"test", {{"title", "  "}, {"subject", nullptr}}}, {"questions", BackendJson::array()}},
       QStringLiteral(" Physics "),
       QStringLiteral("Physics"),
       "Exam Week - Random Practice (Physics)",
       "Physics",
       {}},
      {"questions not a list",
       {{"test", {{"title", "Drawn"}}}, {"questions", {{"a", 1}}}},
       std::nullopt,
       kAllSubjectsLabel,
       "Drawn",
       "all",
       {}},
      {"a number",
       3,
       std::nullopt,
       kAllSubjectsLabel,
       "Exam Week - Random Practice (All Subjects)",
       "all",
       {}},
  };
  for (const Case& c : cases) {
    rpc->answer(kDraw, c.answer);
    const PracticeTest set = draw(10, c.slug, std::nullopt, c.label);
    EXPECT_EQ(set.title, c.title) << c.name;
    EXPECT_EQ(set.subject, c.subject) << c.name;
    EXPECT_EQ(set.splitKey, QStringLiteral("toc")) << c.name;
    EXPECT_FALSE(set.passageText.has_value()) << c.name;
    std::vector<QString> testIds;
    for (const PracticeQuestion& q : set.questions) {
      // A question without a test of its own takes the id of the set. That id holds the time and
      // the counter, so a fixed word replaces it for the comparison.
      testIds.push_back(q.testId == set.id ? QStringLiteral("SET") : q.testId);
    }
    EXPECT_EQ(testIds, c.testIds) << c.name;
  }
}

TEST_F(RandomDrawTest, OfflineAndNetworkFailuresGiveTheOfflineTextOtherErrorsPassThrough) {
  // Returns the text of the offline error, or a marker when the draw succeeds. Any other exception
  // type passes through and fails the test.
  const auto offlineText = [&](auto&& run) -> QString {
    try {
      run();
    } catch (const OfflineCacheMissException& e) {
      return e.message();
    }
    return QStringLiteral("no offline error");
  };
  // No answer scripted: the call fails as an unreachable backend.
  EXPECT_EQ(offlineText([&] { draw(10, std::nullopt); }), kRandomPracticeOffline);
  // A failed draw uses up no number, so the next successful set still gets 1.
  EXPECT_EQ(repository()->drawCounter, 0) << "raised only by an answer";

  // An error the backend itself raised is not a connection problem, so it must keep its type and
  // not be turned into the offline text.
  rpc->answers[kDraw] = [](const BackendJson&) -> BackendJson {
    throw TolmiRpcException(QStringLiteral("boom"), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt);
  };
  EXPECT_THROW(draw(10, std::nullopt), TolmiRpcException);
  rpc->answers[kDraw] = [](const BackendJson&) -> BackendJson {
    throw BackendAuthException(QStringLiteral("expired"));
  };
  EXPECT_THROW(draw(10, std::nullopt), BackendAuthException);

  // Kept as the last step, because the repository stays closed for the rest of this scope. Only
  // the end of the error text is compared, which leaves room for a prefix.
  repository()->disposeStudyRepository();
  try {
    draw(10, std::nullopt);
    ADD_FAILURE() << "a closed repository drew";
  } catch (const CacheStateError& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).endsWith(kStudySessionClosed)) << e.what();
  }
}

TEST_F(RandomDrawTest, AMonitorThatReportsOfflineStopsTheDrawBeforeTheCall) {
  QTcpServer refused;
  // Port 0 lets the system pick a free port. Closing the server again leaves an address where
  // nothing listens, so the probe fails quickly without touching a real network. The port has to
  // be read before the close, as a closed server reports 0.
  refused.listen(QHostAddress::LocalHost, 0);
  ConnectivityMonitorOptions options;
  options.probeAddress = QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(refused.serverPort()));
  refused.close();
  options.probeTimeoutMs = 500;
  auto monitor = std::make_shared<ConnectivityMonitor>(options, clock);
  // The check has to finish before the draw, so that the monitor already knows it is offline when
  // the repository asks.
  ASSERT_FALSE(waitForTask(monitor->checkConnectivity()));
  // Overrides are handed over when a scope opens, so the fixture's first scope must be replaced to
  // bring in this monitor.
  closeScope();
  openScope({connectivityMonitorProvider.overrideWith(monitor)});
  // A good answer is ready on purpose: a draw that ignored the monitor would succeed and reach the
  // failure below.
  rpc->answer(kDraw, drawAnswer({"q1"}));
  try {
    draw(10, std::nullopt);
    ADD_FAILURE() << "drew while offline";
  } catch (const OfflineCacheMissException& e) {
    EXPECT_EQ(e.message(), kRandomPracticeOffline);
  }
  EXPECT_EQ(rpc->count(kDraw), 0);
  // The monitor was created by this test and passed in from outside, so it is disposed here.
  monitor->dispose();
}

TEST(RandomPracticeCounts, SumTheTestsQuestionCounts) {
  // Covers a subject with two tests, one with none and one whose test has no questions: 4 + 6 + 0
  // = 10 for the event. The forced flag has no part in the sum.
  const SpecialEvent event =
      eventWith({subjectWith("physics", "Physics", {eventTest("1", 4), eventTest("2", 6)}),
                 subjectWith("biology", "Biology", {}),
                 subjectWith("english", "English", {eventTest("3", 0)})},
                true);
  EXPECT_EQ(eventPracticeQuestionCount(event), 10);
  EXPECT_EQ(subjectPracticeQuestionCount(event.subjects[0]), 10);
  EXPECT_EQ(subjectPracticeQuestionCount(event.subjects[1]), 0);
}

// The flow on a screen over the scripted backend.
class EventPracticeFlowTest : public QuestionBankFixture {
 public:
  void SetUp() override { openScope(); }
  // Starts the flow and drops the handle without waiting for it. Cases watch for its effects
  // instead: a message, a push or a panel.
  void start(QWidget* screen, const SpecialEvent& event,
             std::optional<SpecialEventSubject> subject = std::nullopt) {
    auto flow = startEventPractice(screen, scope.get(), event, std::move(subject));
    Q_UNUSED(flow);
  }
  // Several bars may exist after repeated starts, so the last child is taken; an empty string
  // stands for no message at all.
  static QString lastSnack(QWidget* host) {
    const auto bars = host->findChildren<SnackBar*>();
    return bars.isEmpty() ? QString() : bars.back()->message();
  }
  // An overlay can still be a child of the host while it closes, so closing ones are skipped. A
  // null result therefore means no panel is open for use.
  static RandomPracticePanel* panelOf(QWidget* host) {
    for (auto* overlay : host->findChildren<ModalOverlay*>()) {
      if (!overlay->closing()) {
        if (auto* panel = overlay->findChild<RandomPracticePanel*>()) {
          return panel;
        }
      }
    }
    return nullptr;
  }
  ReducedMotion still{true};
};

TEST_F(EventPracticeFlowTest, AnEmptyPoolShowsTheAvailableMessageAndDrawsNothing) {
  ScreenHost host(Brightness::light);
  auto* screen = host.place(new QWidget);
  // Two ways to be empty: a test with 0 questions and a subject without tests. Both leave a pool
  // of 0.
  const SpecialEvent forced = eventWith(
      {subjectWith("physics", "Physics", {eventTest("1", 0)}), subjectWith("bio", "Biology", {})},
      true);
  start(screen, forced);
  // Checked without spinning the event loop, so the message must appear during the start call
  // itself. The pool is counted from the event's own data, with no request.
  EXPECT_EQ(lastSnack(screen),
            QStringLiteral("No practice questions are available for all subjects yet."));
  // The same event, now unforced and narrowed to Biology: the empty check comes before the panel
  // too, and the message names the subject in place of "all subjects".
  SpecialEvent open = forced;
  open.forceRandomPractice = false;
  start(screen, open, open.subjects[1]);
  host.settle();
  EXPECT_EQ(lastSnack(screen),
            QStringLiteral("No practice questions are available for Biology yet."));
  EXPECT_EQ(panelOf(&host), nullptr);
  EXPECT_EQ(rpc->count(kDraw), 0);
}

TEST_F(EventPracticeFlowTest, AForcedDrawMessagesOrPushesTheSetWithItsLocation) {
  ScreenHost host(Brightness::light);
  auto* screen = host.place(new QWidget);
  const SpecialEvent event =
      eventWith({subjectWith("physics", "Physics", {eventTest("101", 12)})}, true);

  // The questions member is an object here, which reads as an empty set. The draw succeeds, yet
  // there is nothing to play, so the flow shows a message and pushes nothing.
  rpc->answer(kDraw, BackendJson{{"test", {{"title", "Drawn"}}}, {"questions", {{"x", 1}}}});
  start(screen, event);
  ASSERT_TRUE(spinUntil([&] { return !lastSnack(screen).isEmpty(); }));
  EXPECT_EQ(lastSnack(screen),
            QStringLiteral("No practice questions could be sampled for all subjects right now."));
  EXPECT_EQ(rpc->calls.back().second["p_limit"], 20) << "the event's count";
  EXPECT_TRUE(host.navigator.visits.empty());

  rpc->answers[kDraw] = [](const BackendJson&) -> BackendJson {
    throw TolmiRpcException(QStringLiteral("boom"), std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt);
  };
  start(screen, event, event.subjects[0]);
  // Waits for this exact text, because the bar from the previous start may still be there and a
  // check for any message would pass too early.
  ASSERT_TRUE(spinUntil([&] {
    return lastSnack(screen) ==
           QStringLiteral("Unable to generate practice questions right now. Please try again.");
  }));
  EXPECT_EQ(rpc->calls.back().second["p_subject_slug"], "physics");

  // The title contains an ampersand, a colon and spaces, to show that it is encoded in the pushed
  // location. A bare "&" would end the title and begin a new query parameter.
  BackendJson answer = drawAnswer({"q1", "q2"});
  answer["test"]["title"] = "Mechanics & Waves: mix";
  rpc->answer(kDraw, answer);
  start(screen, event);
  ASSERT_TRUE(spinUntil([&] { return !host.navigator.visits.empty(); }));
  EXPECT_EQ(panelOf(&host), nullptr) << "a forced event opens no panel";
  // The pointer form of any_cast gives null on a type mismatch, and the match is exact: the flow
  // must push a shared pointer to a const set.
  const auto* set = std::any_cast<std::shared_ptr<const PracticeTest>>(&host.navigator.extras[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_EQ((*set)->questions.size(), 2u);
  EXPECT_EQ(
      host.navigator.visits[0],
      QStringLiteral("/tolmi/tests/") + (*set)->id +
          QStringLiteral("?title=Mechanics%20%26%20Waves%3A%20mix&subject=physics&isUrt=false"));
}

TEST_F(EventPracticeFlowTest, LeavingTheScreenDuringAForcedDrawShowsAndOpensNothing) {
  ScreenHost host(Brightness::light);
  auto* screen = host.place(new QWidget);
  const SpecialEvent event =
      eventWith({subjectWith("physics", "Physics", {eventTest("1", 5)})}, true);
  // Runs once with an answer and once with a failure, since both a late set and a late error have
  // to be ignored after the screen is gone.
  for (const bool fails : {false, true}) {
    // The gate holds the call open, so the screen can be hidden while the draw is still under way.
    rpc->gate = std::make_shared<SharedResult<void>>();
    if (fails) {
      // With no scripted answer the call fails like an unreachable backend.
      rpc->answers.erase(kDraw);
    } else {
      rpc->answer(kDraw, drawAnswer({"q1"}));
    }
    start(screen, event);
    // Calls add up over both rounds, hence 1 and then 2. Waiting for the call first ensures that
    // the draw has started before the screen is hidden.
    ASSERT_TRUE(spinUntil([&] { return rpc->count(kDraw) == (fails ? 2 : 1); }));
    // Must come before the gate is completed; otherwise the result would arrive on a visible
    // screen and be shown.
    screen->hide();
    rpc->gate->complete();
    host.settle();
    EXPECT_TRUE(lastSnack(screen).isEmpty()) << fails;
    EXPECT_TRUE(host.navigator.visits.empty()) << fails;
    // Shown again so the second round also begins on a visible screen.
    screen->show();
  }
  rpc->gate.reset();
}

TEST_F(EventPracticeFlowTest, ThePanelOpensForAnOpenEventAndItsSetIsPushed) {
  ScreenHost host(Brightness::light);
  auto* screen = host.place(new QWidget);
  // The pool is 12 + 8 = 20 questions, the same as the event's own count, so the limit the panel
  // sends is 20 by either measure.
  const SpecialEvent event = eventWith(
      {subjectWith("physics", "Physics", {eventTest("101", 12), eventTest("102", 8)})}, false);
  rpc->answer(kDraw, drawAnswer({"q1", "q2", "q3"}));

  // Closing the panel ends the flow.
  start(screen, event, event.subjects[0]);
  host.settle();
  RandomPracticePanel* panel = panelOf(&host);
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("panel-cancel")), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return panelOf(&host) == nullptr; }));
  host.settle();
  // Opening and cancelling the panel costs no request; the draw waits for the start button.
  EXPECT_EQ(rpc->count(kDraw), 0);
  EXPECT_TRUE(host.navigator.visits.empty());

  // A second start on the same screen has to open a fresh panel, so a cancelled flow leaves
  // nothing behind that blocks the next one.
  start(screen, event, event.subjects[0]);
  host.settle();
  panel = panelOf(&host);
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("panel-start")), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !host.navigator.visits.empty(); }));
  const BackendJson sent = rpc->calls.back().second;
  // No test was deselected, so the slug alone describes the choice and p_test_ids is left out.
  EXPECT_EQ(
      sent.dump(),
      BackendJson({{"p_event_id", 7}, {"p_subject_slug", "physics"}, {"p_limit", 20}}).dump());
  const auto* set = std::any_cast<std::shared_ptr<const PracticeTest>>(&host.navigator.extras[0]);
  ASSERT_NE(set, nullptr);
  EXPECT_TRUE((*set)->id.startsWith(QStringLiteral("random_event_7_physics_")));
  EXPECT_EQ((*set)->questions.size(), 3u);
  // The panel may still be closing when the push is seen, so its end is waited for separately.
  ASSERT_TRUE(spinUntil([&] { return panelOf(&host) == nullptr; }));
}

// Random practice against the local backend, on into the player.
class RandomPracticeDevBackendTest : public DevBackendScopeFixture {
 public:
  void SetUp() override { start(false); }
  void TearDown() override { closeScope(); }
  ReducedMotion still{true};
};

TEST_F(RandomPracticeDevBackendTest, AnEventsDrawRunsThroughThePanelIntoThePlayer) {
  auto repository = scope->read(studyRepositoryProvider);
  const SpecialEvents events = waitForTask(loadSpecialEvents(repository, true, {}));
  // Picks an event by its properties and not by a fixed id: unforced, so that the panel opens, and
  // with questions, so that the flow does not stop at the empty message.
  const auto weekend = std::find_if(events.begin(), events.end(), [](const SpecialEvent& e) {
    return !e.forceRandomPractice && !e.subjects.empty() && eventPracticeQuestionCount(e) > 0;
  });
  ASSERT_NE(weekend, events.end());
  std::set<QString> eventTests;
  for (const SpecialEventSubject& s : weekend->subjects) {
    for (const TestListItem& t : s.tests) {
      eventTests.insert(t.id);
    }
  }

  ScreenHost host(Brightness::light);
  auto* screen = host.place(new QWidget);
  auto flow = startEventPractice(screen, scope.get(), *weekend, std::nullopt);
  Q_UNUSED(flow);
  host.settle();
  RandomPracticePanel* panel = nullptr;
  // The panel is found by polling, as it may not exist yet when the host has settled.
  ASSERT_TRUE(spinUntil([&] {
    for (auto* p : host.findChildren<RandomPracticePanel*>()) {
      panel = p;
    }
    return panel != nullptr;
  }));
  // Only the first test of the first subject.
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("panel-clear")), Qt::LeftButton);
  // Everything was cleared first, so the click below selects one test instead of removing one from
  // a full selection.
  const SpecialEventSubject& first = weekend->subjects.front();
  ASSERT_FALSE(first.tests.empty());
  bool toggled = false;
  for (auto* row : panel->findChildren<QAbstractButton*>()) {
    // Rows are recognised by their text, which is the test's title, and the loop stops at the
    // first match so that a second click can't undo the choice.
    if (row->text() == first.tests.front().title) {
      QTest::mouseClick(row, Qt::LeftButton);
      toggled = true;
      break;
    }
  }
  ASSERT_TRUE(toggled);
  EXPECT_EQ(panel->selection().countSelectedTests(), 1);
  QTest::mouseClick(panel->findChild<QWidget*>(QStringLiteral("panel-start")), Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return !host.navigator.extras.empty(); }));
  const auto set = *std::any_cast<std::shared_ptr<const PracticeTest>>(&host.navigator.extras[0]);
  ASSERT_FALSE(set->questions.empty());
  // The chosen test is the whole pool, so its question count bounds the set even if the limit
  // asked for more.
  EXPECT_LE(std::int64_t(set->questions.size()), first.tests.front().questionCount);
  for (const PracticeQuestion& q : set->questions) {
    EXPECT_EQ(q.testId, first.tests.front().id) << "only the chosen test";
    // The player part below reads the correct choice of the current question directly, so it has
    // to be present in the drawn set.
    EXPECT_TRUE(q.correctChoiceId.has_value()) << "graded on the device";
  }

  auto player = openPracticeSet(set);
  ASSERT_EQ(player->state().questionCount(), int(set->questions.size()));
  // A copy, so the question stays the same while selecting and checking change the player's state.
  const PracticeQuestion current = *player->state().currentQuestion();
  player->selectAnswerChoice(*current.correctChoiceId);
  waitForTask(player->checkSelectedAnswer());
  EXPECT_EQ(player->state().progress.answeredCount, 1);
}

TEST_F(RandomPracticeDevBackendTest, TheBackendSamplesWithinItsLimitsAndRefusesOthers) {
  auto api = scope->read(apiClientProvider);
  // Calls the procedure through the API client, past the repository. Its clamping would turn 0
  // into 1 and 101 into 100, and the backend's own limits would never be reached.
  const auto call = [&](BackendJson params) {
    return waitForTask(api->callRpc(kDraw, std::move(params)));
  };
  const BackendJson all = call({{"p_event_id", 2}, {"p_subject_slug", "all"}, {"p_limit", 100}});
  ASSERT_TRUE(all["questions"].is_array());
  std::set<std::string> seen;
  for (const BackendJson& q : all["questions"]) {
    // Test ids are kept as JSON text, so the comparison works whether the backend sends them as
    // numbers or strings.
    seen.insert(q["test_id"].dump());
    EXPECT_TRUE(q["options"].is_array());
  }
  EXPECT_GE(seen.size(), 2u) << "questions of several tests";
  const BackendJson one = call({{"p_event_id", 2}, {"p_subject_slug", "all"}, {"p_limit", 3}});
  // A limit above the pool is no error: with 2 questions available, a limit of 3 gives 2.
  EXPECT_EQ(one["questions"].size(), std::min<std::size_t>(3, all["questions"].size()));
  // Parsing the text back gives the id in the JSON type the backend used, which is then sent as
  // the single entry of p_test_ids.
  const std::string firstTest = *seen.begin();
  const BackendJson only = call({{"p_event_id", 2},
                                 {"p_subject_slug", "all"},
                                 {"p_limit", 100},
                                 {"p_test_ids", {BackendJson::parse(firstTest)}}});
  for (const BackendJson& q : only["questions"]) {
    EXPECT_EQ(q["test_id"].dump(), firstTest);
  }
  // The values just outside 1..100 at both ends; the backend refuses them where the repository
  // would adjust them.
  for (const int limit : {0, 101}) {
    EXPECT_THROW(call({{"p_event_id", 2}, {"p_subject_slug", "all"}, {"p_limit", limit}}),
                 TolmiRpcException)
        << limit;
  }
}

}  // namespace random_practice_cases
}  // namespace lumora
