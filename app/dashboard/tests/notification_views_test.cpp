/*
 * Drives the notification bell, the sidebar entry, the panel and the image viewer as live widgets
 * in a Host window, with a table of canned replies in place of the server. The fixture builds a
 * NotificationsController over that table, a fake clock and a temporary preferences file, and
 * hands it to the widgets through services. The panel tests fill the feed with load() first, then
 * open the panel and let the event loop run before they look at the overlay. Links that leave the
 * app end up in opened, routes inside it in host.navigator.visits.
 */
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "app/content/view/rich_content_text.h"
#include "app/core/wait_for.h"
#include "app/dashboard/dashboard_kit.h"
#include "app/dashboard/notifications/notification_views.h"
#include "app/dashboard/tests/dashboard_screen_support.h"
#include "app/dashboard/tests/fake_rpc_backend.h"
#include "app/ui/app_button.h"
#include "app/ui/zoomable_image_view.h"

namespace lumora {
namespace {

using dashboard_testing::Host;
using dashboard_testing::settle;
using dashboard_testing::themeName;

// The kinds repeat after six items, the empty string being the sixth. The day is 9 - i % 6, so it
// runs from 09 down to 04 and stays one digit, as the fixed "2026-03-0" prefix needs: the seventh
// item (i = 6) is back at the 9th. The first body alone carries links and a formula.
BackendJson feedItems(int count) {
  BackendJson items = BackendJson::array();
  const char* kinds[] = {"daily_digest", "sa_test", "sa_essay", "sa_exam", "sa_special_event", ""};
  for (int i = 0; i < count; ++i) {
    BackendJson item{{"id", i + 1},
                     {"title", "Notification " + std::to_string(i + 1)},
                     {"body", i == 0 ? "Read [the tips](https://lumora.example/tips) or open "
                                       "[the bank](/question-bank). \\(a^2 + b^2 = c^2\\)"
                                     : "A short note."},
                     {"source_kind", kinds[i % 6]},
                     {"source_id", 40 + i},
                     {"publish_at", "2026-03-0" + std::to_string(9 - i % 6) + "T10:00:00Z"}};
    items.push_back(item);
  }
  return items;
}

// Holds the fakes behind the services. The link callback captures this fixture, so services must
// not be used once the fixture is gone.
class NotificationViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    prefs = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    auto api = std::make_shared<ApiClient>(backend.runner(), clock);
    services.controller = std::make_shared<NotificationsController>(
        std::make_shared<NotificationsRepository>(api, prefs, clock));
    // The stored time of the last opening is keyed by this address; the bell test reads the same
    // key back from prefs.
    services.signedInEmail = [] {
      return std::optional<QString>(QStringLiteral("sara@x.example"));
    };
    // Both callbacks are stubs: the first returns true for whatever URL it gets, the second
    // records the URL in place of starting a program.
    services.links = std::make_shared<ExternalLinkOpener>(
        ExternalLinkOpener{[](const QUrl&) { return true; },
                           [this](const QUrl& url) { opened.push_back(url.toString()); }});
  }
  void TearDown() override { services.controller->dispose(); }
  // Replaces the whole answer table, so afterwards get_my_notifications is the one call with a
  // reply, and returns when the load has finished.
  void load(BackendJson reply) {
    backend.answers = {{"get_my_notifications", std::move(reply)}};
    waitForTask(services.controller->loadNotifications());
  }
  // Gives null both when no overlay is open and when the overlay holds no panel.
  NotificationsPanel* panelOf(Host& host) {
    ModalOverlay* o = host.overlay();
    return o ? o->findChild<NotificationsPanel*>() : nullptr;
  }

  QTemporaryDir dir;
  // This is 2026-03-09 23:46:40 UTC, later than the newest item of feedItems (10:00 that day).
  // Marking the feed opened at this time therefore leaves none of those items unread.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>(1'773'100'000'000);
  testing::FakeRpcBackend backend;
  std::shared_ptr<PreferencesStore> prefs;
  NotificationsPanelServices services;
  std::vector<QString> opened;
};

TEST_F(NotificationViewsTest, BellAndSidebarEntryFollowTheCount) {
  // No opening time is stored yet, so it counts as 0 and the 120 items from 2026 are unread. The
  // bell gives the exact number while the pill stops at 99+.
  load(feedItems(120));
  Host host(Brightness::light, QSize(900, 700));
  auto* bell = new NotificationBellButton(services, &host);
  auto* entry = new SidebarNotificationsEntry(services, &host);
  entry->setGeometry(12, 60, 232, 46);
  bell->show();
  entry->show();
  EXPECT_EQ(bell->unread(), 120);
  EXPECT_EQ(entry->pillText(), QStringLiteral("99+"));
  EXPECT_EQ(bell->toolTip(), QStringLiteral("Notifications (120 unread)"));
  host.save(QStringLiteral("notifications-entry-unread-light.png"));
  // Opening marks the feed seen: the dot and the pill go.
  bell->click();
  // The count changes through the event loop, so the test waits up to five seconds. The checks
  // below repeat the condition so that a failure prints the values.
  EXPECT_TRUE(QTest::qWaitFor([&] { return bell->unread() == 0 && !entry->pillText(); }, 5000));
  EXPECT_EQ(bell->unread(), 0);
  EXPECT_EQ(entry->pillText(), std::nullopt);
  EXPECT_EQ(entry->toolTip(), QStringLiteral("Notifications"));
  EXPECT_EQ(prefs->getInt(kNotificationsLastOpenedKey + "sara@x.example"), clock->nowMillis());
  // Both are children of host. Qt takes a deleted child out of its parent, so host does not delete
  // them a second time.
  delete bell;
  delete entry;
}

TEST_F(NotificationViewsTest, DialogFrom768SheetBelow) {
  load(feedItems(3));
  // The two widths lie on either side of the limit: 768 still gets the dialog, 767 the sheet.
  for (const auto& [width, sheet] : {std::pair{768, false}, std::pair{767, true}}) {
    SCOPED_TRACE(width);
    Host host(Brightness::light, QSize(width, 900));
    openNotificationsPanel(&host, services);
    // The geometry is checked below and would still be moving before presence() reaches 1. The
    // loop gives up after 400 rounds of 5 ms, about two seconds, and also ends when there is no
    // overlay.
    for (int i = 0; i < 400 && host.overlay() && host.overlay()->presence() < 1; ++i) {
      QTest::qWait(5);  // the sheet slides in
    }
    NotificationsPanel* panel = panelOf(host);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("sheet").toBool(), sheet);
    if (sheet) {
      // 900 * 0.85 gives 765 pixels. QRect::bottom() is top + height - 1, so the 899 below means
      // that the sheet stands on the lower edge of the 900 pixel host.
      EXPECT_EQ(panel->height(), int(900 * 0.85));
      EXPECT_EQ(panel->width(), std::min(width, 640));
      EXPECT_EQ(panel->geometry().bottom(), 899);
    } else {
      EXPECT_LE(panel->width(), 640);
      // 768 - 48 leaves 720, so here the limit of 640 decides the width.
      EXPECT_EQ(panel->width(), std::min(640, width - 48));
    }
    EXPECT_EQ(panel->body(), NotificationsPanel::Body::items);
    EXPECT_EQ(panel->cards().size(), 3u);
    panel->closeButton()->click();
    settle(40);
    EXPECT_EQ(host.overlay(), nullptr);
  }
}

TEST_F(NotificationViewsTest, PanelBodiesAndScreens) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    struct Case {
      const char* name;
      std::optional<BackendJson> reply;  // none: the load fails
      NotificationsPanel::Body body;
      QSize size;
    };
    // An empty array and a missing reply are different cases: the first is a load that succeeds
    // with nothing to show, the second a load that fails and brings up the message.
    const Case cases[] = {
        {"dialog", feedItems(6), NotificationsPanel::Body::items, QSize(1100, 860)},
        {"sheet", feedItems(6), NotificationsPanel::Body::items, QSize(420, 860)},
        {"empty", BackendJson::array(), NotificationsPanel::Body::empty, QSize(1100, 860)},
        {"failed", std::nullopt, NotificationsPanel::Body::error, QSize(1100, 860)},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The cases share one fixture, and TearDown reaches just the last controller, so the old one
      // is disposed of here. SetUp() then builds a new one, which keeps items of the previous case
      // out of its state.
      services.controller->dispose();
      SetUp();
      if (c.reply) {
        load(*c.reply);
      } else {
        backend.answers.clear();
        waitForTask(services.controller->loadNotifications());
      }
      Host host(b, c.size);
      openNotificationsPanel(&host, services);
      settle(20);
      NotificationsPanel* panel = panelOf(host);
      ASSERT_NE(panel, nullptr);
      EXPECT_EQ(panel->body(), c.body);
      if (c.body == NotificationsPanel::Body::error) {
        EXPECT_EQ(panel->message(), kNotificationsLoadFailed);
        // A refresh that brings items replaces the message with the cards.
        backend.answers = {{"get_my_notifications", feedItems(1)}};
        // Saved before the refresh so that the picture shows the message. The continue below skips
        // the common save, which would overwrite this file with the cards under the same name.
        host.save(QStringLiteral("notifications-panel-%1-%2.png")
                      .arg(QString::fromLatin1(c.name), themeName(b)));
        waitForTask(panel->refreshNotificationsPanel());
        EXPECT_EQ(panel->body(), NotificationsPanel::Body::items);
        continue;
      }
      host.save(QStringLiteral("notifications-panel-%1-%2.png")
                    .arg(QString::fromLatin1(c.name), themeName(b)));
    }
  }
}

TEST_F(NotificationViewsTest, ActionsAndLinks) {
  // Three items for three outcomes: a path inside the app, a web address with a label of its own,
  // and a kind that leads somewhere only with a source_id, which is absent, so the third card has
  // no button.
  load(BackendJson::array(
      {{{"title", "Test"},
        {"action_url", "/assessment/42/review"},
        {"body",
         "[bank](/question-bank) "
         "[web](https://lumora.example/tips) [login](/auth/callback?code=1) "
         "[js](javascript:alert(1))"}},
       {{"title", "Web"}, {"action_url", "https://lumora.example/news"}, {"action_label", "Read"}},
       {{"title", "Nothing"}, {"source_kind", "sa_test"}}}));
  Host host(Brightness::light, QSize(1000, 900));
  openNotificationsPanel(&host, services);
  settle(20);
  NotificationsPanel* panel = panelOf(host);
  ASSERT_NE(panel, nullptr);
  ASSERT_EQ(panel->cards().size(), 3u);
  EXPECT_EQ(panel->cards()[2]->actionButton(), nullptr);
  ASSERT_NE(panel->cards()[1]->actionButton(), nullptr);
  EXPECT_EQ(panel->cards()[1]->actionButton()->text(), QStringLiteral("Read"));

  // An external action opens its program; the panel stays.
  panel->cards()[1]->actionButton()->click();
  settle();
  EXPECT_EQ(opened, (std::vector<QString>{QStringLiteral("https://lumora.example/news")}));
  EXPECT_EQ(panelOf(host), panel);
  // Body links: a web page opens outside, sign-in pages and scripts do nothing.
  for (const char* link :
       {"https://lumora.example/tips", "/auth/callback?code=1", "javascript:alert(1)"}) {
    performNotificationAction(panel->cards()[0], QString::fromLatin1(link), false,
                              services.links.get());
  }
  settle();
  // The two entries are the news page from the action and the tips page from the body. The other
  // two links added nothing here or in the navigator.
  EXPECT_EQ(opened.size(), 2u);
  EXPECT_TRUE(host.navigator.visits.empty());
  EXPECT_EQ(panelOf(host), panel);
  // An internal action closes the panel and opens the route in its tab.
  panel->cards()[0]->actionButton()->click();
  settle(40);
  // The path /assessment/42/review was mapped to the test route, and its last segment was dropped
  // on the way.
  EXPECT_EQ(host.navigator.visits, (std::vector<QString>{QStringLiteral("tab /tolmi/tests/42")}));
  EXPECT_EQ(host.overlay(), nullptr);
  // A body link to the question bank does the same.
  openNotificationsPanel(&host, services);
  settle(20);
  // The panel is looked up afresh because the one opened earlier has been closed; the old pointer
  // must not be used here.
  performNotificationAction(panelOf(host)->cards()[0], QStringLiteral("/question-bank"), false,
                            services.links.get());
  settle(40);
  EXPECT_EQ(host.navigator.visits.back(), QStringLiteral("tab /tolmi"));
  EXPECT_EQ(host.overlay(), nullptr);
}

TEST_F(NotificationViewsTest, ImageViewerZoomsToThreeTimesTheCover) {
  for (Brightness b : {Brightness::light, Brightness::dark}) {
    Host host(b, QSize(1000, 700));
    // The test supplies its own picture with setImage() below, so the sizes it checks do not
    // depend on a download.
    showNotificationImageViewer(&host, QStringLiteral("https://127.0.0.1:9/none.png"));
    settle();
    ModalOverlay* overlay = host.overlay();
    ASSERT_NE(overlay, nullptr);
    auto* view = overlay->findChild<ZoomableImageView*>();
    ASSERT_NE(view, nullptr);
    QImage picture(800, 400, QImage::Format_RGB32);
    picture.fill(QColor(0x03, 0x69, 0xA1));
    // A second colour from row 250 down makes the two ends of the picture easy to tell apart in
    // the screenshot.
    for (int y = 250; y < 400; ++y) {
      for (int x = 0; x < 800; ++x) {
        picture.setPixelColor(x, y, QColor(0x10, 0xB9, 0x81));
      }
    }
    view->setImage(picture);
    settle();
    EXPECT_EQ(view->size(), host.size());
    // The picture is 800 x 400 in a 1000 x 700 view. Fitting takes the smaller ratio, min(1.25,
    // 1.75) = 1.25. Covering takes the larger one, 1.75, and the zoom limit is three times that,
    // 5.25.
    EXPECT_DOUBLE_EQ(view->scale(), view->fitScale());
    EXPECT_DOUBLE_EQ(view->fitScale(), 1000.0 / 800);
    EXPECT_DOUBLE_EQ(view->maxScale(), 3 * 700.0 / 400);
    host.save(QStringLiteral("notifications-image-viewer-%1.png").arg(themeName(b)));
    // findChild returns the first button it meets below the overlay, so this relies on the close
    // button being that one.
    auto* close = overlay->findChild<QAbstractButton*>();
    ASSERT_NE(close, nullptr);
    close->click();
    settle(40);
    EXPECT_EQ(host.overlay(), nullptr);
  }
}

}  // namespace
}  // namespace lumora
