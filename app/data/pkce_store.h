#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

#include "app/core/secure_storage.h"
#include "app/data/backend_client.h"

namespace lumora {

// The backend client's item storage (its PKCE code verifier) in secure storage, each item
// under "tolmi_pkce_" and the client's key.
class PkceStore : public BackendItemStorage {
 public:
  static inline const QString kPrefix = QStringLiteral("tolmi_pkce_");

  explicit PkceStore(std::shared_ptr<SecureStorage> storage) : storage_(std::move(storage)) {}

  QCoro::Task<std::optional<QString>> get(QString key) override;
  QCoro::Task<void> set(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  std::shared_ptr<SecureStorage> storage_;
};

}  // namespace lumora
