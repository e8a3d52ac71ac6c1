// One clock tick of the exams list offscreen: 50 exam cards take the new time (statuses,
// badges and countdowns), are laid out and painted, beside a list of 50 plain labels whose
// texts change as often. Target: under 4 ms per tick.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <memory>

#include "app/core/clock.h"
#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/questions/exams/exam_time.h"
#include "app/questions/exams/exams_list_screen.h"

namespace lumora {
namespace {

// QApplication keeps references to argc and argv, so all of them are static and outlive this call.
// The first call constructs the application, and later calls return the same one.
QApplication& application() {
  static int argc = 1;
  static char name[] = "lumora_questions_bench";
  static char* argv[] = {name, nullptr};
  // A platform already set in the environment wins, and the choice must be made before
  // QApplication is constructed.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  static QApplication app(argc, argv);
  return app;
}

// Microseconds in one second, the unit of the times below.
constexpr std::int64_t kS = 1'000'000;

// The backend's answer for the exams request, with the six statuses taken in turn and all times
// relative to `now`.
ExamJson fiftyExams(std::int64_t now) {
  const char* statuses[] = {"upcoming",  "available",        "in_progress",
                            "submitted", "results_released", "closed"};
  ExamJson exams = ExamJson::array();
  for (int i = 0; i < 50; ++i) {
    // Only the "upcoming" exams start in the future, each at its own second: i = 0 in 60 s, i = 6
    // in 66 s, i = 48 in 108 s. The others started 600 s ago.
    const std::int64_t starts = now + (i % 6 == 0 ? (60 + i) * kS : -600 * kS);
    exams.push_back({{"id", i + 1},
                     {"title", "Exam Day " + std::to_string(i + 1)},
                     {"subject", "physics"},
                     {"starts_at", isoUtcText(UtcTime::fromMicros(starts)).toStdString()},
                     {"ends_at", isoUtcText(UtcTime::fromMicros(now + 3600 * kS)).toStdString()},
                     {"time_limit_seconds", 1200},
                     {"question_count", 20},
                     {"availability_status", statuses[i % 6]},
                     {"score_percent", 72.5},
                     {"rank", i + 1}});
  }
  return ExamJson{{"server_now", isoUtcText(UtcTime::fromMicros(now)).toStdString()},
                  {"exams", exams}};
}

// No event loop runs between ticks, so pending layout requests are delivered here; the painting
// then shows the new geometry, and the layout cost falls inside the timed loop.
void paintOffscreen(QWidget& widget, QImage& image) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QPainter painter(&image);
  widget.render(&painter);
}

void BM_ExamsListTick(benchmark::State& state) {
  application();
  auto clock = std::make_shared<FakeClock>(1'797'415'200'000);
  auto api = std::make_shared<ApiClient>(
      [clock](QString, BackendJson) -> QCoro::Task<BackendJson> {
        // Built from the same fake clock the screen uses, so the server's time and the local time
        // agree when the answer is made.
        co_return fiftyExams(clock->nowMicros());
      },
      clock);
  auto repository = std::make_shared<ExamRepository>(api, clock);
  ExamsListScreen screen(repository, clock, nullptr);
  screen.resize(760, 9000);
  // The answer reaches the screen through coroutines, so events are processed until loading ends;
  // timing must not start on a list without cards.
  while (screen.loading()) {
    QCoreApplication::processEvents();
  }
  QImage image(screen.size(), QImage::Format_ARGB32_Premultiplied);
  // The first layout and painting stay outside the timed loop, which then measures updates alone.
  paintOffscreen(screen, image);
  for (auto _ : state) {
    clock->advance(1000);
    paintOffscreen(screen, image);
  }
}
BENCHMARK(BM_ExamsListTick)->Unit(benchmark::kMillisecond);

// The baseline: the same page size and painting path, but with labels that hold nothing beyond
// their text.
void BM_PlainLabelsTick(benchmark::State& state) {
  application();
  QWidget page;
  auto* column = new QVBoxLayout(&page);
  std::vector<QLabel*> labels;
  for (int i = 0; i < 50; ++i) {
    labels.push_back(new QLabel(&page));
    column->addWidget(labels.back());
  }
  page.resize(760, 9000);
  QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
  int tick = 0;
  for (auto _ : state) {
    ++tick;
    for (std::size_t i = 0; i < labels.size(); ++i) {
      // Consecutive ticks differ modulo 60, so every label gets a new text each time. At tick 11
      // label 0 reads "00:11" and label 49 wraps to "00:00".
      labels[i]->setText(
          QStringLiteral("Starts in 00:%1").arg((tick + int(i)) % 60, 2, 10, QChar(u'0')));
    }
    paintOffscreen(page, image);
  }
}
BENCHMARK(BM_PlainLabelsTick)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumora
