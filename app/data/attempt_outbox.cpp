/*
 * Saves graded answers in the local database, queues the backend calls that follow from them, and
 * replays that queue in id order. recordAnswer writes an answer's rows in one transaction, while
 * reports and goal progress just add a queue row. requestOutboxFlush and flushAttemptOutbox let
 * one flush run at a time; its passes in runFlush mark a row as flushing, send it, and then delete
 * it, park it or stop. The flags these coroutines share have no lock, so they must run on one
 * thread.
 */
#include "app/data/attempt_outbox.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

#include "app/core/app_exception.h"
#include "app/core/log.h"
#include "app/core/redact_secrets.h"
#include "app/data/backend_exceptions.h"

namespace lumora {
namespace {

using Json = nlohmann::ordered_json;

// These words are stored in the table. A flush selects rows by the first, so a changed spelling
// would leave rows saved earlier unsent.
const QString kPending = QStringLiteral("pending");
const QString kFlushing = QStringLiteral("flushing");

// A database error code: five characters of digits and capital letters ("23505", "P0001").
bool isDatabaseCode(const QString& code) {
  if (code.size() != 5) {
    return false;
  }
  for (const QChar c : code) {
    // Explicit ranges are used because QChar's isDigit also accepts the digits of other scripts.
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
      return false;
    }
  }
  return true;
}

QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const DataException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

// The code of a refusal: the database code, else the HTTP status.
QString refusalCode(const std::exception_ptr& error) {
  // The result is used only in a log line, so a missing code becomes the word "null" and not an
  // error. An empty database code counts as missing.
  try {
    std::rethrow_exception(error);
  } catch (const TolmiRpcException& e) {
    if (e.code() && !e.code()->isEmpty()) {
      return *e.code();
    }
    return e.status() ? QString::number(*e.status()) : QStringLiteral("null");
  } catch (...) {
    return QStringLiteral("null");
  }
}

QString toBase36(std::uint64_t value) {
  // The loop below writes no digit at all for zero, hence the separate case.
  if (value == 0) {
    return QStringLiteral("0");
  }
  QString digits;
  while (value > 0) {
    // Digits come out lowest first and are put in front: 71 gives 35, written "z", then 1, so the
    // text is "1z".
    const int d = int(value % 36);
    digits.prepend(QChar(d < 10 ? '0' + d : 'a' + d - 10));
    value /= 36;
  }
  return digits;
}

std::uint32_t secureRandom32() {
  unsigned char bytes[4];
  // RAND_bytes reports success with 1. On any other result the bytes must not be used, so no key
  // is made and the caller's operation fails.
  if (RAND_bytes(bytes, sizeof bytes) != 1) {
    throw AppException(QStringLiteral("The secure random source failed"));
  }
  // The bytes are widened before the shift; as a plain int, a first byte of 128 or more would not
  // fit once shifted by 24.
  return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) |
         (std::uint32_t(bytes[2]) << 8) | std::uint32_t(bytes[3]);
}

QString hex8(std::uint32_t value) {
  // Padded to a fixed width, so 31 becomes "0000001f" and two of these make 16 characters.
  return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

std::string utf8(const QString& text) {
  return text.toStdString();
}

QuestionBankPointClaimsTableCompanion claimRow(const QString& pointKey, std::int64_t now) {
  QuestionBankPointClaimsTableCompanion row;
  row.pointKey = pointKey;
  row.createdAt = now;
  return row;
}

// The payload comes before the procedure name and both are strings, so a swapped call would still
// compile. The pair in recordAnswer holds them the other way round.
QuestionBankAttemptOutboxTableCompanion outboxRow(const QString& payloadJson, const QString& rpc,
                                                  std::int64_t estimatedPoints,
                                                  const QString& pointKeysJson, std::int64_t now) {
  QuestionBankAttemptOutboxTableCompanion row;
  row.rpc = rpc;
  row.payloadJson = payloadJson;
  row.createdAt = now;
  row.status = kPending;
  row.estimatedPoints = estimatedPoints;
  row.pointKeysJson = pointKeysJson;
  return row;
}

TestbankWrongAnswersTableCompanion wrongAnswerRow(
    const QString& contentType, const QString& questionId, const QString& snapshotJson,
    const QString& choiceId, const QString& subjectSlug, const QString& testId, std::int64_t now) {
  TestbankWrongAnswersTableCompanion row;
  row.questionId = questionId;
  row.contentType = contentType;
  row.subjectSlug = subjectSlug;
  row.testId = testId;
  row.selectedChoiceId = std::optional<QString>(choiceId);
  row.questionSnapshotJson = snapshotJson;
  row.updatedAt = now;
  return row;
}

}  // namespace

// Coroutines waiting for the running flush to end.
struct AttemptOutbox::FlushWaiters {
  std::vector<std::coroutine_handle<>> handles;

  void wakeAll() {
    // The list is emptied before anyone resumes, because a woken coroutine may wait again and add
    // itself to it.
    std::vector<std::coroutine_handle<>> pending = std::move(handles);
    handles.clear();
    for (std::coroutine_handle<> handle : pending) {
      // Resuming through the event loop lets flushAttemptOutbox go on to its onFlushed callback
      // first, where a direct resume would run the waiters in the middle of it.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
  }
};

OnlineState OnlineState::of(std::shared_ptr<ConnectivityMonitor> monitor) {
  OnlineState state;
  // Without a monitor the device counts as online and both streams stay unset, which create checks
  // before it listens.
  if (!monitor) {
    state.isOnline = [] { return true; };
    return state;
  }
  // The weak pointer keeps this check from prolonging the monitor's life. Once the monitor is gone
  // the answer is "online", so a flush is still tried, and a row that cannot be sent stays queued.
  std::weak_ptr<ConnectivityMonitor> weak = monitor;
  state.isOnline = [weak] {
    auto m = weak.lock();
    return !m || m->isOnline();
  };
  state.changes = monitor->statusChanges();
  state.probes = monitor->probeResults();
  return state;
}

// Joins head, time and 16 random hex digits: "goal" at microsecond 71 gives "goal:1z:" and the
// digits. A negative time is raised to 0, as the unsigned cast would make it huge. The key is
// saved inside the payload, so a row that is sent again carries the same key.
QString makeIdempotencyKey(const QString& head, std::int64_t nowMicros) {
  return head + QLatin1Char(':') + toBase36(std::uint64_t(std::max<std::int64_t>(nowMicros, 0))) +
         QLatin1Char(':') + hex8(secureRandom32()) + hex8(secureRandom32());
}

QString makeLocalAttemptId(const QString& questionId, const QString& choiceId,
                           std::int64_t nowMicros) {
  return makeIdempotencyKey(QStringLiteral("toc:") + questionId + QLatin1Char(':') + choiceId,
                            nowMicros);
}

// Separates a refusal that will be repeated on each attempt from a failure that may pass. runFlush
// parks the row on true and stops the queue on false, so a wrong true takes an answer out of the
// queue and a wrong false holds up the rows behind it.
bool isRefusedByRule(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const TolmiRpcException& e) {
    // A missing status becomes 0, which lies outside the ranges below, so the database code alone
    // decides: "P0001" without a status is a refusal.
    const int status = e.status().value_or(0);
    // Tested before the code, so status 500 with code "23505" is still retried. Server errors,
    // sign-in problems, time-outs and rate limits can clear up without a change to the row.
    if (status >= 500 || status == 401 || status == 403 || status == 408 || status == 429) {
      return false;
    }
    return (status >= 400 && status < 500) || (e.code() && isDatabaseCode(*e.code()));
  } catch (...) {
    return false;
  }
}

// Uses the system clock; recordAnswer calls the other overload with the time of the outbox's own
// clock.
QString makeLocalAttemptId(const QString& questionId, const QString& choiceId) {
  return makeLocalAttemptId(questionId, choiceId, SystemClock().nowMicros());
}

AnsweredProgress progressWithAnswer(const AttemptProgress& progress,
                                    const AttemptQuestion& question, const QString& choiceId) {
  AnsweredProgress next;
  next.answers = progress.answers;
  std::int64_t correct = progress.correctCount;
  const auto previous = next.answers.find(question.id);
  // An earlier right answer to the same question is taken off first, so the question counts once.
  // With 4 answered and 3 right, changing a right answer to a wrong one gives 2 right, still 4
  // answered, and 50 percent.
  if (previous != next.answers.end() && isChoiceRight(question, previous->second)) {
    --correct;
  }
  if (isChoiceRight(question, choiceId)) {
    ++correct;
  }
  next.answers[question.id] = choiceId;
  next.answeredCount = std::int64_t(next.answers.size());
  // Guards against a stored count that does not fit the stored answers; the result stays between 0
  // and the number answered.
  next.correctCount = std::clamp<std::int64_t>(correct, 0, next.answeredCount);
  next.scorePercent = next.answeredCount == 0
                          ? 0.0
                          : double(next.correctCount) * 100.0 / double(next.answeredCount);
  return next;
}

// Sends an id made of ASCII digits, with an optional leading minus, as a JSON number and any other
// as text: "42" becomes 42, while "a1" and "7-" stay strings.
Json idParameter(const QString& id) {
  bool plain = !id.isEmpty();
  for (qsizetype i = 0; i < id.size() && plain; ++i) {
    const QChar c = id[i];
    plain = (c.isDigit() && c.unicode() < 128) || (i == 0 && c == QLatin1Char('-'));
  }
  if (plain && id != QLatin1String("-")) {
    bool ok = false;
    const qlonglong value = id.toLongLong(&ok);
    // A number too large for 64 bits fails the conversion and is sent as text, so no digits are
    // lost.
    if (ok) {
      return Json(std::int64_t(value));
    }
  }
  return Json(utf8(id));
}

// The listeners are attached here and not in the constructor because they need a weak pointer,
// which exists only once a shared pointer owns the object. Holding it weakly, a subscription does
// not keep the outbox alive.
std::shared_ptr<AttemptOutbox> AttemptOutbox::create(AttemptOutboxOptions options) {
  std::shared_ptr<AttemptOutbox> outbox(new AttemptOutbox(std::move(options)));
  if (outbox->options_.online && outbox->options_.online->changes) {
    std::weak_ptr<AttemptOutbox> weak = outbox;
    outbox->connectivity_ = outbox->options_.online->changes->listen(
        [weak](bool online) {
          auto self = weak.lock();
          if (self && online && !self->disposed_) {
            self->requestFlushInBackground();
          }
        },
        {});
  }
  if (outbox->options_.online && outbox->options_.online->probes) {
    // Rows left by an earlier run wait for no answer: the first probe that finds the device
    // online sends them, once.
    std::weak_ptr<AttemptOutbox> weak = outbox;
    outbox->probes_ = outbox->options_.online->probes->listen(
        [weak](bool online) {
          auto self = weak.lock();
          if (!self || !online || self->disposed_) {
            return;
          }
          // Ends this subscription from within its own callback. From here on only the local
          // shared pointer is used, as the captures may be gone.
          self->probes_.reset();
          self->requestFlushInBackground();
        },
        {});
  }
  return outbox;
}

AttemptOutbox::AttemptOutbox(AttemptOutboxOptions options)
    : options_(std::move(options)), waiters_(std::make_shared<FlushWaiters>()) {
  // With both defaults filled in, the other methods can use the clock and the client without null
  // checks.
  if (!options_.clock) {
    options_.clock = std::make_shared<SystemClock>();
  }
  if (!options_.api) {
    options_.api = ApiClient::notConfigured();
  }
}

AttemptOutbox::~AttemptOutbox() = default;

std::int64_t AttemptOutbox::nowMillis() const {
  return options_.clock->nowMillis();
}

bool AttemptOutbox::online() const {
  // Missing connectivity information counts as online: a needless attempt only leaves the row
  // queued, whereas the opposite guess would hold answers back.
  return !options_.online || !options_.online->isOnline || options_.online->isOnline();
}

// The count and any exception are dropped along with the task. flushAttemptOutbox holds a shared
// pointer to this object, so the flush can outlast the caller.
void AttemptOutbox::requestFlushInBackground() {
  // Not awaited: the task runs to its first suspension now and finishes on the event loop.
  auto flushing = requestOutboxFlush();
  Q_UNUSED(flushing);
}

QCoro::Task<AnswerResult> AttemptOutbox::recordTocAnswer(AttemptProgress progress,
                                                         AttemptQuestion question,
                                                         std::int64_t questionIndex,
                                                         QString choiceId, QString subjectSlug) {
  auto recording = recordAnswer(false, std::move(progress), std::move(question), questionIndex,
                                std::move(choiceId), std::move(subjectSlug));
  co_return co_await recording;
}

QCoro::Task<AnswerResult> AttemptOutbox::recordUrtAnswer(AttemptProgress progress,
                                                         AttemptQuestion question,
                                                         std::int64_t questionIndex,
                                                         QString choiceId, QString subjectSlug) {
  auto recording = recordAnswer(true, std::move(progress), std::move(question), questionIndex,
                                std::move(choiceId), std::move(subjectSlug));
  co_return co_await recording;
}

// Grades and saves one answer and returns as soon as the local transaction ends; the server's
// reply is not awaited and does not change the result. If the transaction fails, the exception
// reaches the caller and no flush is started.
QCoro::Task<AnswerResult> AttemptOutbox::recordAnswer(bool urt, AttemptProgress progress,
                                                      AttemptQuestion question,
                                                      std::int64_t questionIndex, QString choiceId,
                                                      QString subjectSlug) {
  // Keeps the outbox alive while this coroutine is suspended, since members are used again after
  // the wait.
  auto self = shared_from_this();
  const bool right = isChoiceRight(question, choiceId);
  // The prefix keeps the two kinds of question apart, so the same id can be claimed once in each.
  const QString pointKey = (urt ? QStringLiteral("urt:") : QStringLiteral("toc:")) + question.id;
  const AnsweredProgress next = progressWithAnswer(progress, question, choiceId);
  const std::int64_t now = nowMillis();

  // The progress row is replaced as a whole, so it needs the complete set of answers and not just
  // the new one.
  Json answersJson = Json::object();
  for (const auto& [id, chosen] : next.answers) {
    answersJson[utf8(id)] = utf8(chosen);
  }
  TocTestProgressTableCompanion progressRow;
  progressRow.testId = progress.key;
  progressRow.lastQuestionIndex = questionIndex;
  progressRow.answeredCount = next.answeredCount;
  progressRow.correctCount = next.correctCount;
  progressRow.scorePercent = next.scorePercent;
  progressRow.answersJson = QString::fromStdString(answersJson.dump());
  progressRow.updatedAt = now;

  std::optional<TestbankWrongAnswersTableCompanion> mistake;
  if (!right) {
    mistake = wrongAnswerRow(urt ? QStringLiteral("urt") : QStringLiteral("toc"), question.id,
                             QString::fromStdString(question.snapshot.dump()), choiceId,
                             subjectSlug, question.testId, now);
  }

  // The backend call to queue, when there is one.
  std::optional<std::pair<QString, QString>> call;  // procedure, payload
  if (!urt) {
    const Json params = {
        {"p_question_id", idParameter(question.id)},
        {"p_option_id", idParameter(choiceId)},
        {"p_idempotency_key",
         utf8(makeLocalAttemptId(question.id, choiceId, options_.clock->nowMicros()))}};
    call.emplace(kCheckUserTestAttempt, QString::fromStdString(params.dump()));
  } else {
    const std::optional<QString> userId =
        options_.currentUserId ? options_.currentUserId() : std::nullopt;
    // A urt answer names its user, so without a signed-in user nothing is queued. The answer is
    // still saved locally, but no later flush will send it.
    if (userId && !userId->trimmed().isEmpty()) {
      const Json params = {
          {"p_user_id", utf8(userId->trimmed())},
          {"p_attempts", Json::array({{{"question_id", utf8(question.id)},
                                       {"selected_option_id", utf8(choiceId)}}})},
          {"p_idempotency_key", utf8(makeIdempotencyKey(QStringLiteral("urt:") + question.id +
                                                            QLatin1Char(':') + choiceId,
                                                        options_.clock->nowMicros()))}};
      call.emplace(kSubmitUrtAttempts, QString::fromStdString(params.dump()));
    }
  }
  const QString pointKeys = QString::fromStdString(Json::array({utf8(pointKey)}).dump());
  const std::int64_t points = question.points;

  // The claim, the progress, the mistake and the queued call land together or not at all, so
  // a failure never leaves a spent claim behind.
  std::shared_ptr<LocalDatabase> database = options_.database;
  auto writing = database->transaction<std::int64_t>(
      [database, pointKey, now, right, points, progressRow, mistake, call,
       pointKeys](DatabaseSession& s) -> std::int64_t {
        // The insert yields an id only when the key is new, and a wrong answer uses the key up
        // too. For a question worth 5, a right first answer earns 5 and a repeat 0; after a wrong
        // first answer, a right one earns 0.
        const bool claimed = s.insert(database->questionBankPointClaimsTable(),
                                      claimRow(pointKey, now), OnConflict::ignore)
                                 .has_value();
        const std::int64_t awarded = claimed && right ? points : 0;
        s.insert(database->tocTestProgressTable(), progressRow, OnConflict::replace);
        if (mistake) {
          s.insert(database->testbankWrongAnswersTable(), *mistake, OnConflict::replace);
        }
        if (call) {
          // The points stored with the call are those awarded now, so a repeated answer is queued
          // with 0.
          s.insert(database->questionBankAttemptOutboxTable(),
                   outboxRow(call->second, call->first, awarded, pointKeys, now));
        }
        return awarded;
      });
  const std::int64_t awarded = co_await writing;
  // Comes after the commit, because a flush started earlier could select its rows without the new
  // one.
  if (call && online()) {
    requestFlushInBackground();
  }
  co_return AnswerResult{right, awarded, question.points, question.correctChoiceId};
}

QCoro::Task<void> AttemptOutbox::queueQuestionReport(QString note, bool isPassageQuestion,
                                                     QString questionId, QString cause) {
  auto self = shared_from_this();
  const Json id = idParameter(questionId);
  // One of the two id fields is set and the other is null, depending on the kind of question.
  const Json params = {
      {"p_toc_question", isPassageQuestion ? Json(nullptr) : id},
      {"p_passage_question", isPassageQuestion ? id : Json(nullptr)},
      {"p_cause", utf8(cause)},
      {"p_note", utf8(note)},
      {"p_idempotency_key", utf8(makeIdempotencyKey(QStringLiteral("report:") + questionId,
                                                    options_.clock->nowMicros()))}};
  // A report earns no points, so it carries 0 and an empty key list.
  auto inserting = insertAttemptOutboxRow(QString::fromStdString(params.dump()),
                                          kSubmitQuestionReport, 0, QStringLiteral("[]"));
  co_await inserting;
  if (online()) {
    requestFlushInBackground();
  }
}

QCoro::Task<void> AttemptOutbox::queueDailyGoalProgress(int urtTestsIncrement) {
  auto self = shared_from_this();
  // One call counts for one question. The key's head holds no id here, so only its time and random
  // parts tell two calls apart.
  const Json params = {
      {"p_questions_increment", 1},
      {"p_urt_tests_increment", urtTestsIncrement},
      {"p_idempotency_key",
       utf8(makeIdempotencyKey(QStringLiteral("goal"), options_.clock->nowMicros()))}};
  auto inserting = insertAttemptOutboxRow(QString::fromStdString(params.dump()),
                                          kRecordDailyGoalProgress, 0, QStringLiteral("[]"));
  co_await inserting;
  if (online()) {
    requestFlushInBackground();
  }
}

// False means either that the key was claimed before or that the write failed; the caller cannot
// tell which, and in both cases must not award points.
QCoro::Task<bool> AttemptOutbox::claimPointKey(QString pointKey) {
  std::optional<std::int64_t> inserted;
  try {
    auto inserting = options_.database->insert(options_.database->questionBankPointClaimsTable(),
                                               claimRow(pointKey, nowMillis()), OnConflict::ignore);
    inserted = co_await inserting;
  } catch (...) {
    co_return false;
  }
  co_return inserted.has_value();
}

QCoro::Task<std::int64_t> AttemptOutbox::insertAttemptOutboxRow(QString payloadJson, QString rpc,
                                                                std::int64_t estimatedPoints,
                                                                QString pointKeysJson) {
  auto inserting = options_.database->insert(
      options_.database->questionBankAttemptOutboxTable(),
      outboxRow(payloadJson, rpc, estimatedPoints, pointKeysJson, nowMillis()));
  const std::optional<std::int64_t> id = co_await inserting;
  co_return id.value_or(0);
}

// Writes the same kind of row as recordAnswer does for a mistake, but on its own and not inside
// that transaction.
QCoro::Task<void> AttemptOutbox::upsertWrongAnswer(QString contentType, QString questionId,
                                                   QString snapshotJson, QString choiceId,
                                                   QString subjectSlug, QString testId) {
  auto upserting =
      options_.database->insert(options_.database->testbankWrongAnswersTable(),
                                wrongAnswerRow(contentType, questionId, snapshotJson, choiceId,
                                               subjectSlug, testId, nowMillis()),
                                OnConflict::replace);
  co_await upserting;
}

// While a flush is running this returns 0 at once and asks that flush for another pass. The rows
// sent then are counted for the caller who started it.
QCoro::Task<int> AttemptOutbox::requestOutboxFlush() {
  if (disposed_ || flushing_) {
    // A row queued after the running flush selected its rows goes in its next pass.
    requestedAgain_ = flushing_;
    co_return 0;
  }
  auto flushing = flushAttemptOutbox();
  co_return co_await flushing;
}

// Returns rows marked as flushing to the queue, such as those of a run that ended half-way; parked
// rows are left alone. It must not run while a row is being sent, as that row would look unsent
// again.
QCoro::Task<void> AttemptOutbox::resetFlushingRows() {
  QuestionBankAttemptOutboxTableCompanion pending;
  pending.status = kPending;
  auto resetting = options_.database->update(options_.database->questionBankAttemptOutboxTable(),
                                             pending, SqlWhere().equals("status", kFlushing));
  co_await resetting;
}

QCoro::Task<int> AttemptOutbox::flushAttemptOutbox() {
  if (flushing_ || disposed_) {
    co_return 0;
  }
  auto self = shared_from_this();
  // Set before the first suspension, so a second call made during any wait below finds it and
  // turns back.
  flushing_ = true;
  std::exception_ptr failure;
  int sent = 0;
  try {
    do {
      // Cleared before the pass and not after it, so a request that arrives while rows are being
      // sent is still there for the loop test.
      requestedAgain_ = false;
      stalled_ = false;
      auto running = runFlush();
      sent += co_await running;
    } while (requestedAgain_ && !stalled_ && !disposed_);
  } catch (...) {
    failure = std::current_exception();
  }
  requestedAgain_ = false;
  // The flag is cleared before the waiters wake, since waitForFlush tests it again and would go
  // back to waiting. A caught failure is rethrown only after this, or the flag would stay set and
  // block later flushes.
  flushing_ = false;
  waiters_->wakeAll();
  if (failure) {
    std::rethrow_exception(failure);
  }
  if (!disposed_ && sent > 0 && options_.onFlushed) {
    options_.onFlushed();
  }
  co_return sent;
}

// Makes one pass over the queue and returns the number of rows the server accepted. With rows 1, 2
// and 3, where 1 is accepted, 2 is refused with status 409 and 3 meets a network error, row 1 is
// deleted, 2 is parked, 3 goes back to pending and the result is 1.
QCoro::Task<int> AttemptOutbox::runFlush() {
  LocalDatabase& db = *options_.database;
  const auto outbox = db.questionBankAttemptOutboxTable();
  auto resetting = resetFlushingRows();
  co_await resetting;
  if (disposed_) {
    co_return 0;
  }
  auto selecting = db.select(outbox, SqlWhere().equals("status", kPending), {{"id", false}});
  // The list is fixed at this point, so rows queued during the pass wait for another one.
  const std::vector<QuestionBankAttemptOutboxTableData> rows = co_await selecting;
  int sent = 0;
  for (const QuestionBankAttemptOutboxTableData& row : rows) {
    if (disposed_) {
      break;
    }
    // Failures are kept in a variable because C++ does not allow co_await inside a catch block,
    // and the handling below has to await database writes.
    std::exception_ptr failure;
    bool unreadable = false;
    QString unreadableReason;
    try {
      QuestionBankAttemptOutboxTableCompanion marking;
      marking.status = kFlushing;
      auto marked = db.update(outbox, marking, SqlWhere().equals("id", row.id));
      co_await marked;

      // With exceptions switched off, bad JSON comes back as a discarded value, which keeps it
      // apart from a failed call.
      Json params = Json::parse(row.payloadJson.toStdString(), nullptr, false);
      if (params.is_discarded() || !params.is_object()) {
        unreadable = true;
        unreadableReason = params.is_discarded() ? QStringLiteral("the payload is not JSON")
                                                 : QStringLiteral("the payload is not a map");
      } else {
        auto calling = options_.api->callRpcJson(row.rpc, std::move(params));
        co_await calling;
        if (disposed_) {
          break;  // the row stays "flushing" until the next flush resets it
        }
        // Deleted only after the call succeeded. If the run ends between the two, the row is sent
        // again later with the same idempotency key.
        auto deleting = db.remove(outbox, SqlWhere().equals("id", row.id));
        co_await deleting;
        ++sent;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (unreadable && !failure) {
      // Such a row can never be sent; keeping it would stall every later answer.
      logLine(QStringLiteral("Outbox dropped attempt #%1 with an unreadable payload: %2")
                  .arg(row.id)
                  .arg(unreadableReason));
      try {
        auto deleting = db.remove(outbox, SqlWhere().equals("id", row.id));
        co_await deleting;
        continue;
      } catch (...) {
        // If even the removal fails, the row is still there, so the database error goes on to the
        // stall handling below.
        failure = std::current_exception();
      }
    }
    if (failure && !disposed_ && isRefusedByRule(failure)) {
      // Sending it again cannot help, and keeping it at the head would hold back every later
      // row: it stays in the table, out of the queue.
      std::exception_ptr parkFailure;
      try {
        QuestionBankAttemptOutboxTableCompanion parking;
        parking.status = kOutboxParked;
        auto parked = db.update(outbox, parking, SqlWhere().equals("id", row.id));
        co_await parked;
      } catch (...) {
        parkFailure = std::current_exception();
      }
      if (!parkFailure) {
        logLine(QStringLiteral("Outbox parked attempt #%1 (%2), refused with code %3: %4")
                    .arg(row.id)
                    .arg(row.rpc)
                    .arg(refusalCode(failure))
                    .arg(redactSecrets(errorText(failure))));
        // The pass goes on with the next row, and a parked row does not count as sent.
        continue;
      }
      // The row could not be parked and is still marked as flushing, so the pass stops with the
      // database error and does not skip ahead.
      failure = parkFailure;
    }
    if (failure) {
      // Tells flushAttemptOutbox not to start another pass, even if one was requested, as it would
      // meet the same row again straight away. Stopping here also keeps the later rows behind this
      // one.
      stalled_ = true;
      logLine(QStringLiteral("Outbox replay stalled at attempt #%1: %2")
                  .arg(row.id)
                  .arg(redactSecrets(errorText(failure))));
      if (!disposed_) {
        auto back = resetFlushingRows();
        co_await back;
      }
      break;
    }
  }
  co_return sent;
}

QCoro::Task<int> AttemptOutbox::pendingAnswerCount() {
  auto self = shared_from_this();
  auto selecting =
      options_.database->select(options_.database->questionBankAttemptOutboxTable(), SqlWhere());
  const std::vector<QuestionBankAttemptOutboxTableData> rows = co_await selecting;
  co_return int(std::count_if(rows.begin(), rows.end(), [](const auto& row) {
    // A row being sent still counts, because the server has not confirmed it yet. Parked rows,
    // reports and goal progress are left out.
    return (row.status == kPending || row.status == kFlushing) &&
           (row.rpc == kCheckUserTestAttempt || row.rpc == kSubmitUrtAttempts);
  }));
}

// A running flush is not cancelled: it sees the flag at its next check, stops there and still
// wakes its waiters. Dropping the subscriptions ends the automatic flushes.
void AttemptOutbox::disposeAttemptOutbox() {
  disposed_ = true;
  connectivity_.reset();
  probes_.reset();
}

QCoro::Task<void> AttemptOutbox::waitForFlush() {
  struct Awaiter {
    AttemptOutbox* outbox;
    bool await_ready() const noexcept { return !outbox->flushing_; }
    void await_suspend(std::coroutine_handle<> handle) {
      outbox->waiters_->handles.push_back(handle);
    }
    void await_resume() const noexcept {}
  };
  auto self = shared_from_this();
  // Tested again after each wake-up, because the resume comes through the event loop and another
  // flush may have started by then.
  while (flushing_) {
    Awaiter waiting{this};
    co_await waiting;
  }
}

}  // namespace lumora
