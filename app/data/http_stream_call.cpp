/*
 * Runs one network request as a coroutine that hands out the response head first and the body
 * afterwards, in pieces or as a whole. Reply signals and the single timer only update flags and
 * ask for a wake; the suspended reader then resumes from the event loop and tests those flags
 * itself. The current phase selects the time limit, and a timeout records that phase before it
 * aborts the reply. The open step must come first, since it creates the reply that the readers
 * use.
 */
#include "app/data/http_stream_call.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "app/core/redact_secrets.h"
#include "app/data/tls_trust.h"

namespace lumora {

namespace {

// The errors a reply reports for a 4xx or 5xx status, which arrived as such.
bool isStatusError(QNetworkReply::NetworkError error) {
  // Qt numbers the 4xx errors from 201 and the 5xx errors from 401, so a 404 is 203 and a 500 is
  // 401. A 400 is reported as ProtocolInvalidOperationError, which lies outside both ranges.
  const int code = static_cast<int>(error);
  return (code >= 201 && code <= 299) || (code >= 401 && code <= 499) ||
         error == QNetworkReply::ProtocolInvalidOperationError;
}

}  // namespace

// Suspends until the reply moves (head, body, end, upload, handshake), the phase's limit
// passes, or the call is aborted.
struct HttpStreamCall::Wait {
  // Awaiting this suspends unconditionally, so the caller must test its condition first and again
  // after resuming. There is one waiter slot, so only one read may be waiting at a time.
  HttpStreamCall* call;
  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter_ = handle; }
  void await_resume() const noexcept {}
};

HttpStreamCall::HttpStreamCall(HttpStreamLimits limits, QString extraCaFile)
    : limits_(limits),
      ssl_(trustedSslConfiguration(extraCaFile, QStringLiteral("HttpStreamCall"))),
      network_(std::make_unique<QNetworkAccessManager>()),
      timer_(std::make_unique<QTimer>()) {
  timer_->setSingleShot(true);
  QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
    if (reply_ && !reply_->isFinished()) {
      // An aborted reply itself reports only a cancellation; this record is what lets the readers
      // call it a timeout and name the phase.
      timedOutIn_ = phase_;
      reply_->abort();
    }
    wake();
  });
}

HttpStreamCall::~HttpStreamCall() {
  waiter_ = nullptr;  // a destroyed call resumes nobody
  if (reply_) {
    // Aborting emits finished, so the handlers are disconnected first; otherwise they would run on
    // an object that is being destroyed.
    reply_->disconnect();
    reply_->abort();
    delete reply_;
  }
}

// The reader resumes from the event loop, never inside one of the reply's signals, so it may
// destroy the call as soon as it runs.
void HttpStreamCall::wake() {
  // A wake with no waiter can be dropped because readers test the state before they suspend.
  // Several signals in one turn of the event loop lead to a single resume.
  if (!waiter_ || wakePosted_) {
    return;
  }
  wakePosted_ = true;
  // The call may be destroyed before the queued function runs, so the function checks this token
  // before it touches any member.
  std::weak_ptr<bool> alive = alive_;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [this, alive] {
        if (alive.expired()) {
          return;
        }
        // Both members are reset before resuming, because the reader may wait again or destroy the
        // call. Nothing after the resume may use this object.
        wakePosted_ = false;
        if (std::coroutine_handle<> handle = std::exchange(waiter_, nullptr)) {
          handle.resume();
        }
      },
      Qt::QueuedConnection);
}

void HttpStreamCall::arm(int ms) {
  timer_->start(ms);
}

HttpStreamCall::Wait HttpStreamCall::waitForEvent() {
  return Wait{this};
}

void HttpStreamCall::abort() {
  // Set before the reply is aborted, so the woken reader reports a cancellation. The wake also
  // serves a reader whose reply has already finished.
  aborted_ = true;
  if (reply_ && !reply_->isFinished()) {
    reply_->abort();
  }
  wake();
}

QCoro::Task<HttpStreamHead> HttpStreamCall::open(QNetworkRequest request, QByteArray verb,
                                                 QByteArray body, QByteArray contentType) {
  request.setSslConfiguration(ssl_);
  request.setTransferTimeout(0);  // the phases limit the call
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  if (!contentType.isEmpty()) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
  }
  reply_ = body.isEmpty() && verb == "GET" ? network_->get(request)
                                           : network_->sendCustomRequest(request, verb, body);
  // Entering a phase restarts the timer with that phase's limit. The receive phase uses the head
  // limit until the head is in, then the chunk limit.
  const auto enter = [this](HttpPhase phase) {
    phase_ = phase;
    switch (phase) {
      case HttpPhase::connect:
        arm(limits_.connectMs);
        break;
      case HttpPhase::send:
        arm(limits_.sendMs);
        break;
      case HttpPhase::receive:
        arm(headArrived_ ? limits_.chunkMs : limits_.headMs);
        break;
    }
  };
  // Only an encrypted connection sends this signal. A plain one leaves the connect phase through
  // the upload or request signals below.
  QObject::connect(reply_, &QNetworkReply::encrypted, reply_, [this, enter] {
    connected_ = true;
    if (phase_ == HttpPhase::connect) {
      enter(HttpPhase::send);
    }
  });
  QObject::connect(reply_, &QNetworkReply::uploadProgress, reply_,
                   [this, enter](qint64 sent, qint64 total) {
                     // Late upload reports must not restart the wait for the head. Before that, 40
                     // of 100 bytes restarts the send limit, so it bounds a stall and not the
                     // whole upload; 100 of 100 moves on to receive, as does an empty body with
                     // total 0. A report of 0 of 100 changes nothing.
                     if (phase_ == HttpPhase::receive) {
                       return;
                     }
                     if (sent > 0) {
                       connected_ = true;
                     }
                     if (total <= 0 || sent >= total) {
                       if (sent > 0 || total == 0) {
                         enter(HttpPhase::receive);
                       }
                     } else if (sent > 0) {
                       enter(HttpPhase::send);
                     }
                   });
  QObject::connect(reply_, &QNetworkReply::requestSent, reply_, [this, enter] {
    connected_ = true;
    if (phase_ != HttpPhase::receive) {
      enter(HttpPhase::receive);
    }
  });
  QObject::connect(reply_, &QNetworkReply::metaDataChanged, reply_, [this] {
    if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
      connected_ = true;
      headArrived_ = true;
      // From here time counts only while a reader waits, so a caller may pause between the head
      // and the body.
      timer_->stop();
      wake();
    }
  });
  if (limits_.maxBodyBytes > 0) {
    QObject::connect(
        reply_, &QNetworkReply::downloadProgress, reply_, [this](qint64 received, qint64 total) {
          // The total is tested too, so a body announced as too long ends before it has arrived.
          // The flag keeps the abort from running twice.
          if (!tooLarge_ && (received > limits_.maxBodyBytes || total > limits_.maxBodyBytes)) {
            tooLarge_ = true;
            reply_->abort();
            wake();
          }
        });
  }
  // Body data restarts the wait for the next piece only while a reader waits.
  QObject::connect(reply_, &QNetworkReply::readyRead, reply_, [this] { wake(); });
  QObject::connect(reply_, &QNetworkReply::finished, reply_, [this] {
    timer_->stop();
    wake();
  });
  enter(HttpPhase::connect);

  // A wake says only that something happened, so the conditions are tested again after each one.
  while (!headArrived_ && !reply_->isFinished() && !aborted_) {
    co_await waitForEvent();
  }
  HttpStreamHead head;
  head.connected = connected_;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // A status that came in before an abort or a timeout is not reported; the head then describes
  // the failure instead.
  if (status.isValid() && !aborted_ && !timedOutIn_) {
    head.status = status.toInt();
    head.contentType = reply_->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    // A compressed body arrives decoded, so its length on the wire says nothing.
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && !reply_->hasRawHeader("Content-Encoding")) {
      head.contentLength = length.toLongLong();
    }
    co_return head;
  }
  if (timedOutIn_) {
    head.failure = HttpFailure::timeout;
    head.timedOutIn = timedOutIn_;
    head.description = QStringLiteral("The call timed out");
  } else if (aborted_) {
    head.failure = HttpFailure::cancelled;
    head.description = QStringLiteral("The call was closed");
  } else {
    head.failure = httpFailureOf(reply_->error());
    head.description = redactSecrets(reply_->errorString());
  }
  co_return head;
}

// Returns a chunk without a failure when reading may go on. The size limit is tested first because
// its abort also leaves an error on the reply. An error that merely reflects a 4xx or 5xx status
// is no failure once the head is in, so the body of such an answer can still be read.
HttpStreamChunk HttpStreamCall::failedChunk() {
  HttpStreamChunk chunk;
  if (tooLarge_) {
    chunk.failure = HttpFailure::other;
    chunk.description =
        QStringLiteral("The reply is larger than %1 bytes").arg(limits_.maxBodyBytes);
  } else if (timedOutIn_) {
    chunk.failure = HttpFailure::timeout;
    chunk.description = QStringLiteral("The call timed out");
  } else if (aborted_) {
    chunk.failure = HttpFailure::cancelled;
    chunk.description = QStringLiteral("The call was closed");
  } else if (reply_ && reply_->error() != QNetworkReply::NoError &&
             !(headArrived_ && isStatusError(reply_->error()))) {
    chunk.failure = httpFailureOf(reply_->error());
    chunk.description = redactSecrets(reply_->errorString());
  }
  return chunk;
}

QCoro::Task<HttpStreamChunk> HttpStreamCall::nextChunk() {
  if (!reply_) {
    co_return HttpStreamChunk{
        {}, true, HttpFailure::other, QStringLiteral("The call was not opened")};
  }
  // Bytes already buffered are returned without waiting or starting the timer, so a slow reader
  // does not use up the chunk limit.
  if (reply_->bytesAvailable() == 0 && !reply_->isFinished() && !aborted_) {
    phase_ = HttpPhase::receive;
    arm(limits_.chunkMs);
    while (reply_->bytesAvailable() == 0 && !reply_->isFinished() && !aborted_ && !timedOutIn_) {
      co_await waitForEvent();
    }
    timer_->stop();
  }
  HttpStreamChunk chunk = failedChunk();
  if (chunk.failure != HttpFailure::none) {
    chunk.end = true;
    co_return chunk;
  }
  chunk.bytes = reply_->readAll();
  // The last piece may arrive before the reply finishes; end is then false, and the next call
  // returns no bytes with end set.
  chunk.end = reply_->isFinished() && reply_->bytesAvailable() == 0;
  co_return chunk;
}

QCoro::Task<HttpStreamChunk> HttpStreamCall::readToEnd(int limitMs) {
  if (!reply_) {
    co_return HttpStreamChunk{
        {}, true, HttpFailure::other, QStringLiteral("The call was not opened")};
  }
  QByteArray bytes;
  // In this phase the upload and request signals leave the timer alone, so the limit armed once
  // below covers the whole rest of the body.
  phase_ = HttpPhase::receive;
  if (!reply_->isFinished()) {
    arm(limitMs);
  }
  while (!reply_->isFinished() && !aborted_ && !timedOutIn_) {
    bytes += reply_->readAll();
    co_await waitForEvent();
  }
  timer_->stop();
  HttpStreamChunk chunk = failedChunk();
  // Unlike nextChunk, a failure here still comes with the bytes received so far.
  chunk.bytes = bytes + reply_->readAll();
  chunk.end = true;
  co_return chunk;
}

}  // namespace lumora
