/*
 * Turns text into encrypted payloads and back under one root key, read from secure storage or
 * created there when needed. Both directions await the key first and then hand the crypto to
 * workers_, so key_, pendingKey_ and generation_ stay on the event loop. Dropping the key raises
 * generation_, which stops a load begun earlier from filling key_ again.
 */
#include "app/data/content_cipher.h"

#include "app/core/background.h"

namespace lumora {

ContentCipher::ContentCipher(std::shared_ptr<SecureStorage> storage)
    : storage_(std::move(storage)) {}

QCoro::Task<QByteArray> ContentCipher::readOrCreateKey(std::uint64_t generation) {
  const QString entry = QString::fromLatin1(kRootKeyEntry);
  auto reading = storage_->read(entry);
  const std::optional<QString> stored = co_await reading;
  if (stored && !stored->isEmpty()) {
    const QByteArray bytes = decodeBase64Strict(*stored);
    if (bytes.size() == kContentKeyBytes) {
      // A load begun under generation 0 that ends after a forget has raised it to 1 still hands
      // its bytes to its waiters, but leaves key_ alone.
      if (generation == generation_) {
        key_ = bytes;
      }
      co_return bytes;
    }
  }
  const QByteArray fresh = secureRandomBytes(kContentKeyBytes);
  auto writing = storage_->write(entry, encodeBase64(fresh));
  co_await writing;
  if (generation == generation_) {
    key_ = fresh;
  }
  co_return fresh;
}

QCoro::Task<QByteArray> ContentCipher::loadContentRootKey() {
  if (key_) {
    // A copy: QCoro moves from a non-const lvalue given to co_return.
    const QByteArray cached = *key_;
    co_return cached;
  }
  // A finished result counts as none, so a call after a failed load tries again instead of
  // repeating the old exception.
  if (!pendingKey_ || pendingKey_->done()) {
    pendingKey_ = shareTask<QByteArray>(readOrCreateKey(generation_));
  }
  std::shared_ptr<SharedResult<QByteArray>> pending = pendingKey_;
  auto waiting = pending->wait();
  QByteArray key;
  std::exception_ptr error;
  try {
    key = co_await waiting;
  } catch (...) {
    error = std::current_exception();
  }
  // During the wait a forget or a newer load may have replaced pendingKey_, so only the result
  // awaited here is cleared.
  if (pendingKey_ == pending) {
    pendingKey_.reset();
  }
  if (error) {
    std::rethrow_exception(error);
  }
  co_return key;
}

QCoro::Task<EncryptedPayload> ContentCipher::encryptContentPayload(QString plainText) {
  auto loading = loadContentRootKey();
  const QByteArray key = co_await loading;
  auto work = [key, plainText] { return sealContentPayload(key, plainText); };
  auto sealing = runInBackground(&workers_, std::move(work));
  co_return co_await sealing;
}

QCoro::Task<QString> ContentCipher::decryptContentPayload(QString wireText) {
  auto loading = loadContentRootKey();
  const QByteArray key = co_await loading;
  auto work = [key, wireText] { return openContentPayload(key, wireText); };
  auto opening = runInBackground(&workers_, std::move(work));
  co_return co_await opening;
}

QCoro::Task<void> ContentCipher::forgetContentRootKey() {
  ++generation_;
  key_.reset();
  pendingKey_.reset();
  auto removing = storage_->remove(QString::fromLatin1(kRootKeyEntry));
  co_await removing;
}

}  // namespace lumora
