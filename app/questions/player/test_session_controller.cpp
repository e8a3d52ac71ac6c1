/*
 * Runs a practice-test session as a series of whole states: a method copies the current state,
 * changes the copy and publishes it. build has to come first, because it fills the services the
 * other steps use. Opening picks a loader, loadTestSession joins its result with the saved row,
 * and enterQuestion then fills in what belongs to the question shown. checkSelectedAnswer hands
 * the answer to submitSessionAnswer, and while isChecking is set, calls that would replace the
 * test or the position are refused. Open controllers also stand in a shared registry until they
 * are disposed.
 */
#include "app/questions/player/test_session_controller.h"

#include <algorithm>
#include <exception>

#include "app/core/core_providers.h"
#include "app/core/log.h"
#include "app/data/local_database_provider.h"
#include "app/data/student_features_repository.h"

namespace lumora {

// Null without a test or with an index outside it. The pointer leads into the test held by the
// state, so code that waits copies what it needs first.
const PracticeQuestion* TestSessionState::currentQuestion() const {
  if (!test || currentIndex < 0 || currentIndex >= std::int64_t(test->questions.size())) {
    return nullptr;
  }
  return &test->questions[std::size_t(currentIndex)];
}

// Choices are cut down to id and right flag for grading, while the snapshot keeps the whole
// question as JSON.
AttemptQuestion attemptQuestionOf(const PracticeQuestion& question) {
  AttemptQuestion q;
  q.id = question.id;
  q.testId = question.testId;
  q.points = question.points;
  q.correctChoiceId = question.correctChoiceId;
  q.choices.reserve(question.choices.size());
  for (const AnswerChoice& choice : question.choices) {
    q.choices.push_back(AttemptChoice{choice.id, choice.isRight});
  }
  q.snapshot = practiceQuestionToJson(question);
  return q;
}

// Compares pointers, so adding the same controller twice leaves one entry. The entry is a strong
// reference: a controller stays alive until remove is called for it.
void OpenTestSessions::add(const std::shared_ptr<TestSessionController>& controller) {
  if (std::find(sessions_.begin(), sessions_.end(), controller) == sessions_.end()) {
    sessions_.push_back(controller);
  }
}

// A raw pointer is enough because it is compared and not dereferenced; an unknown one removes
// nothing.
void OpenTestSessions::remove(const TestSessionController* controller) {
  std::erase_if(sessions_, [controller](const auto& c) { return c.get() == controller; });
}

TestSessionController::Services testSessionServicesOf(ProviderRef& ref) {
  TestSessionController::Services services;
  services.repository = ref.read(studyRepositoryProvider);
  services.outbox = ref.read(attemptOutboxProvider);
  services.database = ref.read(localDatabaseProvider);
  services.clock = ref.read(clockProvider);
  services.sounds = ref.read(studySoundCuesProvider);
  services.dailyProgress = ref.read(studyProgressRecorderProvider);
  return services;
}

TestSessionController::TestSessionController(TestPlayerArgs args, ServicesOf servicesOf)
    : AppNotifier<TestSessionState>(TestSessionState{}),
      args_(std::move(args)),
      servicesOf_(std::move(servicesOf)) {}

// Needs the clock that build sets.
std::int64_t TestSessionController::nowMillis() const {
  return services_.clock->nowMillis();
}

std::int64_t TestSessionController::nowMicros() const {
  return services_.clock->nowMicros();
}

TestSessionState TestSessionController::build(ProviderRef& ref) {
  services_ = servicesOf_(ref);
  // The seed below and the progress timestamps read the clock without a null check, so a missing
  // one is replaced before anything else.
  if (!services_.clock) {
    services_.clock = std::make_shared<SystemClock>();
  }
  // Keeps the low 32 bits of the time as a first seed; loadTestSession mixes it with a later time.
  shuffleSeed_ = std::uint64_t(nowMicros()) & 0xFFFFFFFFu;
  const std::shared_ptr<OpenTestSessions> registry = ref.read(openTestSessionsProvider);
  registry->add(shared_from_this());
  // The dispose callback holds the registry weakly, so it does not prolong its life, and holds
  // this controller as a bare address that serves just to find the entry.
  std::weak_ptr<OpenTestSessions> weakRegistry = registry;
  ref.onDispose([weakRegistry, self = this] {
    if (auto r = weakRegistry.lock()) {
      r->remove(self);
    }
  });
  return AppNotifier<TestSessionState>::build(ref);
}

// Raising both generations makes results still on their way fail their comparison, in addition to
// the disposed check.
void TestSessionController::dispose() {
  ++loadGeneration_;
  ++enterGeneration_;
  AppNotifier<TestSessionState>::dispose();
}

QCoro::Task<void> TestSessionController::openTestSession(TestPlayerArgs args,
                                                         std::optional<QString> startQuestionId) {
  // The coroutine frame holds a strong reference, so the controller outlives the waits below even
  // if its owner lets go. The other waiting methods do the same.
  auto self = shared_from_this();
  if (std::shared_ptr<const PracticeTest> handed = args.initialTest.ptr) {
    // The lambda is itself a coroutine that reads its capture, so it must outlive its task;
    // loadTestSession keeps it as a parameter in its own frame.
    Loader loader = [handed]() -> QCoro::Task<PracticeTest> { co_return *handed; };
    auto loading = loadTestSession(loader, handed->id, handed->splitKey, startQuestionId);
    co_await loading;
    co_return;
  }
  auto opening =
      openTestSessionById(args.testId, startQuestionId, args.isUrt, args.subject, args.title);
  co_await opening;
}

QCoro::Task<void> TestSessionController::openTestSessionById(QString testId,
                                                             std::optional<QString> startQuestionId,
                                                             bool isUrt, QString subject,
                                                             QString title) {
  auto self = shared_from_this();
  const QString kind = isUrt ? QStringLiteral("urt") : QStringLiteral("toc");
  // An id such as random_event_7 has nothing to load from, so it ends with the expiry message. The
  // check sits on the route by id; a handed-over test goes straight to loadTestSession.
  if (testId.startsWith(kRandomEventPrefix)) {
    reportExpiredRandomSession(testId, kind);
    co_return;
  }
  std::shared_ptr<StudyRepository> repository = services_.repository;
  Loader loader;
  if (isUrt) {
    loader = [repository, testId, subject] {
      return repository->loadUrtTestContent(testId, subject);
    };
  } else {
    loader = [repository, testId, subject, title] {
      return repository->loadTocTestContent(testId, subject, title);
    };
  }
  auto loading = loadTestSession(loader, testId, kind, startQuestionId);
  co_await loading;
}

void TestSessionController::reportExpiredRandomSession(QString testId, QString kind) {
  if (disposed() || state().isChecking) {
    return;
  }
  // Makes a load still running stale, so that its late result cannot replace the message published
  // here.
  ++loadGeneration_;
  TestSessionState s = state().next();
  s.isLoading = false;
  s.errorText = kRandomSessionExpired;
  s.test.reset();
  s.progress = newTestProgress(testId, kind, nowMillis());
  publishState(std::move(s));
}

// Publishes a loading state, awaits the content, then the saved progress row, and publishes the
// joined result. It is refused during a check, because submitSessionAnswer writes the progress of
// its starting state into whatever state is current when it ends.
QCoro::Task<void> TestSessionController::loadTestSession(Loader loader, QString testId,
                                                         QString kind,
                                                         std::optional<QString> startQuestionId) {
  auto self = shared_from_this();
  if (disposed() || state().isChecking) {
    co_return;
  }
  const std::uint64_t g = ++loadGeneration_;
  // With two loads in a row, the first holds 1 while the counter stands at 2, so it stops at its
  // next test. The test is repeated after each wait.
  auto stale = [this, g] { return disposed() || g != loadGeneration_; };
  {
    // A new state rather than next(), so the former test, selection and points are dropped.
    TestSessionState s;
    s.isLoading = true;
    s.progress = newTestProgress(testId, kind, nowMillis());
    publishState(std::move(s));
  }
  std::exception_ptr failure;
  try {
    auto loading = loader();
    PracticeTest loaded = co_await loading;
    if (stale()) {
      co_return;
    }
    // Mixes the time with the former seed plus one: seed 5 and time 8 give 8 xor 6, which is 14.
    // The shuffle receives the low 32 bits.
    shuffleSeed_ = std::uint64_t(nowMicros()) ^ (shuffleSeed_ + 1);
    auto test = std::make_shared<const PracticeTest>(
        shuffleTestChoices(loaded, std::uint32_t(shuffleSeed_ & 0xFFFFFFFFu)));

    // Passage id a1 is stored under urt:a1, so it cannot share a progress row with an ordinary
    // test of the same id.
    const QString key = kind == QLatin1String("urt") ? QStringLiteral("urt:") + testId : testId;
    auto reading = loadTestProgressRow(services_.database, key);
    const std::optional<TocTestProgressTableData> row = co_await reading;
    if (stale()) {
      co_return;
    }
    TestProgress progress =
        row ? testProgressFromRow(*row, key, kind) : newTestProgress(key, kind, nowMillis());

    const auto count = std::int64_t(test->questions.size());
    std::optional<std::int64_t> start;
    // A requested question wins over the saved position. An id that is not in the test leaves
    // start empty, and the saved position is used.
    if (startQuestionId) {
      for (std::int64_t i = 0; i < count; ++i) {
        if (test->questions[std::size_t(i)].id == *startQuestionId) {
          start = i;
          break;
        }
      }
    }
    std::int64_t index = start.value_or(progress.lastQuestionIndex);
    // A saved index of 12 in a test of 10 questions becomes 9. The empty test is handled apart,
    // since clamp requires its lower bound not to exceed the upper one.
    index = count > 0 ? std::clamp<std::int64_t>(index, 0, count - 1) : 0;

    TestSessionState s;
    s.isLoading = false;
    s.test = test;
    s.currentIndex = index;
    s.progress = std::move(progress);
    publishState(std::move(s));
    auto entering = enterQuestion();
    co_await entering;
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure of an abandoned load is dropped without a message. Errors from enterQuestion arrive
  // here too, and next() then keeps the loaded test beside the error text.
  if (failure && !stale()) {
    logFailure(QStringLiteral("loadTestSession"), failureText(failure));
    TestSessionState s = state().next();
    s.errorText = kTestLoadFailed;
    s.isLoading = false;
    publishState(std::move(s));
  }
}

// Rebuilds the part of the state that belongs to one question, so currentIndex must be published
// before the call. A stored answer brings the question back as already revealed and graded;
// without one it opens unanswered.
QCoro::Task<void> TestSessionController::enterQuestion() {
  auto self = shared_from_this();
  const PracticeQuestion* question = state().currentQuestion();
  if (!question || disposed()) {
    co_return;
  }
  const std::uint64_t e = ++enterGeneration_;
  const QString questionId = question->id;
  std::optional<QString> stored;
  if (auto it = state().progress.answers.find(questionId); it != state().progress.answers.end()) {
    stored = it->second;
  }
  {
    TestSessionState s = state().next();
    s.selectedChoiceId = stored;
    s.isRevealed = stored.has_value();
    s.isCorrect = stored ? std::optional<bool>(isChoiceRight(*question, *stored)) : std::nullopt;
    s.showExplanation = false;
    // Cleared until the lookup below returns, so the former question's bookmark does not show on
    // this one.
    s.isBookmarked = false;
    publishState(std::move(s));
  }
  auto looking = isQuestionFlagged(services_.database, questionId);
  const bool flagged = co_await looking;
  // If the user has moved on during the lookup, a newer call has raised the generation and this
  // flag is dropped.
  if (!disposed() && enterGeneration_ == e) {
    TestSessionState s = state().next();
    s.isBookmarked = flagged;
    publishState(std::move(s));
  }
}

// Refuses an index outside the test, then shows the question and afterwards saves the position,
// with answers and score as they stand, so that a later load can resume there.
QCoro::Task<void> TestSessionController::goToQuestion(std::int64_t index) {
  auto self = shared_from_this();
  if (disposed() || state().isChecking || index < 0 || index >= state().questionCount()) {
    co_return;
  }
  {
    TestSessionState s = state().next();
    s.currentIndex = index;
    publishState(std::move(s));
  }
  auto entering = enterQuestion();
  co_await entering;
  if (disposed()) {
    co_return;
  }
  const TestProgress& p = state().progress;
  auto saving = saveTestProgress(services_.database, p.answeredCount, answersToJson(p.answers),
                                 p.correctCount, index, p.testKey, p.scorePercent, nowMillis());
  co_await saving;
}

// Leaves the bounds to goToQuestion: from index 0 this asks for -1, which is refused. The next
// step past the last question ends the same way.
QCoro::Task<void> TestSessionController::goToPreviousQuestion() {
  auto going = goToQuestion(state().currentIndex - 1);
  co_await going;
}

QCoro::Task<void> TestSessionController::goToNextQuestion() {
  auto going = goToQuestion(state().currentIndex + 1);
  co_await going;
}

// The choice can be changed freely until the answer is being checked or is revealed.
void TestSessionController::selectAnswerChoice(QString choiceId) {
  if (disposed() || state().isRevealed || state().isChecking) {
    return;
  }
  TestSessionState s = state().next();
  s.selectedChoiceId = std::move(choiceId);
  publishState(std::move(s));
}

QCoro::Task<void> TestSessionController::checkSelectedAnswer() {
  auto self = shared_from_this();
  const TestSessionState& current = state();
  const PracticeQuestion* question = current.currentQuestion();
  if (disposed() || !question || !current.selectedChoiceId || current.isRevealed ||
      current.isChecking) {
    co_return;
  }
  // current and question refer into the published state, which the next publish replaces, so the
  // values for the check are copied before it.
  const TestSessionState atStart = current;
  const PracticeQuestion asked = *question;
  const QString choiceId = *current.selectedChoiceId;
  {
    TestSessionState s = state().next();
    s.isChecking = true;
    publishState(std::move(s));
  }
  pendingAnswer_ = shareTask(submitSessionAnswer(asked, choiceId, atStart));
  // A later check may replace pendingAnswer_, so this call waits on its own reference.
  std::shared_ptr<SharedResult<void>> pending = pendingAnswer_;
  auto waiting = pending->wait();
  co_await waiting;
}

// Records the answer first and reveals it afterwards, so a failed recording leaves the question
// open. Grading uses the state from the start of the check.
QCoro::Task<void> TestSessionController::submitSessionAnswer(PracticeQuestion question,
                                                             QString choiceId,
                                                             TestSessionState stateAtStart) {
  auto self = shared_from_this();
  std::optional<QCoro::Task<void>> dailyUpdate;
  bool revealed = false;
  try {
    const bool isUrt = stateAtStart.test && stateAtStart.test->splitKey == QLatin1String("urt");
    const QString subject =
        stateAtStart.test ? stateAtStart.test->subject : QStringLiteral("general");
    const AttemptQuestion attempt = attemptQuestionOf(question);
    const AttemptProgress progress = attemptProgressOf(stateAtStart.progress);
    // A passage question practised among saved questions or mistakes keeps its own road.
    const bool passageRoad = isPassageQuestion(stateAtStart.test.get(), question);
    auto recording = passageRoad
                         ? services_.outbox->recordUrtAnswer(
                               progress, attempt, stateAtStart.currentIndex, choiceId, subject)
                         : services_.outbox->recordTocAnswer(
                               progress, attempt, stateAtStart.currentIndex, choiceId, subject);
    const AnswerResult result = co_await recording;
    if (disposed()) {
      co_return;
    }
    TestProgress updated =
        progressAfterAnswer(stateAtStart.progress, attempt, choiceId, stateAtStart.currentIndex);
    if (result.right) {
      if (services_.sounds) {
        services_.sounds->playTestSound();
      }
      auto removing = deleteWrongAnswer(services_.database, question.id);
      co_await removing;
    } else if (services_.sounds) {
      services_.sounds->playErrorCue();
    }
    if (disposed()) {
      co_return;
    }
    const std::int64_t count = stateAtStart.questionCount();
    // Answers are keyed by question id, so with 10 questions the session finishes once 10
    // different ones are answered. An empty test does not count as finished.
    const bool finished = count > 0 && std::int64_t(updated.answers.size()) >= count;
    if (services_.dailyProgress) {
      // A passage counts once, with the answer that completes it; a session already finished at
      // the start adds 0.
      const int passages = isUrt && finished && !stateAtStart.isFinished ? 1 : 0;
      // A QCoro task starts running when it is created, so the update begins here, but it is
      // awaited after the reveal and does not delay it.
      dailyUpdate.emplace(
          services_.dailyProgress->recordSolvedQuestion(result.pointsAwarded, passages));
    }
    // Built on the current state, so a bookmark changed during the wait is kept.
    TestSessionState s = state().next();
    s.isChecking = false;
    s.isRevealed = true;
    s.isCorrect = result.right;
    s.progress = std::move(updated);
    s.sessionPoints = stateAtStart.sessionPoints + result.pointsAwarded;
    s.showExplanation = !result.right;
    s.isFinished = finished;
    publishState(std::move(s));
    revealed = true;
  } catch (...) {
    logFailure(QStringLiteral("checkSelectedAnswer"), failureText(std::current_exception()));
    if (!disposed()) {
      TestSessionState s = state().next();
      // The selection survives in the copy, so the same answer can be checked again.
      s.isChecking = false;
      s.errorText = kAnswerSaveFailed;
      publishState(std::move(s));
    }
  }
  if (revealed && dailyUpdate) {
    // The answer is recorded and shown: a failing daily-progress update is only logged.
    std::exception_ptr failure;
    try {
      co_await *dailyUpdate;
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logFailure(QStringLiteral("recordSolvedQuestion"), failureText(failure));
    }
  }
}

void TestSessionController::toggleExplanation() {
  TestSessionState s = state().next();
  s.showExplanation = !s.showExplanation;
  publishState(std::move(s));
}

void TestSessionController::finishTestSession() {
  // A running check sets isFinished itself when it ends and would overwrite the value set here.
  if (state().isChecking) {
    return;
  }
  TestSessionState s = state().next();
  s.isFinished = true;
  publishState(std::move(s));
}

QCoro::Task<void> TestSessionController::toggleQuestionBookmark() {
  auto self = shared_from_this();
  const PracticeQuestion* question = state().currentQuestion();
  if (!question || disposed()) {
    co_return;
  }
  const bool flagged = !state().isBookmarked;
  const QString questionId = question->id;
  const std::shared_ptr<const PracticeTest> test = state().test;
  // The question is stored with its flag as JSON, the form from which the saved-questions list
  // draws its cards.
  auto writing = setQuestionFlag(
      services_.database, test ? test->splitKey : QStringLiteral("toc"), flagged, questionId,
      QString::fromStdString(practiceQuestionToJson(*question).dump()),
      test ? test->subject : QStringLiteral("general"), question->testId, nowMillis());
  co_await writing;
  // Looked up again after the write, because the user may have moved; the bookmark is shown if the
  // same question is still on screen.
  const PracticeQuestion* now = state().currentQuestion();
  if (!disposed() && now && now->id == questionId) {
    TestSessionState s = state().next();
    s.isBookmarked = flagged;
    publishState(std::move(s));
  }
}

QCoro::Task<void> TestSessionController::submitQuestionReport(QString cause, QString note) {
  auto self = shared_from_this();
  const PracticeQuestion* question = state().currentQuestion();
  if (!question || disposed()) {
    co_return;
  }
  const bool isPassage = isPassageQuestion(state().test.get(), *question);
  // Note goes first and cause last, the reverse of this method's parameters. Both are QString, so
  // the compiler would not notice a swap.
  auto queueing = services_.outbox->queueQuestionReport(note, isPassage, question->id, cause);
  co_await queueing;
}

QCoro::Task<void> TestSessionController::retakeTestSession() {
  auto self = shared_from_this();
  if (disposed() || !state().test || state().isChecking) {
    co_return;
  }
  const QString key = state().progress.testKey;
  // The saved row is reset before the state, so if the write throws, the session on screen stays
  // as it was.
  auto saving =
      saveTestProgress(services_.database, 0, QStringLiteral("{}"), 0, 0, key, 0, nowMillis());
  co_await saving;
  if (disposed() || !state().test) {
    co_return;
  }
  // Steps the seed modulo 2 to the 32nd, so a seed of 0 becomes 2654435769 and the retake shuffles
  // with a different seed.
  shuffleSeed_ = (shuffleSeed_ - 1640531527u) & 0xFFFFFFFFu;
  auto test = std::make_shared<const PracticeTest>(
      shuffleTestChoices(*state().test, std::uint32_t(shuffleSeed_)));
  // Starting from a default state resets the index, points, selection and finished flag together.
  TestSessionState s;
  s.isLoading = false;
  s.test = test;
  s.progress = newTestProgress(key, test->splitKey, nowMillis());
  publishState(std::move(s));
  auto entering = enterQuestion();
  co_await entering;
}

}  // namespace lumora
