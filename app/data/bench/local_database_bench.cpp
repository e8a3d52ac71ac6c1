// Insert-then-read of 10,000 outbox rows: through LocalDatabase (worker thread, typed partial
// rows, validation, row mapping) against the same statements on the raw sqlite3 interface.

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/data/local_database.h"
#include "app/shell/core/wait_for.h"

namespace lumora {
namespace {

constexpr int kRows = 10'000;

void ensureApplication() {
  static int argc = 1;
  static char name[] = "lumora_data_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
}

QString payloadText(int i) {
  return QStringLiteral("{\"p_test_id\":\"toc-42\",\"p_question_id\":\"q-") + QString::number(i) +
         QStringLiteral("\",\"p_selected\":\"c2\"}");
}

std::string payloadUtf8(int i) {
  return "{\"p_test_id\":\"toc-42\",\"p_question_id\":\"q-" + std::to_string(i) +
         "\",\"p_selected\":\"c2\"}";
}

void BM_OutboxInsertRead_LocalDatabase(benchmark::State& state) {
  ensureApplication();
  QTemporaryDir root;
  const Folders folders = Folders::under(root.path());
  QDir().mkpath(folders.documents);
  LocalDatabase db(folders);
  const auto outbox = db.questionBankAttemptOutboxTable();
  std::size_t read = 0;
  for (auto _ : state) {
    auto writing = db.transaction<bool>([outbox](DatabaseSession& s) {
      for (int i = 0; i < kRows; ++i) {
        s.insert(outbox, {.rpc = QStringLiteral("check_user_test_attempt"),
                          .payloadJson = payloadText(i),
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
    state.PauseTiming();
    waitForTask(db.remove(outbox, {}));
    state.ResumeTiming();
  }
  state.counters["rows"] = double(read) / double(state.iterations());
}

struct RawOutboxRow {
  std::int64_t id;
  std::string rpc;
  std::string payloadJson;
  std::int64_t createdAt;
  std::string status;
  std::int64_t estimatedPoints;
  std::string pointKeysJson;
};

std::string columnText(sqlite3_stmt* s, int i) {
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                     std::size_t(sqlite3_column_bytes(s, i)));
}

void BM_OutboxInsertRead_RawSqlite(benchmark::State& state) {
  QTemporaryDir root;
  const std::string path = QDir(root.path()).filePath("raw.db").toStdString();
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  sqlite3_exec(db,
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA temp_store = "
               "MEMORY; PRAGMA cache_size = -8000; PRAGMA foreign_keys = ON;",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, questionBankAttemptOutboxSchema().createStatement().toUtf8().constData(),
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO \"question_bank_attempt_outbox_table\" (\"rpc\", "
                     "\"payload_json\", \"created_at\", \"estimated_points\", "
                     "\"point_keys_json\") VALUES (?, ?, ?, ?, ?);",
                     -1, &insert, nullptr);
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(db,
                     "SELECT \"id\", \"rpc\", \"payload_json\", \"created_at\", \"status\", "
                     "\"estimated_points\", \"point_keys_json\" FROM "
                     "\"question_bank_attempt_outbox_table\";",
                     -1, &select, nullptr);
  const std::string rpc = "check_user_test_attempt";
  const std::string keys = "[\"toc:q\"]";
  std::size_t read = 0;
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const std::string payload = payloadUtf8(i);
      sqlite3_bind_text(insert, 1, rpc.data(), int(rpc.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, payload.data(), int(payload.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int64(insert, 3, 1'700'000'000'000 + i);
      sqlite3_bind_int64(insert, 4, 1);
      sqlite3_bind_text(insert, 5, keys.data(), int(keys.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    std::vector<RawOutboxRow> rows;
    while (sqlite3_step(select) == SQLITE_ROW) {
      rows.push_back({sqlite3_column_int64(select, 0), columnText(select, 1), columnText(select, 2),
                      sqlite3_column_int64(select, 3), columnText(select, 4),
                      sqlite3_column_int64(select, 5), columnText(select, 6)});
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
  sqlite3_finalize(insert);
  sqlite3_finalize(select);
  sqlite3_close_v2(db);
}

double fastest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

// On a busy machine compare the "min" rows; run with --benchmark_repetitions=10
// --benchmark_enable_random_interleaving=true.
BENCHMARK(BM_OutboxInsertRead_LocalDatabase)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_OutboxInsertRead_RawSqlite)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->ComputeStatistics("min", fastest);

}  // namespace
}  // namespace lumora
