// How a session ends and starts against the real local backend, over a real SQLite file: the
// sign-out sends the answers still queued and ends the backend session, callback links nobody
// asked for change nothing, and a start without the network opens what this device cached.

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/auth/auth_providers.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/core/wait_for.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/attempt_outbox.h"
#include "app/data/backend_providers.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/local_database_provider.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/student_profile_loader.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/lists/study_repository.h"
#include "app/questions/player/test_session_controller.h"
#include "app/questions/tests/question_bank_fixture.h"
#include "app/shell/signed_in_services.h"

namespace lumora {
namespace {

using qbank_testing::spinUntil;

// The computer's network as the application sees it: a loopback relay to the local backend
// that the test switches off (connections refused, open ones cut) and on again.
class NetworkSwitch : public QObject {
 public:
  explicit NetworkSwitch(quint16 target) : target_(target) {
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* incoming = server_.nextPendingConnection()) {
        if (stalled_) {
          incoming->setParent(this);
          sockets_.push_back(incoming);
        } else {
          relay(incoming);
        }
      }
    });
  }
  bool turnOn() { return server_.listen(QHostAddress::LocalHost, port_) && (port_ = serverPort()); }
  // A network that takes connections and never answers (a captive portal, a bad Wi-Fi).
  void stall() { stalled_ = true; }
  void turnOff() {
    stalled_ = false;
    server_.close();
    for (const QPointer<QTcpSocket>& socket : sockets_) {
      if (socket) {
        socket->abort();
        socket->deleteLater();
      }
    }
    sockets_.clear();
  }
  quint16 port() const { return port_; }

 private:
  quint16 serverPort() const { return server_.serverPort(); }
  void relay(QTcpSocket* incoming) {
    auto* outgoing = new QTcpSocket(this);
    incoming->setParent(this);
    connect(incoming, &QTcpSocket::readyRead, outgoing,
            [incoming, outgoing] { outgoing->write(incoming->readAll()); });
    connect(outgoing, &QTcpSocket::readyRead, incoming,
            [incoming, outgoing] { incoming->write(outgoing->readAll()); });
    connect(incoming, &QTcpSocket::disconnected, outgoing, &QTcpSocket::disconnectFromHost);
    connect(outgoing, &QTcpSocket::disconnected, incoming, &QTcpSocket::disconnectFromHost);
    outgoing->connectToHost(QHostAddress::LocalHost, target_);
    sockets_.push_back(incoming);
    sockets_.push_back(outgoing);
  }

  QTcpServer server_;
  quint16 target_;
  quint16 port_ = 0;
  bool stalled_ = false;
  std::vector<QPointer<QTcpSocket>> sockets_;
};

class SessionDevBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    network = std::make_unique<NetworkSwitch>(quint16(server->port()));
    ASSERT_TRUE(network->turnOn());
    ASSERT_TRUE(dir.isValid());
    folders = std::make_shared<Folders>(Folders::under(dir.path()));
    ASSERT_TRUE(QDir().mkpath(folders->documents));
    clock->set(QDateTime::currentMSecsSinceEpoch());
  }

  void TearDown() override { closeRun(); }

  QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(network->port()); }
  QString databasePath() const {
    return QDir(folders->documents).filePath(QStringLiteral("lumora.db"));
  }

  // Signs `client` in with the demonstration account's password, as the sign-in screen does.
  static void signInAsStudent(BackendClient& client) {
    const FunctionAnswer answer = waitForTask(
        client.invokeFunction(QStringLiteral("login"), BackendJson{{"email", "student@lumora.dev"},
                                                                   {"password", "lumora-demo"},
                                                                   {"platform", "desktop"}}));
    ASSERT_EQ(answer.status, 200) << answer.body.dump();
    waitForTask(client.setSession(
        QString::fromStdString(answer.body["session"]["refresh_token"].get<std::string>())));
  }

  // The demonstration student signed in in an earlier run: the session is stored.
  void signInEarlier() {
    auto earlier = server->makeClient(storage, clock);
    signInAsStudent(*earlier);
    ASSERT_TRUE(spinUntil([&] { return storage->entries().contains(SessionStore::kKey); }));
  }

  // One run of the application: its backend client restores the stored session through the
  // network switch; the scope is the app's, over this test's folder, storage and clock.
  void openRun() {
    sessions = std::make_shared<SessionStore>(storage);
    BackendClientOptions options;
    options.origin = origin();
    options.publishableKey = testing::DevBackendProcess::kPublishableKey;
    options.sessionStorage = sessions;
    options.itemStorage = std::make_shared<PkceStore>(storage);
    options.clock = clock;
    options.extraCaFile = server->caFile();
    client = std::make_shared<BackendClient>(std::move(options));
    waitForTask(client->initialize());
    ConnectivityMonitorOptions probe;
    probe.probeAddress = QUrl(origin() + QStringLiteral("/auth/v1/health"));
    probe.extraCaFile = server->caFile();
    std::vector<ProviderOverride> overrides{
        backendConfigProvider.overrideWith(std::make_shared<std::optional<BackendConfig>>(
            BackendConfig{origin(), testing::DevBackendProcess::kPublishableKey, origin()})),
        startupErrorProvider.overrideWith(std::make_shared<std::optional<AuthError>>()),
        foldersProvider.overrideWith(folders),
        secureStorageProvider.overrideWith(storage),
        sessionStoreProvider.overrideWith(sessions),
        backendClientProvider.overrideWith(client),
        preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))),
        clockProvider.overrideWith(clock),
        connectivityMonitorProvider.overrideWithCreate([probe](ProviderRef& ref) {
          return std::make_shared<ConnectivityMonitor>(probe, ref.read(clockProvider));
        }),
        attemptOutboxBackendOverride(),
    };
    for (ProviderOverride& o : dashboardServiceOverrides()) {
      overrides.push_back(std::move(o));
    }
    scope = std::make_unique<ProviderScope>(std::move(overrides));
    auth = scope->read(authServiceProvider);
    services = rootServicesFor(*scope);
    auth->installSignOutWipe(services.signOutWipe);
    auth->followBackendSignOut();
  }

  void closeRun() {
    if (scope) {
      if (scope->exists(attemptOutboxProvider)) {
        scope->read(attemptOutboxProvider)->disposeAttemptOutbox();
        waitForTask(scope->read(attemptOutboxProvider)->waitForFlush());
      }
      if (scope->exists(studyContentCacheProvider)) {
        waitForTask(scope->read(studyContentCacheProvider)->waitForWrites());
      }
    }
    auth.reset();
    services = RootServices();
    scope.reset();
    client.reset();
  }

  // The start of a run as the root does it: the restore, then the connectivity checks.
  void startRun() {
    openRun();
    waitForTask(auth->restoreSession());
    if (auth->state()->isSignedIn()) {
      services.startConnectivityPolling();
    }
  }

  std::shared_ptr<TestSessionController> openToc(const QString& testId) {
    TestPlayerArgs args;
    args.testId = testId;
    args.subject = QStringLiteral("physics");
    auto controller = scope->notifier(testSessionControllerProvider(args));
    waitForTask(controller->openTestSession(args, std::nullopt));
    return controller;
  }

  // Answers the shown question with its right choice and moves on.
  static void answerRight(TestSessionController& s) {
    ASSERT_NE(s.state().currentQuestion(), nullptr);
    const PracticeQuestion question = *s.state().currentQuestion();
    s.selectAnswerChoice(*question.correctChoiceId);
    waitForTask(s.checkSelectedAnswer());
    ASSERT_EQ(s.state().errorText, std::nullopt);
    waitForTask(s.goToNextQuestion());
  }

  // Waits until the profile's encrypted copy is in the database file.
  bool profileStored() {
    auto db = scope->read(localDatabaseProvider);
    return spinUntil([&] {
      return waitForTask(db->readContentCacheRow(QStringLiteral("student_profile"),
                                                 QStringLiteral("current")))
          .has_value();
    });
  }

  // Queued answers; the goal progress queued behind each answer is left out.
  std::int64_t queuedAnswers() {
    auto db = scope->read(localDatabaseProvider);
    const auto rows = waitForTask(db->select(db->questionBankAttemptOutboxTable()));
    return std::count_if(rows.begin(), rows.end(), [](const auto& row) {
      return row.rpc == QLatin1String("check_user_test_attempt");
    });
  }

  bool probe() {
    return waitForTask(scope->read(connectivityMonitorProvider)->checkConnectivity());
  }

  // The solved count of test 101 as the backend holds it, through a fresh sign-in.
  BackendJson solvedOnServer() {
    auto other = server->makeClient(std::make_shared<InMemorySecureStorage>(), clock);
    signInAsStudent(*other);
    const BackendJson rows = waitForTask(other->rpc(QStringLiteral("get_user_toc_tests_json_v2"),
                                                    BackendJson{{"p_subject", "physics"}}));
    for (const BackendJson& row : rows) {
      if (row["test"]["id"] == 101) {
        return row["questions"]["number_of_solved_questions"];
      }
    }
    return BackendJson();
  }

  // What the first student leaves on this computer beside the stored session: cached
  // content with the profile, a queued answer, the content key and a companion key.
  void leaveStudentData() {
    ASSERT_TRUE(auth->state()->isSignedIn());
    auto s = openToc(QStringLiteral("101"));
    ASSERT_EQ(s->state().errorText, std::nullopt);
    network->turnOff();
    EXPECT_FALSE(probe());
    answerRight(*s);
    ASSERT_EQ(queuedAnswers(), 1);
    network->turnOn();
    waitForTask(storage->write(QStringLiteral("lumora_yenna_gemini_api_key_v1"),
                               QStringLiteral("AIza-first-student")));
    ASSERT_TRUE(spinUntil([&] {
      const auto value = scope->read(studentProfileProvider);
      return value.hasValue() && *value.value;
    }));
    ASSERT_TRUE(profileStored());
    ASSERT_TRUE(storage->entries().contains(QStringLiteral("tavisko_offline_root_key_v1")));
  }

  void expectStudentDataGone() {
    EXPECT_FALSE(QFile::exists(databasePath())) << "the first student's rows and cached content";
    EXPECT_TRUE(storage->entries().isEmpty())
        << storage->entries().keys().join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(client->currentSession().has_value());
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::unique_ptr<NetworkSwitch> network;
  QTemporaryDir dir;
  std::shared_ptr<Folders> folders;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<SessionStore> sessions;
  std::shared_ptr<BackendClient> client;
  std::unique_ptr<ProviderScope> scope;
  std::shared_ptr<AuthService> auth;
  RootServices services;
};

TEST_F(SessionDevBackendTest, SignOutSendsThePendingAnswersAndEndsTheBackendSession) {
  signInEarlier();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn());
  const QString refreshToken = client->currentSession()->refreshToken;

  // Two answers while the network is away stay queued.
  auto s = openToc(QStringLiteral("101"));
  ASSERT_EQ(s->state().errorText, std::nullopt);
  network->turnOff();
  EXPECT_FALSE(probe());
  answerRight(*s);
  answerRight(*s);
  const std::shared_ptr<SettingsAccount> account = scope->read(settingsAccountProvider);
  EXPECT_EQ(waitForTask(account->unsentAnswerCount()), 2) << "what the confirmation shows";

  // The network is back (no probe has seen it yet); confirming the sign-out sends them first.
  network->turnOn();
  waitForTask(account->signOut());
  EXPECT_EQ(auth->state()->status, AuthStatus::unauthenticated);
  EXPECT_FALSE(QFile::exists(databasePath()));
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_EQ(solvedOnServer(), 2);

  // The backend session has ended: its refresh token is refused.
  auto later = server->makeClient(std::make_shared<InMemorySecureStorage>(), clock);
  try {
    waitForTask(later->setSession(refreshToken));
    ADD_FAILURE() << "the refresh token still works after the sign-out";
  } catch (const BackendAuthError& e) {
    EXPECT_EQ(e.status(), 400);
  }
}

TEST_F(SessionDevBackendTest, OfflineSignOutStillSignsOutLocally) {
  signInEarlier();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn());
  network->turnOff();
  waitForTask(scope->read(settingsAccountProvider)->signOut());
  EXPECT_EQ(auth->state()->status, AuthStatus::unauthenticated);
  EXPECT_FALSE(QFile::exists(databasePath()));
  EXPECT_TRUE(storage->entries().isEmpty());
}

TEST_F(SessionDevBackendTest, StrayCallbackLinksWhileSignedInChangeNothing) {
  signInEarlier();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn());
  auto s = openToc(QStringLiteral("101"));
  network->turnOff();
  EXPECT_FALSE(probe());
  answerRight(*s);
  ASSERT_EQ(queuedAnswers(), 1);
  network->turnOn();

  const AuthStatePtr before = auth->state();
  const QString accessToken = client->currentSession()->accessToken;
  const QMap<QString, QString> stored = storage->entries();
  const char* links[] = {
      "tavisko-lumora://auth/callback?code=x",
      "tavisko-lumora://auth/callback",
      "tavisko-lumora://auth/elsewhere?code=1",
      "tavisko-lumora://auth/callback?error=access_denied&error_description=nope",
      "tavisko-lumora://auth/callback?code=a&code=b",
      "tavisko-lumora://auth/callback?code=x#fragment",
  };
  for (const char* link : links) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(waitForTask(auth->handleAuthCallbackLink(QString::fromLatin1(link))));
    EXPECT_EQ(auth->state(), before);
    ASSERT_TRUE(client->currentSession().has_value());
    EXPECT_EQ(client->currentSession()->accessToken, accessToken);
    EXPECT_EQ(storage->entries(), stored);
    EXPECT_TRUE(QFile::exists(databasePath()));
    EXPECT_EQ(queuedAnswers(), 1);
  }
}

TEST_F(SessionDevBackendTest, AnOfflineStartOpensTheCachedTestsAndChecksTheSessionOnceOnline) {
  signInEarlier();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn());
  // What this run loads is cached on the device.
  std::optional<StudentProfile> profile;
  ASSERT_TRUE(spinUntil([&] {
    const auto value = scope->read(studentProfileProvider);
    if (value.hasValue() && *value.value) {
      profile = *value.value;
    }
    return profile.has_value();
  }));
  auto repository = scope->read(studyRepositoryProvider);
  const TestList online =
      waitForTask(repository->loadSubjectTests(QStringLiteral("physics"), false, true, {}));
  ASSERT_GE(online.size(), 5u);
  openToc(QStringLiteral("101"));
  ASSERT_TRUE(profileStored());
  closeRun();

  // A cold start without the network.
  network->turnOff();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn()) << toString(auth->state()->status).toStdString();
  EXPECT_TRUE(auth->isOfflineAdmission());
  EXPECT_EQ(auth->state()->user->id, profile->id);
  EXPECT_TRUE(spinUntil([&] { return !scope->read(connectivityMonitorProvider)->isOnline(); }))
      << "the offline state";
  const TestList offline =
      waitForTask(scope->read(studyRepositoryProvider)
                      ->loadSubjectTests(QStringLiteral("physics"), false, true, {}));
  EXPECT_EQ(offline.size(), online.size());
  auto s = openToc(QStringLiteral("101"));
  ASSERT_EQ(s->state().errorText, std::nullopt);
  ASSERT_NE(s->state().test, nullptr);
  EXPECT_EQ(s->state().test->questions.size(), 5u);
  answerRight(*s);
  EXPECT_EQ(s->state().progress.answeredCount, 1);
  EXPECT_EQ(queuedAnswers(), 1);

  // Online again: the check passes, the student stays signed in and the answer is sent.
  network->turnOn();
  EXPECT_TRUE(probe());
  ASSERT_TRUE(spinUntil([&] { return !auth->isOfflineAdmission(); }));
  EXPECT_TRUE(auth->state()->isSignedIn());
  ASSERT_TRUE(spinUntil([&] { return queuedAnswers() == 0; }));
  EXPECT_EQ(solvedOnServer(), 1);
}

TEST_F(SessionDevBackendTest, AnOfflineStartWhoseSessionIsRefusedSignsOutWithTheWipe) {
  signInEarlier();
  startRun();
  ASSERT_TRUE(auth->state()->isSignedIn());
  ASSERT_TRUE(spinUntil([&] {
    const auto value = scope->read(studentProfileProvider);
    return value.hasValue() && *value.value;
  }));
  ASSERT_TRUE(profileStored());
  closeRun();
  // The session ends on the server while this computer is offline.
  {
    auto elsewhere = server->makeClient(storage, clock);
    waitForTask(elsewhere->initialize());
    waitForTask(elsewhere->endServerSession());
  }
  network->turnOff();
  startRun();
  ASSERT_TRUE(auth->isOfflineAdmission());
  ASSERT_TRUE(QFile::exists(databasePath()));
  ASSERT_TRUE(spinUntil([&] { return !scope->read(connectivityMonitorProvider)->isOnline(); }));

  network->turnOn();
  EXPECT_TRUE(probe());
  ASSERT_TRUE(spinUntil([&] { return auth->state()->status == AuthStatus::unauthenticated; }));
  EXPECT_FALSE(auth->isOfflineAdmission());
  EXPECT_FALSE(QFile::exists(databasePath()));
  EXPECT_TRUE(storage->entries().isEmpty());
}

TEST_F(SessionDevBackendTest, AnOfflineStartWithoutACachedProfileOffersTheRetry) {
  signInEarlier();  // signed in elsewhere, nothing cached on this device
  network->turnOff();
  startRun();
  EXPECT_EQ(auth->state()->status, AuthStatus::admissionRetry);
  EXPECT_EQ(auth->state()->messageCode, QStringLiteral("network"));
  EXPECT_FALSE(auth->isOfflineAdmission());
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// A stored session the backend refuses on an online start ends like a sign-out: nothing of
// its student stays for the next one to sign in on this computer.
TEST_F(SessionDevBackendTest, AStoredSessionRefusedOnAnOnlineStartSignsOutWithTheWipe) {
  struct Case {
    const char* name;
    std::int64_t awayMs;  // how long the computer stayed off before the start
  };
  const Case cases[] = {
      {"refused while its access token is still fresh", 60'000},
      {"refused when the client refreshes it at start", 3 * 3600'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    signInEarlier();
    startRun();
    leaveStudentData();
    closeRun();
    {
      auto elsewhere = server->makeClient(storage, clock);
      waitForTask(elsewhere->initialize());
      waitForTask(elsewhere->endServerSession());
    }
    clock->advance(c.awayMs);
    startRun();
    EXPECT_EQ(auth->state()->status, AuthStatus::unauthenticated)
        << toString(auth->state()->status).toStdString();
    expectStudentDataGone();
    closeRun();
  }
}

// "Return to sign in" from the retry offer after a restore that got no answer.
TEST_F(SessionDevBackendTest, ReturningToSignInFromTheRetryAfterAFailedRestoreWipes) {
  signInEarlier();
  startRun();
  leaveStudentData();
  closeRun();

  // The computer wakes hours later on a network that never answers: the restore's refresh
  // waits until the operation's limit.
  openRun();
  network->stall();
  clock->advance(3 * 3600'000);
  bool restored = false;
  auto restoring = [](std::shared_ptr<AuthService> auth, bool* done) -> QCoro::Task<void> {
    auto running = auth->restoreSession();
    co_await running;
    *done = true;
  }(auth, &restored);
  ASSERT_TRUE(spinUntil([&] { return auth->hasRunningOperation(); }));
  clock->advance(AuthService::kOperationLimitMs);
  ASSERT_TRUE(spinUntil([&] { return restored; }));
  ASSERT_EQ(auth->state()->status, AuthStatus::admissionRetry);
  EXPECT_EQ(auth->state()->messageCode, QStringLiteral("network"));

  // The network drops; once the late restore has ended, the student returns to sign in.
  network->turnOff();
  ASSERT_TRUE(spinUntil([&] { return !auth->hasRunningOperation(); }));
  waitForTask(auth->cancelSignIn());
  EXPECT_EQ(auth->state()->status, AuthStatus::unauthenticated);
  expectStudentDataGone();
}

}  // namespace
}  // namespace lumora
