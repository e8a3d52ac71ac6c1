// The timed-exam screens on the fake clock and a scripted backend: the player's timer colours,
// Submit label, locked tiles and refused back action; the list's badges counting down and the
// intro's cap; the results; and pictures of every state in both themes.

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/back_guard.h"
#include "app/core/cue_suppression.h"
#include "app/core/navigator.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/exam_results_screen.h"
#include "app/questions/exams/exam_views.h"
#include "app/questions/exams/exams_list_screen.h"
#include "app/questions/exams/timed_exam_player_screen.h"
#include "app/questions/tests/player_test_support.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/ui/app_button.h"
#include "app/ui/app_fonts.h"
#include "app/ui/overlays.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/styled_views.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace exam_screens_cases {

using qbank_testing::RecordingNavigator;
using qbank_testing::runScriptedRpc;
using qbank_testing::saveScreenshot;
using qbank_testing::ScriptedRpc;
using qbank_testing::settleEvents;
using qbank_testing::spinUntil;

// Drives the exam widgets with clicks over an actual repository and controller, while the backend,
// the clock and the app's lifecycle are scripted. A test plans the answers by RPC name, places a
// screen in a themed window, spins the event loop until the load is over and then checks texts,
// colours and recorded routes. Planned times are offsets from the fake clock, so they stay valid
// after it has moved. Clock, script and lifecycle belong to the fixture and carry over between the
// theme passes of one test, so a pass has to restore what the next one needs.
constexpr std::int64_t kS = 1'000'000;

// Uses the app's own writer, so the scripted times have the form that the parser reads back
// without losing microseconds.
std::string iso(std::int64_t micros) {
  return isoUtcText(UtcTime::fromMicros(micros)).toStdString();
}

// A themed window with a recording navigator and one page filling it.
class ExamHost : public QWidget {
 public:
  // The window is shown right away because isVisible() is true only when all ancestors are visible
  // too. Theme and navigator are in place before a page gets this window as its parent. The fixed
  // English locale keeps the expected texts independent of the machine.
  explicit ExamHost(Brightness b, QSize size = QSize(760, 900)) {
    registerAppFonts();
    setAppTheme(this, buildAppTheme(b, QLocale(QStringLiteral("en"))));
    Navigator::install(this, &navigator);
    resize(size);
    show();
  }
  // The page has to go first. Left to Qt, it would be deleted by the QWidget base destructor,
  // which runs after the navigator member has already been destroyed.
  ~ExamHost() override {
    delete page;
    Navigator::install(this, nullptr);
  }
  template <class W>
  W* place(W* widget) {
    // Holds just the latest page. One placed earlier remains a child underneath and is deleted by
    // Qt together with the window.
    page = widget;
    // Changing the parent hides a widget, so the show() below is needed even for one that was
    // visible before. The geometry is set once and does not follow a later resize.
    widget->setParent(this);
    widget->setGeometry(rect());
    widget->show();
    settle();
    return widget;
  }
  void settle() { settleEvents(); }
  void save(const QString& name) { saveScreenshot(this, name); }
  QWidget* page = nullptr;
  RecordingNavigator navigator;
};

// Googletest builds this fixture anew for each test, so no clock position or scripted answer leaks
// from one test to another. The parts are shared pointers because the services and call handlers
// hold on to them too. Mind the units: the clock is created and advanced in milliseconds, while
// now() and the planning helpers work in microseconds.
class ExamScreensTest : public ::testing::Test {
 public:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'797'415'200'000);
  std::shared_ptr<ScriptedRpc> rpc = std::make_shared<ScriptedRpc>();
  std::shared_ptr<ManualLifecycleSource> lifecycle = std::make_shared<ManualLifecycleSource>();
  ReducedMotion still{true};

  // Gives a new repository on each call, but all of them talk to the same script. The handler
  // holds the shared pointer, not a copy of the answers, so an answer planned or erased after a
  // screen was built still takes effect on its next call.
  std::shared_ptr<ExamRepository> repository() {
    auto api = std::make_shared<ApiClient>(
        [r = rpc](QString name, BackendJson params) { return runScriptedRpc(r, name, params); },
        clock);
    return std::make_shared<ExamRepository>(api, clock);
  }
  // The function at the end reads the same fake clock as the second entry, so one advance moves
  // the wall time and the millisecond reading together and they cannot drift apart.
  TimedExamController::Services services() {
    return {repository(), clock, lifecycle, nullptr, [c = clock] { return c->nowMillis(); }};
  }
  std::int64_t now() const { return clock->nowMicros(); }

  // A start answer: `questions` questions, the deadline `left` seconds from the server's time.
  void planStart(int questions, std::int64_t leftMicros, std::int64_t windowMicros = 3600 * kS) {
    // The times are worked out when the call is answered, not when it is planned. A deadline of 61
    // s is therefore 61 s after the request, even if the clock has moved in between.
    rpc->answers[QStringLiteral("start_sa_exam_attempt")] = [=, this](const BackendJson&) {
      ExamJson list = ExamJson::array();
      const char* stems[] = {
          "A car speeds up from rest to 20 m/s in 4 s. What is its acceleration?",
          "Which quantity is a vector?", "The SI unit of work is the"};
      for (int i = 1; i <= questions; ++i) {
        // Question 1 has the id 101 and the options 1010 to 1013, question 2 the options 1020 to
        // 1023, so ids do not collide across questions. Every third question is worth 2 points,
        // which gives the tests both the singular and the plural label. Two options carry no
        // correctness flag at all.
        list.push_back({{"id", 100 + i},
                        {"question_text", stems[(i - 1) % 3]},
                        {"points", i % 3 == 0 ? 2 : 1},
                        {"options",
                         {{{"id", 1000 + i * 10}, {"option_text", "4 m/s²"}, {"is_correct", false}},
                          {{"id", 1001 + i * 10}, {"option_text", "5 m/s²"}, {"is_correct", true}},
                          {{"id", 1002 + i * 10}, {"option_text", "16 m/s²"}},
                          {{"id", 1003 + i * 10}, {"option_text", "80 m/s²"}}}}});
      }
      // The time limit stays at 1200 s whatever deadline is planned, so the progress bar measures
      // against 1200. No focus settings are sent, which leaves the defaults of three violations
      // and three seconds of grace in force.
      return ExamJson{{"attempt_id", 9},
                      {"attempt_session_token", "secret"},
                      {"server_now", iso(now())},
                      {"server_deadline_at", iso(now() + leftMicros)},
                      {"exam_ends_at", iso(now() + windowMicros)},
                      {"exam", {{"title", "Exam Day: Mechanics"}, {"time_limit_seconds", 1200}}},
                      {"questions", list}};
    };
  }

  // Returns once the screen has left the syncing view, which may mean running or error, so callers
  // check the view themselves. A timeout is reported with EXPECT because the fatal ASSERT macros
  // cannot be used in a function that returns a value.
  TimedExamPlayerScreen* openPlayer(ExamHost& host) {
    auto* screen = host.place(new TimedExamPlayerScreen(5, services()));
    EXPECT_TRUE(
        spinUntil([screen] { return screen->view() != TimedExamPlayerScreen::View::syncing; }));
    host.settle();
    return screen;
  }

  // Start and end are offsets from the current fake time, negative for the past. The release date
  // is always a day ahead, so a submitted entry stays submitted; a test that needs another release
  // date or a score overwrites the key afterwards.
  ExamJson listEntry(int id, const char* status, std::int64_t startsIn, std::int64_t endsIn) {
    return {{"id", id},
            {"title", std::string("Exam Day: ") + status},
            {"subject", "physics"},
            {"starts_at", iso(now() + startsIn)},
            {"ends_at", iso(now() + endsIn)},
            {"time_limit_seconds", 1200},
            {"question_count", 20},
            {"availability_status", status},
            {"results_released_at", iso(now() + 86400 * kS)}};
  }
};

TEST_F(ExamScreensTest, TimerColoursSubmitLabelAndLockedTiles) {
  ExamHost host(Brightness::light);
  // Starts one second above the first colour change, so a single second is enough to cross it.
  planStart(20, 61 * kS);
  TimedExamPlayerScreen* screen = openPlayer(host);
  ASSERT_EQ(screen->view(), TimedExamPlayerScreen::View::running);
  const ExamColours c = ExamColours::of(false);
  struct Case {
    std::int64_t advanceMs;
    const char* text;
    QRgb colour;
  };
  // The advances add up: 61 s left, then 60, then 30. Amber already applies at exactly 60 s and
  // red at exactly 30 s, so both limits belong to the more urgent colour.
  const Case cases[] = {{0, "01:01", c.purple}, {1000, "01:00", c.amber}, {30'000, "00:30", c.red}};
  for (const Case& k : cases) {
    clock->advance(k.advanceMs);
    EXPECT_EQ(screen->timerChip()->text(), QString::fromLatin1(k.text));
    EXPECT_EQ(screen->timerChip()->colour(), k.colour) << k.text;
    EXPECT_EQ(screen->progressBar()->colour(), k.colour);
  }
  // The bar shows the share of the exam's time limit, 30 of 1200 s or 0.025, not the share of the
  // 61 s this attempt started with.
  EXPECT_NEAR(screen->progressBar()->fraction(), 30.0 / 1200.0, 1e-9);

  EXPECT_EQ(screen->submitButton()->text(), QStringLiteral("Submit (0/20)"));
  ASSERT_EQ(screen->optionTiles().size(), 4u);
  EXPECT_EQ(screen->optionTiles()[3]->letter(), QChar(u'D'));
  // Answers the questions 1 to 3 and ends on question 4, so one step back returns to question 3.
  // The tiles are asked for again at each use, so no pointer is kept across a change of question.
  for (int i = 0; i < 3; ++i) {
    QTest::mouseClick(screen->optionTiles()[1], Qt::LeftButton);
    EXPECT_TRUE(screen->optionTiles()[1]->selected());
    QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
  }
  QTest::mouseClick(screen->previousButton(), Qt::LeftButton);
  QTest::mouseClick(screen->optionTiles()[2], Qt::LeftButton);  // the same question again
  // The label counts answered questions, not clicks: the fourth choice replaced the one for
  // question 3, so it stays at 3 of 20.
  EXPECT_EQ(screen->submitButton()->text(), QStringLiteral("Submit (3/20)"));
  EXPECT_EQ(screen->questionLine()->text(), QStringLiteral("Question 3 of 20 · 2 pts"));
  EXPECT_FALSE(screen->optionTiles()[1]->selected());
  EXPECT_TRUE(screen->optionTiles()[2]->selected());

  // The back action is refused while the exam runs.
  EXPECT_TRUE(isBackRefused());
  // While submitting: tiles and Submit are locked, Previous and Next still move.
  rpc->gate = std::make_shared<SharedResult<void>>();
  // The gate set just above holds the call back, which keeps the screen in its submitting state
  // for the checks that follow.
  QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
  EXPECT_FALSE(screen->submitButton()->isEnabled());
  // A click on a locked tile must leave the choice as it was, since the answers have already been
  // handed over.
  QTest::mouseClick(screen->optionTiles()[3], Qt::LeftButton);
  EXPECT_FALSE(screen->optionTiles()[3]->selected());
  QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
  EXPECT_EQ(screen->questionLine()->text(), QStringLiteral("Question 4 of 20 · 1 pt"));
  // The reply has to be in the script before the gate opens, because the waiting call goes on from
  // there.
  rpc->answer(QStringLiteral("submit_sa_exam_attempt"), {{"time_taken_seconds", 95}});
  rpc->gate->complete();
  ASSERT_TRUE(
      spinUntil([screen] { return screen->view() == TimedExamPlayerScreen::View::finished; }));
  EXPECT_FALSE(isBackRefused());
  EXPECT_EQ(screen->endTitle()->text(), QStringLiteral("Exam Submitted Successfully"));
  // Fatal because the chip may be null and the next line uses it. The reported 95 s are one minute
  // and 35 seconds.
  ASSERT_TRUE(screen->timeTakenChip());
  EXPECT_EQ(screen->timeTakenChip()->text(), QStringLiteral("Time taken: 1m 35s"));
  QTest::mouseClick(screen->leaveButton(), Qt::LeftButton);
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/exams"));
}

// Walks through the syncing, error, running and finished views and saves a picture of each. Every
// state gets its own scope, so the window and its player are destroyed before the next one opens
// and no old player is left to react to the shared clock and lifecycle.
TEST_F(ExamScreensTest, PlayerStatesInPictures) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    {
      ExamHost host(b);
      // Closed before the screen is placed, otherwise the start answer could arrive before the
      // syncing view is checked and saved.
      rpc->gate = std::make_shared<SharedResult<void>>();
      planStart(3, 600 * kS);
      auto* screen = host.place(new TimedExamPlayerScreen(5, services()));
      EXPECT_EQ(screen->view(), TimedExamPlayerScreen::View::syncing);
      EXPECT_EQ(screen->messageLabel()->text(), kExamSyncing);
      host.save(QStringLiteral("exam-syncing-%1.png").arg(theme));
      rpc->gate->complete();
      // Takes the gate away so that the calls of the following states run straight through. The
      // loop below then lets the pending start finish before the window goes.
      rpc->gate.reset();
      spinUntil([screen] { return screen->view() != TimedExamPlayerScreen::View::syncing; });
    }
    {
      ExamHost host(b);
      rpc->answers.erase(QStringLiteral("start_sa_exam_attempt"));
      rpc->answers[QStringLiteral("start_sa_exam_attempt")] =
          [](const BackendJson&) -> BackendJson {
        // Stands for a refusal by the backend. Its message is meant for the student and appears
        // unchanged in the error view.
        throw TolmiRpcException(QStringLiteral("You have already entered this exam."), std::nullopt,
                                QStringLiteral("P0001"), std::nullopt, std::nullopt);
      };
      auto* screen = openPlayer(host);
      ASSERT_EQ(screen->view(), TimedExamPlayerScreen::View::error);
      EXPECT_EQ(screen->messageLabel()->text(),
                QStringLiteral("You have already entered this exam."));
      // No attempt is running in the error view, so leaving must be possible.
      EXPECT_FALSE(isBackRefused());
      host.save(QStringLiteral("exam-error-%1.png").arg(theme));
    }
    {
      ExamHost host(b);
      planStart(20, 754 * kS);
      // With no scripted answer the submit call fails. The exam goes on and shows the offline
      // text, which is how the picture gets its error box.
      rpc->answers.erase(QStringLiteral("submit_sa_exam_attempt"));
      auto* screen = openPlayer(host);
      QTest::mouseClick(screen->optionTiles()[1], Qt::LeftButton);
      lifecycle->send(AppLifecycleState::inactive);
      // Three seconds match the default grace period, so this absence counts as the first of three
      // violations. It also brings the 754 s left down to 751.
      clock->advance(3000);
      QTest::mouseClick(screen->submitButton(), Qt::LeftButton);  // no answer: it fails
      // The failure arrives through the event loop, so the test waits for the state to carry an
      // error before it looks at the boxes.
      spinUntil([screen] { return screen->controller().state().submitError.has_value(); });
      host.settle();
      EXPECT_TRUE(screen->focusWarningBox()->isVisible());
      EXPECT_EQ(screen->focusWarningBox()->text(),
                QStringLiteral("Focus warning 1/3: stay inside the exam."));
      EXPECT_TRUE(screen->submitErrorBox()->isVisible());
      EXPECT_EQ(screen->submitErrorBox()->text(), kExamSubmitOfflineText);
      host.save(QStringLiteral("exam-running-%1.png").arg(theme));
      host.save(QStringLiteral("exam-running-error-offline-%1.png").arg(theme));
    }
    struct End {
      const char* state;
      const char* title;
    };
    // The five ways an attempt can end. The first part of a row picks the steps below and names
    // the picture, the second is the title the student must see.
    const End ends[] = {{"submitted", "Exam Submitted Successfully"},
                        {"focus", "Exam Auto-Submitted (Focus Limit)"},
                        {"time", "Time's Up — Exam Submitted Automatically"},
                        {"closed", "Exam Window Closed"},
                        {"refused", "Exam Ended"}};
    const QString refusal =
        QStringLiteral("The time for this exam is over; your last saved answers were submitted.");
    for (const End& end : ends) {
      ExamHost host(b);
      const bool closed = QLatin1String(end.state) == QLatin1String("closed");
      const bool timeUp = QLatin1String(end.state) == QLatin1String("time");
      // For "time" just the deadline is near, at 2 s. For "closed" the window ends after 1 s while
      // the deadline is still 600 s away, which separates a closed window from a countdown that
      // ran out.
      planStart(5, timeUp ? 2 * kS : 600 * kS, closed ? 1 * kS : 3600 * kS);
      const bool refused = QLatin1String(end.state) == QLatin1String("refused");
      rpc->answer(QStringLiteral("submit_sa_exam_attempt"), {{"time_taken_seconds", 754}});
      if (refused) {
        // Replaces the successful reply planned just above, so this ending is the one where the
        // backend turns the submission down.
        rpc->answers[QStringLiteral("submit_sa_exam_attempt")] =
            [refusal](const BackendJson&) -> BackendJson {
          throw TolmiRpcException(refusal, std::nullopt, QStringLiteral("P0001"), std::nullopt,
                                  std::nullopt);
        };
      }
      auto* screen = openPlayer(host);
      const QString state = QString::fromLatin1(end.state);
      if (state == QLatin1String("submitted") || refused) {
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
      } else if (state == QLatin1String("focus")) {
        // Three absences, each lasting the full grace period, reach the limit of three, and the
        // exam submits itself without a click.
        for (int i = 0; i < 3; ++i) {
          lifecycle->send(AppLifecycleState::paused);
          clock->advance(3000);
        }
      } else if (state == QLatin1String("time")) {
        // 250 ms past the deadline of 2 s. No button is pressed, so the submission must come from
        // the countdown.
        clock->advance(2250);
      } else {
        clock->advance(1000);  // the window closed, the countdown still runs
        QTest::mouseClick(screen->submitButton(), Qt::LeftButton);
      }
      ASSERT_TRUE(spinUntil([screen] {
        return screen->view() == TimedExamPlayerScreen::View::finished;
      })) << end.state;
      host.settle();
      EXPECT_EQ(screen->endTitle()->text(), QString::fromUtf8(end.title));
      // The time taken comes from the backend's reply. A refused attempt and a closed window have
      // no such reply, so there is no chip to show.
      EXPECT_EQ(screen->timeTakenChip() != nullptr, !closed && !refused) << end.state;
      if (refused) {
        EXPECT_EQ(screen->endText()->text(), refusal);
        // A refusal is final: the call is made once and not repeated, and the student may leave.
        EXPECT_EQ(rpc->count(QStringLiteral("submit_sa_exam_attempt")), 1);
        EXPECT_FALSE(isBackRefused());
      }
      if (closed) {
        EXPECT_EQ(screen->endText()->text(),
                  QStringLiteral("The exam window closed before your answers could be sent. Your "
                                 "last autosaved answers stand."));
        // After the window has closed nothing is sent at all, although the script holds a reply
        // that would have succeeded.
        EXPECT_EQ(rpc->count(QStringLiteral("submit_sa_exam_attempt")), 0);
      }
      host.save(QStringLiteral("exam-end-%1-%2.png").arg(state, theme));
      // The counts above are per ending. Without clearing the log, submissions from earlier
      // endings and from the other theme would be added to them.
      rpc->calls.clear();
    }
  }
}

TEST_F(ExamScreensTest, BadgesCountDownAndTheListShowsEveryStatus) {
  // Every status once, laid out around the time of the call.
  auto exams = [this] {
    // An available exam whose window closes in 300 s, which gives the "05:00 left" on its button.
    // The null release date leads to the "Pending admin release" line.
    ExamJson available = listEntry(1, "available", -600 * kS, 300 * kS);
    available["results_released_at"] = nullptr;
    ExamJson released = listEntry(5, "results_released", -3 * 86400 * kS, -2 * 86400 * kS);
    released["score_percent"] = 72.5;
    released["rank"] = 4;
    // The order here is the order of the cards, and it does not follow the ids: card 0 is exam 2,
    // card 1 is exam 1. The index checks below depend on it.
    return ExamJson::array({listEntry(2, "upcoming", 90 * kS, 3600 * kS), available,
                            listEntry(3, "in_progress", -600 * kS, 3600 * kS),
                            listEntry(4, "submitted", -7200 * kS, -3600 * kS), released,
                            listEntry(6, "closed", -7200 * kS, -3600 * kS)});
  };
  rpc->answers[QStringLiteral("get_my_exams_json")] = [this, exams](const BackendJson&) {
    return ExamJson{{"server_now", iso(now())}, {"exams", exams()}};
  };
  // The entries carry just the slug "physics"; the chip's "Physics" comes from the name in this
  // list.
  StudentSubject physics;
  physics.slug = QStringLiteral("physics");
  physics.name = QStringLiteral("Physics");
  // The light pass moves the clock by 90 s. The dark pass still expects "Starts in 01:30" because
  // the entries are computed again from the current time when the list is loaded.
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ExamHost host(b, QSize(760, 1500));
    auto* list = host.place(new ExamsListScreen(
        repository(), clock, [physics] { return std::vector<StudentSubject>{physics}; }));
    ASSERT_TRUE(spinUntil([list] { return !list->loading(); }));
    host.settle();
    // Fatal, since the checks below index into the cards.
    ASSERT_EQ(list->cards().size(), 6u);
    const char* labels[] = {"Starts in 01:30", "Live Now",         "Single-Entry Locked",
                            "Submitted",       "Results Released", "Window Closed"};
    for (std::size_t i = 0; i < 6; ++i) {
      EXPECT_EQ(list->cards()[i]->badge()->label(), QString::fromLatin1(labels[i]));
    }
    EXPECT_EQ(list->cards()[0]->subjectChip()->text(), QStringLiteral("Physics"));
    EXPECT_EQ(list->cards()[1]->actionButton()->text(),
              QStringLiteral("Review Instructions & Start (05:00 left in window)"));
    EXPECT_EQ(list->cards()[1]->resultsLine()->text(),
              QStringLiteral("Results: Pending admin release"));
    // 72.5 is rounded away from zero to 73.
    EXPECT_EQ(list->cards()[4]->resultsLine()->text(), QStringLiteral("Score: 73% · Rank #4"));
    EXPECT_EQ(list->cards()[0]->durationLine()->text(),
              QStringLiteral("Duration: 20 min once opened · 20 questions"));
    EXPECT_TRUE(
        list->cards()[0]->resultsLine()->text().startsWith(QStringLiteral("Results release: ")));
    EXPECT_TRUE(list->cards()[2]->actionNote()->isVisible());
    EXPECT_FALSE(list->cards()[5]->actionButton()->isVisible());
    host.save(QStringLiteral("exam-list-%1.png").arg(b == Brightness::dark ? "dark" : "light"));

    // Behaviour is checked in one theme only; these steps move the clock and change the script,
    // and the dark pass just needs its labels and its picture.
    if (b == Brightness::light) {
      clock->advance(1000);
      EXPECT_EQ(list->cards()[0]->badge()->label(), QStringLiteral("Starts in 01:29"));
      // Together with the second before, 90 s have passed and the start is reached. The badge
      // switches and the button appears from the clock alone, without loading the list again.
      clock->advance(89'000);
      EXPECT_EQ(list->cards()[0]->badge()->label(), QStringLiteral("Live Now"));
      EXPECT_TRUE(list->cards()[0]->actionButton()->isVisible());
      QTest::mouseClick(list->cards()[4]->actionButton(), Qt::LeftButton);
      EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/exams/5/results"));
      // A pull past the threshold loads again.
      const int before = rpc->count(QStringLiteral("get_my_exams_json"));
      // Pulling by exactly the threshold is already enough, but the load starts on release. While
      // it runs the refresh button is locked, and the count below shows that one gesture makes one
      // call.
      list->pullToRefresh()->pullBy(PullToRefresh::kThreshold);
      list->pullToRefresh()->release();
      EXPECT_TRUE(list->loading());
      EXPECT_FALSE(list->refreshButton()->isEnabled());
      ASSERT_TRUE(spinUntil([list] { return !list->loading(); }));
      EXPECT_EQ(rpc->count(QStringLiteral("get_my_exams_json")), before + 1);
      EXPECT_FALSE(list->pullToRefresh()->refreshing());
      // A failed load shows only the error card.
      rpc->answers.erase(QStringLiteral("get_my_exams_json"));
      // With its answer erased, the load fails the way a lost connection does.
      QTest::mouseClick(list->refreshButton(), Qt::LeftButton);
      ASSERT_TRUE(spinUntil([list] { return !list->loading(); }));
      EXPECT_TRUE(list->errorCard()->isVisible());
      EXPECT_EQ(list->errorCard()->text(), kExamOfflineText);
      // The old cards still exist after the failure but are hidden. isVisibleTo asks about the
      // widgets up to the list and leaves the window out of account.
      EXPECT_FALSE(list->cards().front()->isVisibleTo(list));
      // Puts the answer back because the dark pass loads the list with the same script.
      rpc->answers[QStringLiteral("get_my_exams_json")] = [this, exams](const BackendJson&) {
        return ExamJson{{"server_now", iso(now())}, {"exams", exams()}};
      };
    }
  }
}

TEST_F(ExamScreensTest, IntroCapsTheTimerAndStartsOnlyWhenAcknowledged) {
  // The list itself stays empty; the dialogs are opened directly with entries built below, so
  // their times do not depend on a loaded list.
  rpc->answer(QStringLiteral("get_my_exams_json"), ExamJson{{"exams", ExamJson::array()}});
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    ExamHost host(b);
    auto* list = host.place(new ExamsListScreen(repository(), clock, nullptr));
    ASSERT_TRUE(spinUntil([list] { return !list->loading(); }));
    EXPECT_TRUE(list->emptyText()->isVisible());
    // The window has two hours left and the limit is 1200 s, so the limit decides: 20 minutes and
    // no warning about a cap.
    const ExamListItem longWindow = parseExamListItem(
        listEntry(1, "available", -60 * kS, 7200 * kS), UtcTime::fromMicros(now()));
    ModalOverlay* wide = list->openExamIntro(longWindow);
    auto* wideDialog = wide->findChild<ExamIntroDialog*>();
    EXPECT_EQ(wideDialog->timerChip()->text(), QStringLiteral("Personal timer: 20 min"));
    EXPECT_FALSE(wideDialog->capWarning());
    wideDialog->cancelButton()->click();
    // Lets the cancelled dialog finish closing before the next one opens on the same list.
    host.settle();

    // Now the window decides: 300 s are left of a limit of 1200 s, so the timer is capped at 5
    // minutes and the warning must exist.
    ExamJson shortEntry = listEntry(7, "available", -60 * kS, 300 * kS);
    // Instructions made of spaces count as missing, so the dialog shows its standard text.
    shortEntry["instructions"] = "   ";
    const ExamListItem item = parseExamListItem(shortEntry, UtcTime::fromMicros(now()));
    ModalOverlay* overlay = list->openExamIntro(item);
    auto* dialog = overlay->findChild<ExamIntroDialog*>();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->timerChip()->text(), QStringLiteral("Personal timer: 5 min"));
    ASSERT_TRUE(dialog->capWarning());
    EXPECT_EQ(dialog->capWarning()->text(),
              QStringLiteral("The exam window closes in 5 min, so your timer will be capped at the "
                             "window close."));
    EXPECT_EQ(
        dialog->instructions()->text(),
        QStringLiteral("Read each question carefully. Your answers are saved automatically."));
    // Start stays locked until the box is ticked, further below.
    EXPECT_FALSE(dialog->startButton()->isEnabled());
    host.save(QStringLiteral("exam-intro-%1.png").arg(b == Brightness::dark ? "dark" : "light"));
    clock->advance(400'000);  // the window closes while the dialog is open
    // The clock is now 100 s past the end of the window, yet the dialog keeps the 300 s it worked
    // out on opening and does not drop to 0 under the student's eyes.
    EXPECT_EQ(dialog->personalSeconds(), 300);
    dialog->acknowledgement()->setChecked(true);
    EXPECT_TRUE(dialog->startButton()->isEnabled());
    dialog->startButton()->click();
    // Starting only opens the player's route for exam 7.
    EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("/exams/7"));
    host.settle();
  }
}

TEST_F(ExamScreensTest, ResultsAndTheUnavailableView) {
  // One question answered correctly, one answered wrongly and one not answered, the last with
  // neither a selection nor a flag of its own. Together they cover the icon choices of the review.
  rpc->answer(QStringLiteral("get_sa_exam_result_json"), ExamJson::parse(R"({
      "exam": {"title": "Exam Day: Cell Biology"},
      "attempt": {"score_percent": 66.5, "earned_points": 8, "total_points": 10, "rank": 2,
                  "ranked_count": 40, "time_taken_seconds": 312},
      "review": [
        {"id": 1, "question_text": "Which organelle releases energy from glucose?", "is_correct": true,
         "selected_option_id": 11, "explanation": "Aerobic respiration happens in the mitochondria.",
         "options": [{"id": 10, "option_text": "Ribosome", "is_correct": false},
                     {"id": 11, "option_text": "Mitochondrion", "is_correct": true}]},
        {"id": 2, "question_text": "Plant cells have, and animal cells lack, a", "is_correct": false,
         "selected_option_id": 20, "explanation": "  ",
         "options": [{"id": 20, "option_text": "cell membrane", "is_correct": false},
                     {"id": 21, "option_text": "cell wall", "is_correct": true},
                     {"id": 22, "option_text": "nucleus", "is_correct": false}]},
        {"id": 3, "question_text": "Which process makes two identical daughter cells?",
         "explanation": "Mitosis copies the chromosomes exactly.",
         "options": [{"id": 30, "option_text": "Meiosis"},
                     {"id": 31, "option_text": "Mitosis", "is_correct": true}]}]})"));
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    const QString theme = b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light");
    ExamHost host(b, QSize(760, 1250));
    auto* screen = host.place(new ExamResultsScreen(3, repository()));
    ASSERT_TRUE(spinUntil([screen] { return !screen->loading(); }));
    host.settle();
    EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Exam Day: Cell Biology"));
    // 66.5 is rounded away from zero to 67, while the points keep one decimal even when they are
    // whole.
    EXPECT_EQ(screen->scoreLabel()->text(), QStringLiteral("67%"));
    EXPECT_EQ(screen->pointsLabel()->text(), QStringLiteral("8.0 / 10.0 points"));
    EXPECT_EQ(screen->rankChip()->text(), QStringLiteral("Rank #2 of 40"));
    EXPECT_EQ(screen->timeChip()->text(), QStringLiteral("Time: 5m 12s"));
    ASSERT_EQ(screen->reviewCards().size(), 3u);
    // The student picked option 0, which is wrong and gets the cross. Option 1 is the right answer
    // and gets the check mark although it was not picked. Option 2 is neither, so its circle stays
    // empty.
    const auto& wrong = screen->reviewCards()[1]->optionIcons();
    EXPECT_EQ(wrong[0]->icon(), Icon::cancel);
    EXPECT_EQ(wrong[1]->icon(), Icon::checkCircle);
    EXPECT_EQ(wrong[2]->icon(), examIcon(exam_icons::emptyCircle));
    EXPECT_FALSE(screen->reviewCards()[1]->explanation()) << "a blank explanation shows nothing";
    const auto& unanswered = screen->reviewCards()[2]->optionIcons();
    EXPECT_EQ(unanswered[0]->icon(), examIcon(exam_icons::emptyCircle)) << "no cross unanswered";
    EXPECT_EQ(unanswered[1]->icon(), Icon::checkCircle);
    host.save(QStringLiteral("exam-results-%1.png").arg(theme));

    ExamHost gate(b);
    // Counts the calls of the callback, so a click that fires twice is noticed as well as one that
    // does nothing.
    int home = 0;
    auto* view = gate.place(new ExamsUnavailableView([&home] { ++home; }));
    QTest::mouseClick(view->homeButton(), Qt::LeftButton);
    EXPECT_EQ(home, 1);
    gate.save(QStringLiteral("exam-unavailable-%1.png").arg(theme));
  }
  // Not released: the backend's message, and no chips without rank and time.
  rpc->answers[QStringLiteral("get_sa_exam_result_json")] = [](const BackendJson&) -> BackendJson {
    throw TolmiRpcException(QStringLiteral("Results for this exam have not been released yet."),
                            std::nullopt, QStringLiteral("P0001"), std::nullopt, std::nullopt);
  };
  ExamHost host(Brightness::light);
  auto* refused = host.place(new ExamResultsScreen(3, repository()));
  ASSERT_TRUE(spinUntil([refused] { return !refused->loading(); }));
  EXPECT_EQ(refused->errorLabel()->text(),
            QStringLiteral("Results for this exam have not been released yet."));
  // An attempt without any values must still open as a result: a score of 0%, and neither a rank
  // chip nor a time chip, because those two values are absent and not zero.
  rpc->answer(QStringLiteral("get_sa_exam_result_json"), ExamJson::parse(R"({"attempt": {}})"));
  // Goes into the same window on top of the refused screen, which remains its child until the
  // window is destroyed.
  auto* bare = host.place(new ExamResultsScreen(3, repository()));
  ASSERT_TRUE(spinUntil([bare] { return !bare->loading(); }));
  EXPECT_EQ(bare->scoreLabel()->text(), QStringLiteral("0%"));
  EXPECT_FALSE(bare->rankChip());
  EXPECT_FALSE(bare->timeChip());
  EXPECT_TRUE(bare->reviewCards().empty());
}

}  // namespace exam_screens_cases
}  // namespace lumora
