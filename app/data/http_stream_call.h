#pragma once

// One HTTP call whose reply body is read as it arrives, with a time limit per phase:
// connecting, sending the request, waiting for the response head, and then each wait for
// the next piece of the body (or one limit for reading the rest at once). A phase that runs
// over aborts the call. Destroying the call closes it forcibly.
//
//   HttpStreamCall call({.connectMs = 15'000, .sendMs = 15'000, .headMs = 30'000,
//                        .chunkMs = 30'000});
//   HttpStreamHead head = co_await call.open(request, "POST", body, "application/json");
//   for (;;) { HttpStreamChunk c = co_await call.nextChunk(); ...; if (c.end) break; }

#include <QByteArray>
#include <QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <coroutine>
#include <memory>
#include <optional>

#include "app/data/phased_http_call.h"
#include "lumora/build_config.h"

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace lumora {

struct HttpStreamLimits {
  int connectMs = 15'000;
  int sendMs = 15'000;
  int headMs = 30'000;
  int chunkMs = 30'000;
  qint64 maxBodyBytes = 0;  // a longer body ends the call with a failure; 0: no limit
};

struct HttpStreamHead {
  std::optional<int> status;  // absent when no head arrived
  QByteArray contentType;
  qint64 contentLength = -1;  // -1 when the head gives none
  HttpFailure failure = HttpFailure::none;
  std::optional<HttpPhase> timedOutIn;
  bool connected = false;  // the connection was made before the failure
  QString description;     // redacted; never holds a header value
};

struct HttpStreamChunk {
  QByteArray bytes;
  bool end = false;  // the body is complete (bytes may still hold its last piece)
  HttpFailure failure = HttpFailure::none;
  QString description;
};

class HttpStreamCall {
 public:
  explicit HttpStreamCall(HttpStreamLimits limits,
                          QString extraCaFile = QString::fromUtf8(build::kExtraCaFile));
  ~HttpStreamCall();
  HttpStreamCall(const HttpStreamCall&) = delete;
  HttpStreamCall& operator=(const HttpStreamCall&) = delete;

  // Sends the request (redirects are not followed) and waits for the response head. Never
  // throws for a transport failure: it is described in the head.
  QCoro::Task<HttpStreamHead> open(QNetworkRequest request, QByteArray verb, QByteArray body = {},
                                   QByteArray contentType = {});
  // The body that arrived since the last read, waiting at most the chunk limit for some.
  QCoro::Task<HttpStreamChunk> nextChunk();
  // The rest of the body, all within `limitMs`.
  QCoro::Task<HttpStreamChunk> readToEnd(int limitMs);
  // Closes the call; a read waiting now ends with HttpFailure::cancelled.
  void abort();

 private:
  struct Wait;
  Wait waitForEvent();
  void wake();
  void arm(int ms);
  HttpStreamChunk failedChunk();

  HttpStreamLimits limits_;
  QSslConfiguration ssl_;
  std::unique_ptr<QNetworkAccessManager> network_;
  QNetworkReply* reply_ = nullptr;
  std::unique_ptr<QTimer> timer_;
  HttpPhase phase_ = HttpPhase::connect;
  std::optional<HttpPhase> timedOutIn_;
  bool connected_ = false;
  bool headArrived_ = false;
  bool aborted_ = false;
  bool tooLarge_ = false;
  bool wakePosted_ = false;
  std::coroutine_handle<> waiter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lumora
