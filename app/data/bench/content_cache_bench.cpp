// A read served from the study cache's memory (fresh entry, no database, no backend).
// Target: under 5 microseconds per read.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "app/core/wait_for.h"
#include "app/data/study_content_cache.h"

namespace {

using namespace lumora;

QCoro::Task<ContentJson> fixedValue() {
  co_return ContentJson::parse(R"([{"id":1,"slug":"physics"},{"id":2,"slug":"chemistry"}])");
}

// Serves as both conversions of a read: the value is already JSON, so each direction is a plain
// copy.
ContentJson same(const ContentJson& v) {
  return v;
}

// The loop is itself a coroutine, so each read is awaited directly; calling waitForTask per read
// would add its cost to every measured iteration.
QCoro::Task<void> readLoop(benchmark::State& state, StudyContentCache& cache,
                           std::function<QCoro::Task<ContentJson>()> fetch) {
  for (auto _ : state) {
    auto reading = cache.fetchStudyContent<ContentJson>(
        QStringLiteral("subject_tests"), QStringLiteral("toc:physics"), fetch, same, same);
    ContentJson value = co_await reading;
    benchmark::DoNotOptimize(value);
  }
}

void BM_StudyCacheMemoryHit(benchmark::State& state) {
  int argc = 1;
  char name[] = "bench";
  char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  (void)app;
  QTemporaryDir root;
  const Folders folders = Folders::under(root.path());
  QDir().mkpath(folders.documents);
  auto database = std::make_shared<LocalDatabase>(folders);
  auto cipher = std::make_shared<ContentCipher>(std::make_shared<InMemorySecureStorage>());
  auto clock = std::make_shared<FakeClock>();
  auto cache = std::make_shared<StudyContentCache>(database, cipher, nullptr, clock);
  std::function<QCoro::Task<ContentJson>()> fetch = [] { return fixedValue(); };
  // An untimed first read fills the entry under the same type and id that the loop asks for, so
  // that the timed reads can be answered from memory.
  waitForTask(cache->fetchStudyContent<ContentJson>(
      QStringLiteral("subject_tests"), QStringLiteral("toc:physics"), fetch, same, same));
  waitForTask(readLoop(state, *cache, fetch));
  // The cache goes first because it works on this database, and the database is closed before
  // `root` removes its folder at the end of the scope.
  cache->close();
  waitForTask(database->close());
}

BENCHMARK(BM_StudyCacheMemoryHit);

}  // namespace
