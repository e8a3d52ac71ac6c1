// Process start to first frame: the shell against an empty window, each run in a fresh
// process on the platform QT_QPA_PLATFORM names (scripts/tests/xvfb_run gives a real X
// server), else offscreen. Target: the shell within 1.5 times the empty window.

#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <ctime>

namespace {

double runProbe(const char* mode) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  p.setProcessEnvironment(env);
  // The probe counts from this reading of the monotonic clock, the moment before the spawn.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const long long spawn = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  p.start(QStringLiteral(LUMORA_FRAME_PROBE), {QString::fromLatin1(mode), QString::number(spawn)});
  p.waitForFinished(60000);
  return p.readAllStandardOutput().trimmed().toDouble();
}

void firstFrame(benchmark::State& state, const char* mode) {
  double total = 0;
  for (auto _ : state) {
    const double us = runProbe(mode);
    state.SetIterationTime(us / 1e6);
    total += us;
  }
  state.counters["first_frame_ms"] = benchmark::Counter(total / 1000.0 / state.iterations());
}

void BM_EmptyWindowFirstFrame(benchmark::State& state) {
  firstFrame(state, "empty");
}
void BM_ShellFirstFrame(benchmark::State& state) {
  firstFrame(state, "shell");
}

BENCHMARK(BM_EmptyWindowFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFirstFrame)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
