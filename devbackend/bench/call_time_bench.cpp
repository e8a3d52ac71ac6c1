// One call on loopback, over a kept-alive connection: well under 5 ms (an answer that waited
// for the client's delayed ACK took about 40 ms).

#include <httplib.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <thread>

#include "devbackend/dev_crypto.h"
#include "devbackend/dev_server.h"
#include "devbackend/tests/test_certificate.h"

namespace {

using namespace lumora::devbackend;

// Times the Post calls alone: the certificate, the server and its thread are set up before the
// loop. The first call opens the connection and the later ones reuse it.
void BM_CallOnLoopback(benchmark::State& state) {
  const fs::path dir =
      fs::temp_directory_path() / ("lumora-devbackend-bench-" + toHex(randomBytes(6)));
  if (!makeTestCertificate(dir / "tls")) {
    state.SkipWithError("no certificate");
    return;
  }
  DevServerOptions options;
  options.dataDir = (dir / "data").string();
  options.certFile = (dir / "tls/cert.pem").string();
  options.keyFile = (dir / "tls/key.pem").string();
  options.withTestProcedures = true;
  options.passwordIterations = 1000;
  options.log = [](const std::string&) {};
  auto server = std::make_unique<DevServer>(options);
  // Bound before the thread starts, so that the client below knows the port.
  const int port = server->bind(0);
  std::thread serving([&] { server->run(); });
  {
    // The inner scope destroys the client, and with it the kept-alive connection, before the
    // server is told to stop.
    httplib::SSLClient client("127.0.0.1", port);
    client.enable_server_certificate_verification(false);
    client.set_tcp_nodelay(true);
    client.set_keep_alive(true);
    const httplib::Headers headers = {{"apikey", options.publishableKey}};
    for (auto _ : state) {
      auto answer = client.Post("/rest/v1/rpc/dev_echo", headers, "{\"a\":1}", "application/json");
      if (!answer || answer->status != 200) {
        state.SkipWithError("the call failed");
        break;
      }
    }
  }
  // The order matters: the join waits for run to return, and only then may the server it uses be
  // destroyed and the folder removed.
  server->stop();
  serving.join();
  server.reset();
  fs::remove_all(dir);
}
BENCHMARK(BM_CallOnLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
