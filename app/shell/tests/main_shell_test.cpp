/*
 * Drives the shell inside an AppRoot, with the sign-in state, the features and the hooks supplied
 * by the tests. A test builds a Harness, which signs in and waits for the launch to finish, then
 * steers the router, the shell or the auth gateway and reads the widgets back. Hooks in
 * RootServices have to be filled in before the Harness is built, because the root takes them
 * there. The first-frame tests run the start steps and the essays shortcut on the same harness.
 */
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/auth/whats_new_popup.h"
#include "app/core/core_providers.h"
#include "app/core/navigator.h"
#include "app/core/page_builders.h"
#include "app/core/wait_for.h"
#include "app/dashboard/settings_controller.h"
#include "app/shell/app_root.h"
#include "app/shell/shell_first_frame.h"
#include "app/ui/fading_tab_stack.h"
#include "app/ui/motion.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/overlays.h"
#include "app/ui/platform_brightness.h"

namespace lumora {
namespace {

struct Harness {
  explicit Harness(RootServices services = {}, FeatureSnapshot features = {})
      : features_(std::make_shared<FeatureSnapshot>(std::move(features))),
        scope({preferencesStoreProvider.overrideWith(
            std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json"))))}) {
    // Reduced motion is a process-wide switch, set before the root exists so that the launch and
    // the layout changes don't animate. The destructor turns it off again for the tests that
    // follow.
    MotionWatch::setReduced(true);
    auth->set({AuthGateStatus::authenticated, true, false, QStringLiteral("sara@example.com")});
    auto f = features_;
    // Replaces a features hook the caller may have set. The lambda shares the snapshot and copies
    // it at each call, so a test that assigns to *features_ changes what the next read returns.
    services.features = [f] { return *f; };
    root = std::make_unique<AppRoot>(scope, auth, std::move(services));
    root->resize(1280, 720);
    root->show();
    // A launch that takes over ten seconds is recorded as a failure, but the test body still runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return root->launchDone(); }, 10000));
  }
  ~Harness() {
    // The saves the settings switches started (not awaited) land before the scope goes.
    waitForTask(scope.read(preferencesStoreProvider)->remove({}));
    root.reset();
    MotionWatch::setReduced(false);
  }
  // Dereferences the root's shell unchecked, so use it only while the root has one, which a
  // signed-out state may end.
  MainShell& shell() { return *root->shell(); }
  AppRouter& router() { return root->router(); }
  // Runs the event loop briefly so that posted events and queued work are delivered before the
  // next check.
  void settle() { QTest::qWait(5); }

  // The declaration order matters. The scope's initialiser builds a path from dir, so dir has to
  // come first, and members are destroyed in reverse, which removes the directory only after the
  // scope has gone.
  QTemporaryDir dir;
  std::shared_ptr<FeatureSnapshot> features_;
  ProviderScope scope;
  std::shared_ptr<ManualAuthGateway> auth = std::make_shared<ManualAuthGateway>();
  std::unique_ptr<AppRoot> root;
};

TEST(MainShellTest, SidebarFromSevenHundredSixtyEightPixels) {
  Harness h;
  ASSERT_NE(h.root->shell(), nullptr);
  // The two widths sit on either side of the limit: 767 gives the bottom bar and 768 the sidebar,
  // never both.
  h.root->resize(767, 700);
  EXPECT_FALSE(h.shell().wide());
  EXPECT_TRUE(h.shell().bottomBar()->isVisible());
  EXPECT_EQ(h.shell().bottomBar()->height(), NavigationBar::kHeight);
  EXPECT_FALSE(h.shell().sidebar()->isVisible());
  h.root->resize(768, 700);
  EXPECT_TRUE(h.shell().wide());
  EXPECT_FALSE(h.shell().bottomBar()->isVisible());
  EXPECT_TRUE(h.shell().sidebar()->isVisible());
  EXPECT_EQ(h.shell().sidebar()->width(), 256);
  // The content starts where the sidebar ends, so its left edge equals the sidebar's width.
  EXPECT_EQ(h.shell().tabStack()->geometry().left(), 256);
  // Reduced motion: collapsing jumps to the narrow width at once.
  h.shell().sidebar()->setCollapsed(true);
  EXPECT_EQ(h.shell().sidebar()->width(), 80);
  EXPECT_TRUE(h.shell().sidebar()->compact());
  EXPECT_EQ(h.shell().sidebar()->toggleTooltip(), QStringLiteral("Expand sidebar"));
}

TEST(MainShellTest, NoBottomBarOnPlayerRoutesAndHiddenTabs) {
  Harness h({},
            FeatureSnapshot{true, true, {{"mcqs", true}, {"essays", false}, {"statistics", true}}});
  h.root->resize(700, 700);
  h.router().go(QStringLiteral("/tolmi/tests/3"));
  EXPECT_FALSE(h.shell().bottomBar()->isVisible());
  h.router().go(QStringLiteral("/exams"));
  EXPECT_TRUE(h.shell().bottomBar()->isVisible());
  EXPECT_EQ(h.shell().bottomBar()->destinations().size(), 4);
  // The signal carries a position in the bar, not a branch number. With essays (branch 2) hidden,
  // statistics moves up to position 2 but keeps branch 3, so the shell has to translate between
  // them.
  emit h.shell().bottomBar()->destinationSelected(2);  // "Statistics"
  EXPECT_EQ(h.router().currentBranch(), 3);
}

// The companion overlay covers the content stack in both layouts, except on "/exams" and below.
TEST(MainShellTest, TheCompanionOverlayStaysOffTheExams) {
  RootServices services;
  // Declared before the harness because the hook writes to it by reference. A QPointer also turns
  // null if the shell deletes the widget.
  QPointer<QWidget> made;
  services.shell.companionOverlay = [&](MainShell&, QWidget* parent) -> QWidget* {
    made = new QWidget(parent);
    return made;
  };
  Harness h(services);
  ASSERT_TRUE(made);
  EXPECT_EQ(h.shell().companionOverlay(), made.data());
  // "/exams" is entered once from Home and once from Essays. It shares a branch with "/home", so
  // the overlay has to follow the location and not just the open tab.
  const std::pair<const char*, bool> cases[] = {
      {"/home", true}, {"/exams", false}, {"/essays", true}, {"/exams", false}, {"/home", true}};
  for (int width : {1280, 700}) {
    h.root->resize(width, 700);
    for (const auto& [location, shown] : cases) {
      h.router().go(QString::fromLatin1(location));
      h.settle();
      QWidget* overlay = h.shell().companionOverlay();
      ASSERT_NE(overlay, nullptr) << location;
      // isVisibleTo asks whether the overlay would show within the shell, whatever the state of
      // the windows above it.
      EXPECT_EQ(overlay->isVisibleTo(&h.shell()), shown) << location << " at " << width;
      if (shown) {
        EXPECT_EQ(overlay->geometry(), h.shell().tabStack()->geometry()) << location;
      }
    }
  }
}

TEST(MainShellTest, TheTabsFollowAChangeOfTheFeatureAvailability) {
  std::function<void()> changed;
  int unwatched = 0;
  RootServices services;
  // Keeps the shell's callback so that the test can fire it, and hands back the function that ends
  // the watch, which counts its calls.
  services.shell.watchFeatures = [&](std::function<void()> callback) -> std::function<void()> {
    changed = std::move(callback);
    return [&unwatched] { ++unwatched; };
  };
  {
    // The inner block destroys the shell before the count is read, as the watch has to end exactly
    // once, with the shell.
    Harness h(services);
    h.root->resize(700, 700);
    h.router().go(QStringLiteral("/essays"));
    ASSERT_EQ(h.router().currentBranch(), 2);
    EXPECT_EQ(h.shell().bottomBar()->destinations().size(), 5);
    ASSERT_TRUE(changed);

    // The open tab is switched off: the shell goes Home and drops the tab.
    *h.features_ =
        FeatureSnapshot{true, true, {{"mcqs", true}, {"essays", false}, {"statistics", true}}};
    // The callback carries no data, so the snapshot must be replaced before it is called. Calling
    // it twice in a row checks that a repeated notice does no harm.
    changed();
    changed();
    // Waits because the move to Home need not be finished when the callback returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.router().currentBranch() == 0; }, 5000));
    EXPECT_EQ(h.shell().bottomBar()->destinations().size(), 4);
  }
  EXPECT_EQ(unwatched, 1);
}

TEST(MainShellTest, BackWalksTheTabHistoryToWhereEachTabWasLeft) {
  Harness h;
  h.router().go(QStringLiteral("/exams/4"));  // Home branch, a page deep
  h.shell().openTab(1);
  h.router().go(QStringLiteral("/tolmi/saved?subject=math"));
  h.shell().openTab(3);
  // Opening a tab records the one being left: Home (0) when tab 1 opened, then 1 when tab 3
  // opened. Tab 3 itself is not in the history while it is open.
  EXPECT_EQ(h.shell().tabHistory(), (QVector<int>{0, 1}));
  h.shell().handleShellBack();
  EXPECT_EQ(h.router().location(), QStringLiteral("/tolmi/saved?subject=math"));
  h.shell().handleShellBack();  // pops the saved page inside the MCQ branch
  EXPECT_EQ(h.router().location(), QStringLiteral("/tolmi"));
  // The MCQ branch is at its root by now, so this step takes 0 from the history and finds Home
  // still on the page it was left on.
  h.shell().handleShellBack();
  EXPECT_EQ(h.router().location(), QStringLiteral("/exams/4"));
  h.shell().handleShellBack();
  h.shell().handleShellBack();
  EXPECT_EQ(h.router().location(), QStringLiteral("/exams"));
  h.shell().openTab(3);
  h.shell().handleShellBack();
  h.shell().openTab(3);
}

TEST(MainShellTest, GoToTabByPathOpensExactLocations) {
  Harness h;
  h.shell().goToTabByPath(QStringLiteral("/essays/saved?kind=needs_review"));
  EXPECT_EQ(h.router().location(), QStringLiteral("/essays/saved?kind=needs_review"));
  h.shell().goToTabByPath(QStringLiteral("/exams"));
  EXPECT_EQ(h.router().location(), QStringLiteral("/exams"));
  h.shell().goToTabByPath(QStringLiteral("/statistics"));
  EXPECT_EQ(h.router().currentBranch(), 3);
  // The previous location, "/exams", belongs to the Home branch, so opening statistics by path
  // records 0 just as openTab would.
  EXPECT_EQ(h.shell().tabHistory().last(), 0);
}

TEST(MainShellTest, ForegroundRefreshesTheVisibleTab) {
  std::vector<int> refreshed;
  // A balance, not a count of calls: a start adds one and a stop takes one away. Comparing it with
  // an earlier value shows whether exactly one of them ran.
  int polling = 0;
  RootServices services;
  services.shell.refreshTab = [&](int i) { refreshed.push_back(i); };
  services.shell.startConnectivityPolling = [&] { ++polling; };
  services.shell.stopConnectivityPolling = [&] { --polling; };
  Harness h(services);
  h.shell().openTab(3);
  h.settle();
  // Opening the tab may itself refresh it, so the list is emptied to leave only what the lifecycle
  // changes cause.
  refreshed.clear();
  // The platform may report its own state changes first; count from here.
  const int before = polling;
  h.shell().onAppLifecycleChanged(Qt::ApplicationInactive);
  EXPECT_TRUE(refreshed.empty());
  EXPECT_EQ(polling, before - 1);
  h.shell().onAppLifecycleChanged(Qt::ApplicationActive);
  EXPECT_EQ(refreshed, (std::vector<int>{3}));
  EXPECT_EQ(polling, before);
}

TEST(MainShellTest, ArabicMirrorsTheLayout) {
  Harness h;
  h.scope.read(settingsControllerProvider)->updateLocale(QStringLiteral("ar"));
  EXPECT_EQ(h.shell().layoutDirection(), Qt::RightToLeft);
  EXPECT_TRUE(h.root->theme().arabic);
  // QRect::right() is left + width - 1, so a sidebar flush with the right edge of a 1280 pixel
  // window ends at 1279.
  EXPECT_EQ(h.shell().sidebar()->geometry().right(), h.root->width() - 1);
  EXPECT_EQ(h.shell().sidebar()->toggleTooltip(), QString::fromUtf8("طي الشريط الجانبي"));
}

TEST(MainShellTest, ScreenshotsOfTheShell) {
  // The directory comes from the environment when the variable is set, else from the temporary
  // directory. Two languages, two themes and two sizes give eight images, with the three values in
  // the file name so that none overwrites another.
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  Harness h;
  auto settings = h.scope.read(settingsControllerProvider);
  for (const char* lang : {"en", "ar"}) {
    for (AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
      settings->updateLocale(QString::fromLatin1(lang));
      settings->updateThemeMode(mode);
      for (const QSize size : {QSize(1280, 720), QSize(420, 800)}) {
        h.root->resize(size);
        QTest::qWait(5);
        const bool wide = size.width() >= 768;
        if (wide) {
          EXPECT_EQ(h.shell().sidebar()->width(), 256);
        } else {
          EXPECT_EQ(h.shell().bottomBar()->height(), 64);
          // bottom() is inclusive as well: in a window 800 pixels high the bar's last row is 799.
          EXPECT_EQ(h.shell().bottomBar()->geometry().bottom(), size.height() - 1);
        }
        const QString name = QStringLiteral("shell-%1-%2-%3.png")
                                 .arg(QLatin1String(lang), themeModeName(mode),
                                      wide ? QStringLiteral("wide") : QStringLiteral("narrow"));
        EXPECT_TRUE(h.root->grab().save(QDir(out).filePath(name)));
      }
    }
  }
}

TEST(MainShellTest, TheProfileCardShowsTheSignedInAccount) {
  const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                           QDir::tempPath() + QStringLiteral("/lumora-shots"));
  QDir().mkpath(out);
  Harness h;
  auto settings = h.scope.read(settingsControllerProvider);
  struct Case {
    const char* email;
    const char* initials;
    const char* name;
  };
  // One word before the @ gives its first two letters, so "sara" becomes SA. With a dot, each part
  // gives its first letter, so "nour.el-masry" becomes NE, and the name shown is the first part,
  // capitalised.
  const Case cases[] = {{"sara@example.com", "SA", "Sara"},
                        {"nour.el-masry@school.test", "NE", "Nour"}};
  for (const char* lang : {"en", "ar"}) {
    settings->updateLocale(QString::fromLatin1(lang));
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + " " + c.email);
      h.auth->set({AuthGateStatus::authenticated, true, false, QString::fromLatin1(c.email)});
      h.settle();
      Sidebar* sidebar = h.shell().sidebar();
      EXPECT_EQ(sidebar->profileInitials(), QString::fromLatin1(c.initials));
      EXPECT_EQ(sidebar->profileName(), QString::fromLatin1(c.name));
      // The cast is unchecked and relies on the toggle being a SidebarItem. The mirroring flag is
      // expected in both languages, not just in Arabic.
      const auto* toggle = static_cast<SidebarItem*>(sidebar->toggleButton());
      EXPECT_TRUE(toggle->mirroredRightToLeft());
      EXPECT_TRUE(sidebar->grab().save(QDir(out).filePath(
          QStringLiteral("profile-card-%1-%2.png").arg(QLatin1String(lang), c.initials))));
    }
  }
  // Without an address the card keeps its defaults.
  h.auth->set({AuthGateStatus::authenticated, true, false, std::nullopt});
  h.settle();
  EXPECT_EQ(h.shell().sidebar()->profileInitials(), QStringLiteral("ST"));
  EXPECT_EQ(h.shell().sidebar()->profileName(), QStringLiteral("Student"));
}

TEST(MainShellTest, PagesComeFromTheTableAndNavigateWithoutTheShell) {
  RootServices services;
  auto pages = std::make_shared<PageBuilderTable>();
  QPointer<QWidget> built;
  pages->add(RouteId::savedQuestions, [&](const RouteMatch& match, ProviderScope&) {
    auto* page = new QWidget;
    // Stores the route's subject parameter as the widget's name; the page is a plain QWidget,
    // which the class name check below relies on.
    page->setObjectName(match.param(QStringLiteral("subject")));
    built = page;
    return page;
  });
  services.shell.pages = pages;
  Harness h(services);
  h.router().go(QStringLiteral("/tolmi"));
  // A route without a builder keeps its placeholder.
  EXPECT_NE(h.shell().branchView(1)->page()->metaObject()->className(), QStringLiteral("QWidget"));

  // A push keeps "/tolmi" underneath, which is what the last step back returns to.
  h.router().push(QStringLiteral("/tolmi/saved"));
  ASSERT_TRUE(built);
  EXPECT_EQ(h.shell().branchView(1)->page(), built.data());

  // The page finds the shell as its navigator: tab paths, pushes and the back action.
  Navigator* navigator = Navigator::of(built);
  // The cast yields the shell's Navigator base, so that both sides compare as pointers of the same
  // type.
  ASSERT_EQ(navigator, static_cast<Navigator*>(&h.shell()));
  navigator->goToTabByPath(QStringLiteral("/statistics"));
  EXPECT_EQ(h.router().currentBranch(), 3);
  // The first step back returns from statistics to the MCQ tab with its pushed page still open;
  // the second pops that page.
  navigator->shellBack();
  EXPECT_EQ(h.router().location(), QStringLiteral("/tolmi/saved"));
  navigator->shellBack();
  EXPECT_EQ(h.router().location(), QStringLiteral("/tolmi"));
}

TEST(MainShellTest, SignInPagesNavigateThroughTheRouter) {
  Harness h;
  h.auth->set({AuthGateStatus::unauthenticated, true, false, QString()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return h.root->page() != nullptr; }, 5000));
  Navigator* navigator = Navigator::of(h.root->page());
  // Outside the shell no tab navigator encloses the page, so the lookup ends at the router itself.
  ASSERT_EQ(navigator, static_cast<Navigator*>(&h.router()));
  navigator->go(QStringLiteral("/auth/forgot-password"));
  EXPECT_EQ(h.router().current().id, RouteId::authForgotPassword);
}

TEST(ShellFirstFrameTest, AFailingStartStepStillOffersTheAnnouncementOnceWithTheEssaysButton) {
  QTemporaryDir prefsDir;
  // A scope apart from the harness's, with its own preferences file and a fake clock, so the
  // announcement's state starts empty. It is declared before the harness because the first-frame
  // hook uses it by reference.
  ProviderScope offers({preferencesStoreProvider.overrideWith(std::make_shared<PreferencesStore>(
                            prefsDir.filePath(QStringLiteral("prefs.json")))),
                        clockProvider.overrideWith(std::make_shared<FakeClock>())});
  int runs = 0;
  int notified = 0;
  RootServices services;
  services.shell.firstFrame = [&](MainShell& shell) {
    ++runs;
    ShellFirstFrameSteps steps = shellFirstFrameSteps(offers);
    // Only these two steps are replaced; the others stay as shellFirstFrameSteps made them. The
    // throw stands for a failing update check, after which the announcement must still open.
    steps.checkForUpdates = [] { throw std::runtime_error("offline"); };
    steps.selectNotificationsUser = [&](const std::optional<QString>&) { ++notified; };
    runShellFirstFrame(shell, steps);
  };
  Harness h(std::move(services));
  ASSERT_TRUE(QTest::qWaitFor([&] { return openWhatsNewOverlay(&h.shell()) != nullptr; }, 10000));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(notified, 0) << "the failed update check skips the notifications switch";
  ModalOverlay* overlay = openWhatsNewOverlay(&h.shell());
  auto* explore =
      overlay->content()->findChild<QAbstractButton*>(QStringLiteral("whats_new_cta_btn"));
  ASSERT_NE(explore, nullptr);
  // One side is a std::string so that the text is compared, not two character pointers.
  EXPECT_EQ(explore->metaObject()->className(), std::string("lumora::WhatsNewCtaButton"));
  explore->click();
  EXPECT_EQ(h.router().currentBranch(), 2) << "the Essays tab";
  EXPECT_TRUE(QTest::qWaitFor([&] { return openWhatsNewOverlay(&h.shell()) == nullptr; }, 5000));
}

TEST(ShellFirstFrameTest, ExploreOpensHomeWhenTheLoadedFeaturesSwitchEssaysOff) {
  struct Case {
    FeatureSnapshot features;
    int branch;
  };
  // An empty snapshot still leads to branch 2: features that have not loaded don't count as
  // switched off.
  const Case cases[] = {
      {FeatureSnapshot{true, true, {{"mcqs", true}, {"essays", false}}}, 0},
      {FeatureSnapshot{true, true, {{"mcqs", true}, {"essays", true}}}, 2},
      {FeatureSnapshot{}, 2},  // not loaded yet
  };
  for (const Case& c : cases) {
    int resets = 0;
    RootServices services;
    services.shell.resetEssayBrowser = [&resets] { ++resets; };
    Harness h(services, c.features);
    // Starts on branch 3, so that ending on 0 or on 2 shows a real move.
    h.router().go(QStringLiteral("/statistics"));
    exploreEssays(h.shell());
    EXPECT_EQ(h.router().currentBranch(), c.branch);
    EXPECT_EQ(resets, c.branch == 2 ? 1 : 0) << "the essays browser opens reset, as from its tab";
  }
}

}  // namespace
}  // namespace lumora

namespace lumora {
namespace {

// The update banner's slot: above the content at the banner's height, following its changes.
TEST(MainShellTest, TheUpdateBannerTakesItsHeightAboveTheContent) {
  // A widget whose preferred height the test can change. It starts at 0, so the top measured below
  // is the content's position with no banner showing.
  class Block : public QWidget {
   public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return QSize(100, height_); }
    int height_ = 0;
  };
  RootServices services;
  QPointer<Block> banner;
  services.shell.updateBanner = [&](MainShell&, QWidget* parent) -> QWidget* {
    banner = new Block(parent);
    return banner;
  };
  Harness h(services);
  ASSERT_TRUE(banner);
  EXPECT_FALSE(h.shell().updateBannerMinimised());
  const int top = h.shell().tabStack()->geometry().top();
  banner->height_ = 90;
  // Changing the field alone goes unnoticed; this call tells the parent that the size hint is out
  // of date. The new layout may follow later through the event loop, hence the wait.
  banner->updateGeometry();
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.shell().tabStack()->geometry().top() == top + 90; }));
  // The banner takes the place where the content began, and the content moves down by 90.
  EXPECT_EQ(banner->geometry().top(), top);
  EXPECT_EQ(banner->width(), h.shell().tabStack()->width());
  h.shell().setUpdateBannerMinimised(true);
  EXPECT_TRUE(h.shell().updateBannerMinimised());
  banner->height_ = 0;
  banner->updateGeometry();
  // With a height of 0 the content returns to its first position, and the minimised flag set above
  // reserves no space of its own.
  EXPECT_TRUE(QTest::qWaitFor([&] { return h.shell().tabStack()->geometry().top() == top; }));
}

}  // namespace
}  // namespace lumora
