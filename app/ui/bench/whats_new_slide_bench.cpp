// One full frame of a What's New slide (backdrop, the fading previous scene and the entering
// scene) at the two sizes the announcement uses, beside the backdrop alone in the same run.
// Compare the time of a full frame with its backdrop's at the same size.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "app/ui/app_fonts.h"
#include "app/ui/illustrations/whats_new_slide_painter.h"

namespace {

using namespace lumora;

void ensureApplication() {
  static QGuiApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "lumora_ui_bench";
    static char* argv[] = {name, nullptr};
    auto* a = new QGuiApplication(argc, argv);
    registerAppFonts();
    return a;
  }();
  Q_UNUSED(app);
}

// Sizes of the wide (270 by 210) and compact (480 by 142) illustration.
QSize sizeOf(const benchmark::State& state) {
  return QSize(int(state.range(0)), int(state.range(1)));
}

void BM_SlideFrame(benchmark::State& state) {
  ensureApplication();
  const QSize size = sizeOf(state);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  WhatsNewSlidePainter painter;
  painter.kind = WhatsNewSlideKind::rubricGrading;
  painter.previous = WhatsNewSlideKind::essayInput;
  double phase = 0;
  for (auto _ : state) {
    // Mid cross-fade, so both scenes are drawn; the phase moves every frame.
    painter.transition = 0.4;
    painter.entrance = 0.2;
    painter.phase = phase;
    phase += 1.0 / 60;
    image.fill(Qt::transparent);
    QPainter p(&image);
    painter.paint(p, QSizeF(size));
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_SlideFrame)->Args({270, 210})->Args({480, 142})->Unit(benchmark::kMicrosecond);

void BM_SlideBackdrop(benchmark::State& state) {
  ensureApplication();
  const QSize size = sizeOf(state);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  double phase = 0;
  for (auto _ : state) {
    phase += 1.0 / 60;
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    WhatsNewSlidePainter::paintBackdrop(p, QSizeF(size), WhatsNewSlideKind::rubricGrading, phase);
    p.end();
    benchmark::DoNotOptimize(image.constBits());
  }
}
BENCHMARK(BM_SlideBackdrop)->Args({270, 210})->Args({480, 142})->Unit(benchmark::kMicrosecond);

}  // namespace
