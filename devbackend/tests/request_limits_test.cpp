// How the server reads requests: body size however a body is framed, content encodings, the
// whole time a request may take to arrive, connections per client address, socket options,
// and the strict reading of access tokens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "devbackend/dev_jwt.h"
#include "devbackend/tests/dev_server_fixture.h"

namespace lumora::devbackend {
namespace {

// A TLS connection from a chosen loopback address that sends exactly what it is given.
class RawTlsClient {
 public:
  RawTlsClient(const char* source, int port) {
    context_ = SSL_CTX_new(TLS_client_method());
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &local.sin_addr);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(port));
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A server that never takes the connection up fails the handshake after a second.
    timeval patience{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    if (!context_ || fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server)) {
      return;
    }
    ssl_ = SSL_new(context_);
    SSL_set_fd(ssl_, fd_);
    connected_ = SSL_connect(ssl_) == 1;
    if (connected_)
      ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  }
  ~RawTlsClient() {
    if (ssl_)
      SSL_free(ssl_);
    if (fd_ >= 0)
      ::close(fd_);
    SSL_CTX_free(context_);
  }
  RawTlsClient(const RawTlsClient&) = delete;
  RawTlsClient& operator=(const RawTlsClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view text) {
    return connected_ && SSL_write(ssl_, text.data(), static_cast<int>(text.size())) ==
                             static_cast<int>(text.size());
  }
  // Whether the server has ended the connection (after any answer); does not wait.
  bool ended() {
    char buffer[4096];
    for (;;) {
      const int read = SSL_read(ssl_, buffer, sizeof buffer);
      if (read <= 0)
        return SSL_get_error(ssl_, read) != SSL_ERROR_WANT_READ;
    }
  }

 private:
  SSL_CTX* context_ = nullptr;
  SSL* ssl_ = nullptr;
  int fd_ = -1;
  bool connected_ = false;
};

// A body of `size` bytes sent in chunks, without a length.
httplib::Result postChunked(httplib::SSLClient& client, const std::string& path,
                            const httplib::Headers& headers, const std::string& body) {
  return client.Post(
      path.c_str(), headers,
      [&body](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= body.size()) {
          sink.done();
          return true;
        }
        return sink.write(body.data() + offset,
                          std::min<std::size_t>(64 * 1024, body.size() - offset));
      },
      "application/json");
}

// A JSON text of `size` bytes: an object with one long string.
std::string jsonOfSize(std::size_t size) {
  return "{\"p\":\"" + std::string(size - 8, 'x') + "\"}";
}

TEST_F(DevServerTest, ChunkedBodiesCountAgainstTheLimit) {
  client->set_read_timeout(10, 0);
  // Within the limit a chunked body is read whole.
  const std::string fits = jsonOfSize(kMaxBodyBytes);
  auto echoed = postChunked(*client, "/rest/v1/rpc/dev_echo", headers, fits);
  ASSERT_TRUE(echoed);
  ASSERT_EQ(echoed->status, 200);
  EXPECT_EQ(json(echoed)["p"].get<std::string>().size(), kMaxBodyBytes - 8);

  const std::string over = jsonOfSize(kMaxBodyBytes + 2 * 1024 * 1024);
  for (const std::string path : {"/rest/v1/rpc/dev_echo", "/functions/v1/dev_echo",
                                 "/api/essays/grade", "/rest/v1/rpc/no_such", "/no/such/route"}) {
    SCOPED_TRACE(path);
    auto refused = postChunked(*client, path, headers, over);
    ASSERT_TRUE(refused) << refused.error();
    EXPECT_EQ(refused->status, 413);
  }
  EXPECT_EQ(json(post("/rest/v1/rpc/dev_echo", "{\"a\":1}")), (Json{{"a", 1}}));
}

TEST_F(DevServerTest, BodiesWithAContentEncodingAreRefused) {
  // Sixteen MiB of spaces that gzip folds into a few KiB.
  const std::string inflated(16 * 1024 * 1024, ' ');
  {
    httplib::SSLClient compressing("127.0.0.1", port);
    compressing.enable_server_certificate_verification(false);
    compressing.set_compress(true);
    for (const std::string path : {"/rest/v1/rpc/dev_echo", "/api/essays/grade"}) {
      SCOPED_TRACE(path);
      auto refused = compressing.Post(path.c_str(), headers, inflated, "application/json");
      ASSERT_TRUE(refused) << refused.error();
      EXPECT_EQ(refused->status, 415);
    }
  }
  struct Case {
    std::string encoding;
    int status;
  };
  const Case cases[] = {
      {"deflate", 415},   {"br", 415},       {"GZip", 415},       {"identity, gzip", 415},
      {"x-unknown", 415}, {"identity", 200}, {" Identity ", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    auto answer = post("/rest/v1/rpc/dev_echo", "{\"a\":1}", {{"Content-Encoding", c.encoding}});
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, c.status);
  }
  EXPECT_EQ(json(post("/rest/v1/rpc/dev_echo", "{\"a\":1}")), (Json{{"a", 1}}));
}

TEST_F(DevServerTest, OnlyPostRequestsCarryABody) {
  for (const std::string method : {"PUT", "PATCH", "DELETE"}) {
    SCOPED_TRACE(method);
    httplib::Request request;
    request.method = method;
    request.path = "/rest/v1/rpc/dev_echo";
    request.headers = headers;
    request.body = "{}";
    auto answer = client->send(request);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->status, 405);
  }
}

TEST_F(DevServerTest, AcceptedSocketsSendWithoutDelay) {
  // The connection stays open after the answer.
  client->set_keep_alive(true);
  ASSERT_TRUE(client->Get("/auth/v1/health"));
  // The server runs in this process: its end of the connection is among our descriptors.
  int checked = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t size = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
      continue;
    }
    size = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
      continue;  // the listening socket
    int on = 0;
    socklen_t length = sizeof on;
    ASSERT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &length), 0);
    EXPECT_EQ(on, 1);
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

// Few threads and a low cap, so that a few slow clients show them.
class ConnectionCapTest : public DevServerTest {
 protected:
  void configure(DevServerOptions& options) override {
    options.connectionLimits.connections = 16;
    options.connectionLimits.perAddress = 4;
    options.connectionLimits.requestTime = std::chrono::seconds(30);
  }
};

TEST_F(ConnectionCapTest, TrickledHeadsFromManyClientsLeaveOthersAnswering) {
  // Slow clients from one address, each sending a header line every 300 ms (well within the
  // read time-out) from the moment it is connected.
  std::atomic<bool> done{false};
  std::atomic<int> held{0};
  std::vector<std::thread> slow;
  for (int i = 0; i < 30; ++i) {
    slow.emplace_back([&] {
      RawTlsClient trickler("127.0.0.2", port);
      if (!trickler.send("POST /rest/v1/rpc/dev_echo HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
        return;
      ++held;
      while (!done && trickler.send("X-Slow: 1\r\n"))
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
  }
  // Every slow client is connected or refused by now.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  client->set_connection_timeout(3, 0);
  client->set_read_timeout(3, 0);
  const auto asked = Clock::now();
  auto answer = post("/rest/v1/rpc/dev_echo", "{\"a\":1}");
  const double waited = secondsSince(asked);
  done = true;
  for (std::thread& t : slow)
    t.join();
  EXPECT_EQ(held, 4);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->status, 200);
  EXPECT_LT(waited, 1.0);
}

class RequestDeadlineTest : public DevServerTest {
 protected:
  void configure(DevServerOptions& options) override {
    options.connectionLimits.requestTime = std::chrono::milliseconds(1500);
  }
};

TEST_F(RequestDeadlineTest, ARequestTrickledInIsCutAtTheDeadline) {
  struct Case {
    const char* what;
    std::string start;
    std::string drip;
  };
  const Case cases[] = {
      {"head", "POST /rest/v1/rpc/dev_echo HTTP/1.1\r\nHost: 127.0.0.1\r\n", "X-Slow: 1\r\n"},
      {"body",
       "POST /rest/v1/rpc/dev_echo HTTP/1.1\r\nHost: 127.0.0.1\r\napikey: " +
           headers.find("apikey")->second +
           "\r\nContent-Type: application/json\r\nContent-Length: 1000\r\n\r\n",
       " "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawTlsClient slow("127.0.0.1", port);
    const auto started = Clock::now();
    ASSERT_TRUE(slow.send(c.start));
    // Every piece well within the read time-out.
    while (!slow.ended() && secondsSince(started) < 6) {
      slow.send(c.drip);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double lasted = secondsSince(started);
    EXPECT_GT(lasted, 1.0);
    EXPECT_LT(lasted, 3.0);
  }
}

TEST_F(RequestDeadlineTest, AnAnswerMayTakeLongerThanTheDeadline) {
  ASSERT_EQ(
      post("/rest/v1/rpc/dev_answer_next",
           R"({"p_target":"dev_echo","p_status":202,"p_body":{"late":true},"p_delay_ms":2000})")
          ->status,
      200);
  client->set_read_timeout(5, 0);
  client->set_keep_alive(true);
  auto late = post("/rest/v1/rpc/dev_echo", "{}");
  ASSERT_TRUE(late) << late.error();
  EXPECT_EQ(late->status, 202);
  // The same connection takes the next request.
  EXPECT_EQ(json(post("/rest/v1/rpc/dev_echo", "{\"a\":1}")), (Json{{"a", 1}}));
}

TEST(Base64UrlTest, DecodesOnlyTheCanonicalForm) {
  struct Case {
    std::string text;
    bool valid;
    std::string bytes;
  };
  const Case cases[] = {
      {"", true, ""},        {"Zg", true, "f"},         {"Zm8", true, "fo"},
      {"Zm9v", true, "foo"}, {"_-8", true, "\xff\xef"}, {"Zg==", false, ""},
      {"Zm8=", false, ""},   {"Zm9v=", false, ""},      {"Zh", false, ""},
      {"Zm9", false, ""},    {"Z", false, ""},          {"Zm+v", false, ""},
      {"Zm/v", false, ""},   {"Zm 9v", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = "stale";
    EXPECT_EQ(base64UrlDecode(c.text, out), c.valid);
    if (c.valid) {
      EXPECT_EQ(out, c.bytes);
      EXPECT_EQ(base64UrlEncode(out), c.text);
    }
  }
}

TEST_F(DevServerTest, OnlyTheIssuedSpellingOfATokenIsAccepted) {
  const Json session = signIn();
  const std::string token = session["access_token"];
  const auto call = [&](const std::string& bearer) {
    return post("/rest/v1/rpc/dev_requires_user", "{}", {{"Authorization", "Bearer " + bearer}})
        ->status;
  };
  ASSERT_EQ(call(token), 200);
  const auto first = token.find('.');
  const auto second = token.rfind('.');
  // The signature has 256 bits in 43 characters: the last one carries two spare bits.
  std::string spareBits = token;
  const char last = spareBits.back();
  std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  spareBits.back() = alphabet[alphabet.find(last) ^ 1];
  const std::string variants[] = {
      token + "=",
      token + "==",
      token.substr(0, first) + "=" + token.substr(first),
      token.substr(0, second) + "=" + token.substr(second),
      spareBits,
  };
  for (const std::string& variant : variants) {
    SCOPED_TRACE(variant);
    EXPECT_EQ(call(variant), 401);
  }
}

}  // namespace
}  // namespace lumora::devbackend
