// The highlighter alone: about 1 MiB of varied code in six languages tokenized from scratch
// with the grammars loaded (MB/s of each language and of all six; the target is at least
// 5 MB/s), a language's first block in a fresh highlighter, and one line appended to a
// streamed 2,000-line block, highlighted again (the target is under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "app/content/highlight/bench/code_corpus.h"
#include "app/content/highlight/highlighter.h"

namespace velmark::highlight {
namespace {

constexpr std::size_t kTotalUnits = 1 << 20;

Highlighter& highlighter() {
  static Highlighter instance = [] {
    TokenizeLimits limits;
    // Measures tokenizing, not the guard: the budget stays out of the way, under a profiler too.
    limits.budget = std::chrono::hours(1);
    return Highlighter(std::make_shared<GrammarRegistry>(
                           std::make_shared<DirectoryGrammarSource>(LUMORA_GRAMMAR_DIR)),
                       limits);
  }();
  return instance;
}

const std::vector<std::u16string>& blocks() {
  static const std::vector<std::u16string> all = [] {
    std::vector<std::u16string> out;
    for (std::size_t i = 0; i < std::size(kCodeSamples); ++i) {
      out.push_back(variedCode(i, kTotalUnits / std::size(kCodeSamples)));
    }
    return out;
  }();
  return all;
}

// Tokenizes the blocks of [first, last) from scratch; their units.
[[gnu::noinline]] std::size_t highlightBlocks(std::size_t first, std::size_t last) {
  highlighter().forgetRecent();
  std::size_t units = 0;
  for (std::size_t i = first; i < last; ++i) {
    const auto result = highlighter().highlight(blocks()[i], kCodeSamples[i].language);
    benchmark::DoNotOptimize(result);
    units += blocks()[i].size();
  }
  return units;
}

// One timed pass: a function of its own, so that a profiler can count it alone.
[[gnu::noinline]] std::size_t timedPass(std::size_t first, std::size_t last) {
  return highlightBlocks(first, last);
}

void highlightAll(benchmark::State& state, std::size_t first, std::size_t last) {
  highlightBlocks(first, last);  // loads the grammars and compiles their patterns
  std::size_t units = 0;
  for (auto _ : state) {
    units += timedPass(first, last);
  }
  // One byte a unit: the code is ASCII.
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

// A language's first block in a fresh highlighter, as when a page first shows its code: the
// grammar read, its patterns compiled and analysed for the few lines of the block.
void BM_FirstBlockOfALanguage(benchmark::State& state) {
  const auto index = static_cast<std::size_t>(state.range(0));
  state.SetLabel(kCodeSamples[index].language);
  const std::u16string block = variedCode(index, 400);
  bool tokenized = true;
  for (auto _ : state) {
    Highlighter fresh(std::make_shared<GrammarRegistry>(
        std::make_shared<DirectoryGrammarSource>(LUMORA_GRAMMAR_DIR)));
    const auto result = fresh.highlight(block, kCodeSamples[index].language);
    tokenized = tokenized && result && !result->lines.empty();
    benchmark::DoNotOptimize(result);
  }
  if (!tokenized) {
    state.SkipWithError("the block was not highlighted");
  }
}
BENCHMARK(BM_FirstBlockOfALanguage)
    ->DenseRange(0, std::size(kCodeSamples) - 1)
    ->Unit(benchmark::kMillisecond);

void BM_StreamedBlockAppendsALine(benchmark::State& state) {
  // 2,000 whole lines of python (about 30 units a line).
  std::u16string base = variedCode(0, 2000 * 60);
  std::size_t cut = 0;
  for (int line = 0; line < 2000; ++line) {
    cut = base.find(u'\n', cut) + 1;
  }
  base.resize(cut);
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
