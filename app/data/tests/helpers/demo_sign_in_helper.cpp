// Signs in to the local backend with a password account, as the sign-in screen does, and keeps
// the session in the desktop keychain, where the application finds it at start.
//
//   lumora_demo_sign_in_helper ORIGIN CA_FILE EMAIL PASSWORD
//
// Prints "signed in <user id>".

#include <QCoreApplication>

#include <cstdio>
#include <memory>

#include "app/core/clock.h"
#include "app/core/wait_for.h"
#include "app/data/backend_client.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/tests/helpers/helper_main.h"

namespace lumora {
namespace {

// Fetches a session with the password, then has the client adopt it by its refresh token. The
// parameters are taken by value because a coroutine keeps such copies in its frame, so they stay
// valid across every co_await even after the caller's list is gone.
QCoro::Task<int> run(QString origin, QString caFile, QString email, QString password) {
  // One keychain storage serves both the session store and the PKCE store, so whatever either of
  // them keeps goes through the same object.
  auto storage = std::make_shared<KeychainSecureStorage>(QStringLiteral("lumora"));
  auto sessions = std::make_shared<SessionStore>(storage);
  BackendClientOptions options;
  options.origin = origin;
  options.publishableKey = QStringLiteral("sb_publishable_lumoraDevelopmentKey0001");
  options.clock = std::make_shared<SystemClock>();
  options.extraCaFile = caFile;
  options.sessionStorage = sessions;
  options.itemStorage = std::make_shared<PkceStore>(storage);
  auto client = std::make_shared<BackendClient>(options);
  auto starting = client->initialize();
  co_await starting;
  const BackendJson request{{"email", email.toStdString()},
                            {"password", password.toStdString()},
                            {"platform", "desktop"}};
  auto calling = client->invokeFunction(QStringLiteral("login"), request);
  const FunctionAnswer answer = co_await calling;
  // A body that is not an object becomes null JSON here, because value() throws on any other JSON
  // type; the test below then reports a refusal with the status.
  const BackendJson session =
      answer.body.is_object() ? answer.body.value("session", BackendJson()) : BackendJson();
  if (answer.status != 200 || !session.is_object() || !session["refresh_token"].is_string()) {
    std::fprintf(stderr, "sign-in refused with status %d\n", answer.status);
    co_return 1;
  }
  auto adopting =
      client->setSession(QString::fromStdString(session["refresh_token"].get<std::string>()));
  const BackendSession adopted = co_await adopting;
  // The store's writes are awaited before the success line, since the process ends right after it
  // and a reader of that line expects the session to be stored.
  auto settling = sessions->settleSessionWrites();
  co_await settling;
  std::printf("signed in %s\n", qPrintable(adopted.user.id));
  std::fflush(stdout);
  co_return 0;
}

}  // namespace
}  // namespace lumora

// With 4 arguments required, runHelper calls the lambda only when argc is 5, so a[0] to a[3]
// exist.
int main(int argc, char** argv) {
  return lumora::testing::runHelper(
      argc, argv, 4, "ORIGIN CA_FILE EMAIL PASSWORD",
      [](const QStringList& a) { return lumora::run(a[0], a[1], a[2], a[3]); });
}
