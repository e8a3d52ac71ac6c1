/*
 * Exercises LocalDatabase against real SQLite files in temporary folders: creation, upgrades,
 * transactions, watched queries, closing, locking and recovery from damage. Tests that need an
 * older or unusual file first build it through a plain SqlConnection, which must be closed before
 * LocalDatabase opens the same path. Work then goes through tasks that the test waits for, while
 * watched lists arrive through the event loop and are gathered by a small collector. The database
 * opens its file lazily, so upgrades, recovery and their log lines happen at the first statement
 * and not at construction.
 */
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"

namespace lumora {
namespace {

// Ordering by rowid lists the tables as they were created, so a table added by an upgrade comes
// last. SQLite's own tables are left out, such as the sqlite_sequence that AUTOINCREMENT brings.
QStringList tableNames(SqlConnection& c) {
  QStringList names;
  for (const SqlRow& row : c.query("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                                   "name NOT LIKE 'sqlite_%' ORDER BY rowid")) {
    names << row.at(0).text();
  }
  return names;
}

// "name TYPE notnull default pk" per column, "; " between columns.
QString describe(SqlConnection& c, const QString& table) {
  // The pk number is the column's place in the primary key, counted from 1, with 0 for a column
  // outside it; a key of two columns shows 1 and 2. Defaults come back as SQL text, so a text
  // default keeps its quotes, as in 'pending', and "-" means there is none.
  QStringList columns;
  for (const SqlRow& row : c.query("SELECT name, type, \"notnull\", dflt_value, pk FROM "
                                   "pragma_table_info(?) ORDER BY cid",
                                   {table})) {
    columns << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(row.at(0).text(), row.at(1).text())
                   .arg(row.at(2).integer())
                   .arg(row.at(3).isNull() ? QStringLiteral("-") : row.at(3).text())
                   .arg(row.at(4).integer());
  }
  return columns.join(QStringLiteral("; "));
}

// Gives each test its own temporary root, so no database file is shared between tests.
class LocalDatabaseTest : public ::testing::Test {
 protected:
  // The documents folder is made here because prepareFile and some tests open the file directly,
  // and SQLite does not create missing folders.
  LocalDatabaseTest() : folders(Folders::under(root.path())) { QDir().mkpath(folders.documents); }

  QString dbPath() const { return QDir(folders.documents).filePath("lumora.db"); }

  // Callers name T explicitly, because it cannot be deduced from a lambda through std::function.
  // An exception thrown by the work comes out of this call, which the failure tests rely on.
  template <class T>
  T run(LocalDatabase& db, std::function<T(DatabaseSession&)> work) {
    return waitForTask(db.run<T>(std::move(work)));
  }

  // Writes a file at `version` holding the given tables (by table number, 1-based).
  void prepareFile(int version, std::vector<int> tables) {
    // A plain connection runs none of LocalDatabase's upgrade steps, so the file stays at the
    // chosen version. It closes when the function returns, before the test opens the database.
    SqlConnection c(dbPath());
    for (int n : tables) {
      c.exec(allTableSchemas()[std::size_t(n - 1)]->createStatement());
    }
    c.exec(QStringLiteral("PRAGMA user_version = %1;").arg(version));
  }

  // Declared before folders because members are initialised in this order and folders is built
  // from root's path.
  QTemporaryDir root;
  Folders folders;
};

// Only the values that tests search, filter or sort by vary. question_id is the table's primary
// key, so inserting the same id twice fails.
const TestbankFlagsTableCompanion flag(const QString& id, const QString& slug, std::int64_t at) {
  return {.questionId = id,
          .contentType = QStringLiteral("toc"),
          .subjectSlug = slug,
          .testId = QStringLiteral("test"),
          .questionSnapshotJson = QStringLiteral("{}"),
          .createdAt = at};
}

// Compares a new file with the full expected schema, column by column, so that any change to a
// table, default or key has to be made here as well.
TEST_F(LocalDatabaseTest, FreshFileHasSettingsTablesAndVersion) {
  LocalDatabase db(folders);
  EXPECT_FALSE(QFile::exists(dbPath())) << "nothing touches the disk before the first statement";
  EXPECT_EQ(db.path(), QDir::toNativeSeparators(dbPath()));

  // Read through the database's own connection, because settings such as synchronous, cache_size
  // and foreign_keys belong to a connection and another one would show its own values.
  const QStringList settings = run<QStringList>(db, [](DatabaseSession& s) {
    QStringList values;
    for (const char* pragma : {"journal_mode", "synchronous", "temp_store", "cache_size",
                               "foreign_keys", "user_version"}) {
      values << s.connection().queryValue(QStringLiteral("PRAGMA %1;").arg(pragma)).toString();
    }
    return values;
  });
  // In SQLite's terms: write-ahead log, synchronous NORMAL, temporary data in memory, a page cache
  // of 8000 KiB (a negative cache_size counts KiB, not pages), foreign keys enforced, and schema
  // version 3.
  EXPECT_EQ(settings, QStringList({"wal", "1", "2", "-8000", "1", "3"}));
  EXPECT_TRUE(QFile::exists(dbPath()));

  struct Expected {
    const char* table;
    const char* columns;
  };
  // Listed in creation order, because the names are later compared with tableNames as one ordered
  // list.
  const Expected expected[] = {
      {"question_bank_content_cache_table",
       "content_type TEXT 1 - 1; content_id TEXT 1 - 2; ciphertext TEXT 1 - 0; content_hash TEXT "
       "1 - 0; fetched_at INTEGER 1 - 0"},
      {"question_bank_attempt_outbox_table",
       "id INTEGER 1 - 1; rpc TEXT 1 - 0; payload_json TEXT 1 - 0; created_at INTEGER 1 - 0; "
       "status TEXT 1 'pending' 0; estimated_points INTEGER 1 0 0; point_keys_json TEXT 1 '[]' 0"},
      {"question_bank_point_claims_table", "point_key TEXT 1 - 1; created_at INTEGER 1 - 0"},
      {"toc_test_progress_table",
       "test_id TEXT 1 - 1; last_question_index INTEGER 1 0 0; answered_count INTEGER 1 0 0; "
       "correct_count INTEGER 1 0 0; score_percent REAL 1 0.0 0; answers_json TEXT 1 '{}' 0; "
       "updated_at INTEGER 1 - 0"},
      {"urt_results_table",
       "id TEXT 1 - 1; urt_id TEXT 1 - 0; subject_slug TEXT 1 - 0; answered_count INTEGER 1 - 0; "
       "correct_count INTEGER 1 - 0; score_percent REAL 1 - 0; answers_json TEXT 1 - 0; "
       "completed_at INTEGER 1 - 0"},
      {"testbank_flags_table",
       "question_id TEXT 1 - 1; content_type TEXT 1 - 0; subject_slug TEXT 1 - 0; test_id TEXT 1 "
       "- 0; question_snapshot_json TEXT 1 - 0; created_at INTEGER 1 - 0"},
      {"testbank_wrong_answers_table",
       "question_id TEXT 1 - 1; content_type TEXT 1 - 0; subject_slug TEXT 1 - 0; test_id TEXT 1 "
       "- 0; selected_choice_id TEXT 0 - 0; question_snapshot_json TEXT 1 - 0; updated_at "
       "INTEGER 1 - 0"},
      {"student_streak_calendar_table",
       "date_iso TEXT 1 - 1; completed INTEGER 1 0 0; points_earned INTEGER 1 0 0"},
      {"diagnostics_outbox_table",
       "id TEXT 1 - 1; payload_json TEXT 1 - 0; created_at INTEGER 1 - 0"},
      {"essay_answer_drafts_table",
       "question_id INTEGER 1 - 1; essay_id INTEGER 1 - 0; answer_text TEXT 1 '' 0; updated_at "
       "INTEGER 1 - 0"},
  };
  const auto [names, described, autoincrement, rowidAlias] =
      run<std::tuple<QStringList, QStringList, QString, bool>>(db, [&](DatabaseSession& s) {
        QStringList columns;
        for (const Expected& e : expected) {
          columns << describe(s.connection(), e.table);
        }
        const QString outboxSql = s.connection()
                                      .queryValue("SELECT sql FROM sqlite_master WHERE name = ?",
                                                  {"question_bank_attempt_outbox_table"})
                                      .text();
        // The drafts key stands for the row id.
        s.connection().execute(
            "INSERT INTO essay_answer_drafts_table (question_id, essay_id, updated_at) VALUES "
            "(?, ?, ?)",
            {7, 1, 1});
        // An INTEGER PRIMARY KEY is another name for the row id, so the row inserted with
        // question_id 7 has rowid 7. If the key were a separate column, the first row of the empty
        // table would get rowid 1.
        const bool alias =
            s.connection().queryValue("SELECT rowid FROM essay_answer_drafts_table").integer() == 7;
        return std::make_tuple(tableNames(s.connection()), columns, outboxSql, alias);
      });
  QStringList expectedNames;
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    expectedNames << expected[i].table;
    EXPECT_EQ(described[qsizetype(i)], expected[i].columns) << expected[i].table;
  }
  EXPECT_EQ(names, expectedNames);
  EXPECT_TRUE(autoincrement.contains("PRIMARY KEY AUTOINCREMENT")) << autoincrement.toStdString();
  // SQLite accepts AUTOINCREMENT only in the column's own definition, so the table must not also
  // carry a separate PRIMARY KEY clause.
  EXPECT_FALSE(autoincrement.contains(", PRIMARY KEY (")) << autoincrement.toStdString();
  EXPECT_TRUE(rowidAlias);
  EXPECT_EQ(db.allTables().size(), 10u);
  EXPECT_EQ(db.allTables()[9]->name(), "essay_answer_drafts_table");
}

// Starts from nine tables at version 1 with one claim stored. The upgrade must add the tenth
// table, keep the claim and end at version 3.
TEST_F(LocalDatabaseTest, MigratesVersionOneAndKeepsRows) {
  prepareFile(1, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  {
    SqlConnection c(dbPath());
    c.execute("INSERT INTO question_bank_point_claims_table VALUES (?, ?)", {"toc:1", 5});
  }
  LocalDatabase db(folders);
  const auto [names, claims, version] =
      run<std::tuple<QStringList, std::int64_t, std::int64_t>>(db, [&](DatabaseSession& s) {
        return std::make_tuple(tableNames(s.connection()),
                               s.count(db.questionBankPointClaimsTable()),
                               readUserVersion(s.connection()));
      });
  EXPECT_EQ(names.size(), 10);
  EXPECT_EQ(names.last(), "essay_answer_drafts_table");
  EXPECT_EQ(claims, 1);
  EXPECT_EQ(version, 3);
}

// Calls queued by a version without keys on every kind of call get one key each at the
// upgrade; a key already there, an unreadable payload and a later opening change nothing.
TEST_F(LocalDatabaseTest, VersionTwoQueuedCallsGetTheirIdempotencyKeys) {
  prepareFile(2, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // Already carries a key, so the upgrade must leave this text exactly as it is, which is why it
  // is later compared as a string and not as JSON.
  const QString keyed =
      R"({"p_question_id":5,"p_option_id":9,"p_idempotency_key":"toc:5:9:abc:0011223344556677"})";
  // Inserted in this order into an empty AUTOINCREMENT table, so they get ids 1 to 4. The first
  // two lack a key, the third has one and the fourth cannot be parsed.
  const QStringList payloads = {
      R"({"p_user_id":"u","p_attempts":[{"question_id":"4","selected_option_id":"b"}]})",
      R"({"p_toc_question":4,"p_passage_question":null,"p_cause":"typo","p_note":""})", keyed,
      "not json"};
  {
    SqlConnection c(dbPath());
    for (const QString& payload : payloads) {
      c.execute(
          "INSERT INTO question_bank_attempt_outbox_table (rpc, payload_json, created_at) VALUES "
          "(?, ?, ?)",
          {"some_rpc", payload, 1700000000000});
    }
  }
  // Each call opens a new LocalDatabase and closes it again. The first call therefore runs the
  // upgrade, and the second one opens a file that is already current.
  const auto read = [this] {
    LocalDatabase db(folders);
    QStringList stored;
    for (const auto& row : waitForTask(db.select(db.questionBankAttemptOutboxTable()))) {
      stored << row.payloadJson;
    }
    waitForTask(db.close());
    return stored;
  };
  const QStringList upgraded = read();
  ASSERT_EQ(upgraded.size(), 4);
  QStringList keys;
  for (int i = 0; i < 2; ++i) {
    auto payload = nlohmann::ordered_json::parse(upgraded[i].toStdString());
    const QString key = QString::fromStdString(payload["p_idempotency_key"].get<std::string>());
    // The row id is part of the key: the payload at index 0 has id 1 and must start with
    // "queued:1:", the next one with "queued:2:". The text after the last colon must be 16
    // characters long.
    EXPECT_TRUE(key.startsWith(QStringLiteral("queued:%1:").arg(i + 1))) << key.toStdString();
    EXPECT_EQ(key.section(':', -1).size(), 16) << key.toStdString();
    // With the new key taken out, the rest must equal the original. ordered_json compares members
    // in sequence, so a changed field order would fail as well.
    payload.erase("p_idempotency_key");
    EXPECT_EQ(payload, nlohmann::ordered_json::parse(payloads[i].toStdString()));
    keys << key;
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(upgraded[2], keyed);
  EXPECT_EQ(upgraded[3], "not json");
  // Opening again must not hand out new keys, because a call sent once under its old key would
  // then no longer be recognised as a repeat.
  EXPECT_EQ(read(), upgraded);
}

// A new file has user_version 0, the same as one whose first opening was cut short. The opening
// must therefore create only what is missing instead of failing on tables that exist.
TEST_F(LocalDatabaseTest, VersionZeroWithSomeTablesIsCompleted) {
  {
    SqlConnection c(dbPath());
    // An earlier interrupted opening left table 4 (here with a marker column) and table 1.
    c.exec("CREATE TABLE toc_test_progress_table (test_id TEXT NOT NULL, marker TEXT)");
    c.exec(questionBankContentCacheSchema().createStatement());
  }
  LocalDatabase db(folders);
  const auto [names, progress, version] =
      run<std::tuple<QStringList, QString, std::int64_t>>(db, [](DatabaseSession& s) {
        return std::make_tuple(tableNames(s.connection()),
                               describe(s.connection(), "toc_test_progress_table"),
                               readUserVersion(s.connection()));
      });
  EXPECT_EQ(names.size(), 10);
  // The marker column is still there and the real table's columns are not, which shows that the
  // existing table was neither replaced nor altered.
  EXPECT_EQ(progress, "test_id TEXT 1 - 0; marker TEXT 0 - 0");
  EXPECT_EQ(version, 3);
}

// Covers a file from a newer version first, then the same file once its number has been set to the
// current one.
TEST_F(LocalDatabaseTest, NewerAndCurrentVersionsRunNoStep) {
  QStringList logged;
  setLogSink([&](const QString& line) { logged << line; });
  // Table 10 is left out on purpose: if any creation step ran, the count of nine below would
  // become ten.
  prepareFile(4, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  {
    LocalDatabase db(folders);
    const auto [names, version] =
        run<std::tuple<QStringList, std::int64_t>>(db, [](DatabaseSession& s) {
          return std::make_tuple(tableNames(s.connection()), readUserVersion(s.connection()));
        });
    EXPECT_EQ(names.size(), 9);
    // The newer number 4 is written back as 3, while the tables stay untouched.
    EXPECT_EQ(version, 3);
  }
  // The sink refers to the local list, so it is removed before the ASSERT below, which can leave
  // the test early.
  setLogSink({});
  // Exactly one line is logged, and it must name both the version found and the version expected.
  ASSERT_EQ(logged.size(), 1);
  EXPECT_TRUE(logged[0].contains("4") && logged[0].contains("3")) << logged[0].toStdString();

  // At version 3 nothing is created, even a missing table.
  LocalDatabase again(folders);
  EXPECT_EQ(
      run<QStringList>(again, [](DatabaseSession& s) { return tableNames(s.connection()); }).size(),
      9);
}

// An empty documents path must raise an error and must not turn into a file in some other place.
TEST_F(LocalDatabaseTest, NoDocumentsFolderFailsEveryStatement) {
  QTemporaryDir empty;
  Folders none = Folders::under(empty.path());
  none.documents.clear();
  LocalDatabase db(none);
  EXPECT_TRUE(db.path().isEmpty());
  // The second attempt shows that the first failure does not leave the database looking open: each
  // statement fails in the same way.
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      run<bool>(db, [](DatabaseSession&) { return true; });
      FAIL() << "a statement ran without a documents folder";
    } catch (const MissingPlatformDirectoryException& e) {
      EXPECT_EQ(e.message(), "Unable to get application documents directory");
    }
  }
  // No file may appear under the temporary root, nor beside the test program, where a path without
  // a folder might have led.
  EXPECT_TRUE(QDir(empty.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
  EXPECT_TRUE(QDir(QCoreApplication::applicationDirPath()).entryList({"lumora.db*"}).isEmpty());
}

TEST_F(LocalDatabaseTest, QuotesAndSqlTextRoundTrip) {
  LocalDatabase db(folders);
  // Combines both kinds of quote, a statement end, a comment start and characters outside ASCII,
  // the last of which takes two UTF-16 units. Pasted into SQL text instead of being bound, it
  // would break the statement.
  const QString hostile = QStringLiteral("it's \"x\"'); DROP TABLE testbank_flags_table; -- ü 𝛑");
  waitForTask(db.insert(db.testbankFlagsTable(), flag(hostile, hostile, 1)));
  // Only the lookup's handling of the text is tested here: nothing is cached yet, so the answer
  // must be empty and not an error.
  const auto row = waitForTask(db.readContentCacheRow(hostile, hostile));
  EXPECT_FALSE(row.has_value());
  waitForTask(db.insert(db.questionBankContentCacheTable(), {.contentType = hostile,
                                                             .contentId = QStringLiteral("1"),
                                                             .ciphertext = hostile,
                                                             .contentHash = QStringLiteral("h"),
                                                             .fetchedAt = std::int64_t(3)}));
  const auto cached = waitForTask(db.readContentCacheRow(hostile, QStringLiteral("1")));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->ciphertext, hostile);
  const auto flags = waitForTask(
      db.select(db.testbankFlagsTable(), SqlWhere().beginsWith("question_id", "it's \"x\"")));
  ASSERT_EQ(flags.size(), 1u);
  EXPECT_EQ(flags[0].questionId, hostile);
  EXPECT_EQ(flags[0].subjectSlug, hostile);
  // The percent sign has to be taken literally. As a LIKE wildcard, "it%" would match the stored
  // id that begins with "it's".
  EXPECT_TRUE(
      waitForTask(db.select(db.testbankFlagsTable(), SqlWhere().beginsWith("question_id", "it%")))
          .empty());
}

// The first insert is valid by itself and the second repeats its key. The table must be empty
// afterwards, so the first row has to be rolled back along with the failure.
TEST_F(LocalDatabaseTest, TransactionsLandWholeOrNotAtAll) {
  LocalDatabase db(folders);
  auto failing = db.transaction<bool>([&db](DatabaseSession& s) {
    s.insert(db.testbankFlagsTable(), flag("a", "math", 1));
    s.insert(db.testbankFlagsTable(), flag("a", "math", 2));  // same key: fails
    return true;
  });
  EXPECT_THROW(waitForTask(std::move(failing)), SqliteException);
  EXPECT_TRUE(waitForTask(db.select(db.testbankFlagsTable())).empty());
  // A failed statement leaves the database open.
  waitForTask(db.insert(db.testbankFlagsTable(), flag("a", "math", 1)));
  EXPECT_EQ(waitForTask(db.select(db.testbankFlagsTable())).size(), 1u);
}

// Collects the deliveries of a watched list.
template <class Row>
struct Deliveries {
  // Keeps every delivery and not just the latest, so that tests can count them as well as look at
  // the content.
  std::vector<std::vector<Row>> lists;
  QStringList errors;
  // Holds the subscription alive; resetting it ends the deliveries.
  std::shared_ptr<void> subscription;

  // The callbacks capture this, so the object must stay where it is for as long as the
  // subscription lives.
  void listen(const Stream<std::vector<Row>>& stream) {
    subscription =
        stream.listen([this](std::vector<Row> rows) { lists.push_back(std::move(rows)); },
                      [this](QString e) { errors << e; });
  }
  // Runs the event loop until `count` lists have arrived (bounded wait).
  bool waitFor(std::size_t count) {
    // The count is the total since listen, not the number of new lists. The loop gives up after
    // five seconds and returns false, so a missing delivery fails the test instead of hanging it.
    QElapsedTimer timer;
    timer.start();
    while (lists.size() < count && timer.elapsed() < 5000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return lists.size() >= count;
  }
  // Needs at least one delivery, since back() on an empty list is undefined; callers wait first.
  QStringList lastIds() const {
    QStringList ids;
    for (const Row& r : lists.back()) {
      ids << r.questionId;
    }
    return ids;
  }
};

// Watches one subject and all subjects side by side. Each write to the table adds one list to
// both, and the counts passed to waitFor grow by one per write from the initial list.
TEST_F(LocalDatabaseTest, WatchedSavedQuestionsFollowWrites) {
  LocalDatabase db(folders);
  const auto& flags = db.testbankFlagsTable();
  Deliveries<TestbankFlagsTableData> math;
  Deliveries<TestbankFlagsTableData> all;
  math.listen(db.watchSavedQuestions(QStringLiteral("math")));
  all.listen(db.watchSavedQuestions(std::nullopt));
  ASSERT_TRUE(math.waitFor(1) && all.waitFor(1));
  EXPECT_TRUE(math.lists.back().empty());

  waitForTask(db.insert(flags, flag("q1", "math", 10)));
  ASSERT_TRUE(math.waitFor(2));
  waitForTask(db.insert(flags, flag("q2", "math", 20)));
  ASSERT_TRUE(math.waitFor(3));
  EXPECT_EQ(math.lastIds(), QStringList({"q2", "q1"}));

  // Another subject: the filtered list comes again with the same content.
  waitForTask(db.insert(flags, flag("p1", "physics", 30)));
  ASSERT_TRUE(math.waitFor(4));
  EXPECT_EQ(math.lastIds(), QStringList({"q2", "q1"}));
  ASSERT_TRUE(all.waitFor(4));
  EXPECT_EQ(all.lastIds(), QStringList({"p1", "q2", "q1"}));

  // Only createdAt is set, so the other columns keep their values. The time of q2 falls from 20 to
  // 5, below q1's 10, which swaps the two in the newest-first order.
  TestbankFlagsTableCompanion older;
  older.createdAt = std::int64_t(5);
  waitForTask(db.update(flags, older, SqlWhere().equals("question_id", "q2")));
  ASSERT_TRUE(math.waitFor(5));
  EXPECT_EQ(math.lastIds(), QStringList({"q1", "q2"}));

  waitForTask(db.remove(flags, SqlWhere().equals("question_id", "q1")));
  ASSERT_TRUE(math.waitFor(6));
  EXPECT_EQ(math.lastIds(), QStringList({"q2"}));

  // A write to another table, or one that changes nothing, delivers nothing.
  const std::size_t before = math.lists.size();
  waitForTask(db.remove(flags, SqlWhere().equals("question_id", "none")));
  waitForTask(
      db.insert(db.studentStreakCalendarTable(), {.dateIso = QStringLiteral("2024-05-01")}));
  // An empty piece of work makes one more trip through the database, giving a stray delivery time
  // to arrive before the counts are compared.
  run<bool>(db, [](DatabaseSession&) { return true; });
  EXPECT_EQ(math.lists.size(), before);

  // After the subscription ends, nothing more arrives.
  math.subscription.reset();
  waitForTask(db.insert(flags, flag("q3", "math", 40)));
  // The unfiltered watcher acts as the witness: its seventh list proves that the write was
  // announced, so the unchanged count of the other watcher means something.
  ASSERT_TRUE(all.waitFor(7));
  run<bool>(db, [](DatabaseSession&) { return true; });
  EXPECT_EQ(math.lists.size(), before);
  EXPECT_TRUE(math.errors.isEmpty() && all.errors.isEmpty());
}

TEST_F(LocalDatabaseTest, WatchedMistakesNewestFirst) {
  LocalDatabase db(folders);
  Deliveries<TestbankWrongAnswersTableData> mistakes;
  mistakes.listen(db.watchMistakes(std::nullopt));
  ASSERT_TRUE(mistakes.waitFor(1));
  auto wrong = [](const char* id, std::int64_t at) {
    return TestbankWrongAnswersTableCompanion{.questionId = QString::fromLatin1(id),
                                              .contentType = QStringLiteral("toc"),
                                              .subjectSlug = QStringLiteral("math"),
                                              .testId = QStringLiteral("t"),
                                              .selectedChoiceId = QStringLiteral("c"),
                                              .questionSnapshotJson = QStringLiteral("{}"),
                                              .updatedAt = at};
  };
  // All three rows are written in one transaction, so they are announced together: the second list
  // already holds three rows. Inserted with times 1, 3 and 2, they must come back as b, c, a.
  auto writing = db.transaction<bool>([&db, wrong](DatabaseSession& s) {
    s.insert(db.testbankWrongAnswersTable(), wrong("a", 1));
    s.insert(db.testbankWrongAnswersTable(), wrong("b", 3));
    s.insert(db.testbankWrongAnswersTable(), wrong("c", 2));
    return true;
  });
  waitForTask(std::move(writing));
  ASSERT_TRUE(mistakes.waitFor(2));
  EXPECT_EQ(mistakes.lastIds(), QStringList({"b", "c", "a"}));
}

// Invalidating the provider must close the database it handed out, and the next read must give a
// new one on the same file with the row still there.
TEST_F(LocalDatabaseTest, ClosedDatabaseRefusesStatementsAndProviderCloses) {
  {
    ProviderScope scope({foldersProvider.overrideWith(std::make_shared<Folders>(folders))});
    // This shared pointer keeps the object alive after the provider lets it go, so its closed
    // state can still be checked.
    auto db = scope.read(localDatabaseProvider);
    waitForTask(db->insert(db->testbankFlagsTable(), flag("a", "math", 1)));
    scope.invalidate(localDatabaseProvider);
    EXPECT_TRUE(db->isClosed());
    EXPECT_THROW(run<bool>(*db, [](DatabaseSession&) { return true; }),
                 LocalDatabaseClosedException);
    auto fresh = scope.read(localDatabaseProvider);
    EXPECT_NE(fresh.get(), db.get());
    EXPECT_EQ(waitForTask(fresh->select(fresh->testbankFlagsTable())).size(), 1u);
    // Closing is awaited before the files are removed below, so that no connection still has them
    // open.
    waitForTask(fresh->close());
  }
  // Closing checkpoints the log: the files can be deleted and a new database starts empty.
  EXPECT_TRUE(QFile::remove(dbPath()));
  // The companions may already be gone after a clean close, so the results of these two removals
  // are not checked.
  QFile::remove(dbPath() + "-wal");
  QFile::remove(dbPath() + "-shm");
  LocalDatabase db(folders);
  EXPECT_TRUE(waitForTask(db.select(db.testbankFlagsTable())).empty());
}

// Another connection holding the file's lock for a moment (the previous run's, still closing)
// delays the next run's statements; it does not fail them.
TEST_F(LocalDatabaseTest, StatementsWaitForAnotherConnectionsLock) {
  {
    // Creates the table and its row first, since the other connection updates it and must not
    // depend on the database under test being open.
    LocalDatabase db(folders);
    waitForTask(db.insert(db.testbankFlagsTable(), flag("a", "math", 1)));
    waitForTask(db.close());
  }
  // Signals that the lock is really held. Without it the select could run before the other thread
  // has begun, and the test would pass without any waiting.
  std::promise<void> locked;
  std::thread holder([&] {
    SqlConnection other(dbPath());
    // With a write-ahead log, BEGIN EXCLUSIVE alone still lets others read. The exclusive locking
    // mode shuts readers out too, and it lasts until the connection closes at the end of the
    // thread, not just until COMMIT.
    other.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE;"));
    other.exec(QStringLiteral("BEGIN EXCLUSIVE;"));
    // Changes the time from 1 to 2, so the value read later shows that the select waited for the
    // commit.
    other.exec(QStringLiteral("UPDATE testbank_flags_table SET created_at = 2;"));
    locked.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    other.exec(QStringLiteral("COMMIT;"));
  });
  locked.get_future().wait();
  LocalDatabase db(folders);
  std::vector<TestbankFlagsTableData> rows;
  EXPECT_NO_THROW(rows = waitForTask(db.select(db.testbankFlagsTable())));
  // Joined before any ASSERT can return, because destroying a thread that is still joinable ends
  // the program. A failing select is caught by EXPECT_NO_THROW, so this line is reached either
  // way.
  holder.join();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows.front().createdAt, 2);
  waitForTask(db.close());
}

// A damaged file is moved aside at start; a new database takes its place and writes work.
TEST_F(LocalDatabaseTest, DamagedFileIsSetAsideAndReplaced) {
  // Four kinds of damage that SQLite may notice at different points: a destroyed header, broken
  // pages behind an intact header, a file shorter than its header says, and no valid content at
  // all.
  enum class Damage { headerOverwritten, middleOverwritten, cutInHalf, randomBytes };
  for (const Damage damage : {Damage::headerOverwritten, Damage::middleOverwritten,
                              Damage::cutInHalf, Damage::randomBytes}) {
    SCOPED_TRACE(int(damage));
    // Each kind of damage gets its own folder, so the files set aside in one round are not counted
    // in the next.
    QTemporaryDir here;
    const Folders local = Folders::under(here.path());
    QDir().mkpath(local.documents);
    const QString path = QDir(local.documents).filePath("lumora.db");
    {
      LocalDatabase db(local);
      // Each row carries a slug of over 1000 characters, so 120 rows make the file larger than the
      // 64 KiB required below and its middle holds real data.
      const QString filler(1000, QLatin1Char('x'));
      for (int i = 0; i < 120; ++i) {
        waitForTask(db.insert(db.testbankFlagsTable(),
                              flag(QString::number(i), filler + QString::number(i), i)));
      }
      // Closing moves the logged pages into the main file. Otherwise much of the data could still
      // be in the log, and damaging the main file would test less.
      waitForTask(db.close());
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const qint64 size = file.size();
    ASSERT_GT(size, 64 * 1024);
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    QRandomGenerator random(7);
    auto noise = [&](qint64 n) {
      QByteArray bytes(n, Qt::Uninitialized);
      for (char& b : bytes) {
        b = char(random.bounded(256));
      }
      return bytes;
    };
    switch (damage) {
      case Damage::headerOverwritten:
        // ReadWrite opens at position 0 without truncating, so the first 8192 bytes are replaced
        // and the length stays the same.
        file.write(noise(8192));
        break;
      case Damage::middleOverwritten:
        // Integer division rounds the middle down to a multiple of 4096. For a size of 200704,
        // half is 100352, which holds 24 whole blocks, so writing starts at 98304 and covers two
        // of them.
        file.seek(size / 2 / 4096 * 4096);
        file.write(noise(8192));
        break;
      case Damage::cutInHalf:
        file.resize(size / 2);
        break;
      case Damage::randomBytes:
        file.write(noise(size));
        break;
    }
    // Closed before the database opens, so that buffered writes have reached the file.
    file.close();

    QStringList logs;
    setLogSink([&](const QString& line) { logs << line; });
    // Construction does not open the file yet; the first insert below does, and that is when the
    // damage has to be found and handled without an error reaching the caller.
    LocalDatabase db(local);
    // An answer is recorded: progress and the queued call are written and read back.
    waitForTask(db.insert(db.tocTestProgressTable(),
                          TocTestProgressTableCompanion{
                              .testId = QStringLiteral("t1"), .answeredCount = 1, .updatedAt = 5}));
    waitForTask(db.insert(
        db.questionBankAttemptOutboxTable(),
        QuestionBankAttemptOutboxTableCompanion{.rpc = QStringLiteral("check_user_test_attempt"),
                                                .payloadJson = QStringLiteral("{}"),
                                                .createdAt = 5}));
    setLogSink({});
    EXPECT_EQ(waitForTask(db.select(db.tocTestProgressTable())).size(), 1u);
    EXPECT_EQ(waitForTask(db.select(db.questionBankAttemptOutboxTable())).size(), 1u);
    // The old rows are not carried over: the replacement starts empty at the current schema
    // version.
    EXPECT_TRUE(waitForTask(db.select(db.testbankFlagsTable())).empty());
    EXPECT_EQ(
        run<std::int64_t>(db, [](DatabaseSession& s) { return readUserVersion(s.connection()); }),
        kLocalSchemaVersion);
    waitForTask(db.close());

    ASSERT_EQ(logs.size(), 1) << logs.join('\n').toStdString();
    EXPECT_TRUE(logs[0].contains("damaged")) << logs[0].toStdString();
    // The pattern also matches companions set aside under the same name with a suffix. The filter
    // keeps only names that end in digits, which leaves the main file.
    const QStringList kept = QDir(local.documents)
                                 .entryList({"lumora.db.corrupt-*"}, QDir::Files)
                                 .filter(QRegularExpression("corrupt-[0-9]+$"));
    ASSERT_EQ(kept.size(), 1) << QDir(local.documents).entryList().join(' ').toStdString();
    const QFileInfo info(QDir(local.documents).filePath(kept[0]));
    // The damaged file must be kept whole, with the size it had when it was found: half for the
    // cut one, unchanged for the three overwritten ones.
    EXPECT_EQ(info.size(), damage == Damage::cutInHalf ? size / 2 : size);
    // The copy still holds the user's data, so neither the group nor others may have read or write
    // access.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                    QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    // The log line has to name the file that was kept, so that it can be found later.
    EXPECT_TRUE(logs[0].contains(kept[0])) << logs[0].toStdString();
  }
}

}  // namespace
}  // namespace lumora
