// Requests an attacker on this machine could send, against the real server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "devbackend/dev_jwt.h"
#include "devbackend/dev_request.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

// A plain TCP connection to the server that sends nothing.
int connectSilently(int port) {
  // Returns -1 on failure. Otherwise the caller owns the descriptor and has to close it. No TLS
  // handshake is started, so the server is left waiting for the first byte.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0)
    return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Threads of this process, the server's among them.
std::size_t threadCount() {
  std::size_t count = 0;
  // Linux lists one directory entry here for each thread of the process.
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task"))
    ++count;
  return count;
}

// Gives an object with exactly `count` distinct keys: 2 gives `{"k0":0,"k1":1}`, and 0 gives `{}`.
std::string objectWithKeys(int count) {
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    text += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  }
  return text + "}";
}

class HostileRequestsTest : public DevServerTest {
 protected:
  // A student with a password, through the sign-up function.
  void signUp(const std::string& email, const std::string& password, const std::string& phone) {
    const Json body = {{"email", email},        {"password", password},
                       {"name", "Probe"},       {"phone", phone},
                       {"grade", 11},           {"education_stage", "school"},
                       {"school_system_id", 2}, {"platform", "desktop"}};
    auto answer = post("/functions/v1/signup", body.dump());
    ASSERT_TRUE(answer);
    // A failed ASSERT returns from this helper only, and the calling test runs on. ASSERT also
    // needs a function that returns void, which is why the helpers that return a value check
    // nothing themselves.
    ASSERT_EQ(answer->status, 200) << answer->body;
  }
  httplib::Result login(const std::string& email, const std::string& password) {
    return post("/functions/v1/login",
                Json{{"email", email}, {"password", password}, {"platform", "desktop"}}.dump());
  }
  std::string authorizeWith(const std::string& redirect, int* status) {
    // The PKCE challenge is the base64url SHA-256 of a fixed verifier of 56 characters, within the
    // 43 to 128 that PKCE allows. The code is not exchanged here, so the verifier is not kept.
    const std::string challenge = base64UrlEncode(sha256(std::string(56, 'v')));
    auto page = client->Get(
        "/auth/v1/authorize?provider=google&flow_type=pkce&code_challenge_"
        "method=s256&code_challenge=" +
        challenge + "&redirect_to=" + percentEncode(redirect));
    *status = page ? page->status : -1;
    return page ? page->get_header_value("Location") : std::string();
  }
  httplib::Result get(const std::string& path, httplib::Headers extra = {}) {
    httplib::Headers all = headers;
    // Headers is a multimap, so an extra header is added beside one of the same name and does not
    // replace it.
    all.insert(extra.begin(), extra.end());
    return client->Get(path.c_str(), all);
  }
  httplib::Headers bearer(const Json& session) {
    return {{"Authorization", "Bearer " + session["access_token"].get<std::string>()}};
  }
};

TEST_F(HostileRequestsTest, SilentConnectionsLeaveTheOthersAnswering) {
  // Taken before the first connection, so that the wait below counts only threads added since.
  const std::size_t threadsBefore = threadCount();
  std::vector<int> silent;
  for (int i = 0; i < 200; ++i) {
    const int fd = connectSilently(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    silent.push_back(fd);
  }
  // Wait until the server holds every one of them (a thread each).
  const auto connected = Clock::now();
  while (threadCount() < threadsBefore + 200 && secondsSince(connected) < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A separate client makes a new connection, which has to be accepted and shake hands while the
  // 200 silent ones are still open.
  httplib::SSLClient probe("127.0.0.1", port);
  probe.set_ca_cert_path((dir / "tls/cert.pem").c_str());
  probe.enable_server_certificate_verification(true);
  probe.set_connection_timeout(3, 0);
  probe.set_read_timeout(3, 0);
  const auto asked = Clock::now();
  auto health = probe.Get("/auth/v1/health");
  const double waited = secondsSince(asked);
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  // Well under the 2 s read time-out: the probe did not queue behind a silent connection.
  EXPECT_LT(waited, 1.9);

  // The server gives up on a silent client after the handshake time-out.
  timeval patience{6, 0};
  ::setsockopt(silent.front(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
  const auto listened = Clock::now();
  char byte = 0;
  // A result of 0 is an orderly close by the server. If the server kept the connection, the 6 s
  // receive time-out would end the call with -1 instead.
  EXPECT_EQ(::recv(silent.front(), &byte, 1, 0), 0);
  EXPECT_LT(secondsSince(listened), 4.0);
  for (int fd : silent)
    ::close(fd);
}

TEST_F(HostileRequestsTest, BodiesWithTooManyMembersAreRefusedAtOnce) {
  client->set_read_timeout(5, 0);
  struct Case {
    std::string path;
    std::string body;
    std::string code;
  };
  // Each object holds 6,000 keys, under the 10,000 accepted below, but together they hold 12,000.
  // Only a count over the whole body refuses this one; a count for each object would let it pass.
  const std::string spread = "[" + objectWithKeys(6000) + "," + objectWithKeys(6000) + "]";
  const Case cases[] = {
      {"/functions/v1/login", objectWithKeys(20000), "invalid_json"},
      {"/rest/v1/rpc/dev_echo", objectWithKeys(40000), "PGRST102"},
      {"/rest/v1/rpc/dev_echo", "{\"p\":" + spread + "}", "PGRST102"},
      {"/auth/v1/token?grant_type=refresh_token", objectWithKeys(20000), "bad_json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto answer = post(c.path, c.body);
    ASSERT_TRUE(answer) << "no answer";
    EXPECT_EQ(answer->status, 400);
    const Json body = json(answer);
    // The token route names its error in `error_code`, the other routes in `code`, so the check
    // takes whichever is there.
    EXPECT_EQ(body.contains("error_code") ? body["error_code"] : body["code"], Json(c.code));
  }
  // At the limit the body is read in full.
  auto atLimit = post("/rest/v1/rpc/dev_echo", objectWithKeys(10000));
  ASSERT_TRUE(atLimit);
  ASSERT_EQ(atLimit->status, 200);
  const auto echoed = nlohmann::json::parse(atLimit->body, nullptr, false);
  EXPECT_EQ(echoed.size(), 10000u);
  // Keys are numbered from 0, so `k9999` is the last of the 10,000 and shows that the body was not
  // cut short.
  EXPECT_EQ(echoed["k9999"], 9999);
}

TEST_F(HostileRequestsTest, OnlyTheAppAndLoopbackWebAddressesGetACode) {
  struct Case {
    std::string redirect;
    bool allowed;
  };
  const Case cases[] = {
      {"tavisko-lumora://auth/callback", true},
      {"http://127.0.0.1/cb", true},
      {"http://127.0.0.1:8080/cb?state=1", true},
      {"http://localhost:54000/cb", true},
      {"http://LocalHost/cb", true},
      {"http://[::1]:5000/cb", true},
      {"http://localhost:80@evil.example/cb", false},
      {"http://127.0.0.1@evil.example/cb", false},
      {"http://user:pw@127.0.0.1/cb", false},
      {"tavisko-lumora://x@auth/callback", false},
      {"http://127.0.0.1\\@evil.example/", false},
      {"https://127.0.0.1/cb", false},
      {"http://127.0.0.1.evil.example/cb", false},
      {"http://localhost.evil.example/cb", false},
      {"http://evil.example/?localhost", false},
      {"http://evil.example/localhost", false},
      {"http://%6cocalhost/cb", false},
      {"http://[::1%25eth0]/cb", false},
      {"http://127.0.0.1:99999/cb", false},
      {"http://127.0.0.1:/cb", false},
      {"http://127.0.0.1:80x/cb", false},
      {"http:localhost/cb", false},
      {"//localhost/cb", false},
      {"javascript://localhost/%0Aalert(1)", false},
      {"http://127.0.0.1/cb#frag", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    int status = 0;
    const std::string location = authorizeWith(c.redirect, &status);
    if (c.allowed) {
      EXPECT_EQ(status, 302);
      // `rfind` from position 0 is a prefix test. The location has to begin with the redirect
      // exactly as sent, so `LocalHost` keeps its capitals and `?state=1` stays in front of the
      // added code.
      EXPECT_EQ(location.rfind(c.redirect, 0), 0u) << location;
      EXPECT_NE(location.find("code="), std::string::npos) << location;
    } else {
      EXPECT_EQ(status, 400);
      // Without a Location header the browser is sent nowhere, so no code can reach the refused
      // address.
      EXPECT_EQ(location, "");
    }
  }
}

// Enough hash work to stand out from the request's own time.
class SignInTimingTest : public HostileRequestsTest {
 protected:
  void configure(DevServerOptions& options) override { options.passwordIterations = 20'000; }
};

TEST_F(SignInTimingTest, AnUnknownAddressCostsWhatAWrongPasswordCosts) {
  signUp("known@example.com", "correct horse", "+20 100 555 0001");
  // The server runs in this process: its CPU time is the hash work, whatever else the machine
  // is busy with, where wall time is not.
  const auto cpuSecondsSince = [](std::clock_t start) {
    return double(std::clock() - start) / CLOCKS_PER_SEC;
  };
  // Starts far above any real time, so that the first round replaces it. Keeping the smallest of
  // three rounds drops those that other work in this process made slower.
  double known = 1e9;
  double unknown = 1e9;
  for (int round = 0; round < 3; ++round) {
    auto started = std::clock();
    auto wrong = login("known@example.com", "wrong password");
    known = std::min(known, cpuSecondsSince(started));
    started = std::clock();
    auto missing = login("nobody@example.com", "wrong password");
    unknown = std::min(unknown, cpuSecondsSince(started));
    ASSERT_TRUE(wrong && missing);
    EXPECT_EQ(wrong->status, 401);
    EXPECT_EQ(missing->status, 401);
    // Status and body have to match as well, or the answer itself would tell which addresses have
    // an account.
    EXPECT_EQ(json(wrong), json(missing));
  }
  // The two checks together keep the times within a factor of two in either direction. With 0.020
  // s for the known address and 0.008 s for the unknown one, 0.020 is not below 0.016 and the test
  // fails. Skipping the hash for an unknown address would show up here.
  EXPECT_LT(known, unknown * 2) << known << " s against " << unknown << " s";
  EXPECT_LT(unknown, known * 2) << unknown << " s against " << known << " s";
}

// Small limits, so that few password hashes show them.
class SignInLimitTest : public HostileRequestsTest {
 protected:
  void configure(DevServerOptions& options) override {
    // The address limit is the lower one, so guesses at one address reach it first. The client
    // limit shows only when the guesses are spread over several addresses.
    options.signInLimits = {.perAddress = 3, .perClient = 5, .windowSeconds = 60};
  }
};

TEST_F(SignInLimitTest, FailedSignInsAreLimitedPerAddressAndPerClient) {
  signUp("target@example.com", "correct horse", "+20 100 555 0002");
  // Three failures use up the address limit but stay below the client's five, so the 429 that
  // follows comes from the address. The next sign-in spells the address with capitals, and has to
  // meet the same count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(login("target@example.com", "guess " + std::to_string(i))->status, 401);
  }
  // The address is locked for a minute, even for the right password; others are not.
  auto locked = login("Target@Example.com", "correct horse");
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->status, 429);
  EXPECT_EQ(json(locked)["code"], "over_request_rate_limit");
  EXPECT_EQ(json(locked)["ok"], false);
  // Moves the fixture's clock past the 60 s window without waiting, which clears the address count
  // and the client count alike.
  now += 61;
  EXPECT_EQ(login("target@example.com", "correct horse")->status, 200);

  // One client guessing across many addresses.
  for (int i = 0; i < 5; ++i) {
    // Each address fails once, far from its limit of three, while the client reaches five. The
    // next sign-in is then refused although its address is new, and so is the right password for
    // the target.
    EXPECT_EQ(login("spray" + std::to_string(i) + "@example.com", "password")->status, 401);
  }
  EXPECT_EQ(login("spray-next@example.com", "password")->status, 429);
  EXPECT_EQ(login("target@example.com", "correct horse")->status, 429);
  now += 61;
  EXPECT_EQ(login("target@example.com", "correct horse")->status, 200);
}

TEST_F(HostileRequestsTest, AReplayedRefreshTokenEndsItsSession) {
  const Json session = signIn();
  // Keeps the first refresh token. The exchange below replaces it, so using it a second time is
  // the replay.
  const Json stolen = {{"refresh_token", session["refresh_token"]}};
  auto rotated = post("/auth/v1/token?grant_type=refresh_token", stolen.dump());
  ASSERT_EQ(rotated->status, 200);
  const Json newest = json(rotated);
  EXPECT_EQ(post("/rest/v1/rpc/dev_requires_user", "{}", bearer(newest))->status, 200);

  EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token", stolen.dump())->status, 400);
  // The whole family is gone: the newest refresh token and its access token too.
  auto next = post("/auth/v1/token?grant_type=refresh_token",
                   Json{{"refresh_token", newest["refresh_token"]}}.dump());
  EXPECT_EQ(next->status, 400);
  EXPECT_EQ(json(next)["error_code"], "refresh_token_not_found");
  auto call = post("/rest/v1/rpc/dev_requires_user", "{}", bearer(newest));
  // The clock has not moved since this token was accepted above, so expiry cannot explain the
  // refusal. The server has to look at the session behind the token, not only at its signature and
  // time.
  EXPECT_EQ(call->status, 401);
  EXPECT_EQ(json(call)["code"], "PGRST301");

  // Another session of the same user goes on.
  const Json other = signIn();
  EXPECT_EQ(post("/rest/v1/rpc/dev_requires_user", "{}", bearer(other))->status, 200);
}

TEST_F(HostileRequestsTest, AnAccessTokenEndsWithItsSession) {
  const Json session = signIn();
  // A second session of the same user, which has to outlive the sign-out of the first.
  const Json kept = signIn();
  ASSERT_EQ(get("/auth/v1/user", bearer(session))->status, 200);
  auto logout = post("/auth/v1/logout?scope=local", "", bearer(session));
  ASSERT_TRUE(logout);
  EXPECT_EQ(logout->status, 204);

  auto user = get("/auth/v1/user", bearer(session));
  // The routes report an ended session differently: 403 with `session_not_found` from the user
  // route, 401 with `PGRST301` from the procedure route.
  EXPECT_EQ(user->status, 403);
  EXPECT_EQ(json(user)["error_code"], "session_not_found");
  auto call = post("/rest/v1/rpc/dev_whoami", "{}", bearer(session));
  EXPECT_EQ(call->status, 401);
  EXPECT_EQ(json(call)["code"], "PGRST301");
  EXPECT_EQ(post("/functions/v1/dev_echo", "{}", bearer(session))->status, 401);
  EXPECT_EQ(post("/auth/v1/token?grant_type=refresh_token",
                 Json{{"refresh_token", session["refresh_token"]}}.dump())
                ->status,
            400);
  // Signing out ends that session only.
  EXPECT_EQ(get("/auth/v1/user", bearer(kept))->status, 200);

  // A token without a session is refused as well.
  const Json claims = {{"sub", kept["user"]["id"]}, {"exp", now.load() + 60}};
  const httplib::Headers sessionless = {
      {"Authorization", "Bearer " + signJwt(server->signingSecret(), claims)}};
  EXPECT_EQ(post("/rest/v1/rpc/dev_whoami", "{}", sessionless)->status, 401);
}

TEST_F(HostileRequestsTest, PathsAreLoggedAsReceivedWithControlsEscaped) {
  // If the server decoded `%0A` before logging, the rest of the path would start a line of its own
  // that looks like a genuine log entry. The raw path below carries an escape byte, which a
  // terminal showing the log would obey.
  const std::string encoded = "/no/such%0Alumora-devbackend:%20GET%20/forged%20200";
  const std::string raw = "/no/raw\x1b[2J";
  client->Get(encoded);
  client->Get(raw);
  std::vector<std::string> lines;
  const auto started = Clock::now();
  while (secondsSince(started) < 5) {
    {
      std::lock_guard lock(logMutex);
      // Each pass copies the matches afresh, so the earlier ones have to go or they would be
      // counted twice. The lock is held only for the copy and not during the sleep, so that the
      // server can add lines meanwhile.
      lines.clear();
      std::copy_if(logLines.begin(), logLines.end(), std::back_inserter(lines),
                   [](const std::string& line) { return line.find("/no/") != std::string::npos; });
    }
    if (lines.size() == 2)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GET " + encoded + " 401");
  EXPECT_EQ(lines[1], "GET /no/raw\\x1b[2J 401");
  std::lock_guard lock(logMutex);
  for (const std::string& line : logLines) {
    // The cast matters where `char` is signed: a byte of 0x80 or more would be negative and count
    // as a control character.
    EXPECT_EQ(std::count_if(line.begin(), line.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0)
        << line;
  }
}

// The server binary: a stop request ends it within 2 s, even while a client is still sending.
TEST(DevBackendProcessTest, StopsPromptlyWhileARequestRuns) {
  // The slow sender writes into the socket the stopped server has closed.
  ::signal(SIGPIPE, SIG_IGN);
  const fs::path dir =
      fs::temp_directory_path() / ("lumora-devbackend-stop-" + toHex(randomBytes(6)));
  ASSERT_TRUE(makeTestCertificate(dir / "tls"));
  // The argument strings are made before the fork, so the child only has to redirect its output
  // and call exec. Allocating memory in the child of a process with several threads could
  // deadlock.
  const std::string binary = std::string(LUMORA_TEST_BINARY_DIR) + "/bin/lumora-devbackend";
  const std::string data = (dir / "data").string();
  const std::string cert = (dir / "tls/cert.pem").string();
  const std::string key = (dir / "tls/key.pem").string();
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    ::execl(binary.c_str(), binary.c_str(), "--port", "0", "--data", data.c_str(), "--cert",
            cert.c_str(), "--key", key.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent has closed its own write end. If the child dies before printing, the read meets the
  // end of the file and does not block, and the port stays 0.
  FILE* stream = ::fdopen(out[0], "r");
  char line[256] = {};
  int port = 0;
  if (std::fgets(line, sizeof line, stream))
    std::sscanf(line, "lumora-devbackend listening on https://127.0.0.1:%d", &port);
  std::fclose(stream);
  ASSERT_GT(port, 0) << line;

  // A body sent one byte at a time: every read gets data well within the read time-out.
  std::atomic<bool> giveUp{false};
  std::thread sender([&] {
    httplib::SSLClient slow("127.0.0.1", port);
    slow.enable_server_certificate_verification(false);
    // At one byte every 100 ms, the 4,096 announced bytes would take about 410 s, so the request
    // is still arriving when the stop signal comes.
    slow.Post(
        "/functions/v1/login", {{"apikey", kKey}}, 4096,
        [&](size_t, size_t, httplib::DataSink& sink) {
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          return !giveUp && sink.write("{", 1);
        },
        "application/json");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto asked = Clock::now();
  ::kill(pid, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  // WNOHANG returns 0 while the child runs. The wait ends after 10 s, well beyond the 2 s allowed,
  // so a server that hangs fails the test and does not block it.
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && secondsSince(asked) < 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double waited = secondsSince(asked);
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // Has to be set before the join: the content provider then returns false, which cancels the
  // upload if it is still going.
  giveUp = true;
  sender.join();
  fs::remove_all(dir);
  // After a forced kill `ended` is still 0, so this reports that the server did not stop by
  // itself.
  EXPECT_EQ(ended, pid);
  EXPECT_LT(waited, 2.0);
}

}  // namespace
}  // namespace lumora::devbackend
