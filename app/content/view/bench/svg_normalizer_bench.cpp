// The SVG normaliser on a 1 MiB drawing with nested SVG images and scaled text groups.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>

#include "app/content/view/svg_normalizer.h"

namespace {

// Appends elements until the text reaches 1 MiB, so the result is slightly longer than that. One
// element in three is an image with the same embedded SVG; the others are a scaled text group
// followed by a path. Numbers repeat after 700 elements.
QByteArray megabyteDrawing() {
  const QByteArray inner =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><defs><linearGradient "
      "id=\"g\"/></defs><rect id=\"r\" width=\"10\" height=\"10\" fill=\"url(#g)\"/></svg>";
  const QByteArray uri = "data:image/svg+xml;base64," + inner.toBase64();
  QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"800\" height=\"600\">";
  for (int i = 0; svg.size() < 1024 * 1024; ++i) {
    const QByteArray n = QByteArray::number(i % 700);
    if (i % 3 == 0) {
      svg += "<image x=\"" + n + "\" y=\"5\" width=\"20\" height=\"40\" href=\"" + uri + "\"/>";
    } else {
      svg += "<g transform=\"scale(1.5)\" font-size=\"7\"><text x=\"" + n + " " + n +
             "\" y=\"20.5\">label " + n + "</text></g><path d=\"M0 0L" + n + " 10\"/>";
    }
  }
  svg += "</svg>";
  return svg;
}

void BM_SvgNormalizerNestedImages(benchmark::State& state) {
  const QByteArray base = megabyteDrawing();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A new text each round, so the normaliser's cache does not answer.
    QByteArray svg = base;
    // XML allows a comment after the root element, so the changed text is still well formed.
    svg.append("<!--" + QByteArray::number(++round) + "-->");
    state.ResumeTiming();
    benchmark::DoNotOptimize(velmark::normalizeSvgBytes(svg));
  }
  // Counts the drawing alone, without the few bytes of the appended comment.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * base.size());
}
BENCHMARK(BM_SvgNormalizerNestedImages)->Unit(benchmark::kMillisecond);

}  // namespace
