#include <benchmark/benchmark.h>

#include "math/render/font/embedded_math_fonts.h"
#include "math/render/font/math_font_face.h"

namespace karvex {
namespace {

// Load Latin Modern Math from its embedded bytes and read the outline of every glyph.
void BM_LoadFaceAndReadAllOutlines(benchmark::State& state) {
  std::int64_t glyphs = 0;
  for (auto _ : state) {
    auto face = mathFaceFromBytes(defaultMathFontBytes());
    OpenTypeFont& font = face->font();
    const int count = font.numGlyphs();
    for (int g = 0; g < count; ++g) {
      benchmark::DoNotOptimize(outlineBounds(font.cachedGlyphOutline(g)));
    }
    glyphs += count;
  }
  state.counters["glyphs/s"] =
      benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadFaceAndReadAllOutlines)->Unit(benchmark::kMillisecond);

// Metrics of every glyph (outline, bounds, MATH italics and accents) on a fresh face.
void BM_AllGlyphMetrics(benchmark::State& state) {
  for (auto _ : state) {
    auto face = mathFaceFromBytes(defaultMathFontBytes());
    const int count = face->font().numGlyphs();
    for (int g = 0; g < count; ++g) {
      benchmark::DoNotOptimize(face->cachedGlyphMetrics(g));
    }
  }
}
BENCHMARK(BM_AllGlyphMetrics)->Unit(benchmark::kMillisecond);

void BM_CmapLookups(benchmark::State& state) {
  MathFontFace& face = defaultMathFontFace();
  face.faceGlyphId('x');
  std::uint32_t cp = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(face.faceGlyphId(0x20 + (cp++ & 0x3FFF)));
  }
}
BENCHMARK(BM_CmapLookups);

}  // namespace
}  // namespace karvex
