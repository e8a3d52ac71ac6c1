// Tokenizer and expander throughput over a generated corpus of formulas.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "math/front/macro_expander.h"

namespace karvex {
namespace {

// Pairs of macro name and body, with #1 and #2 marking the arguments. They cover bodies with no
// argument, one and two.
const std::vector<std::pair<std::u16string, std::u16string>>& userMacros() {
  static const std::vector<std::pair<std::u16string, std::u16string>> macros = {
      {u"\\R", u"\\mathbb{R}"},
      {u"\\abs", u"\\left|#1\\right|"},
      {u"\\pd", u"\\frac{\\partial #1}{\\partial #2}"},
      {u"\\vec", u"\\mathbf{#1}"},
      {u"\\norm", u"\\left\\|#1\\right\\|"},
  };
  return macros;
}

// 1000 formulas from a few words to a few hundred tokens, using the macros.
const std::vector<std::u16string>& corpus() {
  static const std::vector<std::u16string> formulas = [] {
    // The last piece ends in a newline because a TeX comment runs to the end of its line; without
    // it, pieces appended later would be swallowed.
    const std::u16string pieces[] = {
        u"x^2 + y^2 = z^2 ",     u"\\frac{a+b}{c-d} ",       u"\\alpha\\beta\\gamma ",
        u"\\sum_{i=1}^{n} i^2 ", u"\\int_0^1 f(x)\\,dx ",    u"\\abs{x - y} ",
        u"\\pd{f}{x} ",          u"\\vec{v}\\cdot\\vec{w} ", u"\\norm{\\vec{u}} \\le 1 ",
        u"x \\in \\R ",          u"\\sqrt{b^2 - 4ac} ",      u"e^{i\\pi} + 1 = 0 % comment\n",
    };
    // The fixed seed and the plain % keep the corpus the same on each run, so timings can be
    // compared.
    std::mt19937 random(12345);
    std::vector<std::u16string> out;
    for (int i = 0; i < 1000; ++i) {
      // Every tenth formula has 1 to 40 pieces, the others 1 to 6. A random value of 85 gives 1 +
      // 85 % 40 = 6 pieces at i = 20, but 1 + 85 % 6 = 2 at i = 21.
      const int count = 1 + static_cast<int>(random() % (i % 10 == 0 ? 40 : 6));
      std::u16string f;
      for (int j = 0; j < count; ++j)
        f += pieces[random() % std::size(pieces)];
      out.push_back(std::move(f));
    }
    return out;
  }();
  return formulas;
}

// One iteration covers the whole corpus, which is built before the timed loop. The end token is
// not counted.
void BM_Tokenize(benchmark::State& state) {
  const auto& formulas = corpus();
  std::int64_t tokens = 0;
  for (auto _ : state) {
    for (const auto& f : formulas) {
      TexTokenizer tokenizer(f, true);
      while (true) {
        TexToken t = tokenizer.nextToken();
        if (t.isEof())
          break;
        ++tokens;
        benchmark::DoNotOptimize(t);
      }
    }
  }
  // The count spans all iterations and kIsRate divides it by the elapsed time: 10 million tokens
  // in 2 seconds show as 5 million per second.
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tokenize)->Unit(benchmark::kMillisecond);

// The macro bodies are prepared once outside the timing, but filling a fresh store for each
// formula is timed. Tokens are counted after expansion, so the rate is not directly comparable
// with BM_Tokenize.
void BM_Expand(benchmark::State& state) {
  const auto& formulas = corpus();
  std::vector<std::pair<std::u16string, MacroPtr>> macros;
  for (const auto& [name, body] : userMacros())
    macros.emplace_back(name, initTextMacro(body));
  const MathParserOptions options;
  std::int64_t tokens = 0;
  for (auto _ : state) {
    for (const auto& f : formulas) {
      MacroStore store;
      for (const auto& [name, macro] : macros)
        store.defineMacro(name, macro);
      TexTokenizer tokenizer(f, true);
      MacroExpander expander(tokenizer, store, options);
      // Opened after the user macros are defined, so they sit outside the scope that is popped
      // once the formula ends.
      store.pushMacroScope();
      while (true) {
        TexToken t = expander.takeExpandedToken();
        if (t.isEof())
          break;
        ++tokens;
        benchmark::DoNotOptimize(t);
      }
      store.popMacroScope();
    }
  }
  state.counters["tokens/s"] =
      benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Expand)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace karvex
