// The outbox against the real local backend and a real database file: rows the backend
// refuses by its rules are parked, other failures hold the queue.

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "app/core/log.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"
#include "app/data/backend_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

using Json = nlohmann::ordered_json;

// Runs the outbox with a backend process, a signed-in student and a local database of its own for
// each test. Rows are queued while the outbox believes it is offline, so nothing leaves until a
// test calls flushAttemptOutbox.
class AttemptOutboxDevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    ASSERT_TRUE(dir.isValid());
    client = server->makeClient(std::make_shared<InMemorySecureStorage>(), clock);
    api = ApiClient::create(client, clock);
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    db = std::make_shared<LocalDatabase>(Folders::under(dir.path()));
    AttemptOutboxOptions options;
    options.database = db;
    options.api = api;
    // Queueing a row starts no flush while this answers false, yet flushAttemptOutbox sends all
    // the same. That lets a test queue six rows and plan the backend's answer before the first
    // call goes out.
    options.online = OnlineState{[] { return false; }, std::nullopt, std::nullopt};
    options.clock = clock;
    outbox = AttemptOutbox::create(options);
    // Installed after sign-in, so lines logged during the setup do not upset the exact counts of
    // logs.
    setLogSink([this](const QString& line) { logs << line; });
  }
  void TearDown() override {
    // The sink captures the fixture, so it is taken out before the members go.
    setLogSink({});
    // GoogleTest calls TearDown even when SetUp stopped at an assertion, and db is still null
    // then. Once db is set, no assertion stands before outbox is created.
    if (db) {
      outbox->disposeAttemptOutbox();
      // A running flush still uses the database, so it has to end before the close.
      waitForTask(outbox->waitForFlush());
      waitForTask(db->close());
    }
  }

  // The next call of `procedure` answers `status` with a database error of `code`.
  void answerNext(const QString& procedure, int status, const char* code) {
    // The failure is planned inside the backend, so it travels the real way through HTTP status,
    // error body and exception before the outbox judges it.
    waitForTask(api->callRpc(
        QStringLiteral("dev_answer_next"),
        Json{{"p_target", procedure.toStdString()},
             {"p_status", status},
             {"p_body", {{"code", code}, {"message", "not now"}, {"details", nullptr}}}}));
  }

  // Queues right answers to questions 101001 to 101005, one row each. Nothing is sent here, as the
  // outbox is offline.
  void answerFive() {
    for (int i = 0; i < 5; ++i) {
      AttemptQuestion q;
      q.id = QString::number(101001 + i);
      q.points = 1;
      q.choices = {{QStringLiteral("1"), true}};
      AttemptProgress progress{QStringLiteral("refusals"), {}, 0};
      waitForTask(outbox->recordTocAnswer(progress, q, i, QStringLiteral("1"), "physics"));
    }
  }

  // Counts in the backend's own database file through a second, read-only connection,
  // independently of what the outbox reports. The result is also 0 when the file cannot be opened
  // or queried.
  std::size_t storedAttempts() {
    std::size_t count = 0;
    sqlite3* backend = nullptr;
    const QByteArray path = (server->dataDir() + "/devbackend.db").toUtf8();
    if (sqlite3_open_v2(path.constData(), &backend, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(backend, "SELECT COUNT(*) FROM test_attempts", -1, &statement,
                             nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW) {
        count = std::size_t(sqlite3_column_int64(statement, 0));
      }
      // Finalizing a null statement does nothing, and SQLite wants the handle closed even after a
      // failed open.
      sqlite3_finalize(statement);
    }
    sqlite3_close(backend);
    return count;
  }

  std::vector<QuestionBankAttemptOutboxTableData> rows() {
    return waitForTask(db->select(db->questionBankAttemptOutboxTable(), {}, {{"id", false}}));
  }

  QTemporaryDir dir;
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> db;
  std::shared_ptr<AttemptOutbox> outbox;
  QStringList logs;
};

TEST_F(AttemptOutboxDevBackendTest, ARefusedReportIsParkedAndTheFiveAnswersBehindItGo) {
  waitForTask(outbox->queueQuestionReport("closed", false, "101001", "typo"));
  answerFive();
  answerNext(kSubmitQuestionReport, 400, "P0001");

  // Six rows were queued; the parked one is not counted as sent, which leaves 5.
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 5);
  EXPECT_EQ(storedAttempts(), 5u);
  const auto left = rows();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rpc, kSubmitQuestionReport);
  EXPECT_EQ(left[0].status, kOutboxParked);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].startsWith(
      QStringLiteral("Outbox parked attempt #%1 (submit_question_report), refused with code P0001")
          .arg(left[0].id)))
      << logs[0].toStdString();

  // The parked row is not sent again, nor logged again.
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 0);
  EXPECT_EQ(rows().size(), 1u);
  EXPECT_EQ(logs.size(), 1);
}

// A server failure may pass: the row stays at the head and holds the rest until the next
// trigger, which sends everything.
TEST_F(AttemptOutboxDevBackendTest, AServerFailureHoldsTheQueueUntilTheNextTrigger) {
  waitForTask(outbox->queueQuestionReport("busy", false, "101001", "typo"));
  answerFive();
  answerNext(kSubmitQuestionReport, 503, "53300");

  // The failing row is the first, so no answer behind it is tried: 0 sent, and the report and five
  // answers are all still stored.
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 0);
  EXPECT_EQ(storedAttempts(), 0u);
  EXPECT_EQ(rows().size(), 6u);
  ASSERT_EQ(logs.size(), 1);
  EXPECT_TRUE(logs[0].startsWith(QStringLiteral("Outbox replay stalled at attempt #")));

  // The planned failure was good for one call only, so the same report now passes and the count is
  // 1 + 5 = 6.
  EXPECT_EQ(waitForTask(outbox->flushAttemptOutbox()), 6);
  EXPECT_EQ(storedAttempts(), 5u);
  EXPECT_TRUE(rows().empty());
}

}  // namespace
}  // namespace lumora
