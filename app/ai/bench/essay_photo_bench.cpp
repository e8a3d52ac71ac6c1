// Preparing a 12-megapixel photo for an essay answer: the longest gap between two turns of
// the UI thread's event loop while the optimiser runs (it works off the UI thread, so the gap
// should stay under 50 ms), beside the optimiser's own time and a bare decode, scale and
// encode of the same file in the same run.

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>

#include "app/ai/essays/essay_photo_optimizer.h"

namespace {

using namespace lumora::essays;

void ensureApplication() {
  static QCoreApplication* app = [] {
    static int argc = 1;
    static char name[] = "lumora_ai_bench";
    static char* argv[] = {name, nullptr};
    return new QCoreApplication(argc, argv);
  }();
  Q_UNUSED(app);
}

// A 4000 x 3000 JPEG with some texture, as a phone camera writes it.
const QByteArray& photo() {
  static const QByteArray bytes = [] {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator random(12);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grain = int(random.bounded(24));
        line[x] = qRgb((x / 16 + grain) & 255, (y / 12 + grain) & 255, (x + y) / 28 & 255);
      }
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(92);
    writer.write(image);
    return out;
  }();
  return bytes;
}

// The UI thread turns its event loop (a zero-delay timer re-armed each turn) while the
// optimiser runs; the counter is the longest gap between two turns.
void BM_LongestEventLoopGapWhilePreparing(benchmark::State& state) {
  ensureApplication();
  const QByteArray& bytes = photo();
  double worstMs = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QElapsedTimer sinceTurn;
    double longest = 0;
    bool done = false;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
      longest = std::max(longest, sinceTurn.nsecsElapsed() / 1e6);
      sinceTurn.restart();
    });
    auto run = [&]() -> QCoro::Task<void> {
      PreparedEssayPhoto prepared =
          co_await optimizeEssayPhotoIfLarge(bytes, QStringLiteral("IMG_0001.JPG"));
      benchmark::DoNotOptimize(prepared.bytes.size());
      done = true;
      loop.quit();
    };
    sinceTurn.start();
    ticker.start();
    auto running = run();
    if (!done) {
      loop.exec();
    }
    ticker.stop();
    worstMs = std::max(worstMs, longest);
  }
  state.counters["longest_gap_ms"] = worstMs;
}
BENCHMARK(BM_LongestEventLoopGapWhilePreparing)->Unit(benchmark::kMillisecond)->UseRealTime();

// The optimiser alone, on the calling thread.
void BM_OptimizeEssayPhoto(benchmark::State& state) {
  ensureApplication();
  const QByteArray& bytes = photo();
  for (auto _ : state) {
    PreparedEssayPhoto prepared = optimizeEssayPhoto({bytes, QStringLiteral("IMG_0001.JPG")});
    benchmark::DoNotOptimize(prepared.bytes.data());
  }
}
BENCHMARK(BM_OptimizeEssayPhoto)->Unit(benchmark::kMillisecond);

// The same file decoded, scaled to 1600 and encoded at 82 with no other step.
void BM_BareDecodeScaleEncode(benchmark::State& state) {
  ensureApplication();
  const QByteArray& bytes = photo();
  for (auto _ : state) {
    QImage image = QImage::fromData(bytes);
    image = image.scaled(1600, 1200, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(82);
    writer.write(image);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_BareDecodeScaleEncode)->Unit(benchmark::kMillisecond);

}  // namespace
