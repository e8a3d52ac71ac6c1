/*
 * Limits TLS connections by shutting their sockets down, which ends a read that another thread is
 * blocked in. A context carries a pointer to its guard; the handshake callback follows it to
 * register each new session, whose own slot then holds the record that later calls look up. A
 * watchdog thread sleeps until the earliest deadline and shuts down what has passed it. Records,
 * counts and deadlines share one mutex, and a record lives until the library frees its session.
 */
#include "devbackend/connection_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace lumora::devbackend {

// Owned by the session's slot and deleted in onFree; the guard's set only borrows it. The guard's
// mutex covers the fields that change.
struct ConnectionGuard::Connection {
  ConnectionGuard* guard = nullptr;
  int fd = -1;
  std::string address;
  bool armed = false;
  Clock::time_point deadline;
  bool closing = false;
};

namespace {

// The guard of a TLS context.
int contextIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Returns an empty string when the peer cannot be read or is neither IPv4 nor IPv6; such
// connections share one count under the empty key.
std::string peerAddress(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0)
    return std::string();
  char text[INET6_ADDRSTRLEN] = {};
  const void* address = nullptr;
  if (peer.ss_family == AF_INET)
    address = &reinterpret_cast<const sockaddr_in*>(&peer)->sin_addr;
  else if (peer.ss_family == AF_INET6)
    address = &reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_addr;
  if (!address || !::inet_ntop(peer.ss_family, address, text, sizeof text))
    return std::string();
  return text;
}

}  // namespace

ConnectionGuard::ConnectionGuard(std::size_t perAddress, std::chrono::milliseconds requestTime)
    : perAddress_(std::max<std::size_t>(1, perAddress)), requestTime_(requestTime) {
  // Started in the body, when every member the thread uses has been built.
  watchdog_ = std::thread([this] { watch(); });
}

ConnectionGuard::~ConnectionGuard() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the watchdog cannot miss it between testing the flag and starting to
    // wait.
    stopping_ = true;
  }
  wake_.notify_all();
  watchdog_.join();
}

// The connection of a TLS session, freed with the session, which the library frees before it
// closes the socket: while a connection is known, its descriptor is its own.
int ConnectionGuard::connectionIndex() {
  static const int index =
      SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &ConnectionGuard::onFree);
  return index;
}

ConnectionGuard::Connection* ConnectionGuard::connectionOf(const SSL* ssl) {
  return ssl ? static_cast<Connection*>(SSL_get_ex_data(ssl, connectionIndex())) : nullptr;
}

void ConnectionGuard::attach(SSL_CTX* context) {
  // Reserves the session slot and its free callback now, not in the middle of a first handshake.
  connectionIndex();
  SSL_CTX_set_ex_data(context, contextIndex(), this);
  SSL_CTX_set_info_callback(context, &ConnectionGuard::onInfo);
}

void ConnectionGuard::onInfo(const SSL* ssl, int where, int) {
  // Signalled when the server's first handshake step starts, before it reads a byte.
  if (!(where & SSL_CB_HANDSHAKE_START) || connectionOf(ssl))
    return;
  auto* guard =
      static_cast<ConnectionGuard*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), contextIndex()));
  if (guard)
    guard->open(const_cast<SSL*>(ssl));
}

void ConnectionGuard::onFree(void*, void* data, CRYPTO_EX_DATA*, int, long, void*) {
  auto* connection = static_cast<Connection*>(data);
  // Sessions that were refused, or never reached open, have no record.
  if (!connection)
    return;
  // Taken out of the set before it is deleted, or the watchdog could follow a dangling pointer.
  connection->guard->close(connection);
  delete connection;
}

void ConnectionGuard::open(SSL* ssl) {
  const int fd = SSL_get_fd(ssl);
  if (fd < 0)
    return;
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  std::string address = peerAddress(fd);
  std::lock_guard lock(mutex_);
  // A new address starts at 0, and the limit is at least 1, so its first connection gets in. With
  // a limit of 2, a third connection finds a count of 2 and is refused.
  std::size_t& count = perAddressCount_[address];
  if (count >= perAddress_) {
    // The handshake reads nothing more and fails; the library closes the socket.
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->guard = this;
  connection->fd = fd;
  connection->address = std::move(address);
  // On failure the unique_ptr frees the record, and the count has not been raised yet.
  if (SSL_set_ex_data(ssl, connectionIndex(), connection.get()) != 1) {
    ::shutdown(fd, SHUT_RDWR);
    return;
  }
  ++count;
  armLocked(*connection, Clock::now() + requestTime_);
  connections_.insert(connection.release());
}

void ConnectionGuard::close(Connection* connection) {
  std::lock_guard lock(mutex_);
  connections_.erase(connection);
  auto it = perAddressCount_.find(connection->address);
  if (it != perAddressCount_.end() && --it->second == 0)
    perAddressCount_.erase(it);
}

void ConnectionGuard::requestRead(const SSL* ssl) {
  Connection* connection = connectionOf(ssl);
  if (!connection)
    return;
  std::lock_guard lock(connection->guard->mutex_);
  // nextWake_ stays as it is: the watchdog may wake early, find nothing due and work out the next
  // time afresh.
  connection->armed = false;
}

void ConnectionGuard::closeAfterAnswer(const SSL* ssl) {
  Connection* connection = connectionOf(ssl);
  if (!connection)
    return;
  std::lock_guard lock(connection->guard->mutex_);
  connection->closing = true;
}

void ConnectionGuard::answered(const SSL* ssl) {
  Connection* connection = connectionOf(ssl);
  if (!connection)
    return;
  ConnectionGuard& guard = *connection->guard;
  std::lock_guard lock(guard.mutex_);
  if (connection->closing) {
    connection->armed = false;
    ::shutdown(connection->fd, SHUT_RDWR);
    return;
  }
  guard.armLocked(*connection, Clock::now() + guard.requestTime_);
}

// The caller holds the mutex. The watchdog is woken only for a deadline earlier than the one it
// sleeps towards: if it sleeps until second 10, one at 8 needs the signal, while one at 12 is
// found on the next pass.
void ConnectionGuard::armLocked(Connection& connection, Clock::time_point deadline) {
  connection.armed = true;
  connection.deadline = deadline;
  if (deadline < nextWake_) {
    nextWake_ = deadline;
    wake_.notify_one();
  }
}

void ConnectionGuard::watch() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const Clock::time_point now = Clock::now();
    Clock::time_point next = Clock::time_point::max();
    for (Connection* connection : connections_) {
      if (!connection->armed)
        continue;
      if (connection->deadline <= now) {
        // Disarmed so that later passes do not shut it down again while its session still exists.
        connection->armed = false;
        ::shutdown(connection->fd, SHUT_RDWR);
      } else {
        next = std::min(next, connection->deadline);
      }
    }
    nextWake_ = next;
    // With nothing armed it sleeps until notified; any real deadline is below max, so armLocked
    // will signal the next one.
    if (next == Clock::time_point::max())
      wake_.wait(lock);
    else
      wake_.wait_until(lock, next);
  }
}

}  // namespace lumora::devbackend
