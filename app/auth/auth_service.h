#pragma once

// The sign-in state of the whole application and every sign-in operation: session restore,
// e-mail sign-in and sign-up, the password-reset e-mail, Google sign-in with its callback
// link and profile completion, and cancel. One operation runs at a time, each under a new
// generation number and a 15-second limit; a stale operation publishes nothing and leaves no
// session behind. Everything runs on the UI thread's event loop.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/auth/auth_state.h"
#include "app/auth/url_launcher.h"
#include "app/core/app_notifier.h"
#include "app/core/auth_error.h"
#include "app/core/backend_config.h"
#include "app/core/clock.h"
#include "app/core/folders.h"
#include "app/core/secure_storage.h"
#include "app/data/api_client.h"
#include "app/data/backend_client.h"
#include "app/data/session_store.h"

namespace lumora {

// The end of a running operation, awaitable by several parties, optionally with a time limit.
class AuthCompletion : public std::enable_shared_from_this<AuthCompletion> {
 public:
  bool done() const { return done_; }
  std::exception_ptr error() const { return error_; }
  void finish(std::exception_ptr error = nullptr);

  struct Awaiter;
  // Resumes with true when the operation ended, false when `limitMs` passed first (no limit
  // when negative). Bind to a named local before co_await.
  Awaiter wait(Clock* clock = nullptr, int limitMs = -1);

 private:
  void onDone(std::function<void()> callback) { callbacks_.push_back(std::move(callback)); }
  bool done_ = false;
  std::exception_ptr error_;
  std::vector<std::function<void()>> callbacks_;
};

struct AuthCompletion::Awaiter {
  struct Wait {
    std::coroutine_handle<> handle;
    bool resumed = false;
    bool timedOut = false;
    std::unique_ptr<ClockTimer> timer;
  };
  std::shared_ptr<AuthCompletion> target;
  Clock* clock;
  int limitMs;
  std::shared_ptr<Wait> wait = std::make_shared<Wait>();

  bool await_ready() const noexcept { return target->done_; }
  void await_suspend(std::coroutine_handle<> handle);
  bool await_resume() const noexcept { return !wait->timedOut; }
};

// Runs `work` and waits for it at most `limitMs`; when the time is up the work runs on and
// false is yielded. A failure of the work within the time reaches the caller.
QCoro::Task<bool> runWithinLimit(std::function<QCoro::Task<void>()> work, Clock* clock,
                                 int limitMs);

// The body of a server function's answer when its status is 2xx and its "ok" is true;
// otherwise fails with the mapped AuthError.
BackendJson readFunctionAnswer(int status, const BackendJson& body);

// Raised by an operation body that finds itself disposed or overtaken; never published.
struct OperationSuperseded {};

struct AuthServiceOptions {
  std::optional<BackendConfig> config;
  std::optional<AuthError> startupError;
  std::shared_ptr<BackendClient> backendClient;  // none when never initialised
  std::shared_ptr<SessionStore> sessionStore;    // the one the backend client also uses
  std::shared_ptr<SecureStorage> secureStorage;  // the Google start marker
  std::shared_ptr<Clock> clock;
  std::shared_ptr<UrlLauncher> urlLauncher;
  // Where the plain sign-out wipe finds the local database; without them and without an
  // installed wipe, sign-out ends blocked.
  std::optional<Folders> folders;
  // Builds the short-lived client of the password-reset request (implicit flow); the default
  // uses the configuration's origin and key.
  std::function<std::shared_ptr<BackendClient>(const BackendConfig&)> makeRecoveryClient;
  // Whether this device holds the cached profile of the student with this id; without it a
  // restore that cannot reach the backend never signs in offline.
  std::function<QCoro::Task<bool>(QString userId)> hasCachedProfile;
};

class AuthService : public std::enable_shared_from_this<AuthService> {
 public:
  static constexpr int kOperationLimitMs = 15'000;
  static constexpr int kCallbackWindowSeconds = 600;
  static constexpr int kUsedCodeHashLimit = 32;
  static inline const QString kStartMarkerKey = QStringLiteral("tolmi_oauth_started");
  static inline const QString kPasswordResetUrl =
      QStringLiteral("https://lumora.tavisko.com/reset-password");

  static std::shared_ptr<AuthService> create(AuthServiceOptions options);
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  // Reading.
  const AuthStatePtr& state() const { return state_; }
  bool hasRunningOperation() const { return runningOperation_ != nullptr; }
  bool isTearingDown() const { return isTearingDown_; }
  bool isDisposed() const { return disposed_; }
  const std::optional<AuthError>& startupError() const { return startupError_; }
  const std::shared_ptr<ApiClient>& api() const { return api_; }
  const std::optional<QString>& rememberedEmail() const { return rememberedEmail_; }
  void setRememberedEmail(std::optional<QString> email) { rememberedEmail_ = std::move(email); }
  std::optional<QString> currentAccessToken() const;
  std::uint64_t generation() const { return generation_; }
  const QStringList& usedCallbackCodeHashes() const { return usedCallbackCodeHashes_; }

  ListenerId addListener(std::function<void()> callback);
  void removeListener(ListenerId id);

  // Operations. The flag results are true when the state afterwards is signed in.
  // A stored session that is refused, or a student's database left without one, ends with
  // the full sign-out.
  QCoro::Task<void> restoreSession();
  QCoro::Task<bool> signInWithPassword(QString email, QString password);
  QCoro::Task<bool> signUpWithPassword(BackendJson profile, QString email, QString password);
  QCoro::Task<void> requestPasswordReset(QString email);
  QCoro::Task<bool> startGoogleSignIn();
  QCoro::Task<bool> handleAuthCallbackLink(QString link);
  QCoro::Task<bool> completeGoogleProfile(BackendJson profile);
  // Leaves a restored session with the full sign-out, any other with the local one.
  QCoro::Task<void> cancelSignIn();
  void disposeAuthService();

  // Signed in from the cached profile because the backend could not be reached at start; the
  // check of the session is still owed.
  bool isOfflineAdmission() const { return offlineAdmission_; }
  // The owed check, once the backend can be reached: a refused session signs out with the
  // full wipe; a network failure keeps the offline admission for the next try.
  QCoro::Task<void> completeOfflineAdmission();

  // The runner every operation but the reset and cancel passes through.
  using OperationBody = std::function<QCoro::Task<void>(std::uint64_t generation)>;
  QCoro::Task<bool> runAuthOperation(OperationBody body, bool restoring = false,
                                     bool profileFlow = false);

  // The completion checks shared by every sign-in path.
  QCoro::Task<void> completeSignIn(std::uint64_t g, std::optional<QString> expectedUserId = {},
                                   bool googleStep = true, std::optional<BackendJson> profile = {});
  // Drops the client's session and the stored one; ignores every failure.
  QCoro::Task<void> signOutLocally();

  // Ends the session and wipes the student's data from this computer; ends unauthenticated,
  // or securityBlocked ("storage") when a step failed. Does nothing while a sign-out or a
  // cancel runs. Fails only when waiting for a running operation failed.
  QCoro::Task<void> signOut();
  using SignOutWipe = std::function<QCoro::Task<void>()>;
  // The app's full wipe; without one, sign-out runs the plain local wipe.
  void installSignOutWipe(SignOutWipe wipe) { signOutWipe_ = std::move(wipe); }
  // From now on a signed-out event of the backend client while signed in signs out.
  void followBackendSignOut();
  const std::shared_ptr<BackendClient>& backendClient() const { return backendClient_; }

  // Replaces the state and notifies, unless it is the very same object (or disposed).
  void publish(AuthStatePtr next);
  // Tells the listeners without a change of state.
  void notifyListeners();

 private:
  explicit AuthService(AuthServiceOptions options);

  QCoro::Task<void> runOperationBody(OperationBody body, std::uint64_t g, bool profileFlow);
  QCoro::Task<void> superviseOperation(OperationBody body, std::uint64_t g, bool profileFlow,
                                       std::shared_ptr<AuthCompletion> completion);
  void checkGeneration(std::uint64_t g) const;
  BackendClient& requireClient() const;
  ApiClient& requireApi() const;

  QCoro::Task<FunctionAnswer> callFunction(QString name, BackendJson body);
  QCoro::Task<void> adoptReturnedSession(BackendJson session, QString expectedUserId,
                                         std::uint64_t g);
  QCoro::Task<void> signInBody(std::uint64_t g, QString email, QString password);
  QCoro::Task<void> signUpBody(std::uint64_t g, BackendJson profile, QString email,
                               QString password);
  QCoro::Task<void> openGoogleSignInPage(std::uint64_t g);
  QCoro::Task<void> callbackBody(std::uint64_t g, QString code);
  QCoro::Task<void> restoreBody(std::uint64_t g);
  // Refreshes the client's session when it has expired, then the completion checks.
  QCoro::Task<void> checkStoredSession(std::uint64_t g);
  QCoro::Task<void> runSignOutWipe();
  // The sign-out sequence, ending unauthenticated with `endMessageCode` when it succeeds.
  QCoro::Task<void> signOutEndingWith(std::optional<QString> endMessageCode);
  // Ends the session at the backend within the operation limit; failures are only logged.
  QCoro::Task<void> endServerSession();

  AuthStatePtr state_;
  std::shared_ptr<BackendClient> backendClient_;
  std::optional<BackendConfig> config_;
  std::optional<AuthError> startupError_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<SessionStore> sessionStore_;
  std::shared_ptr<SecureStorage> secureStorage_;
  std::shared_ptr<Clock> clock_;
  std::shared_ptr<UrlLauncher> urlLauncher_;
  std::function<std::shared_ptr<BackendClient>(const BackendConfig&)> makeRecoveryClient_;
  std::function<QCoro::Task<bool>(QString)> hasCachedProfile_;
  bool offlineAdmission_ = false;
  bool checkingAdmission_ = false;
  std::optional<Folders> folders_;
  SignOutWipe signOutWipe_;
  std::shared_ptr<void> backendSubscription_;
  bool wipeFailed_ = false;
  // A stored session was restored: the student's data may be on this computer, so ending that
  // session takes the full sign-out, whether or not it was ever admitted.
  bool wipeOwed_ = false;
  std::shared_ptr<AuthCompletion> runningOperation_;
  std::uint64_t generation_ = 0;
  bool disposed_ = false;
  bool isTearingDown_ = false;
  QStringList usedCallbackCodeHashes_;
  std::optional<QString> rememberedEmail_;

  ListenerList listeners_;
};

}  // namespace lumora
