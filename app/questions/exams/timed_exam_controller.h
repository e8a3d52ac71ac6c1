#pragma once

// One attempt at a timed exam, from its start to its submission: the countdown on the
// backend's clock, the autosave shortly after each choice, the focus rule and the one
// submission. The player screen owns it; it dies with the screen. Timers, the stopwatch and
// the time come from the clock, the window's states from the lifecycle source.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/study_services.h"
#include "app/questions/exams/app_lifecycle.h"
#include "app/questions/exams/exam_repository.h"

namespace lumora {

class ProviderScope;

inline const QString kExamFocusReason = QStringLiteral("app_backgrounded");
// The submit error while a retry is due, by failure class.
inline const QString kExamSubmitOfflineText = QStringLiteral(
    "You're offline. Your answers are kept on this device and we'll keep trying "
    "to submit them.");
inline const QString kExamSubmitTimedOutText = QStringLiteral(
    "The server is taking too long to answer. Your answers are kept on this "
    "device and we'll keep trying to submit them.");

struct TimedExamState {
  std::int64_t examId = 0;
  bool loading = true;
  std::optional<QString> startError;
  std::optional<TimedExamSession> session;
  int currentIndex = 0;
  ExamAnswers answers;
  std::chrono::microseconds serverOffset{0};
  UtcTime lastTick;
  bool submitting = false;
  std::optional<ExamSubmitResult> result;
  // The window closed before the answers could be sent; the attempt ended here.
  bool closedLocally = false;
  // The backend refused the submission for good: its message. The attempt is over.
  std::optional<QString> refusal;
  std::optional<QString> submitError;
  bool timeUp = false;
  bool blockedByFocus = false;
  std::optional<UtcTime> clientSubmittedAt;
  std::optional<std::int64_t> clientElapsedMs;
  std::int64_t violationCount = 0;
  std::vector<ExamFocusEvent> focusEvents;
  std::optional<QString> focusWarning;
};

class TimedExamController {
 public:
  static constexpr int kTickMs = 250;
  static constexpr int kAutosaveMs = 1500;
  static constexpr int kRetryMs = 3000;

  struct Services {
    std::shared_ptr<ExamRepository> repository;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<AppLifecycleSource> lifecycle;  // none: no focus rule
    std::shared_ptr<StudySoundCues> sounds;         // none: nothing to silence
    // Milliseconds that only move forward; the steady clock when empty.
    std::function<std::int64_t()> stopwatch;
  };
  static Services servicesOf(ProviderScope& scope);

  // Registers for lifecycle changes; `startTimedExam` starts the attempt.
  TimedExamController(std::int64_t examId, Services services);
  // Disposal: flushes a pending autosave, cancels every timer, lets the sound cues play again.
  ~TimedExamController();
  TimedExamController(const TimedExamController&) = delete;
  TimedExamController& operator=(const TimedExamController&) = delete;

  // Told after every change the screen shows.
  void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }
  const TimedExamState& state() const { return state_; }

  QCoro::Task<void> startTimedExam();
  UtcTime examServerNow() const { return state_.lastTick + state_.serverOffset; }
  std::int64_t examRemainingSeconds() const;
  bool isExamInputLocked() const;
  void onExamTick();
  void selectExamAnswer(std::int64_t questionId, std::int64_t optionId);
  void saveTimedExamProgress();
  void previousQuestion();
  void nextQuestion();
  void onExamLifecycleChange(AppLifecycleState state);
  void countFocusViolation();
  void submitTimedExam(bool autoSubmitted, bool blockedByFocus);

  bool tickRunning() const { return tick_ != nullptr; }
  bool autosavePending() const { return autosave_ != nullptr; }
  bool retryPending() const { return retry_ != nullptr; }
  bool gracePending() const { return grace_ != nullptr; }

 private:
  UtcTime nowUtc() const { return UtcTime::fromMicros(services_.clock->nowMicros()); }
  std::int64_t stopwatchMillis() const;
  void suppressCues(bool suppressed);
  bool windowOpen() const;
  void changed();
  QCoro::Task<void> sendSubmission(bool autoSubmitted, bool blockedByFocus);
  void endLocally();
  void endRefused(QString message);
  void dispose();

  Services services_;
  TimedExamState state_;
  std::function<void()> onChange_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int lifecycleListener_ = 0;
  std::optional<std::int64_t> stopwatchStart_;
  std::unique_ptr<ClockTimer> tick_, autosave_, retry_, grace_;
};

}  // namespace lumora
