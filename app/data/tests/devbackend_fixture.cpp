/*
 * Runs the backend as a child process for tests and gives them clients that can talk to it.
 * Starting makes a certificate, launches the binary and reads the chosen port from its output;
 * origin() and makeClient() depend on that port, so they are useful only after a successful
 * launch. The binary path, arguments and port are kept, which lets a restart bring the server back
 * at the same address. Two helpers then sign a client in and fill in the student's profile, in
 * that order.
 */
#include "app/data/tests/devbackend_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QThread>
#include <QTimer>
#include <QUrlQuery>

#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/backend_client.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>

namespace lumora::testing {

// Each step returns null and fills `why` on failure. The partly built object then cleans up after
// itself through its destructor.
std::unique_ptr<DevBackendProcess> DevBackendProcess::start(QString* why, QStringList extraArgs) {
  const QString binary = qEnvironmentVariable("LUMORA_BINARY_DIR") + "/bin/lumora-devbackend";
  if (!QFileInfo(binary).isExecutable()) {
    *why = "the local backend is not built: " + binary;
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<DevBackendProcess> server(new DevBackendProcess());
  if (!server->dir_.isValid() || !QDir(server->dir_.path()).mkpath("tls")) {
    *why = "no temporary folder";
    return nullptr;
  }
  QProcess openssl;
  openssl.setWorkingDirectory(server->dir_.path() + "/tls");
  openssl.start("openssl",
                {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                 "subjectAltName=IP:127.0.0.1", "-keyout", "key.pem", "-out", "cert.pem"});
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
    *why = "openssl could not make a certificate: " +
           QString::fromUtf8(openssl.readAllStandardError());
    return nullptr;
  }
  // Port 0 asks for a free port, so test runs side by side do not collide. The self-signed
  // certificate is both what the server presents and what clients trust as their CA.
  QStringList args{"--port", "0", "--data", server->dataDir(), "--cert", server->caFile(), "--key",
                   server->dir_.path() + "/tls/key.pem", "--test-procedures",
                   // Password hashes are slow under the sanitizers.
                   "--password-iterations", "1000"};
  args += extraArgs;
  server->binary_ = binary;
  server->args_ = args;
  if (!server->launch(why)) {
    return nullptr;
  }
  return server;
}

// Used for the first start and for restarts. While port_ is 0 the arguments go out unchanged;
// afterwards the known port replaces the 0 in a copy of them.
bool DevBackendProcess::launch(QString* why) {
  QStringList args = args_;
  if (port_ != 0) {
    args[args.indexOf("--port") + 1] = QString::number(port_);
  }
  // Only the error channel is forwarded; standard output stays readable here, because the port is
  // announced there.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The server shares the test's error output: if the test dies without stopping it, it must
  // end too, or the test runner waits on that output until its time-out.
  process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start(binary_, args);
  const QByteArray marker = "listening on https://127.0.0.1:";
  QByteArray out;
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 30000) {
    // A false result may only mean a second without output, so the loop gives up early only if the
    // process has ended as well.
    if (!process_.waitForReadyRead(1000) && process_.state() == QProcess::NotRunning) {
      break;
    }
    // Output can arrive in pieces, so it is collected and parsed only once the line is complete.
    // If "…:43" came first and "127" with the line end later, reading too soon would give port 43
    // instead of 43127.
    out += process_.readAllStandardOutput();
    const int at = out.indexOf(marker);
    const int end = at >= 0 ? out.indexOf('\n', at) : -1;
    // Without the marker both are -1, and with an unfinished line end is -1, so neither case
    // passes.
    if (end > at) {
      port_ = out.mid(at + marker.size(), end - at - marker.size()).trimmed().toInt();
      return true;
    }
  }
  *why = "the local backend did not start: " + QString::fromUtf8(out);
  return false;
}

void DevBackendProcess::kill() {
  if (process_.state() == QProcess::NotRunning) {
    return;
  }
  process_.kill();
  // Waits until the process is really gone, since a restart needs its port.
  process_.waitForFinished(5000);
}

// Clients made earlier hold a copy of the origin, so they can reach the new process only because
// the port stays the same.
bool DevBackendProcess::restart(QString* why) {
  kill();
  // The port was just released; a moment may pass before it can be bound again.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (launch(why)) {
      return true;
    }
    QThread::msleep(100);
  }
  return false;
}

// The process must end before dir_ is destroyed, because that deletes the folder holding its
// database and keys.
DevBackendProcess::~DevBackendProcess() {
  stop();
}

// Asks the server to end with SIGTERM and allows ten seconds for it, then kills it so that a hung
// server cannot block the test run.
void DevBackendProcess::stop() {
  if (process_.state() == QProcess::NotRunning) {
    return;
  }
  process_.terminate();
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Reads the server's own database file through a read-only connection. If the file cannot be
// opened or the query fails, the list is empty, the same as when there were no requests.
QStringList DevBackendProcess::recoverEmails() const {
  QStringList emails;
  sqlite3* db = nullptr;
  const QByteArray path = (dataDir() + "/devbackend.db").toUtf8();
  if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT email FROM recover_requests ORDER BY id", -1, &statement,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        emails << QString::fromUtf8(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
      }
    }
    // Finalizing a null statement does nothing, so this also covers a failed prepare.
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return emails;
}

std::shared_ptr<BackendClient> DevBackendProcess::makeClient(std::shared_ptr<SecureStorage> storage,
                                                             std::shared_ptr<Clock> clock) const {
  BackendClientOptions options;
  options.origin = origin();
  options.publishableKey = kPublishableKey;
  options.sessionStorage = std::make_shared<SessionStore>(storage);
  options.itemStorage = std::make_shared<PkceStore>(storage);
  options.clock = std::move(clock);
  // The certificate is self-signed and unknown to the system's roots, so without this the TLS
  // handshake would be refused.
  options.extraCaFile = caFile();
  return std::make_shared<BackendClient>(std::move(options));
}

bool signInAsGoogleStudent(BackendClient& client, const DevBackendProcess& server, QString* why) {
  const QUrl url =
      waitForTask(client.googleSignInUrl(QStringLiteral("tavisko-lumora://auth/callback")));
  QNetworkAccessManager network;
  QNetworkRequest request(url);
  QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
  ssl.addCaCertificates(QSslCertificate::fromPath(server.caFile()));
  request.setSslConfiguration(ssl);
  // The code sits in the redirect's Location header, and its target is an app address that an HTTP
  // client cannot open, so the redirect must be read and not followed.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network.get(request);
  QElapsedTimer elapsed;
  elapsed.start();
  // The reply advances only while an event loop runs, so short loops of 2 ms alternate with the
  // check. After five seconds the wait ends; with no Location header the code is empty and the
  // function returns false.
  while (!reply->isFinished() && elapsed.elapsed() < 5000) {
    QEventLoop loop;
    QTimer::singleShot(2, &loop, &QEventLoop::quit);
    loop.exec();
  }
  const QUrl location(QString::fromUtf8(reply->rawHeader("Location")));
  reply->deleteLater();
  const QString code = QUrlQuery(location).queryItemValue(QStringLiteral("code"));
  if (code.isEmpty()) {
    *why = QStringLiteral("no sign-in code in ") + location.toString();
    return false;
  }
  waitForTask(client.exchangeCodeForSession(code));
  return true;
}

void completeDemoStudentProfile(std::shared_ptr<BackendClient> client,
                                std::shared_ptr<Clock> clock) {
  const BackendJson profile{{"name", "Demo Student"},
                            {"phone", "+20 100 555 0101"},
                            {"education_stage", "school"},
                            {"school_system_id", 1},
                            {"grade", 12}};
  // The ApiClient is a temporary that lives to the end of this statement, and waitForTask runs
  // inside it, so the client outlasts the call.
  waitForTask(ApiClient::create(std::move(client), std::move(clock))
                  ->callRpc(QStringLiteral("complete_student_google_auth"),
                            BackendJson{{"p_profile", profile}}));
}

}  // namespace lumora::testing
