/*
 * Signs students in, restores their stored session and signs them out, publishing each step as a
 * state. Sign-in work goes through runAuthOperation, which admits one operation at a time, numbers
 * it with generation_ and limits how long its caller waits. Bodies call checkGeneration after
 * waiting, so one overtaken by a time-out, a cancel or disposal stops there instead of publishing.
 * Password, Google and restored sessions meet in completeSignIn. Leaving a session that was
 * restored from this device also wipes the local data, which wipeOwed_ keeps track of.
 */
#include "app/auth/auth_service.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTimer>

#include "app/auth/auth_error_mapping.h"
#include "app/auth/auth_timeout.h"
#include "app/auth/oauth_callback.h"
#include "app/auth/sign_out.h"
#include "app/core/log.h"
#include "app/data/local_data_wiper.h"
#include "app/data/student_features_repository.h"

namespace lumora {
namespace {

AuthError authError(const char* code) {
  return AuthError(QString::fromLatin1(code), false);
}

// A non-object, a missing key and a value that is no string all give nullopt. An empty string
// counts as present, so callers that need content test for it themselves.
std::optional<QString> jsonText(const BackendJson& object, const char* key) {
  if (!object.is_object()) {
    return std::nullopt;
  }
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    return std::nullopt;
  }
  return QString::fromStdString(it->get<std::string>());
}

bool jsonTextEquals(const BackendJson& object, const char* key, const QString& expected) {
  const auto text = jsonText(object, key);
  return text && *text == expected;
}

// A missing, null or empty time means unconfirmed; any other value counts as confirmed, without
// being parsed as a date.
bool isEmailConfirmed(const BackendUser& user) {
  if (!user.json.is_object()) {
    return false;
  }
  auto it = user.json.find("email_confirmed_at");
  if (it == user.json.end() || it->is_null()) {
    return false;
  }
  return !(it->is_string() && it->get<std::string>().empty());
}

// An account can have several providers, and the single "provider" field may name another one, so
// the provider list and the identities are searched as well.
bool isGoogleAccount(const BackendUser& user) {
  const BackendJson& json = user.json;
  if (!json.is_object()) {
    return false;
  }
  if (auto meta = json.find("app_metadata"); meta != json.end() && meta->is_object()) {
    if (jsonTextEquals(*meta, "provider", QStringLiteral("google"))) {
      return true;
    }
    if (auto providers = meta->find("providers");
        providers != meta->end() && providers->is_array()) {
      for (const auto& p : *providers) {
        if (p.is_string() && p.get<std::string>() == "google") {
          return true;
        }
      }
    }
  }
  if (auto identities = json.find("identities");
      identities != json.end() && identities->is_array()) {
    for (const auto& identity : *identities) {
      if (jsonTextEquals(identity, "provider", QStringLiteral("google"))) {
        return true;
      }
    }
  }
  return false;
}

// The password-reset request on its own client; ends `done` however it ends. The client is
// not touched after the request, so it may be destroyed while the request runs.
QCoro::Task<void> sendRecovery(BackendClient* client, QString email, QString redirectTo,
                               std::shared_ptr<AuthCompletion> done) {
  std::exception_ptr failure;
  try {
    auto sending = client->resetPasswordForEmail(email, redirectTo);
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  done->finish(failure);
}

// The implicit flow has no code verifier to remember, which suits a client that
// requestPasswordReset drops after one request. Being separate, it leaves the signed-in client's
// session alone.
std::shared_ptr<BackendClient> defaultRecoveryClient(const BackendConfig& config,
                                                     std::shared_ptr<Clock> clock) {
  BackendClientOptions options;
  options.origin = config.backendOrigin;
  options.publishableKey = config.publishableKey;
  options.flow = AuthFlow::implicit;
  options.autoRefresh = false;
  options.clock = std::move(clock);
  return std::make_shared<BackendClient>(std::move(options));
}

}  // namespace

// ---- AuthCompletion

void AuthCompletion::finish(std::exception_ptr error) {
  // Only the first call counts; a later one changes neither the error nor the callbacks.
  if (done_) {
    return;
  }
  done_ = true;
  error_ = std::move(error);
  // A callback can resume a coroutine that drops the last reference to this object, so one is held
  // here. The callbacks are moved out first, so the loop walks a list that no callback can change.
  auto keep = shared_from_this();
  std::vector<std::function<void()>> callbacks = std::move(callbacks_);
  callbacks_.clear();
  for (auto& callback : callbacks) {
    callback();
  }
}

AuthCompletion::Awaiter AuthCompletion::wait(Clock* clock, int limitMs) {
  return Awaiter{shared_from_this(), clock, limitMs};
}

// The end of the work and the time limit race to resume the coroutine, and the resumed flag lets
// only the first through. Both lambdas hold the shared Wait, because the awaiter itself may be
// gone once the coroutine has gone on.
void AuthCompletion::Awaiter::await_suspend(std::coroutine_handle<> handle) {
  wait->handle = handle;
  std::shared_ptr<Wait> w = wait;
  target->onDone([w] {
    if (w->resumed) {
      return;
    }
    w->resumed = true;
    w->timer.reset();
    w->handle.resume();
  });
  // Without a clock or with a negative limit no timer is set, and the wait lasts until finish() is
  // called.
  if (clock != nullptr && limitMs >= 0) {
    w->timer = clock->schedule(limitMs, false, [w] {
      if (w->resumed) {
        return;
      }
      w->resumed = true;
      w->timedOut = true;
      w->handle.resume();
    });
  }
}

// Gives true when the work ended in time and false when the limit passed first. The limit ends the
// wait, not the work, which runs on; a failure is rethrown only if it came in time.
QCoro::Task<bool> runWithinLimit(std::function<QCoro::Task<void>()> work, Clock* clock,
                                 int limitMs) {
  auto done = std::make_shared<AuthCompletion>();
  // The work and the completion are parameters, not captures: a coroutine copies its parameters
  // into its frame, while captures live in the lambda object, which is gone once this function
  // returns after a time-out.
  auto driving = [](std::function<QCoro::Task<void>()> w,
                    std::shared_ptr<AuthCompletion> d) -> QCoro::Task<void> {
    std::exception_ptr failure;
    try {
      auto running = w();
      co_await running;
    } catch (...) {
      failure = std::current_exception();
    }
    d->finish(failure);
  };
  { auto started = driving(std::move(work), done); }
  auto waiting = done->wait(clock, limitMs);
  const bool ended = co_await waiting;
  if (ended && done->error()) {
    std::rethrow_exception(done->error());
  }
  co_return ended;
}

// ---- construction and reading

std::shared_ptr<AuthService> AuthService::create(AuthServiceOptions options) {
  return std::shared_ptr<AuthService>(new AuthService(std::move(options)));
}

AuthService::AuthService(AuthServiceOptions options)
    : state_(auth_states::unauthenticated()),
      config_(std::move(options.config)),
      startupError_(std::move(options.startupError)),
      secureStorage_(std::move(options.secureStorage)),
      clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      urlLauncher_(options.urlLauncher ? std::move(options.urlLauncher)
                                       : std::make_shared<DesktopUrlLauncher>()),
      makeRecoveryClient_(std::move(options.makeRecoveryClient)),
      hasCachedProfile_(std::move(options.hasCachedProfile)),
      folders_(std::move(options.folders)) {
  // Afterwards either backendClient_ or startupError_ is set, not both. With a start-up error a
  // client passed in is ignored, and api_ and sessionStore_ stay null, which is why later code
  // tests these pointers.
  if (!startupError_) {
    backendClient_ = std::move(options.backendClient);
    if (!backendClient_) {
      startupError_ = authError("configuration");
    }
  }
  if (backendClient_) {
    api_ = std::make_shared<ApiClient>(backendClient_, clock_);
    sessionStore_ = std::move(options.sessionStore);
  }
  if (!makeRecoveryClient_) {
    makeRecoveryClient_ = [clock = clock_](const BackendConfig& config) {
      return defaultRecoveryClient(config, clock);
    };
  }
}

std::optional<QString> AuthService::currentAccessToken() const {
  if (!backendClient_) {
    return std::nullopt;
  }
  const auto& session = backendClient_->currentSession();
  if (!session || session->accessToken.isEmpty()) {
    return std::nullopt;
  }
  return session->accessToken;
}

ListenerId AuthService::addListener(std::function<void()> callback) {
  return listeners_.add(std::move(callback));
}

void AuthService::removeListener(ListenerId id) {
  listeners_.remove(id);
}

// States are compared by pointer: publishing the same object again is silent, but a new object
// with equal content is still announced.
void AuthService::publish(AuthStatePtr next) {
  if (disposed_ || next.get() == state_.get()) {
    return;
  }
  state_ = std::move(next);
  notifyListeners();
}

void AuthService::notifyListeners() {
  listeners_.notify();
}

// Bodies call this after a wait and before they touch shared state, since another operation, a
// cancel or disposal may have moved generation_ on in the meantime.
void AuthService::checkGeneration(std::uint64_t g) const {
  if (disposed_ || generation_ != g) {
    throw OperationSuperseded{};
  }
}

BackendClient& AuthService::requireClient() const {
  if (!backendClient_) {
    throw authError("configuration");
  }
  return *backendClient_;
}

ApiClient& AuthService::requireApi() const {
  if (!api_) {
    throw authError("configuration");
  }
  return *api_;
}

// The raised generation stops a running body at its next check, and disposed_ keeps anything it
// still publishes from taking effect.
void AuthService::disposeAuthService() {
  ++generation_;
  disposed_ = true;
  listeners_.clear();
  backendSubscription_.reset();
}

// ---- the runner

QCoro::Task<bool> AuthService::runAuthOperation(OperationBody body, bool restoring,
                                                bool profileFlow) {
  // The coroutine's own reference keeps the service alive while it is suspended; without it,
  // members could be used after the last outside owner let go. The other coroutines here do the
  // same.
  auto self = shared_from_this();
  // A refused call returns false and leaves the state as it is. After a failed wipe no new sign-in
  // starts, so another student cannot be signed in over data that is still there.
  if (runningOperation_ || isTearingDown_ || disposed_ || wipeFailed_) {
    co_return false;
  }
  if (sessionStore_) {
    sessionStore_->resumeWrites();
  }
  // The start-up error's code is published so that the user sees the reason, and the backend is
  // not called.
  if (startupError_) {
    publish(makeAuthState(AuthStatus::unauthenticated, std::nullopt, startupError_->code()));
    co_return false;
  }
  const std::uint64_t g = ++generation_;
  publish(copyAuthState(state_, restoring ? AuthStatus::restoring : AuthStatus::authenticating,
                        MessageCodeChange{}));
  auto completion = std::make_shared<AuthCompletion>();
  runningOperation_ = completion;
  {
    // Runs on by itself; the completion tells when it ends.
    auto supervising = superviseOperation(std::move(body), g, profileFlow, completion);
  }
  auto waiting = completion->wait(clock_.get(), kOperationLimitMs);
  const bool ended = co_await waiting;
  if (!ended) {
    // Raising the generation makes the late body stop at its next check. runningOperation_ stays
    // set until that body has really ended, so a retry is refused until then.
    if (generation_ == g && !disposed_) {
      ++generation_;
      publish(copyAuthState(state_, AuthStatus::admissionRetry,
                            MessageCodeChange{false, QStringLiteral("network")}));
    }
  } else if (completion->error()) {
    std::rethrow_exception(completion->error());
  }
  // The result says whether somebody is signed in, not whether the body ran through. Failures that
  // were handled do not throw; they show as the state's message code.
  co_return state_->isSignedIn();
}

QCoro::Task<void> AuthService::superviseOperation(OperationBody body, std::uint64_t g,
                                                  bool profileFlow,
                                                  std::shared_ptr<AuthCompletion> completion) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    auto running = runOperationBody(std::move(body), g, profileFlow);
    co_await running;
  } catch (...) {
    failure = std::current_exception();
  }
  // The operation is cleared before the listeners and waiters are told, so whoever wakes up can
  // start the next one at once. handleAuthCallbackLink relies on this: it waits for the end and
  // then calls runAuthOperation.
  if (runningOperation_ == completion) {
    runningOperation_.reset();
  }
  if (!disposed_) {
    notifyListeners();
  }
  completion->finish(failure);
}

QCoro::Task<void> AuthService::runOperationBody(OperationBody body, std::uint64_t g,
                                                bool profileFlow) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  bool superseded = false;
  // co_await is not allowed inside a catch handler, so the handlers only note what happened and
  // the sign-outs follow below.
  try {
    auto running = body(g);
    co_await running;
  } catch (const OperationSuperseded&) {
    superseded = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (superseded) {
    // An operation overtaken by its time limit may have reached a session; it must not stay.
    // (Cancel and disposal take care of their own.)
    if (generation_ != g && !disposed_ && !isTearingDown_) {
      auto clearing = signOutLocally();
      co_await clearing;
    }
    co_return;
  }
  std::exception_ptr handlingFailure;
  if (failure && generation_ == g && !disposed_) {
    try {
      const AuthError e = mapAuthError(failure);
      // While the Google profile is being completed, a failure such as "invalid_phone" keeps the
      // session and returns to the profile form with that code. "invalid_credentials" and
      // "invalid_callback" mean the session itself is no use, so they go the usual way.
      const bool keepProfile = profileFlow && e.code() != QLatin1String("invalid_credentials") &&
                               e.code() != QLatin1String("invalid_callback");
      // A retryable failure keeps the session: "rate_limit" leads to admissionRetry with no
      // sign-out, while "invalid_credentials" signs out and ends as unauthenticated.
      if (!e.retryable() && !keepProfile) {
        auto clearing = signOutLocally();
        co_await clearing;
      }
      // Asked again because the sign-out above waits, and a cancel or disposal may have come in
      // between.
      if (generation_ == g && !disposed_) {
        if (keepProfile) {
          const BackendClient& client = requireClient();
          publish(makeAuthState(AuthStatus::profileRequired, client.currentUser(), e.code()));
        } else {
          publish(makeAuthState(
              e.retryable() ? AuthStatus::admissionRetry : AuthStatus::unauthenticated,
              std::nullopt, e.code()));
        }
      }
    } catch (...) {
      handlingFailure = std::current_exception();
    }
  }
  // The body may have ended without noticing that it was overtaken, so a session it obtained is
  // dropped here as well.
  if (generation_ != g) {
    auto clearing = signOutLocally();
    co_await clearing;
  }
  if (handlingFailure) {
    std::rethrow_exception(handlingFailure);
  }
}

// Ends the session on this device but does not wipe the student's data; signOut() does that. Each
// step has its own try block, so a client that fails to sign out does not stop the stored session
// from being cleared.
QCoro::Task<void> AuthService::signOutLocally() {
  auto self = shared_from_this();
  if (backendClient_) {
    try {
      auto signingOut = backendClient_->signOut();
      co_await signingOut;
    } catch (...) {
    }
  }
  if (sessionStore_) {
    try {
      auto clearing = sessionStore_->clearPersistedSession();
      co_await clearing;
    } catch (...) {
    }
  }
}

// ---- sign-out

QCoro::Task<void> AuthService::signOut() {
  auto self = shared_from_this();
  auto running = signOutEndingWith(std::nullopt);
  co_await running;
}

QCoro::Task<void> AuthService::signOutEndingWith(std::optional<QString> endMessageCode) {
  auto self = shared_from_this();
  // The parts point straight at this object's fields. That holds because runSignOut is awaited
  // here, while self keeps the service alive.
  SignOutParts parts;
  parts.isTearingDown = &isTearingDown_;
  parts.wipeFailed = &wipeFailed_;
  parts.rememberedEmail = &rememberedEmail_;
  parts.usedCallbackCodeHashes = &usedCallbackCodeHashes_;
  parts.generation = &generation_;
  parts.runningOperation = [this] { return runningOperation_; };
  parts.publish = [this](AuthStatePtr next) { publish(std::move(next)); };
  parts.sessionStore = sessionStore_;
  parts.endServerSession = [this] { return endServerSession(); };
  parts.wipe = [this] { return runSignOutWipe(); };
  parts.endMessageCode = std::move(endMessageCode);
  // A call that arrives during a tear-down leaves these flags to the sign-out or cancel already
  // under way. Otherwise the debt is cleared, since the wipe is part of what starts now.
  if (!isTearingDown_) {
    offlineAdmission_ = false;
    wipeOwed_ = false;
  }
  auto running = runSignOut(std::move(parts));
  co_await running;
}

QCoro::Task<void> AuthService::endServerSession() {
  auto self = shared_from_this();
  if (!backendClient_ || !backendClient_->currentSession()) {
    co_return;
  }
  // The lambda owns a reference to the client, because the request can run on after the time
  // limit.
  std::function<QCoro::Task<void>()> ending = [client = backendClient_] {
    return client->endServerSession();
  };
  // Offline or refused: the local sign-out goes on.
  try {
    auto limited = runWithinLimit(ending, clock_.get(), kOperationLimitMs);
    if (!co_await limited) {
      logFailure(QStringLiteral("[AuthService] Server sign-out"),
                 QStringLiteral("no answer within %1 s").arg(kOperationLimitMs / 1000));
    }
  } catch (...) {
    logFailure(QStringLiteral("[AuthService] Server sign-out"),
               failureText(std::current_exception()));
  }
}

QCoro::Task<void> AuthService::runSignOutWipe() {
  auto self = shared_from_this();
  if (signOutWipe_) {
    // The function is copied so that replacing signOutWipe_ during the wait cannot destroy the one
    // being run.
    const SignOutWipe wipe = signOutWipe_;
    auto wiping = wipe();
    co_await wiping;
    co_return;
  }
  // Without known folders nothing can be deleted, so this throws rather than let the sign-out
  // count the data as wiped.
  if (!folders_) {
    throw LocalDataWipeError(QStringLiteral("no folder of the local data is known"));
  }
  auto wiper =
      std::make_shared<LocalDataWiper>(*folders_, nullptr, nullptr, secureStorage_, backendClient_);
  auto wiping = wiper->wipeLocalData();
  co_await wiping;
}

void AuthService::followBackendSignOut() {
  if (!backendClient_ || disposed_) {
    return;
  }
  // The service holds the subscription, so a strong reference in its callback would form a cycle
  // and keep the service alive for good.
  std::weak_ptr<AuthService> weak = weak_from_this();
  backendSubscription_ = backendClient_->onAuthStateChange(
      [weak](AuthChangeEvent event, const std::optional<BackendSession>&) {
        if (event != AuthChangeEvent::signedOut) {
          return;
        }
        // Not inside the client's own event delivery: the wipe signs the client out again.
        QTimer::singleShot(0, [weak] {
          // The checks are made when the timer fires, not when the event arrives, so a sign-out
          // that has already left the signed-in state does not start a second one.
          auto self = weak.lock();
          if (!self || self->disposed_ || !self->state_ || !self->state_->isSignedIn()) {
            return;
          }
          logLine(QStringLiteral("[AuthService] The session ended on the server; signing out."));
          auto signingOut = self->signOut();
          Q_UNUSED(signingOut);
        });
      });
}

// ---- completion checks

QCoro::Task<void> AuthService::completeSignIn(std::uint64_t g,
                                              std::optional<QString> expectedUserId,
                                              bool googleStep, std::optional<BackendJson> profile) {
  auto self = shared_from_this();
  checkGeneration(g);
  const BackendClient& client = requireClient();
  const std::optional<BackendUser> user = client.currentUser();
  if (!user) {
    throw authError("invalid_credentials");
  }
  if (expectedUserId && *expectedUserId != user->id) {
    throw authError("invalid_session");
  }
  if (!isEmailConfirmed(*user)) {
    throw authError("email_not_verified");
  }
  // Password sign-in passes googleStep as false and skips this call even when the account is also
  // linked to Google.
  if (isGoogleAccount(*user) && googleStep) {
    ApiClient& api = requireApi();
    BackendJson params{{"p_platform", "desktop"},
                       {"p_profile", profile ? *profile : BackendJson(nullptr)}};
    auto calling = api.callRpc("complete_student_google_auth", std::move(params));
    const BackendJson answer = co_await calling;
    checkGeneration(g);
    if (!jsonTextEquals(answer, "user_id", user->id)) {
      throw authError("invalid_callback");
    }
    const auto status = jsonText(answer, "status");
    // This is a normal end, not a failure: the session stays, and completeGoogleProfile comes back
    // through this method with the filled-in profile.
    if (status == QStringLiteral("profile_required")) {
      publish(makeAuthState(AuthStatus::profileRequired, user));
      co_return;
    }
    // A missing status differs from "ready" too, so an answer without one is refused.
    if (status != QStringLiteral("ready")) {
      throw authError("server");
    }
  }
  ApiClient& api = requireApi();
  auto loading = api.callRpc("get_student_info");
  const BackendJson student = co_await loading;
  checkGeneration(g);
  if (!jsonTextEquals(student, "id", user->id)) {
    throw authError("student_not_found");
  }
  // Pending session writes are waited for before the student is admitted, so authenticated is not
  // announced while they are still under way. The generation is checked again after this wait.
  if (sessionStore_) {
    auto settling = sessionStore_->settleSessionWrites();
    co_await settling;
  }
  checkGeneration(g);
  publish(makeAuthState(AuthStatus::authenticated, user));
}

// ---- restore and cancel

QCoro::Task<void> AuthService::restoreSession() {
  auto self = shared_from_this();
  OperationBody body = [this](std::uint64_t g) { return restoreBody(g); };
  auto running = runAuthOperation(body, true);
  co_await running;
  // The stored session was refused (or is gone): its student's data goes with it.
  if (wipeOwed_ && !disposed_ && !isTearingDown_ && state_->status == AuthStatus::unauthenticated) {
    logLine(QStringLiteral("[AuthService] The stored session was not admitted; signing out."));
    // The message code is handed along so that the reason for the refusal can still be shown when
    // the sign-out has ended.
    auto signingOut = signOutEndingWith(state_->messageCode);
    co_await signingOut;
  }
}

// Needs a client with a session; both callers test for the client first. An expired session is
// refreshed before the server checks, which would otherwise run with an outdated token.
QCoro::Task<void> AuthService::checkStoredSession(std::uint64_t g) {
  auto self = shared_from_this();
  if (backendClient_->isSessionExpired()) {
    auto refreshing = backendClient_->refreshSession();
    co_await refreshing;
  }
  checkGeneration(g);
  auto completing = completeSignIn(g);
  co_await completing;
}

QCoro::Task<void> AuthService::restoreBody(std::uint64_t g) {
  auto self = shared_from_this();
  if (!backendClient_ || !backendClient_->currentSession()) {
    // A student's database without a session: the client dropped a session it could not
    // refresh at start, or an earlier run ended one without the wipe.
    if (folders_ &&
        QFile::exists(
            QDir(folders_->documents).filePath(QString::fromLatin1(LocalDatabase::kFileName)))) {
      wipeOwed_ = true;
    }
    publish(auth_states::unauthenticated());
    co_return;
  }
  // Set before the check and left set after a success, so a later cancelSignIn still takes the
  // full sign-out with its wipe.
  wipeOwed_ = true;
  std::exception_ptr failure;
  try {
    auto checking = checkStoredSession(g);
    co_await checking;
  } catch (const OperationSuperseded&) {
    // Passed on untouched, so that the runner sees an overtaken operation and not a failure to be
    // mapped to a code.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) {
    co_return;
  }
  // Unreachable backend: the student whose profile this device keeps studies offline, and
  // the check is completed once the backend answers.
  const std::optional<BackendUser> user = backendClient_->currentUser();
  // Going on offline takes an unreachable backend, a way to ask for the cached profile and a known
  // user. Any other code, such as "server", goes to the runner as an ordinary failure.
  if (mapAuthError(failure).code() != QStringLiteral("network") || !hasCachedProfile_ || !user) {
    std::rethrow_exception(failure);
  }
  bool cached = false;
  try {
    auto checking = hasCachedProfile_(user->id);
    cached = co_await checking;
  } catch (...) {
    // A cache that cannot be read counts as no cached profile, and the original failure is the one
    // reported.
    cached = false;
  }
  checkGeneration(g);
  if (!cached) {
    std::rethrow_exception(failure);
  }
  // Marks an admission the server has not confirmed; completeOfflineAdmission does nothing without
  // this flag.
  offlineAdmission_ = true;
  logLine(QStringLiteral(
      "[AuthService] The backend is unreachable; signed in offline with the cached profile."));
  publish(makeAuthState(AuthStatus::authenticated, user));
}

// Runs beside the runner, so the student stays signed in during the check. A successful check has
// already published its state through completeSignIn.
QCoro::Task<void> AuthService::completeOfflineAdmission() {
  auto self = shared_from_this();
  if (!offlineAdmission_ || checkingAdmission_ || isTearingDown_ || disposed_ ||
      runningOperation_ || !state_->isSignedIn() || !backendClient_) {
    co_return;
  }
  checkingAdmission_ = true;
  // The current generation is borrowed, not raised: this check overtakes nobody, but a sign-in or
  // sign-out that starts meanwhile overtakes it.
  const std::uint64_t g = generation_;
  std::exception_ptr failure;
  bool superseded = false;
  try {
    auto checking = checkStoredSession(g);
    co_await checking;
  } catch (const OperationSuperseded&) {
    superseded = true;
  } catch (...) {
    failure = std::current_exception();
  }
  checkingAdmission_ = false;
  if (superseded || disposed_ || generation_ != g) {
    co_return;
  }
  if (failure && mapAuthError(failure).code() == QStringLiteral("network")) {
    co_return;  // still unreachable: the next online report tries again
  }
  offlineAdmission_ = false;
  if (failure) {
    logFailure(QStringLiteral("[AuthService] Stored session check"), failureText(failure));
    auto signingOut = signOut();
    co_await signingOut;
  }
}

QCoro::Task<void> AuthService::cancelSignIn() {
  auto self = shared_from_this();
  if (isTearingDown_) {
    co_return;
  }
  if (wipeOwed_) {
    // Leaving a restored session behind ends it: the full sign-out, not the local one.
    auto signingOut = signOut();
    co_await signingOut;
    co_return;
  }
  // The flag turns new operations away while the generation stops the running one. Both are set
  // before the first wait, so nothing can slip in between.
  isTearingDown_ = true;
  ++generation_;
  publish(auth_states::authenticating());
  std::exception_ptr failure;
  try {
    // Without the start marker callbackBody refuses a Google link that arrives after the cancel.
    if (secureStorage_) {
      auto removing = secureStorage_->remove(kStartMarkerKey);
      co_await removing;
    }
    // The running body has to end before the session is cleared; otherwise it could still bring in
    // a session afterwards.
    if (auto running = runningOperation_) {
      auto waiting = running->wait();
      co_await waiting;
    }
    auto clearing = signOutLocally();
    co_await clearing;
  } catch (...) {
    failure = std::current_exception();
  }
  // Lowered before the state is published, so that a listener may start a new sign-in straight
  // away.
  isTearingDown_ = false;
  if (failure) {
    publish(auth_states::unauthenticated());
    std::rethrow_exception(failure);
  }
  if (disposed_) {
    co_return;
  }
  publish(auth_states::unauthenticated());
}

// ---- e-mail sign-in, sign-up and password reset

QCoro::Task<FunctionAnswer> AuthService::callFunction(QString name, BackendJson body) {
  auto self = shared_from_this();
  BackendClient& client = requireClient();
  auto invoking = client.invokeFunction(name, std::move(body));
  co_return co_await invoking;
}

// Success takes a 2xx status and "ok" being true. A 200 with ok false and code "weak_password"
// still throws, and the code in the body then decides the error.
BackendJson readFunctionAnswer(int status, const BackendJson& body) {
  if (status >= 200 && status <= 299 && body.is_object() && body.contains("ok") &&
      body["ok"].is_boolean() && body["ok"].get<bool>()) {
    return body;
  }
  throw mapAuthFunctionError(status, body);
}

QCoro::Task<void> AuthService::adoptReturnedSession(BackendJson session, QString expectedUserId,
                                                    std::uint64_t g) {
  auto self = shared_from_this();
  const auto accessToken = jsonText(session, "access_token");
  const auto refreshToken = jsonText(session, "refresh_token");
  // The id in the returned session must match the one the answer named, so that tokens of a
  // different user are not adopted.
  const bool userMatches = session.is_object() && session.contains("user") &&
                           session["user"].is_object() &&
                           jsonTextEquals(session["user"], "id", expectedUserId);
  if (!accessToken || accessToken->isEmpty() || !refreshToken || refreshToken->isEmpty() ||
      !userMatches) {
    throw authError("invalid_session");
  }
  checkGeneration(g);
  BackendClient& client = requireClient();
  // Only the refresh token is used: the client exchanges it for a fresh session.
  auto setting = client.setSession(*refreshToken);
  const BackendSession adopted = co_await setting;
  checkGeneration(g);
  // Checked again after the exchange, because the session now in the client comes from the
  // server's second answer, not from the JSON tested above.
  const auto current = client.currentUser();
  if (adopted.user.id != expectedUserId || !current || current->id != expectedUserId) {
    throw authError("invalid_session");
  }
}

QCoro::Task<bool> AuthService::signInWithPassword(QString email, QString password) {
  auto self = shared_from_this();
  // The lambda captures a bare this, which is enough because runAuthOperation and the body each
  // hold a reference to the service. E-mail and password are copied, since the operation can
  // outlast the caller's wait.
  OperationBody body = [this, email, password](std::uint64_t g) {
    return signInBody(g, email, password);
  };
  auto running = runAuthOperation(body);
  co_return co_await running;
}

QCoro::Task<void> AuthService::signInBody(std::uint64_t g, QString email, QString password) {
  auto self = shared_from_this();
  const QString trimmed = email.trimmed();
  // Remembered before the call, so the address is kept even when the sign-in fails. Sign-up stores
  // it only after the server has accepted the request.
  rememberedEmail_ = trimmed;
  checkGeneration(g);
  // Called only for its exception: without a client the operation ends with "configuration" before
  // a request is built.
  requireClient();
  BackendJson request{{"email", trimmed.toStdString()},
                      {"password", password.toStdString()},
                      {"platform", "desktop"}};
  auto calling = callFunction(QStringLiteral("login"), std::move(request));
  const FunctionAnswer reply = co_await calling;
  checkGeneration(g);
  const BackendJson answer = readFunctionAnswer(reply.status, reply.body);
  const auto userId = jsonText(answer, "user_id");
  if (!userId || userId->isEmpty()) {
    throw authError("invalid_session");
  }
  auto adopting = adoptReturnedSession(answer.value("session", BackendJson()), *userId, g);
  co_await adopting;
  auto completing = completeSignIn(g, *userId, false);
  co_await completing;
}

QCoro::Task<bool> AuthService::signUpWithPassword(BackendJson profile, QString email,
                                                  QString password) {
  auto self = shared_from_this();
  OperationBody body = [this, profile, email, password](std::uint64_t g) {
    return signUpBody(g, profile, email, password);
  };
  auto running = runAuthOperation(body);
  co_return co_await running;
}

QCoro::Task<void> AuthService::signUpBody(std::uint64_t g, BackendJson profile, QString email,
                                          QString password) {
  auto self = shared_from_this();
  checkGeneration(g);
  requireClient();
  const QString trimmed = email.trimmed();
  // The profile is laid down first and the fixed fields are written over it, so a profile with its
  // own "email" or "platform" cannot replace them. A profile that is no object is left out.
  BackendJson request = profile.is_object() ? profile : BackendJson::object();
  request["email"] = trimmed.toStdString();
  request["password"] = password.toStdString();
  request["platform"] = "desktop";
  auto calling = callFunction(QStringLiteral("signup"), std::move(request));
  const FunctionAnswer reply = co_await calling;
  checkGeneration(g);
  const BackendJson answer = readFunctionAnswer(reply.status, reply.body);
  rememberedEmail_ = trimmed;
  const bool needsConfirmation = answer.contains("requires_email_confirmation") &&
                                 answer["requires_email_confirmation"].is_boolean() &&
                                 answer["requires_email_confirmation"].get<bool>();
  const bool hasSession = answer.contains("session") && !answer["session"].is_null();
  // A session is taken only if no confirmation is asked for. With requires_email_confirmation
  // true, one in the answer is ignored and the state becomes verificationRequired.
  if (!needsConfirmation && hasSession) {
    const auto id = jsonText(answer, "id");
    if (!id || id->isEmpty()) {
      throw authError("invalid_session");
    }
    auto adopting = adoptReturnedSession(answer["session"], *id, g);
    co_await adopting;
    auto completing = completeSignIn(g, *id);
    co_await completing;
    co_return;
  }
  publish(auth_states::verificationRequired());
}

// Works outside the runner: it changes no state or generation, can run beside a sign-in, and
// reports its outcome only by returning or throwing.
QCoro::Task<void> AuthService::requestPasswordReset(QString email) {
  auto self = shared_from_this();
  if (!config_) {
    throw authError("configuration");
  }
  std::shared_ptr<BackendClient> client = makeRecoveryClient_(*config_);
  auto completion = std::make_shared<AuthCompletion>();
  { auto sending = sendRecovery(client.get(), email.trimmed(), kPasswordResetUrl, completion); }
  auto waiting = completion->wait(clock_.get(), kOperationLimitMs);
  const bool ended = co_await waiting;
  // Dropped at once, even after a time-out with the request still running; sendRecovery allows for
  // that.
  client.reset();
  if (!ended) {
    throw AuthTimeoutError(kOperationLimitMs / 1000);
  }
  if (completion->error()) {
    std::rethrow_exception(completion->error());
  }
}

// ---- Google sign-in

QCoro::Task<bool> AuthService::startGoogleSignIn() {
  auto self = shared_from_this();
  OperationBody body = [this](std::uint64_t g) { return openGoogleSignInPage(g); };
  auto running = runAuthOperation(body);
  co_return co_await running;
}

QCoro::Task<void> AuthService::openGoogleSignInPage(std::uint64_t g) {
  auto self = shared_from_this();
  // The start time is stored before the browser opens, because the link may come back at any
  // moment after that and callbackBody refuses one without a marker.
  if (secureStorage_) {
    const QString startedAt = clock_->now().toLocalTime().toString(Qt::ISODateWithMs);
    auto writing = secureStorage_->write(kStartMarkerKey, startedAt);
    co_await writing;
  }
  BackendClient& client = requireClient();
  auto building = client.googleSignInUrl(kAuthCallbackUrl);
  const QUrl address = co_await building;
  checkGeneration(g);
  auto opening = urlLauncher_->openExternal(address);
  const bool opened = co_await opening;
  if (!opened) {
    throw authError("server");
  }
  checkGeneration(g);
  // The operation ends here while the user is still in the browser. The returning link starts a
  // separate one through handleAuthCallbackLink.
  publish(auth_states::awaitingGoogle());
}

QCoro::Task<bool> AuthService::handleAuthCallbackLink(QString link) {
  auto self = shared_from_this();
  // A link can arrive while another operation, such as the restore at start, is still running. Its
  // end is awaited because the runner would turn the link away, and the state tested below is
  // settled only then.
  if (auto running = runningOperation_) {
    auto waiting = running->wait();
    co_await waiting;
  }
  if (isTearingDown_ || disposed_) {
    co_return false;
  }
  // Only a Google sign-in started here, or a start with nobody signed in, expects a callback;
  // any other link could end a session without the wipe.
  const bool expected = state_->status == AuthStatus::awaitingGoogle ||
                        (state_->status == AuthStatus::unauthenticated &&
                         !(backendClient_ && backendClient_->currentSession()));
  if (!expected) {
    logLine(QStringLiteral("[AuthService] Ignored a sign-in link while no Google sign-in waits "
                           "for one (%1).")
                .arg(toString(state_->status)));
    co_return false;
  }
  QString code;
  try {
    code = parseOAuthCallback(link);
  } catch (const OAuthGuardException&) {
    publish(auth_states::invalidCallback());
    co_return false;
  }
  // The same link may be delivered twice. The second one is dropped without a message, so it does
  // not disturb what the first one achieved.
  if (usedCallbackCodeHashes_.contains(callbackCodeHash(code))) {
    co_return false;
  }
  OperationBody body = [this, code](std::uint64_t g) { return callbackBody(g, code); };
  auto running = runAuthOperation(body);
  co_return co_await running;
}

QCoro::Task<void> AuthService::callbackBody(std::uint64_t g, QString code) {
  auto self = shared_from_this();
  std::optional<QString> marker;
  if (secureStorage_) {
    auto reading = secureStorage_->read(kStartMarkerKey);
    marker = co_await reading;
  }
  // A missing marker becomes an empty text, which gives an invalid date, so a link without a
  // recorded start is refused just like one with an unreadable time.
  const QDateTime started = QDateTime::fromString(marker.value_or(QString()), Qt::ISODateWithMs);
  if (!started.isValid()) {
    throw authError("invalid_callback");
  }
  const std::int64_t elapsedMs = clock_->nowMillis() - started.toMSecsSinceEpoch();
  // A negative span means the clock was set back since the start; it is refused like one that is
  // too long. Widening to 64 bits before the multiplication keeps the product from overflowing an
  // int.
  if (elapsedMs < 0 || elapsedMs > std::int64_t{kCallbackWindowSeconds} * 1000) {
    throw authError("invalid_callback");
  }
  checkGeneration(g);
  // Recorded before the exchange, so a code is not tried twice even if the exchange fails. Only
  // the hash is kept, and the oldest entries make way once the limit is passed.
  usedCallbackCodeHashes_.append(callbackCodeHash(code));
  while (usedCallbackCodeHashes_.size() > kUsedCodeHashLimit) {
    usedCallbackCodeHashes_.removeFirst();
  }
  if (secureStorage_) {
    // The marker serves one callback only; a further link needs a new startGoogleSignIn.
    auto removing = secureStorage_->remove(kStartMarkerKey);
    co_await removing;
  }
  BackendClient& client = requireClient();
  auto exchanging = client.exchangeCodeForSession(code);
  co_await exchanging;
  checkGeneration(g);
  auto completing = completeSignIn(g);
  co_await completing;
}

QCoro::Task<bool> AuthService::completeGoogleProfile(BackendJson profile) {
  auto self = shared_from_this();
  OperationBody body = [this, profile](std::uint64_t g) {
    return completeSignIn(g, std::nullopt, true, profile);
  };
  // The last argument marks the profile flow: a correctable failure then returns to the profile
  // form with its code instead of signing the student out.
  auto running = runAuthOperation(body, false, true);
  co_return co_await running;
}

}  // namespace lumora
