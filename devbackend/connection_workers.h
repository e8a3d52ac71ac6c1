#pragma once

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumora::devbackend {

// The server's connection queue: a thread for every connection being served, up to
// `maxThreads`, so that clients that connect and say nothing hold only their own thread
// until the read time-out and never delay the others. Threads idle for `idleSeconds` end,
// down to `keepThreads`.
class ConnectionWorkers : public httplib::TaskQueue {
 public:
  ConnectionWorkers(std::size_t maxThreads, std::size_t keepThreads, int idleSeconds);
  ~ConnectionWorkers() override;
  ConnectionWorkers(const ConnectionWorkers&) = delete;
  ConnectionWorkers& operator=(const ConnectionWorkers&) = delete;

  void enqueue(std::function<void()> job) override;
  // Runs what is queued, then joins every thread.
  void shutdown() override;

  std::size_t threadCount();

 private:
  void work();
  void joinRetiredLocked();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> retired_;
  std::size_t idle_ = 0;
  std::size_t maxThreads_;
  std::size_t keepThreads_;
  int idleSeconds_;
  bool stopping_ = false;
};

}  // namespace lumora::devbackend
