/*
 * Keeps one signed-in session for the backend and sends the sign-in, RPC and function calls that
 * depend on it. Requests pass through send, which reduces a finished reply to a status, a body
 * and, when the status is 0, a failure text; its callers turn that into a result or one of the
 * error types defined here. A new session comes from grantRefresh or exchangeCodeForSession and
 * takes effect in adoptSession, which schedules the next refresh, stores the session and then
 * tells the listeners. Concurrent refreshes share one request. Many coroutines copy the shared
 * alive flag before they wait, because the client may be destroyed while they are suspended.
 */
#include "app/data/backend_client.h"

#include <QCryptographicHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <openssl/rand.h>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <stdexcept>
#include <vector>

#include "app/core/bounded_json.h"
#include "app/core/log.h"
#include "app/core/redact_secrets.h"
#include "app/data/reply_finished.h"
#include "app/data/student_profile.h"
#include "app/data/tls_trust.h"

namespace lumora {
namespace {

// A string gives its bare content without quotes, any other value its compact JSON: 42 gives "42".
// Invalid UTF-8 is replaced, where the default handler of dump would throw.
QString jsonText(const BackendJson& value) {
  if (value.is_string()) {
    return QString::fromStdString(value.get<std::string>());
  }
  return QString::fromStdString(value.dump(-1, ' ', false, BackendJson::error_handler_t::replace));
}

// A missing key and a JSON null count as the same. A value of another type still becomes text, so
// a numeric code 404 arrives as "404".
std::optional<QString> optionalText(const BackendJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  return jsonText(*it);
}

QByteArray dumpBytes(const BackendJson& value) {
  return QByteArray::fromStdString(
      value.dump(-1, ' ', false, BackendJson::error_handler_t::replace));
}

// Discarded when the bytes are not JSON or nest too deep.
BackendJson parseBytes(const QByteArray& bytes) {
  return parseBoundedJson<BackendJson>(std::string_view(bytes.constData(), bytes.size()));
}

// Resumes the awaiting coroutine when the reply has finished.
}  // namespace

// The state shared by all callers of one refresh. The caller that starts it sends the request, the
// others leave their handles in waiters. Once done is true, either session or error is set. It is
// held by shared_ptr, so it outlasts the client if the client is destroyed meanwhile.
struct BackendClient::RefreshFlight {
  bool done = false;
  std::optional<BackendSession> session;
  std::exception_ptr error;
  std::vector<std::coroutine_handle<>> waiters;

  // Resumes every caller that shares this refresh.
  void finish() {
    // done is set and the list moved out before anyone is resumed: a resumed coroutine runs its
    // own code at once, and whatever it does to this flight must not change the vector being
    // walked.
    done = true;
    auto waiting = std::move(waiters);
    waiters.clear();
    for (auto handle : waiting) {
      handle.resume();
    }
  }
};

// ---- errors

BackendClientError::BackendClientError(QString message) : message_(std::move(message)) {}

// The text is kept in a member because the caller gets a bare pointer. The pointer holds until the
// next call of what on this object or the object's end.
const char* BackendClientError::what() const noexcept {
  what_ = toString().toStdString();
  return what_.c_str();
}

BackendAuthError::BackendAuthError(QString message, int status, QString errorCode)
    : BackendClientError(std::move(message)), status_(status), errorCode_(std::move(errorCode)) {}

// The code is shown only together with a status. Status 400 with code "invalid_grant" ends in "
// (status: 400, code: invalid_grant)"; with status 0 both are left out.
QString BackendAuthError::toString() const {
  QString text = QStringLiteral("AuthApiError: ") + message();
  if (status_ != 0) {
    text += QStringLiteral(" (status: %1").arg(status_);
    if (!errorCode_.isEmpty()) {
      text += QStringLiteral(", code: ") + errorCode_;
    }
    text += QStringLiteral(")");
  }
  return text;
}

PostgrestError::PostgrestError(int status, std::optional<QString> code, QString message,
                               BackendJson details, std::optional<QString> hint)
    : BackendClientError(std::move(message)),
      status_(status),
      code_(std::move(code)),
      details_(std::move(details)),
      hint_(std::move(hint)) {}

// Absent parts are written as the word null, so the text has the same four fields in every case.
QString PostgrestError::toString() const {
  return QStringLiteral("PostgrestException(message: ") + message() + QStringLiteral(", code: ") +
         code_.value_or(QStringLiteral("null")) + QStringLiteral(", details: ") +
         (details_.is_null() ? QStringLiteral("null") : jsonText(details_)) +
         QStringLiteral(", hint: ") + hint_.value_or(QStringLiteral("null")) + QStringLiteral(")");
}

// Status 0 stands for a request that got no usable answer; details then holds the failure text
// instead of the function's answer.
FunctionError::FunctionError(int status, BackendJson details)
    : BackendClientError(status == 0
                             ? QStringLiteral("Failed to send a request to the function")
                             : QStringLiteral("The function answered with status %1").arg(status)),
      status_(status),
      details_(std::move(details)) {}

// The details are whatever the function answered, so they are redacted before the text can end up
// in a log.
QString FunctionError::toString() const {
  return QStringLiteral("FunctionException(status: %1, details: ").arg(status_) +
         redactSecrets(jsonText(details_)) + QStringLiteral(")");
}

// The prefix is the same as that of BackendClientClosed, so the two must be told apart by type and
// not by text.
QString BackendTransportError::toString() const {
  return QStringLiteral("ClientException: ") + message();
}

QString BackendClientClosed::toString() const {
  return QStringLiteral("ClientException: ") + message();
}

// ---- session

std::optional<BackendSession> BackendSession::fromJson(const BackendJson& json,
                                                       std::int64_t nowSeconds) {
  // Bytes that failed to parse arrive as a discarded value, which is not an object either, so
  // unreadable input ends here.
  if (!json.is_object()) {
    return std::nullopt;
  }
  // A missing key and a value that is not a string both give an empty text, which the checks below
  // treat as absent.
  auto text = [&](const char* key) -> QString {
    auto it = json.find(key);
    return it != json.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                               : QString();
  };
  BackendSession session;
  session.accessToken = text("access_token");
  session.refreshToken = text("refresh_token");
  // Both tokens are required: one authorizes the calls, and without the other the session could
  // not be renewed.
  if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) {
    return std::nullopt;
  }
  if (!text("token_type").isEmpty()) {
    session.tokenType = text("token_type");
  }
  // Expiry numbers are read leniently and must lie in a sane range; a session whose expiry
  // cannot be used counts as expired (it is refreshed before use).
  constexpr std::int64_t kLongestLifetime = 10LL * 366 * 24 * 3600;
  constexpr std::int64_t kLatestExpiry = 253402300799;  // 9999-12-31T23:59:59Z
  auto number = [&](const char* key) -> std::optional<std::int64_t> {
    auto it = json.find(key);
    if (it == json.end()) {
      return std::nullopt;
    }
    return firstIntOf({*it});
  };
  const std::optional<std::int64_t> expiresIn = number("expires_in");
  const std::optional<std::int64_t> expiresAt = number("expires_at");
  const bool lifetimeUsable = expiresIn && *expiresIn > 0 && *expiresIn <= kLongestLifetime;
  if (expiresIn) {
    // The clamp keeps the stored lifetime in range even when lifetimeUsable is false: -5 is kept
    // as 0.
    session.expiresIn = std::clamp<std::int64_t>(*expiresIn, 0, kLongestLifetime);
  }
  // The absolute expiry wins over the lifetime, and one out of range becomes 0, which
  // isSessionExpired reads as long past. With only a lifetime, 3600 at 1700000000 gives
  // 1700003600. A lifetime that cannot be used also gives 0, while an answer with neither number
  // is no session at all.
  if (expiresAt) {
    session.expiresAt = *expiresAt >= 0 && *expiresAt <= kLatestExpiry ? *expiresAt : 0;
  } else if (lifetimeUsable && nowSeconds >= 0 && nowSeconds <= kLatestExpiry) {
    session.expiresAt = nowSeconds + session.expiresIn;
  } else if (expiresIn) {
    session.expiresAt = 0;
  } else {
    return std::nullopt;
  }
  auto user = json.find("user");
  // The order of the tests matters: the user is const here, and operator[] on a const object must
  // not be asked for a missing key, so contains comes first.
  if (user == json.end() || !user->is_object() || !user->contains("id") ||
      !(*user)["id"].is_string() || (*user)["id"].get<std::string>().empty()) {
    return std::nullopt;
  }
  // The user object is kept whole, so that toJson can write back fields this code does not read.
  session.user.json = *user;
  session.user.id = QString::fromStdString((*user)["id"].get<std::string>());
  auto email = user->find("email");
  if (email != user->end() && email->is_string()) {
    session.user.email = QString::fromStdString(email->get<std::string>());
  }
  return session;
}

// Stored text passes the same checks as a server answer. toJson writes expires_at, so nowSeconds
// only counts for text that lacks it.
std::optional<BackendSession> BackendSession::fromText(const QString& text,
                                                       std::int64_t nowSeconds) {
  return fromJson(parseBytes(text.toUtf8()), nowSeconds);
}

// Uses the keys that fromJson reads. Because expires_at is absolute, a session restored hours
// later keeps its real end and does not gain a new lifetime from expires_in.
BackendJson BackendSession::toJson() const {
  return BackendJson{{"access_token", accessToken.toStdString()},
                     {"token_type", tokenType.toStdString()},
                     {"expires_in", expiresIn},
                     {"expires_at", expiresAt},
                     {"refresh_token", refreshToken.toStdString()},
                     {"user", user.json}};
}

QString BackendSession::toText() const {
  return QString::fromUtf8(dumpBytes(toJson()));
}

// ---- client

BackendClient::BackendClient(BackendClientOptions options)
    : options_(std::move(options)), network_(std::make_unique<QNetworkAccessManager>()) {
  if (!options_.clock) {
    options_.clock = std::make_shared<SystemClock>();
  }
  // The request paths begin with a slash, so all trailing slashes go; otherwise the joined address
  // would contain two in a row.
  while (options_.origin.endsWith(QLatin1Char('/'))) {
    options_.origin.chop(1);
  }
  ssl_ = trustedSslConfiguration(options_.extraCaFile, QStringLiteral("BackendClient"));
}

// The alive flag is cleared before the replies are aborted, because abort emits finished and may
// resume waiting coroutines while this destructor still runs; they must already find it false.
// network_ is a member and still exists at that point.
BackendClient::~BackendClient() {
  *alive_ = false;
  refreshTimer_.reset();
  // Running requests end now; their coroutines see the closed client and stop.
  const auto replies = network_->findChildren<QNetworkReply*>();
  for (QNetworkReply* reply : replies) {
    reply->abort();
  }
}

std::int64_t BackendClient::nowSeconds() const {
  return options_.clock->nowMillis() / 1000;
}

std::optional<BackendUser> BackendClient::currentUser() const {
  if (!session_) {
    return std::nullopt;
  }
  return session_->user;
}

// The session counts as expired kRefreshMarginSeconds before its real end, so a token does not run
// out on the way to the server. Without a session the result is false, so false does not mean that
// someone is signed in.
bool BackendClient::isSessionExpired() const {
  return session_ && nowSeconds() + kRefreshMarginSeconds >= session_->expiresAt;
}

// Keys and values are percent-encoded one by one, so a value that holds separators stays one
// value: "a&b=c" becomes "a%26b%3Dc". The path is taken as it stands, and callers must encode
// variable parts of it themselves.
QUrl BackendClient::endpoint(const QString& path, const QueryItems& query) const {
  QString text;
  for (const auto& [key, value] : query) {
    if (!text.isEmpty()) {
      text += QLatin1Char('&');
    }
    text += QString::fromLatin1(QUrl::toPercentEncoding(key)) + QLatin1Char('=') +
            QString::fromLatin1(QUrl::toPercentEncoding(value));
  }
  QUrl url(options_.origin + path, QUrl::StrictMode);
  if (!text.isEmpty()) {
    url.setQuery(text, QUrl::StrictMode);
  }
  return url;
}

// Gives every HTTP status back to the caller, error statuses included; status 0 means that there
// was no usable answer and failure says why. Once the client is gone it throws
// BackendClientClosed. The arguments are taken by value because the coroutine outlives the
// caller's temporaries.
QCoro::Task<BackendClient::HttpAnswer> BackendClient::send(
    QByteArray verb, QUrl url, std::optional<BackendJson> body,
    QList<QPair<QByteArray, QByteArray>> headers, bool withSession) {
  auto alive = alive_;
  QNetworkRequest request(url);
  // Without a session, or when the caller does not want it used, the publishable key also serves
  // as the bearer token.
  const QString bearer = withSession && session_ ? session_->accessToken : options_.publishableKey;
  request.setRawHeader("apikey", options_.publishableKey.toUtf8());
  request.setRawHeader("Authorization", "Bearer " + bearer.toUtf8());
  request.setRawHeader("Accept", "application/json");
  if (body) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  }
  // Set after the defaults, so a caller's header replaces a default one of the same name.
  for (const auto& [name, value] : headers) {
    request.setRawHeader(name, value);
  }
  request.setSslConfiguration(ssl_);
  request.setTransferTimeout(kTransferTimeoutMs);
  // Redirects are not followed: a 3xx comes back as its status, and the bearer token is not
  // carried on to another address.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);

  const bool bodiless = !body && verb != "GET";
  if (bodiless) {
    // Said outright: without a length, a server may wait for a body until the connection ends.
    request.setHeader(QNetworkRequest::ContentLengthHeader, 0);
  }
  // Three cases: a JSON body, an empty body for a verb other than GET, and no body argument for a
  // GET.
  QNetworkReply* reply = body       ? network_->sendCustomRequest(request, verb, dumpBytes(*body))
                         : bodiless ? network_->sendCustomRequest(request, verb, QByteArray())
                                    : network_->sendCustomRequest(request, verb);
  limitReplySize(reply, kMaxAnswerBytes);
  ReplyFinished finished{reply};
  co_await finished;
  HttpAnswer answer;
  // Without an HTTP answer the attribute is an invalid variant, and toInt turns it into 0.
  answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // One byte more than the limit is read, so that a body over the limit shows in the size check
  // below instead of looking complete.
  answer.body = reply->read(kMaxAnswerBytes + 1);
  // An answer that is too large is reported like a failed connection, so no caller parses a
  // cut-off body. The shift turns bytes into MiB: 8388608 >> 20 is 8.
  if (replyTooLarge(reply) || answer.body.size() > kMaxAnswerBytes) {
    answer.status = 0;
    answer.body.clear();
    answer.failure = QStringLiteral("The answer is larger than %1 MiB").arg(kMaxAnswerBytes >> 20);
  } else if (answer.status == 0) {
    answer.failure = redactSecrets(reply->errorString());
  }
  // Deleted later and not at once, because this coroutine may be running inside the reply's own
  // finished signal.
  reply->deleteLater();
  // Checked before control returns to the caller, which may go on to use the client's members.
  if (!*alive) {
    throw BackendClientClosed();
  }
  co_return answer;
}

// The first non-empty field in each list wins, so the order of the keys is the order of
// preference. {"error": "invalid_grant", "error_description": "Bad code"} gives the message "Bad
// code" and the code "invalid_grant".
BackendAuthError BackendClient::authErrorFrom(const HttpAnswer& answer) const {
  const BackendJson body = parseBytes(answer.body);
  QString message;
  QString code;
  if (body.is_object()) {
    for (const char* key : {"msg", "error_description", "error", "message"}) {
      if (auto text = optionalText(body, key); text && !text->isEmpty()) {
        message = *text;
        break;
      }
    }
    for (const char* key : {"error_code", "error"}) {
      if (auto text = optionalText(body, key); text && !text->isEmpty()) {
        code = *text;
        break;
      }
    }
  }
  // Reached when the body is not a JSON object, such as an HTML error page, or has none of the
  // message fields.
  if (message.isEmpty()) {
    message =
        QStringLiteral("The authentication service answered with status %1").arg(answer.status);
  }
  return BackendAuthError(redactSecrets(message), answer.status, redactSecrets(code));
}

// Walks a copy, because a listener may add or remove listeners while it runs. The count check
// skips one that an earlier listener removed in the same round; one added during the round first
// hears the next event.
void BackendClient::emitEvent(AuthChangeEvent event) {
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) {
    if (listeners_.count(id)) {
      listener(event, session_);
    }
  }
}

// The listener stays registered as long as the returned handle is kept. The handle holds a null
// pointer, yet its deleter still runs when the last copy goes. A handle that outlives the client
// finds the flag false or gone and leaves listeners_ alone.
std::shared_ptr<void> BackendClient::onAuthStateChange(AuthListener listener) {
  const int id = ++nextListener_;
  listeners_.emplace(id, std::move(listener));
  std::weak_ptr<bool> alive = alive_;
  return std::shared_ptr<void>(nullptr, [this, id, alive](void*) {
    if (auto a = alive.lock(); a && *a) {
      listeners_.erase(id);
    }
  });
}

// Drops the earlier timer first, so at most one refresh is pending.
void BackendClient::scheduleRefresh(std::int64_t delayMs) {
  refreshTimer_.reset();
  if (!options_.autoRefresh || !session_) {
    return;
  }
  // A refresh already overdue has a negative delay and runs with delay 0. A delay beyond the int
  // range, about 24.8 days, is cut to it, which only makes the refresh come early.
  const int ms =
      static_cast<int>(std::clamp<std::int64_t>(delayMs, 0, std::numeric_limits<int>::max()));
  refreshTimer_ = options_.clock->schedule(ms, false, [this] {
    // A QCoro task starts at once and runs on after its handle is dropped. Nobody waits for this
    // one, so autoRefresh has to deal with failures itself.
    auto running = autoRefresh();
    Q_UNUSED(running);
  });
}

void BackendClient::scheduleRefreshForSession() {
  if (!session_) {
    refreshTimer_.reset();
    return;
  }
  // Due kRefreshMarginSeconds before the expiry, the same moment at which isSessionExpired turns
  // true. An expiry of 0 gives a time long past and so a refresh without delay.
  const std::int64_t due = (session_->expiresAt - kRefreshMarginSeconds) * 1000;
  scheduleRefresh(due - options_.clock->nowMillis());
}

// Only a transport failure leads to another try after kRefreshRetryMs; the session stays in place
// until then. After a success adoptSession has already set the next timer.
QCoro::Task<void> BackendClient::autoRefresh() {
  auto alive = alive_;
  try {
    auto refreshing = refreshSession();
    co_await refreshing;
  } catch (const BackendTransportError& error) {
    if (*alive) {
      logFailure(QStringLiteral("[BackendClient] session refresh"), error.toString());
      scheduleRefresh(kRefreshRetryMs);
    }
  } catch (const std::exception&) {
    // A refusal ended the session; a closed client has nothing left to do.
  }
}

// The session counts in memory before it is written, and a failed write does not undo it.
// Listeners hear of it last, when the write has ended either way.
QCoro::Task<void> BackendClient::adoptSession(BackendSession session, AuthChangeEvent event) {
  auto alive = alive_;
  session_ = session;
  scheduleRefreshForSession();
  if (options_.sessionStorage) {
    try {
      auto writing = options_.sessionStorage->writeSession(session.toText());
      co_await writing;
    } catch (const std::exception& error) {
      // The store remembers the failure; sign-in checks it before it counts.
      logFailure(QStringLiteral("[BackendClient] session write"), QString::fromUtf8(error.what()));
    }
    // The client may have been destroyed during the write, so no member may be touched before this
    // check.
    if (!*alive) {
      throw BackendClientClosed();
    }
  }
  emitEvent(event);
}

// Ends the session after the server refused to renew it. A failed delete is only logged, while
// signOut passes such a failure on to its caller.
QCoro::Task<void> BackendClient::endSession() {
  auto alive = alive_;
  session_.reset();
  refreshTimer_.reset();
  if (options_.sessionStorage) {
    try {
      auto deleting = options_.sessionStorage->deleteSession();
      co_await deleting;
    } catch (const std::exception& error) {
      logFailure(QStringLiteral("[BackendClient] session delete"), QString::fromUtf8(error.what()));
    }
    if (!*alive) {
      throw BackendClientClosed();
    }
  }
  emitEvent(AuthChangeEvent::signedOut);
}

// Restores the stored session at start. A session that is still valid is taken over without an
// event; only a refresh or its refusal tells the listeners.
QCoro::Task<void> BackendClient::initialize() {
  auto alive = alive_;
  if (!options_.sessionStorage) {
    co_return;
  }
  auto reading = options_.sessionStorage->readSession();
  const std::optional<QString> text = co_await reading;
  if (!*alive) {
    throw BackendClientClosed();
  }
  if (!text) {
    co_return;
  }
  auto restored = BackendSession::fromText(*text, nowSeconds());
  // Text that does not make a session is deleted, so the next start does not meet it again.
  if (!restored) {
    auto deleting = options_.sessionStorage->deleteSession();
    co_await deleting;
    co_return;
  }
  // Set before any refresh is tried, so a start without a network keeps the user signed in with
  // the old session.
  session_ = std::move(restored);
  if (!options_.autoRefresh) {
    co_return;
  }
  if (isSessionExpired()) {
    try {
      auto refreshing = refreshSession();
      co_await refreshing;
    } catch (const BackendTransportError& error) {
      if (*alive) {
        logFailure(QStringLiteral("[BackendClient] session refresh"), error.toString());
        scheduleRefresh(kRefreshRetryMs);
      }
    } catch (const BackendAuthError&) {
      // Refused: the session has ended.
    }
  } else {
    scheduleRefreshForSession();
  }
}

// Sorts the answers to a refresh token. A 2xx with a session is adopted; no answer, a 5xx or an
// unreadable session becomes a BackendTransportError and leaves the current session alone; any
// other status is a refusal and becomes a BackendAuthError.
QCoro::Task<BackendSession> BackendClient::grantRefresh(QString refreshToken, bool endOnRefusal,
                                                        AuthChangeEvent event) {
  auto alive = alive_;
  QueryItems query;
  query.append({QStringLiteral("grant_type"), QStringLiteral("refresh_token")});
  // Sent without the session, since the access token may have expired, which is the usual reason
  // for being here.
  auto sending = send("POST", endpoint(QStringLiteral("/auth/v1/token"), query),
                      BackendJson{{"refresh_token", refreshToken.toStdString()}}, {}, false);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  if (answer.status >= 200 && answer.status < 300) {
    auto session = BackendSession::fromJson(parseBytes(answer.body), nowSeconds());
    if (!session) {
      throw BackendTransportError(QStringLiteral("The session answer is not a session"));
    }
    auto adopting = adoptSession(*session, event);
    co_await adopting;
    co_return *session;
  }
  const BackendAuthError error = authErrorFrom(answer);
  // A 5xx is trouble on the server's side and no verdict on the token: a 503 must not sign the
  // user out.
  if (answer.status >= 500) {
    throw BackendTransportError(error.message());
  }
  // The tokens are compared because another sign-in may have replaced the session during the
  // request. Refusing the old token must not end the new session.
  if (endOnRefusal && session_ && session_->refreshToken == refreshToken) {
    auto ending = endSession();
    co_await ending;
  }
  Q_UNUSED(alive);
  throw error;
}

// The first caller sends the request; callers that come while it runs wait and get the same
// session or the same exception. Thus one refresh token is not sent twice at the same time.
QCoro::Task<BackendSession> BackendClient::refreshSession() {
  if (refreshing_) {
    struct Waiting {
      std::shared_ptr<RefreshFlight> flight;
      bool await_ready() const noexcept { return flight->done; }
      void await_suspend(std::coroutine_handle<> handle) { flight->waiters.push_back(handle); }
      void await_resume() const noexcept {}
    };
    auto flight = refreshing_;
    Waiting waiting{flight};
    co_await waiting;
    if (flight->error) {
      std::rethrow_exception(flight->error);
    }
    BackendSession shared = *flight->session;  // QCoro moves from a named lvalue
    co_return shared;
  }
  if (!session_) {
    throw BackendAuthError(QStringLiteral("Auth session missing!"));
  }
  auto flight = std::make_shared<RefreshFlight>();
  // Registered before the first wait, so a call made while the request runs joins this flight.
  refreshing_ = flight;
  auto alive = alive_;
  try {
    auto granting = grantRefresh(session_->refreshToken, true, AuthChangeEvent::tokenRefreshed);
    flight->session = co_await granting;
  } catch (...) {
    flight->error = std::current_exception();
  }
  // Cleared before the waiters are resumed, so that one of them asking again starts a new refresh
  // instead of getting this finished result. The flag comes first because refreshing_ is a member.
  if (*alive && refreshing_ == flight) {
    refreshing_.reset();
  }
  // Works on the local pointer alone, so the waiters are resumed even when the client has been
  // destroyed.
  flight->finish();
  if (flight->error) {
    std::rethrow_exception(flight->error);
  }
  BackendSession refreshed = *flight->session;
  co_return refreshed;
}

// Signs in with a refresh token from outside. A refused token leaves the session that is in place
// now as it was.
QCoro::Task<BackendSession> BackendClient::setSession(QString refreshToken) {
  if (refreshToken.isEmpty()) {
    throw BackendAuthError(QStringLiteral("Auth session missing!"));
  }
  auto granting = grantRefresh(refreshToken, false, AuthChangeEvent::signedIn);
  co_return co_await granting;
}

// Signs out on this device only. endServerSession needs the session, so it has to be called before
// this. Both deletions are tried even if the first fails, the listeners are told in either case,
// and the first failure is thrown at the end.
QCoro::Task<void> BackendClient::signOut() {
  auto alive = alive_;
  std::exception_ptr failure;
  session_.reset();
  refreshTimer_.reset();
  if (options_.itemStorage) {
    try {
      auto removing = options_.itemStorage->remove(kCodeVerifierKey);
      co_await removing;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!*alive) {
      throw BackendClientClosed();
    }
  }
  if (options_.sessionStorage) {
    try {
      auto deleting = options_.sessionStorage->deleteSession();
      co_await deleting;
    } catch (...) {
      // An earlier failure is kept, so the caller sees the first one.
      if (!failure)
        failure = std::current_exception();
    }
    if (!*alive) {
      throw BackendClientClosed();
    }
  }
  emitEvent(AuthChangeEvent::signedOut);
  if (failure) {
    std::rethrow_exception(failure);
  }
}

QString BackendClient::newCodeVerifier() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~";
  constexpr int kSize = sizeof(kAlphabet) - 1;  // 66
  // 256 % 66 is 58, so the limit is 198 and bytes from 198 to 255 are dropped. Kept, they would
  // make the first 58 characters more likely than the rest. Byte 70 gives index 4, the letter E.
  constexpr int kLimit = 256 - (256 % kSize);   // unbiased bytes are below this
  QString verifier;
  // One round of 64 bytes yields about 50 usable characters on average, so a second round is
  // common.
  while (verifier.size() < 56) {
    unsigned char bytes[64];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
      throw BackendAuthError(QStringLiteral("The secure random source failed"));
    }
    for (unsigned char b : bytes) {
      if (b < kLimit && verifier.size() < 56) {
        verifier += QLatin1Char(kAlphabet[b % kSize]);
      }
    }
  }
  return verifier;
}

// Hashes the verifier's text. The 32 digest bytes become 43 URL-safe characters once the padding
// is left out.
QString BackendClient::codeChallenge(const QString& verifier) {
  const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(
      digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The verifier must be stored before the flow starts, because exchangeCodeForSession reads it back
// when the code arrives. All flows share one key, so a new flow takes the place of an earlier one.
QCoro::Task<QString> BackendClient::storeNewVerifier() {
  if (!options_.itemStorage) {
    throw BackendAuthError(QStringLiteral("No storage for the PKCE code verifier"));
  }
  const QString verifier = newCodeVerifier();
  auto storing = options_.itemStorage->set(kCodeVerifierKey, verifier);
  co_await storing;
  co_return verifier;
}

// Only builds the address to open and sends nothing itself. In the PKCE flow the address carries
// the challenge, while the verifier stays in the storage.
QCoro::Task<QUrl> BackendClient::googleSignInUrl(QString redirectTo) {
  QueryItems query;
  query.append({QStringLiteral("provider"), QStringLiteral("google")});
  query.append({QStringLiteral("redirect_to"), redirectTo});
  if (options_.flow == AuthFlow::pkce) {
    auto storing = storeNewVerifier();
    const QString verifier = co_await storing;
    query.append({QStringLiteral("flow_type"), QStringLiteral("pkce")});
    query.append({QStringLiteral("code_challenge"), codeChallenge(verifier)});
    query.append({QStringLiteral("code_challenge_method"), QStringLiteral("s256")});
  }
  co_return endpoint(QStringLiteral("/auth/v1/authorize"), query);
}

QCoro::Task<BackendSession> BackendClient::exchangeCodeForSession(QString authCode) {
  auto alive = alive_;
  if (!options_.itemStorage) {
    throw BackendAuthError(QStringLiteral("PKCE code verifier not found in storage"));
  }
  auto reading = options_.itemStorage->get(kCodeVerifierKey);
  const std::optional<QString> verifier = co_await reading;
  if (!*alive) {
    throw BackendClientClosed();
  }
  if (!verifier || verifier->isEmpty()) {
    throw BackendAuthError(QStringLiteral("PKCE code verifier not found in storage"));
  }
  QueryItems query;
  query.append({QStringLiteral("grant_type"), QStringLiteral("pkce")});
  auto sending = send("POST", endpoint(QStringLiteral("/auth/v1/token"), query),
                      BackendJson{{"auth_code", authCode.toStdString()},
                                  {"code_verifier", verifier->toStdString()}},
                      {}, false);
  const HttpAnswer answer = co_await sending;
  // Without an answer the verifier is still stored, so the same code can be tried again.
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  // Any answer, a refusal included, uses the verifier up, which is why it is removed before the
  // status is looked at.
  auto removing = options_.itemStorage->remove(kCodeVerifierKey);
  co_await removing;
  if (!*alive) {
    throw BackendClientClosed();
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw authErrorFrom(answer);
  }
  auto session = BackendSession::fromJson(parseBytes(answer.body), nowSeconds());
  if (!session) {
    throw BackendTransportError(QStringLiteral("The session answer is not a session"));
  }
  auto adopting = adoptSession(*session, AuthChangeEvent::signedIn);
  co_await adopting;
  co_return *session;
}

QCoro::Task<void> BackendClient::resetPasswordForEmail(QString email, QString redirectTo) {
  BackendJson body{{"email", email.toStdString()}};
  // The request carries only the challenge; the verifier waits in the storage for
  // exchangeCodeForSession.
  if (options_.flow == AuthFlow::pkce) {
    auto storing = storeNewVerifier();
    const QString verifier = co_await storing;
    body["code_challenge"] = codeChallenge(verifier).toStdString();
    body["code_challenge_method"] = "s256";
  }
  QueryItems query;
  if (!redirectTo.isEmpty()) {
    query.append({QStringLiteral("redirect_to"), redirectTo});
  }
  auto sending = send("POST", endpoint(QStringLiteral("/auth/v1/recover"), query), body, {}, false);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw authErrorFrom(answer);
  }
}

// Ends the session on the server only: session_ and the stored copy remain until signOut. The
// token is renewed first, since the server would not accept an expired one.
QCoro::Task<void> BackendClient::endServerSession() {
  if (!session_) {
    co_return;
  }
  auto refreshing = ensureFreshSession();
  co_await refreshing;
  if (!session_) {
    co_return;  // the refresh was refused: the session has ended already
  }
  auto sending = send("POST", endpoint(QStringLiteral("/auth/v1/logout"), {{"scope", "local"}}),
                      std::nullopt, {}, true);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw authErrorFrom(answer);
  }
}

// Asks the server for the user and returns the answer without changing session_. Unlike rpc it
// does not renew an expiring session first.
QCoro::Task<BackendUser> BackendClient::fetchUser() {
  if (!session_) {
    throw BackendAuthError(QStringLiteral("Auth session missing!"));
  }
  auto sending = send("GET", endpoint(QStringLiteral("/auth/v1/user")), std::nullopt, {}, true);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw authErrorFrom(answer);
  }
  const BackendJson json = parseBytes(answer.body);
  // The id is the one field a user must have; the email is taken when present.
  if (!json.is_object() || !json.contains("id") || !json["id"].is_string()) {
    throw BackendTransportError(QStringLiteral("The user answer is not a user"));
  }
  BackendUser user;
  user.json = json;
  user.id = QString::fromStdString(json["id"].get<std::string>());
  if (auto email = optionalText(json, "email")) {
    user.email = *email;
  }
  co_return user;
}

// Renews an expiring session before a call and throws neither a refusal nor a transport failure.
// The session may be gone afterwards, so a caller that needs one has to check again. With
// autoRefresh off it does nothing, even for an expired session.
QCoro::Task<void> BackendClient::ensureFreshSession() {
  if (!options_.autoRefresh || !isSessionExpired()) {
    co_return;
  }
  try {
    auto refreshing = refreshSession();
    co_await refreshing;
  } catch (const BackendAuthError&) {
    // The session has ended; the call goes out without one.
  } catch (const BackendTransportError&) {
    // The call itself will tell.
  }
}

// Calls a database function by name. An error object from the server becomes a PostgrestError; a
// failed connection or an answer that makes no sense becomes a BackendTransportError.
QCoro::Task<BackendJson> BackendClient::rpc(QString name, BackendJson params, QString schema) {
  if (!params.is_object()) {
    throw BackendTransportError(QStringLiteral("The parameters must be a JSON object"));
  }
  auto refreshing = ensureFreshSession();
  co_await refreshing;
  QList<QPair<QByteArray, QByteArray>> headers;
  // The public schema needs no header; any other is named for both the request and the answer.
  if (!schema.isEmpty() && schema != QStringLiteral("public")) {
    headers.append({"Content-Profile", schema.toUtf8()});
    headers.append({"Accept-Profile", schema.toUtf8()});
  }
  // The name is encoded, so a slash in it becomes %2F and cannot change the path.
  const QString path =
      QStringLiteral("/rest/v1/rpc/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
  auto sending =
      send("POST", QUrl(options_.origin + path, QUrl::StrictMode), params, headers, true);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw BackendTransportError(answer.failure);
  }
  if (answer.status >= 200 && answer.status < 300) {
    // A function that returns nothing answers with 204 or a blank body, which would not parse as
    // JSON; both give a JSON null.
    if (answer.status == 204 || answer.body.trimmed().isEmpty()) {
      co_return BackendJson(nullptr);
    }
    BackendJson result = parseBytes(answer.body);
    if (result.is_discarded()) {
      throw BackendTransportError(QStringLiteral("The answer of RPC %1 is not JSON").arg(name));
    }
    co_return result;
  }
  const BackendJson error = parseBytes(answer.body);
  // An error status without a code or message, such as a gateway's error page, does not come from
  // the database function, so it is reported as a transport failure.
  if (!error.is_object() || !(error.contains("code") || error.contains("message"))) {
    throw BackendTransportError(QStringLiteral("RPC %1 answered status %2 without an error object")
                                    .arg(name)
                                    .arg(answer.status));
  }
  // Kept as JSON because the details need not be a string.
  BackendJson details = error.contains("details") ? error["details"] : BackendJson(nullptr);
  throw PostgrestError(answer.status, optionalText(error, "code"),
                       redactSecrets(optionalText(error, "message").value_or(QString())),
                       std::move(details), optionalText(error, "hint"));
}

// Every failed request ends in a FunctionError here, a lost connection too, with status 0; rpc
// throws a BackendTransportError for that.
QCoro::Task<FunctionAnswer> BackendClient::invokeFunction(QString name, BackendJson body) {
  auto refreshing = ensureFreshSession();
  co_await refreshing;
  const QString path =
      QStringLiteral("/functions/v1/") + QString::fromUtf8(QUrl::toPercentEncoding(name));
  auto sending = send("POST", QUrl(options_.origin + path, QUrl::StrictMode), body, {}, true);
  const HttpAnswer answer = co_await sending;
  if (answer.status == 0) {
    throw FunctionError(0, BackendJson(answer.failure.toStdString()));
  }
  BackendJson decoded = parseBytes(answer.body);
  // A function may answer in plain text; a body that is not JSON is passed on as one JSON string.
  if (decoded.is_discarded()) {
    decoded = BackendJson(answer.body.toStdString());
  }
  if (answer.status < 200 || answer.status >= 300) {
    throw FunctionError(answer.status, std::move(decoded));
  }
  co_return FunctionAnswer{answer.status, std::move(decoded)};
}

}  // namespace lumora
