#pragma once

#include "app/core/secure_storage.h"

namespace lumora::testing {

// In-memory storage whose deletions fail while `refuse` is set.
class RefusingStorage : public InMemorySecureStorage {
 public:
  bool refuse = false;
  QCoro::Task<void> remove(QString key) override {
    if (refuse) {
      throw SecureStorageException(QStringLiteral("refused: ") + key);
    }
    auto removing = InMemorySecureStorage::remove(key);
    co_await removing;
  }
};

}  // namespace lumora::testing
