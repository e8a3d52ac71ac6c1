// Package commands beside the same formulas written out as their replacement text, the
// first parse that builds the tables, and the known-name hints.
// - 200 physics and derivative commands, and 100 always-on extra commands: at most 1.5 times
//   the time of the written-out text.
// - The first parse builds the always-on, filtered and known-name tables: under 5 ms in a
//   release build (run it alone in a fresh process: --benchmark_filter=FirstParse).
// - 14,000 undefined control sequences in a 100,000-character formula beside as many plain
//   letters: under 100 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "math/front/formula_expansion.h"
#include "math/packages/argument_spec_macro.h"
#include "math/parser/math_parser.h"

namespace {

constexpr int kCommands = 200;
constexpr int kExtraCommands = 100;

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

void parseEach(benchmark::State& state, const std::u16string& formula, int count = kCommands) {
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(formula);
    benchmark::DoNotOptimize(result.root);
  }
  state.counters["per_command"] = benchmark::Counter(
      count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PackageCommands(benchmark::State& state) {
  parseEach(state, packageFormula());
}

void BM_WrittenOutReplacement(benchmark::State& state) {
  parseEach(state, writtenOut(packageFormula()));
}

std::u16string extraFormula() {
  const char16_t* const commands[] = {
      u"\\sfrac{1}{2}",         u"\\Acute{x}",   u"\\mupalpha",
      u"\\interval{a}{b}",      u"\\diff{f}{x}", u"\\tensor{T}{^a_b}",
      u"\\mathmakebox[2em]{y}", u"\\Span",       u"\\vv{v}",
      u"\\Aboxed{a&=b}"};
  std::u16string formula;
  for (int i = 0; i < kExtraCommands; ++i) {
    if (i > 0)
      formula += u'+';
    formula += commands[i % 10];
  }
  return formula;
}

// The first parse of the process builds every table; only that run is meaningful.
void BM_FirstParseBuildsTables(benchmark::State& state) {
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(u"\\relbar\\undefinedname");
    benchmark::DoNotOptimize(result.root);
  }
}

void BM_ExtraCommands(benchmark::State& state) {
  parseEach(state, extraFormula(), kExtraCommands);
}

void BM_ExtraCommandsWrittenOut(benchmark::State& state) {
  parseEach(state, writtenOut(extraFormula()), kExtraCommands);
}

// About 14,000 undefined names, a few distinct ones repeated.
std::u16string undefinedNames() {
  const char16_t* const names[] = {u"\\ketbraa ", u"\\alpah ", u"\\fooo ", u"\\barx "};
  std::u16string formula;
  for (int i = 0; formula.size() < 100000; ++i)
    formula += names[i % 4];
  return formula;
}

void BM_UndefinedNames(benchmark::State& state) {
  parseEach(state, undefinedNames(), 14000);
}

void BM_PlainLetters(benchmark::State& state) {
  parseEach(state, std::u16string(undefinedNames().size(), u'x'), 14000);
}

}  // namespace

BENCHMARK(BM_FirstParseBuildsTables)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrittenOutReplacement)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtraCommands)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExtraCommandsWrittenOut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndefinedNames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLetters)->Unit(benchmark::kMillisecond);
