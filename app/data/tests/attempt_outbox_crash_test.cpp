/*
 * Checks that rows queued offline reach the backend exactly once although processes are killed
 * while sending. Each test starts a local backend, fills an outbox database in this process while
 * reporting itself offline, closes it, and lets separate helper processes send the rows from the
 * same folder. What arrived is read straight from the backend's SQLite file. The idempotency key
 * in each payload ties both sides together: a row sent twice must be stored once. The database is
 * closed before a helper starts and, where it is checked again, reopened after the last helper has
 * ended.
 */
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <map>
#include <set>

#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"
#include "app/data/backend_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

// Rows of one query on the backend's own file (read-only; an absent table gives nothing).
std::vector<std::string> backendColumn(const QString& dataDir, const char* sql) {
  std::vector<std::string> values;
  sqlite3* db = nullptr;
  const QByteArray path = (dataDir + "/devbackend.db").toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The backend may be writing to the file at this moment; a locked database is retried for up
    // to 2 seconds before the query fails.
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        // Only the first column is read, and as text, so numbers come back as digits. The column
        // must not be NULL, because a string cannot be built from a null pointer.
        values.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    }
    // When the prepare fails, as for an absent table, the statement stays null and finalising it
    // does nothing.
    sqlite3_finalize(statement);
  }
  // SQLite can hand out a handle even when opening fails, so the close belongs outside the check;
  // closing a null handle does nothing.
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
  // Replaces a value inherited from the test's own environment instead of adding to it.
  environment.insert("ASAN_OPTIONS", "detect_leaks=0");
  helper.setProcessEnvironment(environment);
  // Errors go straight to the test's output, which leaves standard output holding only what the
  // helper reports.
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
    // Reporting offline keeps the recorded answers in the table instead of having this process
    // send them.
    options.online = OnlineState{[] { return false; }, std::nullopt, std::nullopt};
    auto outbox = AttemptOutbox::create(options);
    for (int i = 0; i < kAnswers; ++i) {
      AttemptQuestion q;
      q.id = QString::number(1000 + i);
      q.points = 5;
      q.choices = {{QStringLiteral("7"), true}};
      AttemptProgress progress{QStringLiteral("crash"), {}, 0};
      waitForTask(outbox->recordTocAnswer(progress, q, i, QStringLiteral("7"), "math"));
    }
    // The keys are made while recording, so they are taken from the stored payloads; at the end
    // the backend must hold exactly this set.
    for (const auto& row : waitForTask(db->select(db->questionBankAttemptOutboxTable()))) {
      keys.insert(nlohmann::ordered_json::parse(row.payloadJson.toStdString())["p_idempotency_key"]
                      .get<std::string>());
    }
    waitForTask(db->close());
  }
  // A set drops duplicates, so 12 entries show that each answer has its own key.
  ASSERT_EQ(keys.size(), std::size_t(kAnswers));

  const char* kKeys = "SELECT idempotency_key FROM test_attempts";
  QProcess first;
  prepareHelper(first);
  first.start(helperBinary(), {server->origin(), server->caFile(), folders.documents,
                               QStringLiteral("150"), QStringLiteral("flush")});
  ASSERT_TRUE(first.waitForStarted(10000)) << helperBinary().toStdString();
  QElapsedTimer timer;
  timer.start();
  // Polls until three answers are stored, the helper ends or 60 seconds pass; waitForFinished(5)
  // is also the pause between two polls.
  while (backendColumn(server->dataDir(), kKeys).size() < 3 && timer.elapsed() < 60000 &&
         !first.waitForFinished(5)) {
  }
  first.kill();
  // The killed process must be gone before the next one opens the same outbox database.
  first.waitForFinished(10000);
  const std::size_t arrivedBeforeKill = backendColumn(server->dataDir(), kKeys).size();
  ASSERT_GE(arrivedBeforeKill, 3u);
  // From 3 to 11 answers must have arrived. With all 12 stored, the kill would have interrupted
  // nothing and the rest of the test would prove little.
  ASSERT_LT(arrivedBeforeKill, std::size_t(kAnswers)) << "the flush ended before the kill";

  QProcess second;
  prepareHelper(second);
  second.start(helperBinary(), {server->origin(), server->caFile(), folders.documents,
                                QStringLiteral("0"), QStringLiteral("flush")});
  ASSERT_TRUE(second.waitForFinished(120000));
  ASSERT_EQ(second.exitCode(), 0);
  const QString report = QString::fromUtf8(second.readAllStandardOutput()).trimmed();
  const QStringList words = report.split(' ');
  // The report reads "sent N repeats M", so the numbers are words 1 and 3.
  ASSERT_EQ(words.size(), 4) << report.toStdString();
  // Example: with 4 answers stored before the kill, 12 - 4 = 8 are sent and none repeats. If the
  // fourth was stored but its row not yet deleted, 9 are sent and 1 of them is a repeat.
  const int sent = words[1].toInt();
  const int repeats = words[3].toInt();
  // Rows confirmed before the kill were deleted; the one caught between its answer and its
  // deletion is sent again and the backend knows it by its key.
  EXPECT_EQ(sent, kAnswers - int(arrivedBeforeKill) + repeats);
  EXPECT_LE(repeats, 1);

  const auto arrived = backendColumn(server->dataDir(), kKeys);
  // Equal sets show that no answer was lost; the count after it shows that none was stored twice,
  // which a set would hide.
  EXPECT_EQ(std::set<std::string>(arrived.begin(), arrived.end()), keys);
  EXPECT_EQ(arrived.size(), std::size_t(kAnswers));

  auto db = std::make_shared<LocalDatabase>(folders);
  EXPECT_TRUE(waitForTask(db->select(db->questionBankAttemptOutboxTable())).empty());
  waitForTask(db->close());
}

// The demonstration student's id, as the backend's sessions carry it.
QString demoStudentId(const testing::DevBackendProcess& server) {
  // The session is kept only in this short-lived client's memory; the id is all that is needed. An
  // empty result means that no user was found, and the tests assert against it before going on.
  auto client =
      server.makeClient(std::make_shared<InMemorySecureStorage>(), std::make_shared<SystemClock>());
  QString why;
  if (!testing::signInAsGoogleStudent(*client, server, &why)) {
    ADD_FAILURE() << why.toStdString();
    return {};
  }
  const auto user = client->currentUser();
  return user ? user->id : QString();
}

// The backend records one call per key and user for every queued procedure; all of them take
// the session's user.
TEST(AttemptOutboxCrashTest, TheLocalBackendTakesTheQueuedProcedures) {
  LUMORA_START_DEVBACKEND(server);
  const QString student = demoStudentId(*server);
  ASSERT_FALSE(student.isEmpty());
  QProcess helper;
  prepareHelper(helper);
  QTemporaryDir dir;
  const Folders folders = Folders::under(dir.path());
  {
    auto db = std::make_shared<LocalDatabase>(folders);
    AttemptOutboxOptions options;
    options.database = db;
    options.online = OnlineState{[] { return false; }, std::nullopt, std::nullopt};
    // This outbox knows no user; the passage payload below carries the student's id itself.
    options.currentUserId = [] { return std::optional<QString>(); };
    auto outbox = AttemptOutbox::create(options);
    const QString attempt = QStringLiteral(
        R"({"p_question_id":5,"p_option_id":"9","p_idempotency_key":"toc:5:9:abc:0011223344556677"})");
    waitForTask(outbox->insertAttemptOutboxRow(attempt, kCheckUserTestAttempt));
    waitForTask(outbox->insertAttemptOutboxRow(attempt, kCheckUserTestAttempt));
    waitForTask(outbox->queueQuestionReport("typo", true, "p3", "unclear"));
    // Takes the report just queued as the last row of the selection and queues its payload again,
    // so both copies share one key.
    const QString report =
        waitForTask(db->select(db->questionBankAttemptOutboxTable())).back().payloadJson;
    waitForTask(outbox->insertAttemptOutboxRow(report, kSubmitQuestionReport));
    const QString passage =
        QStringLiteral(
            R"({"p_user_id":"%1","p_attempts":[{"question_id":"41","selected_option_id":"b"}],)"
            R"("p_idempotency_key":"urt:41:b:abc:0011223344556677"})")
            .arg(student);
    waitForTask(outbox->insertAttemptOutboxRow(passage, kSubmitUrtAttempts));
    waitForTask(outbox->insertAttemptOutboxRow(passage, kSubmitUrtAttempts));
    const QString goal = QStringLiteral(
        R"({"p_questions_increment":1,"p_urt_tests_increment":1,"p_idempotency_key":"goal:abc:1"})");
    waitForTask(outbox->insertAttemptOutboxRow(goal, kRecordDailyGoalProgress));
    waitForTask(outbox->insertAttemptOutboxRow(goal, kRecordDailyGoalProgress));
    waitForTask(db->close());
  }
  helper.start(helperBinary(), {server->origin(), server->caFile(), folders.documents,
                                QStringLiteral("0"), QStringLiteral("flush")});
  ASSERT_TRUE(helper.waitForFinished(120000));
  EXPECT_EQ(helper.exitCode(), 0);
  // Four pairs make 8 rows, and all of them are sent. The helper counts only 1 repeat although
  // four rows are second copies, so the tables below have to show that each pair left a single
  // record.
  EXPECT_EQ(QString::fromUtf8(helper.readAllStandardOutput()).trimmed(), "sent 8 repeats 1");
  EXPECT_EQ(
      backendColumn(server->dataDir(), "SELECT question_id || ':' || option_id FROM test_attempts"),
      std::vector<std::string>{"5:9"});
  EXPECT_EQ(
      backendColumn(server->dataDir(),
                    "SELECT passage_question || ':' || cause || ':' || note FROM question_reports"),
      std::vector<std::string>{"p3:unclear:typo"});
  EXPECT_EQ(backendColumn(server->dataDir(),
                          "SELECT question_id || ':' || selected_option_id FROM urt_attempts"),
            std::vector<std::string>{"41:b"});
  // "1:1" means that the second copy of the goal added nothing to either counter.
  EXPECT_EQ(backendColumn(server->dataDir(),
                          "SELECT questions || ':' || urt_tests FROM daily_goal_progress"),
            std::vector<std::string>{"1:1"});
}

// The number of rows of `table` on the backend (0 while it does not exist).
std::size_t backendCount(const QString& dataDir, const std::string& table) {
  // A table name cannot be bound as a parameter, so it is joined into the text.
  const std::string sql = "SELECT COUNT(*) FROM " + table;
  const auto values = backendColumn(dataDir, sql.c_str());
  // COUNT gives one row even for an empty table, so an empty result means that the query itself
  // could not run.
  return values.empty() ? 0 : std::size_t(std::stoll(values.front()));
}

// Calls the backend has recorded, of every kind.
std::size_t backendArrivals(const QString& dataDir) {
  // Answers to table-of-contents questions are looked up in the first table and the other three
  // procedures in the second. A call sent again is known by its key and should not raise the sum,
  // which makes it a measure of progress.
  return backendCount(dataDir, "test_attempts") + backendCount(dataDir, "idempotent_calls");
}

// Every kind of queued row reaches the backend exactly once, while the backend is killed
// between its commits and its answers and the flushing process between an answer and the
// row's deletion. The last run starts no flush itself: its first probe sends what is left.
TEST(AttemptOutboxCrashTest, EveryKindOfRowIsStoredOnceAcrossKills) {
  // Holding each reply back for 120 ms leaves time to kill the backend after a call is stored but
  // before its answer goes out.
  LUMORA_START_DEVBACKEND(server, {QStringLiteral("--rpc-reply-delay-ms"), QStringLiteral("120")});
  const QString student = demoStudentId(*server);
  ASSERT_FALSE(student.isEmpty());
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const Folders folders = Folders::under(dir.path());
  constexpr int kEach = 6;
  std::map<std::string, std::set<std::string>> keys;  // by procedure
  {
    auto db = std::make_shared<LocalDatabase>(folders);
    AttemptOutboxOptions options;
    options.database = db;
    options.online = OnlineState{[] { return false; }, std::nullopt, std::nullopt};
    options.currentUserId = [student] { return std::optional<QString>(student); };
    auto outbox = AttemptOutbox::create(options);
    for (int i = 0; i < kEach; ++i) {
      AttemptQuestion q;
      q.id = QString::number(2000 + i);
      q.points = 5;
      q.choices = {{QStringLiteral("7"), true}};
      AttemptProgress toc{QStringLiteral("kinds-toc"), {}, 0};
      waitForTask(outbox->recordTocAnswer(toc, q, i, QStringLiteral("7"), "math"));
      q.id = QString::number(3000 + i);
      AttemptProgress urt{QStringLiteral("kinds-urt"), {}, 0};
      waitForTask(outbox->recordUrtAnswer(urt, q, i, QStringLiteral("7"), "english"));
      waitForTask(outbox->queueQuestionReport("note", i % 2 == 0, q.id, "typo"));
      // The argument is the same in all six passes, so the size check below also proves that equal
      // calls still get different keys.
      waitForTask(outbox->queueDailyGoalProgress(0));
    }
    for (const auto& row : waitForTask(db->select(db->questionBankAttemptOutboxTable()))) {
      keys[row.rpc.toStdString()].insert(
          nlohmann::ordered_json::parse(row.payloadJson.toStdString())["p_idempotency_key"]
              .get<std::string>());
    }
    waitForTask(db->close());
  }
  // Four procedures with six keys each: 24 rows are waiting.
  ASSERT_EQ(keys.size(), 4u);
  for (const auto& [procedure, set] : keys) {
    ASSERT_EQ(set.size(), std::size_t(kEach)) << procedure;
  }

  // Waits until the backend has recorded more than `before` calls.
  const auto waitForArrival = [&](std::size_t before, QProcess& helper) {
    QElapsedTimer timer;
    timer.start();
    // Also stops when the helper has ended, since nothing more would arrive and the loop would
    // only run into its 60 seconds.
    while (backendArrivals(server->dataDir()) <= before && timer.elapsed() < 60000 &&
           helper.state() != QProcess::NotRunning) {
      QThread::msleep(2);
    }
    // Counted afresh, because a call may have been stored between the last poll and the helper's
    // end.
    return backendArrivals(server->dataDir()) > before;
  };
  for (int round = 0; round < 6; ++round) {
    // Rounds 0, 2 and 4 kill the backend; rounds 1, 3 and 5 kill the helper.
    const bool killBackend = round % 2 == 0;
    const std::size_t before = backendArrivals(server->dataDir());
    QProcess helper;
    prepareHelper(helper);
    helper.start(helperBinary(), {server->origin(), server->caFile(), folders.documents,
                                  killBackend ? QStringLiteral("0") : QStringLiteral("150"),
                                  killBackend ? QStringLiteral("flush") : QStringLiteral("probe")});
    ASSERT_TRUE(helper.waitForStarted(10000));
    // Each round must store at least one new call, otherwise the kill would come before any
    // progress and prove nothing.
    ASSERT_TRUE(waitForArrival(before, helper)) << "round " << round;
    if (killBackend) {
      server->kill();
      // With its backend gone the helper has to give up by itself; its unsent rows stay queued for
      // the next round.
      ASSERT_TRUE(helper.waitForFinished(60000)) << "round " << round;
      EXPECT_EQ(helper.exitCode(), 0) << "a stalled flush ends normally";
      QString why;
      // Later rounds compare against counts from earlier ones, so the restarted backend has to go
      // on with the same data.
      ASSERT_TRUE(server->restart(&why)) << why.toStdString();
    } else {
      helper.kill();
      helper.waitForFinished(10000);
    }
  }
  const std::size_t beforeLast = backendArrivals(server->dataDir());
  // At least one of the 24 calls must still be missing, or the last run would have nothing to
  // show.
  ASSERT_LT(beforeLast, std::size_t(4 * kEach)) << "the rounds sent everything";

  QProcess last;
  prepareHelper(last);
  last.start(helperBinary(), {server->origin(), server->caFile(), folders.documents,
                              QStringLiteral("0"), QStringLiteral("probe")});
  ASSERT_TRUE(last.waitForFinished(120000));
  ASSERT_EQ(last.exitCode(), 0);

  const QString data = server->dataDir();
  const auto tocKeys = backendColumn(data, "SELECT idempotency_key FROM test_attempts");
  EXPECT_EQ(tocKeys.size(), std::size_t(kEach));
  EXPECT_EQ(std::set<std::string>(tocKeys.begin(), tocKeys.end()),
            keys[kCheckUserTestAttempt.toStdString()]);
  // Sets hide duplicates, so this shows only that the right keys arrived; the row counts and the
  // sum below show that no call took effect twice.
  for (const QString& procedure :
       {kSubmitUrtAttempts, kSubmitQuestionReport, kRecordDailyGoalProgress}) {
    const std::string sql = "SELECT idempotency_key FROM idempotent_calls WHERE procedure = '" +
                            procedure.toStdString() + "'";
    const auto stored = backendColumn(data, sql.c_str());
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), keys[procedure.toStdString()])
        << procedure.toStdString();
  }
  EXPECT_EQ(backendCount(data, "urt_attempts"), std::size_t(kEach));
  EXPECT_EQ(backendCount(data, "question_reports"), std::size_t(kEach));
  // Six calls of one question each add up to 6; one counted twice would give 7.
  EXPECT_EQ(backendColumn(data, "SELECT SUM(questions) FROM daily_goal_progress"),
            std::vector<std::string>{std::to_string(kEach)});

  auto db = std::make_shared<LocalDatabase>(folders);
  // An empty table shows that rows stored before a kill were also removed once a later run had
  // them confirmed.
  EXPECT_TRUE(waitForTask(db->select(db->questionBankAttemptOutboxTable())).empty());
  waitForTask(db->close());
}

}  // namespace
}  // namespace lumora
