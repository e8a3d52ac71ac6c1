/*
 * Runs queued jobs on threads that are added when more jobs wait than threads are idle, and that
 * leave after finding no work for a while. A thread cannot join itself, so one that leaves idle
 * lists its id for a later enqueue to join. One mutex guards all this state and is released while
 * a job runs.
 */
#include "devbackend/connection_workers.h"

#include <algorithm>
#include <chrono>

namespace lumora::devbackend {

ConnectionWorkers::ConnectionWorkers(std::size_t maxThreads, std::size_t keepThreads,
                                     int idleSeconds)
    : maxThreads_(std::max<std::size_t>(1, maxThreads)),
      keepThreads_(keepThreads),
      idleSeconds_(idleSeconds) {}

ConnectionWorkers::~ConnectionWorkers() {
  shutdown();
}

void ConnectionWorkers::enqueue(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  joinRetiredLocked();
  jobs_.push_back(std::move(job));
  // Compared with the queue length, not with zero, as an idle thread may already be needed for an
  // earlier job: one idle thread and two jobs start another thread.
  if (idle_ < jobs_.size() && threads_.size() < maxThreads_) {
    threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
}

void ConnectionWorkers::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Swapped out so that the joins run without the mutex, which the workers need to finish.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) {
    if (thread.joinable())
      thread.join();
  }
  std::lock_guard lock(mutex_);
  retired_.clear();
}

std::size_t ConnectionWorkers::threadCount() {
  std::lock_guard lock(mutex_);
  return threads_.size() - retired_.size();
}

void ConnectionWorkers::joinRetiredLocked() {
  for (const std::thread::id id : retired_) {
    auto it = std::find_if(threads_.begin(), threads_.end(),
                           [id](const std::thread& t) { return t.get_id() == id; });
    if (it != threads_.end()) {
      // Joining under the mutex cannot deadlock: the id is seen only after that thread has
      // released the mutex for the last time.
      it->join();
      threads_.erase(it);
    }
  }
  retired_.clear();
}

void ConnectionWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    const bool woken = wake_.wait_for(lock, std::chrono::seconds(idleSeconds_),
                                      [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Tested before stopping_, so that shutdown drains the queue.
    if (jobs_.empty()) {
      if (stopping_)
        return;
      if (!woken && threads_.size() - retired_.size() > keepThreads_) {
        // Joined by the next enqueue or by shutdown; nothing here touches the thread after.
        retired_.push_back(std::this_thread::get_id());
        return;
      }
      continue;
    }
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace lumora::devbackend
