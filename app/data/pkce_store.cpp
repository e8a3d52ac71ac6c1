/*
 * Passes each get, set and remove straight to secure storage under the prefixed key; a storage
 * failure reaches the caller through the awaited task.
 */
#include "app/data/pkce_store.h"

namespace lumora {

QCoro::Task<std::optional<QString>> PkceStore::get(QString key) {
  auto reading = storage_->read(kPrefix + key);
  co_return co_await reading;
}

QCoro::Task<void> PkceStore::set(QString key, QString value) {
  auto writing = storage_->write(kPrefix + key, value);
  co_await writing;
}

QCoro::Task<void> PkceStore::remove(QString key) {
  auto removing = storage_->remove(kPrefix + key);
  co_await removing;
}

}  // namespace lumora
