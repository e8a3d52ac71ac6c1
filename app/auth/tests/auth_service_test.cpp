/*
 * Drives the service's operation handling with a fake clock, in-memory storage and a client whose
 * server is never needed. Small coroutine bodies that only sleep or throw are passed to
 * runAuthOperation, so a test decides to the millisecond when an operation ends, runs late or
 * fails. Advancing the clock resumes whatever is waiting on it, and the listener records each
 * status that results. A session has to be stored before makeService is called, because the client
 * reads it while initializing. Several checks compare state pointers, since a new state object is
 * what causes a notification.
 */
#include "app/auth/auth_service.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/oauth_callback.h"
#include "app/core/wait_for.h"
#include "app/data/pkce_store.h"

namespace lumora {
namespace {

// Records each address instead of opening it. Setting result to false imitates a browser that does
// not open.
class FakeLauncher : public UrlLauncher {
 public:
  QCoro::Task<bool> openExternal(QUrl url) override {
    opened.push_back(url);
    co_return result;
  }
  std::vector<QUrl> opened;
  bool result = true;
};

// An operation that lasts a chosen span of fake time and then succeeds without publishing
// anything. The clock is taken by value so that the suspended coroutine keeps it alive.
QCoro::Task<void> sleepingBody(std::shared_ptr<Clock> clock, int ms) {
  auto sleeping = clock->delay(ms);
  co_await sleeping;
}

QCoro::Task<void> failingBody(AuthError error) {
  throw error;
  // Never reached, but it makes this function a coroutine. The exception is then stored in the
  // task and appears when the task is awaited; without this line the call itself would throw.
  co_return;
}

// A service over a client that reaches no server: bodies here never touch the network.
class AuthServiceTest : public ::testing::Test {
 protected:
  // Replaces every shared object, so a test may call it again to start from empty storage within a
  // loop.
  void SetUp() override {
    storage = std::make_shared<InMemorySecureStorage>();
    sessionStore = std::make_shared<SessionStore>(storage);
    clock = std::make_shared<FakeClock>();
    launcher = std::make_shared<FakeLauncher>();
  }

  // A stored, unexpired session that the client restores without a request.
  void storeSession() {
    BackendSession session;
    session.accessToken = "access";
    session.refreshToken = "refresh";
    session.expiresIn = 7200;
    // Counted in seconds from the fake clock, not the real one. The session has two hours left,
    // far more than the tests that use it let pass, so the client sees no need to refresh it.
    session.expiresAt = clock->nowMillis() / 1000 + 7200;
    session.user.id = "user-1";
    session.user.email = "s@example.com";
    session.user.json = {{"id", "user-1"},
                         {"email", "s@example.com"},
                         {"email_confirmed_at", "2024-01-01T00:00:00Z"},
                         {"app_metadata", {{"provider", "email"}}}};
    waitForTask(storage->write(SessionStore::kKey, session.toText()));
  }

  std::shared_ptr<AuthService> makeService(std::optional<AuthError> startupError = {}) {
    BackendClientOptions options;
    options.origin = "https://127.0.0.1:9";
    options.publishableKey = "sb_publishable_test";
    options.sessionStorage = sessionStore;
    // The code verifier goes to the same storage as the session, so the entries a test inspects
    // cover both.
    options.itemStorage = std::make_shared<PkceStore>(storage);
    options.clock = clock;
    client = std::make_shared<BackendClient>(options);
    // Loads the stored session, if there is one, before the service sees the client.
    waitForTask(client->initialize());
    AuthServiceOptions serviceOptions;
    serviceOptions.config = BackendConfig{options.origin, options.publishableKey, options.origin};
    serviceOptions.startupError = startupError;
    serviceOptions.backendClient = client;
    serviceOptions.sessionStore = sessionStore;
    serviceOptions.secureStorage = storage;
    serviceOptions.clock = clock;
    serviceOptions.urlLauncher = launcher;
    auto service = AuthService::create(serviceOptions);
    service->addListener([this, weak = std::weak_ptr<AuthService>(service)] {
      // The service owns the listener, so it is held weakly here to avoid a cycle that would keep
      // it alive.
      if (auto s = weak.lock())
        statuses.push_back(s->state()->status);
    });
    return service;
  }

  std::shared_ptr<InMemorySecureStorage> storage;
  std::shared_ptr<SessionStore> sessionStore;
  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<FakeLauncher> launcher;
  std::shared_ptr<BackendClient> client;
  std::vector<AuthStatus> statuses;
};

TEST_F(AuthServiceTest, RestoreWithoutStoredSession) {
  auto service = makeService();
  waitForTask(service->restoreSession());
  EXPECT_EQ(service->state(), auth_states::unauthenticated());
  // The last status is reported twice, so listeners have to cope with hearing the same status
  // again.
  EXPECT_EQ(statuses, (std::vector<AuthStatus>{AuthStatus::restoring, AuthStatus::unauthenticated,
                                               AuthStatus::unauthenticated}));
  EXPECT_FALSE(service->hasRunningOperation());
}

TEST_F(AuthServiceTest, PublishingTheCurrentFixedStateNotifiesNobody) {
  auto service = makeService();
  // A new service already holds this very object, and publishing the object in place is ignored.
  service->publish(auth_states::unauthenticated());
  EXPECT_TRUE(statuses.empty());
  // The same status in a newly made object does notify: the comparison goes by identity, not by
  // content.
  service->publish(makeAuthState(AuthStatus::unauthenticated));
  EXPECT_EQ(statuses.size(), 1u);
  EXPECT_EQ(toString(AuthStatus::admissionRetry), "AuthStatus.admissionRetry");
  // The numbers are part of the contract: inserting a status ahead of these two shifts them and
  // fails here.
  EXPECT_EQ(static_cast<int>(AuthStatus::admissionRetry), 4);
  EXPECT_EQ(static_cast<int>(AuthStatus::securityBlocked), 8);
}

TEST_F(AuthServiceTest, SlowBodyEndsAtTheLimitAndItsLateEndClearsTheSession) {
  storeSession();
  auto service = makeService();
  ASSERT_TRUE(client->currentSession().has_value());
  // The clock is copied into the closure, so the body does not depend on the fixture member. It
  // sleeps for 20 seconds, 5 more than the operation limit.
  AuthService::OperationBody body = [c = clock](std::uint64_t) { return sleepingBody(c, 20'000); };
  auto running = service->runAuthOperation(body);
  EXPECT_EQ(service->state()->status, AuthStatus::authenticating);
  EXPECT_TRUE(service->hasRunningOperation());

  clock->advance(15'000);
  // At 15 seconds the caller gets its answer, although the body still has 5 seconds to go.
  EXPECT_FALSE(waitForTask(std::move(running)));
  const AuthStatePtr timedOut = service->state();
  EXPECT_EQ(timedOut->status, AuthStatus::admissionRetry);
  EXPECT_EQ(timedOut->messageCode, QStringLiteral("network"));
  // The time-out answers the caller but does not free the slot. Were it free, a new operation
  // could overlap with the late body and lose its session to the clean-up that follows.
  EXPECT_TRUE(service->hasRunningOperation());

  // Refused while the late body runs on.
  AuthService::OperationBody other = [c = clock](std::uint64_t) { return sleepingBody(c, 1); };
  EXPECT_FALSE(waitForTask(service->runAuthOperation(other)));
  EXPECT_EQ(service->state(), timedOut);

  // 15'000 plus 5'000 reaches the end of the body. Its late end frees the slot and drops the
  // session from the client and the storage, but leaves the state the user already sees.
  clock->advance(5'000);
  EXPECT_FALSE(service->hasRunningOperation());
  EXPECT_EQ(service->state(), timedOut);
  EXPECT_FALSE(client->currentSession().has_value());
  EXPECT_FALSE(storage->entries().contains(SessionStore::kKey));
  EXPECT_TRUE(sessionStore->isCleared());
}

TEST_F(AuthServiceTest, SecondOperationWhileOneRunsIsRefused) {
  auto service = makeService();
  AuthService::OperationBody slow = [c = clock](std::uint64_t) { return sleepingBody(c, 1'000); };
  auto first = service->runAuthOperation(slow);
  // Kept as a pointer and a count, so the checks below show that the refused calls published
  // nothing at all, not even the same status again.
  const AuthStatePtr during = service->state();
  const auto count = statuses.size();
  EXPECT_FALSE(waitForTask(service->signInWithPassword("a@b.co", "password1")));
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
  EXPECT_EQ(service->state(), during);
  EXPECT_EQ(statuses.size(), count);
  clock->advance(1'000);
  // A body that ends normally is not enough for true: the service must have reached the signed-in
  // state, and this body does not take it there.
  EXPECT_FALSE(waitForTask(std::move(first)));
  EXPECT_EQ(service->state()->status, AuthStatus::authenticating);  // the body published nothing
}

TEST_F(AuthServiceTest, StartupErrorBlocksEveryOperation) {
  for (const char* code : {"startup", "configuration"}) {
    SCOPED_TRACE(code);
    // A new service for each code, since the start-up error is given once, at creation.
    auto service = makeService(AuthError(code, false));
    EXPECT_FALSE(waitForTask(service->signInWithPassword("a@b.co", "password1")));
    EXPECT_EQ(service->state()->status, AuthStatus::unauthenticated);
    EXPECT_EQ(service->state()->messageCode, QString(code));
    waitForTask(service->restoreSession());
    EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
    EXPECT_FALSE(waitForTask(service->completeGoogleProfile(BackendJson::object())));
    EXPECT_FALSE(
        waitForTask(service->handleAuthCallbackLink("tavisko-lumora://auth/callback?code=abc")));
    EXPECT_EQ(service->state()->messageCode, QString(code));
    // The refusal comes before the browser step, so no address was opened for either code.
    EXPECT_TRUE(launcher->opened.empty());
  }
  // No client and no start-up error: "configuration".
  AuthServiceOptions bare;
  bare.clock = clock;
  auto service = AuthService::create(bare);
  // With neither a client nor an error given, the service supplies this error itself, and
  // operations then fail with its code instead of reaching for a client that is not there.
  EXPECT_EQ(service->startupError(), AuthError("configuration", false));
  EXPECT_FALSE(waitForTask(service->signUpWithPassword(BackendJson::object(), "a@b.co", "x")));
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("configuration"));
  EXPECT_EQ(service->currentAccessToken(), std::nullopt);
}

// Tabulates what a failed operation leaves behind, depending on the error and on whether it ran as
// part of the profile step.
TEST_F(AuthServiceTest, FailureOutcomes) {
  struct Case {
    const char* code;
    bool retryable;
    bool profileFlow;
    AuthStatus status;
    bool sessionKept;
    bool userKept;
  };
  // A retryable failure keeps the session, so the student can try again without signing in.
  // Outside the profile step a final failure drops it. Within that step an input error such as
  // invalid_email keeps both session and user, whereas invalid_callback and invalid_credentials
  // end the session even there.
  const Case cases[] = {
      {"network", true, false, AuthStatus::admissionRetry, true, false},
      {"invalid_credentials", false, false, AuthStatus::unauthenticated, false, false},
      {"invalid_email", false, true, AuthStatus::profileRequired, true, true},
      {"invalid_callback", false, true, AuthStatus::unauthenticated, false, false},
      {"invalid_credentials", false, true, AuthStatus::unauthenticated, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Gives each row its own storage and clock. Without it, a session kept or cleared by one row
    // would carry over to the next. The session must then be stored before the service is made.
    SetUp();
    storeSession();
    auto service = makeService();
    AuthService::OperationBody body = [e = AuthError(c.code, c.retryable)](std::uint64_t) {
      return failingBody(e);
    };
    EXPECT_FALSE(waitForTask(service->runAuthOperation(body, false, c.profileFlow)));
    EXPECT_EQ(service->state()->status, c.status);
    EXPECT_EQ(service->state()->messageCode, QString(c.code));
    EXPECT_EQ(service->state()->user.has_value(), c.userKept);
    EXPECT_EQ(client->currentSession().has_value(), c.sessionKept);
    if (c.userKept) {
      EXPECT_EQ(service->state()->user->id, "user-1");
    }
  }
}

TEST_F(AuthServiceTest, GoogleStartOpensTheAuthorizeAddressAndCancelEndsIt) {
  // A session is present from the start, so the checks after the cancel show that it was really
  // removed.
  storeSession();
  auto service = makeService();
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
  EXPECT_EQ(service->state(), auth_states::awaitingGoogle());
  ASSERT_EQ(launcher->opened.size(), 1u);
  const QUrl url = launcher->opened[0];
  EXPECT_EQ(url.path(), "/auth/v1/authorize");
  const QUrlQuery query(url);
  EXPECT_EQ(query.queryItemValue("provider"), "google");
  // Decoded fully because the redirect address travels percent-encoded inside the query.
  EXPECT_EQ(query.queryItemValue("redirect_to", QUrl::FullyDecoded),
            "tavisko-lumora://auth/callback");
  EXPECT_EQ(query.queryItemValue("flow_type"), "pkce");
  // The S256 challenge is a SHA-256 hash in unpadded base64url: 256 bits at 6 bits a character
  // need 43 characters.
  EXPECT_EQ(query.queryItemValue("code_challenge").size(), 43);
  EXPECT_EQ(query.queryItemValue("code_challenge_method"), "s256");
  const QString marker = storage->entries().value(AuthService::kStartMarkerKey);
  // The marker records when the sign-in started, to the millisecond, and must survive the trip
  // through text, because the callback check computes its age from it.
  EXPECT_EQ(QDateTime::fromString(marker, Qt::ISODateWithMs).toMSecsSinceEpoch(),
            clock->nowMillis());
  // Without the Z suffix the text is read back as local time, so writer and reader must both use
  // local time. Mixing in UTC would shift the age by the zone's offset.
  EXPECT_FALSE(marker.endsWith('Z'));

  statuses.clear();
  waitForTask(service->cancelSignIn());
  EXPECT_EQ(statuses,
            (std::vector<AuthStatus>{AuthStatus::authenticating, AuthStatus::unauthenticated}));
  EXPECT_EQ(service->state(), auth_states::unauthenticated());
  // With the marker gone, a link that arrives after the cancel no longer belongs to a started
  // sign-in.
  EXPECT_FALSE(storage->entries().contains(AuthService::kStartMarkerKey));
  EXPECT_FALSE(client->currentSession().has_value());
  EXPECT_FALSE(storage->entries().contains(SessionStore::kKey));
}

TEST_F(AuthServiceTest, BrowserThatDoesNotOpen) {
  storeSession();
  launcher->result = false;
  auto service = makeService();
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
  EXPECT_EQ(service->state()->status, AuthStatus::unauthenticated);
  // A browser that does not open counts as a final failure with the general code, so the stored
  // session is dropped as well.
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("server"));
  EXPECT_FALSE(client->currentSession().has_value());
}

// Each number gives a different code, so a test can tell a repeated link from a new one.
QString callbackLink(int n) {
  return QStringLiteral("tavisko-lumora://auth/callback?code=code-%1&state=anything").arg(n);
}

TEST_F(AuthServiceTest, CallbackChecksTheMarkerAndUsesEachCodeOnce) {
  auto service = makeService();
  // A bad link.
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink("tavisko-lumora://auth/x?code=1")));
  EXPECT_EQ(service->state(), auth_states::invalidCallback());

  // No marker, then a marker 601 s old: rejected, the code is not remembered.
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(callbackLink(0))));
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("invalid_callback"));
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
  // One second past the longest accepted age: 600 seconds still passes further down.
  clock->advance(601'000);
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(callbackLink(0))));
  EXPECT_EQ(service->state()->status, AuthStatus::unauthenticated);
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("invalid_callback"));
  // A rejected link does not use up its code, so the same link can still be examined under a valid
  // marker.
  EXPECT_TRUE(service->usedCallbackCodeHashes().isEmpty());
  EXPECT_TRUE(storage->entries().contains(AuthService::kStartMarkerKey));

  // A marker in the future is rejected too.
  waitForTask(storage->write(AuthService::kStartMarkerKey,
                             clock->now().addSecs(5).toString(Qt::ISODateWithMs)));
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(callbackLink(0))));
  // The marker lies 5 seconds ahead, which makes its age negative. A check for the upper limit
  // alone would let it through.
  EXPECT_TRUE(service->usedCallbackCodeHashes().isEmpty());

  // Within the window: the code is taken into use (the exchange then fails without a
  // verifier), and the same link again changes nothing.
  auto markNow = [&] {
    // Writes the marker directly, so the window can be tested without going through another
    // browser start.
    waitForTask(
        storage->write(AuthService::kStartMarkerKey, clock->now().toString(Qt::ISODateWithMs)));
  };
  markNow();
  // Exactly 600 seconds, the edge of the window, is still accepted.
  clock->advance(600'000);
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(callbackLink(1))));
  EXPECT_EQ(service->state()->messageCode, QStringLiteral("storage"));
  // The hash is kept although the exchange failed: a code counts as used once it is tried, not
  // once it succeeds.
  EXPECT_EQ(service->usedCallbackCodeHashes(), QStringList({callbackCodeHash("code-1")}));
  // Taking a code into use also consumes the marker, which is why markNow is called again before
  // each further link.
  EXPECT_FALSE(storage->entries().contains(AuthService::kStartMarkerKey));
  const AuthStatePtr after = service->state();
  const auto count = statuses.size();
  // With a valid marker in place, the remembered hash is the only reason left for ignoring the
  // link.
  markNow();
  EXPECT_FALSE(waitForTask(service->handleAuthCallbackLink(callbackLink(1))));
  EXPECT_EQ(service->state(), after);
  EXPECT_EQ(statuses.size(), count);

  // 32 further codes push the first one out.
  for (int n = 2; n <= 33; ++n) {
    // Numbers 2 to 33 make 32 codes. Together with code-1 that would be 33 hashes, but the list
    // holds 32, so the oldest is dropped and code-2 becomes the first.
    markNow();
    waitForTask(service->handleAuthCallbackLink(callbackLink(n)));
  }
  EXPECT_EQ(service->usedCallbackCodeHashes().size(), 32);
  EXPECT_FALSE(service->usedCallbackCodeHashes().contains(callbackCodeHash("code-1")));
  EXPECT_TRUE(service->usedCallbackCodeHashes().contains(callbackCodeHash("code-2")));
  markNow();
  // A remembered code publishes nothing, as seen above, so any growth of this count means that
  // code-1 was no longer recognized.
  const auto before = statuses.size();
  waitForTask(service->handleAuthCallbackLink(callbackLink(1)));
  EXPECT_GT(statuses.size(), before);  // examined again
}

TEST_F(AuthServiceTest, DisposedServicePublishesNothing) {
  storeSession();
  auto service = makeService();
  AuthService::OperationBody body = [c = clock](std::uint64_t) { return sleepingBody(c, 1'000); };
  auto running = service->runAuthOperation(body);
  // Disposes of the service while the body is still suspended, so the body finishes against a
  // service that is already closed.
  service->disposeAuthService();
  const AuthStatePtr last = service->state();
  clock->advance(1'000);
  // The body ends without an error and well within the limit, yet the result is false and the last
  // state stays in place.
  EXPECT_FALSE(waitForTask(std::move(running)));
  EXPECT_EQ(service->state(), last);
  EXPECT_FALSE(waitForTask(service->startGoogleSignIn()));
}

}  // namespace
}  // namespace lumora
