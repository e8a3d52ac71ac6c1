/*
 * Keeps small secret texts in a map in memory or in the platform keychain. In the keychain store,
 * the raw functions run one QtKeychain job each and turn its error into an exception. An index
 * entry, a JSON array of key names, tells readAll and removeAll which entries exist. write, remove
 * and removeAll queue their whole change on indexChanges_, since two interleaved changes could
 * each read the old index and the later one overwrite the other's key. read and readAll run
 * outside that queue.
 */
#include "app/core/secure_storage.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>

#include <qt6keychain/keychain.h>

namespace lumora {
namespace {

const QString kIndexKey = QStringLiteral("lumora_secure_storage_index");

}  // namespace

void InMemorySecureStorage::check() const {
  if (failing_) {
    throw SecureStorageException(QStringLiteral("secure storage is not available"));
  }
}

QCoro::Task<std::optional<QString>> InMemorySecureStorage::read(QString key) {
  // Thrown inside the coroutine, the exception is held by the task and reaches the caller at its
  // co_await, as a keychain error would.
  check();
  auto it = entries_.constFind(key);
  co_return it == entries_.cend() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<void> InMemorySecureStorage::write(QString key, QString value) {
  check();
  entries_.insert(key, value);
  co_return;
}

QCoro::Task<void> InMemorySecureStorage::remove(QString key) {
  check();
  entries_.remove(key);
  co_return;
}

QCoro::Task<QMap<QString, QString>> InMemorySecureStorage::readAll() {
  check();
  // A copy: the task moves what co_return names, and a member must not be moved from.
  QMap<QString, QString> copy = entries_;
  co_return copy;
}

QCoro::Task<void> InMemorySecureStorage::removeAll() {
  check();
  entries_.clear();
  co_return;
}

KeychainSecureStorage::KeychainSecureStorage(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::readRaw(QString key) {
  auto* job = new QKeychain::ReadPasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->start();
  // The job deletes itself through the event loop once it has finished, so its error and text must
  // be read right after this wait, before the coroutine suspends again.
  co_await qCoro(job, &QKeychain::Job::finished);
  // A missing entry is an ordinary answer and gives nullopt; other errors throw.
  if (job->error() == QKeychain::EntryNotFound) {
    co_return std::nullopt;
  }
  if (job->error() != QKeychain::NoError) {
    throw SecureStorageException(QStringLiteral("read failed"), job->errorString());
  }
  co_return job->textData();
}

QCoro::Task<void> KeychainSecureStorage::writeRaw(QString key, QString value) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->setTextData(value);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  if (job->error() != QKeychain::NoError) {
    throw SecureStorageException(QStringLiteral("write failed"), job->errorString());
  }
}

QCoro::Task<void> KeychainSecureStorage::removeRaw(QString key) {
  auto* job = new QKeychain::DeletePasswordJob(service_);
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  job->start();
  co_await qCoro(job, &QKeychain::Job::finished);
  // An entry that is already gone counts as removed, so a repeated removal succeeds.
  if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
    throw SecureStorageException(QStringLiteral("delete failed"), job->errorString());
  }
}

QCoro::Task<QStringList> KeychainSecureStorage::readIndex() {
  const std::optional<QString> raw = co_await readRaw(kIndexKey);
  QStringList keys;
  if (raw) {
    // Text that does not parse to a JSON array gives an empty array, and elements that are not
    // strings are skipped, so reading such an index does not throw.
    for (const QJsonValue& v : QJsonDocument::fromJson(raw->toUtf8()).array()) {
      if (v.isString()) {
        keys.append(v.toString());
      }
    }
  }
  co_return keys;
}

QCoro::Task<void> KeychainSecureStorage::writeIndex(QStringList keys) {
  co_await writeRaw(
      kIndexKey,
      QString::fromUtf8(
          QJsonDocument(QJsonArray::fromStringList(keys)).toJson(QJsonDocument::Compact)));
}

QCoro::Task<std::optional<QString>> KeychainSecureStorage::read(QString key) {
  co_return co_await readRaw(key);
}

QCoro::Task<void> KeychainSecureStorage::write(QString key, QString value) {
  // The entry is stored before its key is listed, so a failed write adds no key to the index. A
  // key that is already listed leaves the index as it is. The captures live in the closure, which
  // run() holds in its own coroutine frame until the step has ended.
  auto change = [this, key, value]() -> QCoro::Task<void> {
    auto writing = writeRaw(key, value);
    co_await writing;
    auto reading = readIndex();
    QStringList keys = co_await reading;
    if (!keys.contains(key)) {
      keys.append(key);
      auto indexing = writeIndex(keys);
      co_await indexing;
    }
  };
  auto queued = indexChanges_.run(change);
  co_await queued;
}

QCoro::Task<void> KeychainSecureStorage::remove(QString key) {
  // The entry goes before its key, so when the removal throws, the key stays listed and readAll
  // and removeAll still find it.
  auto change = [this, key]() -> QCoro::Task<void> {
    auto removing = removeRaw(key);
    co_await removing;
    auto reading = readIndex();
    QStringList keys = co_await reading;
    if (keys.removeAll(key) > 0) {
      auto indexing = writeIndex(keys);
      co_await indexing;
    }
  };
  auto queued = indexChanges_.run(change);
  co_await queued;
}

QCoro::Task<QMap<QString, QString>> KeychainSecureStorage::readAll() {
  QMap<QString, QString> all;
  for (const QString& key : co_await readIndex()) {
    // A key that is listed but has no entry is left out; a read error ends the whole call.
    if (std::optional<QString> value = co_await readRaw(key)) {
      all.insert(key, *value);
    }
  }
  co_return all;
}

QCoro::Task<void> KeychainSecureStorage::removeAll() {
  auto change = [this]() -> QCoro::Task<void> {
    auto reading = readIndex();
    const QStringList keys = co_await reading;
    // The index is deleted last. If one removal throws, the full list is still there, and a second
    // call passes over the entries already gone because removeRaw accepts missing ones.
    for (const QString& key : keys) {
      auto removing = removeRaw(key);
      co_await removing;
    }
    auto removing = removeRaw(kIndexKey);
    co_await removing;
  };
  auto queued = indexChanges_.run(change);
  co_await queued;
}

}  // namespace lumora
