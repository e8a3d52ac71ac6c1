/*
 * Checks the notification code without widgets: reading a feed item from JSON, turning it into an
 * action or a tap target, counting unread items, and the controller that loads the feed and
 * remembers when it was last opened. The parsing and routing tests walk tables of input and
 * expected result, and SCOPED_TRACE names the row that fails. The controller tests work over one
 * fake backend, clock and preferences file, and make() builds a further controller over the same
 * three, as a new run of the app would. Their steps depend on order, because the user, the feed
 * and the opening time carry over from one call to the next.
 */
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/dashboard/notifications/app_notification.h"
#include "app/dashboard/notifications/notifications_controller.h"
#include "app/dashboard/tests/fake_rpc_backend.h"

namespace lumora {
namespace {

// The parser is lenient with most wrong values and strict with a few. This first item mixes them:
// texts are trimmed, 41.9 is cut to 41, "12" is read as a number, an empty or non-text optional
// field becomes nullopt, a missing body becomes an empty string, and an unknown key is ignored.
TEST(AppNotificationTest, ReadsEachField) {
  const AppNotification n = parseAppNotification(BackendJson::parse(R"({
    "id": 41.9, "title": "  Hello ", "image_url": " https://x.example/a.png ",
    "action_url": "", "action_label": 5, "route_path": " /mcqs ", "source_kind": "sa_test",
    "source_id": "12", "publish_at": "2026-03-09T10:00:00.250+02:00", "extra": true})"));
  EXPECT_EQ(n.id, 41);
  EXPECT_EQ(n.title, QStringLiteral("Hello"));
  EXPECT_EQ(n.body, QString());
  EXPECT_EQ(n.imageUrl, QStringLiteral("https://x.example/a.png"));
  EXPECT_EQ(n.actionUrl, std::nullopt);
  EXPECT_EQ(n.actionLabel, std::nullopt);
  EXPECT_EQ(n.routePath, QStringLiteral("/mcqs"));
  EXPECT_EQ(n.sourceId, 12);
  // 10:00 at offset +02:00 is 08:00 UTC, and the 250 milliseconds must survive the conversion.
  EXPECT_EQ(
      n.publishAtMillis(),
      QDateTime(QDate(2026, 3, 9), QTime(8, 0, 0, 250), QTimeZone::utc()).toMSecsSinceEpoch());

  struct Case {
    const char* json;
    std::int64_t id;
    std::optional<std::int64_t> sourceId;
    std::int64_t publishMs;
  };
  // Values that cannot be read fall back instead of failing the item: id to 0, source_id to
  // nullopt, the publish time to 0. A number is not accepted as a publish time, as the third row
  // shows. The last row proves that a time one millisecond after the epoch is told apart from that
  // fallback.
  const Case cases[] = {
      {R"({"id": "7", "source_id": 3.7})", 7, 3, 0},
      {R"({"id": "seven", "source_id": "x", "publish_at": "yesterday"})", 0, std::nullopt, 0},
      {R"({"id": true, "source_id": [1], "publish_at": 1700000000})", 0, std::nullopt, 0},
      {R"({"publish_at": "1970-01-01T00:00:00.001Z"})", 0, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const AppNotification m = parseAppNotification(BackendJson::parse(c.json));
    EXPECT_EQ(m.id, c.id);
    EXPECT_EQ(m.sourceId, c.sourceId);
    EXPECT_EQ(m.publishAtMillis(), c.publishMs);
  }
  // These do fail: a title or body that is present but not text, and a reply element that is not
  // an object. The controller test below relies on this for its row with a bare number.
  for (const char* bad : {R"({"title": 3})", R"({"body": {"text": "x"}})", "[1]", "\"x\""}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(parseAppNotification(BackendJson::parse(bad)), NotificationFormatException);
  }
}

TEST(AppNotificationTest, ActionsAndRoutes) {
  struct Case {
    const char* name;
    const char* json;
    const char* action;  // "internal|label|target", "external|label|target" or ""
  };
  // The empty string in the last column stands for no action. A label sent with the item replaces
  // the default one, as "Go" does for /exams.
  const Case cases[] = {
      {"assessment path", R"({"action_url": "/assessment/42"})", "internal|Open|/tolmi/tests/42"},
      {"assessment with a further segment", R"({"action_url": "/assessment/42/review?x=1"})",
       "internal|Open|/tolmi/tests/42"},
      {"own label", R"({"action_url": "/exams", "action_label": "Go"})", "internal|Go|/exams"},
      {"web link", R"({"action_url": "https://lumora.example/a?b=c"})",
       "external|Open Link|https://lumora.example/a?b=c"},
      {"mail", R"({"action_url": "mailto:help@lumora.example"})",
       "external|Open Link|mailto:help@lumora.example"},
      {"ftp falls through to the exam", R"({"action_url": "ftp://x", "source_kind": "sa_exam",
        "source_id": 3})",
       "internal|View Exam|/exams"},
      {"test by id", R"({"source_kind": "sa_test", "source_id": 9})",
       "internal|Open Test|/tolmi/tests/9"},
      {"essay by id", R"({"source_kind": "sa_essay", "source_id": 8})",
       "internal|Open Essays|/essays/set/8"},
      {"event by id", R"({"source_kind": "sa_special_event", "source_id": 1})",
       "internal|Explore Event|/home"},
      {"test without id", R"({"source_kind": "sa_test"})", ""},
      {"digest with an id goes on to the route", R"({"source_kind": "daily_digest",
        "source_id": 1, "route_path": "/mcqs"})",
       "internal|Open|/tolmi"},
      {"question bank path", R"({"route_path": "/question-bank"})", "internal|Open|/tolmi"},
      {"event path", R"({"route_path": "/special-events/4"})", "internal|Open|/home"},
      {"root", R"({"route_path": "/"})", "internal|Open|/home"},
      {"two slashes", R"({"route_path": "//evil.example/x"})", ""},
      {"script", R"j({"action_url": "javascript:alert(1)"})j", ""},
      // Only routes the app has, and never the sign-in pages.
      {"sign-in page", R"({"action_url": "/auth/callback?code=x"})", ""},
      {"sign-in page falls through", R"({"action_url": "/auth", "route_path": "/statistics"})",
       "internal|Open|/statistics"},
      {"unknown route", R"({"route_path": "/admin/users"})", ""},
      {"nothing", R"({"title": "x"})", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto action = resolveNotificationAction(parseAppNotification(BackendJson::parse(c.json)));
    // Kind, label and target are joined into one string so that a single comparison covers the
    // three and a failure prints them together.
    const QString got =
        action ? (action->internal ? QStringLiteral("internal|") : QStringLiteral("external|")) +
                     action->label + u'|' + action->target
               : QString();
    EXPECT_EQ(got, QString::fromLatin1(c.action));
  }
  // Mapping a route that is already mapped must leave it alone, since a target may pass through
  // the function twice: /assessment/7 becomes /tolmi/tests/7 and stays so.
  EXPECT_EQ(mapNotificationRoute(mapNotificationRoute(QStringLiteral("/assessment/7"))),
            QStringLiteral("/tolmi/tests/7"));
  // The prefix is matched with its case, so a capital letter keeps the path from being mapped.
  EXPECT_EQ(mapNotificationRoute(QStringLiteral("/Assessment/7")), QStringLiteral("/Assessment/7"));
}

// A tap on a link gives a step: open outside, go to a route, or nothing. A path inside the app is
// a route whichever way the internal flag is set, while a web address marked as internal gives
// nothing. Spaces around the target are trimmed before it is judged.
TEST(AppNotificationTest, TappedTargetsAndImages) {
  using Kind = NotificationTargetStep::Kind;
  struct Case {
    const char* target;
    bool internal;
    Kind kind;
    const char* to;
  };
  const Case cases[] = {
      {" https://lumora.example/tips ", false, Kind::external, "https://lumora.example/tips"},
      {"/question-bank", false, Kind::route, "/tolmi"},
      {"/assessment/5", true, Kind::route, "/tolmi/tests/5"},
      {"/auth/welcome", true, Kind::none, ""},
      {"/nowhere", false, Kind::none, ""},
      {"mailto:help@lumora.example", false, Kind::external, "mailto:help@lumora.example"},
      {"javascript:alert(1)", false, Kind::none, ""},
      {"file:///etc/passwd", false, Kind::none, ""},
      {"https://lumora.example", true, Kind::none, ""},
      {"   ", false, Kind::none, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const NotificationTargetStep step =
        notificationTargetStep(QString::fromLatin1(c.target), c.internal);
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.target, QString::fromLatin1(c.to));
  }
  // An image is shown for http and https addresses. A data URL, another scheme or a path without a
  // host gives no image, even if the text is not empty.
  for (const auto& [url, shown] :
       std::vector<std::pair<const char*, bool>>{{"https://x.example/a.png", true},
                                                 {"http://x.example/a.png", true},
                                                 {"ftp://x.example/a.png", false},
                                                 {"data:image/png;base64,AAAA", false},
                                                 {"/media/a.png", false}}) {
    SCOPED_TRACE(url);
    AppNotification n;
    n.imageUrl = QString::fromLatin1(url);
    EXPECT_EQ(notificationImageUrl(n).has_value(), shown);
  }
  // Kinds are compared with their case: the capital spelling is treated as unknown and gets the
  // general label. An item without a kind still gets colours.
  EXPECT_EQ(notificationKindLabel(QStringLiteral("sa_exam")), QStringLiteral("New Exam"));
  EXPECT_EQ(notificationKindLabel(QStringLiteral("SA_EXAM")), QStringLiteral("Announcement"));
  EXPECT_EQ(notificationKindColors(std::nullopt).background, 0xFFE0E7FFu);
}

// An item is unread when its publish time is greater than the last opening; an equal time counts
// as read.
TEST(UnreadCountTest, StrictlyAfterTheLastOpening) {
  NotificationsState state;
  auto at = [](std::int64_t ms) {
    AppNotification n;
    n.publishAt = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
    return n;
  };
  // The items are published at 1000, 1001 and 0 ms. With the last opening at 1000 just the second
  // is later, with 0 the first two are, and with 1001 none is. An item with time 0, the fallback
  // for an unreadable date, is therefore not counted even before the first opening.
  state.items = {at(1'000), at(1'001), AppNotification{}};
  state.items.back().publishAt = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
  state.lastOpenedMs = 1'000;
  EXPECT_EQ(unreadNotificationCount(state), 1);
  state.lastOpenedMs = 0;  // never opened: everything after the epoch
  EXPECT_EQ(unreadNotificationCount(state), 2);
  state.lastOpenedMs = 1'001;
  EXPECT_EQ(unreadNotificationCount(state), 0);
  EXPECT_EQ(unreadPillText(0), std::nullopt);
  // 99 is the last number written out; from 100 on the pill shows 99+.
  EXPECT_EQ(unreadPillText(99), QStringLiteral("99"));
  EXPECT_EQ(unreadPillText(100), QStringLiteral("99+"));
}

// Keeps the backend, the clock and the preferences outside the controller, so that a test can
// replace the controller and still see what the earlier one stored.
class NotificationsControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.json")));
    controller = make();
  }
  // Builds a controller with empty state over the shared fakes. Two controllers made here have no
  // memory in common, but they read and write the same preferences.
  std::shared_ptr<NotificationsController> make() {
    auto api = std::make_shared<ApiClient>(backend.runner(), clock);
    return std::make_shared<NotificationsController>(
        std::make_shared<NotificationsRepository>(api, preferences, clock));
  }
  static BackendJson item(int id, const char* publishAt) {
    return BackendJson{{"id", id}, {"title", "t"}, {"publish_at", publishAt}};
  }
  // Reads through the controller pointer at the time of the call, so it follows a controller that
  // a test puts in its place.
  const NotificationsState& state() const { return controller->state(); }

  QTemporaryDir dir;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  testing::FakeRpcBackend backend;
  std::shared_ptr<PreferencesStore> preferences;
  std::shared_ptr<NotificationsController> controller;
};

TEST_F(NotificationsControllerTest, LoadsWithTheFallback) {
  struct Case {
    const char* name;
    std::map<std::string, BackendJson> answers;
    std::size_t items;
    bool failed;
  };
  // A procedure missing from answers fails. The fallback row therefore makes the first call fail
  // and the second succeed, and the last row makes both fail. A null or an object in place of the
  // list counts as an empty feed that did load, but one element that is not an object fails the
  // load.
  const Case cases[] = {
      {"first procedure",
       {{"get_my_notifications", BackendJson::array({item(1, "2026-03-09T10:00:00Z")})}},
       1,
       false},
      {"fallback",
       {{"get_my_grade_notifications_json",
         BackendJson::array({item(2, "2026-03-09T10:00:00Z"), item(1, "")})}},
       2,
       false},
      {"null reply", {{"get_my_notifications", nullptr}}, 0, false},
      {"object reply", {{"get_my_notifications", BackendJson::object()}}, 0, false},
      {"element not an object", {{"get_my_notifications", BackendJson::array({1})}}, 0, true},
      {"both fail", {}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.answers = c.answers;
    // The recorded calls are cleared and the controller is new for each row, so that front() below
    // is the first call of this load.
    backend.calls.clear();
    controller = make();
    waitForTask(controller->loadNotifications());
    EXPECT_FALSE(state().loading);
    EXPECT_EQ(state().items.size(), c.items);
    EXPECT_EQ(state().loaded, !c.failed);
    EXPECT_EQ(state().errorText,
              c.failed ? std::optional<QString>(kNotificationsLoadFailed) : std::nullopt);
    ASSERT_FALSE(backend.calls.empty());
    // Whatever the outcome, the first procedure is asked first, with the platform and a limit of
    // 30.
    EXPECT_EQ(backend.calls.front(),
              (std::pair<std::string, BackendJson>{"get_my_notifications",
                                                   {{"p_platform", "app"}, {"p_limit", 30}}}));
  }
  // A failed refresh keeps the feed on screen.
  backend.answers = {{"get_my_notifications", BackendJson::array({item(1, "")})}};
  waitForTask(controller->loadNotifications());
  backend.answers.clear();
  waitForTask(controller->loadNotifications());
  EXPECT_EQ(state().items.size(), 1u);
  EXPECT_TRUE(state().loaded);
  EXPECT_EQ(state().errorText, kNotificationsLoadFailed);
  // The last call of the failed refresh is the fallback, which gets the limit but no platform.
  EXPECT_EQ(backend.calls.back().second, (BackendJson{{"p_limit", 30}}));
}

TEST_F(NotificationsControllerTest, UserKeysAndLastOpened) {
  backend.answers = {{"get_my_notifications", BackendJson::array()}};
  waitForTask(preferences->load());
  // Two users with different stored times, 500 and 900, so that the value in the state tells whose
  // time was read.
  waitForTask(preferences->setInt(kNotificationsLastOpenedKey + "ann@x.example", 500));
  waitForTask(preferences->setInt(kNotificationsLastOpenedKey + "bo@x.example", 900));

  // The address is trimmed and put in lower case before it becomes the key, so this spelling finds
  // the 500 stored above. The first selection also loads the feed once.
  waitForTask(controller->selectNotificationsUser(QStringLiteral("  Ann@X.example ")));
  EXPECT_EQ(state().lastOpenedMs, 500);
  EXPECT_EQ(controller->userKey(), QStringLiteral("ann@x.example"));
  EXPECT_EQ(backend.count("get_my_notifications"), 1);
  // The same user again reads nothing; another user's time is read, the loaded feed kept.
  waitForTask(preferences->setInt(kNotificationsLastOpenedKey + "ann@x.example", 700));
  waitForTask(controller->selectNotificationsUser(QStringLiteral("ann@x.example")));
  EXPECT_EQ(state().lastOpenedMs, 500);
  waitForTask(controller->selectNotificationsUser(QStringLiteral("bo@x.example")));
  EXPECT_EQ(state().lastOpenedMs, 900);
  EXPECT_EQ(backend.count("get_my_notifications"), 1);
  // A refresh reloads a loaded feed and switches the user without reading the time.
  waitForTask(controller->ensureNotificationsLoaded(QStringLiteral("Ann@x.example")));
  EXPECT_EQ(backend.count("get_my_notifications"), 2);
  // The key is now that of the first user, yet 900 is still the time read for the second one.
  EXPECT_EQ(state().lastOpenedMs, 900);

  // Opening stores whole milliseconds under the remembered user.
  clock->set(1'700'000'123'456);
  clock->setMicrosWithinMillisecond(999);
  // No address is passed, so the time goes under the user remembered from the refresh. The check
  // below reads that user's key, where 700 stood before.
  waitForTask(controller->markNotificationsOpened(std::nullopt));
  EXPECT_EQ(state().lastOpenedMs, 1'700'000'123'456);
  EXPECT_EQ(preferences->getInt(kNotificationsLastOpenedKey + "ann@x.example"), 1'700'000'123'456);
}

TEST_F(NotificationsControllerTest, OpeningWithoutAUserStaysInMemory) {
  clock->set(2'000);
  waitForTask(controller->markNotificationsOpened(std::nullopt));
  EXPECT_EQ(state().lastOpenedMs, 2'000);
  // The preferences were not even loaded, so nothing can have been written for a user who is not
  // known.
  EXPECT_FALSE(preferences->loaded());
  // The next run knows nothing of it.
  auto next = make();
  backend.answers = {{"get_my_notifications", BackendJson::array()}};
  waitForTask(next->selectNotificationsUser(QStringLiteral("ann@x.example")));
  EXPECT_EQ(next->state().lastOpenedMs, 0);
  // Sign-out brings back the initial state and forgets the user.
  next->dispose();
  EXPECT_EQ(next->state().lastOpenedMs, 0);
  EXPECT_EQ(next->userKey(), std::nullopt);
}

}  // namespace
}  // namespace lumora
