#pragma once

// Encrypts content for the offline cache under one random 32-byte root key per installation,
// kept in secure storage. The cipher, compression and hashing run on a background worker;
// the cached key is touched on the caller's event loop only.
//
//   auto sealing = cipher->encryptContentPayload(json);
//   EncryptedPayload payload = co_await sealing;
//   auto opening = cipher->decryptContentPayload(payload.wireText);
//   QString back = co_await opening;   // or CryptoTamperException

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/core/secure_storage.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/encrypted_payload.h"

namespace lumora {

class ContentCipher {
 public:
  static constexpr const char* kRootKeyEntry = "tavisko_offline_root_key_v1";

  explicit ContentCipher(std::shared_ptr<SecureStorage> storage);

  // The 32 key bytes; made and stored when the entry is missing or not 32 bytes long.
  // Overlapping first calls share one load. A stored value that is not base64 fails with
  // PayloadFormatException and is left as it is.
  QCoro::Task<QByteArray> loadContentRootKey();
  QCoro::Task<EncryptedPayload> encryptContentPayload(QString plainText);
  // Fails with CryptoTamperException (or PayloadFormatException for authentic non-UTF-8 bytes).
  QCoro::Task<QString> decryptContentPayload(QString wireText);
  // Drops the cached key and deletes the stored entry.
  QCoro::Task<void> forgetContentRootKey();

 private:
  QCoro::Task<QByteArray> readOrCreateKey(std::uint64_t generation);

  std::shared_ptr<SecureStorage> storage_;
  std::optional<QByteArray> key_;
  std::shared_ptr<SharedResult<QByteArray>> pendingKey_;
  std::uint64_t generation_ = 0;  // raised by forgetContentRootKey
  // The workers; destroyed first, so they end (and release their thread state) with the cipher.
  QThreadPool workers_;
};

inline const Provider<ContentCipher> contentCipherProvider("contentCipherProvider",
                                                           [](ProviderRef& ref) {
                                                             return std::make_shared<ContentCipher>(
                                                                 ref.read(secureStorageProvider));
                                                           });

}  // namespace lumora
