// Parses chemistry and siunitx commands beside their written-out replacements; reports the time per
// command. Target: a command takes at most twice as long as its written-out replacement.
#include <benchmark/benchmark.h>

#include <string>

#include "math/front/formula_expansion.h"
#include "math/packages/argument_spec_macro.h"
#include "math/parser/math_parser.h"

namespace {

// The benchmarks pick an entry by index, so the DenseRange bounds at the end must match this
// array: four entries, indices 0 to 3.
const char16_t* const kCommands[] = {u"\\ce{2H2 + O2 -> 2H2O}", u"\\pu{1.2e3 kJ // mol}",
                                     u"\\SI{1.23(4)e5}{\\kilo\\metre\\per\\second}",
                                     u"\\num[round-mode=figures,round-precision=3]{12345.678}"};

// Expands the formula with the parser's own tables and joins the tokens back into text, so parsing
// the result measures the same content without the package commands.
std::u16string writtenOut(const std::u16string& formula) {
  const karvex::MathParserOptions options;
  return karvex::argumentText(
      karvex::expandFormula(formula, options, karvex::parserExpansionTables(options)).tokens);
}

void parse(benchmark::State& state, const std::u16string& formula) {
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(formula);
    benchmark::DoNotOptimize(result.root);
  }
  // Each formula is one command, so the inverted iteration rate is the time per command.
  state.counters["per_command"] = benchmark::Counter(
      1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ChemistryCommand(benchmark::State& state) {
  parse(state, kCommands[state.range(0)]);
}

void BM_ChemistryWrittenOut(benchmark::State& state) {
  // The expansion happens while the argument is evaluated, before the timed loop starts.
  parse(state, writtenOut(kCommands[state.range(0)]));
}

}  // namespace

BENCHMARK(BM_ChemistryCommand)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChemistryWrittenOut)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
