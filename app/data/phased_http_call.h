#pragma once

// An HTTP call with a time limit per phase: connecting, sending the request and receiving the
// reply each have their own limit, restarted by every sign of progress in that phase. A phase
// that runs over aborts the call. The app's HTTPS clients outside the backend (the essay
// grader, the companion, the updater) send through it with the backend client's TLS trust.
//
//   PhasedHttpClient http({.connectMs = 20'000, .sendMs = 60'000, .receiveMs = 90'000});
//   auto calling = http.send(request, "POST", HttpBody::bytes(payload, "application/json"));
//   HttpExchange reply = co_await calling;
//   if (reply.status) { ... } else { reply.failure, reply.description }

#include <QByteArray>
#include <QCoroTask>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QString>

#include <memory>
#include <optional>
#include <string>

#include "lumora/build_config.h"

class QNetworkAccessManager;

namespace lumora {

struct HttpPhaseLimits {
  int connectMs = 20'000;
  int sendMs = 60'000;
  int receiveMs = 90'000;
  qint64 maxBodyBytes = 16LL << 20;  // a longer reply fails the call
};

enum class HttpPhase { connect, send, receive };

// Why a call got no reply status.
enum class HttpFailure {
  none,        // a status arrived (any status, 4xx and 5xx included)
  timeout,     // a phase ran over its limit
  connection,  // refused, unreachable, closed, DNS
  tls,         // handshake or certificate
  cancelled,   // the client was closed
  other,
};

// The class of a network reply's error code.
HttpFailure httpFailureOf(QNetworkReply::NetworkError error);

struct HttpExchange {
  std::optional<int> status;  // absent when none arrived
  QByteArray body;
  QByteArray contentType;
  HttpFailure failure = HttpFailure::none;
  std::optional<HttpPhase> timedOutIn;
  QString description;  // the client's own description of a failure; never holds a header value
};

// A call that got no complete reply, or a status the caller does not accept.
class HttpCallError : public std::exception {
 public:
  explicit HttpCallError(HttpExchange exchange);
  const HttpExchange& exchange() const { return exchange_; }
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  HttpExchange exchange_;
  std::string what_;
};

// What a request carries.
class HttpBody {
 public:
  static HttpBody none() { return HttpBody(); }
  static HttpBody bytes(QByteArray data, QByteArray contentType);
  // The form is sent as it is; the call owns it from here.
  static HttpBody multipart(std::unique_ptr<QHttpMultiPart> form);

 private:
  friend class PhasedHttpClient;
  QByteArray data_;
  QByteArray contentType_;
  std::unique_ptr<QHttpMultiPart> form_;
  bool hasData_ = false;
};

class PhasedHttpClient {
 public:
  explicit PhasedHttpClient(HttpPhaseLimits limits,
                            QString extraCaFile = QString::fromUtf8(build::kExtraCaFile));
  ~PhasedHttpClient();
  PhasedHttpClient(const PhasedHttpClient&) = delete;
  PhasedHttpClient& operator=(const PhasedHttpClient&) = delete;

  const HttpPhaseLimits& limits() const { return limits_; }

  // Sends `request` (redirects are not followed) and waits for the whole reply. Never throws
  // for a transport failure: it is described in the exchange.
  QCoro::Task<HttpExchange> send(QNetworkRequest request, QByteArray verb, HttpBody body);

 private:
  HttpPhaseLimits limits_;
  QSslConfiguration ssl_;
  std::unique_ptr<QNetworkAccessManager> network_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
