#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "devbackend/connection_guard.h"
#include "devbackend/dev_store.h"
#include "devbackend/procedure_registry.h"
#include "devbackend/procedures/auth_procedures.h"
#include "devbackend/sign_in_limiter.h"

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace lumora::devbackend {

inline constexpr std::size_t kMaxBodyBytes = 8 * 1024 * 1024;

struct ConnectionLimits {
  // Connections served at once, a thread each; more wait for a thread.
  std::size_t connections = 512;
  // Connections at once from one client address.
  std::size_t perAddress = 256;
  // The handshake and each request head with its body, in whole.
  std::chrono::milliseconds requestTime = std::chrono::seconds(10);
};

struct DevServerOptions {
  std::string dataDir;
  std::string certFile;
  std::string keyFile;
  std::string publishableKey = "sb_publishable_lumoraDevelopmentKey0001";
  // The password of the demonstration account "student@lumora.dev".
  std::string demoPassword = "lumora-demo";
  // PBKDF2 iterations of the password hashes it makes (tests lower them).
  int passwordIterations = kPasswordIterations;
  int tokenLifetimeSeconds = 3600;
  SignInLimiter::Limits signInLimits;
  ConnectionLimits connectionLimits;
  bool withTestProcedures = false;
  // The updater's older procedure, without "p_app_type".
  bool updaterLegacy = false;
  // The updater is offered a newer release (a package for each platform); without it the
  // manifest answers that there is none.
  bool offerUpdate = false;
  // Holds every procedure's answer this long after the procedure ran (tests stop the server
  // between a commit and its answer).
  int rpcReplyDelayMs = 0;
  // Unix seconds; the system time when empty.
  std::function<std::int64_t()> nowSeconds;
  // Receives each log line (without its newline); standard error when empty.
  std::function<void(const std::string& line)> log;
};

// The local backend: the authentication service, remote procedures and server functions
// over HTTPS on 127.0.0.1, backed by SQLite in the data folder.
class DevServer {
 public:
  // Opens the data folder (creating it, its signing secret and the demonstration data).
  // Throws std::runtime_error when the folder, the database or the certificate is unusable.
  explicit DevServer(DevServerOptions options);
  ~DevServer();

  // Binds 127.0.0.1:`port` (0: any free port). Returns the bound port, or -1.
  int bind(int port);
  // Serves until stop() is called.
  bool run();
  void stop();

  DevStore& store() { return *store_; }
  std::int64_t now() const;
  std::int64_t nowMicros() const;
  const std::string& signingSecret() const { return secret_; }

 private:
  struct Caller;
  Caller identify(const httplib::Request& req);
  bool sleepFor(int ms);
  void logLine(const std::string& line);
  void routes();
  // Refusals decided from the request head alone; true when it answered.
  bool screenRequest(const httplib::Request& req, httplib::Response& res);
  // A POST route whose body is read under the size limit, however it is framed.
  void post(const std::string& pattern,
            std::function<void(const httplib::Request& req, httplib::Response& res)> handler);
  Json issueSession(const DevUser& user, const std::string& sessionId);

  void handleToken(const httplib::Request& req, httplib::Response& res);
  void handleAuthorize(const httplib::Request& req, httplib::Response& res);
  void handleRecover(const httplib::Request& req, httplib::Response& res);
  void handleUser(const httplib::Request& req, httplib::Response& res);
  void handleLogout(const httplib::Request& req, httplib::Response& res);
  void handleRpc(const httplib::Request& req, httplib::Response& res);
  void handleFunction(const httplib::Request& req, httplib::Response& res);
  // The essay-grading service: bearer session only, no publishable key.
  void handleEssayService(const httplib::Request& req, httplib::Response& res, bool grading);
  // Sends the answer set for the next call of `name`, if there is one.
  bool answerFromNext(const std::string& name, httplib::Response& res);

  DevServerOptions options_;
  std::string secret_;
  std::string origin_;  // "https://127.0.0.1:<bound port>"
  std::unique_ptr<DevStore> store_;
  ProcedureRegistry procedures_;
  FunctionRegistry functions_;
  // Outlives the server, whose connections it watches.
  std::unique_ptr<ConnectionGuard> guard_;
  std::unique_ptr<httplib::SSLServer> server_;
  int listenSocket_ = -1;
  SignInLimiter signInLimiter_;
  NextAnswers nextAnswers_;
  std::atomic<bool> stopping_{false};
  std::mutex sleepMutex_;
  std::condition_variable sleepWake_;
};

}  // namespace lumora::devbackend
