// lumora-devbackend: the local backend for development and tests.
//   lumora-devbackend [--port N] [--data DIR] [--cert FILE] [--key FILE]
//                     [--token-lifetime SECONDS] [--demo-password TEXT]
//                     [--password-iterations N] [--test-procedures] [--updater-legacy]
//                     [--offer-update] [--rpc-reply-delay-ms N]
// Prints "lumora-devbackend listening on https://127.0.0.1:<port>" once it accepts requests.

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "devbackend/dev_server.h"

namespace {

// How long a stop waits for requests still running before the process ends anyway.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);
std::atomic<bool> served{false};

bool parseInt(const char* text, int low, int high, int& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!text[0] || *end || value < low || value > high)
    return false;
  out = static_cast<int>(value);
  return true;
}

int usage() {
  std::fprintf(stderr,
               "usage: lumora-devbackend [--port N] [--data DIR] [--cert FILE] [--key FILE] "
               "[--token-lifetime SECONDS] [--demo-password TEXT] [--password-iterations N] "
               "[--test-procedures] [--updater-legacy] [--offer-update] "
               "[--rpc-reply-delay-ms N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  lumora::devbackend::DevServerOptions options;
  options.dataDir = "devbackend-data";
  int port = 54321;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--port" && hasValue) {
      if (!parseInt(argv[++i], 0, 65535, port))
        return usage();
    } else if (arg == "--data" && hasValue) {
      options.dataDir = argv[++i];
    } else if (arg == "--cert" && hasValue) {
      options.certFile = argv[++i];
    } else if (arg == "--key" && hasValue) {
      options.keyFile = argv[++i];
    } else if (arg == "--token-lifetime" && hasValue) {
      if (!parseInt(argv[++i], 1, 86400 * 30, options.tokenLifetimeSeconds))
        return usage();
    } else if (arg == "--demo-password" && hasValue) {
      options.demoPassword = argv[++i];
      if (options.demoPassword.size() < 8)
        return usage();
    } else if (arg == "--password-iterations" && hasValue) {
      if (!parseInt(argv[++i], 1000, 10'000'000, options.passwordIterations))
        return usage();
    } else if (arg == "--test-procedures") {
      options.withTestProcedures = true;
    } else if (arg == "--updater-legacy") {
      options.updaterLegacy = true;
    } else if (arg == "--offer-update") {
      options.offerUpdate = true;
    } else if (arg == "--rpc-reply-delay-ms" && hasValue) {
      if (!parseInt(argv[++i], 0, 60000, options.rpcReplyDelayMs))
        return usage();
    } else {
      return usage();
    }
  }

  // Stop cleanly on SIGINT/SIGTERM: a thread waits for them, the others never see them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    lumora::devbackend::DevServer server(options);
    const int bound = server.bind(port);
    if (bound < 0) {
      std::fprintf(stderr, "lumora-devbackend: cannot listen on 127.0.0.1:%d\n", port);
      return 1;
    }
    std::thread waiter([&server, signals] {
      int received = 0;
      sigwait(&signals, &received);
      server.stop();
      // A request that does not end (a client still sending its body) must not keep the
      // process: the database commits atomically, so ending here loses nothing committed.
      const auto deadline = std::chrono::steady_clock::now() + kStopGrace;
      while (!served && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!served) {
        std::fprintf(stderr, "lumora-devbackend: requests still running; stopping now\n");
        std::_Exit(0);
      }
    });
    waiter.detach();
    std::printf("lumora-devbackend listening on https://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    const bool ok = server.run();
    served = true;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-devbackend: %s\n", e.what());
    return 1;
  }
}
