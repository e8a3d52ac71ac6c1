/*
 * Sends one HTTP request as a coroutine and gives connecting, sending and receiving a time limit
 * each. PhasedHttpClient::send starts the reply, attaches the phase timer and the size limit,
 * waits for the end and then sorts the outcome into an HttpExchange. Timeouts, oversized replies
 * and network errors are reported as fields of that exchange. The timer's handlers and send()
 * share a PhaseState, which tells a timeout from other aborts.
 */
#include "app/data/phased_http_call.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include "app/core/redact_secrets.h"
#include "app/data/reply_finished.h"
#include "app/data/tls_trust.h"

namespace lumora {
namespace {

// Whole seconds are shown as seconds: 30000 gives "30 s", 1500 gives "1500 ms".
QString limitText(int ms) {
  return ms % 1000 == 0 ? QStringLiteral("%1 s").arg(ms / 1000) : QStringLiteral("%1 ms").arg(ms);
}

QString timeoutText(HttpPhase phase, int ms) {
  switch (phase) {
    case HttpPhase::connect:
      return QStringLiteral("Connecting to the server timed out after ") + limitText(ms);
    case HttpPhase::send:
      return QStringLiteral("Sending the request timed out after ") + limitText(ms);
    case HttpPhase::receive:
      break;
  }
  return QStringLiteral("Waiting for the reply timed out after ") + limitText(ms);
}

int limitOf(const HttpPhaseLimits& limits, HttpPhase phase) {
  switch (phase) {
    case HttpPhase::connect:
      return limits.connectMs;
    case HttpPhase::send:
      return limits.sendMs;
    case HttpPhase::receive:
      break;
  }
  return limits.receiveMs;
}

struct PhaseState {
  HttpPhase phase = HttpPhase::connect;
  // Stays empty unless a limit ran out.
  std::optional<HttpPhase> timedOutIn;
};

// Arms the limit of the phase the call is in: restarted by progress, moved on by phase
// changes; a phase that runs over aborts the reply. The timer lives and dies with the reply.
std::shared_ptr<PhaseState> watchPhases(const HttpPhaseLimits& limits, QNetworkReply* reply) {
  // Shared by the signal handlers and send(), which reads it after the reply has finished.
  auto state = std::make_shared<PhaseState>();
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  // Entering the phase it is in counts as progress.
  const auto enter = [state, timer, limits](HttpPhase phase) {
    state->phase = phase;
    // Starting a running timer restarts it, so a limit bounds the silence between signs of
    // progress and not the whole phase. With a 30 s receive limit, data arriving every 20 s never
    // times out.
    timer->start(limitOf(limits, phase));
  };
  QObject::connect(timer, &QTimer::timeout, reply, [state, reply] {
    if (!reply->isFinished()) {
      // Recorded before abort(), because aborting finishes the reply and send() then looks here
      // for the cause.
      state->timedOutIn = state->phase;
      reply->abort();
    }
  });
  QObject::connect(reply, &QNetworkReply::encrypted, reply, [state, enter] {
    // A finished TLS handshake ends the connect phase, but must not pull a later phase back.
    if (state->phase == HttpPhase::connect) {
      enter(HttpPhase::send);
    }
  });
  QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                   [state, enter](qint64 sent, qint64 total) {
                     // Upload signals that come late must not move the call back from receiving to
                     // sending.
                     if (state->phase == HttpPhase::receive) {
                       return;
                     }
                     // Qt reports a total of -1 when the size is unknown, hence the check. 400 of
                     // 1000 bytes restarts the send limit; 1000 of 1000 moves on to receive.
                     if (total > 0 && sent >= total) {
                       enter(HttpPhase::receive);
                     } else if (sent > 0) {
                       enter(HttpPhase::send);
                     }
                   });
  const auto received = [enter] { enter(HttpPhase::receive); };
  QObject::connect(reply, &QNetworkReply::requestSent, reply, received);
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, received);
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, received);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, received);
  QObject::connect(reply, &QNetworkReply::finished, timer, &QTimer::stop);
  // Started last, once the handlers are connected.
  enter(HttpPhase::connect);
  return state;
}

}  // namespace

// Groups Qt's error codes into the few kinds callers tell apart; codes not listed become `other`.
HttpFailure httpFailureOf(QNetworkReply::NetworkError error) {
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
      return HttpFailure::connection;
    case QNetworkReply::SslHandshakeFailedError:
      return HttpFailure::tls;
    case QNetworkReply::OperationCanceledError:
      return HttpFailure::cancelled;
    default:
      return HttpFailure::other;
  }
}

HttpCallError::HttpCallError(HttpExchange exchange) : exchange_(std::move(exchange)) {
  // Built once, from the exchange that the initialiser list has already stored.
  what_ = toString().toStdString();
}

// Takes the most specific text there is: the description, then the status, then "no reply".
QString HttpCallError::toString() const {
  QString text = QStringLiteral("HttpCallError: ");
  if (!exchange_.description.isEmpty()) {
    return text + exchange_.description;
  }
  if (exchange_.status) {
    return text + QStringLiteral("HTTP %1").arg(*exchange_.status);
  }
  return text + QStringLiteral("no reply");
}

HttpBody HttpBody::bytes(QByteArray data, QByteArray contentType) {
  HttpBody body;
  body.data_ = std::move(data);
  body.contentType_ = std::move(contentType);
  // Marks the body as given even when its data is empty, so send() still sets a content type.
  body.hasData_ = true;
  return body;
}

HttpBody HttpBody::multipart(std::unique_ptr<QHttpMultiPart> form) {
  HttpBody body;
  body.form_ = std::move(form);
  return body;
}

PhasedHttpClient::PhasedHttpClient(HttpPhaseLimits limits, QString extraCaFile)
    : limits_(limits),
      ssl_(trustedSslConfiguration(extraCaFile, QStringLiteral("PhasedHttpClient"))),
      network_(std::make_unique<QNetworkAccessManager>()) {}

PhasedHttpClient::~PhasedHttpClient() {
  *alive_ = false;
  // Qt makes replies children of their manager, so this finds the open ones. The flag is cleared
  // first so that a call ended by these aborts can see that the client was closed.
  const auto replies = network_->findChildren<QNetworkReply*>();
  for (QNetworkReply* reply : replies) {
    reply->abort();
  }
}

QCoro::Task<HttpExchange> PhasedHttpClient::send(QNetworkRequest request, QByteArray verb,
                                                 HttpBody body) {
  // The coroutine keeps its own share of the flag, which therefore outlives the client.
  auto alive = alive_;
  request.setSslConfiguration(ssl_);
  request.setTransferTimeout(0);  // the phases below limit the call
  // A redirect comes back to the caller as an ordinary reply with its 3xx status, not followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = nullptr;
  if (body.form_) {
    reply = network_->sendCustomRequest(request, verb, body.form_.get());
    // Qt reads the form while sending, so it has to live as long as the reply; as the reply's
    // child it is deleted with it.
    body.form_.release()->setParent(reply);
  } else if (body.hasData_) {
    request.setHeader(QNetworkRequest::ContentTypeHeader, body.contentType_);
    reply = network_->sendCustomRequest(request, verb, body.data_);
  } else {
    reply = network_->sendCustomRequest(request, verb);
  }
  const std::shared_ptr<PhaseState> phases = watchPhases(limits_, reply);
  limitReplySize(reply, limits_.maxBodyBytes);
  ReplyFinished finished{reply};
  co_await finished;

  HttpExchange exchange;
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (status.isValid()) {
    // An HTTP error status such as 404 is still a reply, and on its own sets no failure below.
    exchange.status = status.toInt();
  }
  if (reply->isOpen()) {
    // Reads one byte past the limit so that an oversized body shows: with a limit of 1000, a size
    // of 1001 fails the check below.
    exchange.body = reply->read(limits_.maxBodyBytes + 1);
  }
  exchange.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
  if (replyTooLarge(reply) || exchange.body.size() > limits_.maxBodyBytes) {
    // Status and partial body are dropped so that a cut-off reply cannot pass for a complete one.
    exchange.status.reset();
    exchange.body.clear();
    exchange.failure = HttpFailure::other;
    exchange.description =
        QStringLiteral("The reply is larger than %1 bytes").arg(limits_.maxBodyBytes);
  } else if (phases->timedOutIn) {
    // Tested ahead of the reply's own error, since the timer's abort would otherwise be reported
    // as a cancellation.
    exchange.failure = HttpFailure::timeout;
    exchange.timedOutIn = phases->timedOutIn;
    exchange.description = timeoutText(*phases->timedOutIn, limitOf(limits_, *phases->timedOutIn));
  } else if (!*alive) {
    exchange.failure = HttpFailure::cancelled;
    exchange.description = QStringLiteral("The HTTP client was closed");
  } else if (!exchange.status) {
    exchange.failure = httpFailureOf(reply->error());
    // Qt's error text can contain the request URL, so it is redacted before it is passed on.
    exchange.description = redactSecrets(reply->errorString());
  }
  // Deferred, because the coroutine may be resuming inside one of the reply's own signals.
  reply->deleteLater();
  co_return exchange;
}

}  // namespace lumora
