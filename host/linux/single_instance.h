#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace lumora::host {

// The largest frame (length prefix and link) an instance reads.
inline constexpr std::size_t kMaxFrameBytes = 64 * 1024;

// The instance socket of the executable: $XDG_RUNTIME_DIR/lumora-<hash>.sock, or the same name
// in a 0700 folder of ours under the temporary folder when the variable is unset. Empty with
// `error` set when no safe folder exists or the path is too long for a socket.
std::filesystem::path instanceSocketPath(const std::filesystem::path& canonicalExecutable,
                                         std::string& error);

// The instance's listening socket. Each connection from the accepted user sends one frame (a
// 4-byte big-endian length, then that many bytes of UTF-8: a link of the app's scheme, or
// nothing to ask for the window only) and gets one byte back: 1 taken, 0 refused. Frames over
// kMaxFrameBytes, texts that are not links and peers of another user are refused.
class InstanceListener {
 public:
  // Called on the listener's thread with the link, or nothing for an activation; the answer.
  using Handler = std::function<bool(const std::optional<std::string>& link)>;

  InstanceListener(int socket, std::filesystem::path path, uid_t acceptedUser);
  ~InstanceListener();  // stops the thread and removes the socket file
  InstanceListener(const InstanceListener&) = delete;
  InstanceListener& operator=(const InstanceListener&) = delete;

  void start(Handler handler);

 private:
  void serve();
  void answer(int connection);

  int socket_;
  std::filesystem::path path_;
  uid_t acceptedUser_;
  int stopPipe_[2] = {-1, -1};
  Handler handler_;
  std::thread thread_;
};

struct InstanceClaim {
  enum class Outcome {
    instance,   // this start is the instance: `listener` owns the socket
    forwarded,  // the running instance took the link (or the activation)
    refused,    // the running instance answered 0
    failed,     // see `error`
  };
  Outcome outcome = Outcome::failed;
  std::unique_ptr<InstanceListener> listener;
  std::string error;
};

// Under an exclusive lock on "<socket>.lock": connects to a running instance and hands it the
// frame, or (no instance; a stale socket file is removed) binds the socket with mode 0600.
// Both ends check that the peer runs as `user`.
InstanceClaim claimOrForward(const std::filesystem::path& socketPath,
                             const std::optional<std::string>& link, uid_t user);

}  // namespace lumora::host
