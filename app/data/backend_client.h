#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/core/clock.h"
#include "lumora/build_config.h"

class QNetworkAccessManager;

namespace lumora {

using BackendJson = nlohmann::ordered_json;

// Errors of the backend client itself. They are not AppExceptions: ApiClient maps them.
// Messages never hold a token; texts from the server pass redactSecrets.
class BackendClientError : public std::exception {
 public:
  explicit BackendClientError(QString message);
  const QString& message() const { return message_; }
  // The error's text form, shown as the cause of a mapped exception.
  virtual QString toString() const = 0;
  const char* what() const noexcept override;

 private:
  QString message_;
  mutable std::string what_;
};

// The authentication service refused a request (status 4xx/5xx), or no session or code
// verifier was there to make it.
class BackendAuthError : public BackendClientError {
 public:
  BackendAuthError(QString message, int status = 0, QString errorCode = {});
  int status() const { return status_; }
  const QString& errorCode() const { return errorCode_; }
  QString toString() const override;

 private:
  int status_;
  QString errorCode_;
};

// An error object of the database interface: code, message, details and hint.
class PostgrestError : public BackendClientError {
 public:
  PostgrestError(int status, std::optional<QString> code, QString message, BackendJson details,
                 std::optional<QString> hint);
  int status() const { return status_; }
  const std::optional<QString>& code() const { return code_; }
  const BackendJson& details() const { return details_; }
  const std::optional<QString>& hint() const { return hint_; }
  QString toString() const override;

 private:
  int status_;
  std::optional<QString> code_;
  BackendJson details_;
  std::optional<QString> hint_;
};

// A server function answered outside 2xx (its status, the body as details), or not at all
// (status 0, the failure as details).
class FunctionError : public BackendClientError {
 public:
  FunctionError(int status, BackendJson details);
  int status() const { return status_; }
  const BackendJson& details() const { return details_; }
  QString toString() const override;

 private:
  int status_;
  BackendJson details_;
};

// No usable answer: connection, DNS, TLS or time-out failures and malformed answers.
class BackendTransportError : public BackendClientError {
 public:
  using BackendClientError::BackendClientError;
  QString toString() const override;
};

// The client was destroyed while the request was running.
class BackendClientClosed : public BackendClientError {
 public:
  BackendClientClosed() : BackendClientError(QStringLiteral("the backend client was closed")) {}
  QString toString() const override;
};

struct BackendUser {
  QString id;
  QString email;
  BackendJson json;  // the whole user record as the service sent it
};

// A sign-in session; its text form is the JSON object of the authentication service.
struct BackendSession {
  QString accessToken;
  QString tokenType = QStringLiteral("bearer");
  std::int64_t expiresIn = 0;
  std::int64_t expiresAt = 0;  // unix seconds
  QString refreshToken;
  BackendUser user;

  // Nothing when a required member is missing; `nowSeconds` fills a missing expires_at. An
  // expiry out of its sane range gives an expired session (expiresAt 0).
  static std::optional<BackendSession> fromJson(const BackendJson& json, std::int64_t nowSeconds);
  static std::optional<BackendSession> fromText(const QString& text, std::int64_t nowSeconds);
  BackendJson toJson() const;
  QString toText() const;
};

// Where the client keeps its session (SessionStore in the app).
class BackendSessionStorage {
 public:
  virtual ~BackendSessionStorage() = default;
  virtual QCoro::Task<bool> hasStoredSession() = 0;
  virtual QCoro::Task<std::optional<QString>> readSession() = 0;
  virtual QCoro::Task<void> writeSession(QString text) = 0;
  virtual QCoro::Task<void> deleteSession() = 0;
};

// Where the client keeps small items such as its PKCE code verifier (PkceStore in the app).
class BackendItemStorage {
 public:
  virtual ~BackendItemStorage() = default;
  virtual QCoro::Task<std::optional<QString>> get(QString key) = 0;
  virtual QCoro::Task<void> set(QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
};

enum class AuthFlow { pkce, implicit };
enum class AuthChangeEvent { signedIn, tokenRefreshed, signedOut };

struct BackendClientOptions {
  QString origin;
  QString publishableKey;
  AuthFlow flow = AuthFlow::pkce;
  std::shared_ptr<BackendSessionStorage> sessionStorage;  // none: the session lives in memory
  std::shared_ptr<BackendItemStorage> itemStorage;        // needed by the PKCE flow
  bool autoRefresh = true;
  std::shared_ptr<Clock> clock;  // the system clock when none
  // A PEM file of certificates trusted in addition to the system's (empty: none).
  QString extraCaFile = QString::fromUtf8(build::kExtraCaFile);
};

struct FunctionAnswer {
  int status = 0;
  BackendJson body;  // decoded JSON, or the text when the answer is not JSON
};

// Our client of the hosted backend over Qt Network: authentication with persisted sessions,
// automatic refresh, remote procedures and server functions. Sessions are never read from
// incoming links. Runs on the thread that created it (an event loop is needed).
class BackendClient {
 public:
  static constexpr int kRefreshMarginSeconds = 60;
  static constexpr int kRefreshRetryMs = 10'000;
  static constexpr int kTransferTimeoutMs = 30'000;
  static constexpr qint64 kMaxAnswerBytes = 16LL << 20;  // larger answers are refused
  // The item key of the PKCE code verifier.
  static inline const QString kCodeVerifierKey = QStringLiteral("code-verifier");

  explicit BackendClient(BackendClientOptions options);
  ~BackendClient();
  BackendClient(const BackendClient&) = delete;
  BackendClient& operator=(const BackendClient&) = delete;

  // Restores the stored session; refreshes it when it is within the refresh margin.
  // Read failures of the session storage reach the caller.
  QCoro::Task<void> initialize();

  const std::optional<BackendSession>& currentSession() const { return session_; }
  std::optional<BackendUser> currentUser() const;
  // True when the session's access token expires within the refresh margin.
  bool isSessionExpired() const;

  // Refreshes the current session (one request at a time; concurrent callers share it).
  // A refusal (4xx) ends the session with a signed-out event; a transport failure keeps it.
  QCoro::Task<BackendSession> refreshSession();
  // Exchanges `refreshToken` for a fresh session and adopts it.
  QCoro::Task<BackendSession> setSession(QString refreshToken);
  // Local sign-out: drops the session, the stored session and the stored code verifier.
  QCoro::Task<void> signOut();
  // Ends the current session at the authentication service (its own scope only); keeps the
  // local session. Nothing to do without a session. Fails like the other auth requests.
  QCoro::Task<void> endServerSession();

  // The Google authorization address (PKCE flow: stores a new verifier, adds its challenge).
  QCoro::Task<QUrl> googleSignInUrl(QString redirectTo);
  // Exchanges a sign-in code with the stored verifier for a session.
  QCoro::Task<BackendSession> exchangeCodeForSession(QString authCode);
  QCoro::Task<void> resetPasswordForEmail(QString email, QString redirectTo);
  QCoro::Task<BackendUser> fetchUser();

  // A remote procedure; `schema` other than "public" adds the profile headers.
  // Fails with PostgrestError, BackendAuthError or BackendTransportError.
  QCoro::Task<BackendJson> rpc(QString name, BackendJson params, QString schema = {});
  // A server function; fails with FunctionError.
  QCoro::Task<FunctionAnswer> invokeFunction(QString name, BackendJson body);

  using AuthListener = std::function<void(AuthChangeEvent, const std::optional<BackendSession>&)>;
  // Dropping the returned handle ends the subscription.
  std::shared_ptr<void> onAuthStateChange(AuthListener listener);

  // 56 random characters from [A-Za-z0-9-._~].
  static QString newCodeVerifier();
  // Unpadded base64url of the verifier's SHA-256.
  static QString codeChallenge(const QString& verifier);

 private:
  struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QString failure;
  };
  struct RefreshFlight;

  using QueryItems = QList<QPair<QString, QString>>;
  QUrl endpoint(const QString& path, const QueryItems& query = {}) const;
  QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, std::optional<BackendJson> body,
                               QList<QPair<QByteArray, QByteArray>> headers, bool withSession);
  QCoro::Task<BackendSession> grantRefresh(QString refreshToken, bool endOnRefusal,
                                           AuthChangeEvent event);
  QCoro::Task<void> adoptSession(BackendSession session, AuthChangeEvent event);
  QCoro::Task<void> endSession();
  QCoro::Task<void> ensureFreshSession();
  QCoro::Task<void> autoRefresh();
  void scheduleRefresh(std::int64_t delayMs);
  void scheduleRefreshForSession();
  void emitEvent(AuthChangeEvent event);
  std::int64_t nowSeconds() const;
  BackendAuthError authErrorFrom(const HttpAnswer& answer) const;
  QCoro::Task<QString> storeNewVerifier();

  BackendClientOptions options_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QSslConfiguration ssl_;
  std::optional<BackendSession> session_;
  std::unique_ptr<ClockTimer> refreshTimer_;
  std::shared_ptr<RefreshFlight> refreshing_;
  std::map<int, AuthListener> listeners_;
  int nextListener_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
