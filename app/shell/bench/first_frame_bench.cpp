// Process start to first frame: the shell against an empty window, each run in a fresh
// process on the platform QT_QPA_PLATFORM names (scripts/tests/xvfb_run gives a real X
// server), else offscreen. Target: the shell within 1.5 times the empty window.

#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

namespace {

double runProbe(const char* mode) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  }
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(LUMORA_FRAME_PROBE), {QString::fromLatin1(mode)});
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

BENCHMARK(BM_EmptyWindowFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ShellFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
