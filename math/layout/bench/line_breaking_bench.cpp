// Breaking a row of 2,000 atoms with breakable spaces between them at 10 and 40 em, beside
// spacing the same row; one row per iteration.
#include <benchmark/benchmark.h>

#include <vector>

#include "math/layout/line_breaking.h"
#include "math/layout/math_row.h"

namespace {

using namespace karvex;

RowItems wordRow() {
  RowItems items;
  for (int i = 0; i < 2000; ++i) {
    if (i > 0)
      items.push_back(RowKern{spaceBox(0.33), 100, std::nullopt});
    RowAtom atom;
    atom.box = spaceBox(0.5 + 0.1 * (i % 7));
    items.push_back(std::move(atom));
  }
  return items;
}

void BM_SpaceRow(benchmark::State& state) {
  const RowItems items = wordRow();
  for (auto _ : state)
    benchmark::DoNotOptimize(spaceAndPenalize(items, LineBreaking::display));
}
BENCHMARK(BM_SpaceRow)->Unit(benchmark::kMicrosecond);

void BM_BreakRow(benchmark::State& state) {
  const std::vector<SpacedAtom> spaced = spaceAndPenalize(wordRow(), LineBreaking::display);
  const auto width = static_cast<double>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(RowLineBreaker(spaced, width).lines(true));
}
BENCHMARK(BM_BreakRow)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
