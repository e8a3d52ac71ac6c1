// Painting a laid-out school formula into an image: the recorded picture replayed, the first
// paint that records it, and the layout of the formula, in one run.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "math/layout/typeset_cache.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_render_box.h"
#include "math/render/math_view.h"

namespace {

using namespace karvex;

constexpr char16_t kFormula[] = u"x=\\frac{-b\\pm\\sqrt{b^2-4ac}}{2a}";

QGuiApplication& app() {
  static int argc = 1;
  static char name[] = "karvex_render_bench";
  static char* argv[] = {name, nullptr};
  static auto* instance = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  return *instance;
}

struct Laid {
  std::shared_ptr<const MathParseResult> parse;
  TypesetResult result;
};

const Laid& laidOut() {
  static const Laid laid = [] {
    app();
    MathView view;
    view.source = kFormula;
    MathViewState state;
    state.insert(view, {});
    const auto leaf = std::get<MathRenderLeaf>(state.build(view, {}));
    const auto registration = mathFontRegistrationOf(defaultMathFontFace());
    QElapsedTimer timer;
    timer.start();
    while (!registration->loadDone.isFinished() && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return Laid{leaf.parseResult, leaf.typesetResult};
  }();
  return laid;
}

std::unique_ptr<MathRenderBox> newBox() {
  auto box = std::make_unique<MathRenderBox>(std::map<std::u16string, MathColor>{}, false,
                                             QColor(Qt::black), laidOut().result,
                                             textFontSetFor({}), 1, 24, nullptr, laidOut().parse,
                                             QColor::fromRgba(kDefaultMathSelectionColor));
  box->layout(MathConstraints{});
  return box;
}

void BM_PaintReusedPicture(benchmark::State& state) {
  const auto box = newBox();
  QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  box->paint(painter, QPointF(0, 0));  // records
  for (auto _ : state)
    box->paint(painter, QPointF(0, 0));
  state.counters["records"] = box->pictureRecordCount();
}
BENCHMARK(BM_PaintReusedPicture)->Unit(benchmark::kMicrosecond);

void BM_PaintFirstRecording(benchmark::State& state) {
  QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  for (auto _ : state) {
    const auto box = newBox();
    box->paint(painter, QPointF(0, 0));
  }
}
BENCHMARK(BM_PaintFirstRecording)->Unit(benchmark::kMicrosecond);

void BM_LayoutFormula(benchmark::State& state) {
  const Laid& laid = laidOut();
  MathLayoutOptions options;
  options.displayMode = true;
  for (auto _ : state) {
    MathTypesetter typesetter(laid.parse, options, defaultMathFontFace(),
                              textMeasurerFor(MathTextFontFamilies{}));
    benchmark::DoNotOptimize(layoutFormula(typesetter).box.width);
  }
}
BENCHMARK(BM_LayoutFormula)->Unit(benchmark::kMicrosecond);

}  // namespace
