// The run's paths through the whole app: the root inside its window with the app's own pages
// and services, over the real local backend: random practice from an event to its result, and
// each notification action from Home and from Statistics.

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/data/api_client_provider.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/local_database_provider.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/player/practice_result_dialog.h"
#include "app/questions/player/practice_test_player_screen.h"
#include "app/questions/practice_sets/random_practice_panel.h"
#include "app/shell/app_root.h"
#include "app/shell/app_window.h"
#include "app/shell/auth_gateway.h"
#include "app/shell/main_shell.h"
#include "app/shell/signed_in_services.h"
#include "app/ui/app_button.h"
#include "app/ui/motion.h"
#include "app/ui/tests/screen_test_support.h"

namespace lumora {
namespace {

// Runs the app's window against a local backend process and drives it through its widgets. The
// fixture builds one provider scope in which the folders, storage, preferences, clock, client and
// connectivity probe all point at a temporary folder and that backend. Each test then calls open()
// to put a window over the scope, moves with the router, clicks real buttons and waits on the
// event loop for what should appear. The window borrows the scope, so open() needs SetUp to have
// finished, and teardown takes the window down first. Screenshots are saved along the way.
class RunPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The macro introduces `started`; moving it into the fixture keeps the backend process alive
    // for the whole test rather than just for SetUp.
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    // This setting is static and outlives the fixture, so TearDown puts it back to false for the
    // tests that follow.
    MotionWatch::setReduced(true);
    client = server->makeClient(storage, clock);
    QString why;
    // The client is signed in for real before the scope receives it, so the services already have
    // a backend session when the window opens. If this assertion fails, SetUp returns early with
    // `scope` still null, which TearDown allows for.
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    folders = std::make_shared<Folders>(Folders::under(dir.path()));
    for (const QString& path : {folders->documents, folders->applicationSupport}) {
      ASSERT_TRUE(QDir().mkpath(path));
    }
    ConnectivityMonitorOptions probe;
    // The probe asks this test's own backend, so the online state follows that process and not the
    // computer's network. It needs the backend's CA file as well, just as the client does.
    probe.probeAddress = QUrl(server->origin() + QStringLiteral("/auth/v1/health"));
    probe.extraCaFile = server->caFile();
    std::vector<ProviderOverride> overrides{
        foldersProvider.overrideWith(folders),
        secureStorageProvider.overrideWith(storage),
        preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))),
        clockProvider.overrideWith(clock),
        backendClientProvider.overrideWith(client),
        connectivityMonitorProvider.overrideWith(
            std::make_shared<ConnectivityMonitor>(probe, clock)),
        attemptOutboxBackendOverride(),
    };
    for (ProviderOverride& o : dashboardServiceOverrides()) {
      overrides.push_back(std::move(o));
    }
    scope = std::make_unique<ProviderScope>(std::move(overrides));
  }

  void TearDown() override {
    // The window was built with a reference to the scope, so it has to go before the scope is
    // reset below.
    window.reset();
    // Checking exists() first keeps teardown from creating a database just to close it. The close
    // is waited for while the scope and the temporary folder are still there.
    if (scope && scope->exists(localDatabaseProvider)) {
      waitForTask(scope->read(localDatabaseProvider)->close());
    }
    scope.reset();
    MotionWatch::setReduced(false);
  }

  // The app's window as the module opens it, with the app's pages and services.
  void open(QSize size) {
    // The sign-in itself is the auth tests' business: the gate says signed in.
    auto auth = std::make_shared<ManualAuthGateway>();
    // This gateway only tells the window that someone is signed in. The backend session the
    // services use comes from the client signed in by SetUp.
    auth->set({AuthGateStatus::authenticated, true, false, QStringLiteral("student@lumora.dev")});
    window = std::make_unique<AppWindow>(*scope, auth, rootServicesFor(*scope));
    window->resize(size);
    window->show();
    // Waits in two steps, first for the launch to end and then for the shell. A failed assertion
    // leaves only this helper, so callers check HasFatalFailure() before they touch the window.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->root()->launchDone(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->root()->shell() != nullptr; }, 10000))
        << "signed in at launch";
  }
  // Usable only after open() has succeeded, since the window is null until then.
  AppRouter& router() { return window->root()->router(); }
  MainShell& shell() { return *window->root()->shell(); }
  void save(const QString& name) { screen_testing::saveScreenshot(window.get(), name); }

  // The first shown widget of a type and name inside the window, once there is one.
  template <class W>
  W* waitFor(const char* name = nullptr, int ms = 10000) {
    // Stays null when the time runs out, which is why the wait's own result is dropped and callers
    // assert on the pointer. Without a name, the null QString makes findChildren match widgets of
    // the type under any object name.
    W* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
          for (W* w : window->findChildren<W*>(name ? QString::fromLatin1(name) : QString())) {
            if (w->isVisible()) {
              found = w;
              return true;
            }
          }
          return false;
        },
        ms);
    return found;
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives everything
  // that keeps files in it, and the server outlives the client.
  QTemporaryDir dir;
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<Folders> folders;
  std::unique_ptr<ProviderScope> scope;
  std::unique_ptr<AppWindow> window;
};

// Answers every question of the open player with its right choice until the result shows.
void playToTheResult(PracticeTestPlayerScreen& player) {
  TestSessionController& session = player.controller();
  // The bound stops a session that never finishes from hanging the test. A pass handles one
  // question, so a five-question test needs about five passes; after 200 the assertion below fails
  // instead.
  for (int guard = 0; guard < 200 && !session.state().isFinished; ++guard) {
    const auto question = session.state().currentQuestion();
    ASSERT_TRUE(question);
    // A question that is already revealed has had its answer checked, so the pass only moves on.
    if (!session.state().isRevealed) {
      ASSERT_TRUE(question->correctChoiceId);
      session.selectAnswerChoice(*question->correctChoiceId);
      waitForTask(session.checkSelectedAnswer());
    }
    // The state is read again because the check just awaited may have changed it; a finished
    // session has no next question to ask for.
    if (!session.state().isFinished) {
      waitForTask(session.goToNextQuestion());
    }
  }
  ASSERT_TRUE(session.state().isFinished);
}

TEST_F(RunPathsTest, RandomPracticeFromAnEventPlaysToItsResult) {
  open(QSize(1280, 720));
  // A fatal assertion inside open() returns from open() only, so the test has to stop itself here.
  if (HasFatalFailure()) {
    return;
  }
  struct Case {
    const char* event;   // the local backend's event
    const char* button;  // on its card in the home's events section
    bool panel;          // the event opens the panel first
    const char* shot;
  };
  // "Practice All" of the forced event draws at once; "Practice Random" of a subject of the
  // open event goes through the panel.
  const Case cases[] = {{"Exam Day Sprint", "practice-all", false, "all"},
                        {"Weekend Practice", "practice-random", true, "subject"}};
  // The event whose card holds `w`.
  auto eventOf = [](QWidget* w) {
    // Climbs from the button through its parents to the enclosing card and reads the title there.
    // Both events may show buttons with the same object name, so the title tells them apart. A
    // widget outside such a card gives an empty text, which matches neither case.
    for (; w; w = w->parentWidget()) {
      if (w->objectName() == QLatin1String("SpecialEventCard")) {
        auto* title = w->findChild<QLabel*>(QStringLiteral("event-title"));
        return title ? title->text() : QString();
      }
    }
    return QString();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    router().go(QStringLiteral("/home"));
    // The home draws its sections again as its loads arrive: the button is looked up anew
    // right before it is pressed.
    auto findButton = [&]() -> QAbstractButton* {
      for (QAbstractButton* b :
           window->findChildren<QAbstractButton*>(QString::fromLatin1(c.button))) {
        if (b->isVisible() && eventOf(b) == QLatin1String(c.event)) {
          return b;
        }
      }
      return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return findButton() != nullptr; }, 15000))
        << "the home shows the events";
    // Lets the event loop run for a moment before the screenshot. Sections may be redrawn
    // meanwhile, so no button pointer is kept across this wait.
    QTest::qWait(300);
    save(QStringLiteral("run-practice-%1-home.png").arg(QString::fromLatin1(c.shot)));
    QAbstractButton* button = findButton();
    ASSERT_NE(button, nullptr);
    button->click();
    if (c.panel) {
      auto* panel = waitFor<RandomPracticePanel>();
      ASSERT_NE(panel, nullptr);
      QTest::qWait(50);
      save(QStringLiteral("run-practice-%1-panel.png").arg(QString::fromLatin1(c.shot)));
      auto* start = panel->findChild<QAbstractButton*>(QStringLiteral("panel-start"));
      ASSERT_NE(start, nullptr);
      start->click();
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Only the prefix is compared; the rest of the id is left open.
          return router().location().startsWith(QStringLiteral("/tolmi/tests/random_event_"));
        },
        15000))
        << router().location().toStdString();
    auto* player = waitFor<PracticeTestPlayerScreen>();
    ASSERT_NE(player, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player->controller().state().isLoading; }, 10000));
    const TestSessionState& state = player->controller().state();
    // The streamed text is evaluated only when the assertion fails, so the optional is
    // dereferenced only when it holds an error.
    ASSERT_EQ(state.errorText, std::nullopt) << state.errorText->toStdString();
    // With no questions, the score comparison at the end would hold as 0 == 0 and prove nothing.
    ASSERT_GT(state.questionCount(), 0);
    save(QStringLiteral("run-practice-%1-player.png").arg(QString::fromLatin1(c.shot)));
    playToTheResult(*player);
    if (HasFatalFailure()) {
      return;
    }
    auto* result = waitFor<PracticeResultDialog>();
    ASSERT_NE(result, nullptr) << "the result dialog follows the last answer";
    QTest::qWait(50);
    save(QStringLiteral("run-practice-%1-result.png").arg(QString::fromLatin1(c.shot)));
    // Each question was answered with its right choice, so the score must equal the number of
    // questions.
    EXPECT_EQ(player->controller().state().progress.correctCount, state.questionCount());
    result->findChild<QAbstractButton*>(QStringLiteral("result-review"))->click();
  }
}

TEST_F(RunPathsTest, EveryNotificationActionOpensItsRouteFromHomeAndStatistics) {
  struct Case {
    const char* title;  // of the local backend's notification
    const char* label;
    const char* route;
  };
  const Case cases[] = {
      {"Your daily digest", "Open", "/tolmi"},
      {"New test: Waves and circuits", "Open", "/tolmi/tests/101"},
      {"New essay set: Genetics Basics", "Open Essays", "/essays/set/8"},
      {"Exam week is open", "See the exams", "/exams"},
      {"Special event: Science Sprint", "Explore Event", "/home"},
  };
  struct From {
    const char* name;
    QSize size;
    const char* location;
    const char* opener;  // the sidebar's entry on a wide window, the home's bell on a narrow one
  };
  const From froms[] = {
      {"home-wide", QSize(1280, 720), "/home", "SidebarNotificationsEntry"},
      {"statistics", QSize(1280, 720), "/statistics", "SidebarNotificationsEntry"},
      {"home-narrow", QSize(700, 900), "/home", "NotificationBellButton"},
  };
  for (const From& from : froms) {
    SCOPED_TRACE(from.name);
    // Ends the previous start's window before another opens over the same scope; on the first pass
    // there is none and this does nothing.
    window.reset();
    open(from.size);
    if (HasFatalFailure()) {
      return;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.title);
      router().go(QString::fromLatin1(from.location));
      // Checked without a wait, so go() is expected to change the location before it returns.
      ASSERT_EQ(router().location(), QString::fromLatin1(from.location));
      QWidget* opener = nullptr;
      (void)QTest::qWaitFor(
          [&] {
            for (QWidget* w : window->findChildren<QWidget*>()) {
              // className() includes the namespace, as in "lumora::NotificationBellButton", so the
              // end of the name is compared.
              if (w->isVisible() && QLatin1String(w->metaObject()->className())
                                        .endsWith(QLatin1String(from.opener))) {
                opener = w;
                return true;
              }
            }
            return false;
          },
          10000);
      ASSERT_NE(opener, nullptr);
      // The opener is held as a plain QWidget, which has no click(), so a mouse click is sent to
      // its centre.
      QTest::mouseClick(opener, Qt::LeftButton, {}, opener->rect().center());
      NotificationsPanel* panel = waitFor<NotificationsPanel>();
      ASSERT_NE(panel, nullptr);
      // The cards are looked up only once the panel shows its items, as it may still be loading
      // when it first appears.
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return panel->body() == NotificationsPanel::Body::items; }, 10000));
      // The panel builds its cards again when a load ends: the card is looked up anew right
      // before its button is pressed.
      auto findCard = [&]() -> NotificationCard* {
        for (NotificationCard* k : panel->cards()) {
          if (k->notification().title == QString::fromLatin1(c.title)) {
            return k;
          }
        }
        return nullptr;
      };
      ASSERT_NE(findCard(), nullptr);
      ASSERT_NE(findCard()->actionButton(), nullptr);
      EXPECT_EQ(findCard()->actionButton()->text(), QString::fromLatin1(c.label));
      // `c` refers into the array, so comparing addresses picks out the first case and gives one
      // screenshot per start, such as run-notifications-home-wide.png.
      if (&c == &cases[0]) {
        save(QStringLiteral("run-notifications-%1.png").arg(QString::fromLatin1(from.name)));
      }
      NotificationCard* card = findCard();
      ASSERT_NE(card, nullptr);
      card->actionButton()->click();
      // For "Explore Event" started from /home, the location already equals the route and this
      // passes at once; the start from /statistics is the one that shows the move.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return router().location() == QString::fromLatin1(c.route); }, 5000))
          << "at " << router().location().toStdString();
      // findChildren also returns hidden widgets, so the panel must be gone from the window, not
      // just out of sight. That also keeps the next case from finding the old panel.
      EXPECT_TRUE(QTest::qWaitFor(
          [&] { return window->findChildren<NotificationsPanel*>().isEmpty(); }, 5000))
          << "the panel closes";
    }
  }
}

}  // namespace
}  // namespace lumora
