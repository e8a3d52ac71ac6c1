// The shell around pages that hold the student: a running timed exam that no tab, sidebar
// item, link or back action can leave; pages that wait for the feature list or the profile
// and turn into their screens when the answer arrives; and the hooks of the running app on
// return to the foreground and on a tab's refresh.

#include <QAbstractButton>
#include <QPointer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/core/back_guard.h"
#include "app/core/core_providers.h"
#include "app/core/page_builders.h"
#include "app/core/wait_for.h"
#include "app/data/connectivity_monitor.h"
#include "app/questions/exams/exam_time.h"
#include "app/questions/exams/exams_list_screen.h"
#include "app/questions/exams/timed_exam_player_screen.h"
#include "app/questions/lists/mcq_browser_controller.h"
#include "app/questions/passages/urt_unavailable_view.h"
#include "app/shell/app_root.h"
#include "app/shell/placeholder_screens.h"
#include "app/shell/signed_in_services.h"
#include "app/ui/motion.h"

namespace lumora {
namespace shell_navigation_cases {

// Puts the store's file in the test's temporary folder, so a test neither reads nor changes
// preferences kept elsewhere.
std::vector<ProviderOverride> withPreferences(const QTemporaryDir& dir,
                                              std::vector<ProviderOverride> more) {
  more.push_back(preferencesStoreProvider.overrideWith(
      std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")))));
  return more;
}

// The root at 1280 by 720 over a scope; `wire` fills services from the scope before the root
// starts.
struct Harness {
  // The scope is built from `dir`, so `dir` has to stay declared above it: members are initialised
  // in declaration order, whatever order this list has.
  explicit Harness(RootServices services, FeatureSnapshot features = {},
                   std::vector<ProviderOverride> overrides = {},
                   std::function<void(RootServices&, ProviderScope&)> wire = {})
      : features_(std::make_shared<FeatureSnapshot>(std::move(features))),
        scope(withPreferences(dir, std::move(overrides))) {
    MotionWatch::setReduced(true);
    auth->set({AuthGateStatus::authenticated, true, false, QStringLiteral("sara@example.com")});
    // The lambda shares the snapshot instead of copying it, so a test that later assigns to
    // `*h.features_` changes what the running root reads on its next call.
    auto f = features_;
    services.features = [f] { return *f; };
    // `wire` runs after `features` is set, so it may replace it, and before the services are moved
    // into the root, after which a change here would reach nobody.
    if (wire) {
      wire(services, scope);
    }
    root = std::make_unique<AppRoot>(scope, auth, std::move(services));
    root->resize(1280, 720);
    root->show();
    // A fatal assertion cannot stand in a constructor, so a launch that does not end in time is
    // only recorded and the test body still runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->launchDone(); }, 10000));
  }
  ~Harness() {
    // Saves that nobody awaited may still be under way. Waiting for an empty removal on the same
    // store lets them finish before the root and the folder go.
    waitForTask(scope.read(preferencesStoreProvider)->remove({}));
    root.reset();
    MotionWatch::setReduced(false);
  }
  MainShell& shell() { return *root->shell(); }
  AppRouter& router() { return root->router(); }
  QWidget* page(int branch) { return shell().branchView(branch)->page(); }

  QTemporaryDir dir;
  std::shared_ptr<FeatureSnapshot> features_;
  ProviderScope scope;
  std::shared_ptr<ManualAuthGateway> auth = std::make_shared<ManualAuthGateway>();
  std::unique_ptr<AppRoot> root;
};

const FeatureSnapshot kExamsOn{true, true, {{"mcqs", true}, {"mcqs.exams", true}}};

// A timed exam on the fake clock: the start answer and a counted submission.
struct ScriptedExam {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'797'415'200'000);
  std::shared_ptr<ManualLifecycleSource> lifecycle = std::make_shared<ManualLifecycleSource>();
  int submits = 0;

  // The API's runner keeps `this` to count submissions, so a ScriptedExam must outlive the screen
  // built from it. The test meets this by declaring it before the harness.
  TimedExamController::Services services() {
    auto api = std::make_shared<ApiClient>(
        [this](QString name, BackendJson) -> QCoro::Task<BackendJson> {
          // The answer's times come from the same fake clock the controller uses, so the time left
          // does not depend on how long the test takes.
          const std::int64_t now = clock->nowMicros();
          auto iso = [](std::int64_t micros) {
            return isoUtcText(UtcTime::fromMicros(micros)).toStdString();
          };
          if (name == QLatin1String("submit_sa_exam_attempt")) {
            ++submits;
            co_return BackendJson{{"time_taken_seconds", 60}};
          }
          if (name != QLatin1String("start_sa_exam_attempt")) {
            co_return BackendJson::object();
          }
          BackendJson options = BackendJson::array();
          options.push_back({{"id", 11}, {"option_text", "Speed"}});
          options.push_back({{"id", 12}, {"option_text", "Velocity"}});
          BackendJson question = {{"id", 1}, {"question_text", "Which quantity is a vector?"}};
          question["options"] = options;
          BackendJson questions = BackendJson::array();
          questions.push_back(question);
          // The deadline agrees with the limit: 600'000'000 microseconds are the 600 seconds in
          // `time_limit_seconds`. The exam itself ends 3600 seconds after now, so the attempt's
          // own limit comes first.
          co_return BackendJson{
              {"attempt_id", 9},
              {"attempt_session_token", "token"},
              {"server_now", iso(now)},
              {"server_deadline_at", iso(now + 600'000'000)},
              {"exam_ends_at", iso(now + 3'600'000'000)},
              {"exam", {{"title", "Exam Day: Mechanics"}, {"time_limit_seconds", 600}}},
              {"questions", questions}};
        },
        clock);
    return {std::make_shared<ExamRepository>(api, clock), clock, lifecycle, nullptr,
            [c = clock] { return c->nowMillis(); }};
  }
};

TEST(ShellNavigationTest, ARunningExamCannotBeLeftByTabsSidebarLinksOrBack) {
  ScriptedExam exam;
  // A QPointer turns null when its widget is deleted, which lets the assertion further down tell a
  // kept page from a destroyed one. The builder holds it and `exam` by reference, so both have to
  // be declared before the harness.
  QPointer<TimedExamPlayerScreen> screen;
  auto pages = std::make_shared<PageBuilderTable>();
  pages->add(RouteId::examSession, [&](const RouteMatch&, ProviderScope&) -> QWidget* {
    screen = new TimedExamPlayerScreen(5, exam.services());
    return screen;
  });
  RootServices services;
  services.shell.pages = pages;
  Harness h(services, kExamsOn);
  ASSERT_TRUE(h.shell().wide());
  h.router().go(QStringLiteral("/exams/5"));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen && screen->view() == TimedExamPlayerScreen::View::running; }, 5000));

  auto item = [&](int tab) {
    return h.shell().sidebar()->findChild<QAbstractButton*>(QStringLiteral("sidebar-item-") +
                                                            QString::number(tab));
  };
  ASSERT_NE(item(1), nullptr);
  QTest::mouseClick(item(1), Qt::LeftButton);  // MCQs
  QTest::mouseClick(item(0), Qt::LeftButton);  // Home
  // These calls reach the shell without a button, so the refusal has to work below the sidebar and
  // not only in its items.
  h.shell().openTab(3);
  h.shell().goToTabByPath(QStringLiteral("/home"));
  Navigator::of(screen)->go(QStringLiteral("/statistics"));  // a notification or a link
  Navigator::of(screen)->push(QStringLiteral("/exams/5/results"));
  h.shell().handleShellBack();
  // Leaves time for navigation that was queued rather than done at once; without it a late switch
  // could slip past the checks.
  QTest::qWait(20);
  EXPECT_EQ(h.router().location(), QStringLiteral("/exams/5"));
  EXPECT_EQ(h.router().currentBranch(), 0);
  // A refused switch must not be recorded either, or a later back action could lead to a tab that
  // was not shown.
  EXPECT_TRUE(h.shell().tabHistory().isEmpty());
  ASSERT_TRUE(screen) << "the page and its attempt stay";
  EXPECT_EQ(h.page(0), screen.data());
  EXPECT_TRUE(screen->isVisible());
  EXPECT_EQ(screen->view(), TimedExamPlayerScreen::View::running);
  EXPECT_EQ(exam.submits, 0);

  // Submitted, the student moves freely again.
  screen->controller().submitTimedExam(false, false);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen->view() == TimedExamPlayerScreen::View::finished; }, 5000));
  // The refusal ends with the running view, so the same click that was ignored above now moves the
  // branch from 0 to 1.
  EXPECT_FALSE(isLeaveRefused());
  QTest::mouseClick(item(1), Qt::LeftButton);
  EXPECT_EQ(h.router().currentBranch(), 1);
}

TEST(ShellNavigationTest, GatedPagesTurnIntoTheirScreensWhenTheAnswerArrives) {
  auto pages = std::make_shared<PageBuilderTable>();
  for (RouteId id : {RouteId::exams, RouteId::testPlayer}) {
    // The builders give plain widgets that carry their route's screen name, so the test can tell
    // which screen a gate let through: `exams` becomes `screen-ExamListScreen`.
    pages->add(id, [](const RouteMatch& match, ProviderScope&) -> QWidget* {
      auto* page = new QWidget;
      page->setObjectName(QStringLiteral("screen-") + screenNameOf(match.id));
      return page;
    });
  }
  std::vector<std::function<void()>> told;
  int unwatched = 0;
  // One watcher serves both the features and the profile. It keeps the callback and returns the
  // function that ends the watch, which only counts: the callback stays in `told`, so `tell` still
  // calls pages that stopped watching.
  auto watch = [&](std::function<void()> changed) -> std::function<void()> {
    told.push_back(std::move(changed));
    return [&unwatched] { ++unwatched; };
  };
  std::optional<bool> eligible;  // the profile still loads
  RootServices services;
  services.shell.pages = pages;
  services.shell.watchFeatures = watch;
  services.shell.watchProfile = watch;
  services.shell.urtEligible = [&] { return eligible; };
  Harness h(services, FeatureSnapshot{});  // the feature list still loads
  auto tell = [&] {
    // Runs over a copy because a callback may start a new watch, and the push into `told` would
    // invalidate the iteration.
    for (const auto& changed : std::vector<std::function<void()>>(told)) {
      changed();
    }
  };
  auto contentOf = [](QWidget* page) {
    auto* gated = qobject_cast<GatedRoutePage*>(page);
    return gated ? gated->content() : nullptr;
  };

  h.router().go(QStringLiteral("/exams"));
  ASSERT_NE(qobject_cast<ExamsUnavailableView*>(contentOf(h.page(0))), nullptr);
  *h.features_ = kExamsOn;
  // Changing the snapshot alone tells nobody; the page looks at the features again when its
  // callback runs.
  tell();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* c = contentOf(h.page(0));
        return c && c->objectName() == QStringLiteral("screen-ExamListScreen");
      },
      5000));

  h.router().go(QStringLiteral("/tolmi/tests/55?isUrt=true"));
  QWidget* passage = h.page(1);
  ASSERT_NE(contentOf(passage), nullptr);
  EXPECT_FALSE(contentOf(passage)->objectName().startsWith(QStringLiteral("screen-")))
      << "the spinner while the profile loads";
  eligible = true;
  tell();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        QWidget* c = contentOf(h.page(1));
        return c && c->objectName() == QStringLiteral("screen-TestPlayerScreen");
      },
      5000));
  EXPECT_EQ(h.page(1), passage) << "the same page, now holding the player";
  // Two gated pages have settled by now, so at least two watches have ended. Both sources share
  // the counter and one page may watch both, hence a lower bound.
  const int ends = unwatched;
  EXPECT_GE(ends, 2) << "a page holding its screen watches no more";

  // An ineligible profile shows the gate.
  eligible.reset();
  h.router().go(QStringLiteral("/tolmi/tests/56?isUrt=true"));
  eligible = false;
  tell();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return qobject_cast<UrtUnavailableView*>(contentOf(h.page(1))) != nullptr; }, 5000));
}

// The running app's hooks: the foreground probes at once, and the MCQs tab reloads its tests.
TEST(ShellNavigationTest, TheForegroundCheckAndTheMcqsRefreshReachTheRealServices) {
  QTcpServer probeTarget;
  ASSERT_TRUE(probeTarget.listen(QHostAddress::LocalHost));
  int probes = 0;
  QObject::connect(&probeTarget, &QTcpServer::newConnection, [&] {
    // One signal may stand for several waiting connections, so the queue is emptied. The probe
    // speaks https to a plain socket that closes at once, but the connection alone shows that a
    // probe was started.
    while (QTcpSocket* socket = probeTarget.nextPendingConnection()) {
      ++probes;
      socket->close();
    }
  });
  ConnectivityMonitorOptions options;
  options.probeAddress =
      QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(probeTarget.serverPort()));
  auto clock = std::make_shared<FakeClock>();  // the periodic check never comes by itself
  auto monitor = std::make_shared<ConnectivityMonitor>(options, clock);
  std::vector<ProviderOverride> overrides{connectivityMonitorProvider.overrideWith(monitor),
                                          clockProvider.overrideWith(clock)};
  // The real services are made from the scope, which exists only once the harness has built it, so
  // they are fetched inside `wire`. The connectivity calls and the tab refresh are taken from
  // them; the rest stays as the harness set it.
  Harness h({}, kExamsOn, std::move(overrides), [](RootServices& services, ProviderScope& scope) {
    const RootServices real = rootServicesFor(scope);
    services.shell.checkConnectivity = real.shell.checkConnectivity;
    services.shell.startConnectivityPolling = real.shell.startConnectivityPolling;
    services.shell.stopConnectivityPolling = real.shell.stopConnectivityPolling;
    // The MCQs tab's reload only: the other tabs read the student's files.
    services.shell.refreshTab = [refresh = real.shell.refreshTab](int index) {
      if (index == 1) {
        refresh(index);
      }
    };
  });
  ASSERT_TRUE(h.shell().wide());

  h.shell().onAppLifecycleChanged(Qt::ApplicationInactive);
  EXPECT_FALSE(monitor->isPolling());
  // Connections of an earlier probe may still be arriving. The pause lets them count towards
  // `before`, so a later increase belongs to the return to the foreground.
  QTest::qWait(50);
  const int before = probes;
  h.shell().onAppLifecycleChanged(Qt::ApplicationActive);
  EXPECT_TRUE(QTest::qWaitFor([&] { return probes > before; }, 1000))
      << "the check on return comes within a second, not a period later";
  EXPECT_TRUE(monitor->isPolling());

  // The MCQs tab: the browser's open subject loads its tests again.
  const auto browser = h.scope.notifier(mcqBrowserControllerProvider);
  int loads = 0;
  browser->installLoaders([](bool) -> QCoro::Task<std::vector<StudentSubject>> { co_return {}; },
                          [&loads](QString, bool) -> QCoro::Task<TestList> {
                            ++loads;
                            co_return TestList{};
                          });
  // Selecting a subject may load tests by itself, so the count is read again afterwards and the
  // refresh has to raise it further.
  waitForTask(browser->selectBrowserSubject(QStringLiteral("physics")));
  const int selected = loads;
  h.shell().refreshTabContent(1);
  EXPECT_TRUE(QTest::qWaitFor([&] { return loads > selected; }, 1000));
}

}  // namespace shell_navigation_cases
}  // namespace lumora
