/*
 * Checks that session text and PKCE verifiers reach secure storage under the expected keys, and
 * that session operations keep their order. The fixture's store and the test share one in-memory
 * storage, so a test acts through the store and then looks at the raw entries. Failures are
 * switched on in the storage itself. The ordering test uses a storage whose writes suspend at a
 * gate, so that several operations can be pending at once.
 */
#include <gtest/gtest.h>

#include "app/core/wait_for.h"
#include "app/data/pkce_store.h"
#include "app/data/session_store.h"

namespace lumora {
namespace {

class SessionStoreTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  // Initialized from storage, so the two members must keep this order.
  SessionStore store{storage};

  // Reads past the store. nullopt means no entry, which keeps a deleted session distinct from one
  // stored as an empty string.
  std::optional<QString> stored() const {
    auto it = storage->entries().constFind(SessionStore::kKey);
    return it == storage->entries().cend() ? std::nullopt : std::optional<QString>(*it);
  }
};

TEST_F(SessionStoreTest, WritesReadsAndDeletesUnderItsKey) {
  EXPECT_FALSE(waitForTask(store.hasStoredSession()));
  waitForTask(store.writeSession("{\"a\":1}"));
  EXPECT_EQ(stored(), QString("{\"a\":1}"));
  EXPECT_TRUE(waitForTask(store.hasStoredSession()));
  EXPECT_EQ(waitForTask(store.readSession()), QString("{\"a\":1}"));
  waitForTask(store.deleteSession());
  EXPECT_FALSE(stored());
  // Deleting leaves later writes enabled.
  waitForTask(store.writeSession("second"));
  EXPECT_EQ(stored(), QString("second"));
  waitForTask(store.settleSessionWrites());
}

TEST_F(SessionStoreTest, ClearedDropsWritesUntilResumed) {
  waitForTask(store.writeSession("before"));
  waitForTask(store.clearPersistedSession());
  EXPECT_FALSE(stored());
  // After clearPersistedSession the store drops writes: this task finishes without an error yet
  // stores nothing, until resumeWrites lifts that.
  waitForTask(store.writeSession("dropped"));
  EXPECT_FALSE(stored());
  store.resumeWrites();
  waitForTask(store.writeSession("after"));
  EXPECT_EQ(stored(), QString("after"));
}

TEST_F(SessionStoreTest, SettleReportsOnlyTheLastOperation) {
  storage->setFailing(true);
  EXPECT_THROW(waitForTask(store.writeSession("fails")), SecureStorageException);
  EXPECT_THROW(waitForTask(store.settleSessionWrites()), StateError);
  storage->setFailing(false);
  waitForTask(store.writeSession("works"));
  EXPECT_NO_THROW(waitForTask(store.settleSessionWrites()));

  storage->setFailing(true);
  EXPECT_THROW(waitForTask(store.deleteSession()), SecureStorageException);
  try {
    waitForTask(store.settleSessionWrites());
    FAIL() << "settle should fail";
  } catch (const StateError& error) {
    EXPECT_STREQ(error.what(), "storage");
  }
}

// A storage whose writes wait until released, to show that queued operations keep order.
class GatedStorage : public InMemorySecureStorage {
 public:
  struct Gate {
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;
  };
  // Holds a pointer only: the awaiter may be copied.
  struct GateAwaiter {
    Gate* gate;
    bool await_ready() const noexcept { return gate->open; }
    // Returning void keeps the coroutine suspended and hands control back, so writeSession can
    // return a task that is not ready yet.
    void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
    void await_resume() const noexcept {}
  };
  QCoro::Task<void> write(QString key, QString value) override {
    GateAwaiter waiting{&gate_};
    co_await waiting;
    log.push_back("write " + value);
    auto writing = InMemorySecureStorage::write(key, value);
    co_await writing;
  }
  QCoro::Task<void> remove(QString key) override {
    // Has no gate, so a delete that did not wait for the first write would show up in the log at
    // once.
    log.push_back(QStringLiteral("remove"));
    auto removing = InMemorySecureStorage::remove(key);
    co_await removing;
  }
  void release() {
    gate_.open = true;
    // Moved out first, so that a write reaching the gate during a resume cannot change the vector
    // being walked.
    auto waiting = std::move(gate_.waiters);
    for (auto h : waiting)
      h.resume();
  }
  QStringList log;

 private:
  Gate gate_;
};

TEST(SessionStoreOrderTest, OperationsReachStorageInTheOrderAsked) {
  auto storage = std::make_shared<GatedStorage>();
  SessionStore store(storage);
  auto first = store.writeSession("one");
  auto second = store.deleteSession();
  auto third = store.writeSession("two");
  EXPECT_TRUE(storage->log.isEmpty());
  storage->release();
  // Releasing the first write must carry the whole chain through without a turn of the event loop;
  // the second write finds the gate already open.
  EXPECT_TRUE(first.isReady() && second.isReady() && third.isReady());
  waitForTask(store.settleSessionWrites());
  EXPECT_EQ(storage->log, QStringList({"write one", "remove", "write two"}));
  EXPECT_EQ(storage->entries().value(SessionStore::kKey), "two");
}

TEST(PkceStoreTest, UsesThePrefixedSecureStorageEntry) {
  auto storage = std::make_shared<InMemorySecureStorage>();
  PkceStore store(storage);
  const QString key = BackendClient::kCodeVerifierKey;
  waitForTask(store.set(key, "verifier"));
  EXPECT_EQ(storage->entries().value("tolmi_pkce_" + key), "verifier");
  EXPECT_EQ(waitForTask(store.get(key)), QString("verifier"));
  waitForTask(store.remove(key));
  EXPECT_FALSE(storage->entries().contains("tolmi_pkce_" + key));
  EXPECT_EQ(waitForTask(store.get(key)), std::nullopt);
}

}  // namespace
}  // namespace lumora
