/*
 * Sorts failed content fetches into offline misses and other errors, and tests whether stored
 * ciphertext still decrypts.
 */
#include "app/data/content_cache.h"

#include "app/data/backend_exceptions.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cipher.h"

namespace lumora {

void rethrowFetchFailure(std::exception_ptr error, const QString& offlineMessage,
                         const ConnectivityMonitor* monitor) {
  try {
    std::rethrow_exception(error);
  } catch (const BackendNetworkException&) {
    throw OfflineCacheMissException(offlineMessage);
  } catch (...) {
    // Uses the last stored status, not a new probe; without a monitor, only a network exception
    // counts as offline.
    if (monitor && !monitor->isOnline()) {
      throw OfflineCacheMissException(offlineMessage);
    }
    throw;
  }
}

QCoro::Task<bool> storedCiphertextOpens(std::shared_ptr<ContentCipher> cipher, QString wireText) {
  try {
    auto opening = cipher->decryptContentPayload(std::move(wireText));
    // The plain text is dropped; any exception, whatever its cause, means false.
    co_await opening;
  } catch (...) {
    co_return false;
  }
  co_return true;
}

}  // namespace lumora
