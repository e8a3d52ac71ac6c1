// One timed-exam attempt on the fake clock and a hand-driven lifecycle: the server offset, the
// countdown's rounding, the autosave, the focus rule, submissions with their retries, the end
// without the backend after the window closed, and disposal.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include "app/core/cue_suppression.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/timed_exam_controller.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace timed_exam_controller_cases {

using qbank_testing::runScriptedRpc;
using qbank_testing::ScriptedRpc;
using qbank_testing::spinUntil;

// One second in microseconds, the unit of the plan's times. The fake clock is advanced in
// milliseconds.
constexpr std::int64_t kS = 1'000'000;

// Plays nothing and keeps only the last suppression value, which shows whether an exam is holding
// the cues back.
class RecordingCues : public StudySoundCues, public CueSuppression {
 public:
  void playTestSound() override {}
  void playErrorCue() override {}
  void setCuesSuppressed(bool s) override { suppressed = s; }
  bool suppressed = false;
};

// Describes the backend's answer to a start in times relative to each other, so that a test states
// only the distances it depends on.
struct StartPlan {
  std::int64_t serverAheadMicros = 90 * kS;  // server clock minus the local clock
  std::int64_t deadlineInMicros = 600 * kS;  // from the server's time
  std::optional<std::int64_t> endsInMicros;  // the window's close; the deadline when absent
  int questions = 20;
  ExamJson exam = {{"title", "Mechanics"}, {"time_limit_seconds", 600}};
};

// The clock, the backend and the lifecycle are all driven by hand. Time passes only through the
// clock's advance, so the tests can check the last millisecond before a limit and the limit
// itself.
class TimedExamControllerTest : public ::testing::Test {
 public:
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'797'415'200'000);
  std::shared_ptr<ScriptedRpc> rpc = std::make_shared<ScriptedRpc>();
  std::shared_ptr<ManualLifecycleSource> lifecycle = std::make_shared<ManualLifecycleSource>();
  std::shared_ptr<RecordingCues> cues = std::make_shared<RecordingCues>();
  std::unique_ptr<TimedExamController> exam;
  int changes = 0;

  void plan(StartPlan p) {
    // The answer is worked out when the call arrives, so its times follow the clock of that
    // moment. The plan is captured by value, as it has to outlive this function.
    rpc->answers[QStringLiteral("start_sa_exam_attempt")] = [this, p](const BackendJson&) {
      const std::int64_t server = clock->nowMicros() + p.serverAheadMicros;
      ExamJson questions = ExamJson::array();
      for (int i = 1; i <= p.questions; ++i) {
        // The ids can be worked out from the question's number: question 1 is 101 with the options
        // 1010 and 1011, question 2 is 102 with 1020 and 1021.
        questions.push_back({{"id", 100 + i},
                             {"question_text", "Q" + std::to_string(i)},
                             {"points", 1},
                             {"options",
                              {{{"id", 1000 + i * 10}, {"option_text", "A"}},
                               {{"id", 1001 + i * 10}, {"option_text", "B"}}}}});
      }
      return ExamJson{
          {"attempt_id", 77},
          {"attempt_session_token", "secret-token"},
          {"server_now", isoUtcText(UtcTime::fromMicros(server)).toStdString()},
          {"server_deadline_at",
           isoUtcText(UtcTime::fromMicros(server + p.deadlineInMicros)).toStdString()},
          {"exam_ends_at",
           isoUtcText(UtcTime::fromMicros(server + p.endsInMicros.value_or(p.deadlineInMicros)))
               .toStdString()},
          {"exam", p.exam},
          {"questions", questions}};
    };
  }

  // Can be called several times in one test. The assignment destroys the previous controller
  // before the new one starts, while the recorded calls and the scripted answers stay.
  void start(StartPlan p = {}) {
    plan(std::move(p));
    auto api = std::make_shared<ApiClient>(
        [r = rpc](QString name, BackendJson params) { return runScriptedRpc(r, name, params); },
        clock);
    // The millisecond source reads the same fake clock, so elapsed times come out exact.
    TimedExamController::Services services{std::make_shared<ExamRepository>(api, clock), clock,
                                           lifecycle, cues, [c = clock] { return c->nowMillis(); }};
    exam = std::make_unique<TimedExamController>(5, services);
    exam->setOnChange([this] { ++changes; });
    waitForTask(exam->startTimedExam());
    ASSERT_TRUE(exam->state().session.has_value());
  }

  // Until this is called, the procedure has no answer and each submission fails as if the backend
  // could not be reached. Several tests use that to get a pending retry.
  void succeedSubmissions() {
    rpc->answer(QStringLiteral("submit_sa_exam_attempt"), {{"time_taken_seconds", 312}});
  }
  int calls(const char* name) const { return rpc->count(QString::fromLatin1(name)); }
  // Searches from the newest call back and gives a null value when there is none. The result
  // refers into the recorded calls, so copy it if more calls will follow, as the retry test does.
  const BackendJson& lastCall(const char* name) const {
    for (auto it = rpc->calls.rbegin(); it != rpc->calls.rend(); ++it) {
      if (it->first == QLatin1String(name)) {
        return it->second;
      }
    }
    static const BackendJson none;
    return none;
  }
  // Lets the scripted backend answer the calls in flight.
  void settle() {
    // Waits for the call to be answered but does not move the clock, so a scheduled retry stays
    // pending.
    spinUntil([this] { return !exam->state().submitting; });
    QCoreApplication::processEvents();
  }
};

// The countdown is measured on the server's clock. The local clock is 90 seconds behind, and
// without the offset it would show 690 instead of 600.
TEST_F(TimedExamControllerTest, ServerOffsetAndCountdownRounding) {
  start();
  EXPECT_EQ(exam->state().serverOffset, std::chrono::microseconds(90 * kS));
  EXPECT_EQ(exam->examServerNow().micros(), clock->nowMicros() + 90 * kS);
  EXPECT_EQ(exam->examRemainingSeconds(), 600) << "the local clock's error does not count";
  EXPECT_TRUE(cues->suppressed);
  EXPECT_TRUE(exam->tickRunning());

  struct Case {
    std::int64_t leftMicros;
    std::int64_t shown;
  };
  // The values fit a cut to whole milliseconds followed by rounding up to seconds: 1,000,200
  // microseconds are 1000 ms and show 1, 999,500 are 999 ms and still show 1, and 500 are 0 ms and
  // show 0.
  const Case cases[] = {{1'200'000, 2}, {1'000'200, 1}, {999'500, 1}, {500, 0}};
  for (const Case& c : cases) {
    StartPlan p;
    p.deadlineInMicros = c.leftMicros;
    // The window stays open for an hour, so only the deadline is at work here and the local
    // closing does not interfere.
    p.endsInMicros = 3600 * kS;
    rpc->calls.clear();
    start(p);
    EXPECT_EQ(exam->examRemainingSeconds(), c.shown) << c.leftMicros;
    EXPECT_EQ(exam->isExamInputLocked(), c.shown == 0);
  }
  // At 0 the next tick submits, once, as the countdown's.
  succeedSubmissions();
  // The last case left the exam at 0. The first step brings the submission, and the second offers
  // another tick that must not send again.
  clock->advance(250);
  clock->advance(250);
  settle();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 1);
  EXPECT_EQ(lastCall("submit_sa_exam_attempt")["p_auto_submitted"], true);
  EXPECT_EQ(lastCall("submit_sa_exam_attempt")["p_blocked_by_focus"], false);
  EXPECT_TRUE(exam->state().timeUp);
  ASSERT_TRUE(exam->state().result);
  EXPECT_EQ(exam->state().result->timeTakenSeconds, std::optional<std::int64_t>(312));
  EXPECT_FALSE(exam->tickRunning());
}

// The save waits for 1500 ms without a new choice. The last choice comes at 800 ms, so the save is
// due at 2300 ms, counted from the first one.
TEST_F(TimedExamControllerTest, ChoicesWithinTheDebounceGiveOneSave) {
  start();
  rpc->answer(QStringLiteral("save_sa_exam_attempt_progress"), {{"saved", true}});
  exam->selectExamAnswer(101, 1010);
  clock->advance(400);
  exam->selectExamAnswer(101, 1011);
  clock->advance(400);
  exam->selectExamAnswer(101, 1010);
  exam->selectExamAnswer(102, 1020);
  EXPECT_EQ(exam->state().answers.size(), 2u) << "a new choice replaces the old one";
  clock->advance(1499);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls("save_sa_exam_attempt_progress"), 0);
  clock->advance(1);
  ASSERT_TRUE(spinUntil([this] { return calls("save_sa_exam_attempt_progress") == 1; }));
  // One save carries both answers, with the question ids as texts and the option ids as numbers.
  // Question 101 has its latest choice.
  const BackendJson& save = lastCall("save_sa_exam_attempt_progress");
  EXPECT_EQ(
      save.dump(),
      R"({"p_attempt_id":77,"p_answers":{"101":1010,"102":1020},"p_session_token":"secret-token"})");
  clock->advance(5000);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls("save_sa_exam_attempt_progress"), 1);

  // The countdown reaching zero cancels a pending autosave and submits.
  succeedSubmissions();
  exam->selectExamAnswer(103, 1030);
  EXPECT_TRUE(exam->autosavePending());
  // The flags are those of the countdown: submitted automatically, not because of the focus. The
  // submission takes all three answers with it, so dropping the pending save loses nothing.
  exam->submitTimedExam(true, false);
  EXPECT_FALSE(exam->autosavePending());
  settle();
  EXPECT_EQ(calls("save_sa_exam_attempt_progress"), 1);
  EXPECT_EQ(lastCall("submit_sa_exam_attempt")["p_answers"].size(), 3u);
}

// The grace period is kept between 1 and 30 seconds: 0 becomes 1, 120 becomes 30, and 5 stays.
TEST_F(TimedExamControllerTest, GracePeriodIsClampedAndResumingCountsNothing) {
  const std::pair<int, int> graces[] = {{0, 1}, {120, 30}, {5, 5}};
  for (const auto& [given, seconds] : graces) {
    StartPlan p;
    p.exam["focus_grace_seconds"] = given;
    start(p);
    lifecycle->send(AppLifecycleState::inactive);
    clock->advance(seconds * 1000 - 1);
    // Sent one millisecond before the end, this notice neither cancels nor restarts the period:
    // the violation is counted 1 ms later. A repeated inactive notice does restart it, as the next
    // test shows.
    lifecycle->send(AppLifecycleState::hidden);
    EXPECT_EQ(exam->state().violationCount, 0) << given;
    clock->advance(1);
    EXPECT_EQ(exam->state().violationCount, 1) << given;
    // Back within the grace period: nothing counted.
    lifecycle->send(AppLifecycleState::paused);
    clock->advance(seconds * 1000 - 1);
    // Coming back one millisecond before the end cancels the period, so the count stays at 1 even
    // a minute later.
    lifecycle->send(AppLifecycleState::resumed);
    clock->advance(60'000);
    EXPECT_EQ(exam->state().violationCount, 1) << given;
  }
}

// Uses the defaults, 3 seconds of grace and a limit of three. The first two violations warn, and
// the third submits.
TEST_F(TimedExamControllerTest, WarningsThenTheFocusLimitSubmits) {
  start();
  succeedSubmissions();
  const char* warnings[] = {"Focus warning 1/3: stay inside the exam.",
                            "Focus warning 2/3: stay inside the exam."};
  for (const char* warning : warnings) {
    lifecycle->send(AppLifecycleState::inactive);
    // A second notice restarts the grace period.
    clock->advance(2000);
    // The period now runs from 2000 ms to 5000 ms. Without the restart, the warning would already
    // appear at 3000 ms.
    lifecycle->send(AppLifecycleState::inactive);
    clock->advance(2999);
    // Compared with this round's text and not with empty, because the warning of the round before
    // is still shown.
    EXPECT_NE(exam->state().focusWarning, std::optional<QString>(QString::fromLatin1(warning)));
    clock->advance(1);
    EXPECT_EQ(exam->state().focusWarning, std::optional<QString>(QString::fromLatin1(warning)));
  }
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 0);
  lifecycle->send(AppLifecycleState::paused);
  clock->advance(3000);
  settle();
  ASSERT_EQ(calls("submit_sa_exam_attempt"), 1);
  const BackendJson& submit = lastCall("submit_sa_exam_attempt");
  EXPECT_EQ(submit["p_auto_submitted"], true);
  EXPECT_EQ(submit["p_blocked_by_focus"], true);
  // The violation that ends the exam is sent along with the two that only warned.
  ASSERT_EQ(submit["p_focus_events"].size(), 3u);
  EXPECT_EQ(submit["p_focus_events"][0]["reason"], "app_backgrounded");
  EXPECT_EQ(submit["p_focus_events"][0]["counted"], true);
  const auto at =
      parseIsoTime(QString::fromStdString(submit["p_focus_events"][2]["at"].get<std::string>()));
  ASSERT_TRUE(at);
  // The event carries the moment it was counted, shifted by the 90 seconds of the offset. Both
  // sides are compared in whole milliseconds.
  EXPECT_EQ(at->micros() / 1000, clock->nowMicros() / 1000 + 90'000) << "on the server's clock";
  EXPECT_TRUE(exam->state().blockedByFocus);
  EXPECT_FALSE(exam->state().timeUp);
  // Finished: lifecycle notices are ignored.
  lifecycle->send(AppLifecycleState::inactive);
  EXPECT_FALSE(exam->gracePending());
  // With a maximum of 0 the first violation ends the exam.
  StartPlan p;
  // The first violation already passes this limit, so the exam ends without a warning having been
  // shown.
  p.exam["max_focus_violations"] = 0;
  start(p);
  lifecycle->send(AppLifecycleState::inactive);
  clock->advance(3000);
  settle();
  EXPECT_TRUE(exam->state().result);
  EXPECT_FALSE(exam->state().focusWarning);
}

// A retry repeats the time of the first attempt, so a slow connection does not lengthen the
// student's recorded time. The answers are taken anew for each attempt.
TEST_F(TimedExamControllerTest, RetriesKeepTheFirstTimesAndTheLatestAnswers) {
  start();
  clock->advance(10'000);
  exam->selectExamAnswer(101, 1010);
  // The backend has no answer for this procedure yet, so the first attempt fails and a retry is
  // scheduled.
  exam->submitTimedExam(false, false);
  EXPECT_TRUE(exam->isExamInputLocked());
  exam->selectExamAnswer(102, 1020);
  EXPECT_EQ(exam->state().answers.size(), 1u) << "no answers while submitting";
  settle();
  EXPECT_EQ(exam->state().submitError, std::optional<QString>(kExamSubmitOfflineText))
      << "a sentence for the student; the technical text goes to the log";
  EXPECT_TRUE(exam->retryPending());
  // A copy, because it is compared after further calls have been recorded.
  const BackendJson first = lastCall("submit_sa_exam_attempt");
  EXPECT_EQ(first["p_client_elapsed_ms"], 10'000);
  EXPECT_EQ(first["p_session_token"], "secret-token");
  EXPECT_EQ(QString::fromStdString(first["p_client_submitted_at"].get<std::string>()),
            isoUtcText(UtcTime::fromMicros(clock->nowMicros() + 90 * kS)));

  // Between attempts the input is open again. This second and the two below make up the 3000 ms
  // after which the retry is sent.
  clock->advance(1000);
  exam->selectExamAnswer(102, 1020);  // answers between retries go with the next attempt
  succeedSubmissions();
  clock->advance(2000);
  settle();
  ASSERT_EQ(calls("submit_sa_exam_attempt"), 2);
  const BackendJson& second = lastCall("submit_sa_exam_attempt");
  EXPECT_EQ(second["p_client_elapsed_ms"], first["p_client_elapsed_ms"]);
  EXPECT_EQ(second["p_client_submitted_at"], first["p_client_submitted_at"]);
  EXPECT_EQ(second["p_answers"].size(), 2u);
  EXPECT_EQ(second["p_auto_submitted"], false);
  EXPECT_TRUE(exam->state().result);
  EXPECT_FALSE(exam->state().submitError);
  EXPECT_FALSE(exam->state().closedLocally);
}

// A call that did not get through may be repeated. A refusal by the backend is final, and
// repeating it would bring the same refusal.
TEST_F(TimedExamControllerTest, OnlyUnreachedSubmissionsAreRetried) {
  // Timed out: retried, with its own sentence.
  start();
  // A timeout is retried like an unreachable backend, but the student reads a different sentence.
  rpc->answers[QStringLiteral("submit_sa_exam_attempt")] = [](const BackendJson&) -> BackendJson {
    throw BackendNetworkException(
        QStringLiteral("RPC \"submit_sa_exam_attempt\" timed out after 15s"));
  };
  exam->submitTimedExam(false, false);
  settle();
  EXPECT_EQ(exam->state().submitError, std::optional<QString>(kExamSubmitTimedOutText));
  EXPECT_TRUE(exam->retryPending());
  EXPECT_FALSE(exam->state().result);

  // Refused by the backend: the attempt ends with the backend's message, and nothing is sent
  // again.
  struct Case {
    std::function<void()> raise;
    QString shown;
  };
  // The backend's own message is shown as it is, while the authentication failure is replaced by a
  // sentence for the student.
  const Case cases[] = {
      {[] {
         throw TolmiRpcException(QStringLiteral("This exam attempt was already submitted."),
                                 std::nullopt, QStringLiteral("P0001"), std::nullopt, std::nullopt);
       },
       QStringLiteral("This exam attempt was already submitted.")},
      {[] { throw BackendAuthException(QStringLiteral("JWT expired")); }, kExamSessionText},
  };
  for (const Case& c : cases) {
    rpc->calls.clear();
    start();
    rpc->answers[QStringLiteral("submit_sa_exam_attempt")] =
        [raise = c.raise](const BackendJson&) -> BackendJson {
      // This call throws in both cases; the return after it only satisfies the signature.
      raise();
      return {};
    };
    qbank_testing::LogCapture log;
    exam->submitTimedExam(false, false);
    settle();
    // A refused attempt has a result as well, since the exam is over. The refusal holds the
    // reason, and the error text used for retries stays empty.
    ASSERT_TRUE(exam->state().result) << c.shown.toStdString();
    EXPECT_EQ(exam->state().refusal, std::optional<QString>(c.shown));
    EXPECT_FALSE(exam->state().submitError);
    EXPECT_FALSE(exam->retryPending());
    EXPECT_FALSE(exam->tickRunning());
    EXPECT_TRUE(log.has(QStringLiteral("Submitting the timed exam failed: ")));
    // Far longer than the 3 seconds of a retry, so a wrongly scheduled one would show in the
    // count.
    clock->advance(60'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(calls("submit_sa_exam_attempt"), 1);
  }
}

// At zero each tick would submit. While a retry is pending the ticks must leave it alone, or they
// would send several times a second.
TEST_F(TimedExamControllerTest, NoSubmitStormWithUnderASecondLeft) {
  StartPlan p;
  p.deadlineInMicros = 1500 * 1000;
  p.endsInMicros = 3600 * kS;
  start(p);
  clock->advance(750);
  exam->submitTimedExam(false, false);  // fails: the backend does not answer
  settle();
  ASSERT_TRUE(exam->retryPending());
  // The submission failed at 750 ms, so its retry is due at 3750. Eleven steps lead to 3500, and
  // the countdown has been at 0 since 1500.
  for (int i = 0; i < 11; ++i) {
    clock->advance(250);  // the countdown is at 0 from here on
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 1) << "the ticks wait for the pending retry";
  // The twelfth step reaches 3750 ms, and the retry goes out as the second call.
  clock->advance(250);
  settle();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 2);
  EXPECT_EQ(lastCall("submit_sa_exam_attempt")["p_auto_submitted"], false)
      << "the retry keeps the flags of its call";
}

// Once the window is closed, a submission can no longer succeed. The controller then ends the
// attempt itself instead of retrying without end.
TEST_F(TimedExamControllerTest, AfterTheWindowClosesTheAttemptEndsLocally) {
  StartPlan p;
  p.deadlineInMicros = 5 * kS;  // deadline and window close together
  start(p);
  exam->submitTimedExam(false, false);
  settle();
  // The first retry, due after 3 seconds, is sent and fails too. Another one is pending when the
  // window closes at 5 seconds.
  clock->advance(3000);
  settle();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 2);
  ASSERT_TRUE(exam->retryPending());
  clock->advance(2000);  // the tick at the close
  QCoreApplication::processEvents();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 2) << "no call once the window closed";
  EXPECT_FALSE(exam->retryPending());
  ASSERT_TRUE(exam->state().result);
  EXPECT_TRUE(exam->state().closedLocally);
  EXPECT_TRUE(exam->state().timeUp);
  // The time taken comes from the backend's answer, and there was none.
  EXPECT_FALSE(exam->state().result->timeTakenSeconds);
  EXPECT_FALSE(exam->tickRunning());
  clock->advance(60'000);
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 2);
}

// An answer chosen shortly before leaving would be lost with the debounce timer, so the destructor
// sends the save at once.
TEST_F(TimedExamControllerTest, DisposalSendsThePendingSaveAndStopsEverything) {
  start();
  rpc->answer(QStringLiteral("save_sa_exam_attempt_progress"), {{"saved", true}});
  exam->selectExamAnswer(104, 1040);
  // The clock has not moved since the choice, so the save seen below cannot come from the timer.
  exam.reset();
  ASSERT_TRUE(spinUntil([this] { return calls("save_sa_exam_attempt_progress") == 1; }));
  EXPECT_EQ(lastCall("save_sa_exam_attempt_progress")["p_answers"].dump(), R"({"104":1040})");
  EXPECT_FALSE(cues->suppressed);
  // The lifecycle source outlives the controller. A listener left in it would be called for an
  // object that is gone.
  EXPECT_EQ(lifecycle->listenerCount(), 0u);
  // Only the call's own time limit may still wait, until its answer.
  EXPECT_TRUE(spinUntil([this] { return clock->pendingTimers() == 0; }));

  // Leaving during a pending retry: no submission afterwards.
  start();
  exam->submitTimedExam(false, false);
  settle();
  ASSERT_TRUE(exam->retryPending());
  // Unlike the save, a pending submission is dropped on leaving: 10 seconds later there is still
  // only the first call.
  exam.reset();
  clock->advance(10'000);
  QCoreApplication::processEvents();
  EXPECT_EQ(calls("submit_sa_exam_attempt"), 1);
}

// The controller is built by hand because start() asserts that a session exists.
TEST_F(TimedExamControllerTest, AFailedStartShowsItsMessage) {
  auto api = std::make_shared<ApiClient>(
      [r = rpc](QString name, BackendJson params) { return runScriptedRpc(r, name, params); },
      clock);
  // A list where an object is expected makes the start fail on the shape of the answer, not on the
  // connection.
  rpc->answer(QStringLiteral("start_sa_exam_attempt"), ExamJson::array());
  TimedExamController::Services services{std::make_shared<ExamRepository>(api, clock), clock,
                                         lifecycle, cues, nullptr};
  TimedExamController failing(0, services);
  waitForTask(failing.startTimedExam());
  EXPECT_FALSE(failing.state().loading);
  EXPECT_EQ(failing.state().startError,
            std::optional<QString>(QStringLiteral("Invalid start_sa_exam_attempt payload.")));
  // A failed start leaves nothing running: the cues are not held back and the countdown does not
  // tick.
  EXPECT_FALSE(cues->suppressed);
  EXPECT_FALSE(failing.tickRunning());
}

}  // namespace timed_exam_controller_cases
}  // namespace lumora
