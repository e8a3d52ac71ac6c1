// Lays out the school formulas of the parser benchmark: layout alone (parsed once outside
// the timed loop), parse plus layout, and parse alone, per formula, with a new typesetter
// per formula (no typeset cache) and a warm text measurer; and a wide paragraph cell.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "math/layout/math_typesetter.h"
#include "math/parser/bench/long_deep_formulas.h"
#include "math/parser/bench/school_formulas.h"
#include "math/render/font/embedded_math_fonts.h"

namespace {

using namespace karvex;

// Text of the corpus measured once; every unit 0.5 em wide.
class FixedTextBackend : public TextMeasureBackend {
 public:
  TextMetrics measureText(const std::u16string& text, const TextFontSpec&,
                          const MathTextFontFamilies&) override {
    // size() counts UTF-16 code units, so "word" comes out 2.0 wide and a surrogate pair counts as
    // two units. The font spec is ignored, which keeps widths the same on every machine.
    return TextMetrics{0.5 * static_cast<double>(text.size()), 0.7, 0.2};
  }
};

TextMeasurer& measurer() {
  // Built on the first call and then shared by every layout in the process, so text state kept in
  // the measurer outlives the short-lived typesetters.
  static TextMeasurer instance(MathTextFontFamilies{}, std::make_shared<FixedTextBackend>());
  return instance;
}

MathParserOptions viewOptions() {
  MathParserOptions options;
  options.strict = Strict::ignore;
  return options;
}

double layoutOnce(const std::shared_ptr<const MathParseResult>& parsed) {
  MathLayoutOptions options;
  options.displayMode = true;
  MathTypesetter typesetter(parsed, options, defaultMathFontFace(), measurer());
  // Returning a number from the finished box gives callers a value for DoNotOptimize, so the
  // layout cannot be dropped as unused work.
  return layoutFormula(typesetter).box.width;
}

std::vector<std::shared_ptr<const MathParseResult>> parsedCorpus() {
  std::vector<std::shared_ptr<const MathParseResult>> out;
  for (const auto& f : schoolFormulas(1000)) {
    out.push_back(std::make_shared<const MathParseResult>(parseMath(f, viewOptions())));
  }
  for (const auto& parsed : out)
    layoutOnce(parsed);  // warms fonts, metrics and text
  return out;
}

void perFormula(benchmark::State& state, std::size_t count) {
  // Needs the final iteration count, so callers run this after their timed loop.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  // The rate flag yields count * iterations / time and kInvert turns it over, so the counter holds
  // seconds per formula: 1,000 formulas in 20 ms per iteration give 0.02 / 1000 = 2e-5, which is
  // 20 us.
  state.counters["us_per_formula"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void BM_LayoutSchoolFormulas(benchmark::State& state) {
  const auto corpus = parsedCorpus();
  for (auto _ : state) {
    // One iteration covers the whole corpus; perFormula divides the corpus size out again.
    for (const auto& parsed : corpus)
      benchmark::DoNotOptimize(layoutOnce(parsed));
  }
  perFormula(state, corpus.size());
}
BENCHMARK(BM_LayoutSchoolFormulas)->Unit(benchmark::kMillisecond);

void BM_ParseAndLayoutSchoolFormulas(benchmark::State& state) {
  const auto corpus = schoolFormulas(1000);
  // Called only for its warming pass, and the result is dropped. Without it the first iteration
  // would also pay for the first use of fonts and text.
  parsedCorpus();
  for (auto _ : state) {
    for (const auto& f : corpus) {
      benchmark::DoNotOptimize(
          layoutOnce(std::make_shared<const MathParseResult>(parseMath(f, viewOptions()))));
    }
  }
  perFormula(state, corpus.size());
}
BENCHMARK(BM_ParseAndLayoutSchoolFormulas)->Unit(benchmark::kMillisecond);

void BM_ParseSchoolFormulasOnly(benchmark::State& state) {
  const auto corpus = schoolFormulas(1000);
  for (auto _ : state) {
    for (const auto& f : corpus) {
      // The result is destroyed at the end of each pass, so freeing the tree counts as part of the
      // parse time.
      MathParseResult result = parseMath(f, viewOptions());
      benchmark::DoNotOptimize(result.root);
    }
  }
  perFormula(state, corpus.size());
}
BENCHMARK(BM_ParseSchoolFormulasOnly)->Unit(benchmark::kMillisecond);

// A paragraph column 1,600 em wide holding 1,000 or 10,000 words of text, a word in
// \emph and a fraction every 100 words; parsed once, laid out per iteration.
void BM_LayoutWideParagraphCell(benchmark::State& state) {
  std::u16string tex = u"\\begin{array}{p{1600em}}";
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    // With 1,000 words this picks i = 50, 150, ... 950: ten emphasised words with a fraction among
    // 990 plain ones.
    tex += i % 100 == 50 ? u"\\emph{word} $\\frac{a}{b}$ " : u"words ";
  }
  tex += u"\\end{array}";
  const auto parsed = std::make_shared<const MathParseResult>(parseMath(tex, viewOptions()));
  for (auto _ : state)
    benchmark::DoNotOptimize(layoutOnce(parsed));
  // Items are words here, not formulas, so the two arguments can be compared by their rate.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayoutWideParagraphCell)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The three phases in one run, with their ratios to parsing alone.
void BM_LayoutBreakdown(benchmark::State& state) {
  const auto corpus = schoolFormulas(1000);
  // Parses the same schoolFormulas(1000) corpus and lays it out once, so all three phases below
  // start warm and work on equal input.
  const auto parsed = parsedCorpus();
  using Clock = std::chrono::steady_clock;
  double parse = 0, layout = 0, both = 0;
  for (auto _ : state) {
    // Neighbouring phases share a clock reading: mid ends the parse phase and starts the layout
    // phase, so no work falls between them.
    auto start = Clock::now();
    for (const auto& f : corpus) {
      MathParseResult result = parseMath(f, viewOptions());
      benchmark::DoNotOptimize(result.root);
    }
    auto mid = Clock::now();
    for (const auto& p : parsed)
      benchmark::DoNotOptimize(layoutOnce(p));
    auto end = Clock::now();
    for (const auto& f : corpus) {
      benchmark::DoNotOptimize(
          layoutOnce(std::make_shared<const MathParseResult>(parseMath(f, viewOptions()))));
    }
    auto last = Clock::now();
    parse += std::chrono::duration<double, std::micro>(mid - start).count();
    layout += std::chrono::duration<double, std::micro>(end - mid).count();
    both += std::chrono::duration<double, std::micro>(last - end).count();
  }
  // The sums cover all iterations, so ten iterations over 1,000 formulas divide by 10,000. The
  // ratios further down need no such division, because n cancels out.
  const double n = static_cast<double>(state.iterations()) * static_cast<double>(corpus.size());
  state.counters["parse_us"] = parse / n;
  state.counters["layout_us"] = layout / n;
  state.counters["parse_layout_us"] = both / n;
  state.counters["layout_per_parse"] = layout / parse;
  state.counters["parse_layout_per_parse"] = both / parse;
}
BENCHMARK(BM_LayoutBreakdown)->Unit(benchmark::kMillisecond);

// Layout of a formula parsed once: a sum of 100, 1,000 or 10,000 terms.
void BM_LayoutTerms(benchmark::State& state) {
  const auto parsed = std::make_shared<const MathParseResult>(
      parseMath(termsFormula(static_cast<int>(state.range(0))), viewOptions()));
  // An untimed first layout takes the one-time costs out of the loop.
  benchmark::DoNotOptimize(layoutOnce(parsed));
  for (auto _ : state)
    benchmark::DoNotOptimize(layoutOnce(parsed));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LayoutTerms)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

// Layout of one construct nested 5, 50 or 100 levels deep (parsed once).
void BM_LayoutNested(benchmark::State& state) {
  // The first argument is cast straight to the enum, so the values 0 to 3 registered below must
  // stay in step with the enumerators of Nesting.
  const auto kind = static_cast<Nesting>(state.range(0));
  const auto depth = static_cast<int>(state.range(1));
  state.SetLabel(nestingName(kind));
  MathParserOptions options = viewOptions();
  // Kept well above the deepest case registered below, 100 levels, so that the limit does not cut
  // the formula short.
  options.maxNesting = 1000;
  const auto parsed =
      std::make_shared<const MathParseResult>(parseMath(nestedFormula(kind, depth), options));
  // A formula that failed to parse would still lay out, only much faster, and would give a
  // misleading time. Any diagnostic therefore counts as failure and ends the run before the loop.
  if (!parsed->root || parsed->root->items.empty() || !parsed->diagnostics.empty()) {
    state.SkipWithError("the formula did not parse");
    return;
  }
  benchmark::DoNotOptimize(layoutOnce(parsed));
  for (auto _ : state)
    benchmark::DoNotOptimize(layoutOnce(parsed));
}
// The product gives 4 * 3 = 12 runs, with the kind of nesting as the first argument and the depth
// as the second.
BENCHMARK(BM_LayoutNested)
    ->ArgsProduct({{0, 1, 2, 3}, {5, 50, 100}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
