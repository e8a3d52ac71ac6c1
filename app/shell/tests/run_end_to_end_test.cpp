// The run a newcomer starts, end to end, on a real X server (xcb under Xvfb, started by
// scripts/tests/xvfb_run): the local backend as scripts/devbackend-start starts it on the
// run's port, and the application's window in its built-in configuration, driven only through
// its widgets. Each step's screen is saved as run-*.png.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <sys/prctl.h>

#include <csignal>
#include <functional>
#include <memory>

#include "app/auth/auth_providers.h"
#include "app/core/core_providers.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/data/backend_providers.h"
#include "app/data/session_store.h"
#include "app/data/tls_trust.h"
#include "app/shell/app_root.h"
#include "app/shell/app_window.h"
#include "app/shell/auth_service_gateway.h"
#include "app/shell/main_shell.h"
#include "app/shell/signed_in_services.h"
#include "app/shell/startup.h"
#include "app/ui/app_button.h"
#include "app/ui/network_image.h"
#include "lumora/build_config.h"

namespace lumora {
namespace {

constexpr int kRunPort = 54321;
// Generous: a loaded two-core machine running sanitized code.
constexpr int kStepMs = 60'000;

bool portAnswers() {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), kRunPort);
  return socket.waitForConnected(500);
}

class RunEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
      GTEST_SKIP() << "needs the xcb platform (scripts/tests/xvfb_run)";
    }
    if (portAnswers()) {
      GTEST_SKIP() << "something already answers on 127.0.0.1:" << kRunPort;
    }
    ASSERT_TRUE(dir.isValid());
    startBackend();
    if (HasFatalFailure()) {
      return;
    }
    openApp();
  }

  void TearDown() override {
    if (window && HasFailure()) {
      shot(QStringLiteral("failed"));
    }
    window.reset();
    scope.reset();
    backendClient.reset();
    if (backend.state() != QProcess::NotRunning) {
      backend.terminate();
      if (!backend.waitForFinished(10'000)) {
        backend.kill();
        backend.waitForFinished(5'000);
      }
    }
  }

  // As scripts/run starts it: scripts/devbackend-start on the run's port with the
  // certificate the development build trusts; its data is this test's own.
  void startBackend() {
    const QString source = QString::fromUtf8(LUMORA_TEST_SOURCE_DIR);
    const QString preset = QDir(QString::fromUtf8(LUMORA_TEST_BINARY_DIR)).dirName();
    const QString tls =
        QString::fromUtf8(LUMORA_TEST_BINARY_DIR) + QStringLiteral("/devbackend-data/tls");
    backend.setWorkingDirectory(source);
    backend.setProcessChannelMode(QProcess::MergedChannels);
    // Ends with this process, also when a sanitizer aborts it.
    backend.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    backend.start(source + QStringLiteral("/scripts/devbackend-start"),
                  {preset, QStringLiteral("--data"), dir.filePath(QStringLiteral("backend")),
                   QStringLiteral("--cert"), tls + QStringLiteral("/cert.pem"),
                   QStringLiteral("--key"), tls + QStringLiteral("/key.pem")});
    ASSERT_TRUE(backend.waitForStarted(10'000));
    const bool up = QTest::qWaitFor(
        [&] { return backend.state() == QProcess::NotRunning || portAnswers(); }, kStepMs);
    ASSERT_TRUE(up && backend.state() == QProcess::Running)
        << "the local backend did not start: " << backend.readAll().toStdString();
  }

  // The application as its module starts it, over a fresh folder and an in-memory keyring.
  void openApp() {
    NetworkImageLoader::shared().setSslConfiguration(
        trustedSslConfiguration(QString::fromUtf8(build::kExtraCaFile), QStringLiteral("images")));
    folders = std::make_shared<Folders>(Folders::under(dir.filePath(QStringLiteral("home"))));
    for (const QString& path : {folders->documents, folders->applicationSupport}) {
      ASSERT_TRUE(QDir().mkpath(path));
    }
    auto sessions = std::make_shared<SessionStore>(storage);
    const BackendClientInitialiser initialise = [&](BackendConfig config) -> QCoro::Task<void> {
      backendClient = makeAppBackendClient(config, sessions, storage);
      auto initialising = backendClient->initialize();
      co_await initialising;
    };
    const StartupResult startup = waitForTask(runStartup(initialise));
    ASSERT_FALSE(startup.error.has_value()) << startup.error->code().toStdString();
    std::vector<ProviderOverride> overrides{
        backendConfigProvider.overrideWith(
            std::make_shared<std::optional<BackendConfig>>(startup.config)),
        startupErrorProvider.overrideWith(std::make_shared<std::optional<AuthError>>()),
        foldersProvider.overrideWith(folders),
        secureStorageProvider.overrideWith(storage),
        sessionStoreProvider.overrideWith(sessions),
        backendClientProvider.overrideWith(backendClient),
        preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))),
        attemptOutboxBackendOverride(),
    };
    for (auto more :
         {dashboardServiceOverrides(), essayServiceOverrides(), companionServiceOverrides()}) {
      for (ProviderOverride& o : more) {
        overrides.push_back(std::move(o));
      }
    }
    scope = std::make_unique<ProviderScope>(std::move(overrides));
    window = std::make_unique<AppWindow>(
        *scope, std::make_shared<AuthServiceGateway>(scope->read(authServiceProvider)),
        rootServicesFor(*scope));
    // The app's size, inside the 1280-wide screen of the X server.
    window->setGeometry(10, 10, 1260, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kStepMs));
  }

  // The first shown widget of type W named `name` (any name when empty) that `accept`
  // takes, once there is one.
  template <class W = QWidget>
  W* waitFor(const QString& name, std::function<bool(W*)> accept = {}, int ms = kStepMs) {
    W* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (W* w : window->findChildren<W*>(name)) {
            if (w->isVisible() && w->isEnabled() && (!accept || accept(w))) {
              found = w;
              return true;
            }
          }
          return false;
        },
        ms);
    return found;
  }

  QWidget* waitForClass(const char* className, int ms = kStepMs) {
    return waitFor<QWidget>(
        QString(), [className](QWidget* w) { return w->inherits(className); }, ms);
  }

  bool gone(const QString& name, int ms = kStepMs) {
    return QTest::qWaitFor(
        [&] {
          for (QWidget* w : window->findChildren<QWidget*>(name)) {
            if (w->isVisible()) {
              return false;
            }
          }
          return true;
        },
        ms);
  }

  // The text box of the sign-in form's field `key`.
  QLineEdit* fieldEdit(const QString& key) {
    QWidget* field = waitFor<QWidget>(key + QStringLiteral("-field"), [](QWidget* w) {
      for (; w; w = w->parentWidget()) {
        if (w->objectName() == QLatin1String("view-login")) {
          return true;
        }
      }
      return false;
    });
    return field ? field->findChild<QLineEdit*>() : nullptr;
  }

  static void click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }

  QString location() { return window->root()->router().location(); }

  bool at(const std::function<bool(const QString&)>& where) {
    return QTest::qWaitFor([&] { return where(location()); }, kStepMs);
  }

  // What the X server shows once it stops changing (at most a few seconds of animation).
  void shot(const QString& name) {
    const auto grab = [&] { return window->screen()->grabWindow(window->winId()).toImage(); };
    QImage shown = grab();
    (void)QTest::qWaitFor(
        [&] {
          QTest::qWait(200);
          QImage later = grab();
          const bool still = later == shown;
          shown = std::move(later);
          return still;
        },
        6'000);
    const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    ASSERT_TRUE(QDir().mkpath(out));
    EXPECT_TRUE(shown.save(QDir(out).filePath(QStringLiteral("run-") + name + ".png")));
  }

  MainShell* shell() { return window->root()->shell(); }

  // A tab through its sidebar entry.
  void openTab(int tab) {
    QWidget* item = waitFor(QStringLiteral("sidebar-item-") + QString::number(tab));
    ASSERT_NE(item, nullptr) << "sidebar entry " << tab;
    click(item);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell() && shell()->currentTab() == tab; }, kStepMs))
        << "tab " << tab;
  }

  // The notification titled `title` acted on through the sidebar's notifications entry.
  void actOnNotification(const QString& title) {
    click(waitFor<SidebarNotificationsEntry>(QString()));
    // The panel builds its cards again when a load ends: the card is looked up anew right
    // before its button is pressed.
    const auto card = [&] {
      return waitFor<NotificationCard>(QString(), [&](NotificationCard* k) {
        return k->notification().title == title && k->actionButton();
      });
    };
    ASSERT_NE(card(), nullptr) << "the notification \"" << title.toStdString() << "\"";
    shot(QStringLiteral("07-notifications"));
    NotificationCard* shown = card();
    ASSERT_NE(shown, nullptr);
    click(shown->actionButton());
  }

  QTemporaryDir dir;
  QProcess backend;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<Folders> folders;
  std::shared_ptr<BackendClient> backendClient;
  std::unique_ptr<ProviderScope> scope;
  std::unique_ptr<AppWindow> window;
};

TEST_F(RunEndToEndTest, ANewcomerSignsInPracticesVisitsEveryPlaceAndSignsOut) {
  // A first start opens on the welcome; its "Sign in" leads to the form.
  QAbstractButton* welcome = waitFor<QAbstractButton>(QStringLiteral("welcome-sign-in"));
  ASSERT_NE(welcome, nullptr) << "the welcome";
  shot(QStringLiteral("01-welcome"));
  click(welcome);

  // Sign in with the demonstration account.
  QLineEdit* email = fieldEdit(QStringLiteral("login-email"));
  ASSERT_NE(email, nullptr) << "the sign-in form";
  QLineEdit* password = fieldEdit(QStringLiteral("login-password"));
  ASSERT_NE(password, nullptr);
  QTest::keyClicks(email, QStringLiteral("student@lumora.dev"));
  QTest::keyClicks(password, QStringLiteral("lumora-demo"));
  shot(QStringLiteral("02-sign-in"));
  click(waitFor<QAbstractButton>(QStringLiteral("primary"), [](QAbstractButton* b) {
    return b->text() == QLatin1String("Sign in");
  }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shell() != nullptr; }, kStepMs)) << "signed in";

  // What's new covers the app on a first start: closed as a student closes it.
  QAbstractButton* dismiss = waitFor<QAbstractButton>(QStringLiteral("whats_new_dismiss_btn"));
  ASSERT_NE(dismiss, nullptr) << "the announcement of what is new";
  shot(QStringLiteral("03-whats-new"));
  click(dismiss);
  ASSERT_TRUE(gone(QStringLiteral("whats_new_dismiss_btn")));
  ASSERT_NE(waitFor(QStringLiteral("SpecialEventCard")), nullptr) << "the home's events";
  shot(QStringLiteral("04-home"));

  // Answer a question of a test from the MCQs tab.
  openTab(1);
  QWidget* physics = waitFor<QWidget>(QStringLiteral("subject-tile"), [](QWidget* w) {
    return w->accessibleName() == QLatin1String("Physics");
  });
  ASSERT_NE(physics, nullptr) << "the MCQs tab's subjects";
  click(physics);
  auto* tile = waitFor<QAbstractButton>(QStringLiteral("test-tile"), {}, 5'000);
  if (!tile) {
    click(waitFor<QAbstractButton>(QStringLiteral("folder-tile")));
    tile = waitFor<QAbstractButton>(QStringLiteral("test-tile"));
  }
  ASSERT_NE(tile, nullptr) << "a test of the MCQs tab";
  click(tile);
  auto* choice = waitFor<QWidget>(
      QString(), [](QWidget* w) { return w->objectName().startsWith(QLatin1String("choice-")); });
  ASSERT_NE(choice, nullptr) << "the player's choices";
  click(choice);
  click(waitFor<QAbstractButton>(QStringLiteral("test-check")));
  ASSERT_NE(waitFor(QStringLiteral("answer-feedback")), nullptr) << "the answer is checked";
  shot(QStringLiteral("05-answered"));
  click(waitFor<QAbstractButton>(QStringLiteral("player-back")));

  // Random practice from the forced event on Home.
  openTab(0);
  QAbstractButton* practiceAll = waitFor<QAbstractButton>(QStringLiteral("practice-all"));
  ASSERT_NE(practiceAll, nullptr);
  click(practiceAll);
  ASSERT_TRUE(at([](const QString& l) { return l.startsWith("/tolmi/tests/random_event_"); }))
      << location().toStdString();
  ASSERT_NE(waitFor<QWidget>(
                QString(),
                [](QWidget* w) { return w->objectName().startsWith(QLatin1String("choice-")); }),
            nullptr)
      << "the drawn questions";
  shot(QStringLiteral("06-random-practice"));
  click(waitFor<QAbstractButton>(QStringLiteral("player-back")));

  // The exams, through the target of a notification.
  openTab(0);
  actOnNotification(QStringLiteral("Exam week is open"));
  ASSERT_TRUE(at([](const QString& l) { return l == QLatin1String("/exams"); }))
      << location().toStdString();
  ASSERT_NE(waitForClass("lumora::ExamsListScreen"), nullptr);
  shot(QStringLiteral("08-exams"));

  // The essays.
  openTab(2);
  ASSERT_TRUE(at([](const QString& l) { return l.startsWith("/essays"); }))
      << location().toStdString();
  shot(QStringLiteral("09-essays"));

  // The companion.
  click(waitFor(QStringLiteral("yenna-launcher")));
  QWidget* chat = waitForClass("lumora::yenna::YennaChatPanel");
  ASSERT_NE(chat, nullptr) << "the companion's chat";
  shot(QStringLiteral("10-companion"));
  QTest::keyClick(chat, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (QWidget* w : window->findChildren<QWidget*>()) {
          if (w->inherits("lumora::yenna::YennaChatPanel") && w->isVisible()) {
            return false;
          }
        }
        return true;
      },
      kStepMs))
      << "the chat closes";

  // Sign out from the settings.
  openTab(4);
  click(waitFor<QAbstractButton>(QStringLiteral("settings-logout")));
  QAbstractButton* confirm = waitFor<QAbstractButton>(QStringLiteral("settings-logout-confirm"));
  ASSERT_NE(confirm, nullptr);
  shot(QStringLiteral("11-sign-out"));
  click(confirm);
  ASSERT_NE(fieldEdit(QStringLiteral("login-email")), nullptr) << "back at the sign-in form";
  shot(QStringLiteral("12-signed-out"));
  EXPECT_FALSE(QFile::exists(QDir(folders->documents).filePath(QStringLiteral("lumora.db"))));
  EXPECT_TRUE(storage->entries().isEmpty())
      << storage->entries().keys().join(QStringLiteral(", ")).toStdString();
}

}  // namespace
}  // namespace lumora
