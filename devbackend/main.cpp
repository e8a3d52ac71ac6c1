// lumora-devbackend: the local backend for development and tests.
//   lumora-devbackend [--port N] [--data DIR] [--cert FILE] [--key FILE]
//                     [--token-lifetime SECONDS] [--test-procedures]
// Prints "lumora-devbackend listening on https://127.0.0.1:<port>" once it accepts requests.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

#include "devbackend/dev_server.h"

namespace {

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
               "[--token-lifetime SECONDS] [--test-procedures]\n");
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
    } else if (arg == "--test-procedures") {
      options.withTestProcedures = true;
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
    });
    waiter.detach();
    std::printf("lumora-devbackend listening on https://127.0.0.1:%d\n", bound);
    std::fflush(stdout);
    const bool ok = server.run();
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumora-devbackend: %s\n", e.what());
    return 1;
  }
}
