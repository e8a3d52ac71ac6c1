#pragma once

// The practice-test player's controller: one per opened test or passage. It loads the content
// (handed over with the route or through the study repository), shuffles each question's
// choices with a fresh session seed, restores the saved answers and the question to start on,
// and serves selecting, checking (through the attempt outbox), navigation, bookmarks,
// reports, finishing and retaking. Every wait is guarded by the disposed flag and by the load
// and enter generations, so a late result of an abandoned step is dropped.
//
//   auto& entry = testSessionControllerProvider(args);
//   std::shared_ptr<TestSessionController> session = scope.notifier(entry);
//   auto opening = session->openTestSession(args, std::nullopt);

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/core/provider_scope.h"
#include "app/core/study_services.h"
#include "app/core/value.h"
#include "app/data/attempt_outbox.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/local_database.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/player/practice_test.h"
#include "app/questions/player/test_progress.h"

namespace lumora {

inline const QString kTestLoadFailed =
    QStringLiteral("Unable to load this test. Check your connection and try again.");
inline const QString kRandomSessionExpired = QStringLiteral(
    "This randomized practice session is no longer active. Return to Home and start a fresh "
    "random mix.");
inline const QString kAnswerSaveFailed = QStringLiteral("answer_save_failed");
inline const QString kRandomEventPrefix = QStringLiteral("random_event_");

// The key of one player: the route's values and the test it handed over (by identity).
struct TestPlayerArgs {
  QString testId;
  QString title = QStringLiteral("Assessment");
  QString subject = QStringLiteral("general");
  bool isUrt = false;
  ByIdentity<PracticeTest> initialTest;
  LUMORA_VALUE(TestPlayerArgs, testId, title, subject, isUrt, initialTest)
};

struct TestSessionState {
  bool isLoading = true;
  bool isChecking = false;
  std::optional<QString> errorText;          // a load error, or kAnswerSaveFailed
  std::shared_ptr<const PracticeTest> test;  // with the session's choice order
  std::int64_t currentIndex = 0;
  std::optional<QString> selectedChoiceId;
  bool isRevealed = false;
  std::optional<bool> isCorrect;
  bool showExplanation = false;
  bool isBookmarked = false;
  TestProgress progress;
  bool isFinished = false;
  std::int64_t sessionPoints = 0;

  // A copy with the error cleared, as every change that does not set it.
  TestSessionState next() const {
    TestSessionState copy = *this;
    copy.errorText.reset();
    return copy;
  }
  const PracticeQuestion* currentQuestion() const;
  std::int64_t questionCount() const { return test ? std::int64_t(test->questions.size()) : 0; }
};

// The parts of a question that the outbox grades and records.
AttemptQuestion attemptQuestionOf(const PracticeQuestion& question);

class TestSessionController : public AppNotifier<TestSessionState>,
                              public std::enable_shared_from_this<TestSessionController> {
 public:
  using Loader = std::function<QCoro::Task<PracticeTest>()>;
  struct Services {
    std::shared_ptr<StudyRepository> repository;
    std::shared_ptr<AttemptOutbox> outbox;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<StudySoundCues> sounds;                // may be null
    std::shared_ptr<StudyProgressRecorder> dailyProgress;  // may be null
  };
  using ServicesOf = std::function<Services(ProviderRef&)>;

  TestSessionController(TestPlayerArgs args, ServicesOf servicesOf);

  const TestPlayerArgs& args() const { return args_; }
  TestSessionState build(ProviderRef& ref) override;
  void dispose() override;
  // The same as dispose(): both generations raised, then the base dispose.
  void disposeTestSession() { dispose(); }

  QCoro::Task<void> openTestSession(TestPlayerArgs args, std::optional<QString> startQuestionId);
  QCoro::Task<void> openTestSessionById(QString testId, std::optional<QString> startQuestionId,
                                        bool isUrt, QString subject, QString title);
  void reportExpiredRandomSession(QString testId, QString kind);
  QCoro::Task<void> loadTestSession(Loader loader, QString testId, QString kind,
                                    std::optional<QString> startQuestionId);
  QCoro::Task<void> enterQuestion();

  QCoro::Task<void> goToQuestion(std::int64_t index);
  QCoro::Task<void> goToPreviousQuestion();
  QCoro::Task<void> goToNextQuestion();
  void selectAnswerChoice(QString choiceId);
  QCoro::Task<void> checkSelectedAnswer();
  void toggleExplanation();
  void finishTestSession();
  QCoro::Task<void> toggleQuestionBookmark();
  QCoro::Task<void> submitQuestionReport(QString cause, QString note);
  QCoro::Task<void> retakeTestSession();

  // The last started check (none before the first); sign-out waits for it.
  std::shared_ptr<SharedResult<void>> pendingAnswer() const { return pendingAnswer_; }
  std::uint64_t shuffleSeed() const { return shuffleSeed_; }
  // Services, for the player screen (set by build).
  const Services& services() const { return services_; }

 private:
  QCoro::Task<void> submitSessionAnswer(PracticeQuestion question, QString choiceId,
                                        TestSessionState stateAtStart);
  std::int64_t nowMillis() const;
  std::int64_t nowMicros() const;

  TestPlayerArgs args_;
  ServicesOf servicesOf_;
  Services services_;
  std::uint64_t loadGeneration_ = 0;
  std::uint64_t enterGeneration_ = 0;
  std::uint64_t shuffleSeed_ = 0;
  std::shared_ptr<SharedResult<void>> pendingAnswer_;
};

// The registry of open sessions (controllers compared by identity).
class OpenTestSessions {
 public:
  void add(const std::shared_ptr<TestSessionController>& controller);
  void remove(const TestSessionController* controller);
  std::vector<std::shared_ptr<TestSessionController>> snapshot() const { return sessions_; }

 private:
  std::vector<std::shared_ptr<TestSessionController>> sessions_;
};

inline const Provider<OpenTestSessions> openTestSessionsProvider(
    "openTestSessionsProvider", [](ProviderRef&) { return std::make_shared<OpenTestSessions>(); });

TestSessionController::Services testSessionServicesOf(ProviderRef& ref);

// One controller per player key.
inline const ProviderFamily<NotifierProvider<TestSessionController>, TestPlayerArgs>
    testSessionControllerProvider([](const TestPlayerArgs& args) {
      return std::make_unique<NotifierProvider<TestSessionController>>(
          "testSessionControllerProvider", [args](ProviderRef&) {
            return std::make_shared<TestSessionController>(args, testSessionServicesOf);
          });
    });

}  // namespace lumora
