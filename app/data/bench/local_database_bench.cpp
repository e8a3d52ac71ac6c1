// Insert-then-read of 10,000 outbox rows: through LocalDatabase (worker thread, typed partial
// rows, validation, row mapping) against the same statements on the raw sqlite3 interface.
// Both sides open their file and build their input texts (QString for our layer, UTF-8 for
// the raw side) before the timed loop, so the loop holds only the writes and the read.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/core/wait_for.h"
#include "app/data/local_database.h"

namespace lumora {
namespace {

constexpr int kRows = 10'000;

// QCoreApplication keeps references to argc and argv, so these are static like the application,
// which is created on the first call and never deleted.
void ensureApplication() {
  static int argc = 1;
  static char name[] = "lumora_data_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

// Both sides take their payloads from here, so they store the same bytes; row 7, for example,
// carries "q-7".
std::string payloadUtf8(int i) {
  return "{\"p_test_id\":\"toc-42\",\"p_question_id\":\"q-" + std::to_string(i) +
         "\",\"p_selected\":\"c2\"}";
}

std::vector<std::string> payloadsUtf8() {
  std::vector<std::string> payloads;
  for (int i = 0; i < kRows; ++i) {
    payloads.push_back(payloadUtf8(i));
  }
  return payloads;
}

std::vector<QString> payloadTexts() {
  std::vector<QString> payloads;
  for (int i = 0; i < kRows; ++i) {
    payloads.push_back(QString::fromStdString(payloadUtf8(i)));
  }
  return payloads;
}

// Each timed pass writes kRows rows in one transaction and reads them all back. Waiting for each
// task before starting the next keeps the write, the read and the clean-up in order.
void BM_OutboxInsertRead_LocalDatabase(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir root;
  const Folders folders = Folders::under(root.path());
  QDir().mkpath(folders.documents);
  LocalDatabase db(folders);
  const auto outbox = db.questionBankAttemptOutboxTable();
  waitForTask(db.remove(outbox, {}));  // opens the file and creates the tables
  const std::vector<QString> payloads = payloadTexts();
  // Capturing a pointer spares the transaction a copy of 10,000 strings. It stays valid because
  // `payloads` outlives the loop and each pass waits for its transaction.
  const std::vector<QString>* input = &payloads;
  std::size_t read = 0;
  for (auto _ : state) {
    auto writing = db.transaction<bool>([outbox, input](DatabaseSession& s) {
      for (int i = 0; i < kRows; ++i) {
        // Sets the same five columns that the raw INSERT binds; id and status are left to the
        // table on both sides.
        s.insert(outbox, {.rpc = QStringLiteral("check_user_test_attempt"),
                          .payloadJson = (*input)[std::size_t(i)],
                          .createdAt = std::int64_t(1'700'000'000'000 + i),
                          .estimatedPoints = std::int64_t(1),
                          .pointKeysJson = QStringLiteral("[\"toc:q\"]")});
      }
      return true;
    });
    waitForTask(std::move(writing));
    const auto rows = waitForTask(db.select(outbox));
    read += rows.size();
    benchmark::DoNotOptimize(rows.data());
    // Emptying the table is not part of the measured work, but it has to happen: otherwise the
    // second pass would read back 20,000 rows instead of 10,000.
    state.PauseTiming();
    waitForTask(db.remove(outbox, {}));
    state.ResumeTiming();
  }
  // Average number of rows read per pass. It is 10,000 when every row came back, so another figure
  // shows rows lost or left over.
  state.counters["rows"] = double(read) / double(state.iterations());
}

// The raw side's counterpart of a mapped row, with fields in the SELECT's column order and text in
// owned strings, so that both sides pay for copying the results out.
struct RawOutboxRow {
  std::int64_t id;
  std::string rpc;
  std::string payloadJson;
  std::int64_t createdAt;
  std::string status;
  std::int64_t estimatedPoints;
  std::string pointKeysJson;
};

// Copies the text because SQLite's pointer lasts only until the next step or reset. The column
// must not be NULL, for which sqlite3_column_text returns a null pointer.
std::string columnText(sqlite3_stmt* s, int i) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                     std::size_t(sqlite3_column_bytes(s, i)));
}

void BM_OutboxInsertRead_RawSqlite(benchmark::State& state) {
  QTemporaryDir root;
  const std::string path = QDir(root.path()).filePath("raw.db").toStdString();
  sqlite3* db = nullptr;
  // The same connection as our layer's: single-threaded use, statements prepared once and
  // kept, text bound without a copy, every step checked.
  sqlite3_open_v2(path.c_str(), &db,
                  SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // In WAL mode, synchronous = NORMAL leaves out the sync at each commit. A negative cache_size is
  // in KiB, so the page cache may take about 8 MB.
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = "
               "MEMORY; PRAGMA cache_size = -8000; PRAGMA foreign_keys = ON;",
               nullptr, nullptr, nullptr);
  // The table is created from the schema object rather than from hand-written SQL, so the columns
  // and defaults follow its definition.
  sqlite3_exec(db, questionBankAttemptOutboxSchema().createStatement().toUtf8().constData(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v3(db,
                     "INSERT INTO \"question_bank_attempt_outbox_table\" (\"rpc\", "
                     "\"payload_json\", \"created_at\", \"estimated_points\", "
                     "\"point_keys_json\") VALUES (?, ?, ?, ?, ?);",
                     -1, SQLITE_PREPARE_PERSISTENT, &insert, nullptr);
  sqlite3_stmt* select = nullptr;
  // The order of the columns here fixes the indexes 0 to 6 that the reading loop uses; change both
  // together.
  sqlite3_prepare_v3(db,
                     "SELECT \"id\", \"rpc\", \"payload_json\", \"created_at\", \"status\", "
                     "\"estimated_points\", \"point_keys_json\" FROM "
                     "\"question_bank_attempt_outbox_table\";",
                     -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr);
  const std::string rpc = "check_user_test_attempt";
  const std::string keys = "[\"toc:q\"]";
  const std::vector<std::string> payloads = payloadsUtf8();
  std::size_t read = 0;
  for (auto _ : state) {
    // One transaction spans all the inserts, as on the LocalDatabase side; without it each insert
    // would commit by itself. IMMEDIATE takes the write lock here rather than at the first insert.
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string& payload = payloads[std::size_t(i)];
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so `rpc`, `keys` and
      // `payloads` must stay unchanged until the statement has been stepped. Parameter numbers
      // start at 1, while the result columns below start at 0.
      sqlite3_bind_text(insert, 1, rpc.data(), int(rpc.size()), SQLITE_STATIC);
      sqlite3_bind_text(insert, 2, payload.data(), int(payload.size()), SQLITE_STATIC);
      sqlite3_bind_int64(insert, 3, 1'700'000'000'000 + i);
      sqlite3_bind_int64(insert, 4, 1);
      sqlite3_bind_text(insert, 5, keys.data(), int(keys.size()), SQLITE_STATIC);
      if (sqlite3_step(insert) != SQLITE_DONE) {
        state.SkipWithError(sqlite3_errmsg(db));
      }
      // A stepped statement must be reset before it accepts new bindings. The reset keeps the old
      // values, but all five are bound again for the next row.
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    std::vector<RawOutboxRow> rows;
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(select, 0), columnText(select, 1), columnText(select, 2),
                      sqlite3_column_int64(select, 3), columnText(select, 4),
                      sqlite3_column_int64(select, 5), columnText(select, 6)});
    }
    // The loop ends on anything but a row, so this tells a complete result from a read that an
    // error cut short.
    if (rc != SQLITE_DONE) {
      state.SkipWithError(sqlite3_errmsg(db));
    }
    sqlite3_reset(select);
    read += rows.size();
    benchmark::DoNotOptimize(rows.data());
    state.PauseTiming();
    sqlite3_exec(db, "DELETE FROM \"question_bank_attempt_outbox_table\";", nullptr, nullptr,
                 nullptr);
    state.ResumeTiming();
  }
  state.counters["rows"] = double(read) / double(state.iterations());
  // Statements are finalized before the connection closes; sqlite3_close_v2 would otherwise keep
  // the connection alive until the last of them is gone.
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close_v2(db);
}

double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// Timings on a shared machine come in two bands; run each benchmark in its own process a few
// times (--benchmark_filter=LocalDatabase, then RawSqlite) and compare the fastest runs, or
// use --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true and the "min" rows.
BENCHMARK(BM_OutboxInsertRead_LocalDatabase)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
// Both benchmarks report wall time, because LocalDatabase does its work on another thread, whose
// CPU time the benchmark thread's own clock would miss.
BENCHMARK(BM_OutboxInsertRead_RawSqlite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace lumora
