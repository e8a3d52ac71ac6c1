// A formula of 10,000 distinct undefined control sequences against one of 10,000 known
// commands. Target: the undefined names parse in under 50 ms in a release build, and at most a
// few times the known ones (their "did you mean" hints stay cheap).
#include <benchmark/benchmark.h>

#include <string>

#include "math/parser/math_parser.h"

namespace {

constexpr int kNames = 10000;

// "\qzx" and a distinct tail of letters for each index.
std::u16string undefinedNames() {
  std::u16string source;
  for (int i = 0; i < kNames; ++i) {
    source += u"\\qzx";
    for (int n = i;; n /= 26) {
      source.push_back(static_cast<char16_t>(u'a' + n % 26));
      if (n < 26)
        break;
    }
    source += u' ';
  }
  return source;
}

std::u16string knownCommands() {
  static const char16_t* const kCommands[] = {u"\\alpha", u"\\beta", u"\\leq",   u"\\infty",
                                              u"\\cdot",  u"\\pm",   u"\\Gamma", u"\\to"};
  std::u16string source;
  for (int i = 0; i < kNames; ++i) {
    source += kCommands[i % 8];
    source += u' ';
  }
  return source;
}

void runSource(benchmark::State& state, const std::u16string& source) {
  for (auto _ : state) {
    karvex::MathParseResult result = karvex::parseMath(source);
    benchmark::DoNotOptimize(result.root);
  }
  state.counters["chars"] = static_cast<double>(source.size());
}

void BM_ParseUndefinedNames(benchmark::State& state) {
  runSource(state, undefinedNames());
}
BENCHMARK(BM_ParseUndefinedNames)->Unit(benchmark::kMillisecond);

void BM_ParseKnownCommands(benchmark::State& state) {
  runSource(state, knownCommands());
}
BENCHMARK(BM_ParseKnownCommands)->Unit(benchmark::kMillisecond);

}  // namespace
