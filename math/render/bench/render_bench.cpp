// Painting a laid-out school formula into an image: the recorded picture replayed, the first
// paint that records it, and the layout of the formula, in one run. Long formulas (100 to
// 10,000 terms) laid out and painted the first time, and deep ones (5 to 100 levels) painted
// again.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "math/layout/typeset_cache.h"
#include "math/parser/bench/long_deep_formulas.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"
#include "math/render/math_painter.h"
#include "math/render/math_render_box.h"
#include "math/render/math_view.h"

namespace karvex {

// The recorded picture of a box, to check what a benchmark drew.
struct MathPaintAccess {
  static const RecordedPicture* picture(const MathRenderBox& box) { return box.picture_.get(); }
};

}  // namespace karvex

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

// The formula through the view, as the app lays it out, with the math font loaded.
Laid laidOutThroughView(const std::u16string& source) {
  app();
  MathView view;
  view.source = source;
  view.parserOptions.maxNesting = 1000;  // the deepest formulas nest past the default
  MathViewState state;
  state.insert(view, {});
  const auto leaf = std::get<MathRenderLeaf>(state.build(view, {}));
  if (!leaf.parseResult || !leaf.parseResult->diagnostics.empty())
    throw std::runtime_error("the formula did not parse");
  const auto registration = mathFontRegistrationOf(defaultMathFontFace());
  QElapsedTimer timer;
  timer.start();
  while (!registration->loadDone.isFinished() && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return Laid{leaf.parseResult, leaf.typesetResult};
}

const Laid& laidOut() {
  static const Laid laid = laidOutThroughView(kFormula);
  return laid;
}

std::unique_ptr<MathRenderBox> newBox(const Laid& laid) {
  auto box = std::make_unique<MathRenderBox>(
      std::map<std::u16string, MathColor>{}, false, QColor(Qt::black), laid.result,
      textFontSetFor({}), 1, 24, nullptr, laid.parse, QColor::fromRgba(kDefaultMathSelectionColor));
  box->layout(MathConstraints{});
  return box;
}

std::unique_ptr<MathRenderBox> newBox() {
  return newBox(laidOut());
}

// An image as large as the box, up to 4,096 pixels a side.
QImage imageFor(const MathRenderBox& box) {
  const auto side = [](double pixels) { return std::clamp(static_cast<int>(pixels) + 2, 1, 4096); };
  QImage image(side(box.size().width()), side(box.size().height()),
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// Whether the recorded picture drew the formula's glyphs (through the font or as outlines).
bool drewGlyphs(const MathRenderBox& box) {
  const RecordedPicture* picture = MathPaintAccess::picture(box);
  if (!picture)
    return false;
  const auto& kinds = picture->kinds();
  return std::any_of(kinds.begin(), kinds.end(), [](const char* kind) {
    return std::string_view(kind) == "glyphRun" || std::string_view(kind) == "fillPath";
  });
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

// A sum of 100, 1,000 or 10,000 terms (parsed once): typeset, the box laid out and painted
// the first time (recording its picture).
void BM_FirstLayoutAndPaintTerms(benchmark::State& state) {
  const Laid laid = laidOutThroughView(termsFormula(static_cast<int>(state.range(0))));
  MathLayoutOptions options;
  options.displayMode = true;
  QImage image = imageFor(*newBox(laid));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  bool drew = true;
  for (auto _ : state) {
    MathTypesetter typesetter(laid.parse, options, defaultMathFontFace(),
                              textMeasurerFor(MathTextFontFamilies{}));
    const Laid fresh{laid.parse, layoutFormula(typesetter)};
    const auto box = newBox(fresh);
    box->paint(painter, QPointF(0, 0));
    drew = drew && box->pictureRecordCount() == 1 && drewGlyphs(*box);
  }
  if (!drew)
    state.SkipWithError("the formula was not drawn");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FirstLayoutAndPaintTerms)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

// One construct nested 5, 50 or 100 levels deep, painted again from its recorded picture.
void BM_RepaintNested(benchmark::State& state) {
  const auto kind = static_cast<Nesting>(state.range(0));
  state.SetLabel(nestingName(kind));
  const auto box =
      newBox(laidOutThroughView(nestedFormula(kind, static_cast<int>(state.range(1)))));
  QImage image = imageFor(*box);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  box->paint(painter, QPointF(0, 0));  // records
  for (auto _ : state)
    box->paint(painter, QPointF(0, 0));
  if (box->pictureRecordCount() != 1 || !drewGlyphs(*box))
    state.SkipWithError("the formula was not drawn from one recording");
}
BENCHMARK(BM_RepaintNested)
    ->ArgsProduct({{0, 1, 2, 3}, {5, 50, 100}})
    ->Unit(benchmark::kMicrosecond);

// The same formulas painted the first time (the picture recorded).
void BM_FirstPaintNested(benchmark::State& state) {
  const auto kind = static_cast<Nesting>(state.range(0));
  state.SetLabel(nestingName(kind));
  const Laid laid = laidOutThroughView(nestedFormula(kind, static_cast<int>(state.range(1))));
  QImage image = imageFor(*newBox(laid));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  bool drew = true;
  for (auto _ : state) {
    const auto box = newBox(laid);
    box->paint(painter, QPointF(0, 0));
    drew = drew && drewGlyphs(*box);
  }
  if (!drew)
    state.SkipWithError("the formula was not drawn");
}
BENCHMARK(BM_FirstPaintNested)
    ->ArgsProduct({{0, 1, 2, 3}, {5, 50, 100}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
