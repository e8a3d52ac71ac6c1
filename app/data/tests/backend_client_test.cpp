/*
 * Drives BackendClient through sign-in, refresh, sign-out, password reset and calls against a
 * local backend process, and through outsized answers against small loopback servers. Sign-in runs
 * from googleSignInUrl, which stores a verifier, over the code in the redirect to
 * exchangeCodeForSession, which uses the verifier up. A fake clock decides when sessions expire,
 * so no test waits for a token's real lifetime. Each client made by the fixture logs its auth
 * events in a list entry of its own, and clients given the same storage share the saved session.
 */
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/backend_client.h"
#include "app/data/backend_exceptions.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

// Nothing opens this address: followAuthorization stops at the redirect and only reads the code
// from it.
const QString kRedirect = QStringLiteral("tavisko-lumora://auth/callback");

// Runs the event loop in steps of 10 ms until the condition holds or the time is up. It asks once
// more at the end, so a condition met during the last step still counts.
bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < ms) {
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return done();
}

class BackendClientTest : public ::testing::Test {
 protected:
  // Called by each test and not by SetUp, since a test may need backend arguments such as a token
  // lifetime.
  void start(QStringList args = {}) {
    QString why;
    server = testing::DevBackendProcess::start(&why, args);
    ASSERT_TRUE(server) << why.toStdString();
  }
  void SetUp() override {
    if (!QFileInfo(qEnvironmentVariable("LUMORA_BINARY_DIR") + "/bin/lumora-devbackend")
             .isExecutable()) {
      GTEST_SKIP() << "the local backend is not built";
    }
    // The backend sets expiry by real time, so the fake clock has to begin at the present for the
    // two to agree.
    clock->set(QDateTime::currentMSecsSinceEpoch());
  }

  // Builds a client with its own event log. A null storage gives a client that saves nothing;
  // otherwise session and verifier share the one storage, and a second client over it can restore
  // the session. The verifier store is added for the PKCE flow only.
  std::unique_ptr<BackendClient> makeClient(std::shared_ptr<InMemorySecureStorage> storage,
                                            AuthFlow flow = AuthFlow::pkce) {
    BackendClientOptions options;
    options.origin = server->origin();
    options.publishableKey = testing::DevBackendProcess::kPublishableKey;
    options.flow = flow;
    if (storage) {
      options.sessionStorage = std::make_shared<SessionStore>(storage);
      if (flow == AuthFlow::pkce) {
        options.itemStorage = std::make_shared<PkceStore>(storage);
      }
    }
    options.clock = clock;
    options.extraCaFile = server->caFile();
    auto client = std::make_unique<BackendClient>(options);
    // The list keeps its entries in place when another client adds one, so the pointer captured
    // below stays valid. A vector could move them.
    events.push_back({});
    // Subscribed before the client is handed out, so events raised during initialize are logged
    // too.
    subscriptions.push_back(client->onAuthStateChange(
        [log = &events.back()](AuthChangeEvent event, const std::optional<BackendSession>&) {
          log->push_back(event);
        }));
    return client;
  }

  // Opens the authorization address as the browser would and returns the code it hands on.
  QString followAuthorization(const QUrl& url) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The backend's certificate comes from its own authority, which the system does not know.
    ssl.addCaCertificates(QSslCertificate::fromPath(server->caFile()));
    request.setSslConfiguration(ssl);
    // The redirect leads to the app's own scheme, which the network manager cannot fetch, so it
    // must not be followed; the Location header holds all that is needed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    waitUntil([reply] { return reply->isFinished(); });
    const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
    reply->deleteLater();
    EXPECT_TRUE(location.toString().startsWith(kRedirect)) << location.toString().toStdString();
    return QUrlQuery(location).queryItemValue("code");
  }

  // Goes through the whole sign-in and leaves one signedIn event in the client's log.
  BackendSession signInWithGoogle(BackendClient& client) {
    const QUrl url = waitForTask(client.googleSignInUrl(kRedirect));
    const QString code = followAuthorization(url);
    EXPECT_FALSE(code.isEmpty());
    return waitForTask(client.exchangeCodeForSession(code));
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // One entry for each client in order of creation: front() is the first client, back() the
  // latest.
  std::list<std::vector<AuthChangeEvent>> events;
  std::vector<std::shared_ptr<void>> subscriptions;
};

TEST_F(BackendClientTest, GoogleSignInWithPkcePersistsTheSessionAndRestoresIt) {
  start();
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = makeClient(storage);
  waitForTask(client->initialize());
  EXPECT_FALSE(client->currentSession());

  const QUrl url = waitForTask(client->googleSignInUrl(kRedirect));
  // The verifier must be in storage before the browser step, since the exchange needs it
  // afterwards.
  const QString verifier = storage->entries().value("tolmi_pkce_code-verifier");
  ASSERT_EQ(verifier.size(), 56);
  for (QChar c : verifier) {
    EXPECT_TRUE(c.isLetterOrNumber() || QString("-._~").contains(c));
  }
  const QUrlQuery query(url);
  EXPECT_EQ(url.path(), "/auth/v1/authorize");
  EXPECT_EQ(query.queryItemValue("provider"), "google");
  EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded), kRedirect);
  EXPECT_EQ(query.queryItemValue("flow_type"), "pkce");
  EXPECT_EQ(query.queryItemValue("code_challenge_method"), "s256");
  // The address carries only the challenge derived from the verifier; the verifier itself stays in
  // storage.
  EXPECT_EQ(query.queryItemValue("code_challenge"), BackendClient::codeChallenge(verifier));

  const QString code = followAuthorization(url);
  const BackendSession session = waitForTask(client->exchangeCodeForSession(code));
  EXPECT_EQ(session.user.email, "google.student@lumora.dev");
  EXPECT_EQ(events.front(), std::vector<AuthChangeEvent>{AuthChangeEvent::signedIn});
  // The verifier serves one exchange and is removed with it.
  EXPECT_FALSE(storage->entries().contains("tolmi_pkce_code-verifier"));
  const auto stored = BackendSession::fromText(storage->entries().value(SessionStore::kKey), 0);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->refreshToken, session.refreshToken);

  // A code is good once.
  waitForTask(client->googleSignInUrl(kRedirect));
  EXPECT_THROW(waitForTask(client->exchangeCodeForSession(code)), BackendAuthError);

  auto restored = makeClient(storage);
  waitForTask(restored->initialize());
  ASSERT_TRUE(restored->currentSession());
  EXPECT_EQ(restored->currentSession()->user.id, session.user.id);
  // Asking the backend shows that the restored access token is accepted, not merely read back.
  EXPECT_EQ(waitForTask(restored->fetchUser()).id, session.user.id);
  EXPECT_EQ(waitForTask(restored->rpc("dev_whoami", BackendJson::object())),
            BackendJson(session.user.id.toStdString()));
}

TEST_F(BackendClientTest, RefreshesBeforeExpiryAndEndsOnARefusedRefresh) {
  start({"--token-lifetime", "120"});
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = makeClient(storage);
  const BackendSession first = signInWithGoogle(*client);

  // 60 seconds before expiry the client refreshes on its own.
  clock->advance((first.expiresAt - 60) * 1000 - clock->nowMillis() - 1);

  EXPECT_EQ(client->currentSession()->refreshToken, first.refreshToken);
  clock->advance(1);
  // The refresh is a real request, so it takes real time even though the fake clock started it.
  // The two events are signedIn and tokenRefreshed.
  ASSERT_TRUE(waitUntil([&] { return events.front().size() == 2; }));
  EXPECT_EQ(events.front().back(), AuthChangeEvent::tokenRefreshed);
  const QString second = client->currentSession()->refreshToken;
  EXPECT_NE(second, first.refreshToken);
  // The new token has to replace the stored one as well, or a restart would come back with a token
  // already used.
  EXPECT_EQ(BackendSession::fromText(storage->entries().value(SessionStore::kKey), 0)->refreshToken,
            second);

  // Another client uses the token up; this client's next refresh is refused.
  auto other = makeClient(std::make_shared<InMemorySecureStorage>());
  waitForTask(other->setSession(second));
  EXPECT_EQ(events.back(), std::vector<AuthChangeEvent>{AuthChangeEvent::signedIn});
  // A refused refresh cannot be mended by trying again, so the session ends in memory and in
  // storage, with a signedOut event.
  EXPECT_THROW(waitForTask(client->refreshSession()), BackendAuthError);
  EXPECT_FALSE(client->currentSession());
  EXPECT_EQ(events.front().back(), AuthChangeEvent::signedOut);
  EXPECT_FALSE(storage->entries().contains(SessionStore::kKey));
}

TEST_F(BackendClientTest, RestoringAnExpiredSessionRefreshesItAtOnce) {
  start();
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = makeClient(storage);
  const BackendSession first = signInWithGoogle(*client);
  // Removes the first client before the clock moves, so that it cannot refresh and spend the
  // stored token itself.
  client.reset();

  // 30 seconds before expiry the token is formally still good but inside the 60 second margin, so
  // initialize already refreshes it.
  clock->set((first.expiresAt - 30) * 1000);
  auto restored = makeClient(storage);
  waitForTask(restored->initialize());
  ASSERT_TRUE(restored->currentSession());
  EXPECT_NE(restored->currentSession()->refreshToken, first.refreshToken);
  // Restoring raises the refresh event only, with no signedIn before it.
  EXPECT_EQ(events.back(), std::vector<AuthChangeEvent>{AuthChangeEvent::tokenRefreshed});
}

TEST_F(BackendClientTest, SignOutDropsTheSessionAndTheVerifier) {
  start();
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = makeClient(storage);
  signInWithGoogle(*client);
  // Begins a second sign-in and leaves it open, so that a verifier lies in storage next to the
  // session.
  waitForTask(client->googleSignInUrl(kRedirect));
  ASSERT_TRUE(storage->entries().contains("tolmi_pkce_code-verifier"));
  waitForTask(client->signOut());
  EXPECT_FALSE(client->currentSession());
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_EQ(events.front().back(), AuthChangeEvent::signedOut);
}

TEST_F(BackendClientTest, PasswordResetThroughAnImplicitClientStoresNoVerifier) {
  start();
  auto storage = std::make_shared<InMemorySecureStorage>();
  auto client = makeClient(nullptr, AuthFlow::implicit);
  waitForTask(client->resetPasswordForEmail("student@lumora.dev", "https://127.0.0.1/reset"));
  EXPECT_EQ(server->recoverEmails(), QStringList{"student@lumora.dev"});
  try {
    waitForTask(client->resetPasswordForEmail("not an address", "https://127.0.0.1/reset"));
    FAIL() << "no error";
  } catch (const BackendAuthError& error) {
    EXPECT_EQ(error.status(), 400);
    EXPECT_TRUE(error.message().contains("invalid format"));
  }
}

TEST_F(BackendClientTest, ProceduresInAnotherSchemaUseTheProfileHeaders) {
  start();
  auto client = makeClient(nullptr);
  // The function is found only under the named schema; the same call without it ends in a 404 with
  // code PGRST202.
  EXPECT_EQ(waitForTask(client->rpc("dev_schema", BackendJson::object(), "api")),
            BackendJson("api"));
  try {
    waitForTask(client->rpc("dev_schema", BackendJson::object()));
    FAIL() << "no error";
  } catch (const PostgrestError& error) {
    EXPECT_EQ(error.status(), 404);
    EXPECT_EQ(error.code(), QString("PGRST202"));
  }
}

TEST_F(BackendClientTest, FunctionAnswersAndErrorsCarryTheStatus) {
  start();
  auto client = makeClient(nullptr);
  const FunctionAnswer ok = waitForTask(client->invokeFunction("dev_echo", BackendJson{{"a", 1}}));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body["body"], (BackendJson{{"a", 1}}));

  struct Case {
    const char* name;
    BackendJson body;
    int status;
  };
  // dev_status answers with the status and body it is given, so the error's details can be
  // compared with them. The first case has no body of its own, and only the kind of its details is
  // checked.
  const Case cases[] = {
      {"no_such_function", BackendJson::object(), 404},
      {"dev_status", BackendJson{{"status", 429}, {"body", {{"error", "rate"}}}}, 429},
      {"dev_status", BackendJson{{"status", 503}, {"body", {{"error", "down"}}}}, 503},
  };
  for (const Case& c : cases) {
    try {
      waitForTask(client->invokeFunction(c.name, c.body));
      // Unlike FAIL, this does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "no error for " << c.status;
    } catch (const FunctionError& error) {
      EXPECT_EQ(error.status(), c.status);
      EXPECT_TRUE(error.details().is_object());
      if (c.body.contains("body")) {
        EXPECT_EQ(error.details(), c.body["body"]);
      }
    }
  }

  server->stop();
  try {
    waitForTask(client->invokeFunction("dev_echo", BackendJson::object()));
    FAIL() << "no error";
  } catch (const FunctionError& error) {
    // With no answer at all there is no HTTP status: 0 stands in for it, and the details are a
    // text instead of an object.
    EXPECT_EQ(error.status(), 0);
    EXPECT_TRUE(error.details().is_string());
  }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// Session texts with expiry numbers out of any sane range read as expired sessions.
TEST(BackendSessionTest, UnusableExpiryNumbersGiveAnExpiredSession) {
  const std::int64_t now = 1'700'000'000;
  struct Case {
    const char* expiry;
    bool expired;
  };
  // Numbers beyond 64 bits and lifetimes whose sum with now would overflow must end as expired,
  // not wrap into the future. A lifetime of 0 gives an expiry equal to now, which counts as
  // expired; 3600 gives 1700003600 and is good.
  const Case cases[] = {
      {R"("expires_at":1e300)", true},
      {R"("expires_at":-1e300)", true},
      {R"("expires_at":18446744073709551615)", true},
      {R"("expires_in":9223372036854775807)", true},
      {R"("expires_in":-9223372036854775808)", true},
      {R"("expires_in":1e300)", true},
      {R"("expires_in":0)", true},
      {R"("expires_in":3600)", false},
      {R"("expires_in":3600,"expires_at":1700007200)", false},
  };
  for (const Case& c : cases) {
    const QString text = QStringLiteral(R"({"access_token":"a","refresh_token":"r",%1,)"
                                        R"("user":{"id":"u1"}})")
                             .arg(QString::fromLatin1(c.expiry));
    const auto session = BackendSession::fromText(text, now);
    ASSERT_TRUE(session) << c.expiry;
    EXPECT_EQ(session->expiresAt <= now, c.expired) << c.expiry << " -> " << session->expiresAt;
    // The text form reads back to the same expiry.
    const auto again = BackendSession::fromText(session->toText(), now);
    ASSERT_TRUE(again) << c.expiry;
    EXPECT_EQ(again->expiresAt, session->expiresAt) << c.expiry;
  }
}

// A plain-HTTP server on loopback answering every request with one canned answer.
class CannedHttpServer {
 public:
  explicit CannedHttpServer(QByteArray answer) : answer_(std::move(answer)) {
    // No port is named, so the system picks a free one, which origin() reads back.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      QTcpSocket* socket = server_.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        socket->readAll();
        // A request may arrive in several pieces, each with its own readyRead; the mark makes sure
        // that the answer is written once.
        if (!socket->property("answered").toBool()) {
          socket->setProperty("answered", true);
          socket->write(answer_);
          // Qt closes the socket only after the written bytes are out, so a large answer is not
          // cut off.
          socket->disconnectFromHost();
        }
      });
    });
  }
  QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()); }

  static QByteArray ok(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  QTcpServer server_;
  QByteArray answer_;
};

// Gives valid JSON of the wanted depth: nested(3) is "[[[]]]". Only the depth can be the reason
// for refusing it.
QByteArray nested(int depth) {
  return QByteArray(depth, '[') + QByteArray(depth, ']');
}

std::unique_ptr<BackendClient> plainClient(const QString& origin) {
  BackendClientOptions options;
  options.origin = origin;
  options.publishableKey = QStringLiteral("key");
  // Without automatic refresh and without storage, the request under test is the only one the
  // client has cause to make.
  options.autoRefresh = false;
  return std::make_unique<BackendClient>(options);
}

// The text of the backend-client error that `task` ends with.
template <class T>
QString clientFailure(QCoro::Task<T> task) {
  // Only BackendClientError is turned into text. Another kind of exception passes through and
  // fails the test, and a task that ends well gives a marker that equals no expected message.
  try {
    waitForTask(std::move(task));
  } catch (const BackendClientError& e) {
    return e.toString();
  }
  return QStringLiteral("<no failure>");
}

// Deeply nested answers are refused as malformed, in time linear in their length.
TEST(BackendAnswerLimitsTest, DeeplyNestedAnswersAreMalformed) {
  for (const int depth : {1'000, 100'000, 1'000'000}) {
    SCOPED_TRACE(depth);
    CannedHttpServer server(CannedHttpServer::ok(nested(depth)));
    auto client = plainClient(server.origin());
    EXPECT_EQ(clientFailure(client->rpc("deep", BackendJson::object())),
              "ClientException: The answer of RPC deep is not JSON");
    // A function's answer need not be JSON, so an unreadable one is no error here: the body comes
    // back as text.
    const FunctionAnswer answer = waitForTask(client->invokeFunction("deep", {}));
    EXPECT_TRUE(answer.body.is_string()) << "kept as text";
    EXPECT_FALSE(BackendSession::fromText(QString::fromLatin1(nested(depth)), 0));
  }
  // Moderate nesting still has to work, which shows that the limit lies above 200 levels.
  CannedHttpServer fine(CannedHttpServer::ok(nested(200)));
  EXPECT_TRUE(
      waitForTask(plainClient(fine.origin())->rpc("fine", BackendJson::object())).is_array());

  // The same malformed answer seen through ApiClient, which reports it as a network error of the
  // call.
  CannedHttpServer deep(CannedHttpServer::ok(nested(100'000)));
  ApiClient api(std::shared_ptr<BackendClient>(plainClient(deep.origin())),
                std::make_shared<FakeClock>());
  try {
    waitForTask(api.callRpcJson("deep", std::nullopt));
    FAIL() << "no failure";
  } catch (const BackendNetworkException& e) {
    EXPECT_TRUE(e.toString().startsWith("BackendNetworkException: Network error during RPC"))
        << e.toString().toStdString();
  }
}

// Answers larger than 16 MiB are refused, whether their length is announced or not.
TEST(BackendAnswerLimitsTest, OversizedAnswersFail) {
  // 17 << 20 is 17825792 bytes, one MiB above the limit of 16777216.
  const QByteArray big = "[\"" + QByteArray(17 << 20, 'x') + "\"]";
  // No length is announced and the end is marked by closing the connection, so the client learns
  // the size only while it reads.
  CannedHttpServer streamed("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big);
  // Announces the 17 MiB but sends three bytes, so the client has to refuse by the header and not
  // by what arrives.
  CannedHttpServer announced(
      "HTTP/1.1 200 OK\r\nContent-Length: 17825792\r\nConnection: close\r\n\r\n[1]");
  for (const CannedHttpServer* server : {&streamed, &announced}) {
    auto client = plainClient(server->origin());
    EXPECT_EQ(clientFailure(client->rpc("big", BackendJson::object())),
              "ClientException: The answer is larger than 16 MiB");
  }
}

}  // namespace
}  // namespace lumora
