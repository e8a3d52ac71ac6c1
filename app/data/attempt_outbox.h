#pragma once

// Offline answering: grades a checked answer locally, claims the question's point key so that
// points are awarded once per question, writes the test's progress and the mistakes list,
// queues the backend call in the outbox table and returns at once. Queued calls are replayed
// through ApiClient one at a time, oldest first, whenever the device is online; a row leaves
// the table only after the backend confirmed it (a repeat after a crash is harmless: every
// queued call carries an idempotency key made when it was queued). A call the backend refuses
// by its rules is parked: kept in the table, never sent again, and the queue goes on.
//
//   auto recording = outbox->recordTocAnswer(progress, question, index, choiceId, subject);
//   AnswerResult result = co_await recording;

#include <QCoroTask>
#include <QString>
#include <nlohmann/json.hpp>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_value.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/answer_result.h"
#include "app/data/api_client.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"

namespace lumora {

// One answer choice as the outbox reads it.
struct AttemptChoice {
  QString id;
  bool isRight = false;
};

// The parts of a practice question that the outbox reads.
struct AttemptQuestion {
  QString id;
  QString testId;
  std::int64_t points = 0;
  std::vector<AttemptChoice> choices;
  std::optional<QString> correctChoiceId;
  nlohmann::ordered_json snapshot = nlohmann::ordered_json::object();  // the question's JSON
};

// The saved progress of one test: its key, question id to chosen choice id, correct count.
struct AttemptProgress {
  QString key;
  std::map<QString, QString> answers;
  std::int64_t correctCount = 0;
};

// The one rule of a right answer (grading, restored answers, the palette): the chosen choice
// carries the right flag, else its id is the question's correct choice id.
template <class Question>
bool isChoiceRight(const Question& question, const QString& choiceId) {
  for (const auto& choice : question.choices) {
    if (choice.id == choiceId && choice.isRight) {
      return true;
    }
  }
  return question.correctChoiceId && *question.correctChoiceId == choiceId;
}

// A test's progress after one more answer, as its progress row holds it: the answer set or
// replaced; a right answer counts once per question (a question answered right before does
// not raise the count again, one that turns wrong lowers it); score = correct / answered x 100.
struct AnsweredProgress {
  std::map<QString, QString> answers;
  std::int64_t answeredCount = 0;
  std::int64_t correctCount = 0;
  double scorePercent = 0;
};
AnsweredProgress progressWithAnswer(const AttemptProgress& progress,
                                    const AttemptQuestion& question, const QString& choiceId);

// Whether the device is online, its changes (true: a change to online) and the result of
// every probe (the first online one flushes what an earlier run left).
struct OnlineState {
  std::function<bool()> isOnline;
  std::optional<Stream<bool>> changes;
  std::optional<Stream<bool>> probes;

  static OnlineState of(std::shared_ptr<ConnectivityMonitor> monitor);
};

struct AttemptOutboxOptions {
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<ApiClient> api;
  std::optional<OnlineState> online;  // none: always online
  std::function<std::optional<QString>()> currentUserId;
  std::function<void()> onFlushed;  // after a flush that sent at least one row
  std::shared_ptr<Clock> clock;     // the system clock when none
};

// The procedure names the outbox queues.
inline const QString kCheckUserTestAttempt = QStringLiteral("check_user_test_attempt");
inline const QString kSubmitUrtAttempts = QStringLiteral("submit_urt_attempts");
inline const QString kSubmitQuestionReport = QStringLiteral("submit_question_report");
inline const QString kRecordDailyGoalProgress = QStringLiteral("record_daily_goal_progress");

// The status of a row the backend refused by its rules; such rows are never sent again.
inline const QString kOutboxParked = QStringLiteral("parked");

// "<head>:<microseconds in base 36>:<8 hex digits><8 hex digits>", the random digits from the
// secure random source: the idempotency key of one queued call.
QString makeIdempotencyKey(const QString& head, std::int64_t nowMicros);
// The key of a practice-test attempt: the head "toc:<question>:<choice>".
QString makeLocalAttemptId(const QString& questionId, const QString& choiceId,
                           std::int64_t nowMicros);
// The same at the system clock's time.
QString makeLocalAttemptId(const QString& questionId, const QString& choiceId);
// An id as an integer when its text is a plain decimal integer, else as text.
nlohmann::ordered_json idParameter(const QString& id);
// Whether a failed call was refused by the backend's rules, so that sending it again cannot
// help: a TolmiRpcException with a 4xx status other than 401, 403, 408 and 429, or, without
// a status, with a database error code. Network, time-out, session and 5xx failures are not.
bool isRefusedByRule(const std::exception_ptr& error);

class AttemptOutbox : public std::enable_shared_from_this<AttemptOutbox> {
 public:
  static std::shared_ptr<AttemptOutbox> create(AttemptOutboxOptions options);
  ~AttemptOutbox();
  AttemptOutbox(const AttemptOutbox&) = delete;
  AttemptOutbox& operator=(const AttemptOutbox&) = delete;

  QCoro::Task<AnswerResult> recordTocAnswer(AttemptProgress progress, AttemptQuestion question,
                                            std::int64_t questionIndex, QString choiceId,
                                            QString subjectSlug);
  QCoro::Task<AnswerResult> recordUrtAnswer(AttemptProgress progress, AttemptQuestion question,
                                            std::int64_t questionIndex, QString choiceId,
                                            QString subjectSlug);
  QCoro::Task<void> queueQuestionReport(QString note, bool isPassageQuestion, QString questionId,
                                        QString cause);
  // Queues one solved question for the backend's daily count ("record_daily_goal_progress").
  QCoro::Task<void> queueDailyGoalProgress(int urtTestsIncrement);

  // Starts a flush unless disposed or one runs (then 0 at once, and the running flush makes
  // one more pass when it did not stop at a failure); gives the number sent.
  QCoro::Task<int> requestOutboxFlush();
  QCoro::Task<int> flushAttemptOutbox();

  QCoro::Task<bool> claimPointKey(QString pointKey);
  QCoro::Task<std::int64_t> insertAttemptOutboxRow(QString payloadJson, QString rpc,
                                                   std::int64_t estimatedPoints = 0,
                                                   QString pointKeysJson = QStringLiteral("[]"));
  QCoro::Task<void> upsertWrongAnswer(QString contentType, QString questionId, QString snapshotJson,
                                      QString choiceId, QString subjectSlug, QString testId);

  // Stops following connectivity; a running flush stops at its next check.
  void disposeAttemptOutbox();
  bool isDisposed() const { return disposed_; }
  bool isFlushing() const { return flushing_; }
  // Completes when no flush runs.
  QCoro::Task<void> waitForFlush();
  // The queued answers the backend has not received yet (parked rows are not counted).
  QCoro::Task<int> pendingAnswerCount();

 private:
  explicit AttemptOutbox(AttemptOutboxOptions options);
  struct FlushWaiters;

  bool online() const;
  void requestFlushInBackground();
  QCoro::Task<AnswerResult> recordAnswer(bool urt, AttemptProgress progress,
                                         AttemptQuestion question, std::int64_t questionIndex,
                                         QString choiceId, QString subjectSlug);
  QCoro::Task<int> runFlush();
  QCoro::Task<void> resetFlushingRows();
  std::int64_t nowMillis() const;

  AttemptOutboxOptions options_;
  Stream<bool>::Subscription connectivity_;
  Stream<bool>::Subscription probes_;
  bool flushing_ = false;
  bool requestedAgain_ = false;  // a flush was asked for while one ran
  bool stalled_ = false;         // the last pass stopped at a failing row
  bool disposed_ = false;
  std::shared_ptr<FlushWaiters> waiters_;
};

// What the outbox needs from the signed-in side: the backend calls, the current user's id and
// the reloads after a flush. The app root overrides it; the default is not configured.
struct AttemptOutboxBackend {
  std::shared_ptr<ApiClient> api;
  std::function<std::optional<QString>()> currentUserId;
  std::function<void()> onFlushed;
};

inline const Provider<AttemptOutboxBackend> attemptOutboxBackendProvider(
    "attemptOutboxBackendProvider", [](ProviderRef&) {
      auto backend = std::make_shared<AttemptOutboxBackend>();
      backend->api = ApiClient::notConfigured();
      return backend;
    });

// The one outbox of the run; disposing the entry disposes the outbox.
inline const Provider<AttemptOutbox> attemptOutboxProvider(
    "attemptOutboxProvider", [](ProviderRef& ref) {
      const auto backend = ref.read(attemptOutboxBackendProvider);
      AttemptOutboxOptions options;
      options.database = ref.read(localDatabaseProvider);
      options.api = backend->api;
      options.online = OnlineState::of(ref.read(connectivityMonitorProvider));
      options.currentUserId = backend->currentUserId;
      options.onFlushed = backend->onFlushed;
      options.clock = ref.read(clockProvider);
      auto outbox = AttemptOutbox::create(std::move(options));
      std::weak_ptr<AttemptOutbox> weak = outbox;
      ref.onDispose([weak] {
        if (auto o = weak.lock()) {
          o->disposeAttemptOutbox();
        }
      });
      return outbox;
    });

}  // namespace lumora
