// Timed exams against the real local backend on its own clock: a whole attempt from the list
// and the intro to the released results, the single entry, results before their release and
// for another student, and the backend's checks of saves and late submissions.

#include <gtest/gtest.h>

#include "app/core/secure_storage.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/exams/exam_format.h"
#include "app/questions/exams/timed_exam_controller.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace exam_devbackend_cases {

using qbank_testing::spinUntil;

// Drives the exam repository and the timed exam controller against a backend process that is
// started anew for each test. Two clocks are in play: the device's `FakeClock`, which moves only
// when a test advances it, and the backend's own, moved by `advanceServer`. Deadlines, the exam
// window and the release follow the backend's clock, so a test can let the two drift apart on
// purpose. An exam can be entered once per student, so the order of starts, saves and submissions
// within a test matters.
struct Student {
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<ExamRepository> exams;
};

// Holds the backend process and the device clock that all students of a test share. A new process
// per test keeps used attempts and advanced time from reaching the next one.
class ExamDevBackendTest : public ::testing::Test {
 public:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    // The device clock starts at the real time, close to the backend's, so differences later in a
    // test come only from deliberate advances.
    clock->set(QDateTime::currentMSecsSinceEpoch());
  }

  // Signs in one of two demonstration students, by Google when `google` is true and by password
  // otherwise. Each call makes a new client with its own storage, so sessions do not mix. The
  // checks are `EXPECT_`, since an `ASSERT_` cannot be used in a function that returns a value.
  Student student(bool google) {
    Student s;
    s.client = server->makeClient(std::make_shared<InMemorySecureStorage>(), clock);
    if (google) {
      QString why;
      EXPECT_TRUE(testing::signInAsGoogleStudent(*s.client, *server, &why)) << why.toStdString();
    } else {
      const FunctionAnswer login = waitForTask(s.client->invokeFunction(
          QStringLiteral("login"), {{"email", "student@lumora.dev"}, {"password", "lumora-demo"}}));
      EXPECT_EQ(login.status, 200) << login.body.dump();
      // The login answer alone does not sign the client in; its refresh token has to be handed
      // over as the session.
      waitForTask(s.client->setSession(
          QString::fromStdString(login.body["session"]["refresh_token"].get<std::string>())));
    }
    s.api = ApiClient::create(s.client, clock);
    s.exams = std::make_shared<ExamRepository>(s.api, clock);
    return s;
  }

  // Moves only the backend's clock, never the device's. It signs in a separate client for the
  // call, so the clients under test are not used for it.
  void advanceServer(double seconds) {
    waitForTask(student(true).api->callRpc(QStringLiteral("dev_advance_clock"),
                                           BackendJson{{"p_seconds", seconds}}));
  }

  // Runs the task and returns the error text the student would see. A task that succeeds gives "no
  // failure", so a missing refusal shows up as a plain text mismatch.
  static QString failure(QCoro::Task<void> task) {
    try {
      waitForTask(std::move(task));
    } catch (...) {
      return examErrorText(std::current_exception());
    }
    return QStringLiteral("no failure");
  }
  // Lets `failure` take calls that return a value. The task is taken by value so it lives in the
  // coroutine, and its exception passes through the `co_await`.
  template <class T>
  static QCoro::Task<void> dropResult(QCoro::Task<T> task) {
    co_await task;
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
};

// Returns a pointer into the given list, so the list must outlive it, or null when the id is not
// there.
const ExamListItem* entry(const ExamListResponse& list, std::int64_t id) {
  for (const ExamListItem& e : list.exams) {
    if (e.id == id) {
      return &e;
    }
  }
  return nullptr;
}

TEST_F(ExamDevBackendTest, AWholeAttemptFromTheListToTheReleasedResults) {
  Student sara = student(true);
  const ExamListResponse list = waitForTask(sara.exams->listMyExams());
  ASSERT_EQ(list.exams.size(), 3u);
  const ExamListItem* open = entry(list, 1);
  ASSERT_TRUE(open);
  // Status is worked out against the `serverNow` that came with the list, not the device's time.
  EXPECT_EQ(effectiveExamStatus(*open, list.serverNow), exam_status::available);
  EXPECT_EQ(effectiveExamStatus(*entry(list, 2), list.serverNow), exam_status::upcoming);
  EXPECT_EQ(effectiveExamStatus(*entry(list, 3), list.serverNow), exam_status::resultsReleased);
  EXPECT_EQ(open->questionCount, 5);
  EXPECT_EQ(personalTimerSeconds(*open, list.serverNow), 1200);
  EXPECT_GT(*open->resultsReleasedAt, open->endsAt) << "results release after the window";

  // The time function reads the same fake clock, so the attempt's countdown stands still until the
  // test advances it.
  TimedExamController::Services services{sara.exams, clock,
                                         std::make_shared<ManualLifecycleSource>(), nullptr,
                                         [c = clock] { return c->nowMillis(); }};
  TimedExamController attempt(1, services);
  waitForTask(attempt.startTimedExam());
  ASSERT_TRUE(attempt.state().session) << attempt.state().startError.value_or("").toStdString();
  // A reference into the controller's state, used until the review is compared at the end, so
  // `attempt` has to stay alive that long.
  const TimedExamSession& session = *attempt.state().session;
  ASSERT_EQ(session.questions.size(), 5u);
  EXPECT_TRUE(session.attemptSessionToken);
  // The difference is in microseconds: 1200 s times 1,000,000 gives 1,200,000,000.
  EXPECT_EQ((session.serverDeadlineAt - session.serverNow).count(), 1200'000'000);
  for (const TimedExamQuestion& q : session.questions) {
    for (const TimedExamOption& o : q.options) {
      // `isCorrect` is optional and must be empty here. Even a stored `false` would give something
      // away, by ruling out an option.
      EXPECT_FALSE(o.isCorrect) << "the start answer never tells the right option";
    }
  }
  EXPECT_EQ(attempt.examRemainingSeconds(), 1200);

  // The first option of every question, saved by the autosave, then the submission.
  for (const TimedExamQuestion& q : session.questions) {
    attempt.selectExamAnswer(q.id, q.options[0].id);
  }
  clock->advance(1500);
  // The attempt is still running and unsubmitted, yet a second start is already refused: entering
  // uses up the exam, not submitting.
  EXPECT_EQ(failure(dropResult(sara.exams->startExamAttempt(1))),
            QStringLiteral("You have already entered this exam. Each exam can be entered only "
                           "once, and its questions cannot be fetched again."));
  attempt.submitTimedExam(false, false);
  // `submitTimedExam` hands back no task to wait for, so the test spins until the result appears
  // in the state.
  ASSERT_TRUE(spinUntil([&] { return attempt.state().result.has_value(); }))
      << attempt.state().submitError.value_or("").toStdString();
  EXPECT_FALSE(attempt.state().closedLocally);
  EXPECT_TRUE(attempt.state().result->timeTakenSeconds);

  const ExamListResponse after = waitForTask(sara.exams->listMyExams());
  EXPECT_EQ(effectiveExamStatus(*entry(after, 1), after.serverNow), exam_status::submitted);
  EXPECT_EQ(failure(dropResult(sara.exams->getExamResult(1))),
            QStringLiteral("Results for this exam have not been released yet."));
  // A student without an attempt gets a different refusal from one who is waiting for the release.
  Student other = student(false);
  EXPECT_EQ(failure(dropResult(other.exams->getExamResult(1))),
            QStringLiteral("You have no submitted attempt for this exam."));

  // Past the release on the server's clock.
  advanceServer(2 * 3600 + 5 * 60 + 1);
  // The server has moved 7200 + 300 + 1 = 7501 s. The list is fetched again because the earlier
  // ones carry the old status and server time.
  const ExamListResponse released = waitForTask(sara.exams->listMyExams());
  const ExamListItem* done = entry(released, 1);
  // The status sent by the backend and the one worked out on the device have to agree after the
  // release.
  EXPECT_EQ(done->availabilityStatus, exam_status::resultsReleased);
  EXPECT_EQ(effectiveExamStatus(*done, released.serverNow), exam_status::resultsReleased);
  EXPECT_TRUE(done->scorePercent);
  EXPECT_EQ(done->rank, std::optional<std::int64_t>(1));

  const ExamResult result = waitForTask(sara.exams->getExamResult(1));
  EXPECT_EQ(result.title, QStringLiteral("Exam Day: Mechanics"));
  EXPECT_EQ(result.totalPoints, 6.0);
  ASSERT_EQ(result.review.size(), 5u);
  double earned = 0;
  // Review and session are matched by index, so this also relies on the review keeping the
  // question order of the attempt.
  for (std::size_t i = 0; i < result.review.size(); ++i) {
    const ExamReviewQuestion& r = result.review[i];
    EXPECT_EQ(r.selectedOptionId, std::optional<std::int64_t>(session.questions[i].options[0].id));
    int right = 0;
    for (const TimedExamOption& o : r.options) {
      // Comparing with a set `true` counts neither an empty mark nor a `false` one.
      right += o.isCorrect == std::optional<bool>(true) ? 1 : 0;
    }
    EXPECT_EQ(right, 1) << "the review marks the right option";
    earned += r.isCorrect ? static_cast<double>(session.questions[i].points) : 0;
  }
  EXPECT_EQ(result.earnedPoints, earned);
  // The points of all five questions add up to 6, so the percentage goes by points and not by the
  // number of right answers: 3 points earned would be 50.
  EXPECT_DOUBLE_EQ(result.scorePercent, earned / 6.0 * 100.0);
  EXPECT_EQ(result.rank, std::optional<std::int64_t>(1));
  EXPECT_EQ(result.rankedCount, std::optional<std::int64_t>(1));
  // The release opens results only to those who took part; the refusal for the other student stays
  // the same.
  EXPECT_EQ(failure(dropResult(other.exams->getExamResult(1))),
            QStringLiteral("You have no submitted attempt for this exam."));
  // The closed demonstration exam is released for both demonstration students.
  EXPECT_EQ(waitForTask(other.exams->getExamResult(3)).rankedCount, std::optional<std::int64_t>(2));
}

TEST_F(ExamDevBackendTest, TheBackendChecksTokensDeadlinesAndTheWindow) {
  Student nour = student(false);
  Student sara = student(true);
  EXPECT_EQ(failure(dropResult(nour.exams->startExamAttempt(2))),
            QStringLiteral("This exam has not opened yet."));
  // Exam 3 is refused because this student has already entered it.
  EXPECT_EQ(failure(dropResult(nour.exams->startExamAttempt(3))),
            QStringLiteral("You have already entered this exam. Each exam can be entered only "
                           "once, and its questions cannot be fetched again."));
  const TimedExamSession s = waitForTask(nour.exams->startExamAttempt(1));
  // Answers map the question id, as text, to the chosen option id.
  const ExamAnswers answers{{QString::number(s.questions[0].id), s.questions[0].options[1].id}};

  // A wrong token and a missing one get the same refusal, so leaving the token out is no way
  // around the check.
  EXPECT_EQ(failure(nour.exams->saveExamProgress(answers, s.attemptId, QStringLiteral("forged"))),
            QStringLiteral("This exam session is no longer valid on this device."));
  EXPECT_EQ(failure(nour.exams->saveExamProgress(answers, s.attemptId, std::nullopt)),
            QStringLiteral("This exam session is no longer valid on this device."));
  // The token is the right one for this attempt, but it belongs to another student. The answer is
  // "not found", so it does not confirm that the attempt exists.
  EXPECT_EQ(failure(sara.exams->saveExamProgress(answers, s.attemptId, s.attemptSessionToken)),
            QStringLiteral("Exam attempt not found."))
      << "another student's attempt";
  EXPECT_EQ(failure(nour.exams->saveExamProgress({{QStringLiteral("999999"), 1}}, s.attemptId,
                                                 s.attemptSessionToken)),
            QStringLiteral("p_answers names a question of another exam"));
  // The same answers with the right token are accepted, which shows that the refusals above came
  // from the one thing changed in each.
  waitForTask(nour.exams->saveExamProgress(answers, s.attemptId, s.attemptSessionToken));

  // 30 s past the personal deadline: no more saves, but the submission is still taken.
  advanceServer(1200 + 30);
  EXPECT_EQ(failure(nour.exams->saveExamProgress(answers, s.attemptId, s.attemptSessionToken)),
            QStringLiteral("Your exam time is over; answers can no longer be saved."));
  ExamSubmission submission;
  submission.answers = answers;
  submission.attemptId = s.attemptId;
  // The submission claims to have been made exactly at the deadline, with 1,200,000 ms or 1200 s
  // used, although the backend's clock is already 30 s further on.
  submission.clientSubmittedAt = s.serverDeadlineAt;
  submission.clientElapsedMs = 1'200'000;
  submission.sessionToken = QStringLiteral("forged");
  EXPECT_EQ(failure(dropResult(nour.exams->submitTimedExamAttempt(submission))),
            QStringLiteral("This exam session is no longer valid on this device."));
  // The refused try with the forged token did not use up the submission; the same data with the
  // right token still goes through.
  submission.sessionToken = s.attemptSessionToken;
  const ExamSubmitResult taken = waitForTask(nour.exams->submitTimedExamAttempt(submission));
  EXPECT_EQ(taken.timeTakenSeconds, std::optional<std::int64_t>(1200)) << "counted to the deadline";

  // Sara starts five minutes before the window closes and comes back long after.
  advanceServer(2 * 3600 - (1200 + 30) - 300);
  // The clock moved 7200 - 1230 - 300 = 5670 s, which makes 6900 s in all and leaves about 300 s
  // of the window, less than the usual 1200 s.
  const TimedExamSession late = waitForTask(sara.exams->startExamAttempt(1));
  EXPECT_LT((late.serverDeadlineAt - late.serverNow).count(), 1200'000'000)
      << "capped at the window's close";
  advanceServer(2 * 3600);
  // The rest of the submission is reused from the first student; only the attempt and its token
  // have to be Sara's.
  submission.attemptId = late.attemptId;
  submission.sessionToken = late.attemptSessionToken;
  EXPECT_EQ(failure(dropResult(sara.exams->submitTimedExamAttempt(submission))),
            QStringLiteral("The time for this exam is over; your last saved answers were "
                           "submitted."));
  // An attempt that ended by running out of time counts as entered, just like a submitted one.
  EXPECT_EQ(failure(dropResult(sara.exams->startExamAttempt(1))),
            QStringLiteral("You have already entered this exam. Each exam can be entered only "
                           "once, and its questions cannot be fetched again."));
}

TEST_F(ExamDevBackendTest, ASubmissionRefusedAfterTheDeadlineEndsTheAttemptOnce) {
  Student nour = student(false);
  // Every call of the attempt, counted on its way to the backend.
  auto submits = std::make_shared<int>(0);
  // Built around a callback instead of `ApiClient::create`, so each call passes the counter before
  // it goes on to the real client. The counter is shared, so the test reads the same number the
  // callback raises.
  auto api = std::make_shared<ApiClient>(
      [client = nour.client, submits](QString name, BackendJson params) {
        *submits += name == QLatin1String("submit_sa_exam_attempt") ? 1 : 0;
        return client->rpc(name, std::move(params));
      },
      clock);
  TimedExamController::Services services{std::make_shared<ExamRepository>(api, clock), clock,
                                         std::make_shared<ManualLifecycleSource>(), nullptr,
                                         [c = clock] { return c->nowMillis(); }};
  TimedExamController attempt(1, services);
  waitForTask(attempt.startTimedExam());
  ASSERT_TRUE(attempt.state().session) << attempt.state().startError.value_or("").toStdString();

  // The backend's clock runs past the personal deadline and its grace; the device's does not.
  advanceServer(1200 + 61);
  // To the device the full time is still left, so the refusal can only come from the backend. 30 s
  // late was accepted in the test above; 61 s is not.
  attempt.submitTimedExam(false, false);
  ASSERT_TRUE(spinUntil([&] { return attempt.state().result.has_value(); }));
  // The refusal is stored beside a result and not as a submit error: the attempt is finished, and
  // there is nothing to retry.
  EXPECT_EQ(attempt.state().refusal,
            std::optional<QString>(QStringLiteral(
                "The time for this exam is over; your last saved answers were submitted.")));
  EXPECT_FALSE(attempt.state().submitError);
  EXPECT_FALSE(attempt.retryPending());
  // 40 steps of 250 ms make 10 s, followed by one jump of ten minutes, so both a short and a long
  // retry delay would have come due.
  for (int i = 0; i < 40; ++i) {
    clock->advance(250);
  }
  clock->advance(10 * 60 * 1000);
  EXPECT_EQ(*submits, 1) << "a refusal is not sent again";
  // A countdown still running would go on working for an attempt that is already over.
  EXPECT_FALSE(attempt.tickRunning());
}

}  // namespace exam_devbackend_cases
}  // namespace lumora
