// The sign-in screen through real widgets: its views, actions and messages against the local
// backend, the sign-up wizard and its education step.

#include <QAccessible>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/auth_service.h"
#include "app/auth/auth_stage_view.h"
#include "app/auth/profile_form_controller.h"
#include "app/auth/sign_in_page.h"
#include "app/auth/sign_in_screen.h"
#include "app/auth/tests/dev_backend_client.h"
#include "app/auth/tests/redirect_catcher.h"
#include "app/auth/tests/refusing_storage.h"
#include "app/core/app_exception.h"
#include "app/core/display_settings.h"
#include "app/core/navigator.h"
#include "app/core/wait_for.h"
#include "app/data/tests/devbackend_fixture.h"
#include "app/ui/app_button.h"
#include "app/ui/app_drop_down.h"
#include "app/ui/app_localizations.h"
#include "app/ui/app_text_field.h"
#include "app/ui/auth_form_step_view.h"
#include "app/ui/loading_tips_card.h"
#include "app/ui/shared_views.h"
#include "app/ui/tests/reduced_motion.h"

namespace lumora {
namespace {

using signin::LabelledField;

// The settings the app root would fill in; a save can be made to fail.
class FakeSettings : public DisplaySettings {
 public:
  AppThemeMode themeMode() const override { return mode; }
  QString locale() const override { return language; }
  // The field is written before the listeners are told, so one that reads themeMode() back gets
  // the new value.
  void updateThemeMode(AppThemeMode m) override {
    mode = m;
    tell();
  }
  void updateLocale(const QString& l) override {
    language = l;
    tell();
  }
  // The language changes before the refusal is thrown, so a failed save still leaves the new
  // language in place. As this is a coroutine, the exception reaches the caller through the
  // awaited task. Unlike updateLocale(), it does not tell the listeners.
  QCoro::Task<void> setLocale(QString l) override {
    language = l;
    if (refuseSave) {
      throw std::runtime_error("no room");
    }
    co_return;
  }
  QCoro::Task<void> markWelcomeSeen() override {
    welcomeSeen = true;
    co_return;
  }
  // The counter is raised before use, so ids start at 1 and an id is not given out again after its
  // listener is removed. An id that is not in the list makes removeListener() do nothing.
  ListenerId addListener(std::function<void()> callback) override {
    listeners.push_back({++next, std::move(callback)});
    return next;
  }
  void removeListener(ListenerId id) override {
    std::erase_if(listeners, [id](const auto& l) { return l.first == id; });
  }
  void tell() {
    // Walks over a copy, because a callback may add or remove listeners and so invalidate the live
    // vector's iterators. A listener removed during the round is still called once in it, and one
    // added during the round waits for the next.
    for (auto& l : std::vector(listeners)) {
      l.second();
    }
  }

  AppThemeMode mode = AppThemeMode::light;
  QString language = QStringLiteral("en");
  bool welcomeSeen = false;
  // Affects setLocale() alone; the theme and the welcome flag are stored whatever its value.
  bool refuseSave = false;
  std::vector<std::pair<ListenerId, std::function<void()>>> listeners;
  ListenerId next = 0;
};

// Compares the whole path, so one with a query, such as "/auth?x=1", is not in the table and
// counts as home. ScreenHost::go() takes home to mean that the page is not concerned.
RouteId routeOf(const QString& path) {
  static const std::pair<const char*, RouteId> routes[] = {
      {"/auth", RouteId::auth},
      {"/auth/welcome", RouteId::authWelcome},
      {"/auth/signup", RouteId::authSignup},
      {"/auth/forgot-password", RouteId::authForgotPassword},
      {"/auth/check-email", RouteId::authCheckEmail},
      {"/auth/callback", RouteId::authCallback}};
  for (const auto& [p, id] : routes) {
    if (path == QLatin1String(p)) {
      return id;
    }
  }
  return RouteId::home;
}

// The id and the parsed location come from the same string, so they cannot describe different
// routes.
RouteMatch matchOf(const QString& path) {
  RouteMatch m;
  m.id = routeOf(path);
  m.location = RouteLocation::parse(path);
  return m;
}

// A window set up as the app root sets it up, with a navigator that hands "/auth" routes to
// the one sign-in page.
class ScreenHost : public Navigator {
 public:
  // The theme, the localization scope and the navigator are put on the root before the page is
  // created under it, so they are in place while the page builds its first view. The services are
  // moved into the page; the fixture keeps its own shared pointers to the same objects and steers
  // the page through them.
  ScreenHost(SignInScreen::Services services, const QString& path, QSize size = {1280, 800}) {
    setAppTheme(&root, buildAppTheme(Brightness::light, QLocale(QLocale::English)));
    scope = new AppLocalizationScope(&root, QLocale(QLocale::English));
    Navigator::install(&root, this);
    page = new SignInPage(matchOf(path), std::move(services), &root);
    root.resize(size);
    // This host sets no layout on the root, so the page does not follow the window's size. Code
    // that resizes the root has to resize the page too.
    page->resize(size);
    root.show();
    settle();
  }
  // The page is deleted by hand, while the navigator and its fields still exist. Left to the root
  // as its parent, it would go only after `visited`, since members are destroyed in reverse order,
  // and a late go() would write to a dead list. The root must not keep a pointer to this navigator
  // either, so that is cleared last.
  ~ScreenHost() override {
    delete page;
    Navigator::install(&root, nullptr);
  }

  // The request is recorded even when the page is not told of it. A location outside the sign-in
  // routes therefore shows up in `visited`, while the page keeps the route it had.
  void go(const QString& location) override {
    visited << location;
    if (routeOf(location) != RouteId::home) {
      page->setRoute(matchOf(location));
    }
  }
  // There is no history here: a push replaces the route as go() does, and canPop() answers false.
  void push(const QString& location) override { go(location); }
  bool canPop() const override { return false; }
  void pop() override {}
  void goToTabByPath(const QString& location) override { go(location); }
  void shellBack() override {}

  // The language goes to three places: the theme, the scope with the texts, and the root widget's
  // locale. Leaving out the brightness means light, so setArabic(false) also ends a dark theme.
  void setArabic(bool arabic, Brightness brightness = Brightness::light) {
    const QLocale locale(arabic ? QLocale::Arabic : QLocale::English);
    setAppTheme(&root, buildAppTheme(brightness, locale));
    scope->setLocale(locale);
    root.setLocale(locale);
    settle();
  }
  // Handling events and flushing the screen can each leave work for the other, such as layout
  // requests after a rebuild, so they take turns three times. The number of rounds is fixed: this
  // does not wait for an answer from the network, which is what waitFor() is for.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::processEvents();
      screen()->flush();
    }
  }
  // Runs the event loop until `done` holds (the backend answers on the network).
  bool waitFor(const std::function<bool()>& done, int ms = 10000) {
    // qWaitFor() runs the event loop and asks the predicate again and again until it holds or the
    // time is up. The screen is flushed before each question, so a `done` that reads widgets sees
    // the current view. A timeout is returned as false and fails nothing by itself; the caller
    // decides whether it ends the test.
    const bool ok = QTest::qWaitFor(
        [&] {
          screen()->flush();
          return done();
        },
        ms);
    settle();
    return ok;
  }

  SignInScreen* screen() const { return page->screen(); }
  template <class W = QWidget>
  W* find(const QString& name) const {
    // Pending rebuilds are carried out first, so the search covers the view as it now stands. The
    // result is null if no child has that name and type, and it should not be kept across a
    // rebuild that may replace the widget.
    screen()->flush();
    return screen()->view()->findChild<W*>(name);
  }
  // Looked up anew on each call, because the button belongs to the current view: the same call
  // gives "Next" on one wizard step and "Create account" on the last.
  AppButton* primary() const { return find<AppButton>(QStringLiteral("primary")); }
  // Asks the form by key and not by object name. The answer is null when the current view has no
  // such field, as for "reset-email" once the link has been sent.
  LabelledField* field(const QString& key) const {
    screen()->flush();
    return screen()->form().field(key);
  }
  // Picks the option at `index` of the education choice `key`.
  void choose(const char* key, int index) {
    signin::ChoiceField* field = screen()->form().choice(QString::fromLatin1(key));
    // A fatal assertion in a helper leaves the helper only. The failure is recorded, but the
    // calling test goes on with its next line; the same holds for type().
    ASSERT_NE(field, nullptr) << key;
    field->dropDown()->setCurrentIndex(index);
    settle();
  }
  // Sets the whole text at once instead of sending keys. QLineEdit then emits textChanged but not
  // textEdited, so the screen must listen to the first for this text to reach its state.
  void type(const QString& key, const QString& text) const {
    LabelledField* f = field(key);
    ASSERT_NE(f, nullptr) << key.toStdString();
    f->field()->lineEdit()->setText(text);
  }
  // A view without a title gives an empty string, so a comparison fails with a readable message
  // and no null pointer is followed.
  QString title() const {
    auto* t = find<TextBlock>(QStringLiteral("title"));
    return t ? t->text() : QString();
  }
  // The message banner wins if both exist. A test that has to tell the two sources apart asks the
  // screen for messageBanner() or errorBanner() directly.
  QString banner() const {
    StatusBanner* b =
        screen()->messageBanner() ? screen()->messageBanner() : screen()->errorBanner();
    return b ? b->message() : QString();
  }
  void shoot(const QString& name) {
    // LUMORA_SCREENSHOT_DIR chooses the folder; without it the pictures go to "lumora-shots" under
    // the temporary folder. A picture of the same name from an earlier run is overwritten.
    const QString out = qEnvironmentVariable("LUMORA_SCREENSHOT_DIR",
                                             QDir::tempPath() + QStringLiteral("/lumora-shots"));
    QDir().mkpath(out);
    settle();
    const QString file = out + QLatin1Char('/') + name + QStringLiteral(".png");
    EXPECT_TRUE(root.grab().save(file)) << file.toStdString();
    // No text of the view is cut off.
    for (TextBlock* text : screen()->findChildren<TextBlock*>()) {
      // A hidden text or one without a width has not been laid out, so its height says nothing.
      // For the others, a text that wraps to a needed height of 40 at its present width fails if
      // it was given only 39.
      if (text->isVisibleTo(&root) && text->width() > 0) {
        EXPECT_GE(text->height(), text->heightForWidth(text->width()))
            << name.toStdString() << ": " << text->text().toStdString() << " at " << text->width();
      }
    }
  }

  QWidget root;
  AppLocalizationScope* scope;
  SignInPage* page;
  // Every location asked for through go() and the calls that forward to it, in order. The starting
  // path is not among them, because it goes straight to the page's constructor.
  QStringList visited;
};

class SignInScreenTest : public ::testing::Test {
 protected:
  // The services over an offline sign-in service (no backend), or the local backend.
  SignInScreen::Services offline() {
    // No backend client or configuration is set, and the profile controller gets a null API. Tests
    // built on this publish auth states by hand and find the built-in school systems in place of a
    // loaded catalogue.
    AuthServiceOptions options;
    options.clock = std::make_shared<FakeClock>(0);
    auth = AuthService::create(options);
    profile = std::make_shared<ProfileFormController>(nullptr);
    return {auth, profile, settings};
  }

  SignInScreen::Services online(const testing::DevBackendProcess& server,
                                std::shared_ptr<UrlLauncher> browser = nullptr) {
    // Built from the bottom up: the storage, the session store over it, then the client and the
    // service that share both. Because they are shared, a test can sign in with the bare client
    // and have the service restore that session, or make deletions fail under a running service.
    storage = std::make_shared<testing::RefusingStorage>();
    sessionStore = std::make_shared<SessionStore>(storage);
    const QString origin = server.origin();
    const QString ca = server.caFile();
    // The origin and the certificate file are copied, since this closure lives on in the service's
    // options after the function returns. The two stores are members and are reached through
    // `this`, so the fixture has to outlive the closure.
    auto makeClient = [=, this](AuthFlow flow) {
      return testing::makeDevBackendClient(origin, ca, flow, sessionStore, storage);
    };
    client = makeClient(AuthFlow::pkce);
    // Blocks until the client is initialized, so the service is created over one that is ready.
    waitForTask(client->initialize());
    AuthServiceOptions options;
    options.config = BackendConfig{origin, testing::DevBackendProcess::kPublishableKey, origin};
    options.backendClient = client;
    options.sessionStore = sessionStore;
    options.secureStorage = storage;
    // The clock starts at the present time, unlike the 0 in offline(), so that it can be compared
    // with times that come from the running backend.
    options.clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
    // A temporary folder for each test: what one test writes is not found by the next, and the
    // folder is removed with the fixture.
    options.folders = Folders::under(dataDir.path());
    // Recovery gets a client of its own with the implicit flow, made when the service asks for it,
    // over the same stores as the PKCE client. The configuration passed in is ignored, because the
    // address is already captured.
    options.makeRecoveryClient = [makeClient](const BackendConfig&) {
      return makeClient(AuthFlow::implicit);
    };
    // If no launcher is given, the option keeps its default. Only the Google sign-up test passes
    // one.
    if (browser) {
      options.urlLauncher = std::move(browser);
    }
    auth = AuthService::create(options);
    profile = std::make_shared<ProfileFormController>(auth->api());
    return {auth, profile, settings};
  }

  // Motion is reduced for the whole test, so that views change without a slide and a lookup does
  // not meet a leaving view beside the new one. WizardStepsSlideInOneSwitcher turns motion on
  // again for itself.
  ReducedMotion still{true};
  QTemporaryDir dataDir;
  // One object for both kinds of services. The test reads from it what the screen's switches have
  // changed.
  std::shared_ptr<FakeSettings> settings = std::make_shared<FakeSettings>();
  // This and the next two are filled by online() and stay null in an offline test.
  std::shared_ptr<testing::RefusingStorage> storage;
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<AuthService> auth;
  std::shared_ptr<ProfileFormController> profile;
};

// The wizard's steps switch inside one switcher that outlives the rebuilds: forward steps
// enter from the reading side's end, backward ones from its start.
TEST_F(SignInScreenTest, WizardStepsSlideInOneSwitcher) {
  ScreenHost host(offline(), QStringLiteral("/auth/signup"));
  auto* steps = host.find<AuthFormStepView>(QStringLiteral("wizard-steps"));
  ASSERT_NE(steps, nullptr);
  EXPECT_EQ(steps->currentStep()->objectName(), QStringLiteral("step-0"));
  // From here on the switches are animated; with reduced motion there would be no leaving step and
  // no offset to look at.
  ReducedMotion moving(false);
  // The step is changed in the controller, and the screen follows. There is deliberately no
  // settle() after it: running the event loop would let the slide advance, and the checks below
  // need it still under way. The lookup's own flush is enough to rebuild the view.
  profile->setStep(1);
  // The same address shows that the switcher outlived the rebuild. A new one would not know the
  // old step and could not slide it out.
  ASSERT_EQ(host.find<AuthFormStepView>(QStringLiteral("wizard-steps")), steps);
  EXPECT_EQ(steps->currentStep()->objectName(), QStringLiteral("step-1"));
  EXPECT_EQ(steps->leavingCount(), 1);
  // Only the sign is checked, as the distance depends on how far the slide has run. Forward starts
  // on the positive side, and the step back below on the negative one.
  EXPECT_GT(steps->enteringOffset(), 0);
  profile->setStep(0);
  ASSERT_EQ(host.find<AuthFormStepView>(QStringLiteral("wizard-steps")), steps);
  EXPECT_LT(steps->enteringOffset(), 0);
  // A rebuild of the same step (the language changes) replaces its view without a switch.
  const int leaving = steps->leavingCount();
  QWidget* before = steps->currentStep();
  // The scope is changed directly, because setArabic() ends in settle() and would let the running
  // slides finish.
  host.scope->setLocale(QLocale(QLocale::Arabic));
  ASSERT_EQ(host.find<AuthFormStepView>(QStringLiteral("wizard-steps")), steps);
  EXPECT_NE(steps->currentStep(), before);
  EXPECT_EQ(steps->currentStep()->objectName(), QStringLiteral("step-0"));
  // At most as many, not exactly as many: a step already on its way out may finish in the
  // meantime, but the rebuild must not add another.
  EXPECT_LE(steps->leavingCount(), leaving);
}

TEST_F(SignInScreenTest, TheShownModeFollowsTheStatusThenTheRoute) {
  ScreenHost host(offline(), QStringLiteral("/auth/signup"));
  struct Case {
    AuthStatus status;
    const char* path;
    const char* shown;
  };
  // The first five rows show statuses that override the route: awaitingGoogle gives the same view
  // on "/auth/signup" and on "/auth", and restoring hides "/auth/check-email". In the remaining
  // rows the path decides, so unauthenticated alone leads to three different views.
  const Case cases[] = {
      {AuthStatus::awaitingGoogle, "/auth/signup", "google-waiting"},
      {AuthStatus::awaitingGoogle, "/auth", "google-waiting"},
      {AuthStatus::restoring, "/auth/check-email", "restoring"},
      {AuthStatus::admissionRetry, "/auth", "admission-retry"},
      {AuthStatus::securityBlocked, "/auth/welcome", "blocked"},
      {AuthStatus::unauthenticated, "/auth/forgot-password", "forgot-password"},
      {AuthStatus::verificationRequired, "/auth/check-email", "check-email"},
      {AuthStatus::profileRequired, "/auth/signup", "signup"},
      {AuthStatus::authenticating, "/auth/callback", "callback"},
      {AuthStatus::unauthenticated, "/auth/welcome", "welcome"},
      {AuthStatus::unauthenticated, "/auth", "login"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    host.go(QString::fromLatin1(c.path));
    // One host runs through all the rows, so each row also tests the change from the one before
    // it, with the new route set before the new status.
    auth->publish(makeAuthState(c.status));
    host.settle();
    EXPECT_EQ(host.screen()->shownMode(), QString::fromLatin1(c.shown));
    // The mode is what the screen has worked out; the key belongs to the view the switcher really
    // holds. Both must agree.
    EXPECT_EQ(host.screen()->stepView()->currentKey().toString(), QString::fromLatin1(c.shown));
  }
}

// A session kept from the last run: from the first frame until the student is signed in, every
// route shows the restoring view and never the sign-in form.
TEST_F(SignInScreenTest, AStoredSessionIsRestoredBehindTheRestoringView) {
  LUMORA_START_DEVBACKEND(server);
  SignInScreen::Services services = online(*server);
  QString why;
  // Signs in with the bare client, past the service. The session then lies in the shared store
  // while the service has not read it yet, which is the position after a restart.
  ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
  // Without a profile, a new Google account ends in profileRequired, as
  // ANewStudentSignsUpWithGoogle shows, and the restore could not reach the signed-in state.
  testing::completeDemoStudentProfile(
      client, std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch()));
  ScreenHost host(services, QStringLiteral("/auth"));
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("restoring"));
  host.go(QStringLiteral("/auth/welcome"));
  host.settle();
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("restoring"));

  QStringList shown;
  QTimer watch;
  // An interval of zero fires on each pass of the event loop, so even a sign-in form that showed
  // briefly between two passes would be noticed.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Only changes are noted. A mode seen a hundred times in a row gives one entry, while a switch
    // away and back would give three.
    if (shown.isEmpty() || shown.last() != host.screen()->shownMode()) {
      shown << host.screen()->shownMode();
    }
  });
  // The router leaves the screen as the state turns signed in; the watch ends there too.
  const auto listener = auth->addListener([&] {
    // Stopping inside the notification keeps the timer from firing again before the restore
    // returns. Otherwise the mode that follows the sign-in would be recorded and the final
    // comparison would fail.
    if (auth->state()->isSignedIn()) {
      watch.stop();
    }
  });
  watch.start();
  waitForTask(auth->restoreSession());
  // The callback holds references to locals of this test, but the service belongs to the fixture
  // and outlives them, so the listener has to go before the test returns.
  auth->removeListener(listener);
  EXPECT_TRUE(auth->state()->isSignedIn()) << toString(auth->state()->status).toStdString();
  // Equality with a list of one entry also proves that the watch ran at all; a check that the
  // login form is absent would pass on an empty list.
  EXPECT_EQ(shown, QStringList{QStringLiteral("restoring")});
}

TEST_F(SignInScreenTest, SlideDirectionsAndTheStateKeptAcrossRoutes) {
  ScreenHost host(offline(), QStringLiteral("/auth"));
  EXPECT_EQ(host.title(), QStringLiteral("Good to have you back."));
  host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
  host.type(QStringLiteral("login-password"), QStringLiteral("secret"));
  // Forgot password? carries the typed address; the password is dropped.
  host.find<AppButton>(QStringLiteral("forgot-password"))->click();
  host.settle();
  // The button goes through the navigator and does not switch the view by itself, so the address
  // must appear in the record.
  EXPECT_EQ(host.visited.last(), QStringLiteral("/auth/forgot-password"));
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("forgot-password"));
  EXPECT_EQ(host.screen()->slideDirection(), 1);
  EXPECT_EQ(host.field(QStringLiteral("reset-email"))->field()->text(),
            QStringLiteral("nour@example.com"));
  // The screen's own copy is checked, since an empty field on another view would not prove that
  // the password was dropped.
  EXPECT_TRUE(host.screen()->password().isEmpty());
  EXPECT_EQ(host.title(), QString::fromUtf8("Let’s get you back in."));
  host.find<AppButton>(QStringLiteral("back-to-sign-in"))->click();
  host.settle();
  // Going back reverses the direction. The address has now travelled from the login form to the
  // reset form and back, while the password stays empty.
  EXPECT_EQ(host.screen()->slideDirection(), -1);
  EXPECT_EQ(host.field(QStringLiteral("login-email"))->field()->text(),
            QStringLiteral("nour@example.com"));
  EXPECT_TRUE(host.field(QStringLiteral("login-password"))->field()->text().isEmpty());
  // Each path is entered from the one before it: login to check-email, then to welcome, then to
  // sign-up. All three moves count as forward.
  for (const char* path : {"/auth/check-email", "/auth/welcome", "/auth/signup"}) {
    host.go(QString::fromLatin1(path));
    EXPECT_EQ(host.screen()->slideDirection(), 1) << path;
  }
}

TEST_F(SignInScreenTest, MessagesAppearOnlyWhenAnActionValidates) {
  ScreenHost host(offline(), QStringLiteral("/auth"));
  // The pointer is kept across the click on purpose: the message has to appear on the field the
  // student typed into, without the view being replaced.
  LabelledField* email = host.field(QStringLiteral("login-email"));
  host.type(QStringLiteral("login-email"), QStringLiteral("not an address"));
  EXPECT_TRUE(email->message().isEmpty());
  host.primary()->click();
  EXPECT_EQ(email->message(), QStringLiteral("Enter a valid email address."));
  EXPECT_EQ(host.field(QStringLiteral("login-password"))->message(),
            QStringLiteral("Please complete this field."));
  // Both fields are refused on the screen itself, so no request is started for a form that cannot
  // succeed.
  EXPECT_FALSE(auth->hasRunningOperation());
  // The eye shows both the password and its tooltip.
  AppButton* eye = host.field(QStringLiteral("login-password"))->eyeButton();
  EXPECT_EQ(eye->toolTip(), QStringLiteral("Show password"));
  eye->click();
  EXPECT_TRUE(host.screen()->passwordVisible());
  EXPECT_EQ(eye->toolTip(), QStringLiteral("Hide password"));
  // The echo mode is what makes the characters readable; the flag and the tooltip alone could
  // change without it.
  EXPECT_EQ(host.field(QStringLiteral("login-password"))->field()->lineEdit()->echoMode(),
            QLineEdit::Normal);
}

TEST_F(SignInScreenTest, VerificationIsClearedOnTheWayBackToSignIn) {
  ScreenHost host(offline(), QStringLiteral("/auth/check-email"));
  // The address is set before the state is published, so it is there when the new status makes the
  // screen build this view.
  auth->setRememberedEmail(QStringLiteral("new@needs-confirmation.test"));
  auth->publish(makeAuthState(AuthStatus::verificationRequired, std::nullopt,
                              QStringLiteral("email_not_confirmed")));
  host.settle();
  EXPECT_NE(host.find(QStringLiteral("remembered-email")), nullptr);
  EXPECT_EQ(host.banner(),
            QStringLiteral("Confirm your email using the link in your inbox before signing in."));
  // On this view the primary button leads back to sign-in. It has to clear the status and its
  // message code together: if the code stayed, the login form would open with the old banner.
  host.primary()->click();
  host.settle();
  EXPECT_EQ(auth->state()->status, AuthStatus::unauthenticated);
  EXPECT_FALSE(auth->state()->messageCode.has_value());
  EXPECT_EQ(host.screen()->messageBanner(), nullptr);
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("login"));
}

TEST_F(SignInScreenTest, TheLanguageSwitchShowsAFailedSave) {
  ScreenHost host(offline(), QStringLiteral("/auth"));
  AuthStageView* stage = host.page->stage();
  // The switch names the language it leads to, not the current one: Arabic while the screen is
  // English, and "English" after the change below.
  EXPECT_EQ(stage->switches().languageLabel, QString::fromUtf8("العربية"));
  stage->themeSwitch()->click();
  EXPECT_EQ(settings->mode, AppThemeMode::dark);
  settings->refuseSave = true;
  stage->languageSwitch()->click();
  // The failure arrives through the task that the click started, so the event loop gets a chance
  // to run before the results are read.
  host.settle();
  // The failed save does not undo the choice. The language stays changed for this run, and the
  // screen reports the lost save under the code "storage".
  EXPECT_EQ(settings->language, QStringLiteral("ar"));
  EXPECT_EQ(host.screen()->errorCode(), QStringLiteral("storage"));
  // The fake settings do not drive the window, and setLocale() tells nobody, so the test plays the
  // app root and applies the language itself.
  host.setArabic(true);
  EXPECT_EQ(stage->switches().languageLabel, QStringLiteral("English"));
  EXPECT_EQ(host.title(), QString::fromUtf8("أهلًا بعودتك."));
}

TEST_F(SignInScreenTest, MessagesFromTheBackend) {
  LUMORA_START_DEVBACKEND(server);
  ScreenHost host(online(*server), QStringLiteral("/auth"));
  // A student to sign in as; a second sign-up with the same address or phone is refused.
  ASSERT_TRUE(waitForTask(auth->signUpWithPassword(BackendJson{{"name", "Nour"},
                                                               {"phone", "+20 100 000 0101"},
                                                               {"grade", 11},
                                                               {"education_stage", "school"},
                                                               {"school_system_id", 2}},
                                                   "nour@example.com", "password 123")));
  // A successful sign-up leaves the student signed in. The session is dropped and the plain state
  // published, so that the cases begin at the login form with the account still on the backend.
  waitForTask(auth->signOutLocally());
  auth->publish(auth_states::unauthenticated());
  host.settle();

  // `act` starts an operation and need not wait for it; the loop below waits for the end and then
  // compares the text.
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* english;
  };
  const Case cases[] = {
      {"wrong password",
       [&] {
         host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
         host.type(QStringLiteral("login-password"), QStringLiteral("wrong password"));
         host.primary()->click();
       },
       "The email or password is incorrect."},
      {"email used twice",
       [&] {
         // The phone number differs from the first student's, so it can only be the address that
         // is refused. The next case turns this round: the number ending in 0101 again, with a new
         // address.
         auto s = auth->signUpWithPassword(BackendJson{{"name", "Other"},
                                                       {"phone", "+20 100 000 0102"},
                                                       {"grade", 11},
                                                       {"education_stage", "school"},
                                                       {"school_system_id", 2}},
                                           "nour@example.com", "password 123");
         // The task is dropped, not awaited. A QCoro task starts running at once and goes on after
         // its handle is destroyed, so the loop can follow it through hasRunningOperation().
         Q_UNUSED(s);
       },
       "This email is already registered. Sign in or reset your password."},
      {"phone used twice",
       [&] {
         auto s = auth->signUpWithPassword(BackendJson{{"name", "Other"},
                                                       {"phone", "+20 100 000 0101"},
                                                       {"grade", 11},
                                                       {"education_stage", "school"},
                                                       {"school_system_id", 2}},
                                           "other@example.com", "password 123");
         Q_UNUSED(s);
       },
       "This phone number is already registered. Use another number or sign in."},
      {"education outside the catalogue",
       [&] {
         // The address and the number are new, which leaves the school system 999 as the value to
         // be refused.
         auto s = auth->signUpWithPassword(BackendJson{{"name", "Other"},
                                                       {"phone", "+20 100 000 0103"},
                                                       {"grade", 11},
                                                       {"education_stage", "school"},
                                                       {"school_system_id", 999}},
                                           "third@example.com", "password 123");
         Q_UNUSED(s);
       },
       "Complete your education choices, including the required section."},
      {"unconfirmed address",
       [&] {
         auto s = auth->signUpWithPassword(BackendJson{{"name", "New"},
                                                       {"phone", "+20 100 000 0104"},
                                                       {"grade", 11},
                                                       {"education_stage", "school"},
                                                       {"school_system_id", 2}},
                                           "new@needs-confirmation.test", "password 123");
         Q_UNUSED(s);
         // The sign-up has to be over before the sign-in begins: the account must exist for the
         // password to be right, and the second operation must not meet the first one still
         // running. This assertion leaves only the lambda when it fails.
         ASSERT_TRUE(host.waitFor([&] { return !auth->hasRunningOperation(); }));
         host.go(QStringLiteral("/auth"));
         host.type(QStringLiteral("login-email"), QStringLiteral("new@needs-confirmation.test"));
         host.type(QStringLiteral("login-password"), QStringLiteral("password 123"));
         host.primary()->click();
       },
       "Confirm your email using the link in your inbox before signing in."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the message code of the case before. If it were left, the wait below would be
    // satisfied at once and the old text compared.
    auth->publish(auth_states::unauthenticated());
    host.go(QStringLiteral("/auth"));
    host.settle();
    c.act();
    // Both conditions are needed. An operation that has not begun looks the same as one that has
    // ended, and a code may be published while the operation is still finishing.
    ASSERT_TRUE(
        host.waitFor([&] { return !auth->hasRunningOperation() && auth->state()->messageCode; }));
    // A refusal may also change the status and with it the view, so the banner is compared only
    // where the status is still unauthenticated. The text mapped from the code is compared in
    // every case.
    if (auth->state()->status == AuthStatus::unauthenticated) {
      EXPECT_EQ(host.banner(), QString::fromUtf8(c.english));
    }
    EXPECT_EQ(authErrorMessage(AppLocalizations::english(), *auth->state()->messageCode),
              QString::fromUtf8(c.english));
  }
  // The wrong password again, in Arabic.
  auth->publish(auth_states::unauthenticated());
  host.setArabic(true);
  host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
  host.type(QStringLiteral("login-password"), QStringLiteral("wrong password"));
  host.primary()->click();
  ASSERT_TRUE(
      host.waitFor([&] { return !auth->hasRunningOperation() && auth->state()->messageCode; }));
  EXPECT_EQ(host.banner(), QString::fromUtf8("البريد الإلكتروني أو كلمة المرور غير صحيحين."));
  host.setArabic(false);

  // Signing in for real empties the password and the sign-up form.
  profile->state().fullName = QStringLiteral("left over");
  host.go(QStringLiteral("/auth"));
  host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
  host.type(QStringLiteral("login-password"), QStringLiteral("password 123"));
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return auth->state()->isSignedIn(); }));
  EXPECT_TRUE(host.screen()->password().isEmpty());
  // The name planted above stands for a half-filled wizard. It has to go although the student
  // signed in through the other form, so that the next person to open the sign-up does not find
  // it.
  EXPECT_TRUE(profile->state().fullName.isEmpty());

  // The backend down: a sign-in function without an answer gives the generic message, the
  // reset request over the auth endpoint the network one.
  waitForTask(auth->signOutLocally());
  auth->publish(auth_states::unauthenticated());
  // The backend stops after the sign-out, so the sign-in and the reset request below are the calls
  // that meet the missing server.
  server->stop();
  // The last route given to the page was already "/auth". The detour over another view makes the
  // login form a fresh one.
  host.go(QStringLiteral("/auth/check-email"));
  host.go(QStringLiteral("/auth"));
  host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
  host.type(QStringLiteral("login-password"), QStringLiteral("password 123"));
  host.primary()->click();
  // Twice the usual time, since finding out that a server is gone may take longer than getting an
  // answer from it.
  ASSERT_TRUE(host.waitFor(
      [&] { return !auth->hasRunningOperation() && auth->state()->messageCode; }, 20000));
  EXPECT_EQ(host.banner(), QString::fromUtf8("We couldn’t finish this request. Please try again. "
                                             "If you just created an account, try signing in "
                                             "first."));
  host.find<AppButton>(QStringLiteral("forgot-password"))->click();
  // No address is typed, because the one from the login form is carried over. The reset form is
  // therefore valid and the request really goes out.
  host.primary()->click();
  // A failed reset is kept by the screen as its error code and not published as a message of the
  // auth state, so this wait looks in a different place from the one above.
  ASSERT_TRUE(host.waitFor([&] { return host.screen()->errorCode().has_value(); }, 20000));
  EXPECT_EQ(host.banner(),
            QString::fromUtf8("We couldn’t connect. Check your connection and try again."));
}

TEST_F(SignInScreenTest, AResetLinkIsSentThenTheFieldIsBackAfterAModeChange) {
  LUMORA_START_DEVBACKEND(server);
  ScreenHost host(online(*server), QStringLiteral("/auth/forgot-password"));
  host.type(QStringLiteral("reset-email"), QStringLiteral("reset.me@example.com"));
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return host.screen()->resetLinkSent(); }));
  EXPECT_NE(host.find(QStringLiteral("reset-sent")), nullptr);
  // The form gives way to the confirmation, so the same request cannot be sent again by another
  // press on this view.
  EXPECT_EQ(host.field(QStringLiteral("reset-email")), nullptr);
  // The backend's own list proves that the request arrived, once and with the typed address. The
  // screen's flag alone would not show that.
  EXPECT_EQ(server->recoverEmails(), QStringList{QStringLiteral("reset.me@example.com")});
  host.find<AppButton>(QStringLiteral("back-to-sign-in"))->click();
  host.settle();
  host.find<AppButton>(QStringLiteral("forgot-password"))->click();
  host.settle();
  // The flag belongs to one visit of the view. Leaving for the login form resets it, so a student
  // who got no mail can ask again.
  EXPECT_FALSE(host.screen()->resetLinkSent());
  ASSERT_NE(host.field(QStringLiteral("reset-email")), nullptr);
}

TEST_F(SignInScreenTest, TheCallbackShowsLoadingThenTheInvalidLinkWithItsBanner) {
  ScreenHost host(offline(), QStringLiteral("/auth/callback"));
  auth->publish(auth_states::authenticating());
  host.settle();
  EXPECT_NE(host.screen()->view()->findChild<LoadingTipsCard*>(), nullptr);
  auth->publish(auth_states::invalidCallback());
  host.settle();
  // findChild() finds hidden widgets too, so null means that the loading view has been removed and
  // is not just covered.
  EXPECT_EQ(host.screen()->view()->findChild<LoadingTipsCard*>(), nullptr);
  EXPECT_EQ(host.banner(),
            QStringLiteral("This sign-in link is invalid or expired. Start Google sign-in again."));
  EXPECT_EQ(host.title(), QStringLiteral("Good to have you back."));
}

TEST_F(SignInScreenTest, WizardStepsCounterAndSubmit) {
  ScreenHost host(offline(), QStringLiteral("/auth/signup"));
  // Reads the accessible name, so what is checked is the text a screen reader gets. A view without
  // a counter gives an empty string.
  auto counter = [&] {
    QWidget* c = host.find(QStringLiteral("step-counter"));
    return c ? c->accessibleName() : QString();
  };
  EXPECT_EQ(counter(), QStringLiteral("01 / 04"));
  EXPECT_EQ(host.title(), QString::fromUtf8("Let’s get acquainted."));
  // Without a backend the catalogue fails with "configuration"; the built-in systems remain.
  EXPECT_EQ(profile->educationError(), QStringLiteral("configuration"));
  // A reference to the controller's own state: these lines fill in what typing on the details and
  // password steps would, without going through the widgets.
  ProfileFormState& s = profile->state();
  s.fullName = QStringLiteral("  Nour Student  ");
  s.email = QStringLiteral("nour@example.com");
  s.phone = QStringLiteral("+20 100 000 0200");
  s.password = s.confirmPassword = QStringLiteral("password 123");
  profile->selectEducationStage(EducationTrack::secondary);
  const auto systems = profile->schoolSystemsForStage(EducationTrack::secondary);
  ASSERT_EQ(systems.size(), 4u);  // the built-in secondary systems
  // Submit from the last step with the education incomplete: back to step 1.
  profile->setStep(3);
  host.settle();
  EXPECT_EQ(counter(), QStringLiteral("04 / 04"));
  EXPECT_EQ(host.primary()->text(), QStringLiteral("Create account"));
  // The jump to step 3 was made without validation, so the school system and the grade are still
  // missing here. Submitting checks the earlier steps and returns to the education step, index 1,
  // in place of sending the account.
  host.primary()->click();
  host.settle();
  EXPECT_EQ(profile->step(), 1);
  // Back to the password step keeps the typed passwords.
  profile->setStep(2);
  host.settle();
  // The confirmation field is read after the student has been to two other steps, so its text can
  // only have come back from the controller's state.
  EXPECT_EQ(host.field(QStringLiteral("signup-confirm"))->field()->text(),
            QStringLiteral("password 123"));
  // Each step bar is announced with its step.
  ASSERT_NE(host.find(QStringLiteral("step-bar-2")), nullptr);
  EXPECT_EQ(host.find(QStringLiteral("step-bar-2"))->accessibleName(), QStringLiteral("Password"));
  EXPECT_EQ(host.find(QStringLiteral("step-bars"))->accessibleName(), QStringLiteral("Password"));
  // The four bars are asked through the accessibility interface. At step 2 exactly the bar with
  // index 2 may report itself as selected, so the position is not told by colour alone.
  for (int i = 0; i < 4; ++i) {
    QAccessibleInterface* bar =
        QAccessible::queryAccessibleInterface(host.find(QStringLiteral("step-bar-%1").arg(i)));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->state().selected, i == 2) << "only the current step's bar is selected: " << i;
  }
  host.find<AppButton>(QStringLiteral("wizard-back"))->click();
  host.settle();
  EXPECT_EQ(profile->step(), 1);
  // Next on the education step with a choice missing: the choice's message, no step change.
  host.primary()->click();
  host.settle();
  EXPECT_EQ(profile->step(), 1);

  // A Google profile has three steps.
  profile->resetSignUpForm(QStringLiteral("Google Student"), QStringLiteral("g@lumora.dev"));
  host.settle();
  // Resetting with a name and an address turns the form into a Google profile. The password step
  // falls away, so the order is details, education, review, and index 2 is the review, where an
  // e-mail sign-up has its password.
  EXPECT_EQ(counter(), QStringLiteral("01 / 03"));
  EXPECT_TRUE(host.field(QStringLiteral("signup-email"))->field()->lineEdit()->isReadOnly());
  EXPECT_EQ(profile->stepAt(2), SignUpStep::review);
}

TEST(ProfileFormTest, PayloadLabelsAndSections) {
  auto p = std::make_shared<ProfileFormController>(nullptr);
  auto college = std::make_shared<CurriculumSection>();
  college->id = 301;
  college->name = QStringLiteral("Faculty of Engineering");
  // University years continue after grade 12, so year n is grade 12 + n: five years give the
  // grades 13 to 17. Sections start in year 3, which is grade 15.
  college->yearCount = 5;
  college->sectionStartYear = 3;
  auto university = std::make_shared<CurriculumSection>();
  university->id = 201;
  university->name = QString::fromUtf8("جامعة القاهرة - Cairo University");
  university->colleges = {college};
  p->selectEducationStage(EducationTrack::university);
  p->selectUniversity(university);
  waitForTask(p->selectSchoolSystemOrCollege(college));
  // Loading the college's sections needs an API, and this controller has none. The error is
  // recorded, but the choice stands and the grades are worked out from the college itself.
  EXPECT_EQ(p->educationError(), QStringLiteral("configuration"));
  EXPECT_EQ(p->gradeOptions(), (std::vector<int>{13, 14, 15, 16, 17}));
  p->selectGrade(14);
  EXPECT_FALSE(p->isSectionRequired());  // year 2, sections from year 3
  p->state().fullName = QStringLiteral("  Nour  ");
  p->state().phone = QStringLiteral(" 0100 ");
  // The dumped text is compared, so the order of the keys counts as well. The spaces around the
  // name and the phone are gone, and the school fields that do not apply to a university are sent
  // as null, not left out.
  EXPECT_EQ(QString::fromStdString(p->buildProfilePayload().dump()),
            QStringLiteral(R"({"name":"Nour","phone":"0100","grade":14,)"
                           R"("education_stage":"higher_education","school_system_id":null,)"
                           R"("school_section_id":null,"university_id":201,"college_id":301,)"
                           R"("college_section_id":null})"));
  // Grade 15 is 12 + 3, the first year with sections. None has been chosen, so the education step
  // is not complete.
  p->selectGrade(15);
  EXPECT_TRUE(p->isSectionRequired());
  EXPECT_FALSE(p->isEducationStepValid());

  // The catalogue's name carries both languages with a hyphen between them, and the label is the
  // half for the language asked for.
  EXPECT_EQ(schoolSystemLabel(*university, true), QString::fromUtf8("جامعة القاهرة"));
  EXPECT_EQ(schoolSystemLabel(*university, false), QStringLiteral("Cairo University"));
  CurriculumSection arabicSchools;
  arabicSchools.name = QString::fromUtf8(" مدارس عربية ");
  // The starting grades 7 and 1 both give the elementary label. The spaces around the name do not
  // keep it from being recognised.
  arabicSchools.gradeStart = 7;
  EXPECT_EQ(schoolSystemLabel(arabicSchools, false), QStringLiteral("Elementary Schools - Arabic"));
  arabicSchools.gradeStart = 1;
  EXPECT_EQ(schoolSystemLabel(arabicSchools, true), QString::fromUtf8("مدارس ابتدائية - عربي"));
  CurriculumSection stem;
  // The name is meaningless on purpose: the code is looked at first, with its spaces removed, and
  // decides the label.
  stem.name = QStringLiteral("whatever");
  stem.code = QStringLiteral(" STEM ");
  EXPECT_EQ(schoolSystemLabel(stem, true),
            QString::fromUtf8("مدارس المتفوقين للعلوم والتكنولوجيا (STEM)"));
  // The year is the grade less 12: 14 is the second year, written in words, and 19 is the seventh,
  // written as a plain number. Outside university, grade 10 keeps its school name, with the grade
  // added in brackets.
  EXPECT_EQ(gradeLabel(14, true, true), QString::fromUtf8("الفرقة الثانية (السنة ٢)"));
  EXPECT_EQ(gradeLabel(19, true, true), QString::fromUtf8("السنة الدراسية 7"));
  EXPECT_EQ(gradeLabel(19, true, false), QStringLiteral("Year of study 7"));
  EXPECT_EQ(gradeLabel(10, false, true), QString::fromUtf8("الصف الأول الثانوي (Grade 10)"));

  // A list with an entry lacking its name fails whole.
  EXPECT_THROW(readCurriculumList(BackendJson::parse(R"([{"id":1,"name":"a"},{"id":2}])")),
               AppException);
  // An element that is not an object is refused in the same way as one without a name.
  EXPECT_THROW(readCurriculumList(BackendJson::parse(R"([3])")), AppException);
  // Null counts as an empty list and not as a malformed answer.
  EXPECT_TRUE(readCurriculumList(BackendJson(nullptr)).empty());
  // A fractional id is cut to its whole part, so 4.7 becomes 4, and a missing starting grade
  // becomes 1.
  const auto read = readCurriculumList(BackendJson::parse(R"([{"id":4.7,"name":"x"}])"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]->id, 4);
  EXPECT_EQ(read[0]->gradeStart, 1);
}

TEST_F(SignInScreenTest, EducationAgainstTheBackendAndTheSectionRace) {
  LUMORA_START_DEVBACKEND(server);
  ScreenHost host(online(*server), QStringLiteral("/auth/signup"));
  // The catalogue is loaded in the background once the sign-up is open. Reading the systems
  // earlier would give the built-in ones.
  ASSERT_TRUE(host.waitFor([&] { return profile->catalogLoaded(); }));
  // Secondary: the catalogue's systems, not the built-in ones.
  const auto secondary = profile->schoolSystemsForStage(EducationTrack::secondary);
  // Five systems here against the four built-in ones in the offline test, which shows where the
  // list came from.
  ASSERT_EQ(secondary.size(), 5u);
  // No primary system in the catalogue: the built-in ones.
  EXPECT_EQ(profile->schoolSystemsForStage(EducationTrack::primary).front()->id, 101);
  profile->selectEducationStage(EducationTrack::secondary);
  // Two quick choices: only the newest answer writes the sections.
  auto first = profile->selectSchoolSystemOrCollege(secondary[1]);   // 12, Arabic sections
  // Begun while the first request is still waiting for its answer, so two section lists are on
  // their way for one field.
  auto second = profile->selectSchoolSystemOrCollege(secondary[2]);  // 13, English sections
  // Both tasks are run to their end before the check. If the older answer came last and were
  // written, the sections would be those of the first choice.
  waitForTask(std::move(first));
  waitForTask(std::move(second));
  ASSERT_EQ(profile->sections().size(), 3u);
  EXPECT_EQ(profile->sections()[0]->id, 404);
  profile->selectGrade(11);
  EXPECT_TRUE(profile->isSectionRequired());
  profile->setStep(1);
  host.settle();
  ASSERT_NE(host.screen()->form().choice(QStringLiteral("section")), nullptr);
  host.primary()->click();  // Next without the section
  host.settle();
  EXPECT_EQ(profile->step(), 1);
  EXPECT_EQ(host.screen()->form().choice(QStringLiteral("section"))->message(),
            QStringLiteral("Please complete this field."));
  // Clears the only obstacle that held the step back; the same button then moves on to the
  // password step.
  profile->selectSection(profile->sections()[1]);
  host.settle();
  host.primary()->click();
  host.settle();
  EXPECT_EQ(profile->step(), 2);
}

TEST_F(SignInScreenTest, Screenshots) {
  LUMORA_START_DEVBACKEND(server);
  // `prepare` runs after the window is shown in its language and theme. Null means that the route
  // alone brings up the view.
  struct Shot {
    const char* view;
    const char* path;
    std::function<void(ScreenHost&)> prepare;
  };
  auto status = [this](AuthStatus s, std::optional<QString> code = std::nullopt) {
    return [this, s, code](ScreenHost&) { auth->publish(makeAuthState(s, std::nullopt, code)); };
  };
  // Returns the work instead of doing it, since the controller does not exist yet when the table
  // is built. It waits for the catalogue first, fills in each step, and sets the step last, so the
  // view is drawn from complete data.
  const auto wizard = [this](int step) {
    return [this, step](ScreenHost& h) {
      h.waitFor([&] { return profile->catalogLoaded(); });
      ProfileFormState& s = profile->state();
      s.fullName = QStringLiteral("Nour Student");
      s.email = QStringLiteral("nour@example.com");
      s.phone = QStringLiteral("+20 100 000 0300");
      s.password = s.confirmPassword = QStringLiteral("password 123");
      profile->selectEducationStage(EducationTrack::secondary);
      const auto systems = profile->schoolSystemsForStage(EducationTrack::secondary);
      waitForTask(profile->selectSchoolSystemOrCollege(systems[1]));
      profile->selectGrade(11);
      // If the sections did not load, the picture is taken without one, and no element of an empty
      // list is read.
      if (!profile->sections().empty()) {
        profile->selectSection(profile->sections()[0]);
      }
      profile->setStep(step);
    };
  };
  const Shot shots[] = {
      {"login", "/auth", nullptr},
      {"welcome", "/auth/welcome", nullptr},
      {"signup-details", "/auth/signup", wizard(0)},
      {"signup-education", "/auth/signup", wizard(1)},
      {"signup-password", "/auth/signup", wizard(2)},
      {"signup-review", "/auth/signup", wizard(3)},
      {"forgot-password", "/auth/forgot-password", nullptr},
      {"reset-sent", "/auth/forgot-password",
       [](ScreenHost& h) {
         h.type(QStringLiteral("reset-email"), QStringLiteral("nour@example.com"));
         h.primary()->click();
         h.waitFor([&] { return h.screen()->resetLinkSent(); });
       }},
      {"check-email", "/auth/check-email",
       [this](ScreenHost&) {
         auth->setRememberedEmail(QStringLiteral("nour@example.com"));
         auth->publish(auth_states::verificationRequired());
       }},
      {"callback", "/auth/callback",
       status(AuthStatus::unauthenticated, QStringLiteral("invalid_callback"))},
      {"google-waiting", "/auth", status(AuthStatus::awaitingGoogle)},
      {"admission-retry", "/auth", status(AuthStatus::admissionRetry, QStringLiteral("network"))},
      {"blocked", "/auth", status(AuthStatus::securityBlocked, QStringLiteral("storage"))},
      {"restoring", "/auth", status(AuthStatus::restoring)},
  };
  // Created after the table of shots. The closures reach the service and the controller through
  // `this` when they run, so they find the ones made here. All the windows below share them.
  SignInScreen::Services services = online(*server);
  // Two languages, two themes and fourteen views give 56 pictures; the narrow versions of two
  // views add another 8.
  for (const bool arabic : {false, true}) {
    for (const Brightness b : {Brightness::light, Brightness::dark}) {
      for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.view);
        // The service and the form outlive each window. Without this reset, the restoring status
        // of the last shot would cover the login view that opens the next round.
        auth->publish(auth_states::unauthenticated());
        profile->resetSignUpForm();
        ScreenHost host(services, QString::fromLatin1(shot.path));
        host.setArabic(arabic, b);
        if (shot.prepare) {
          shot.prepare(host);
        }
        // The Arabic login view in the dark theme, for example, is saved as
        // "signin-login-ar-dark.png".
        const QString name =
            QStringLiteral("signin-%1-%2-%3")
                .arg(QString::fromLatin1(shot.view),
                     arabic ? QStringLiteral("ar") : QStringLiteral("en"),
                     b == Brightness::dark ? QStringLiteral("dark") : QStringLiteral("light"));
        host.shoot(name);
        if (QString::fromLatin1(shot.view) == QLatin1String("login") ||
            QString::fromLatin1(shot.view) == QLatin1String("signup-education")) {
          // The narrow width is tried on the shortest and on a choice-filled form, in the same
          // window, so the text check in shoot() also covers lines that wrap after a resize.
          host.root.resize(390, 800);
          host.page->resize(390, 800);
          host.shoot(name + QStringLiteral("-narrow"));
        }
      }
    }
  }
}

// The messages the local backend does not make by itself, brought on by answers set for the
// next call, and the ones of the sign-out, the callback link, the education step and the
// start-up; each through the real screen.
TEST_F(SignInScreenTest, EveryOtherMessageOnTheScreen) {
  LUMORA_START_DEVBACKEND(server);
  ScreenHost host(online(*server), QStringLiteral("/auth"));
  ASSERT_TRUE(waitForTask(auth->signUpWithPassword(BackendJson{{"name", "Nour"},
                                                               {"phone", "+20 100 000 0501"},
                                                               {"grade", 11},
                                                               {"education_stage", "school"},
                                                               {"school_system_id", 2}},
                                                   "nour@example.com", "password 123")));
  waitForTask(auth->signOutLocally());
  auth->publish(auth_states::unauthenticated());
  // Waits until the backend has accepted the prepared answer; otherwise the call that is meant to
  // receive it could arrive first.
  const auto answerNext = [&](const char* target, int status, BackendJson body) {
    waitForTask(auth->api()->callRpcJson(
        QStringLiteral("dev_answer_next"),
        BackendJson{{"p_target", target}, {"p_status", status}, {"p_body", std::move(body)}}));
  };
  // Returns right after the click, so the caller has to wait for the outcome.
  const auto signIn = [&](const char* password) {
    host.go(QStringLiteral("/auth"));
    host.type(QStringLiteral("login-email"), QStringLiteral("nour@example.com"));
    host.type(QStringLiteral("login-password"), QString::fromLatin1(password));
    host.primary()->click();
  };
  // A complete e-mail sign-up sent from the wizard's last step.
  const auto submitSignUp = [&] {
    host.go(QStringLiteral("/auth/signup"));
    ASSERT_TRUE(host.waitFor([&] { return profile->catalogLoaded(); }));
    ProfileFormState& s = profile->state();
    s.fullName = QStringLiteral("Sara Student");
    // The address and the number are unused and the whole form passes the app's own checks, so the
    // message can only come from the prepared answer. As each of these sign-ups is refused, the
    // same data serves for all four cases.
    s.email = QStringLiteral("sara@example.com");
    s.phone = QStringLiteral("+20 100 000 0502");
    s.password = s.confirmPassword = QStringLiteral("password 123");
    profile->selectEducationStage(EducationTrack::secondary);
    waitForTask(profile->selectSchoolSystemOrCollege(
        profile->schoolSystemsForStage(EducationTrack::secondary).front()));
    profile->selectGrade(10);
    // The steps count from zero, so with four of them the last is index 3. The jump does not
    // validate; the submit does.
    profile->setStep(profile->stepCount() - 1);
    host.settle();
    host.primary()->click();
  };

  struct Case {
    const char* name;
    std::function<void()> act;
    const char* english;
    const char* shown;
  };
  // The 429 and 503 answers lead to a view for trying again, while the 404 and the foreign profile
  // return to the login form. A refused sign-up stays in the wizard, where the student can correct
  // the entry.
  const Case cases[] = {
      {"429",
       [&] {
         answerNext("login", 429, BackendJson::object());
         signIn("password 123");
       },
       "Too many attempts. Please wait a little before trying again.", "admission-retry"},
      {"503",
       [&] {
         answerNext("login", 503, BackendJson::object());
         signIn("password 123");
       },
       "We couldn’t finish this request. Please try again. If you just created an account, try "
       "signing in first.",
       "admission-retry"},
      {"404",
       [&] {
         answerNext("login", 404, BackendJson{{"code", "NOT_FOUND"}});
         signIn("password 123");
       },
       "Sign-in isn’t configured for this build. Please contact support.", "login"},
      {"another student's profile",
       [&] {
         // The password is accepted here. The sign-in fails one call later, when the profile that
         // comes back has an id other than the signed-in user's.
         answerNext("get_student_info", 200,
                    BackendJson{{"id", "00000000-0000-4000-8000-000000000000"}});
         signIn("password 123");
       },
       "We couldn’t find your student profile. Please contact support.", "login"},
      {"an address the app took",
       [&] {
         answerNext("signup", 400, BackendJson{{"ok", false}, {"code", "invalid_email"}});
         submitSignUp();
       },
       "Enter a valid email address.", "signup"},
      {"a phone number the app took",
       [&] {
         answerNext("signup", 400, BackendJson{{"ok", false}, {"code", "invalid_phone"}});
         submitSignUp();
       },
       "Enter a valid phone number (7–20 characters).", "signup"},
      {"a name the app took",
       [&] {
         answerNext("signup", 400, BackendJson{{"ok", false}, {"code", "invalid_name"}});
         submitSignUp();
       },
       "Enter your full name within the character limit.", "signup"},
      {"a password the app took",
       [&] {
         answerNext("signup", 400, BackendJson{{"ok", false}, {"code", "weak_password"}});
         submitSignUp();
       },
       "Use at least 8 characters, including a non-space character.", "signup"},
      {"a callback link with no sign-in started",
       [&] {
         host.go(QStringLiteral("/auth/callback"));
         // No Google sign-in is pending, so there is nothing this code could belong to, and the
         // link is refused. The task is left to run, and the loop waits for its message.
         auto handling = auth->handleAuthCallbackLink(
             QStringLiteral("tavisko-lumora://auth/callback?code=never-asked-for"));
         Q_UNUSED(handling);
       },
       "This sign-in link is invalid or expired. Start Google sign-in again.", "callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth->publish(auth_states::unauthenticated());
    host.go(QStringLiteral("/auth"));
    c.act();
    ASSERT_TRUE(
        host.waitFor([&] { return !auth->hasRunningOperation() && auth->state()->messageCode; }));
    EXPECT_EQ(host.screen()->shownMode(), QString::fromLatin1(c.shown));
    // These texts belong to the auth state, so the message banner itself is asked for. banner()
    // would also accept an error raised by the screen.
    ASSERT_NE(host.screen()->messageBanner(), nullptr);
    EXPECT_EQ(host.screen()->messageBanner()->message(), QString::fromUtf8(c.english));
  }
  // The answers were used once: a plain sign-in now works (and its profile is the right one).
  auth->publish(auth_states::unauthenticated());
  signIn("password 123");
  ASSERT_TRUE(host.waitFor([&] { return auth->state()->isSignedIn(); }));

  // A sign-out whose secure-storage delete is refused: the storage-failure view; its Try again
  // signs out once the storage works again.
  storage->refuse = true;
  // The full sign-out has to delete from secure storage. When that throws, the service does not
  // report the student as signed out but ends in the blocked state, as the stored entry is still
  // there.
  waitForTask(auth->signOut());
  host.settle();
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("blocked"));
  ASSERT_NE(host.screen()->messageBanner(), nullptr);
  EXPECT_EQ(host.screen()->messageBanner()->message(),
            QString::fromUtf8("Secure sign-in could not start. Reopen the app and check that "
                              "secure storage is available. If this continues, contact support."));
  // Has to come before the click, because the retry attempts the same deletion again.
  storage->refuse = false;
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return auth->state()->status == AuthStatus::unauthenticated; }));
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("login"));

  // A sample in Arabic.
  host.setArabic(true);
  answerNext("login", 429, BackendJson::object());
  signIn("password 123");
  ASSERT_TRUE(
      host.waitFor([&] { return !auth->hasRunningOperation() && auth->state()->messageCode; }));
  EXPECT_EQ(host.banner(),
            QString::fromUtf8("محاولات كثيرة. يُرجى الانتظار قليلًا قبل المحاولة مجددًا."));
  // The checks that follow compare English texts, and the wizard's view needs a status that lets
  // the route decide, so both are restored.
  host.setArabic(false);
  auth->publish(auth_states::unauthenticated());

  // A failed section load: the step's banner and Try again; Next refuses with the education
  // banner until the sections are in.
  host.go(QStringLiteral("/auth/signup"));
  ASSERT_TRUE(host.waitFor([&] { return profile->catalogLoaded(); }));
  profile->selectEducationStage(EducationTrack::secondary);
  // Prepared after the catalogue has loaded and before the system is chosen, so the failure meets
  // the section request and leaves the list of systems whole.
  answerNext("get_active_school_sections_json", 503,
             BackendJson{{"code", "57P01"}, {"message", "terminating connection"}});
  const CurriculumEntry withSections = profile->schoolSystemsForStage(EducationTrack::secondary)[1];
  waitForTask(profile->selectSchoolSystemOrCollege(withSections));
  ASSERT_TRUE(profile->educationError().has_value());
  profile->selectGrade(10);
  profile->setStep(1);
  host.settle();
  ASSERT_NE(host.find<AppButton>(QStringLiteral("education-retry")), nullptr);
  host.primary()->click();
  host.settle();
  EXPECT_EQ(profile->step(), 1);
  // The refusal comes from the screen's own check of the step, with no message in the auth state,
  // so it is found in the error banner.
  ASSERT_NE(host.screen()->errorBanner(), nullptr);
  EXPECT_EQ(host.screen()->errorBanner()->message(),
            QStringLiteral("Complete your education choices, including the required section."));
  // The prepared failure was used up by the first load, so this request gets the real answer with
  // its three sections.
  host.find<AppButton>(QStringLiteral("education-retry"))->click();
  ASSERT_TRUE(host.waitFor([&] { return !profile->sectionsLoading(); }));
  EXPECT_FALSE(profile->educationError().has_value());
  EXPECT_EQ(profile->sections().size(), 3u);
  // No section is chosen, and Next still goes on: for this system, grade 10 does not need one. It
  // was the failed load alone that held the step back.
  host.primary()->click();
  host.settle();
  EXPECT_EQ(profile->step(), 2);

  // The start-up error: every "/auth" view carries its message.
  AuthServiceOptions failed;
  failed.startupError = AuthError(QStringLiteral("startup"), false);
  failed.clock = std::make_shared<FakeClock>(0);
  // The start-up error is an option given at creation, so it takes a service and a window of their
  // own. The fixture's service stays as it was.
  auto blocked = AuthService::create(failed);
  ScreenHost start({blocked, std::make_shared<ProfileFormController>(nullptr), settings},
                   QStringLiteral("/auth"));
  waitForTask(blocked->restoreSession());
  start.settle();
  EXPECT_EQ(start.banner(),
            QString::fromUtf8("Secure sign-in could not start. Reopen the app and check that "
                              "secure storage is available. If this continues, contact support."));
}

// A new student goes through the whole wizard in Arabic by typing and choosing, creates the
// account on the local backend, signs out and signs in again in English.
TEST_F(SignInScreenTest, ANewStudentSignsUpInArabicThenSignsInInEnglish) {
  LUMORA_START_DEVBACKEND(server);
  ScreenHost host(online(*server), QStringLiteral("/auth"));
  host.setArabic(true);
  host.find<AppButton>(QStringLiteral("create-account"))->click();
  host.settle();
  ASSERT_EQ(host.screen()->shownMode(), QStringLiteral("signup"));
  ASSERT_TRUE(host.waitFor([&] { return profile->catalogLoaded(); }));
  EXPECT_EQ(host.title(), QString::fromUtf8("لنتعرّف عليك."));
  // The outer spaces stay in the form as typed, and the review below still shows them. They are
  // removed only when the payload is built.
  host.type(QStringLiteral("signup-name"), QString::fromUtf8("  سارة أحمد  "));
  host.type(QStringLiteral("signup-email"), QStringLiteral("sara.ahmed@example.com"));
  host.type(QStringLiteral("signup-phone"), QStringLiteral("+20 100 000 0601"));
  host.primary()->click();
  host.settle();
  ASSERT_EQ(profile->step(), 1);
  // The order matters: the track decides which choices exist, the university supplies the
  // colleges, and the college supplies the years. Each choose() settles the screen so that the
  // next field is there.
  host.choose("track", 3);       // university
  host.choose("university", 0);  // Cairo University
  host.choose("college", 1);     // Faculty of Commerce: four years, no sections
  // Choosing a college starts a request for its sections even if it has none. Waiting here keeps a
  // late answer from changing the step while the grade is being picked.
  ASSERT_TRUE(host.waitFor([&] { return !profile->sectionsLoading(); }));
  // Four years give the grades 13 to 16, so index 1 is grade 14, the second year.
  host.choose("grade", 1);  // the second year
  EXPECT_EQ(host.screen()->form().choice(QStringLiteral("grade"))->dropDown()->currentText(),
            QString::fromUtf8("الفرقة الثانية (السنة ٢)"));
  host.primary()->click();
  host.settle();
  ASSERT_EQ(profile->step(), 2);
  host.type(QStringLiteral("signup-password"), QStringLiteral("a long password"));
  host.type(QStringLiteral("signup-confirm"), QStringLiteral("a long password"));
  host.primary()->click();
  host.settle();
  ASSERT_EQ(profile->step(), 3);
  auto* values = host.find<TextBlock>(QStringLiteral("review-value"));
  ASSERT_NE(values, nullptr);
  // The block's text begins with the name, so only its start is compared.
  EXPECT_TRUE(values->text().startsWith(QString::fromUtf8("  سارة أحمد  ")));
  EXPECT_EQ(host.primary()->text(), QString::fromUtf8("إنشاء حساب"));
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return !auth->hasRunningOperation(); }, 20000));
  ASSERT_TRUE(auth->state()->isSignedIn())
      << auth->state()->messageCode.value_or(QString()).toStdString();
  // A finished sign-up empties the form and returns it to the first step, so another student on
  // the same device starts a new wizard.
  EXPECT_TRUE(profile->state().fullName.isEmpty());
  EXPECT_EQ(profile->step(), 0);

  waitForTask(auth->signOut());
  host.setArabic(false);
  host.go(QStringLiteral("/auth"));
  host.type(QStringLiteral("login-email"), QStringLiteral("sara.ahmed@example.com"));
  host.type(QStringLiteral("login-password"), QStringLiteral("a long password"));
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return !auth->hasRunningOperation(); }, 20000));
  ASSERT_TRUE(auth->state()->isSignedIn());
  EXPECT_EQ(auth->state()->user->email, QStringLiteral("sara.ahmed@example.com"));
}

// A new student signs up with Google through the screens: the browser's redirect back, the
// three steps with the verified address read-only, then signed in.
TEST_F(SignInScreenTest, ANewStudentSignsUpWithGoogle) {
  LUMORA_START_DEVBACKEND(server);
  auto browser = std::make_shared<testing::RedirectCatcher>(server->caFile());
  ScreenHost host(online(*server, browser), QStringLiteral("/auth"));
  host.find<AppButton>(QStringLiteral("google"))->click();
  // The sign-in stays open until the browser comes back. The launcher fills in the address once
  // the backend has answered with its redirect, and until then there is no link to hand over.
  ASSERT_TRUE(host.waitFor([&] { return !browser->location.isEmpty(); }));
  EXPECT_EQ(host.screen()->shownMode(), QStringLiteral("google-waiting"));
  // The platform hands the callback link to the app; the router then opens the sign-up.
  waitForTask(auth->handleAuthCallbackLink(browser->location));
  // Google has confirmed who the user is, but there is no student profile for the account yet, so
  // the callback ends here and not in the signed-in state.
  ASSERT_EQ(auth->state()->status, AuthStatus::profileRequired);
  // The host has no router that reacts to the status, so the test makes the move itself.
  host.go(QStringLiteral("/auth/signup"));
  ASSERT_TRUE(host.waitFor([&] { return profile->catalogLoaded(); }));
  ASSERT_EQ(host.screen()->shownMode(), QStringLiteral("signup"));
  EXPECT_EQ(host.find(QStringLiteral("step-counter"))->accessibleName(), QStringLiteral("01 / 03"));
  LabelledField* email = host.field(QStringLiteral("signup-email"));
  ASSERT_NE(email, nullptr);
  EXPECT_EQ(email->field()->text(), QStringLiteral("google.student@lumora.dev"));
  EXPECT_TRUE(email->field()->lineEdit()->isReadOnly());
  host.type(QStringLiteral("signup-name"), QStringLiteral("Google Student"));
  host.type(QStringLiteral("signup-phone"), QStringLiteral("+20 100 000 0701"));
  host.primary()->click();
  host.settle();
  ASSERT_EQ(profile->step(), 1);
  host.choose("track", 3);       // university
  host.choose("university", 0);  // Cairo University
  host.choose("college", 1);     // Faculty of Commerce: no sections
  ASSERT_TRUE(host.waitFor([&] { return !profile->sectionsLoading(); }));
  // The first of the college's years, which is grade 13.
  host.choose("grade", 0);
  host.primary()->click();
  host.settle();
  ASSERT_EQ(profile->step(), 2) << "no password step for a Google profile";
  EXPECT_EQ(host.primary()->text(), QStringLiteral("Create account"));
  host.primary()->click();
  ASSERT_TRUE(host.waitFor([&] { return !auth->hasRunningOperation(); }, 20000));
  ASSERT_TRUE(auth->state()->isSignedIn())
      << auth->state()->messageCode.value_or(QString()).toStdString();
  EXPECT_EQ(auth->state()->user->email, QStringLiteral("google.student@lumora.dev"));
  // With the flag cleared, the next sign-up is an ordinary one again, with its password step and
  // an address that can be edited.
  EXPECT_FALSE(profile->state().googleProfile) << "the form is reset after the sign-up";
}

// A choice opens only with options; its list shows each option on at most two lines.
TEST_F(SignInScreenTest, ChoicesOpenOnlyWithOptions) {
  ScreenHost host(offline(), QStringLiteral("/auth/signup"));
  profile->setStep(1);
  profile->selectEducationStage(EducationTrack::university);
  host.settle();
  // Without a catalogue there is no university to offer.
  signin::ChoiceField* universities = host.screen()->form().choice(QStringLiteral("university"));
  ASSERT_NE(universities, nullptr);
  EXPECT_FALSE(universities->dropDown()->isEnabled());
  // Called directly, since a disabled control would swallow a click anyway. The request itself
  // must not open an empty list.
  universities->dropDown()->openList();
  EXPECT_EQ(universities->dropDown()->openedList(), nullptr);
  auto* note = universities->findChild<TextBlock*>(QStringLiteral("note"));
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->isVisibleTo(&host.root));
  EXPECT_EQ(note->text(), QStringLiteral("No options are available for this selection."));

  profile->selectEducationStage(EducationTrack::secondary);
  host.settle();
  AppDropDown* systems = host.screen()->form().choice(QStringLiteral("system"))->dropDown();
  systems->openList();
  auto* list = qobject_cast<QListWidget*>(systems->openedList());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 4);
  // The row is set first and then confirmed with Return, as a keyboard user would do it. Index 2
  // is the third entry.
  list->setCurrentRow(2);
  QTest::keyClick(list, Qt::Key_Return);
  host.settle();
  ASSERT_NE(profile->state().schoolSystem, nullptr);
  // The list must keep the controller's order: the third row has to stand for the third system, or
  // the student would pick one school and send another.
  EXPECT_EQ(profile->state().schoolSystem->id,
            profile->schoolSystemsForStage(EducationTrack::secondary)[2]->id);

  const TextStyle style = appThemeOf(host.screen()).textTheme.bodyLarge.withSize(14.5);
  const QStringList lines = dropDownOptionLines(
      style,
      QStringLiteral("Faculty of Engineering, Department of Computer and Systems "
                     "Engineering, Credit Hours Programme"),
      160);
  // At a width of 160 this name needs more than two lines, so the second one is cut and ends in an
  // ellipsis, the character U+2026.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines[1].endsWith(QChar(0x2026)));
  // A label that fits stays on one line and unchanged, with no empty second line.
  EXPECT_EQ(dropDownOptionLines(style, QStringLiteral("Grade 10"), 160),
            QStringList{QStringLiteral("Grade 10")});
}

}  // namespace
}  // namespace lumora
