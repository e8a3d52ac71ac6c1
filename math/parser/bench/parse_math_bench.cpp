// Parses a corpus of typical school formulas; reports the time per formula.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "math/parser/bench/school_formulas.h"
#include "math/parser/math_parser.h"

namespace {

void BM_ParseSchoolFormulas(benchmark::State& state) {
  // Built before the timed loop, so generation is not measured; the generator's fixed seed repeats
  // the same 1000 formulas on each run.
  const std::vector<std::u16string> corpus = karvex::schoolFormulas(1000);
  std::size_t units = 0;
  for (const auto& f : corpus)
    units += f.size();
  for (auto _ : state) {
    // One iteration parses the whole corpus, so a reported 5 ms means 5 microseconds per formula.
    for (const auto& f : corpus) {
      karvex::MathParseResult result = karvex::parseMath(f);
      benchmark::DoNotOptimize(result.root);
    }
  }
  // Scaled by the corpus size so that the items per second are formulas, not passes over the
  // corpus.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(corpus.size()));
  state.counters["us_per_formula"] = benchmark::Counter(
      static_cast<double>(corpus.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["chars_per_formula"] = static_cast<double>(units) / corpus.size();
}
BENCHMARK(BM_ParseSchoolFormulas)->Unit(benchmark::kMillisecond);

}  // namespace
