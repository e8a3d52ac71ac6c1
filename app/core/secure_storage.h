#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <memory>
#include <optional>

#include "app/core/app_exception.h"
#include "app/core/serial_steps.h"

namespace lumora {

class SecureStorageException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("SecureStorageException"); }
};

// Small secret texts, protected by the platform. Every operation may throw
// SecureStorageException (for example when no keychain is available).
class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  virtual QCoro::Task<void> remove(QString key) = 0;
  virtual QCoro::Task<QMap<QString, QString>> readAll() = 0;
  virtual QCoro::Task<void> removeAll() = 0;
};

// Process memory only; for tests and as a seam.
class InMemorySecureStorage : public SecureStorage {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<QMap<QString, QString>> readAll() override;
  QCoro::Task<void> removeAll() override;

  // Makes every later operation fail, as an unavailable keychain would.
  void setFailing(bool failing) { failing_ = failing; }
  const QMap<QString, QString>& entries() const { return entries_; }

 private:
  void check() const;
  QMap<QString, QString> entries_;
  bool failing_ = false;
};

// The platform keychain through QtKeychain. The keychain cannot list its entries, so an index
// entry keeps the keys written through this store. The plaintext fallback is never enabled.
class KeychainSecureStorage : public SecureStorage {
 public:
  explicit KeychainSecureStorage(QString service);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;
  QCoro::Task<QMap<QString, QString>> readAll() override;
  QCoro::Task<void> removeAll() override;

 protected:
  // The keychain's own entries; tests stand in for the platform here.
  virtual QCoro::Task<std::optional<QString>> readRaw(QString key);
  virtual QCoro::Task<void> writeRaw(QString key, QString value);
  virtual QCoro::Task<void> removeRaw(QString key);

 private:
  QCoro::Task<QStringList> readIndex();
  QCoro::Task<void> writeIndex(QStringList keys);

  QString service_;
  // The changes of the index: write, remove and removeAll run one after another.
  SerialSteps indexChanges_;
};

}  // namespace lumora
