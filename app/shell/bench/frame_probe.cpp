// Starts either an empty window or the shell, signed in, and prints the time from process start
// to the first frame in microseconds. Given the monotonic clock's reading (microseconds) just
// before it was spawned, it counts from then; else from the start time in /proc, which is
// only as fine as the kernel's clock tick.

#include <QApplication>
#include <QDateTime>
#include <QEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/shell/app_window.h"
#include "app/shell/auth_gateway.h"
#include "app/ui/app_fonts.h"

namespace {

// Process start time from /proc, as microseconds since the epoch.
long long processStartMicros() {
  std::ifstream stat("/proc/self/stat");
  std::string s((std::istreambuf_iterator<char>(stat)), {});
  const auto close = s.rfind(')');
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  unsigned long long start = 0;
  for (int i = 3; i <= 22 && rest >> field; ++i) {
    if (i == 22)
      start = std::stoull(field);
  }
  std::ifstream uptime("/proc/uptime");
  double up = 0;
  uptime >> up;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  const long long now = QDateTime::currentMSecsSinceEpoch() * 1000;
  return now - static_cast<long long>((up - start / ticks) * 1e6);
}

class FrameWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint && !done) {
      done = true;
      QTimer::singleShot(0, [] {
        std::printf("%lld\n", nowMicros() - startMicros);
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return false;
  }
  bool done = false;
  static inline long long startMicros = 0;
  // The monotonic clock, or the wall clock when counting from the start time in /proc.
  static inline bool monotonic = false;
  static long long nowMicros() {
    if (!monotonic) {
      return QDateTime::currentMSecsSinceEpoch() * 1000;
    }
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
  }
};

}  // namespace

#include <unistd.h>
#include <sstream>

int main(int argc, char** argv) {
  if (argc > 2) {
    FrameWatch::monotonic = true;
    FrameWatch::startMicros = std::atoll(argv[2]);
  } else {
    FrameWatch::startMicros = processStartMicros();
  }
  const bool shell = argc > 1 && std::strcmp(argv[1], "shell") == 0;
  if (shell) {
    // As the application's entry does.
    lumora::loadFontConfigurationInBackground();
  }
  QApplication app(argc, argv);
  FrameWatch watch;
  QTemporaryDir dir;
  if (!shell) {
    QWidget w;
    w.installEventFilter(&watch);
    w.setGeometry(10, 10, 1280, 720);
    w.show();
    return app.exec();
  }
  lumora::ProviderScope scope({lumora::preferencesStoreProvider.overrideWith(
      std::make_shared<lumora::PreferencesStore>(dir.filePath(QStringLiteral("p.json"))))});
  auto auth = std::make_shared<lumora::ManualAuthGateway>();
  auth->set({lumora::AuthGateStatus::authenticated, true, false, QStringLiteral("a@b.c")});
  lumora::AppWindow w(scope, auth);
  w.installEventFilter(&watch);
  w.setGeometry(10, 10, 1280, 720);
  w.show();
  return app.exec();
}
