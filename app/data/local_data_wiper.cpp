/*
 * Wipes local data as a chain of steps whose failures are gathered instead of ending the run.
 * wipeLocalData awaits each step in turn and hands any exception to one lambda, which holds on to
 * the first. Its database step closes the connection before deleteDatabaseFiles removes the files
 * in a background job. After the last step failureText turns the kept exception, if there is one,
 * into the cause of a single LocalDataWipeError.
 */
#include "app/data/local_data_wiper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include "app/core/background.h"

namespace lumora {
namespace {

QString failureText(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

const QStringList& LocalDataWiper::databaseFileNames() {
  static const QStringList names{
      QStringLiteral("lumora.db"), QStringLiteral("lumora.db-wal"), QStringLiteral("lumora.db-shm"),
      QStringLiteral("tolmi.db"),  QStringLiteral("tolmi.db-wal"),  QStringLiteral("tolmi.db-shm"),
  };
  return names;
}

LocalDataWiper::LocalDataWiper(Folders folders, std::shared_ptr<LocalDatabase> database,
                               std::shared_ptr<ContentCipher> cipher,
                               std::shared_ptr<SecureStorage> storage,
                               std::shared_ptr<BackendClient> backendClient)
    : folders_(std::move(folders)),
      database_(std::move(database)),
      cipher_(std::move(cipher)),
      storage_(std::move(storage)),
      backendClient_(std::move(backendClient)) {}

QCoro::Task<void> LocalDataWiper::deleteDatabaseFiles() {
  // The path is copied into the job, so the background work does not read this object.
  const QString folder = folders_.documents;
  if (folder.isEmpty()) {
    throw MissingPlatformDirectoryException(QStringLiteral("No documents folder"));
  }
  auto deleting = runInBackground(nullptr, [folder] {
    const QDir dir(folder);
    for (const QString& name : databaseFileNames()) {
      const QString path = dir.filePath(name);
      const QFileInfo info(path);
      // exists() follows links and is false for one whose target is gone; the second test still
      // lets such a link be removed.
      if (!info.exists() && !info.isSymLink()) {
        continue;
      }
      QFile file(path);
      if (!file.remove()) {
        throw AppException(QStringLiteral("Cannot delete ") + name + QStringLiteral(": ") +
                           file.errorString());
      }
    }
  });
  co_await deleting;
}

QCoro::Task<void> LocalDataWiper::wipeLocalData() {
  std::exception_ptr firstFailure;
  const auto keep = [&firstFailure](std::exception_ptr failure) {
    if (!firstFailure) {
      firstFailure = failure;
    }
  };

  // 1. The database, closed before its files go.
  try {
    // Closing and deleting share one try: a close that throws skips the deletion, and the wipe
    // goes on with the key.
    if (database_) {
      auto closing = database_->close();
      co_await closing;
    }
    auto deleting = deleteDatabaseFiles();
    co_await deleting;
  } catch (...) {
    keep(std::current_exception());
  }

  // 2. The content root key.
  try {
    if (cipher_) {
      auto forgetting = cipher_->forgetContentRootKey();
      co_await forgetting;
    } else if (storage_) {
      // Without a cipher the key's entry is removed directly, so this does not depend on the
      // listing in step 3, which may fail.
      auto removing = storage_->remove(QString::fromLatin1(ContentCipher::kRootKeyEntry));
      co_await removing;
    }
  } catch (...) {
    keep(std::current_exception());
  }

  // 3. Every secure-storage entry, one by one.
  if (storage_) {
    std::optional<QMap<QString, QString>> entries;
    try {
      auto reading = storage_->readAll();
      entries = co_await reading;
    } catch (...) {
      keep(std::current_exception());
    }
    // A failed listing leaves no keys, so the loop does nothing and step 4 still runs.
    const QStringList keys = entries ? entries->keys() : QStringList();
    for (qsizetype i = 0; i < keys.size(); ++i) {
      // The try sits inside the loop so that one entry that cannot be removed does not spare the
      // ones after it.
      try {
        auto removing = storage_->remove(keys[i]);
        co_await removing;
      } catch (...) {
        keep(std::current_exception());
      }
    }
  }

  // 4. The backend client's local session.
  if (backendClient_) {
    try {
      auto signingOut = backendClient_->signOut();
      co_await signingOut;
    } catch (...) {
      keep(std::current_exception());
    }
  }

  if (firstFailure) {
    throw LocalDataWipeError(failureText(firstFailure));
  }
}

}  // namespace lumora
