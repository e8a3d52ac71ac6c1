#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace lumora {
class BackendClient;
class Clock;
class SecureStorage;
}  // namespace lumora

namespace lumora::testing {

// The real local backend, started as a child process on a free loopback port with a fresh
// data folder and a certificate made for it with the openssl command.
class DevBackendProcess {
 public:
  static inline const QString kPublishableKey =
      QStringLiteral("sb_publishable_lumoraDevelopmentKey0001");

  // Nothing (with the reason in `why`) when the server binary is missing or does not start.
  static std::unique_ptr<DevBackendProcess> start(QString* why, QStringList extraArgs = {});
  ~DevBackendProcess();

  QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
  QString caFile() const { return dir_.path() + QStringLiteral("/tls/cert.pem"); }
  QString dataDir() const { return dir_.path() + QStringLiteral("/data"); }
  int port() const { return port_; }

  // A client of this server that keeps its session and sign-in items in `storage`.
  std::shared_ptr<BackendClient> makeClient(std::shared_ptr<SecureStorage> storage,
                                            std::shared_ptr<Clock> clock) const;

  // Stops the server; later requests get no answer.
  void stop();
  // Ends the server at once (SIGKILL), as a crash would: answers it was holding are lost.
  void kill();
  // Starts the server again on the same port, data folder and certificate; false (with the
  // reason in `why`) when it does not start.
  bool restart(QString* why);
  // The e-mail addresses of the password-reset requests, oldest first.
  QStringList recoverEmails() const;

 private:
  DevBackendProcess() = default;
  bool launch(QString* why);

  QTemporaryDir dir_;
  QString binary_;
  QStringList args_;
  QProcess process_;
  int port_ = 0;
};

// Signs `client` in as the demonstration Google student: opens the authorization address as
// a browser would and exchanges the code. False (with the reason in `why`) when it fails.
bool signInAsGoogleStudent(BackendClient& client, const DevBackendProcess& server, QString* why);

// Completes the signed-in demonstration student's profile: grade 12 of the STEM track.
void completeDemoStudentProfile(std::shared_ptr<BackendClient> client,
                                std::shared_ptr<Clock> clock);

}  // namespace lumora::testing

// Starts the backend into `var` or skips the test when the binary is not built.
#define LUMORA_START_DEVBACKEND(var, ...)                                           \
  QString var##Why;                                                                 \
  auto var = ::lumora::testing::DevBackendProcess::start(&var##Why, ##__VA_ARGS__); \
  if (!var) {                                                                       \
    GTEST_SKIP() << var##Why.toStdString();                                         \
  }
