// The home page against the real local backend: the body as the catalogue and the feature
// availability fill it, the subject columns by window width, the narrow top row with the bell,
// the loading view of the first load, the continue card's kinds and its dismissal through a
// pull-to-refresh.

#include <QDateTime>
#include <QDir>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <set>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/folders.h"
#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/dashboard/home/home_dashboard_screen.h"
#include "app/dashboard/home/home_header.h"
#include "app/dashboard/home/student_card.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/dashboard/settings_controller.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/data/api_client_provider.h"
#include "app/data/attempt_outbox.h"
#include "app/data/backend_client.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/local_database_provider.h"
#include "app/data/subject_icon_cache.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/questions/catalogue/special_events_section.h"
#include "app/ui/pull_to_refresh.h"
#include "app/ui/subject_grid.h"

namespace lumora {
namespace home_dashboard_cases {

using dashboard_testing::Host;
using dashboard_testing::settle;
using dashboard_testing::themeName;

constexpr Brightness kThemes[] = {Brightness::light, Brightness::dark};

// Keeps the event loop running while it polls, so the page's coroutines and timers go on during
// the wait. After 30000 ms it gives up and returns false, so a caller has to assert the result or
// the next lines run on a page that isn't ready.
template <class Pred>
bool waitUntil(Pred done) {
  return QTest::qWaitFor(done, 30000);
}

// The signed-in user of the backend client, as the shell's account gives it.
class ClientAccount : public SettingsAccount {
 public:
  explicit ClientAccount(std::shared_ptr<BackendClient> client) : client_(std::move(client)) {}
  std::optional<BackendUser> signedInUser() const override { return client_->currentUser(); }
  // Finishes at once and leaves the client signed in, so a sign-out through this account changes
  // nothing for the rest of a test.
  QCoro::Task<void> signOut() override { co_return; }

 private:
  std::shared_ptr<BackendClient> client_;
};

// The id is also the end of the title: id "5" gives "Kinematics & Motion 5". The ampersand and the
// blanks in it let the route check further down see whether the title is percent-encoded.
TestListItem listItem(const QString& id, std::int64_t questions, std::int64_t answered,
                      bool completed = false) {
  TestListItem t;
  t.id = id;
  t.title = QStringLiteral("Kinematics & Motion ") + id;
  t.subject = QStringLiteral("physics");
  t.groupName = QStringLiteral("Unit 2");
  t.questionCount = questions;
  t.answeredCount = answered;
  t.isCompleted = completed;
  return t;
}

// Gives each test its own backend process and a signed-in client. SetUp stops short of the
// provider scope: a test calls openScope() itself, with or without a gate, before it places a
// page, because place() hands the raw scope pointer to the screen.
class HomeDashboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    ASSERT_TRUE(root.isValid());
    QDir().mkpath(folders.documents);
    QDir().mkpath(folders.applicationSupport);
    // Set before the client is made, since the client shares this clock: the sign-in below then
    // runs at the present time and not at the fake clock's own start value.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
  }
  void TearDown() override { closeScope(); }

  // With `gate`, every call waits for it before it reaches the backend.
  void openScope(std::shared_ptr<SharedResult<void>> gate = nullptr) {
    // The ungated client. With a gate it becomes the inner one, and the scope gets a second client
    // wrapped around it.
    std::shared_ptr<ApiClient> api = ApiClient::create(client, clock);
    if (gate) {
      // The init capture copies `api` before the assignment replaces it, so the runner calls the
      // inner client and not itself. The captures live in the closure and not in the coroutine
      // frame, so the runner has to outlive each call suspended at the gate.
      api = std::make_shared<ApiClient>(
          [real = api, gate](QString name, BackendJson params) -> QCoro::Task<BackendJson> {
            auto waiting = gate->wait();
            co_await waiting;
            // A runner gets "no parameters" as a JSON null, while callRpcJson takes an optional;
            // null is turned back into nullopt so that the inner call looks as it would without
            // the gate.
            auto calling = real->callRpcJson(
                name, params.is_null() ? std::nullopt : std::optional<BackendJson>(params));
            co_return co_await calling;
          },
          clock);
    }
    auto outbox = std::make_shared<AttemptOutboxBackend>();
    outbox->api = api;
    // Asks the client at each call instead of storing an id, so the outbox sees the user of that
    // moment, or nullopt when nobody is signed in.
    outbox->currentUserId = [c = client]() -> std::optional<QString> {
      const auto user = c->currentUser();
      return user ? std::optional<QString>(user->id) : std::nullopt;
    };
    outbox->onFlushed = [] {};
    // The pieces a test must control are replaced: temporary folders, the fake clock, in-memory
    // storage and the client built above. The connectivity monitor is overridden with a null
    // pointer, so code under this scope runs without one.
    scope = std::make_unique<ProviderScope>(std::vector<ProviderOverride>{
        foldersProvider.overrideWith(std::make_shared<Folders>(folders)),
        clockProvider.overrideWith(clock), secureStorageProvider.overrideWith(storage),
        apiClientProvider.overrideWith(api),
        connectivityMonitorProvider.overrideWith(std::shared_ptr<ConnectivityMonitor>()),
        attemptOutboxBackendProvider.overrideWith(outbox),
        settingsAccountProvider.overrideWith(std::make_shared<ClientAccount>(client)),
        subjectIconCacheProvider.overrideWithCreate([](ProviderRef& ref) {
          // Made through a callback because it needs the database and the folders of this same
          // scope. The fetch function answers nullopt for any address, so no icon bytes are ever
          // fetched.
          return SubjectIconCacheService::create(
              ref.read(localDatabaseProvider),
              [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; },
              ref.read(foldersProvider)->applicationSupport);
        })});
  }

  void closeScope() {
    // TearDown also runs after a failed SetUp or a test that opened no scope, so a null scope has
    // to be accepted here.
    if (!scope) {
      return;
    }
    // exists() is asked first so that closing doesn't create an outbox merely to dispose of it.
    // The order matters: the running flush is awaited while the database is still open, then the
    // database is closed, and last the scope goes.
    if (scope->exists(attemptOutboxProvider)) {
      auto outbox = scope->read(attemptOutboxProvider);
      outbox->disposeAttemptOutbox();
      waitForTask(outbox->waitForFlush());
    }
    if (scope->exists(localDatabaseProvider)) {
      waitForTask(scope->read(localDatabaseProvider)->close());
    }
    scope.reset();
  }

  // The host is the screen's parent and deletes it. The tests declare the host after openScope(),
  // as a local, so the screen is gone before TearDown closes the scope it points to.
  HomeDashboardScreen* place(Host& host, bool insideShell = true) {
    auto* home = new HomeDashboardScreen(scope.get(), insideShell, &host);
    home->setGeometry(host.rect());
    home->show();
    settle();
    return home;
  }

  std::shared_ptr<SubjectsCatalogController> catalogue() {
    return scope->read(subjectsCatalogControllerProvider);
  }

  // Until the catalogue has its subjects and the feature list its value.
  bool loaded(HomeDashboardScreen* home) {
    return waitUntil([&] {
      return !catalogue()->state().loading && !catalogue()->state().summaries.empty() &&
             home->subjectGrid() && home->examsTile();
    });
  }

  // Members are built in this order and destroyed in reverse. `folders` reads root.path(), so
  // `root` must come first; it also goes last, and the directory is removed after the scope, the
  // client and the server process.
  QTemporaryDir root;
  Folders folders = Folders::under(root.path());
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<BackendClient> client;
  std::unique_ptr<ProviderScope> scope;
};

// Tiles of one column share their left edge, so the size of the set is the number of columns in
// use: five tiles in three columns give three values.
std::set<int> columnLefts(const SubjectGrid* grid) {
  std::set<int> lefts;
  for (const SubjectShortcutTile* tile : grid->tiles()) {
    lefts.insert(tile->x());
  }
  return lefts;
}

// Both themes and the Arabic host share one scope. The catalogue loaded for the first page is thus
// there for the later ones, and what differs between them is the theme, the window and the
// language.
TEST_F(HomeDashboardTest, BodyFollowsTheCatalogueTheFeaturesAndTheWindow) {
  openScope();
  for (const Brightness b : kThemes) {
    Host host(b, QSize(1100, 1700));
    HomeDashboardScreen* home = place(host);
    ASSERT_TRUE(loaded(home));
    settle();
    EXPECT_FALSE(home->topRowShown()) << "the shell's sidebar carries the bell when wide";
    ASSERT_NE(home->eventsSection(), nullptr);
    EXPECT_FALSE(home->eventsSection()->isEmpty());
    EXPECT_EQ(home->subjectGrid()->tiles().size(), catalogue()->state().summaries.size());
    EXPECT_EQ(home->loadingView(), nullptr);
    EXPECT_TRUE(home->header()->greeting().startsWith(QStringLiteral("Welcome back, ")));
    // From top to bottom: header, exams tile, events, subjects.
    const auto top = [home](QWidget* w) { return w->mapTo(home, QPoint(0, 0)).y(); };
    EXPECT_LT(top(home->header()), top(home->examsTile()));
    EXPECT_LT(top(home->examsTile()), top(home->eventsSection()));
    EXPECT_LT(top(home->eventsSection()), top(home->subjectGrid()));
    host.save(QStringLiteral("home-wide-%1.png").arg(themeName(b)));
    // The dark pass ends after the wide picture. Clicks and breakpoints below don't depend on
    // colours, so they run once, in the light pass.
    if (b == Brightness::dark) {
      continue;
    }
    home->examsTile()->click();
    ASSERT_FALSE(host.navigator.visits.empty());
    EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("go /exams"));

    // Columns by window width: 3 from 1024, 2 from 560, else 1 with compact tiles.
    struct Width {
      int width, columns;
      bool compact, topRow;
    };
    // 1023 and 1024 stand on both sides of the three-column step, and 559 is the last width with
    // one column. At 767 the top row shows beside two columns of full-size tiles, so the row and
    // the compact tiles change at different widths. 767 comes last because the picture after the
    // loop is taken at that width.
    for (const Width& w : {Width{1023, 2, false, false}, Width{1024, 3, false, false},
                           Width{559, 1, true, true}, Width{767, 2, false, true}}) {
      SCOPED_TRACE(w.width);
      host.resize(w.width, 1000);
      home->setGeometry(host.rect());
      settle();
      // Asked for again after each resize, so that no check rests on a grid pointer from an
      // earlier width.
      SubjectGrid* grid = home->subjectGrid();
      ASSERT_NE(grid, nullptr);
      EXPECT_EQ(grid->columns(), w.columns);
      // A row can't use more columns than there are subjects: with two tiles at width 1024 the
      // grid reports three columns, but only two left edges exist.
      EXPECT_EQ(int(columnLefts(grid).size()), std::min<int>(w.columns, grid->tiles().size()));
      EXPECT_EQ(grid->tiles().front()->compact(), w.compact);
      EXPECT_EQ(home->topRowShown(), w.topRow);
      EXPECT_EQ(home->bell()->isVisible(), w.topRow);
      EXPECT_EQ(home->header()->height(), home->header()->heightForWidth(home->header()->width()))
          << "the header is as high as its texts need";
    }
    host.save(QStringLiteral("home-narrow-bell-%1.png").arg(themeName(b)));

    // A subject opens its page in the question bank tab.
    QTest::mouseClick(home->subjectGrid()->tiles().front(), Qt::LeftButton);
    EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("tab /tolmi"));
  }
  Host arabic(Brightness::light, QSize(1100, 1700), "ar");
  HomeDashboardScreen* home = place(arabic);
  ASSERT_TRUE(loaded(home));
  // The order is compared between the first two tiles, so at least two subjects are needed; the
  // size check keeps tiles[1] within the vector.
  const std::vector<SubjectShortcutTile*>& tiles = home->subjectGrid()->tiles();
  ASSERT_GE(tiles.size(), 2u);
  EXPECT_GT(tiles[0]->x(), tiles[1]->x()) << "the first subject stands at the right";
  const QLabel* event = home->findChild<QLabel*>(QStringLiteral("event-title"));
  ASSERT_TRUE(event);
  EXPECT_TRUE(event->alignment() & Qt::AlignRight) << "an English event title starts at the right";
  arabic.save(QStringLiteral("home-wide-arabic-light.png"));
}

// Each remote call of the scope waits at one gate, which holds both pages in their first load for
// as long as the test needs. Without it the loading view could be gone before it is looked at.
TEST_F(HomeDashboardTest, ShowsTheLoadingViewWhileTheFirstLoadRuns) {
  auto gate = std::make_shared<SharedResult<void>>();
  openScope(gate);
  Host light(Brightness::light, QSize(1100, 900));
  Host dark(Brightness::dark, QSize(600, 900));
  HomeDashboardScreen* home = place(light);
  HomeDashboardScreen* narrow = place(dark);
  // The first frame starts the catalogue load, held at the gate.
  ASSERT_TRUE(waitUntil([&] { return home->loadingView() && narrow->loadingView(); }));
  EXPECT_EQ(home->subjectGrid(), nullptr);
  EXPECT_EQ(home->examsTile(), nullptr) << "no tile before the feature list has a value";
  light.save(QStringLiteral("home-loading-light.png"));
  dark.save(QStringLiteral("home-loading-narrow-dark.png"));
  // One completion lets go of all calls waiting at the gate, those of the wide page and of the
  // narrow one.
  gate->complete();
  // Waiting for the first page is enough: both read the same catalogue and feature list from one
  // scope, so the narrow page has its data as well.
  ASSERT_TRUE(loaded(home));
  EXPECT_EQ(home->loadingView(), nullptr);
  EXPECT_EQ(narrow->loadingView(), nullptr);
}

TEST_F(HomeDashboardTest, DismissedContinueCardStaysHiddenAfterAPullToRefresh) {
  openScope();
  // Incremented by the subject loader below; comparing it before and after the pull shows whether
  // the catalogue was really loaded again.
  int subjectLoads = 0;
  // Installed before place(), because showing the page starts the first load. The single test has
  // 4 of 12 questions answered, which makes it a candidate for the continue card whatever the
  // backend holds. Other data, such as the notifications, still comes from the backend.
  catalogue()->installLoaders(
      [&subjectLoads](bool) -> QCoro::Task<std::vector<StudentSubject>> {
        ++subjectLoads;
        StudentSubject physics;
        physics.slug = QStringLiteral("physics");
        physics.name = QStringLiteral("Physics");
        co_return std::vector<StudentSubject>{physics};
      },
      [](QString, bool) -> QCoro::Task<TestList> {
        co_return TestList{listItem(QStringLiteral("5"), 12, 4)};
      });
  Host host(Brightness::light, QSize(1100, 900));
  HomeDashboardScreen* home = place(host);
  ASSERT_TRUE(waitUntil([&] { return home->continueCard() != nullptr; }));
  ContinueLearningCard* card = home->continueCard();
  EXPECT_EQ(card->chipLine(), QStringLiteral("Physics • Unit 2"));
  EXPECT_EQ(card->openButton()->text(), QStringLiteral("Continue"));
  card->openButton()->click();
  // The title is a query value, so its "&" must arrive as %26. Left as it is, it would end the
  // title after "Kinematics " and start another parameter.
  EXPECT_EQ(host.navigator.visits.back(),
            QStringLiteral("push /tolmi/tests/5?title=Kinematics%20%26%20Motion%205&subject=physics"
                           "&isUrt=false"));
  host.save(QStringLiteral("home-continue-test-light.png"));

  home->continueCard()->closeButton()->click();
  settle();
  EXPECT_EQ(home->continueCard(), nullptr);
  // Read after the dismissal, so loads from opening the page or closing the card don't count
  // towards the pull.
  const int before = subjectLoads;
  // Pulled down past the threshold and let go.
  home->pullToRefresh()->pullBy(PullToRefresh::kThreshold + 10);
  home->pullToRefresh()->release();
  // Checked with no turn of the event loop in between: release() itself has to enter the
  // refreshing state, otherwise the wait below would succeed before the refresh had begun.
  EXPECT_TRUE(home->pullToRefresh()->refreshing());
  ASSERT_TRUE(waitUntil([&] { return !home->pullToRefresh()->refreshing(); }));
  settle();
  EXPECT_GT(subjectLoads, before) << "the pull reloads the catalogue";
  // The reloaded catalogue still offers the test. That makes the missing card below a result of
  // the dismissal, not of a lack of anything to continue.
  EXPECT_TRUE(catalogue()->state().continueTest.has_value());
  EXPECT_EQ(home->continueCard(), nullptr);
  ASSERT_NE(home->subjectGrid(), nullptr);
  // The pull reloads the notifications too: the narrow bell shows them unread.
  host.resize(600, 900);
  home->setGeometry(host.rect());
  ASSERT_TRUE(waitUntil([&] { return home->bell()->unread() > 0; }));
  host.save(QStringLiteral("home-dismissed-narrow-light.png"));
}

// Same width as the wide page inside the shell, where the top row is hidden. With insideShell
// false the row has to show at 1100 as well, since no sidebar carries the bell.
TEST_F(HomeDashboardTest, OutsideTheShellItsTopBarCarriesTheBellPointsAndAvatar) {
  openScope();
  Host host(Brightness::dark, QSize(1100, 900));
  HomeDashboardScreen* home = place(host, false);
  ASSERT_TRUE(loaded(home));
  EXPECT_TRUE(home->topRowShown());
  EXPECT_TRUE(home->bell()->isVisible());
  auto* points = home->findChild<PointsChip*>();
  ASSERT_NE(points, nullptr);
  auto progress = scope->read(dailyProgressControllerProvider);
  // loaded() covers the catalogue and the features but not the daily progress, which loads by
  // itself. Without this wait the chip could be compared with points that are still about to
  // change.
  ASSERT_TRUE(waitUntil([&] { return progress->hasLoaded(); }));
  EXPECT_EQ(points->points(), progress->state().points);
  points->click();
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("push /statistics"));
  auto* avatar = home->findChild<QAbstractButton*>(QStringLiteral("topbar-avatar-button"));
  ASSERT_NE(avatar, nullptr);
  avatar->click();
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("push /settings"));
  host.save(QStringLiteral("home-outside-shell-dark.png"));
}

// Each kind of card, wide and stacked, in both themes and right to left.
TEST(ContinueLearningCardTest, KindsLayoutsAndTexts) {
  // Needs no backend: the catalogue state is filled by hand, chooseContinueCard() picks the test
  // or the essay set from it, and the card is built from that choice.
  SubjectsCatalogState state;
  StudentSubject physics, biology;
  physics.slug = QStringLiteral("physics");
  physics.name = QStringLiteral("Physics");
  biology.slug = QStringLiteral("biology");
  biology.name = QStringLiteral("Biology");
  state.summaries = {SubjectCardSummary{physics, 3, 1}, SubjectCardSummary{biology, 1, 0}};
  EssayCatalogEntry set;
  set.id = QStringLiteral("9");
  // Matches the slug of a subject in the summaries, and through it the chip line gets the name
  // "Biology".
  set.unitId = QStringLiteral("biology");
  set.title = QStringLiteral("Cell membranes and transport: a long title that needs two lines");
  set.questionCount = 4;
  set.solvedQuestions = 1;
  // A group name of blanks counts as none: the chip line ends at "ESSAYS • Biology" with no empty
  // part after it.
  set.groupName = QStringLiteral("  ");
  set.lastStatus = QStringLiteral("in_progress");
  struct Case {
    const char* name;
    std::optional<TestListItem> test;
    std::optional<EssayCatalogEntry> essay;
    QString button, chips, progress;
  };
  // An unfinished test wins over an essay set that is also there. With 12 of 12 answered but not
  // completed it is still offered, as "Try again". Once completed it gives way to the essay set,
  // whose 1 solved of 4 questions reads "1/4".
  const Case cases[] = {
      {"test", listItem(QStringLiteral("5"), 12, 4), set, "Continue", "Physics • Unit 2", "4/12"},
      {"test-all-answered", listItem(QStringLiteral("6"), 12, 12), std::nullopt, "Try again",
       "Physics • Unit 2", "12/12"},
      {"essay", listItem(QStringLiteral("7"), 12, 12, true), set, "Continue", "ESSAYS • Biology",
       "1/4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state.continueTest = c.test;
    state.continueEssay = c.essay;
    const auto choice = chooseContinueCard(state);
    ASSERT_TRUE(choice.has_value());
    for (const Brightness b : kThemes) {
      for (const auto& [width, lang] :
           {std::pair<int, const char*>{900, "en"}, {560, "en"}, {900, "ar"}}) {
        // Mirroring is a matter of layout, so the Arabic card is checked in the light theme alone.
        if (std::string(lang) == "ar" && b == Brightness::dark) {
          continue;
        }
        Host host(b, QSize(width, 260), lang);
        int dismissed = 0, opened = 0;
        auto* card = new ContinueLearningCard(
            *choice, [&dismissed] { ++dismissed; }, [&opened] { ++opened; }, &host);
        // Leaves 16 pixels on each side: a host of 900 gives a card of 868, one of 560 a card of
        // 528. The height is asked for that same width, because the long essay title wraps
        // differently in each.
        card->setGeometry(16, 16, width - 32, card->heightForWidth(width - 32));
        card->show();
        settle();
        EXPECT_EQ(card->openButton()->text(), c.button);
        EXPECT_EQ(card->chipLine(), c.chips);
        EXPECT_EQ(QStringLiteral("%1/%2").arg(card->done()).arg(card->total()), c.progress);
        EXPECT_EQ(card->stacked(), width < ContinueLearningCard::kStackedBelow);
        const QRect button = card->openButton()->geometry();
        EXPECT_TRUE(card->rect().contains(button));
        EXPECT_FALSE(button.intersects(card->closeButton()->geometry()));
        if (card->stacked()) {
          EXPECT_GT(button.width(), card->width() / 2) << "the button stands under the texts";
        } else if (std::string(lang) == "ar") {
          EXPECT_LT(button.center().x(), card->width() / 2) << "mirrored: the button at the left";
        } else {
          EXPECT_GT(button.center().x(), card->width() / 2);
        }
        // The counters start at 0 for each card, so exactly one of each shows that neither button
        // also sets off the other's callback.
        card->openButton()->click();
        card->closeButton()->click();
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(dismissed, 1);
        host.save(QStringLiteral("home-continue-%1-%2-%3-%4.png")
                      .arg(QString::fromLatin1(c.name))
                      .arg(width)
                      .arg(QString::fromLatin1(lang), themeName(b)));
      }
    }
  }
}

}  // namespace home_dashboard_cases
}  // namespace lumora
