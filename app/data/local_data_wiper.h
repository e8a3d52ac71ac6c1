#pragma once

// Removes what the application stored on this computer for the signed-in student: the local
// database files (and those of the legacy "tolmi.db"), the content root key, every entry of
// the application's secure storage and the backend client's local session. Every step runs
// even when an earlier one failed; the first failure is reported at the end as one
// LocalDataWipeError "storage".

#include <QCoroTask>
#include <QString>

#include <memory>

#include "app/core/app_exception.h"
#include "app/core/folders.h"
#include "app/core/secure_storage.h"
#include "app/data/backend_client.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database.h"

namespace lumora {

// A wipe in which at least one step failed; its message is "storage", its cause the first
// failure's text.
class LocalDataWipeError : public AppException {
 public:
  explicit LocalDataWipeError(std::optional<QString> cause = std::nullopt)
      : AppException(QStringLiteral("storage"), std::move(cause)) {}
  QString typeName() const override { return QStringLiteral("StateError"); }
};

class LocalDataWiper {
 public:
  // The six files in the documents folder, in deletion order.
  static const QStringList& databaseFileNames();

  LocalDataWiper(Folders folders, std::shared_ptr<LocalDatabase> database,
                 std::shared_ptr<ContentCipher> cipher, std::shared_ptr<SecureStorage> storage,
                 std::shared_ptr<BackendClient> backendClient);

  // Fails with LocalDataWipeError when any step failed.
  QCoro::Task<void> wipeLocalData();
  // Deletes the six files where they exist; the first failure ends it.
  QCoro::Task<void> deleteDatabaseFiles();

 private:
  Folders folders_;
  std::shared_ptr<LocalDatabase> database_;
  std::shared_ptr<ContentCipher> cipher_;
  std::shared_ptr<SecureStorage> storage_;
  std::shared_ptr<BackendClient> backendClient_;
};

}  // namespace lumora
