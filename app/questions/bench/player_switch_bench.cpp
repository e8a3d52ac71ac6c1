// The player screen offscreen over a 50-question test: going to the next question until the
// new question is laid out and painted, with stems, choices and explanations full of formulas
// beside the same test with plain words in their place. Counters: "switch_ms" (mean time per
// switch) and "rss_mib" (resident memory after the run). Targets: under 16 ms and 250 MiB.
// The math font is loaded before timing; a run that drew no text, or whose formulas were not
// laid out as formulas, fails.

#include <benchmark/benchmark.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

#include "app/content/view/rich_content_text.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/attempt_outbox.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/local_database_provider.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/questions/player/question_pane.h"
#include "app/ui/tests/paint_probe.h"
#include "math/render/font/embedded_math_fonts.h"
#include "math/render/math_font_registration.h"

namespace lumora {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "lumora_questions_bench";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  // Kept to the end of the process: destroyed among the static objects at exit, it would go
  // after parts of Qt it still uses.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

double residentMiB() {
  QFile statm(QStringLiteral("/proc/self/statm"));
  if (!statm.open(QIODevice::ReadOnly)) {
    return 0;
  }
  const QList<QByteArray> fields = statm.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096 / (1024.0 * 1024.0) : 0;
}

std::shared_ptr<const PracticeTest> testOf(bool formulas) {
  auto test = std::make_shared<PracticeTest>();
  test->id = formulas ? QStringLiteral("bench-formulas") : QStringLiteral("bench-plain");
  test->title = QStringLiteral("Benchmark");
  test->subject = QStringLiteral("physics");
  for (int i = 0; i < 50; ++i) {
    PracticeQuestion q;
    q.id = QStringLiteral("b%1").arg(i);
    q.testId = test->id;
    q.points = 1;
    q.questionText = formulas
                         ? QStringLiteral(
                               "A body of mass \\(m = %1\\,\\text{kg}\\) moves with \\(v(t) = "
                               "\\frac{d}{dt}\\left(\\int_0^t a(\\tau)\\,d\\tau\\right)\\) and "
                               "\\(E = \\tfrac12 m v^2 + \\sum_{k=1}^{n} \\frac{q_k^2}{2C_k}\\). "
                               "Find \\(\\sqrt{\\frac{2E}{m}}\\).")
                               .arg(i + 2)
                         : QStringLiteral(
                               "A body of mass %1 kilograms moves with a speed that is the "
                               "rate of change of the integral of its acceleration and an "
                               "energy that adds the kinetic and the stored terms. Find the "
                               "speed from the energy and the mass.")
                               .arg(i + 2);
    q.explanation = formulas ? QStringLiteral(
                                   "\\[v = \\sqrt{\\frac{2E}{m}} = \\frac{\\sqrt{2E}}"
                                   "{\\sqrt{m}}\\] since \\(E = \\tfrac12 m v^2\\).")
                             : QStringLiteral(
                                   "The speed is the square root of twice the energy "
                                   "over the mass, since the energy is half the mass "
                                   "times the speed squared.");
    for (int c = 0; c < 4; ++c) {
      AnswerChoice choice;
      choice.id = q.id + QChar(u'a' + c);
      choice.choiceText =
          formulas
              ? QStringLiteral("\\(\\frac{%1}{\\sqrt{%2}}\\,\\text{m/s}\\)").arg(c + 1).arg(i + 3)
              : QStringLiteral("%1 over the root of %2 metres a second").arg(c + 1).arg(i + 3);
      choice.isRight = c == 0;
      q.choices.push_back(choice);
    }
    test->questions.push_back(q);
  }
  return test;
}

// A scope over a temporary folder with an offline backend (the handed-over test needs none).
struct BenchScope {
  BenchScope() : folders(Folders::under(root.path())) {
    QDir().mkpath(folders.documents);
    QDir().mkpath(folders.applicationSupport);
    auto clock = std::make_shared<FakeClock>();
    auto api = std::make_shared<ApiClient>(
        [](QString, BackendJson) -> QCoro::Task<BackendJson> { co_return BackendJson(); }, clock);
    auto backend = std::make_shared<AttemptOutboxBackend>();
    backend->api = api;
    backend->currentUserId = [] { return std::optional<QString>(QStringLiteral("bench")); };
    backend->onFlushed = [] {};
    scope = std::make_unique<ProviderScope>(std::vector<ProviderOverride>{
        foldersProvider.overrideWith(std::make_shared<Folders>(folders)),
        clockProvider.overrideWith(clock),
        secureStorageProvider.overrideWith(std::make_shared<InMemorySecureStorage>()),
        apiClientProvider.overrideWith(api),
        connectivityMonitorProvider.overrideWith(std::shared_ptr<ConnectivityMonitor>()),
        attemptOutboxBackendProvider.overrideWith(backend)});
  }
  ~BenchScope() {
    if (scope->exists(attemptOutboxProvider)) {
      auto outbox = scope->read(attemptOutboxProvider);
      outbox->disposeAttemptOutbox();
      waitForTask(outbox->waitForFlush());
    }
    if (scope->exists(localDatabaseProvider)) {
      waitForTask(scope->read(localDatabaseProvider)->close());
    }
  }
  QTemporaryDir root;
  Folders folders;
  std::unique_ptr<ProviderScope> scope;
};

void settle(QWidget& w) {
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  w.repaint();
}

// Runs the event loop until the default math font has loaded (its rebuild runs on a worker).
bool waitForMathFont() {
  const auto registration = karvex::mathFontRegistrationOf(karvex::defaultMathFontFace());
  QElapsedTimer timer;
  timer.start();
  while (!registration->loadDone.isFinished() && timer.elapsed() < 60000) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return registration->loaded;
}

// How many formulas the shown question's content views hold (their accessible children).
int formulasShown(QWidget& screen) {
  int count = 0;
  for (RichContentText* text : screen.findChildren<RichContentText*>()) {
    if (!text->isVisibleTo(&screen)) {
      continue;
    }
    for (QWidget* view : text->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
      if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view)) {
        count += iface->childCount();
      }
    }
  }
  return count;
}

// Why the run did not measure what it names; empty when it did.
QString faultOf(QWidget& screen, bool formulas) {
  const test::PaintCounts counts =
      test::countPaint(screen.size(), [&](QPainter& p) { screen.render(&p); });
  if (counts.textItems == 0) {
    return QStringLiteral("no text drawn");
  }
  const int shown = formulasShown(screen);
  if (formulas && shown == 0) {
    return QStringLiteral("no formula laid out");
  }
  if (!formulas && shown > 0) {
    return QStringLiteral("a formula among the plain words");
  }
  return {};
}

void runSwitches(benchmark::State& state, bool formulas) {
  application();
  BenchScope bench;
  TestPlayerArgs args;
  args.testId = testOf(formulas)->id;
  args.initialTest.ptr = testOf(formulas);
  auto controller = bench.scope->notifier(testSessionControllerProvider(args));
  PracticeTestPlayerScreen screen(args, std::nullopt, controller, nullptr);
  screen.resize(900, 900);
  screen.show();
  waitForTask(controller->openTestSession(args, std::nullopt));
  // Every question laid out once first.
  for (int i = 0; i < 50; ++i) {
    waitForTask(controller->goToQuestion(i));
    settle(screen);
  }
  if (!waitForMathFont()) {
    state.SkipWithError("the math font did not load");
    return;
  }
  waitForTask(controller->goToQuestion(0));
  settle(screen);
  QElapsedTimer timer;
  std::int64_t switches = 0;
  double totalMs = 0;
  for (auto _ : state) {
    if (controller->state().currentIndex >= 49) {
      state.PauseTiming();
      waitForTask(controller->goToQuestion(0));
      settle(screen);
      state.ResumeTiming();
    }
    timer.start();
    waitForTask(controller->goToNextQuestion());
    settle(screen);
    totalMs += timer.nsecsElapsed() / 1e6;
    ++switches;
  }
  // Checked after timing: asking for the formulas' accessibility nodes keeps them up to date
  // from then on.
  if (const QString fault = faultOf(screen, formulas); !fault.isEmpty()) {
    state.SkipWithError(fault.toStdString().c_str());
    return;
  }
  state.counters["switch_ms"] = switches ? totalMs / double(switches) : 0;
  state.counters["rss_mib"] = residentMiB();
}

void BM_PlayerSwitchFormulas(benchmark::State& state) {
  runSwitches(state, true);
}
void BM_PlayerSwitchPlain(benchmark::State& state) {
  runSwitches(state, false);
}
BENCHMARK(BM_PlayerSwitchFormulas)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerSwitchPlain)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lumora
