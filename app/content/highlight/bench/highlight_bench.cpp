// The highlighter alone: about 1 MiB of code in six languages tokenized from scratch (MB/s
// of each language and of all six; the target is at least 5 MB/s), and one line appended to
// a streamed 2,000-line block, highlighted again (the target is under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/content/highlight/bench/code_samples.h"
#include "app/content/highlight/highlighter.h"

namespace velmark::highlight {
namespace {

constexpr std::size_t kTotalUnits = 1 << 20;

Highlighter& highlighter() {
  static Highlighter instance = [] {
    TokenizeLimits limits;
    // Measures tokenizing, not the guard: the budget stays out of the way.
    limits.budget = std::chrono::seconds(60);
    return Highlighter(std::make_shared<GrammarRegistry>(
                           std::make_shared<DirectoryGrammarSource>(LUMORA_GRAMMAR_DIR)),
                       limits);
  }();
  return instance;
}

std::u16string repeated(std::u16string_view unit, std::size_t units) {
  std::u16string out;
  while (out.size() < units) {
    out += unit;
  }
  return out;
}

void highlightAll(benchmark::State& state, std::size_t first, std::size_t last) {
  std::vector<std::u16string> blocks;
  for (std::size_t i = first; i < last; ++i) {
    blocks.push_back(repeated(kCodeSamples[i].text, kTotalUnits / std::size(kCodeSamples)));
  }
  std::size_t units = 0;
  for (auto _ : state) {
    highlighter().forgetRecent();
    for (std::size_t i = first; i < last; ++i) {
      const auto result = highlighter().highlight(blocks[i - first], kCodeSamples[i].language);
      benchmark::DoNotOptimize(result);
      units += blocks[i - first].size();
    }
  }
  // One byte a unit: the samples are ASCII.
  state.SetBytesProcessed(static_cast<std::int64_t>(units));
}

void BM_HighlightSixLanguages(benchmark::State& state) {
  highlightAll(state, 0, std::size(kCodeSamples));
}
BENCHMARK(BM_HighlightSixLanguages)->Unit(benchmark::kMillisecond);

void BM_HighlightLanguage(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kCodeSamples[index].language);
  highlightAll(state, index, index + 1);
}
BENCHMARK(BM_HighlightLanguage)
    ->DenseRange(0, std::size(kCodeSamples) - 1)
    ->Unit(benchmark::kMillisecond);

void BM_StreamedBlockAppendsALine(benchmark::State& state) {
  std::u16string base;
  const std::u16string unit = kCodeSamples[0].text;
  int lines = 0;
  while (lines < 2000) {
    base += unit;
    lines = static_cast<int>(std::count(base.begin(), base.end(), u'\n'));
  }
  std::u16string code = base;
  highlighter().forgetRecent();
  highlighter().highlight(code, "python");
  int appended = 0;
  int tokenized = 0;
  for (auto _ : state) {
    code += u"    total = total + 1  # one more line\n";
    const auto result = highlighter().highlight(code, "python");
    tokenized += result ? result->tokenizedLines : 0;
    if (++appended == 200) {
      state.PauseTiming();
      appended = 0;
      code = base;
      highlighter().highlight(code, "python");
      state.ResumeTiming();
    }
  }
  state.counters["lines_tokenized_per_append"] =
      static_cast<double>(tokenized) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StreamedBlockAppendsALine)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace velmark::highlight
