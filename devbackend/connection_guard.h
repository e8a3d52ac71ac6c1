#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace lumora::devbackend {

// Limits on the server's connections, kept at the TLS layer, where the library lets us see
// each connection from its first byte to its end:
// - at most `perAddress` connections at once from one client address; a connection over it
//   is shut down before its handshake;
// - a whole deadline for the handshake, each request head and its body: it runs from the
//   connection (then from each answer) until the body has been read. A connection past it is
//   shut down, which ends the read it waits in, however slowly its bytes come.
// Accepted sockets get TCP_NODELAY, so an answer does not wait for the client's delayed ACK.
class ConnectionGuard {
 public:
  ConnectionGuard(std::size_t perAddress, std::chrono::milliseconds requestTime);
  ~ConnectionGuard();
  ConnectionGuard(const ConnectionGuard&) = delete;
  ConnectionGuard& operator=(const ConnectionGuard&) = delete;

  // Watches every connection made with `context`, which must not outlive the guard's
  // connections.
  void attach(SSL_CTX* context);

  // The request of `ssl` is read (head and body): its answer takes the time it needs.
  static void requestRead(const SSL* ssl);
  // Its answer is written: the next request's deadline starts, or, after `closeAfterAnswer`,
  // the connection ends.
  static void answered(const SSL* ssl);
  // The rest of the request is not read; the connection must not read on into it.
  static void closeAfterAnswer(const SSL* ssl);

 private:
  struct Connection;
  using Clock = std::chrono::steady_clock;

  static int connectionIndex();
  static Connection* connectionOf(const SSL* ssl);
  static void onInfo(const SSL* ssl, int where, int ret);
  static void onFree(void* parent, void* data, CRYPTO_EX_DATA* exData, int index, long argl,
                     void* argp);
  void open(SSL* ssl);
  void close(Connection* connection);
  void armLocked(Connection& connection, Clock::time_point deadline);
  void watch();

  std::size_t perAddress_;
  std::chrono::milliseconds requestTime_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unordered_set<Connection*> connections_;
  std::unordered_map<std::string, std::size_t> perAddressCount_;
  Clock::time_point nextWake_ = Clock::time_point::max();
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace lumora::devbackend
