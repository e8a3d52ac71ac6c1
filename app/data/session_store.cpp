/*
 * Reads go straight to secure storage, while writes and deletions pass through one serial queue
 * that records how the latest one ended. Clearing the session raises a flag that stops new writes,
 * and settling the queue turns a recorded failure into an exception.
 */
#include "app/data/session_store.h"

namespace lumora {

SessionStore::SessionStore(std::shared_ptr<SecureStorage> storage) : storage_(std::move(storage)) {}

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
  // Set before the deletion is queued, so no later write can line up behind it and bring the
  // session back.
  cleared_ = true;
  auto queued = enqueueSessionStoreOp(true, QString());
  co_await queued;
}

QCoro::Task<void> SessionStore::enqueueSessionStoreOp(bool remove, QString text) {
  auto op = [this, remove, text]() -> QCoro::Task<void> {
    try {
      if (remove) {
        auto removing = storage_->remove(kKey);
        co_await removing;
      } else {
        auto writing = storage_->write(kKey, text);
        co_await writing;
      }
    } catch (...) {
      lastWriteError_ = std::current_exception();
      throw;
    }
    // Just the latest outcome counts: a failed write followed by a successful deletion settles
    // without an error.
    lastWriteError_ = nullptr;
  };
  auto queued = steps_.run(op);
  co_await queued;
}

QCoro::Task<void> SessionStore::settleSessionWrites() {
  co_await steps_.settled();
  if (lastWriteError_) {
    throw StateError("storage");
  }
}

}  // namespace lumora
