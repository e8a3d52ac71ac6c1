// Breaking a row of 2,000 atoms with breakable spaces between them at 10 and 40 em, beside
// spacing the same row; and a paragraph of 1,000 or 10,000 words, every 50th with a relayout
// routine, in a column 1,600 em wide. One row per iteration.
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

// Words of 1.5 to 3.3 em and 0.33 em spaces; every 50th word can be laid out again.
RowItems paragraphRow(int words) {
  RowItems items;
  for (int i = 0; i < words; ++i) {
    if (i > 0)
      items.push_back(RowKern{spaceBox(0.33), 100, std::nullopt});
    RowAtom atom;
    atom.box = spaceBox(1.5 + 0.3 * (i % 7));
    if (i % 50 == 25)
      atom.relayout = [](double width) { return spaceBox(width); };
    items.push_back(std::move(atom));
  }
  return items;
}

void BM_BreakWideColumn(benchmark::State& state) {
  const std::vector<SpacedAtom> spaced =
      spaceAndPenalize(paragraphRow(static_cast<int>(state.range(0))), LineBreaking::display);
  for (auto _ : state)
    benchmark::DoNotOptimize(RowLineBreaker(spaced, 1600).lines(false));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BreakWideColumn)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
