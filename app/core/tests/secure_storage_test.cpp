#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace lumora {
namespace {

TEST(InMemorySecureStorage, StoresReadsAndFailsOnDemand) {
  InMemorySecureStorage storage;
  waitForTask(storage.write(QStringLiteral("k1"), QStringLiteral("v1")));
  waitForTask(storage.write(QStringLiteral("k2"), QStringLiteral("v2")));
  EXPECT_EQ(waitForTask(storage.read(QStringLiteral("k1"))), QStringLiteral("v1"));
  EXPECT_EQ(waitForTask(storage.read(QStringLiteral("none"))), std::nullopt);
  waitForTask(storage.remove(QStringLiteral("k1")));
  EXPECT_EQ(waitForTask(storage.readAll()).keys(), QStringList{QStringLiteral("k2")});
  storage.setFailing(true);
  EXPECT_THROW(waitForTask(storage.read(QStringLiteral("k2"))), SecureStorageException);
  storage.setFailing(false);
  waitForTask(storage.removeAll());
  EXPECT_TRUE(waitForTask(storage.readAll()).isEmpty());
}

// The keychain's entries in memory, each access taking a few milliseconds as the platform's
// does, so that operations started together interleave.
class SlowKeychain : public KeychainSecureStorage {
 public:
  SlowKeychain() : KeychainSecureStorage(QStringLiteral("lumora-test")) {}
  QMap<QString, QString> raw;
  QString failWritesOf;

 protected:
  QCoro::Task<std::optional<QString>> readRaw(QString key) override {
    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(3));
    co_await pausing;
    auto it = raw.constFind(key);
    co_return it == raw.cend() ? std::nullopt : std::optional<QString>(*it);
  }
  QCoro::Task<void> writeRaw(QString key, QString value) override {
    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(5));
    co_await pausing;
    if (key == failWritesOf) {
      throw SecureStorageException(QStringLiteral("write failed"));
    }
    raw.insert(key, value);
  }
  QCoro::Task<void> removeRaw(QString key) override {
    auto pausing = QCoro::sleepFor(std::chrono::milliseconds(2));
    co_await pausing;
    raw.remove(key);
  }
};

QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks) {
  for (auto& task : tasks) {
    co_await task;
  }
}

TEST(KeychainSecureStorage, OverlappingChangesAllReachTheIndex) {
  SlowKeychain storage;
  waitForTask(storage.write(QStringLiteral("kept"), QStringLiteral("0")));
  {
    std::vector<QCoro::Task<void>> started;
    started.push_back(storage.write(QStringLiteral("a"), QStringLiteral("1")));
    started.push_back(storage.write(QStringLiteral("b"), QStringLiteral("2")));
    started.push_back(storage.remove(QStringLiteral("kept")));
    started.push_back(storage.write(QStringLiteral("c"), QStringLiteral("3")));
    waitForTask(all(std::move(started)));
  }
  const QMap<QString, QString> entries = waitForTask(storage.readAll());
  EXPECT_EQ(entries.keys(),
            (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));

  // The wipe finds every key through the index, also one written while it starts.
  {
    std::vector<QCoro::Task<void>> started;
    started.push_back(storage.write(QStringLiteral("d"), QStringLiteral("4")));
    started.push_back(storage.removeAll());
    waitForTask(all(std::move(started)));
  }
  EXPECT_TRUE(storage.raw.isEmpty()) << storage.raw.keys().join(u',').toStdString();
}

TEST(KeychainSecureStorage, AFailedWriteLetsTheNextChangeRun) {
  SlowKeychain storage;
  storage.failWritesOf = QStringLiteral("bad");
  auto failing = storage.write(QStringLiteral("bad"), QStringLiteral("x"));
  auto next = storage.write(QStringLiteral("good"), QStringLiteral("y"));
  EXPECT_THROW(waitForTask(std::move(failing)), SecureStorageException);
  waitForTask(std::move(next));
  EXPECT_EQ(waitForTask(storage.readAll()).keys(), QStringList{QStringLiteral("good")});
}

}  // namespace
}  // namespace lumora
