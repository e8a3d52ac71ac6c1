// Parses a formula of 200 physics and derivative commands beside the same formula written
// out as its replacement text; reports the time per command. Target: the commands take at
// most 1.5 times as long as the written-out text.
#include <benchmark/benchmark.h>

#include <string>

#include "math/front/formula_expansion.h"
#include "math/packages/argument_spec_macro.h"
#include "math/parser/math_parser.h"

namespace {

constexpr int kCommands = 200;

std::u16string packageFormula() {
  const char16_t* const commands[] = {u"\\pqty{x}", u"\\vb{F}", u"\\dv{f}{x}", u"\\odv[2]{f}{x}",
                                      u"\\abs[1]{x}"};
  std::u16string formula;
  for (int i = 0; i < kCommands; ++i) {
    if (i > 0)
      formula += u'+';
    formula += commands[i % 5];
  }
  return formula;
}

std::u16string writtenOut(const std::u16string& formula) {
  const karvex::MathParserOptions options;
  const karvex::FormulaExpansion expansion =
      karvex::expandFormula(formula, options, karvex::parserExpansionTables(options));
  return karvex::argumentText(expansion.tokens);
}

void parseEach(benchmark::State& state, const std::u16string& formula) {
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(formula);
    benchmark::DoNotOptimize(result.root);
  }
  state.counters["per_command"] = benchmark::Counter(
      kCommands, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PackageCommands(benchmark::State& state) {
  parseEach(state, packageFormula());
}

void BM_WrittenOutReplacement(benchmark::State& state) {
  parseEach(state, writtenOut(packageFormula()));
}

}  // namespace

BENCHMARK(BM_PackageCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrittenOutReplacement)->Unit(benchmark::kMicrosecond);
