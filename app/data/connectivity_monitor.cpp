/*
 * Tracks whether the network is usable by sending HEAD probes and passing the results to
 * subscribers. A timer tick or a caller starts checkConnectivity(), which awaits the free function
 * probeConnectivity(), stores a changed result, publishes the change, and then publishes the
 * result to the probe listeners. The state sits in a shared object, so a check that is suspended
 * while the monitor is destroyed can still finish, and streams hold it weakly. After disposal the
 * monitor starts no probe and publishes nothing.
 */
#include "app/data/connectivity_monitor.h"

#include <QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>

#include "lumora/build_config.h"

namespace lumora {

struct ConnectivityMonitor::Shared {
  bool online = true;
  bool disposed = false;
  bool streamClosed = false;
  std::map<std::uint64_t, std::function<void(bool)>> listeners;
  std::map<std::uint64_t, std::function<void(bool)>> probeListeners;
  // Ids only grow and are not reused, so an id noted for a pending delivery cannot come to mean a
  // later listener.
  std::uint64_t nextListener = 0;
  QObject context;  // deliveries die with the monitor

  void publish(bool status) { publishTo(listeners, status); }
  void publishProbe(bool result) { publishTo(probeListeners, result); }

  void publishTo(std::map<std::uint64_t, std::function<void(bool)>>& to, bool value) {
    if (streamClosed) {
      return;
    }
    // Asynchronous delivery; a listener that left meanwhile is not called.
    std::vector<std::uint64_t> ids;
    // Noting the ids now keeps a listener that joins before the delivery from receiving this older
    // value.
    for (const auto& [id, _] : to) {
      ids.push_back(id);
    }
    QTimer::singleShot(0, &context, [this, &to, ids, value] {
      for (std::uint64_t id : ids) {
        auto it = to.find(id);
        if (it != to.end() && !streamClosed) {
          // Called through a copy, because the callback may end its own subscription and so erase
          // the stored function while it runs.
          auto callback = it->second;
          callback(value);
        }
      }
    });
  }

  // The pointer to member selects the map, so both streams share this code. Subscribing after the
  // close, or without a value callback, yields an empty subscription; ending a real one erases its
  // id, or does nothing once the state is gone.
  static Stream<bool> streamOf(const std::weak_ptr<Shared>& weak,
                               std::map<std::uint64_t, std::function<void(bool)>> Shared::*to) {
    return Stream<bool>(
        [weak, to](std::function<void(bool)> onValue, std::function<void(QString)>) {
          auto shared = weak.lock();
          if (!shared || shared->streamClosed || !onValue) {
            return Stream<bool>::Subscription();
          }
          const std::uint64_t id = ++shared->nextListener;
          ((*shared).*to).emplace(id, std::move(onValue));
          return Stream<bool>::Subscription(nullptr, [weak, to, id](void*) {
            if (auto s = weak.lock()) {
              ((*s).*to).erase(id);
            }
          });
        });
  }
};

ConnectivityMonitor::ConnectivityMonitor(ConnectivityMonitorOptions options,
                                         std::shared_ptr<Clock> clock)
    : options_(std::move(options)), clock_(std::move(clock)), shared_(std::make_shared<Shared>()) {}

// A suspended check may still hold the shared state, so the flags are set here as well; its later
// publish then finds the stream closed and returns.
ConnectivityMonitor::~ConnectivityMonitor() {
  timer_.reset();
  shared_->disposed = true;
  shared_->streamClosed = true;
  shared_->listeners.clear();
  shared_->probeListeners.clear();
}

bool ConnectivityMonitor::isOnline() const {
  return shared_->online;
}

bool ConnectivityMonitor::disposed() const {
  return shared_->disposed;
}

Stream<bool> ConnectivityMonitor::statusChanges() const {
  return Shared::streamOf(shared_, &Shared::listeners);
}

Stream<bool> ConnectivityMonitor::probeResults() const {
  return Shared::streamOf(shared_, &Shared::probeListeners);
}

void ConnectivityMonitor::startConnectivityPolling() {
  if (shared_->disposed) {
    return;
  }
  // Dropping the old timer first means a restart leaves one timer and begins a full new period.
  timer_.reset();
  timer_ = clock_->schedule(options_.checkPeriodMs, true, [this] {
    auto checking = checkConnectivity();  // not awaited
  });
}

void ConnectivityMonitor::stopConnectivityPolling() {
  timer_.reset();
}

QCoro::Task<bool> ConnectivityMonitor::checkConnectivity() {
  // This copy keeps the state alive across the await. The monitor may be gone afterwards, so the
  // code below uses only `shared`, not the members.
  std::shared_ptr<Shared> shared = shared_;
  if (shared->disposed) {
    co_return shared->online;
  }
  auto probing = probeConnectivity(options_);
  const bool result = co_await probing;
  if (result != shared->online) {
    // Stored before publishing, so a listener that asks isOnline() sees the new value. As the
    // status starts as true, a successful first probe causes no change event, only a probe result.
    shared->online = result;
    shared->publish(result);
  }
  shared->publishProbe(result);
  co_return result;
}

void ConnectivityMonitor::dispose() {
  shared_->disposed = true;
  stopConnectivityPolling();
  shared_->streamClosed = true;
  shared_->listeners.clear();
  shared_->probeListeners.clear();
}

QCoro::Task<bool> probeConnectivity(ConnectivityMonitorOptions options) {
  // Without a usable address the answer is offline, and no request is made.
  if (!options.probeAddress.isValid() || options.probeAddress.isEmpty()) {
    co_return false;
  }
  auto* manager = new QNetworkAccessManager();
  QNetworkRequest request(options.probeAddress);
  // Following a redirect would replace the 3xx status, which counts as online, with that of its
  // target.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // An answer from a cache would say nothing about the network now.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  if (!options.extraCaFile.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(options.extraCaFile, QSsl::Pem));
    request.setSslConfiguration(ssl);
  }
  QNetworkReply* reply = manager->head(request);

  // Three phases, each with its own limit: connecting (up to the TLS handshake or, without
  // TLS, the request being written), opening the request, and waiting for the response.
  auto* timer = new QTimer(reply);
  timer->setSingleShot(true);
  auto timedOut = std::make_shared<bool>(false);
  QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut] {
    *timedOut = true;
    // Queued because abort() can emit finished() at once, which would resume the coroutine inside
    // the timer's own signal.
    QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
  });
  const int limit = options.probeTimeoutMs;
  // Each start() replaces the time that was left, so with the default 3000 ms a TLS probe may take
  // up to about 9 seconds in all.
  QObject::connect(reply, &QNetworkReply::encrypted, timer,
                   [timer, limit] { timer->start(limit); });
  QObject::connect(reply, &QNetworkReply::requestSent, timer,
                   [timer, limit] { timer->start(limit); });
  timer->start(limit);

  // A reply that has already finished will not emit the signal again, and awaiting it would never
  // return.
  if (!reply->isFinished()) {
    auto finishing = qCoro(reply, &QNetworkReply::finished);
    co_await finishing;
  }
  timer->stop();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  const int code = status.isValid() ? status.toInt() : 0;
  // A 2xx needs a reply without error, while a 3xx counts whatever the error: 204 without error
  // and 302 are online, 404 is not. Code 0 means that no status arrived, and a time-out overrules
  // any code.
  const bool online = !*timedOut && code >= 200 && code < 400 &&
                      (reply->error() == QNetworkReply::NoError || code >= 300);
  reply->deleteLater();
  manager->deleteLater();  // closes its idle connections without cutting others
  co_return online;
}

QUrl builtInProbeAddress() {
  return QUrl(QString::fromUtf8(build::kProbeUrl));
}

QString builtInExtraCaFile() {
  return QString::fromUtf8(build::kExtraCaFile);
}

}  // namespace lumora
