#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <set>

#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

// Rows of one query on the backend's own file (read-only; an absent table gives nothing).
std::vector<std::string> backendColumn(const QString& dataDir, const char* sql) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  const QByteArray path = (dataDir + "/devbackend.db").toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return values;
}

QString helperBinary() {
  return qEnvironmentVariable("LUMORA_BINARY_DIR") + "/tests/lumora_outbox_flush_helper";
}

// The helper's exit code must tell only how its flush went: TLS state that Qt keeps until
// the process ends is not a leak of ours.
void prepareHelper(QProcess& helper) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  helper.setProcessEnvironment(environment);
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// Answers queued offline survive a flushing process that is killed, and the next process's
// flush brings every answer to the backend exactly once.
TEST(AttemptOutboxCrashTest, AKilledFlushLosesNothingAndRepeatsNothing) {
  LUMORA_START_DEVBACKEND(server);
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Folders folders = Folders::under(dir.path());
  constexpr int kAnswers = 12;
  std::set<std::string> keys;
  {
    auto db = std::make_shared<LocalDatabase>(folders);
    AttemptOutboxOptions options;
    options.database = db;
    options.online = OnlineState{[] { return false; }, std::nullopt};
    auto outbox = AttemptOutbox::create(options);
    for (int i = 0; i < kAnswers; ++i) {
      AttemptQuestion q;
      q.id = QString::number(1000 + i);
      q.points = 5;
      q.choices = {{QStringLiteral("7"), true}};
      AttemptProgress progress{QStringLiteral("crash"), {}, 0};
      waitForTask(outbox->recordTocAnswer(progress, q, i, QStringLiteral("7"), "math"));
    }
    for (const auto& row : waitForTask(db->select(db->questionBankAttemptOutboxTable()))) {
      keys.insert(nlohmann::ordered_json::parse(row.payloadJson.toStdString())["p_idempotency_key"]
                      .get<std::string>());
    }
    waitForTask(db->close());
  }
  ASSERT_EQ(keys.size(), std::size_t(kAnswers));

  const char* kKeys = "SELECT idempotency_key FROM test_attempts";
  QProcess first;
  prepareHelper(first);
  first.start(helperBinary(),
              {server->origin(), server->caFile(), folders.documents, QStringLiteral("150")});
  ASSERT_TRUE(first.waitForStarted(10000)) << helperBinary().toStdString();
  QElapsedTimer timer;
  timer.start();
  while (backendColumn(server->dataDir(), kKeys).size() < 3 && timer.elapsed() < 60000 &&
         !first.waitForFinished(5)) {
  }
  first.kill();
  first.waitForFinished(10000);
  const std::size_t arrivedBeforeKill = backendColumn(server->dataDir(), kKeys).size();
  ASSERT_GE(arrivedBeforeKill, 3u);
  ASSERT_LT(arrivedBeforeKill, std::size_t(kAnswers)) << "the flush ended before the kill";

  QProcess second;
  prepareHelper(second);
  second.start(helperBinary(),
               {server->origin(), server->caFile(), folders.documents, QStringLiteral("0")});
  ASSERT_TRUE(second.waitForFinished(120000));
  ASSERT_EQ(second.exitCode(), 0);
  const QString report = QString::fromUtf8(second.readAllStandardOutput()).trimmed();
  const QStringList words = report.split(' ');
  ASSERT_EQ(words.size(), 4) << report.toStdString();
  const int sent = words[1].toInt();
  const int repeats = words[3].toInt();
  // Rows confirmed before the kill were deleted; the one caught between its answer and its
  // deletion is sent again and the backend knows it by its key.
  EXPECT_EQ(sent, kAnswers - int(arrivedBeforeKill) + repeats);
  EXPECT_LE(repeats, 1);

  const auto arrived = backendColumn(server->dataDir(), kKeys);
  EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()), keys);
  EXPECT_EQ(arrived.size(), std::size_t(kAnswers));

  auto db = std::make_shared<LocalDatabase>(folders);
  EXPECT_TRUE(waitForTask(db->select(db->questionBankAttemptOutboxTable())).empty());
  waitForTask(db->close());
}

// The backend records one test attempt per key; the other two procedures take the session's user.
TEST(AttemptOutboxCrashTest, TheLocalBackendTakesTheQueuedProcedures) {
  LUMORA_START_DEVBACKEND(server);
  QProcess helper;
  prepareHelper(helper);
  QTemporaryDir dir;
  const Folders folders = Folders::under(dir.path());
  {
    auto db = std::make_shared<LocalDatabase>(folders);
    AttemptOutboxOptions options;
    options.database = db;
    options.online = OnlineState{[] { return false; }, std::nullopt};
    options.currentUserId = [] { return std::optional<QString>(); };
    auto outbox = AttemptOutbox::create(options);
    const QString attempt = QStringLiteral(
        R"({"p_question_id":5,"p_option_id":"9","p_idempotency_key":"toc:5:9:abc:0011223344556677"})");
    waitForTask(outbox->insertAttemptOutboxRow(attempt, kCheckUserTestAttempt));
    waitForTask(outbox->insertAttemptOutboxRow(attempt, kCheckUserTestAttempt));
    waitForTask(outbox->queueQuestionReport("typo", true, "p3", "unclear"));
    waitForTask(db->close());
  }
  helper.start(helperBinary(),
               {server->origin(), server->caFile(), folders.documents, QStringLiteral("0")});
  ASSERT_TRUE(helper.waitForFinished(120000));
  EXPECT_EQ(helper.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), "sent 3 repeats 1");
  EXPECT_EQ(
      backendColumn(server->dataDir(), "SELECT question_id || ':' || option_id FROM test_attempts"),
      std::vector<std::string>{"5:9"});
  EXPECT_EQ(
      backendColumn(server->dataDir(),
                    "SELECT passage_question || ':' || cause || ':' || note FROM question_reports"),
      std::vector<std::string>{"p3:unclear:typo"});
}

}  // namespace
}  // namespace lumora
