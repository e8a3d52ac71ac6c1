// A second process for the outbox's crash test: signs in to the local backend with the
// demonstration Google account, flushes the outbox of a documents folder and prints
// "sent <rows> repeats <answers the backend had already recorded>".
//
//   lumora_outbox_flush_helper ORIGIN CA_FILE DOCUMENTS_DIR DELAY_MS MODE
//
// DELAY_MS holds every answered call back before the outbox deletes its row, so that the
// test can kill the process in that window. MODE "flush" flushes once; "probe" starts no
// flush itself: it probes the connectivity of the backend's health address once, as a new
// run does, and waits until the outbox holds no row to send (the rows it sent are counted).

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrlQuery>

#include <QCoroNetworkReply>

#include <cstdio>
#include <memory>

#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/pkce_store.h"
#include "app/data/tests/helpers/helper_main.h"

namespace lumora {
namespace {

const QString kRedirect = QStringLiteral("tavisko-lumora://auth/callback");

QCoro::Task<QString> followAuthorization(QUrl url, QString caFile) {
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(QSslCertificate::fromPath(caFile));
  request.setSslConfiguration(ssl);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network.get(request);
  auto finishing = qCoro(reply).waitForFinished();
  co_await finishing;
  const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
  reply->deleteLater();
  co_return QUrlQuery(location).queryItemValue(QStringLiteral("code"));
}

QCoro::Task<int> run(QString origin, QString caFile, QString documents, int delayMs, QString mode) {
  if (mode != QLatin1String("flush") && mode != QLatin1String("probe")) {
    std::fprintf(stderr, "MODE must be flush or probe\n");
    co_return 2;
  }
  auto clock = std::make_shared<SystemClock>();
  BackendClientOptions options;
  options.origin = origin;
  options.publishableKey = QStringLiteral("sb_publishable_lumoraDevelopmentKey0001");
  options.clock = clock;
  options.extraCaFile = caFile;
  options.itemStorage = std::make_shared<PkceStore>(std::make_shared<InMemorySecureStorage>());
  auto client = std::make_shared<BackendClient>(options);
  auto addressing = client->googleSignInUrl(kRedirect);
  const QUrl url = co_await addressing;
  auto following = followAuthorization(url, caFile);
  const QString code = co_await following;
  auto exchanging = client->exchangeCodeForSession(code);
  co_await exchanging;

  auto repeats = std::make_shared<int>(0);
  auto answered = std::make_shared<int>(0);
  auto api = std::make_shared<ApiClient>(
      [client, clock, delayMs, repeats, answered](QString name,
                                                  BackendJson params) -> QCoro::Task<BackendJson> {
        auto calling = client->rpc(name, params);
        BackendJson result = co_await calling;
        ++*answered;
        // A multiple-choice attempt answers a repeat with "recorded" false.
        const auto recorded = result.is_object() ? result.find("recorded") : result.end();
        if (recorded != result.end() && recorded->is_boolean() && !recorded->get<bool>()) {
          ++*repeats;
        }
        if (delayMs > 0) {
          auto waiting = clock->delay(delayMs);
          co_await waiting;
        }
        co_return result;
      },
      clock);
  Folders folders;
  folders.documents = documents;
  auto database = std::make_shared<LocalDatabase>(folders);
  AttemptOutboxOptions outboxOptions;
  outboxOptions.database = database;
  outboxOptions.api = api;
  outboxOptions.clock = clock;
  std::shared_ptr<ConnectivityMonitor> monitor;
  if (mode == QLatin1String("probe")) {
    ConnectivityMonitorOptions probing;
    probing.probeAddress = QUrl(origin + QStringLiteral("/auth/v1/health"));
    probing.extraCaFile = caFile;
    monitor = std::make_shared<ConnectivityMonitor>(probing, clock);
    outboxOptions.online = OnlineState::of(monitor);
  }
  auto outbox = AttemptOutbox::create(outboxOptions);
  int sent = 0;
  if (!monitor) {
    auto flushing = outbox->flushAttemptOutbox();
    sent = co_await flushing;
  } else {
    auto checking = monitor->checkConnectivity();
    if (!co_await checking) {
      std::fprintf(stderr, "the probe found the backend offline\n");
      co_return 1;
    }
    const auto table = database->questionBankAttemptOutboxTable();
    for (int waited = 0;; waited += 20) {
      auto selecting = database->select(table, SqlWhere().notEquals("status", kOutboxParked));
      const bool left = !(co_await selecting).empty();
      if (!left && !outbox->isFlushing()) {
        break;
      }
      if (waited > 60000) {
        std::fprintf(stderr, "the outbox was not sent\n");
        co_return 1;
      }
      auto waiting = clock->delay(20);
      co_await waiting;
    }
    sent = *answered;
  }
  auto closing = database->close();
  co_await closing;
  std::printf("sent %d repeats %d\n", sent, *repeats);
  std::fflush(stdout);
  co_return 0;
}

}  // namespace
}  // namespace lumora

int main(int argc, char** argv) {
  return lumora::testing::runHelper(
      argc, argv, 5, "ORIGIN CA_FILE DOCUMENTS_DIR DELAY_MS MODE",
      [](const QStringList& a) { return lumora::run(a[0], a[1], a[2], a[3].toInt(), a[4]); });
}
