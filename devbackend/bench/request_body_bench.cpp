// Reading request bodies with many object members: linear in their number.

#include <benchmark/benchmark.h>

#include <string>

#include "devbackend/dev_request.h"

namespace {

// A count of 2 gives {"k0":0,"k1":1}; the comma goes before each member but the first, and a count
// of 0 gives {}.
std::string objectWithKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i)
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  return text + "}";
}

void BM_ParseRequestBody(benchmark::State& state) {
  const std::string body = objectWithKeys(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto value = lumora::devbackend::parseRequestBody(body);
    benchmark::DoNotOptimize(value);
  }
  // The complexity is fitted against the number of members, not the bytes of the body.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseRequestBody)->RangeMultiplier(4)->Range(64, 10'000)->Complexity();

}  // namespace
