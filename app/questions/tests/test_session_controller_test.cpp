// The session controller over a real SQLite file: loading, restoring, the answer road into
// the tables and the outbox, retakes, bookmarks, restarts and sign-out.

#include "app/questions/practice_sets/saved_and_mistakes.h"
#include "app/questions/question_bank_sign_out.h"
#include "app/questions/tests/question_bank_fixture.h"

namespace lumora {
namespace {

using namespace qbank_testing;

// Runs the controller with a scripted backend and a real database, so the tests can check the
// state, the table rows and the recorded calls against each other.
class TestSessionTest : public QuestionBankFixture {
 public:
  void SetUp() override {
    // The answer is in place before the scope opens. Test "17" has three questions, and their
    // choice ids are the question id plus a letter, with "a" the right one.
    rpc->answer(QStringLiteral("get_toc_questions_json"),
                tocEnvelope(QStringLiteral("17"), {"q1", "q2", "q3"}));
    openScope();
  }

  // Answers the current question and waits until the check has finished, its writes included. On
  // "q1" the letter 'b' selects "q1b". The assertion leaves only this helper when there is no
  // question, so the calling test would go on.
  void answer(const std::shared_ptr<TestSessionController>& s, char letter) {
    const PracticeQuestion* q = s->state().currentQuestion();
    ASSERT_NE(q, nullptr);
    s->selectAnswerChoice(q->id + QChar(letter));
    waitForTask(s->checkSelectedAnswer());
  }

  // Writes a progress row straight into the database, before a session is opened, so that loading
  // has something to restore. The index is passed on without a check against the number of
  // questions.
  void saveProgress(const QString& key, const QString& answersJson, std::int64_t index) {
    waitForTask(saveTestProgress(database(), 1, answersJson, 1, index, key, 100, 1));
  }
};

TEST_F(TestSessionTest, LoadsShuffledAndRestoresTheSavedAnswers) {
  // Index 9 lies past the three questions, so the restored position must come out as 2.
  saveProgress(QStringLiteral("17"), QStringLiteral(R"({"q2":"q2a"})"), 9);
  auto s = openToc(QStringLiteral("17"), QStringLiteral("missing"));
  const TestSessionState& state = s->state();
  EXPECT_FALSE(state.isLoading);
  EXPECT_EQ(state.errorText, std::nullopt);
  ASSERT_EQ(state.questionCount(), 3);
  EXPECT_EQ(state.currentIndex, 2) << "an unknown start question falls back to the saved index, "
                                      "clamped to the last question";
  EXPECT_EQ(state.progress.testKey, QStringLiteral("17"));
  EXPECT_EQ(state.progress.answers.at(QStringLiteral("q2")), QStringLiteral("q2a"));
  EXPECT_EQ(state.test->questions[0].choices.size(), 4u);

  // Index 1 is "q2", the question with the saved answer. It is shown as revealed and correct
  // without a new check, worked out from the stored choice id alone.
  waitForTask(s->goToQuestion(1));
  EXPECT_TRUE(s->state().isRevealed);
  EXPECT_EQ(s->state().isCorrect, true);
  EXPECT_EQ(s->state().selectedChoiceId, QStringLiteral("q2a"));
  // A revealed question cannot be checked again.
  s->selectAnswerChoice(QStringLiteral("q2b"));
  EXPECT_EQ(s->state().selectedChoiceId, QStringLiteral("q2a"));
  // Both targets lie just outside the range 0 to 2. Such a move is ignored rather than clamped, so
  // the index stays at 1.
  waitForTask(s->goToQuestion(-1));
  waitForTask(s->goToQuestion(3));
  EXPECT_EQ(s->state().currentIndex, 1);
  // Moving stores the position as well: the row that was saved with 9 now holds 1.
  EXPECT_EQ(rows(database()->tocTestProgressTable()).at(0).lastQuestionIndex, 1);
}

// A passage's progress key carries the "urt:" prefix, while a TOC test uses its bare id, as "17"
// above. Without the prefix, a passage and a test with the same id would share one progress row.
TEST_F(TestSessionTest, PassagesKeepTheirProgressUnderTheUrtKey) {
  rpc->answer(QStringLiteral("get_urt_questions_json"),
              BackendJson::parse(R"({"urt": {"id": 55, "title": "Pendulum", "passage_text": "T"},
                                     "questions": [{"id": "u1", "options": [{"id": "x"}]}]})"));
  TestPlayerArgs args;
  args.testId = QStringLiteral("55");
  args.isUrt = true;
  auto s = session(args);
  waitForTask(s->openTestSession(args, std::nullopt));
  EXPECT_EQ(s->state().progress.testKey, QStringLiteral("urt:55"));
  EXPECT_EQ(s->state().test->splitKey, QStringLiteral("urt"));
  EXPECT_EQ(s->state().test->passageTitle, QStringLiteral("Pendulum"));
}

// A passage question practised among the mistakes keeps the passage road: its own point key
// (already spent, so no second point) and the passage procedure.
TEST_F(TestSessionTest, APassageMistakePractisedInASetClaimsNoSecondPoint) {
  BackendJson passage = BackendJson::parse(R"({"urt": {"id": 55, "title": "Pendulum"}})");
  passage["questions"] = BackendJson::array({questionJson(QStringLiteral("u1"), 'a', 3)});
  rpc->answer(QStringLiteral("get_urt_questions_json"), passage);
  TestPlayerArgs args;
  args.testId = QStringLiteral("55");
  args.isUrt = true;
  auto s = session(args);
  waitForTask(s->openTestSession(args, std::nullopt));
  answer(s, 'b');  // wrong: the passage key is spent
  EXPECT_EQ(s->state().isCorrect, false);
  // The submission runs behind the answer, so the test waits for it here. With exactly one sent at
  // this point, the count of 2 further down can only come from the answer given in the set.
  ASSERT_TRUE(spinUntil([&] { return rpc->count(QStringLiteral("submit_urt_attempts")) == 1; }));

  // The set is rebuilt from just these two columns of the mistakes table. The content type must
  // therefore be stored with the snapshot, or the question would lose its passage road.
  std::vector<PracticeSetRow> listed;
  for (const auto& row : rows(database()->testbankWrongAnswersTable())) {
    listed.push_back({row.questionSnapshotJson, row.contentType});
  }
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].contentType, QStringLiteral("urt"));
  TestPlayerArgs practice;
  practice.testId = QStringLiteral("remediation_all_1");
  // The prepared test travels in the arguments and is compared by identity, not by content.
  practice.initialTest = ByIdentity<PracticeTest>{std::make_shared<PracticeTest>(
      buildPracticeSet(PracticeListKind::mistakes, listed, kAllSubjects, {}, 1))};
  auto set = session(practice);
  waitForTask(set->openTestSession(practice, std::nullopt));
  ASSERT_EQ(set->state().questionCount(), 1);
  answer(set, 'a');  // right
  EXPECT_EQ(set->state().isCorrect, true);
  EXPECT_EQ(set->state().sessionPoints, 0) << "the passage key was claimed before";
  waitForTask(set->submitQuestionReport(QStringLiteral("typo"), QStringLiteral("")));

  EXPECT_EQ(countRows(database()->questionBankPointClaimsTable()), 1) << "no \"toc:\" key";
  // Claiming the key by hand returns false because the wrong answer already holds it. Together
  // with the count of 1 above, this shows that the one stored claim is "urt:u1".
  EXPECT_FALSE(waitForTask(scope->read(attemptOutboxProvider)->claimPointKey("urt:u1")));
  ASSERT_TRUE(
      spinUntil([&] { return rows(database()->questionBankAttemptOutboxTable()).empty(); }));
  // The set's own id is no passage id, yet its question is still sent through the passage
  // procedure and not through the TOC one.
  EXPECT_EQ(rpc->count(QStringLiteral("check_user_test_attempt")), 0);
  EXPECT_EQ(rpc->count(QStringLiteral("submit_urt_attempts")), 2);
  EXPECT_EQ(rpc->calls.back().first, QStringLiteral("submit_question_report"));
  // The report follows the same road: the question id goes into the passage field and the TOC
  // field stays null.
  EXPECT_EQ(rpc->calls.back().second["p_passage_question"], "u1");
  EXPECT_EQ(rpc->calls.back().second["p_toc_question"], nullptr);
  EXPECT_TRUE(rows(database()->testbankWrongAnswersTable()).empty())
      << "a right answer removes the mistake";
}

// Such a set cannot be fetched by its id. Without the handed-over test, the session ends in its
// error text and does not ask the backend.
TEST_F(TestSessionTest, AnExpiredRandomSessionCallsNothing) {
  TestPlayerArgs args;
  args.testId = QStringLiteral("random_event_7_123");
  auto s = session(args);
  waitForTask(s->openTestSession(args, std::nullopt));
  EXPECT_EQ(s->state().errorText, kRandomSessionExpired);
  EXPECT_FALSE(s->state().isLoading);
  EXPECT_EQ(s->state().test, nullptr);
  EXPECT_TRUE(rpc->calls.empty());

  // Handed over with the route, the same id loads the set.
  auto set = std::make_shared<PracticeTest>();
  // The set takes the id from the arguments, and this id serves unchanged as the progress key.
  set->id = args.testId;
  set->questions.push_back(buildPracticeQuestion(questionJson(QStringLiteral("r1"))));
  args.initialTest = ByIdentity<PracticeTest>{set};
  auto handed = session(args);
  ASSERT_NE(handed, s) << "the handed-over test is part of the key";
  waitForTask(handed->openTestSession(args, std::nullopt));
  EXPECT_EQ(handed->state().questionCount(), 1);
  EXPECT_EQ(handed->state().progress.testKey, args.testId);
  EXPECT_TRUE(rpc->calls.empty());
}

// Two loads overlap, and the one started first finishes last. Its late result must be dropped, or
// the student would see a test that was already replaced.
TEST_F(TestSessionTest, OnlyTheLaterOfTwoQuickLoadsIsShown) {
  TestPlayerArgs args;
  args.testId = QStringLiteral("17");
  auto s = session(args);
  auto gate = std::make_shared<SharedResult<void>>();
  auto first = std::make_shared<PracticeTest>();
  first->id = QStringLiteral("first");
  first->questions.resize(1);
  // The captures live in the lambda object, not in the coroutine, so that object has to outlive
  // the suspended load.
  TestSessionController::Loader slow = [gate, first]() -> QCoro::Task<PracticeTest> {
    auto waiting = gate->wait();
    co_await waiting;
    co_return *first;
  };
  TestSessionController::Loader fast = []() -> QCoro::Task<PracticeTest> {
    PracticeTest second;
    second.id = QStringLiteral("second");
    second.questions.resize(2);
    co_return second;
  };
  // Started but not awaited: it stays suspended at the gate while the second load runs to its end.
  auto loadingFirst = s->loadTestSession(slow, QStringLiteral("first"), "toc", std::nullopt);
  // Read after the first load has begun, so the comparison below is between the seeds of the two
  // loads.
  const std::uint64_t seedBefore = s->shuffleSeed();
  waitForTask(s->loadTestSession(fast, QStringLiteral("second"), "toc", std::nullopt));
  EXPECT_NE(s->shuffleSeed(), seedBefore) << "each load draws a new seed";
  // Only now can the first load return its single question. The state must still show "second"
  // with its two.
  gate->complete();
  waitForTask(std::move(loadingFirst));
  EXPECT_EQ(s->state().test->id, QStringLiteral("second"));
  EXPECT_EQ(s->state().questionCount(), 2);

  // A failing loader shows the load error.
  TestSessionController::Loader failing = []() -> QCoro::Task<PracticeTest> {
    throw BackendNetworkException(QStringLiteral("down"));
    // Not reached, but it makes the lambda a coroutine. The exception is then delivered through
    // the task instead of being thrown by the call itself.
    co_return PracticeTest();
  };
  waitForTask(s->loadTestSession(failing, QStringLiteral("x"), "toc", std::nullopt));
  EXPECT_EQ(s->state().errorText, kTestLoadFailed);
  EXPECT_FALSE(s->state().isLoading);
}

// Follows one right and one wrong answer through everything they touch: state, progress row,
// mistakes, point claims, outbox and backend calls.
TEST_F(TestSessionTest, AnswersLandInTheTablesAndTheOutbox) {
  auto s = openToc(QStringLiteral("17"));
  waitForTask(s->goToQuestion(0));
  answer(s, 'a');  // right, 2 points
  EXPECT_TRUE(s->state().isRevealed);
  EXPECT_EQ(s->state().isCorrect, true);
  EXPECT_FALSE(s->state().showExplanation);
  EXPECT_EQ(s->state().sessionPoints, 2);
  // Waiting for the first row to leave the outbox keeps the sending order fixed, so that the last
  // recorded call below belongs to "q2".
  ASSERT_TRUE(
      spinUntil([&] { return rows(database()->questionBankAttemptOutboxTable()).empty(); }));
  waitForTask(s->goToNextQuestion());
  answer(s, 'c');  // wrong
  EXPECT_EQ(s->state().isCorrect, false);
  EXPECT_TRUE(s->state().showExplanation);
  EXPECT_EQ(s->state().sessionPoints, 2);

  const auto progress = rows(database()->tocTestProgressTable());
  ASSERT_EQ(progress.size(), 1u);
  // Two answered with one correct give 1 / 2 = 50 percent. The third question is still open and
  // does not lower the score.
  EXPECT_EQ(progress[0].answeredCount, 2);
  EXPECT_EQ(progress[0].correctCount, 1);
  EXPECT_DOUBLE_EQ(progress[0].scorePercent, 50.0);
  EXPECT_EQ(progress[0].answersJson, QStringLiteral(R"({"q1":"q1a","q2":"q2c"})"));
  EXPECT_EQ(testProgressFromRow(progress[0], "17", "toc"), s->state().progress)
      << "the controller's progress is the row the outbox wrote";

  const auto mistakes = rows(database()->testbankWrongAnswersTable());
  ASSERT_EQ(mistakes.size(), 1u);
  EXPECT_EQ(mistakes[0].questionId, QStringLiteral("q2"));
  EXPECT_EQ(mistakes[0].selectedChoiceId, QStringLiteral("q2c"));
  EXPECT_EQ(mistakes[0].subjectSlug, QStringLiteral("physics"));
  // The snapshot is complete enough to build the question again, which the practice sets depend
  // on.
  EXPECT_EQ(
      buildPracticeQuestion(QuestionJson::parse(mistakes[0].questionSnapshotJson.toStdString())).id,
      QStringLiteral("q2"));
  // One claim for each answered question: the wrong answer spends its key as well, though it earns
  // nothing.
  EXPECT_EQ(countRows(database()->questionBankPointClaimsTable()), 2);
  // Both rows were sent (online without a monitor) and left the outbox.
  spinUntil([&] { return rpc->count(QStringLiteral("check_user_test_attempt")) == 2; });
  spinUntil([&] { return rows(database()->questionBankAttemptOutboxTable()).empty(); });
  EXPECT_EQ(rpc->calls.back().second["p_question_id"], "q2");
  EXPECT_EQ(rpc->calls.back().second["p_option_id"], "q2c");
  // The key starts with split, question and choice. What follows the last colon is left unchecked
  // here.
  EXPECT_TRUE(
      rpc->calls.back().second["p_idempotency_key"].get<std::string>().starts_with("toc:q2:q2c:"));

  // Answering the last question finishes the session.
  waitForTask(s->goToNextQuestion());
  answer(s, 'a');
  EXPECT_TRUE(s->state().isFinished);
}

// Points go by the first answer, the mistakes list by the latest one. A retake clears the answers
// but not the claims.
TEST_F(TestSessionTest, AWrongFirstAnswerSpendsThePointsAndARightAnswerRemovesTheMistake) {
  auto s = openToc(QStringLiteral("17"));
  waitForTask(s->goToQuestion(0));
  answer(s, 'b');
  EXPECT_EQ(rows(database()->testbankWrongAnswersTable()).size(), 1u);
  const std::uint64_t seed = s->shuffleSeed();
  waitForTask(s->retakeTestSession());
  // The next seed is the old one plus a fixed step, kept to 32 bits. From 0xFFFFFFFF, for example,
  // the sum 0x19E3779B8 is cut to 0x9E3779B8.
  EXPECT_EQ(s->shuffleSeed(), (seed + 0x9E3779B9u) & 0xFFFFFFFFu);
  // The retake keeps the progress row and empties it, so the first row can be read without a check
  // for its presence.
  const auto reset = rows(database()->tocTestProgressTable());
  EXPECT_EQ(reset.at(0).answersJson, QStringLiteral("{}"));
  EXPECT_EQ(reset.at(0).answeredCount, 0);
  EXPECT_EQ(s->state().currentIndex, 0);
  EXPECT_FALSE(s->state().isRevealed);

  // The letter is part of the choice id and not a position, so 'a' is still right after the
  // choices were shuffled again.
  answer(s, 'a');
  EXPECT_EQ(s->state().isCorrect, true);
  EXPECT_EQ(s->state().sessionPoints, 0) << "the claim was spent by the wrong answer";
  EXPECT_TRUE(rows(database()->testbankWrongAnswersTable()).empty());
}

// Claim, progress and outbox row have to be written together or not at all. A claim that outlived
// a failed write would cost the student the points on the second try.
TEST_F(TestSessionTest, AFailedWriteLeavesNoClaimAndTheQuestionCanBeCheckedAgain) {
  auto s = openToc(QStringLiteral("17"));
  waitForTask(s->goToQuestion(0));
  waitForTask(database()->run<std::int64_t>([](DatabaseSession& session) {
    // The trigger makes SQLite abort the insert into the outbox and nothing else, so the claim and
    // the progress are missing afterwards only if they were undone with it.
    return session.execute(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON "
                                          "question_bank_attempt_outbox_table BEGIN SELECT "
                                          "RAISE(ABORT, 'disk is full'); END"),
                           {}, {});
  }));
  LogCapture log;
  answer(s, 'a');
  EXPECT_EQ(s->state().errorText, kAnswerSaveFailed);
  EXPECT_FALSE(s->state().isRevealed);
  EXPECT_FALSE(s->state().isChecking);
  EXPECT_EQ(countRows(database()->questionBankPointClaimsTable()), 0);
  // Going to question 0 may already have stored a row for the position. Either no row or one
  // without answers is therefore right.
  EXPECT_TRUE(rows(database()->tocTestProgressTable()).empty() ||
              rows(database()->tocTestProgressTable()).at(0).answersJson == QStringLiteral("{}"));

  waitForTask(database()->run<std::int64_t>([](DatabaseSession& session) {
    return session.execute(QStringLiteral("DROP TRIGGER refuse"), {}, {});
  }));
  // No new selection is made: the choice survived the failed check, and checking it again is
  // enough.
  waitForTask(s->checkSelectedAnswer());
  EXPECT_EQ(s->state().errorText, std::nullopt);
  EXPECT_EQ(s->state().sessionPoints, 2) << "the points were not spent by the failed write";
}

// Keeps the arguments of each call and then fails, so a test can see both that it was called and
// what its failure does.
class FailingProgress : public StudyProgressRecorder {
 public:
  QCoro::Task<void> recordSolvedQuestion(std::int64_t points, int passages) override {
    calls.emplace_back(points, passages);
    // The short wait makes the failure arrive after a real suspension instead of during the call.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    throw BackendNetworkException(QStringLiteral("goal progress"));
  }
  std::vector<std::pair<std::int64_t, int>> calls;
};

TEST_F(TestSessionTest, AFailingDailyProgressUpdateIsOnlyLogged) {
  // SetUp has already opened a scope, and the recorder can only be replaced while opening one, so
  // that scope is closed first.
  closeScope();
  auto progress = std::make_shared<FailingProgress>();
  openScope({studyProgressRecorderProvider.overrideWith(progress)});
  LogCapture log;
  auto s = openToc(QStringLiteral("17"));
  answer(s, 'a');
  EXPECT_EQ(s->state().errorText, std::nullopt);
  EXPECT_TRUE(s->state().isRevealed);
  ASSERT_EQ(progress->calls.size(), 1u);
  // The right answer passes on its 2 points and counts no passage. The daily progress fails after
  // that, while the answer stays revealed and shows no error.
  EXPECT_EQ(progress->calls[0], (std::pair<std::int64_t, int>{2, 0}));
  EXPECT_TRUE(log.has(QStringLiteral("recordSolvedQuestion failed: ")));
}

// The bookmark's write ends when another question may be on the screen. It must be stored for the
// question it was started on and must not mark the new one.
TEST_F(TestSessionTest, ABookmarkWrittenAfterMovingOnLeavesTheNextQuestionAlone) {
  auto s = openToc(QStringLiteral("17"));
  waitForTask(s->goToQuestion(0));
  // Both tasks are started before either is awaited, which lets the move overlap with the write.
  auto bookmarking = s->toggleQuestionBookmark();
  auto moving = s->goToNextQuestion();
  waitForTask(std::move(bookmarking));
  waitForTask(std::move(moving));
  EXPECT_EQ(s->state().currentIndex, 1);
  EXPECT_FALSE(s->state().isBookmarked);
  const auto flags = rows(database()->testbankFlagsTable());
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].questionId, QStringLiteral("q1"));
  EXPECT_EQ(flags[0].contentType, QStringLiteral("toc"));
  // Back on "q1", the flag is shown again, and a second toggle deletes the row instead of storing
  // a false value.
  waitForTask(s->goToPreviousQuestion());
  EXPECT_TRUE(s->state().isBookmarked);
  waitForTask(s->toggleQuestionBookmark());
  EXPECT_FALSE(s->state().isBookmarked);
  EXPECT_TRUE(rows(database()->testbankFlagsTable()).empty());
}

TEST_F(TestSessionTest, ANewScopeOverTheSameFileResumesOffline) {
  {
    // The inner block releases this controller before the scope is closed, so nothing of the first
    // session is carried over in memory.
    auto s = openToc(QStringLiteral("17"));
    waitForTask(s->goToQuestion(0));
    answer(s, 'a');
    waitForTask(s->goToQuestion(1));
  }
  closeScope();
  // Without this answer the procedure fails, so the questions can only come from what the first
  // scope stored.
  rpc->answers.erase(QStringLiteral("get_toc_questions_json"));
  rpc->calls.clear();
  clock->advance(60'000);
  openScope();
  auto s = openToc(QStringLiteral("17"));
  EXPECT_EQ(s->state().errorText, std::nullopt) << "the test comes from the encrypted cache";
  EXPECT_EQ(s->state().currentIndex, 1);
  EXPECT_EQ(s->state().progress.answers.at(QStringLiteral("q1")), QStringLiteral("q1a"));
  // The answer to "q1" was restored with the progress, and the question is revealed again without
  // another check.
  waitForTask(s->goToQuestion(0));
  EXPECT_TRUE(s->state().isRevealed);
  EXPECT_EQ(s->state().isCorrect, true);
}

// Signing out has to let a running answer finish before the session is disposed, or its writes
// could be cut off.
TEST_F(TestSessionTest, SignOutWaitsForTheRunningAnswer) {
  auto s = openToc(QStringLiteral("17"));
  waitForTask(s->goToQuestion(0));
  s->selectAnswerChoice(QStringLiteral("q1a"));
  // Kept unawaited, so that the sign-out meets it halfway. The two assertions below make sure it
  // has started and is not yet done.
  auto checking = s->checkSelectedAnswer();  // running
  ASSERT_NE(s->pendingAnswer(), nullptr);
  ASSERT_FALSE(s->pendingAnswer()->done());
  waitForTask(stopQuestionBankSessions(scope.get()));
  EXPECT_TRUE(s->pendingAnswer()->done());
  EXPECT_TRUE(s->disposed());
  // The claim row shows that the answer was written in full and not merely abandoned.
  EXPECT_EQ(countRows(database()->questionBankPointClaimsTable()), 1);
  EXPECT_TRUE(scope->read(studyRepositoryProvider)->isClosed());
  // Stopping leaves closed objects in the scope. Invalidating the entries makes the next read
  // create new ones, such as a repository that is open again.
  invalidateQuestionBankEntries(*scope);
  EXPECT_TRUE(scope->read(openTestSessionsProvider)->snapshot().empty());
  EXPECT_FALSE(scope->read(studyRepositoryProvider)->isClosed()) << "a new repository";
  // The answer's own task is awaited too, so that it does not outlive the test.
  waitForTask(std::move(checking));
}

}  // namespace
}  // namespace lumora
