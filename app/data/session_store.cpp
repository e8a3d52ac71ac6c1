#include "app/data/session_store.h"

namespace lumora {

// One queued operation's completion; later operations and settle wait on it.
struct SessionStore::Step {
  bool done = false;
  std::vector<std::coroutine_handle<>> waiters;

  void complete() {
    done = true;
    auto waiting = std::move(waiters);
    waiters.clear();
    for (auto handle : waiting) {
      handle.resume();
    }
  }

  struct Awaiter {
    std::shared_ptr<Step> step;
    bool await_ready() const noexcept { return step->done; }
    void await_suspend(std::coroutine_handle<> handle) { step->waiters.push_back(handle); }
    void await_resume() const noexcept {}
  };
};

SessionStore::SessionStore(std::shared_ptr<SecureStorage> storage)
    : storage_(std::move(storage)), tail_(std::make_shared<Step>()) {
  tail_->done = true;
}

SessionStore::~SessionStore() = default;

QCoro::Task<bool> SessionStore::hasStoredSession() {
  auto reading = storage_->read(kKey);
  const std::optional<QString> value = co_await reading;
  co_return value.has_value();
}

QCoro::Task<std::optional<QString>> SessionStore::readSession() {
  auto reading = storage_->read(kKey);
  co_return co_await reading;
}

QCoro::Task<void> SessionStore::writeSession(QString text) {
  if (cleared_) {
    co_return;
  }
  auto queued = enqueueSessionStoreOp(false, std::move(text));
  co_await queued;
}

QCoro::Task<void> SessionStore::deleteSession() {
  auto queued = enqueueSessionStoreOp(true, QString());
  co_await queued;
}

QCoro::Task<void> SessionStore::clearPersistedSession() {
  cleared_ = true;
  auto queued = enqueueSessionStoreOp(true, QString());
  co_await queued;
}

QCoro::Task<void> SessionStore::enqueueSessionStoreOp(bool remove, QString text) {
  auto previous = tail_;
  auto mine = std::make_shared<Step>();
  tail_ = mine;
  Step::Awaiter waiting{previous};
  co_await waiting;
  std::exception_ptr error;
  try {
    if (remove) {
      auto removing = storage_->remove(kKey);
      co_await removing;
    } else {
      auto writing = storage_->write(kKey, text);
      co_await writing;
    }
  } catch (...) {
    error = std::current_exception();
  }
  lastWriteError_ = error;
  mine->complete();
  if (error) {
    std::rethrow_exception(error);
  }
}

QCoro::Task<void> SessionStore::settleSessionWrites() {
  Step::Awaiter waiting{tail_};
  co_await waiting;
  if (lastWriteError_) {
    throw StateError("storage");
  }
}

}  // namespace lumora
