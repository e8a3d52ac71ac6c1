// A 6,000-character companion reply with formulas revealed by the chat's typewriter through the
// rich content view, offscreen: the mean and the worst time of one tick (the step, the new
// layout at the bubble's width and a paint), beside one full layout and paint of the final
// text in the same run. The worst tick should stay under 8 ms in a release build.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <memory>

#include "app/ai/yenna/yenna_chat_panel.h"
#include "app/content/view/rich_content_text.h"
#include "app/core/clock.h"
#include "app/ui/app_fonts.h"
#include "app/ui/app_theme.h"

namespace {

using lumora::FakeClock;
using lumora::RichContentText;
using lumora::yenna::YennaTypewriterText;

constexpr int kWidth = 284;  // the text's width inside a 312-pixel bubble

void ensureApplication() {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
      qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "lumora_yenna_bench";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    lumora::registerAppFonts();
    return a;
  }();
  Q_UNUSED(app);
}

const QString& reply() {
  static const QString text = [] {
    // The formulas stand between \( \) and \[ \], which the view typesets.
    const QString paragraph = QStringLiteral(
        "A stone dropped from rest falls a distance \\(d = \\frac{1}{2} g t^2\\), so its speed "
        "grows as \\(v = g t\\). With \\(g \\approx 9.8\\,\\mathrm{m/s^2}\\):\n\n"
        "\\[E_k = \\frac{1}{2} m v^2 = m g h, \\qquad \\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}\\]\n\n"
        "- **Energy** is kept: \\(\\Delta E_p + \\Delta E_k = 0\\).\n"
        "- Air drag adds \\(F = \\tfrac{1}{2} \\rho C_d A v^2\\).\n\n");
    QString all;
    while (all.size() < 6000) {
      all += paragraph;
    }
    all.truncate(6000);
    return all;
  }();
  return text;
}

// A new layout at the bubble's width and a paint. The canvas grows outside the timed part,
// as a window's backing store does not grow with its content.
double layoutAndPaint(QWidget* view, QImage& canvas) {
  QElapsedTimer timer;
  timer.start();
  const int h = std::max(1, view->heightForWidth(kWidth));
  view->resize(kWidth, h);
  const double layout = timer.nsecsElapsed() / 1e6;
  if (canvas.height() < h) {
    canvas = QImage(kWidth, h, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
  }
  timer.restart();
  QPainter painter(&canvas);
  view->render(&painter);
  painter.end();
  return layout + timer.nsecsElapsed() / 1e6;
}

void BM_TypewriterTickBesideFullLayout(benchmark::State& state) {
  ensureApplication();
  const lumora::AppTheme theme = lumora::buildLightTheme(QLocale(QStringLiteral("en")));
  const lumora::TextStyle style = theme.textTheme.bodyMedium;
  double worst = 0;
  double total = 0;
  long ticks = 0;
  double full = 0;
  {
    // The app has drawn text and formulas before a reply comes: loading their fonts is no
    // tick.
    QWidget host;
    lumora::setAppTheme(&host, theme);
    QImage canvas(kWidth, 64, QImage::Format_ARGB32_Premultiplied);
    layoutAndPaint(
        new RichContentText(QStringLiteral("Some **words** and \\(x\\) first."), style, &host),
        canvas);
  }
  for (auto _ : state) {
    auto clock = std::make_shared<FakeClock>();
    QWidget host;
    lumora::setAppTheme(&host, theme);
    QImage canvas(kWidth, 64, QImage::Format_ARGB32_Premultiplied);
    auto* view = new YennaTypewriterText({reply(), true, false, false}, clock, style, &host);
    while (view->tickerActive()) {
      QElapsedTimer timer;
      timer.start();
      clock->advance(YennaTypewriterText::kTickMs);
      const double step = timer.nsecsElapsed() / 1e6;
      const double ms = step + layoutAndPaint(view, canvas);
      worst = std::max(worst, ms);
      total += ms;
      ++ticks;
    }
    auto* whole = new RichContentText(reply(), style, &host);
    full = std::max(full, layoutAndPaint(whole, canvas));
    benchmark::DoNotOptimize(view->revealedCount());
  }
  state.counters["ticks"] = double(ticks) / std::max<double>(1, state.iterations());
  state.counters["mean_tick_ms"] = ticks ? total / double(ticks) : 0;
  state.counters["worst_tick_ms"] = worst;
  state.counters["full_layout_ms"] = full;
}
BENCHMARK(BM_TypewriterTickBesideFullLayout)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
