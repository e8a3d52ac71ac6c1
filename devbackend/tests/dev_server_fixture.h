/*
 * Gives a test its own HTTPS server, running on a thread of the test process, with a fresh data
 * folder and a client that trusts its certificate. SetUp binds the port before it starts the
 * thread and makes the client, and TearDown undoes this in reverse. Tests send requests through
 * post, which adds the API key, and get a session from signIn. The server reads its time from
 * `now`, so a test can let tokens expire without waiting.
 */
#pragma once

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devbackend/dev_crypto.h"
#include "devbackend/dev_server.h"
#include "devbackend/tests/test_certificate.h"

namespace lumora::devbackend {

const std::string kKey = "sb_publishable_lumoraDevelopmentKey0001";

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The server in this process on a free port, with a certificate from the openssl command and
// a clock the test moves.
class DevServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six random bytes give 12 hex digits, which keeps test runs at the same time out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("lumora-devbackend-test-" + toHex(randomBytes(6)));
    ASSERT_TRUE(makeTestCertificate(dir / "tls"));
    DevServerOptions options;
    options.dataDir = (dir / "data").string();
    options.certFile = (dir / "tls/cert.pem").string();
    options.keyFile = (dir / "tls/key.pem").string();
    options.withTestProcedures = true;
    options.passwordIterations = 1000;  // password hashes are slow under the sanitizers
    // An override sees the options filled in above and may change them. The clock and the log are
    // set afterwards, so values it gives those two are replaced.
    configure(options);
    options.nowSeconds = [this] { return now.load(); };
    options.log = [this](const std::string& line) {
      std::lock_guard lock(logMutex);
      logLines.push_back(line);
    };
    server = std::make_unique<DevServer>(options);
    // Port 0 lets the system choose. The real port must be known before the client is made.
    port = server->bind(0);
    ASSERT_GT(port, 0);
    thread = std::thread([this] { server->run(); });
    client = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    // The test certificate doubles as the client's trust anchor, so verification can stay on.
    client->set_ca_cert_path((dir / "tls/cert.pem").c_str());
    client->enable_server_certificate_verification(true);
    headers = {{"apikey", kKey}};
  }
  virtual void configure(DevServerOptions&) {}
  void TearDown() override {
    client.reset();
    // server is null when SetUp stopped early, for instance without a certificate. Otherwise stop
    // has to come before the join, which waits for run to return.
    if (server)
      server->stop();
    if (thread.joinable())
      thread.join();
    server.reset();
    fs::remove_all(dir);
  }

  httplib::Result post(const std::string& path, const std::string& body,
                       httplib::Headers extra = {}) {
    httplib::Headers all = headers;
    // Headers is a multimap: insert adds to the entries already there, so an "apikey" in `extra`
    // would be sent beside the first one, not in its place.
    all.insert(extra.begin(), extra.end());
    return client->Post(path.c_str(), all, body, "application/json");
  }
  static Json json(const httplib::Result& result) {
    // Parsing does not throw: a malformed body gives a discarded value, which a comparison then
    // shows. The result itself must hold a response, as it is dereferenced unchecked.
    return Json::parse(result->body, nullptr, false);
  }

  // A session for the demonstration Google account through the PKCE flow.
  Json signIn(const std::string& verifier = std::string(56, 'v')) {
    // The challenge is the base64url form of the verifier's SHA-256. The verifier itself is sent
    // only with the token request, which ties the code to this caller.
    const std::string challenge = base64UrlEncode(sha256(verifier));
    auto page =
        client->Get(("/auth/v1/authorize?provider=google&redirect_to=tavisko-lumora%3A%2F%2F"
                     "auth%2Fcallback&flow_type=pkce&code_challenge_method=s256&code_"
                     "challenge=" +
                     challenge)
                        .c_str());
    EXPECT_EQ(page->status, 302);
    const std::string location = page->get_header_value("Location");
    // Skips the 5 characters of "code=" and takes the rest, so the code has to be the last
    // parameter of the address.
    const std::string code = location.substr(location.find("code=") + 5);
    auto token = post("/auth/v1/token?grant_type=pkce",
                      Json{{"auth_code", code}, {"code_verifier", verifier}}.dump());
    EXPECT_EQ(token->status, 200) << token->body;
    return json(token);
  }

  fs::path dir;
  // Atomic because the server's thread reads it while a test moves it.
  std::atomic<std::int64_t> now{1'800'000'000};
  std::unique_ptr<DevServer> server;
  int port = 0;
  std::thread thread;
  std::unique_ptr<httplib::SSLClient> client;
  httplib::Headers headers;
  // Guards logLines, which the log callback appends to.
  std::mutex logMutex;
  std::vector<std::string> logLines;
};

}  // namespace lumora::devbackend
