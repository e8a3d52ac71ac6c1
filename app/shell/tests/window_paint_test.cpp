// The application's window on a real X server (xcb under Xvfb, started by scripts/tests/xvfb_run):
// signed in to the local backend as the demonstration student, every tab change and the
// player's push and pop must leave on screen exactly what the widgets draw when drawn anew,
// and the page drawn must be the one selected. What the window shows is read back from the X
// server; the reference is the widget tree rendered afresh into an image, which never reads
// the window's backing store (a repaint of the window would paint over the same leftovers).

#include <QAbstractButton>
#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <utility>

#include "app/ai/yenna/yenna_chat_panel.h"
#include "app/ai/yenna/yenna_launcher.h"
#include "app/auth/auth_providers.h"
#include "app/core/core_providers.h"
#include "app/core/wait_for.h"
#include "app/dashboard/settings_controller.h"
#include "app/data/backend_providers.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/data/tls_trust.h"
#include "app/shell/app_root.h"
#include "app/shell/app_window.h"
#include "app/shell/auth_gateway.h"
#include "app/shell/auth_service_gateway.h"
#include "app/shell/main_shell.h"
#include "app/shell/signed_in_services.h"
#include "app/ui/fading_tab_stack.h"
#include "app/ui/navigation_bar.h"
#include "app/ui/network_image.h"
#include "app/ui/overlays.h"

namespace lumora {
namespace {

const char* const kTabNames[kTabCount] = {"home", "mcqs", "essays", "statistics", "settings"};

bool onXcb() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

// What the X server holds for the window.
QImage onScreen(QWidget& window) {
  return window.screen()
      ->grabWindow(window.winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// What the window's widgets draw, rendered afresh.
QImage drawnAnew(QWidget& window) {
  return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

struct Difference {
  int pixels = 0;
  QRect bounds;
  QImage picture;  // the screen with the differing pixels in magenta
};

// Pixels that differ between `a` and `b`, marked in `moving`.
void markChanges(const QImage& a, const QImage& b, QImage& moving) {
  if (a.size() != b.size() || a.size() != moving.size()) {
    return;
  }
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    uchar* m = moving.scanLine(y);
    for (int x = 0; x < a.width(); ++x) {
      if (pa[x] != pb[x]) {
        m[x] = 1;
      }
    }
  }
}

// Pixels of `shown` that differ from `clean`, leaving out those marked in `moving` (parts
// that change by themselves: animations).
Difference compare(const QImage& shown, const QImage& clean, const QImage& moving) {
  Difference d;
  d.picture = shown.copy();
  if (shown.size() != clean.size()) {
    d.pixels = shown.width() * shown.height();
    return d;
  }
  for (int y = 0; y < shown.height(); ++y) {
    const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
    const auto* b = reinterpret_cast<const QRgb*>(clean.constScanLine(y));
    const uchar* m = moving.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(d.picture.scanLine(y));
    for (int x = 0; x < shown.width(); ++x) {
      if (a[x] != b[x] && !m[x]) {
        ++d.pixels;
        d.bounds |= QRect(x, y, 1, 1);
        out[x] = qRgb(255, 0, 255);
      }
    }
  }
  return d;
}

class WindowPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!onXcb()) {
      GTEST_SKIP() << "needs the xcb platform (scripts/tests/xvfb_run)";
    }
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    NetworkImageLoader::shared().setSslConfiguration(
        trustedSslConfiguration(server->caFile(), QStringLiteral("test")));
    client = server->makeClient(storage, clock);
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
    // A student with a complete profile, so the stored session signs straight in.
    testing::completeDemoStudentProfile(client, clock);

    BackendConfig config;
    config.backendOrigin = server->origin();
    config.publishableKey = testing::DevBackendProcess::kPublishableKey;
    config.essayGraderBaseUrl = server->origin();
    std::vector<ProviderOverride> overrides{
        backendConfigProvider.overrideWith(
            std::make_shared<std::optional<BackendConfig>>(std::move(config))),
        foldersProvider.overrideWith(std::make_shared<Folders>(Folders::under(dir.path()))),
        secureStorageProvider.overrideWith(storage),
        backendClientProvider.overrideWith(client),
        attemptOutboxBackendOverride(),
    };
    const auto add = [&](std::vector<ProviderOverride> more) {
      for (ProviderOverride& o : more) {
        overrides.push_back(std::move(o));
      }
    };
    add(dashboardServiceOverrides());
    add(essayServiceOverrides());
    add(companionServiceOverrides());
    QDir().mkpath(Folders::under(dir.path()).documents);
    scope = std::make_unique<ProviderScope>(std::move(overrides));
    window = std::make_unique<AppWindow>(
        *scope, std::make_shared<AuthServiceGateway>(scope->read(authServiceProvider)),
        rootServicesFor(*scope));
    // Wholly on the 1280 x 800 screen: a part beyond its edge reads back as nothing.
    window->setGeometry(10, 10, 1260, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->root()->shell() != nullptr; }, 20000))
        << "the stored session did not sign in";
    settle();
    dismissOverlays();
  }

  void TearDown() override {
    window.reset();
    scope.reset();
  }

  MainShell& shell() { return *window->root()->shell(); }

  // The announcement of what is new and the like: closed so they cover nothing.
  void dismissOverlays() {
    for (int round = 0; round < 3; ++round) {
      for (ModalOverlay* o : window->findChildren<ModalOverlay*>()) {
        o->dismiss();
      }
      QTest::qWait(400);
    }
  }

  // Until no page or tab moves and the loads had time to land.
  void settle() {
    const bool still = QTest::qWaitFor(
        [&] {
          MainShell* s = window->root()->shell();
          if (!s) {
            return true;
          }
          if (s->tabStack()->fading()) {
            return false;
          }
          for (int i = 0; i < kTabCount; ++i) {
            if (s->branchView(i)->transitioning()) {
              return false;
            }
          }
          return true;
        },
        20000);  // a loaded machine draws the fades' frames late
    EXPECT_TRUE(still) << "a page or tab kept moving";
    QTest::qWait(900);
  }

  // The window as shown after a move, against a full repaint; saved as `name`.
  void expectNothingStale(const QString& name) {
    settle();
    // What the window shows once it stops changing by itself; a stale part never does, so
    // what changes meanwhile (an animation) is left out of the comparison.
    QImage shown = onScreen(*window);
    QImage moving(shown.size(), QImage::Format_Grayscale8);
    moving.fill(0);
    for (int round = 0; round < 12; ++round) {
      QTest::qWait(250);
      const QImage later = onScreen(*window);
      if (later.size() != shown.size()) {
        shown = later;
        moving = QImage(shown.size(), QImage::Format_Grayscale8);
        moving.fill(0);
        continue;
      }
      if (later == shown) {
        break;
      }
      markChanges(shown, later, moving);
      shown = later;
    }
    const QImage clean = drawnAnew(*window);
    QTest::qWait(40);
    markChanges(clean, drawnAnew(*window), moving);
    const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR");
    QDir().mkpath(out);
    shown.save(QDir(out).filePath(name));
    const Difference d = compare(shown, clean, moving);
    if (d.pixels > 0) {
      QString diffName = name;
      diffName.replace(QStringLiteral(".png"), QStringLiteral("-stale.png"));
      d.picture.save(QDir(out).filePath(diffName));
      diffName.replace(QStringLiteral("-stale.png"), QStringLiteral("-drawn.png"));
      clean.save(QDir(out).filePath(diffName));
    }
    EXPECT_EQ(d.pixels, 0) << name.toStdString() << ": stale pixels in (" << d.bounds.x() << ","
                           << d.bounds.y() << " " << d.bounds.width() << "x" << d.bounds.height()
                           << ")";
  }

  // The shell shows `tab` alone: its branch is the one selected and the only one shown, its
  // page (at `pageKey` or below it) is the branch's only page shown, and the sidebar marks it.
  void expectShows(int tab, const QString& pageKey, const QString& name) {
    const std::string where = name.toStdString();
    FadingTabStack* stack = shell().tabStack();
    EXPECT_EQ(stack->selectedIndex(), tab) << where;
    for (int i = 0; i < kTabCount; ++i) {
      EXPECT_EQ(shell().branchView(i)->isVisible(), i == tab) << where << ": branch " << i;
    }
    BranchView* branch = shell().branchView(tab);
    EXPECT_TRUE(branch->pageKey().startsWith(pageKey))
        << where << ": the branch shows " << branch->pageKey().toStdString();
    for (QWidget* page : branch->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      EXPECT_EQ(page->isVisible(), page == branch->page())
          << where << ": " << page->metaObject()->className();
    }
    for (int i = 0; i < kTabCount; ++i) {
      auto* item =
          shell().sidebar()->findChild<SidebarItem*>(QStringLiteral("sidebar-item-%1").arg(i));
      if (item) {
        EXPECT_EQ(item->selected(), i == tab) << where << ": sidebar item " << i;
      }
    }
  }

  void setTheme(AppThemeMode mode) {
    scope->read(settingsControllerProvider)->updateThemeMode(mode);
    QTest::qWait(400);
  }

  QTemporaryDir dir;
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<BackendClient> client;
  std::unique_ptr<ProviderScope> scope;
  std::unique_ptr<AppWindow> window;
};

TEST(AppWindowTest, TheFirstFrameIsReportedOnceAfterTheWindowItselfIsDrawn) {
  // While the window is being mapped its content is drawn once off screen; that is no frame.
  QTemporaryDir prefsDir;
  ProviderScope scope({preferencesStoreProvider.overrideWith(
      std::make_shared<PreferencesStore>(prefsDir.filePath(QStringLiteral("prefs.json"))))});
  auto auth = std::make_shared<ManualAuthGateway>();
  auth->set({AuthGateStatus::authenticated, true, false, QStringLiteral("sara@example.com")});
  AppWindow window(scope, auth);
  struct Paints : QObject {
    bool eventFilter(QObject*, QEvent* e) override {
      count += e->type() == QEvent::Paint;
      return false;
    }
    int count = 0;
  } paints;
  window.installEventFilter(&paints);
  int reports = 0;
  int paintsBefore = 0;
  bool exposedBefore = false;
  window.setFirstFrameCallback([&] {
    ++reports;
    paintsBefore = paints.count;
    exposedBefore = window.windowHandle() && window.windowHandle()->isExposed();
  });
  window.setGeometry(10, 10, 1280, 720);
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return reports > 0; }, 10000));
  EXPECT_GE(paintsBefore, 1);
  EXPECT_TRUE(exposedBefore);
  window.update();
  QTest::qWait(50);
  EXPECT_EQ(reports, 1);
  waitForTask(scope.read(preferencesStoreProvider)->remove({}));
}

TEST_F(WindowPaintTest, EveryTabChangeLeavesOnlyTheNewTabOnScreen) {
  for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    setTheme(mode);
    const QString theme =
        mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int from = 0; from < kTabCount; ++from) {
      for (int to = 0; to < kTabCount; ++to) {
        if (from == to) {
          continue;
        }
        shell().openTab(from);
        settle();
        shell().openTab(to);
        const QString name =
            QStringLiteral("window-%1-after-%2-%3.png")
                .arg(QLatin1String(kTabNames[to]), QLatin1String(kTabNames[from]), theme);
        expectNothingStale(name);
        expectShows(to, kShellTabs[to].rootPath, name);
      }
    }
  }
}

TEST_F(WindowPaintTest, InArabicTabChangesToAndFromHomeLeaveOnlyTheNewTab) {
  scope->read(settingsControllerProvider)->updateLocale(QStringLiteral("ar"));
  QTest::qWait(400);
  for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    setTheme(mode);
    const QString theme =
        mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int other = 1; other < kTabCount; ++other) {
      for (const auto& [from, to] : {std::pair(0, other), std::pair(other, 0)}) {
        shell().openTab(from);
        settle();
        shell().openTab(to);
        const QString name =
            QStringLiteral("window-ar-%1-after-%2-%3.png")
                .arg(QLatin1String(kTabNames[to]), QLatin1String(kTabNames[from]), theme);
        expectNothingStale(name);
        expectShows(to, kShellTabs[to].rootPath, name);
      }
    }
  }
}

// At rest no page keeps laying itself out: each tab, wide and as narrow as a phone, in both
// languages, posts no layout request once it settled.
TEST_F(WindowPaintTest, AtRestNoTabKeepsLayingItselfOut) {
  class LayoutRequests : public QObject {
   public:
    bool eventFilter(QObject* receiver, QEvent* event) override {
      if (event->type() == QEvent::LayoutRequest) {
        receivers.insert(receiver->metaObject()->className());
      }
      return false;
    }
    std::set<std::string> receivers;
  };
  for (const char* locale : {"en", "ar"}) {
    scope->read(settingsControllerProvider)->updateLocale(QString::fromLatin1(locale));
    for (const int width : {1260, 420}) {
      window->resize(width, 720);
      for (int tab = 0; tab < kTabCount; ++tab) {
        shell().openTab(tab);
        settle();
        LayoutRequests requests;
        qApp->installEventFilter(&requests);
        QTest::qWait(500);
        qApp->removeEventFilter(&requests);
        std::string names;
        for (const std::string& name : requests.receivers) {
          names += " " + name;
        }
        EXPECT_TRUE(requests.receivers.empty())
            << locale << " " << width << " " << kTabNames[tab] << ":" << names;
      }
    }
  }
}

TEST_F(WindowPaintTest, ThePlayerPushedAndPoppedLeavesNothingBehind) {
  for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    setTheme(mode);
    const QString theme =
        mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int from : {0, 1}) {
      shell().openTab(from);
      settle();
      shell().push(QStringLiteral("/tolmi/tests/101?title=Mechanics&subject=physics"));
      const QString pushed = QStringLiteral("window-player-after-%1-%2.png")
                                 .arg(QLatin1String(kTabNames[from]), theme);
      expectNothingStale(pushed);
      expectShows(1, QStringLiteral("/tolmi/tests/101"), pushed);
      shell().handleShellBack();
      const QString popped = QStringLiteral("window-mcqs-after-player-%1-from-%2.png")
                                 .arg(theme, QLatin1String(kTabNames[from]));
      expectNothingStale(popped);
      expectShows(1, QStringLiteral("/tolmi"), popped);
      shell().openTab(0);
      const QString home = QStringLiteral("window-home-after-player-%1-from-%2.png")
                               .arg(theme, QLatin1String(kTabNames[from]));
      expectNothingStale(home);
      expectShows(0, QStringLiteral("/home"), home);
    }
  }
}

// Opens the companion's chat panel over the open tab; null when it does not open.
yenna::YennaChatPanel* openChatPanel(MainShell& shell, ModalOverlay** layerOut) {
  auto* companion = qobject_cast<yenna::YennaCompanionOverlay*>(shell.companionOverlay());
  if (!companion) {
    return nullptr;
  }
  ModalOverlay* layer = companion->openPanel(false);
  if (!layer || !QTest::qWaitFor([&] { return layer->presence() >= 1.0; }, 3000)) {
    return nullptr;
  }
  *layerOut = layer;
  return layer->findChild<yenna::YennaChatPanel*>();
}

void closeChatPanel(MainShell& shell, ModalOverlay* layer) {
  layer->dismiss();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shell.findChild<ModalOverlay*>(); }, 3000));
}

// The companion's chat panel over a page: nothing of the shell (the update banner) lies over
// its card, and the screen holds what a full repaint draws.
TEST_F(WindowPaintTest, TheChatPanelLiesOverEverythingOfTheShell) {
  for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    setTheme(mode);
    const QString theme =
        mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    for (int tab : {0, 1}) {
      shell().openTab(tab);
      settle();
      ModalOverlay* layer = nullptr;
      yenna::YennaChatPanel* panel = openChatPanel(shell(), &layer);
      ASSERT_NE(panel, nullptr);
      const QString name =
          QStringLiteral("window-chat-over-%1-%2.png").arg(QLatin1String(kTabNames[tab]), theme);
      expectNothingStale(name);
      for (const QPoint at : {QPoint(panel->width() / 2, 12), QPoint(40, 26)}) {
        QWidget* top = window->childAt(panel->mapTo(window.get(), at));
        EXPECT_TRUE(top == panel || panel->isAncestorOf(top))
            << name.toStdString() << ": covered by " << (top ? top->metaObject()->className() : "");
      }
      closeChatPanel(shell(), layer);
    }
  }
}

// The panel's card is opaque on screen: inside its edges, beside the messages, the screen
// shows the card's surface and nothing of the page behind it.
TEST_F(WindowPaintTest, TheChatPanelCardIsOpaque) {
  for (const AppThemeMode mode : {AppThemeMode::light, AppThemeMode::dark}) {
    setTheme(mode);
    shell().openTab(0);
    settle();
    ModalOverlay* layer = nullptr;
    yenna::YennaChatPanel* panel = openChatPanel(shell(), &layer);
    ASSERT_NE(panel, nullptr);
    settle();
    // Inside the card, away from its rounded corners and texts: the card's own surface.
    const QImage shown = onScreen(*window);
    const QImage alone = panel->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect card(panel->mapTo(window.get(), QPoint(0, 0)), panel->size());
    const QRgb surface = appThemeOf(panel).colorScheme.surface;
    int other = 0;
    for (int y = card.top() + 30; y < card.bottom() - 30; y += 7) {
      for (const int x : {card.left() + 6, card.right() - 6}) {
        if (alone.pixel(x - card.left(), y - card.top()) != surface) {
          continue;  // a divider or a field
        }
        if ((shown.pixel(x, y) & 0xFFFFFF) != (surface & 0xFFFFFF)) {
          if (other == 0) {
            ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << shown.pixel(x, y)
                          << " for " << surface;
          }
          ++other;
        }
      }
    }
    EXPECT_EQ(other, 0) << "the card's edge shows something else";
    // The card drawn alone covers every pixel away from its rounded corners, and the screen
    // there holds what it draws (parts that move by themselves left out).
    const QImage later = onScreen(*window);
    const QRect inner = QRect(QPoint(0, 0), panel->size()).adjusted(24, 24, -24, -24);
    int seeThrough = 0;
    int differing = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
      for (int x = inner.left(); x <= inner.right(); ++x) {
        const QRgb drawn = alone.pixel(x, y);
        if (qAlpha(drawn) < 255) {
          ++seeThrough;
          continue;
        }
        const QPoint at = card.topLeft() + QPoint(x, y);
        if (shown.pixel(at) == later.pixel(at) &&
            (shown.pixel(at) & 0xFFFFFF) != (drawn & 0xFFFFFF)) {
          if (differing == 0) {
            ADD_FAILURE() << "at " << at.x() << "," << at.y() << ": " << std::hex << shown.pixel(at)
                          << " where the card draws " << drawn;
          }
          ++differing;
        }
      }
    }
    const QString theme =
        mode == AppThemeMode::dark ? QStringLiteral("dark") : QStringLiteral("light");
    shown.save(QDir(qEnvironmentVariable("LUMORA_SCREENSHOT_DIR"))
                   .filePath(QStringLiteral("window-chat-card-%1.png").arg(theme)));
    EXPECT_EQ(seeThrough, 0) << "the card leaves pixels unpainted";
    EXPECT_EQ(differing, 0) << "the screen inside the card is not what the card draws";
    closeChatPanel(shell(), layer);
  }
}

}  // namespace
}  // namespace lumora
