/*
 * Keeps one running instance per socket path, using a Unix socket and a lock file. claimOrForward
 * takes the lock and tries to connect: on success it sends one frame and reads a one-byte answer,
 * otherwise it binds the socket and returns an InstanceListener that owns it. start() then runs
 * serve() on a thread, which accepts one connection at a time and passes it to answer(), where the
 * handler decides the byte. Connections made between listen and start() wait in the socket's
 * queue. The destructor ends the thread through stopPipe_.
 */
#include "host/linux/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/text_utf.h"

namespace lumora::host {
namespace {

constexpr int kAnswerTimeoutSeconds = 5;
constexpr int kFrameTimeoutSeconds = 2;

// Reads errno, so it must be called before another system call can change it.
std::string failure(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset() {
    if (fd_ >= 0) {
      ::close(std::exchange(fd_, -1));
    }
  }

 private:
  int fd_;
};

// The kernel supplies the peer's user through SO_PEERCRED, not the peer itself; a failed query
// counts as a mismatch.
bool peerIsUser(int fd, uid_t user) {
  ucred credentials{};
  socklen_t size = sizeof(credentials);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 &&
         credentials.uid == user;
}

void setReceiveTimeout(int fd, int seconds) {
  timeval timeout{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

// Moves all `size` bytes with recv or send; false when the peer ends or the time runs out.
template <typename Transfer, typename Buffer>
bool transferAll(Transfer transfer, Buffer* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = transfer(buffer + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero means the peer closed; a receive timeout arrives here as -1 with EAGAIN.
    if (n <= 0) {
      return false;
    }
    done += std::size_t(n);
  }
  return true;
}

bool readExactly(int fd, void* buffer, std::size_t size) {
  return transferAll([fd](char* at, std::size_t n) { return ::recv(fd, at, n, 0); },
                     static_cast<char*>(buffer), size);
}

bool writeAll(int fd, const void* buffer, std::size_t size) {
  // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could end
  // the process.
  return transferAll(
      [fd](const char* at, std::size_t n) { return ::send(fd, at, n, MSG_NOSIGNAL); },
      static_cast<const char*>(buffer), size);
}

sockaddr_un socketAddress(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The zeroed structure and the size less one keep the path terminated. A longer path would be
  // cut, so instanceSocketPath refuses it beforehand.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return address;
}

// A folder only this user can enter, created when missing.
bool privateFolder(const std::filesystem::path& folder, std::string& error) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = failure("cannot create " + folder.string());
    return false;
  }
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link fails the folder test. The mask 077 covers
  // group and others: 0755 & 077 is 055 and is refused, 0700 & 077 is 0 and passes.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    error = folder.string() + " is not a private folder of this user";
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path instanceSocketPath(const std::filesystem::path& canonicalExecutable,
                                         std::string& error) {
  const std::string path = canonicalExecutable.string();
  const std::string name = "lumora-" + hashHex(path.data(), path.size()) + ".sock";
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    folder = runtime;
  } else {
    folder = std::filesystem::path("/tmp") / ("lumora-" + std::to_string(::geteuid()));
    if (!privateFolder(folder, error)) {
      return {};
    }
  }
  const std::filesystem::path socket = folder / name;
  // The terminating zero needs a place too, hence >=: with Linux's 108-byte sun_path the longest
  // accepted path has 107 bytes.
  if (socket.string().size() >= sizeof(sockaddr_un::sun_path)) {
    error = "the instance socket path is too long: " + socket.string();
    return {};
  }
  return socket;
}

InstanceListener::InstanceListener(int socket, std::filesystem::path path, uid_t acceptedUser)
    : socket_(socket), path_(std::move(path)), acceptedUser_(acceptedUser) {
  if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
    stopPipe_[0] = stopPipe_[1] = -1;
  }
}

InstanceListener::~InstanceListener() {
  // The thread is joinable only after start(). The byte wakes poll in serve(), and the join comes
  // before the descriptors are closed because the thread still uses them.
  if (thread_.joinable()) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(stopPipe_[1], &byte, 1);
    thread_.join();
  }
  ::close(socket_);
  for (const int fd : stopPipe_) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  ::unlink(path_.c_str());
}

void InstanceListener::start(Handler handler) {
  handler_ = std::move(handler);
  thread_ = std::thread([this] { serve(); });
}

void InstanceListener::serve() {
  while (true) {
    pollfd waits[2] = {{socket_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      return;
    }
    // Checked before the socket, so a stop wins over a connection that is waiting at the same
    // time.
    if (waits[1].revents != 0) {
      return;
    }
    const FileDescriptor connection(::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) {
      answer(connection.get());
    }
  }
}

void InstanceListener::answer(int connection) {
  if (!peerIsUser(connection, acceptedUser_)) {
    std::fprintf(stderr, "[Host] Refused a start of another user.\n");
    std::fflush(stderr);
    return;
  }
  // Limits each recv: without it a silent peer would hold the only serving thread, and with it the
  // destructor's join.
  setReceiveTimeout(connection, kFrameTimeoutSeconds);
  unsigned char prefix[4];
  if (!readExactly(connection, prefix, sizeof(prefix))) {
    return;
  }
  // Big-endian: the bytes 00 00 01 2C give 256 + 44 = 300.
  const std::uint32_t length = (std::uint32_t(prefix[0]) << 24) | (std::uint32_t(prefix[1]) << 16) |
                               (std::uint32_t(prefix[2]) << 8) | std::uint32_t(prefix[3]);
  char taken = 0;
  // The prefix counts toward the limit, so the longest text is 65536 - 4 = 65532 bytes. The test
  // precedes the allocation, which the peer's number would otherwise size.
  if (length > kMaxFrameBytes - sizeof(prefix)) {
    writeAll(connection, &taken, 1);
    return;
  }
  std::string text(length, '\0');
  if (!readExactly(connection, text.data(), text.size())) {
    return;
  }
  // A link must contain no zero byte, since it later travels as a C string and would be cut there.
  // Text that fails the tests leaves `taken` at 0.
  if (text.empty()) {
    taken = handler_(std::nullopt) ? 1 : 0;
  } else if (isAppLink(text) && text.find('\0') == std::string::npos && !toUtf16(text).empty()) {
    taken = handler_(text) ? 1 : 0;
  }
  writeAll(connection, &taken, 1);
}

InstanceClaim claimOrForward(const std::filesystem::path& socketPath,
                             const std::optional<std::string>& link, uid_t user) {
  InstanceClaim claim;
  const std::string lockPath = socketPath.string() + ".lock";
  FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  // flock waits for other starts. The lock is held until `lock` closes, so the failed connect, the
  // unlink and the bind run as one step and two starts cannot both become the instance.
  if (lock.get() < 0 || ::flock(lock.get(), LOCK_EX) != 0) {
    claim.error = failure("cannot lock " + lockPath);
    return claim;
  }
  FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) {
    claim.error = failure("cannot make a socket");
    return claim;
  }
  const sockaddr_un address = socketAddress(socketPath);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
    lock.reset();  // the instance exists; others need not wait for our answer
    if (!peerIsUser(fd.get(), user)) {
      claim.error = "the instance socket " + socketPath.string() + " belongs to another user";
      return claim;
    }
    const std::string payload = link.value_or(std::string());
    const std::uint32_t length = std::uint32_t(payload.size());
    std::string frame = {char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
    frame += payload;
    setReceiveTimeout(fd.get(), kAnswerTimeoutSeconds);
    char taken = 0;
    if (!writeAll(fd.get(), frame.data(), frame.size()) || !readExactly(fd.get(), &taken, 1)) {
      claim.error = "the running instance did not answer";
      return claim;
    }
    claim.outcome =
        taken == 1 ? InstanceClaim::Outcome::forwarded : InstanceClaim::Outcome::refused;
    return claim;
  }
  // errno is still that of connect. ENOENT means no socket file, ECONNREFUSED one that nobody
  // listens on; after other errors an instance may still be alive, so its file is left alone.
  if (errno != ECONNREFUSED && errno != ENOENT) {
    claim.error = failure("cannot reach " + socketPath.string());
    return claim;
  }
  struct stat info {};
  if (::lstat(socketPath.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) {
      claim.error = socketPath.string() + " is not a socket";
      return claim;
    }
    ::unlink(socketPath.c_str());  // left by an instance that ended without cleaning up
  }
  // With this mask bind creates the file with 0777 & ~0177 = 0600 from the start. The mask is
  // process-wide, so it is restored at once.
  const mode_t previous = ::umask(0177);
  const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  ::umask(previous);
  if (bound != 0 || ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    claim.error = failure("cannot listen on " + socketPath.string());
    return claim;
  }
  claim.outcome = InstanceClaim::Outcome::instance;
  // release() hands the descriptor to the listener, which closes it; otherwise `fd` would close
  // the socket on return.
  claim.listener = std::make_unique<InstanceListener>(fd.release(), socketPath, user);
  return claim;
}

}  // namespace lumora::host
