/*
 * Runs one exam attempt as guarded steps over a single state struct and calls the change callback
 * as that state moves on. A successful start stores the session, the offset between backend and
 * device clocks, and a repeating tick; time left and the exam window are judged from the last tick
 * plus that offset. The Submit button, expired time, the focus limit and the retry all meet in
 * submitTimedExam, which sends the answers or, once the window has closed, ends the attempt
 * locally. A stored result marks the attempt as over. Coroutines keep their own copy of the alive
 * flag and check it after waiting.
 */
#include "app/questions/exams/timed_exam_controller.h"

#include <algorithm>
#include <chrono>

#include "app/core/core_providers.h"
#include "app/core/cue_suppression.h"
#include "app/core/provider_scope.h"
#include "app/questions/exams/exam_format.h"

namespace lumora {
namespace {

// One save, not awaited by anyone: every failure is dropped and no state is touched.
QCoro::Task<void> sendSave(std::shared_ptr<ExamRepository> repository, ExamAnswers answers,
                           std::int64_t attemptId, std::optional<QString> token) {
  try {
    auto saving = repository->saveExamProgress(std::move(answers), attemptId, std::move(token));
    co_await saving;
  } catch (...) {
    // The next save or the submission carries the answers.
  }
}

}  // namespace

TimedExamController::Services TimedExamController::servicesOf(ProviderScope& scope) {
  // The stopwatch stays empty here, so stopwatchMillis falls back to the steady clock.
  Services services;
  services.repository = scope.read(examRepositoryProvider);
  services.clock = scope.read(clockProvider);
  services.lifecycle = scope.read(appLifecycleSourceProvider);
  services.sounds = scope.read(studySoundCuesProvider);
  return services;
}

TimedExamController::TimedExamController(std::int64_t examId, Services services)
    : services_(std::move(services)) {
  state_.examId = examId;
  state_.lastTick = nowUtc();
  if (services_.lifecycle) {
    lifecycleListener_ =
        services_.lifecycle->listen([this](AppLifecycleState s) { onExamLifecycleChange(s); });
  }
}

std::int64_t TimedExamController::stopwatchMillis() const {
  if (services_.stopwatch) {
    return services_.stopwatch();
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void TimedExamController::suppressCues(bool suppressed) {
  // The cast gives null both for missing sounds and for sounds that cannot be suppressed, so
  // either case is skipped.
  if (auto* cues = dynamic_cast<CueSuppression*>(services_.sounds.get())) {
    cues->setCuesSuppressed(suppressed);
  }
}

TimedExamController::~TimedExamController() {
  dispose();
}

void TimedExamController::dispose() {
  // The flag makes a second call harmless and tells suspended coroutines that the controller is
  // gone.
  if (!*alive_) {
    return;
  }
  if (services_.lifecycle) {
    services_.lifecycle->unlisten(lifecycleListener_);
  }
  // A choice made just before leaving is still sent.
  if (autosave_) {
    autosave_.reset();
    // The save copies the answers and holds the repository itself, so it can finish after this
    // object is destroyed.
    saveTimedExamProgress();
  }
  tick_.reset();
  retry_.reset();
  grace_.reset();
  stopwatchStart_.reset();
  suppressCues(false);
  *alive_ = false;
  onChange_ = nullptr;
}

void TimedExamController::changed() {
  if (onChange_) {
    onChange_();
  }
}

QCoro::Task<void> TimedExamController::startTimedExam() {
  // Both copies live in the coroutine frame, so they stay valid if the controller is destroyed
  // during the wait.
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ExamRepository> repository = services_.repository;
  state_.loading = true;
  state_.startError.reset();
  changed();
  std::exception_ptr failure;
  try {
    auto starting = repository->startExamAttempt(state_.examId);
    TimedExamSession session = co_await starting;
    if (!*alive) {
      co_return;
    }
    // One reading serves both the offset and the last tick, so examServerNow() starts exactly at
    // the backend's time. With a receipt at 12:00:00 and a backend time of 12:00:05 the offset is
    // +5 s, and a tick at 12:01:00 counts as 12:01:05.
    const UtcTime receipt = nowUtc();
    suppressCues(true);
    stopwatchStart_ = stopwatchMillis();
    state_.serverOffset = session.serverNow - receipt;
    state_.lastTick = receipt;
    state_.session = std::move(session);
    state_.loading = false;
    changed();
    tick_ = services_.clock->schedule(kTickMs, true, [this] { onExamTick(); });
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!*alive) {
      co_return;
    }
    state_.startError = examErrorText(failure, QStringLiteral("Starting the timed exam"));
    state_.loading = false;
    changed();
  }
}

std::int64_t TimedExamController::examRemainingSeconds() const {
  if (!state_.session) {
    return 0;
  }
  // Microseconds are cut to milliseconds, then rounded up to seconds: 1,500,000 gives 1500 ms and
  // shows 2, 1 ms still shows 1, and 400 microseconds give 0. The value moves with the tick, not
  // between ticks.
  const std::int64_t millis = (state_.session->serverDeadlineAt - examServerNow()).count() / 1000;
  return millis > 0 ? (millis + 999) / 1000 : 0;
}

bool TimedExamController::windowOpen() const {
  // The window ends at examEndsAt, while the countdown runs to serverDeadlineAt. The exact end
  // moment already counts as closed.
  return state_.session && examServerNow() < state_.session->examEndsAt;
}

bool TimedExamController::isExamInputLocked() const {
  // Without a session the remaining time is 0, so input is locked before the start as well.
  return state_.submitting || state_.result.has_value() || examRemainingSeconds() == 0;
}

void TimedExamController::onExamTick() {
  if (!*alive_) {
    return;
  }
  state_.lastTick = nowUtc();
  changed();
  // A pending retry sends the answers itself; only a closed window ends the wait for it.
  if (state_.session && !state_.result && !state_.submitting && examRemainingSeconds() < 1 &&
      (!retry_ || !windowOpen())) {
    submitTimedExam(true, false);
  }
}

void TimedExamController::selectExamAnswer(std::int64_t questionId, std::int64_t optionId) {
  if (isExamInputLocked()) {
    return;
  }
  state_.answers[QString::number(questionId)] = optionId;
  changed();
  // A new choice replaces the waiting timer, so choices at 0, 1000 and 1400 ms lead to one save at
  // 2900 ms.
  autosave_ = services_.clock->schedule(kAutosaveMs, false, [this] {
    autosave_.reset();
    saveTimedExamProgress();
  });
}

void TimedExamController::saveTimedExamProgress() {
  // While a submission is under way it carries the answers itself, so a save would add nothing.
  if (!state_.session || state_.result || state_.submitting || !windowOpen()) {
    return;
  }
  auto saving = sendSave(services_.repository, state_.answers, state_.session->attemptId,
                         state_.session->attemptSessionToken);  // not awaited
}

void TimedExamController::previousQuestion() {
  if (state_.currentIndex >= 1) {
    --state_.currentIndex;
    changed();
  }
}

void TimedExamController::nextQuestion() {
  if (state_.session &&
      state_.currentIndex < static_cast<int>(state_.session->questions.size()) - 1) {
    ++state_.currentIndex;
    changed();
  }
}

void TimedExamController::onExamLifecycleChange(AppLifecycleState lifecycle) {
  if (!*alive_ || !state_.session || state_.result || state_.submitting) {
    return;
  }
  switch (lifecycle) {
    case AppLifecycleState::inactive:
    case AppLifecycleState::paused: {
      // The grace is held within 1 to 30 seconds: 0 becomes 1000 ms and 45 becomes 30000 ms. Going
      // from inactive to paused restarts it, and only a resume cancels it here.
      const std::int64_t grace = std::clamp<std::int64_t>(state_.session->focusGraceSeconds, 1, 30);
      grace_ = services_.clock->schedule(static_cast<int>(grace * 1000), false, [this] {
        grace_.reset();
        countFocusViolation();
      });
      break;
    }
    case AppLifecycleState::resumed:
      grace_.reset();
      break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::detached:
      break;
  }
}

void TimedExamController::countFocusViolation() {
  if (!*alive_ || !state_.session || state_.result) {
    return;
  }
  ++state_.violationCount;
  state_.focusEvents.push_back(ExamFocusEvent{nowUtc() + state_.serverOffset});
  const std::int64_t maximum = state_.session->maxFocusViolations;
  // With a maximum of 3, the first two violations warn with 1/3 and 2/3 and the third submits. A
  // maximum of 1 or less submits at the first.
  if (state_.violationCount < maximum) {
    state_.focusWarning = QStringLiteral("Focus warning ") +
                          QString::number(state_.violationCount) + u'/' + QString::number(maximum) +
                          QStringLiteral(": stay inside the exam.");
    changed();
    return;
  }
  submitTimedExam(true, true);
}

void TimedExamController::submitTimedExam(bool autoSubmitted, bool blockedByFocus) {
  if (!*alive_ || !state_.session || state_.submitting || state_.result) {
    return;
  }
  autosave_.reset();
  retry_.reset();
  // Kept from the first try, so a retry three seconds later still reports when the exam really
  // ended for the student.
  if (!state_.clientSubmittedAt) {
    state_.clientSubmittedAt = nowUtc() + state_.serverOffset;
    state_.clientElapsedMs = stopwatchStart_ ? stopwatchMillis() - *stopwatchStart_ : 0;
  }
  state_.timeUp = autoSubmitted && !blockedByFocus;
  state_.blockedByFocus = blockedByFocus;
  state_.submitting = true;
  state_.submitError.reset();
  // Announced before sending, so the screen locks its input while the request runs.
  changed();
  if (windowOpen()) {
    auto sending = sendSubmission(autoSubmitted, blockedByFocus);  // not awaited
  } else {
    endLocally();
  }
}

QCoro::Task<void> TimedExamController::sendSubmission(bool autoSubmitted, bool blockedByFocus) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<ExamRepository> repository = services_.repository;
  ExamSubmission submission;
  submission.answers = state_.answers;
  submission.attemptId = state_.session->attemptId;
  submission.autoSubmitted = autoSubmitted;
  submission.blockedByFocus = blockedByFocus;
  submission.clientElapsedMs = state_.clientElapsedMs.value_or(0);
  submission.clientSubmittedAt = *state_.clientSubmittedAt;
  submission.focusEvents = state_.focusEvents;
  submission.sessionToken = state_.session->attemptSessionToken;
  std::exception_ptr failure;
  try {
    auto submitting = repository->submitTimedExamAttempt(std::move(submission));
    ExamSubmitResult result = co_await submitting;
    if (!*alive) {
      co_return;
    }
    // The tick runs on during sending and retries, because it is what notices a closed window; a
    // result ends that need.
    tick_.reset();
    state_.result = result;
    state_.submitting = false;
    changed();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure || !*alive) {
    co_return;
  }
  const ExamFailureKind kind = examFailureKind(failure);
  const QString text = examErrorText(failure, QStringLiteral("Submitting the timed exam"));
  if (kind != ExamFailureKind::offline && kind != ExamFailureKind::timedOut) {
    // Sending the same answers again cannot change the backend's answer.
    endRefused(text);
    co_return;
  }
  state_.submitError =
      kind == ExamFailureKind::offline ? kExamSubmitOfflineText : kExamSubmitTimedOutText;
  // Must be cleared before the retry fires, or submitTimedExam would turn it away.
  state_.submitting = false;
  changed();
  // The callback may have disposed of the controller, hence the second check. With the window
  // closed no retry is set, and the tick ends the attempt once no time remains.
  if (*alive && windowOpen()) {
    retry_ = services_.clock->schedule(kRetryMs, false, [this, autoSubmitted, blockedByFocus] {
      retry_.reset();
      submitTimedExam(autoSubmitted, blockedByFocus);
    });
  }
}

void TimedExamController::endRefused(QString message) {
  tick_.reset();
  state_.submitting = false;
  state_.refusal = std::move(message);
  // An empty result is enough to mark the attempt as over; the refusal text tells it apart from a
  // real one.
  state_.result = ExamSubmitResult{};
  changed();
}

void TimedExamController::endLocally() {
  // The answers cannot reach the backend any more; its last copy is the last autosave.
  tick_.reset();
  state_.submitting = false;
  state_.closedLocally = true;
  state_.result = ExamSubmitResult{};
  changed();
}

}  // namespace lumora
