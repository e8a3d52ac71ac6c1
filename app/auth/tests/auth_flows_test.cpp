// Sign-in paths end to end against the local backend.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/auth_service.h"
#include "app/auth/auth_timeout.h"
#include "app/auth/tests/dev_backend_client.h"
#include "app/auth/tests/redirect_catcher.h"
#include "app/auth/tests/refusing_storage.h"
#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/data/local_data_wiper.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

using testing::RedirectCatcher;
using testing::RefusingStorage;

// Only the phone varies, because the backend keeps phone numbers unique. Tests pass different
// numbers so that a sign-up is refused only where a test wants it. The rest describes a school
// student, which is why the university and college fields are null.
BackendJson profilePayload(const char* phone) {
  return BackendJson{
      {"name", "Nour Student"},      {"phone", phone},        {"grade", 11},
      {"education_stage", "school"}, {"school_system_id", 2}, {"school_section_id", nullptr},
      {"university_id", nullptr},    {"college_id", nullptr}, {"college_section_id", nullptr}};
}

// Holds what outlives a single service. The storage and clock stay the same for the whole test,
// while each makeService call builds a new session store, client and service over them. The origin
// and CA file must be set before the first client is made, which the start macro below does.
class AuthFlowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    storage = std::make_shared<RefusingStorage>();
    // Starts at the real time because the backend stamps its sessions by the real clock. From then
    // on time moves only when a test advances it, so service time limits do not depend on how fast
    // the machine is.
    clock = std::make_shared<FakeClock>(QDateTime::currentMSecsSinceEpoch());
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
    // folder.
    ASSERT_TRUE(dataDir.isValid());
  }

  // Passes on whatever session store the fixture holds at that moment. It is still null when the
  // sign-in probe calls this, since the probe runs ahead of makeService.
  std::shared_ptr<BackendClient> makeClient(AuthFlow flow = AuthFlow::pkce) {
    return testing::makeDevBackendClient(origin, caFile, flow, sessionStore, storage);
  }

  // Calling this twice in one test imitates a restart: the second service finds what the first one
  // left in the storage. It also replaces the client member, so later checks on it look at the
  // newest client.
  std::shared_ptr<AuthService> makeService() {
    sessionStore = std::make_shared<SessionStore>(storage);
    client = makeClient();
    // Must finish before the service is created, because this is where the client loads a stored
    // session.
    waitForTask(client->initialize());
    AuthServiceOptions options;
    options.config = BackendConfig{origin, testing::DevBackendProcess::kPublishableKey, origin};
    options.backendClient = client;
    options.sessionStore = sessionStore;
    options.secureStorage = storage;
    options.clock = clock;
    options.urlLauncher = launcher;
    options.folders = Folders::under(dataDir.path());
    options.makeRecoveryClient = [this](const BackendConfig&) {
      return makeClient(AuthFlow::implicit);
    };
    auto service = AuthService::create(options);
    // The service keeps this listener, so the listener may hold the service only weakly. A shared
    // pointer here would form a cycle and the service would not be freed.
    service->addListener([this, weak = std::weak_ptr<AuthService>(service)] {
      if (auto s = weak.lock())
        statuses.push_back(s->state()->status);
    });
    return service;
  }

  // Skips when the backend lacks the sign-in functions.
  bool backendHasSignIn() {
    auto probe = makeClient();
    try {
      // Sends an empty body on purpose. A backend that has the function refuses it with some other
      // status, which counts as present, and only 404 means the function is absent. Errors of
      // other types are not caught and fail the calling test.
      waitForTask(probe->invokeFunction("login", BackendJson::object()));
    } catch (const FunctionError& e) {
      return e.status() != 404;
    }
    return true;
  }

  QString origin;
  QString caFile;
  QTemporaryDir dataDir;
  std::shared_ptr<RefusingStorage> storage;
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<FakeClock> clock;
  // The service options copy this pointer, so a test that wants another launcher must assign it
  // before it calls makeService.
  std::shared_ptr<UrlLauncher> launcher = std::make_shared<DesktopUrlLauncher>();
  std::shared_ptr<BackendClient> client;
  // Every service made in a test appends here, in order of notification. Tests clear it just
  // before the step whose statuses they check.
  std::vector<AuthStatus> statuses;
};

// A macro rather than a function because GTEST_SKIP returns from the function it stands in: inside
// a helper it would leave only the helper. It also declares the server in the test's own scope,
// which keeps the backend up until the test ends.
#define LUMORA_START_AUTH_BACKEND()                               \
  LUMORA_START_DEVBACKEND(server);                                \
  origin = server->origin();                                      \
  caFile = server->caFile();                                      \
  if (!backendHasSignIn()) {                                      \
    GTEST_SKIP() << "the local backend has no sign-in functions"; \
  }

TEST_F(AuthFlowsTest, SignUpSignInRestoreAndWrongPassword) {
  LUMORA_START_AUTH_BACKEND();
  auto service = makeService();
  EXPECT_TRUE(waitForTask(service->signUpWithPassword(
      profilePayload("+20 100 000 0001"), "  Nour.Student@Example.com ", " pass word ")));
  EXPECT_TRUE(service->state()->isSignedIn());
  // The surrounding spaces are gone but the capitals stay as typed.
  EXPECT_EQ(service->state()->user->email, "Nour.Student@Example.com");
  EXPECT_EQ(service->rememberedEmail(), QStringLiteral("Nour.Student@Example.com"));
  EXPECT_EQ(statuses.front(), AuthStatus::authenticating);
  EXPECT_TRUE(storage->entries().contains(SessionStore::kKey));
  EXPECT_TRUE(service->currentAccessToken().has_value());

  // A new run restores the stored session.
  auto restored = makeService();
  // Clears what the first service reported during sign-up, so that the front entry below is the
  // first status of the restore.
  statuses.clear();
  // The client is already the second one, and it has the session from storage before
  // restoreSession is called.
  ASSERT_TRUE(client->currentSession().has_value());
  waitForTask(restored->restoreSession());
  EXPECT_TRUE(restored->state()->isSignedIn());
  EXPECT_EQ(statuses.front(), AuthStatus::restoring);

  // Sign in: the password exactly as typed, the address trimmed.
  waitForTask(restored->signOutLocally());
  EXPECT_FALSE(waitForTask(restored->signInWithPassword(" Nour.Student@Example.com", "pass word")));
  EXPECT_EQ(restored->state()->status, AuthStatus::unauthenticated);
  EXPECT_EQ(restored->state()->messageCode, QStringLiteral("invalid_credentials"));
  EXPECT_FALSE(client->currentSession().has_value());
  EXPECT_TRUE(
      waitForTask(restored->signInWithPassword(" Nour.Student@Example.com", " pass word ")));
  EXPECT_TRUE(restored->state()->isSignedIn());
  // The same address again: refused, and the refusal signs out locally.
  EXPECT_FALSE(waitForTask(restored->signUpWithPassword(
      profilePayload("+20 100 000 0002"), "nour.student@example.com", "another password")));
  // This address differs from the registered one only in case and the phone number is unused, so
  // the refusal shows that addresses are compared without regard to case.
  EXPECT_EQ(restored->state()->messageCode, QStringLiteral("email_already_registered"));

  EXPECT_FALSE(client->currentSession().has_value());
}

TEST_F(AuthFlowsTest, SignUpThatNeedsConfirmation) {
  LUMORA_START_AUTH_BACKEND();
  auto service = makeService();
  EXPECT_FALSE(waitForTask(service->signUpWithPassword(
      profilePayload("+20 100 000 0003"), "new@needs-confirmation.test", "password 123")));
  // The auth_states functions hand out fixed shared objects, so this compares identity and is
  // stricter than checking the status alone.
  EXPECT_EQ(service->state(), auth_states::verificationRequired());
  EXPECT_FALSE(client->currentSession().has_value());
  EXPECT_FALSE(
      waitForTask(service->signInWithPassword("new@needs-confirmation.test", "password 123")));
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("email_not_confirmed"));
}

TEST_F(AuthFlowsTest, GoogleSignInCompletesTheProfile) {
  LUMORA_START_AUTH_BACKEND();
  auto catcher = std::make_shared<RedirectCatcher>(caFile);
  // The catcher stands in for the browser and keeps the redirect in its location, so the test can
  // hand the link back to the service itself.
  launcher = catcher;
  auto service = makeService();
  // False does not mean failure here: the operation returns true only once the student is signed
  // in, and at this point the service is still waiting for the link.
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
  EXPECT_EQ(service->state(), auth_states::awaitingGoogle());
  // Fatal, because every later step needs a real code from this link.
  ASSERT_TRUE(catcher->location.startsWith("tavisko-lumora://auth/callback?code="))
      << catcher->location.toStdString();

  // The code exchange works and yields a user, but the account has no student profile yet, so the
  // result is still false.
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(catcher->location)));
  EXPECT_EQ(service->state()->status, AuthStatus::profileRequired);
  ASSERT_TRUE(service->state()->user.has_value());
  EXPECT_EQ(service->state()->user->email, "google.student@lumora.dev");

  // The same link again is ignored.
  const AuthStatePtr waiting = service->state();
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(catcher->location)));
  // Comparing the pointer shows that no new state object was published, not merely that the status
  // stayed the same.
  EXPECT_EQ(service->state(), waiting);

  // A profile the backend refuses keeps the profile step.
  BackendJson bad = profilePayload("12");
  EXPECT_FALSE(waitForTask(service->completeGoogleProfile(bad)));
  EXPECT_EQ(service->state()->status, AuthStatus::profileRequired);
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("invalid_phone"));
  // A phone number that another student uses: the backend's unique violation.
  auto other = makeClient(AuthFlow::implicit);
  BackendJson signup = profilePayload("+20 100 000 0005");
  signup["email"] = "other@example.com";
  signup["password"] = "password 123";
  signup["platform"] = "desktop";
  EXPECT_EQ(waitForTask(other->invokeFunction("signup", signup)).status, 200);
  EXPECT_FALSE(waitForTask(service->completeGoogleProfile(profilePayload("+20 100 000 0005"))));
  EXPECT_EQ(service->state()->status, AuthStatus::profileRequired);
  // The repeated number comes back as unique violation 23505, which the error mapping turns into
  // this code.
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("phone_already_registered"));
  // Succeeds after two refusals without a new Google sign-in, which shows that a refused profile
  // leaves the session usable.
  EXPECT_TRUE(waitForTask(service->completeGoogleProfile(profilePayload("+20 100 000 0004"))));
  EXPECT_TRUE(service->state()->isSignedIn());
}

TEST_F(AuthFlowsTest, PasswordResetIsRequested) {
  // Uses the plain start macro, without the skip, since a reset does not go through the sign-in
  // functions.
  LUMORA_START_DEVBACKEND(server);
  origin = server->origin();
  caFile = server->caFile();
  auto service = makeService();
  waitForTask(service->requestPasswordReset("  Reset.Me@Example.com "));
  // The server received the address trimmed and with its capitals kept.
  EXPECT_EQ(server->recoverEmails(), QStringList{"Reset.Me@Example.com"});
}

TEST_F(AuthFlowsTest, PasswordResetTimesOutAndDropsItsClient) {
  // A backend origin that never answers: the request hangs until the limit.
  storage = std::make_shared<RefusingStorage>();
  origin = QStringLiteral("https://10.255.255.1:9");
  // Called here for the client it creates. The service itself is replaced below by one whose
  // recovery factory lets the test watch the temporary client.
  auto service = makeService();
  // Weak, so that the test observes the lifetime of the client without prolonging it.
  std::weak_ptr<BackendClient> temporary;
  AuthServiceOptions options;
  options.config = BackendConfig{origin, "sb_publishable_test", origin};
  options.backendClient = client;
  options.clock = clock;
  options.makeRecoveryClient = [&](const BackendConfig&) {
    auto made = makeClient(AuthFlow::implicit);
    temporary = made;
    return made;
  };
  service = AuthService::create(options);
  // The task starts running at the call and suspends at the request, so the recovery client exists
  // before anything is awaited.
  auto requesting = service->requestPasswordReset("a@b.co");
  EXPECT_FALSE(temporary.expired());
  // Exactly the limit of 15 seconds. The client must be gone as soon as the clock gets there,
  // before the caller collects the result; otherwise a hanging request would keep it alive.
  clock->advance(15'000);
  EXPECT_TRUE(temporary.expired());
  try {
    waitForTask(std::move(requesting));
    FAIL() << "no time-out";
  } catch (...) {
    // The time-out reaches the caller as an exception, and the mapping makes it a network error
    // that may be tried again.
    EXPECT_EQ(mapAuthError(std::current_exception()), AuthError("network", true));
  }
}

TEST_F(AuthFlowsTest, SignOutWipesAndARefusedDeletionBlocksUntilTheNextSignOut) {
  LUMORA_START_AUTH_BACKEND();
  setLogSink([](const QString&) {});
  auto service = makeService();
  ASSERT_TRUE(waitForTask(service->signUpWithPassword(profilePayload("+20 100 000 0011"),
                                                      "wipe@example.com", "password 123")));
  // Built from the same root as the service's own folders, so the file lies where sign-out looks
  // for it.
  const QString documents = Folders::under(dataDir.path()).documents;
  ASSERT_TRUE(QDir().mkpath(documents));
  QFile database(QDir(documents).filePath("lumora.db"));
  ASSERT_TRUE(database.open(QIODevice::WriteOnly));
  // Closed before the sign-out because some platforms, Windows among them, do not delete a file
  // that is still open.
  database.close();

  // Set only after the sign-up, which itself has to write the session to this storage.
  storage->refuse = true;
  statuses.clear();
  waitForTask(service->signOut());
  EXPECT_EQ(statuses,
            (std::vector<AuthStatus>{AuthStatus::authenticating, AuthStatus::securityBlocked}));
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("storage"));
  // The session in memory goes even though its stored copy could not be deleted.
  EXPECT_FALSE(client->currentSession().has_value());
  EXPECT_FALSE(QFile::exists(database.fileName()));  // the other steps still ran
  // Blocked: no sign-in and no restore.
  EXPECT_FALSE(waitForTask(service->signInWithPassword("wipe@example.com", "password 123")));
  waitForTask(service->restoreSession());
  // The password was the right one, so what stopped the sign-in is the block, and neither attempt
  // lifted it.
  EXPECT_EQ(service->state()->status, AuthStatus::securityBlocked);
  EXPECT_FALSE(client->currentSession().has_value());

  storage->refuse = false;
  // Signing out again repeats the deletion, and its success is what lifts the block. The same
  // credentials then work.
  waitForTask(service->signOut());
  EXPECT_EQ(service->state(), auth_states::unauthenticated());
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_TRUE(waitForTask(service->signInWithPassword("wipe@example.com", "password 123")));
  setLogSink({});
}

TEST_F(AuthFlowsTest, SignOutDuringASignInSupersedesIt) {
  LUMORA_START_AUTH_BACKEND();
  auto service = makeService();
  ASSERT_TRUE(waitForTask(service->signUpWithPassword(profilePayload("+20 100 000 0012"),
                                                      "race@example.com", "password 123")));
  waitForTask(service->signOut());
  statuses.clear();
  // Both operations are started before either is awaited, so the sign-out arrives while the
  // sign-in is still under way.
  auto signingIn = service->signInWithPassword("race@example.com", "password 123");
  auto signingOut = service->signOut();
  EXPECT_FALSE(waitForTask(std::move(signingIn)));
  waitForTask(std::move(signingOut));
  EXPECT_EQ(service->state(), auth_states::unauthenticated());
  // Checks the whole history: a brief authenticated status between the two operations would show
  // signed-in screens to someone who has just signed out.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), AuthStatus::authenticated), 0);
  EXPECT_FALSE(client->currentSession().has_value());
  // A late sign-in answer must not write its session back after the wipe, or the next start would
  // restore it.
  EXPECT_FALSE(storage->entries().contains(SessionStore::kKey));
}

TEST_F(AuthFlowsTest, TheServerEndingTheSessionSignsOut) {
  LUMORA_START_AUTH_BACKEND();
  setLogSink([](const QString&) {});
  auto service = makeService();
  ASSERT_TRUE(waitForTask(service->signUpWithPassword(profilePayload("+20 100 000 0013"),
                                                      "ended@example.com", "password 123")));
  // From here on the service reacts to sign-outs that the client reports by itself. Without this
  // call the loop below would run to its limit.
  service->followBackendSignOut();
  // Another client uses the refresh token first: ours is refused and the session ends.
  auto other = makeClient(AuthFlow::implicit);
  waitForTask(other->setSession(client->currentSession()->refreshToken));
  EXPECT_THROW(waitForTask(client->refreshSession()), BackendAuthError);
  QElapsedTimer waited;
  waited.start();
  // The notice arrives through the Qt event loop in real time, so the fake clock is of no use and
  // the events have to be pumped here. After 10 seconds the loop gives up and the check below
  // fails instead of the test hanging.
  while (service->state()->status != AuthStatus::unauthenticated && waited.elapsed() < 10'000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_EQ(service->state(), auth_states::unauthenticated());
  EXPECT_FALSE(storage->entries().contains(SessionStore::kKey));
  setLogSink({});
}

}  // namespace
}  // namespace lumora
