/*
 * Checks that the services built by `rootServicesFor` and the feature overrides join the parts of
 * a signed-in app: sign-out wipes local data, solved questions reach the settings, a tab refresh
 * or an outbox flush reloads figures, and a connectivity check sends queued work. The fixture
 * opens a provider scope over a temporary folder and in-memory secure storage, and a test calls
 * `openScope` again when it needs other overrides. Services and controllers must be read after
 * that call, since they belong to the scope they came from. Most checks hold an old instance and
 * compare it with what the scope gives later.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/ai/essays/essay_providers.h"
#include "app/ai/yenna/yenna_providers.h"
#include "app/auth/auth_providers.h"
#include "app/auth/sign_out.h"
#include "app/core/study_services.h"
#include "app/core/wait_for.h"
#include "app/dashboard/leaderboard/leaderboard_controller.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/statistics/statistics_controller.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/data/attempt_outbox.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/local_database_provider.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile_loader.h"
#include "app/questions/lists/practice_test_lists.h"
#include "app/shell/auth_service_gateway.h"
#include "app/shell/signed_in_services.h"

namespace lumora {
namespace {

class SignedInServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { openScope({}); }

  // Replaces the scope but keeps the folder and the storage, so files from an earlier scope
  // remain. Its assertions leave only this function, not the test that called it.
  void openScope(std::vector<ProviderOverride> more) {
    ASSERT_TRUE(dir.isValid());
    folders = std::make_shared<Folders>(Folders::under(dir.path()));
    ASSERT_TRUE(QDir().mkpath(folders->documents));
    // Puts a value under each companion key, so that the sign-out test has something to find
    // wiped.
    for (const QString& key : kCompanionSecureStorageKeys) {
      waitForTask(storage->write(key, QStringLiteral("x")));
    }
    std::vector<ProviderOverride> overrides{
        foldersProvider.overrideWith(folders),
        secureStorageProvider.overrideWith(storage),
        preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))),
        clockProvider.overrideWith(std::make_shared<FakeClock>()),
        attemptOutboxBackendOverride(),
    };
    for (ProviderOverride& o : more) {
      overrides.push_back(std::move(o));
    }
    // Destroys the old scope first. With the assignment alone the new scope would be built while
    // the old one still held its objects over the same folder.
    scope.reset();
    scope = std::make_unique<ProviderScope>(std::move(overrides));
  }

  // Declared before the scope, so the folder is removed only after the scope and what it owns are
  // gone.
  QTemporaryDir dir;
  std::shared_ptr<Folders> folders;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::unique_ptr<ProviderScope> scope;
};

TEST_F(SignedInServicesTest, SignOutRunsTheFullWipeOfTheScope) {
  AuthServiceGateway gateway(scope->read(authServiceProvider));
  const RootServices services = rootServicesFor(*scope);
  gateway.setSignOutWipe(services.signOutWipe);
  // Holding the old instances keeps them alive through the wipe. Their disposed state can then be
  // read, and a new instance cannot get the same address, so the comparisons below are sound.
  const std::shared_ptr<AttemptOutbox> outbox = scope->read(attemptOutboxProvider);
  const std::shared_ptr<YennaController> companion = scope->read(yennaControllerProvider);
  // Writing a row makes sure the database file exists; otherwise its absence after sign-out would
  // prove nothing.
  waitForTask(outbox->insertAttemptOutboxRow(QStringLiteral("{}"), kSubmitQuestionReport));
  ASSERT_TRUE(QFile::exists(QDir(folders->documents).filePath(QStringLiteral("lumora.db"))));

  waitForTask(gateway.signOut());
  EXPECT_EQ(gateway.snapshot().status, AuthGateStatus::unauthenticated);
  EXPECT_TRUE(outbox->isDisposed());
  EXPECT_FALSE(QFile::exists(QDir(folders->documents).filePath(QStringLiteral("lumora.db"))));
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_NE(scope->read(attemptOutboxProvider), outbox);
  EXPECT_TRUE(companion->disposed()) << "the companion's controller was reset";
  EXPECT_NE(scope->read(yennaControllerProvider), companion);
}

TEST_F(SignedInServicesTest, WithoutASignedInUserTheOutboxHasNoUserId) {
  EXPECT_EQ(currentStudentId(*scope), std::nullopt);
  EXPECT_EQ(scope->read(attemptOutboxBackendProvider)->currentUserId(), std::nullopt);
  EXPECT_TRUE(rootServicesFor(*scope).features().features.empty());
}

TEST_F(SignedInServicesTest, TheDashboardFillsTheStudyAndAccountSeams) {
  openScope(dashboardServiceOverrides());
  ASSERT_NE(scope->read(studySoundCuesProvider), nullptr);
  ASSERT_NE(scope->read(settingsAccountProvider), nullptr);
  EXPECT_EQ(scope->read(settingsAccountProvider)->signedInUser(), std::nullopt);
  const auto settings = scope->read(settingsControllerProvider);
  const auto recorder = scope->read(studyProgressRecorderProvider);
  ASSERT_NE(recorder, nullptr);

  // One answer worth 3 points: the progress counts points, the settings count questions, hence 3
  // in one and 1 in the other.
  waitForTask(recorder->recordSolvedQuestion(3, 0));
  EXPECT_EQ(scope->read(dailyProgressNotifierProvider).points, 3);
  EXPECT_EQ(settings->state().todayQuestionsSolved, 1);  // the settings follow the progress

  // Sign-out's invalidation: the next answer counts for a new controller, still followed.
  invalidateDashboardEntries(*scope);
  waitForTask(recorder->recordSolvedQuestion(2, 0));
  // 2 and not 5, so the new controller started from nothing. The `settings` object was read before
  // the invalidation and must still follow: after two more answers it shows 2, not 3.
  EXPECT_EQ(scope->read(dailyProgressNotifierProvider).points, 2);
  waitForTask(recorder->recordSolvedQuestion(2, 0));
  EXPECT_EQ(settings->state().todayQuestionsSolved, 2);
}

TEST_F(SignedInServicesTest, TheWarmUpStartsTheProfileTheSubjectsAndTheFeatures) {
  const RootServices services = rootServicesFor(*scope);
  // `exists` asks without creating, where `read` would itself build the provider and hide a
  // warm-up that does nothing.
  EXPECT_FALSE(scope->exists(studentSubjectsProvider));
  services.warmProfile();
  EXPECT_TRUE(scope->exists(studentProfileProvider));
  EXPECT_TRUE(scope->exists(studentSubjectsProvider));
  EXPECT_TRUE(scope->exists(featureFlagsProvider));
  // Gives the loads that the warm-up started, and that nobody awaits, some turns of the event loop
  // before the scope is destroyed.
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

TEST_F(SignedInServicesTest, TheEssaysFillTheCatalogueSeam) {
  EXPECT_EQ(scope->read(studyEssayCatalogueProvider), nullptr);
  openScope(essayServiceOverrides());
  EXPECT_NE(scope->read(studyEssayCatalogueProvider), nullptr);
}

// The essays browser drops the open subject only when another user signs in, including a
// browser made after the follower last ran.
TEST_F(SignedInServicesTest, TheEssaysBrowserFollowsTheSignedInUser) {
  std::optional<QString> user = QStringLiteral("a");
  // The follower gets the user through a function and is run by hand, so the test decides when a
  // change of user is noticed.
  const std::function<void()> follow = essayUserFollower(*scope, [&] { return user; });
  const auto selected = [&] { return scope->read(essays::essayBrowserProvider).selectedSubject; };
  follow();  // before any browser exists
  const auto browser = scope->notifier(essays::essayBrowserProvider);
  browser->selectEssaySubject(QStringLiteral("Physics"));
  user = QStringLiteral("b");
  follow();
  EXPECT_EQ(selected(), std::nullopt);

  // The same user again: the selection stays, held in lower case. A missing user counts as a
  // change too, so signing out clears it below.
  browser->selectEssaySubject(QStringLiteral("Physics"));
  follow();
  EXPECT_EQ(selected(), QStringLiteral("physics"));
  user = std::nullopt;  // signed out
  follow();
  EXPECT_EQ(selected(), std::nullopt);
}

// The Statistics tab's refresh, the outbox's after-flush reload and the sign-out reset.
TEST_F(SignedInServicesTest, StatisticsFollowTheTabTheOutboxAndSignOut) {
  testing::FakeRpcBackend backend;
  backend.answers["web_get_my_statistics_payload"] = BackendJson{{"total_questions_solved", 4}};
  backend.answers["web_get_program_leaderboard"] =
      BackendJson{{"leaderboard", BackendJson::array()}};
  openScope({apiClientProvider.overrideWith(
      std::make_shared<ApiClient>(backend.runner(), std::make_shared<FakeClock>()))});
  const RootServices services = rootServicesFor(*scope);
  auto spin = [] {
    for (int i = 0; i < 20; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
  };
  // Taken from the outbox's backend, so calling it does what a finished flush would do, without
  // queuing anything.
  const auto onFlushed = scope->read(attemptOutboxBackendProvider)->onFlushed;

  // Before anything loaded, a flush asks nothing of statistics or the leaderboard.
  onFlushed();
  spin();
  EXPECT_EQ(backend.count("web_get_my_statistics_payload"), 0);

  services.shell.refreshTab(3);
  spin();
  // Opening the tab loads the statistics alone; the leaderboard has its own controller, which
  // nobody has asked for yet.
  EXPECT_EQ(backend.count("web_get_my_statistics_payload"), 1);
  EXPECT_EQ(backend.count("web_get_program_leaderboard"), 0);
  const auto statistics = scope->notifier(statisticsStateProvider);
  EXPECT_EQ(statistics->state().data.totalSolved, 4);
  // Fresh figures are not asked again.
  services.shell.refreshTab(3);
  spin();
  EXPECT_EQ(backend.count("web_get_my_statistics_payload"), 1);

  const auto leaderboard = scope->read(leaderboardControllerProvider);
  // The leaderboard has now been loaded once, like the statistics. The flush reloads what was
  // loaded before, so each count goes from 1 to 2.
  waitForTask(leaderboard->loadLeaderboard());
  onFlushed();
  spin();
  EXPECT_EQ(backend.count("web_get_my_statistics_payload"), 2);
  EXPECT_EQ(backend.count("web_get_program_leaderboard"), 2);

  AuthServiceGateway gateway(scope->read(authServiceProvider));
  gateway.setSignOutWipe(services.signOutWipe);
  waitForTask(gateway.signOut());
  EXPECT_NE(scope->notifier(statisticsStateProvider), statistics);
  // Equal to a default state: the figure 4 of the previous student must not be left for the next
  // one.
  EXPECT_EQ(scope->read(statisticsStateProvider), StatisticsState{});
  EXPECT_NE(scope->read(leaderboardControllerProvider), leaderboard);
  EXPECT_TRUE(leaderboard->disposed());
}

// A probe address that answers every request with 204 while listening.
class ProbeTarget {
 public:
  ProbeTarget() {
    server.listen(QHostAddress::LocalHost);
    QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
      while (QTcpSocket* socket = server.nextPendingConnection()) {
        // Answers as soon as any bytes arrive, without parsing the request, then closes. The
        // socket deletes itself once the connection has ended.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write(
              "HTTP/1.1 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl address() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort()));
  }
  QTcpServer server;
};

// When the window returns to the foreground online, the outbox sends what waits in it;
// offline it stays.
TEST_F(SignedInServicesTest, TheForegroundCheckFlushesTheOutboxWhenOnline) {
  ProbeTarget target;
  ASSERT_TRUE(target.server.isListening());
  ConnectivityMonitorOptions probing;
  // The address is taken while the server listens, because a closed server reports port 0. The
  // monitor keeps this port, so the server has to come back on the same one later.
  probing.probeAddress = target.address();
  auto monitor = std::make_shared<ConnectivityMonitor>(probing, std::make_shared<SystemClock>());
  testing::FakeRpcBackend backend;
  backend.answers["submit_question_report"] = BackendJson{{"recorded", true}};
  auto api = std::make_shared<ApiClient>(backend.runner(), std::make_shared<FakeClock>());
  openScope({connectivityMonitorProvider.overrideWith(monitor),
             attemptOutboxProvider.overrideWithCreate([api](ProviderRef& ref) {
               AttemptOutboxOptions options;
               options.database = ref.read(localDatabaseProvider);
               options.api = api;
               // Reports offline to the outbox itself, so queuing does not send the report and the
               // send counted below comes from the connectivity check.
               options.online = OnlineState{[] { return false; }, std::nullopt, std::nullopt};
               return AttemptOutbox::create(options);
             })});
  const RootServices services = rootServicesFor(*scope);
  ASSERT_TRUE(services.shell.checkConnectivity);
  const auto outbox = scope->read(attemptOutboxProvider);
  waitForTask(outbox->queueQuestionReport("x", false, "12", "typo"));

  target.server.close();
  // Called directly and not through `services.shell`, so that the test can wait for the check to
  // end.
  waitForTask(checkConnectivityAndFlush(scope.get()));
  EXPECT_EQ(backend.count("submit_question_report"), 0) << "offline: nothing is sent";

  ASSERT_TRUE(target.server.listen(QHostAddress::LocalHost, probing.probeAddress.port()));
  waitForTask(checkConnectivityAndFlush(scope.get()));
  // The flush may outlast the check that started it, so its end is awaited before counting. The
  // row must then be gone, or the report could be sent twice.
  waitForTask(outbox->waitForFlush());
  EXPECT_EQ(backend.count("submit_question_report"), 1);
  const auto db = scope->read(localDatabaseProvider);
  EXPECT_TRUE(waitForTask(db->select(db->questionBankAttemptOutboxTable())).empty());
  // The outbox works on the database, so it is disposed before the database is closed.
  outbox->disposeAttemptOutbox();
  waitForTask(db->close());
}

}  // namespace
}  // namespace lumora
