/*
 * Checks that wiping local data removes the database files and the stored secrets, and that one
 * failure does not stop the rest of the wipe. Each test starts from a temporary documents folder
 * and an in-memory storage already holding four secrets, adds files, runs a LocalDataWiper and
 * looks at what is left. The storage can refuse chosen keys or fail altogether, which drives the
 * error cases. The database, cipher and client are optional to the wiper, so several tests pass
 * null for them.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include "app/core/wait_for.h"
#include "app/data/local_data_wiper.h"

namespace lumora {
namespace {

// In-memory storage whose deletions of chosen keys fail.
class PickyStorage : public InMemorySecureStorage {
 public:
  std::set<QString> undeletable;
  // Throws before the base class is reached, so a refused key keeps its entry and its name shows
  // up in the error text.
  QCoro::Task<void> remove(QString key) override {
    if (undeletable.count(key) > 0) {
      throw SecureStorageException(QStringLiteral("refused: ") + key);
    }
    auto removing = InMemorySecureStorage::remove(key);
    co_await removing;
  }
};

class LocalDataWiperTest : public ::testing::Test {
 protected:
  // The four keys use two different prefixes, so a wipe that knew just one of them would leave
  // entries behind.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folders = Folders::under(dir.path());
    ASSERT_TRUE(QDir().mkpath(folders.documents));
    for (const char* key : {"tolmi_auth_session_v1", "tolmi_pkce_code-verifier",
                            "tolmi_oauth_started", "lumora_yenna_groq_api_key_v1"}) {
      waitForTask(storage->write(QString::fromLatin1(key), QStringLiteral("x")));
    }
  }
  void touch(const QString& name) {
    QFile file(QDir(folders.documents).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("data");
  }
  // Sorted by name and limited to files, so a test can compare the whole folder with one expected
  // list.
  QStringList documents() const {
    return QDir(folders.documents).entryList(QDir::Files, QDir::Name);
  }
  std::shared_ptr<BackendClient> client() {
    BackendClientOptions options;
    options.origin = QStringLiteral("https://127.0.0.1:9");
    options.publishableKey = QStringLiteral("key");
    options.clock = std::make_shared<FakeClock>();
    return std::make_shared<BackendClient>(options);
  }

  QTemporaryDir dir;
  Folders folders;
  std::shared_ptr<PickyStorage> storage = std::make_shared<PickyStorage>();
};

// The unrelated notes.txt must survive, which shows that the wiper picks its files and does not
// empty the folder.
TEST_F(LocalDataWiperTest, DeletesTheDatabaseWithItsLegacyFilesAndEverySecret) {
  auto db = std::make_shared<LocalDatabase>(folders);
  waitForTask(db->readContentCacheRow("toc", "1"));  // creates lumora.db
  touch("tolmi.db");
  touch("tolmi.db-wal");
  touch("notes.txt");
  ASSERT_TRUE(documents().contains("lumora.db"));
  auto cipher = std::make_shared<ContentCipher>(storage);
  // Loading the key makes the cipher hold one before the wipe; without this the inequality at the
  // end would prove nothing.
  const QByteArray key = waitForTask(cipher->loadContentRootKey());

  LocalDataWiper wiper(folders, db, cipher, storage, client());
  waitForTask(wiper.wipeLocalData());
  EXPECT_EQ(documents(), QStringList{"notes.txt"});
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_TRUE(db->isClosed());
  // The cipher forgot its key and makes a new one on its next use.
  EXPECT_NE(waitForTask(cipher->loadContentRootKey()), key);
}

// Runs the wipe twice on the same storage: first with no files at all, then with the secrets
// already gone, so missing items must not count as failures.
TEST_F(LocalDataWiperTest, SucceedsWithOnlyTheLegacyFileOrNoFiles) {
  LocalDataWiper none(folders, nullptr, nullptr, storage, nullptr);
  waitForTask(none.wipeLocalData());
  EXPECT_TRUE(storage->entries().isEmpty());

  touch("tolmi.db");
  LocalDataWiper legacy(folders, nullptr, nullptr, storage, nullptr);
  waitForTask(legacy.wipeLocalData());
  EXPECT_TRUE(documents().isEmpty());
}

// The refused key is one of five entries. The other four and the database file must still go, and
// the error is raised with the refusal as its cause.
TEST_F(LocalDataWiperTest, OneUndeletableEntryStillWipesTheRestAndFailsWithStorage) {
  storage->undeletable = {"tolmi_auth_session_v1"};
  waitForTask(storage->write("tavisko_offline_root_key_v1", "x"));
  touch("lumora.db");
  auto backend = client();
  LocalDataWiper wiper(folders, nullptr, nullptr, storage, backend);
  try {
    waitForTask(wiper.wipeLocalData());
    FAIL() << "no failure";
  } catch (const LocalDataWipeError& error) {
    EXPECT_EQ(error.message(), "storage");
    EXPECT_TRUE(error.cause().value_or("").contains("refused: tolmi_auth_session_v1"))
        << error.toString().toStdString();
  }
  // Joining the keys compares the whole remainder at once: one more surviving entry would lengthen
  // the text.
  EXPECT_EQ(storage->entries().keys().join(","), "tolmi_auth_session_v1");
  EXPECT_TRUE(documents().isEmpty());
  EXPECT_FALSE(backend->currentSession());
}

// With the storage failing, the wiper must still delete the files, and the error must reach the
// caller all the same.
TEST_F(LocalDataWiperTest, AStorageThatCannotBeReadFailsButTheFilesGo) {
  touch("lumora.db-shm");
  storage->setFailing(true);
  LocalDataWiper wiper(folders, nullptr, nullptr, storage, nullptr);
  EXPECT_THROW(waitForTask(wiper.wipeLocalData()), LocalDataWipeError);
  EXPECT_TRUE(documents().isEmpty());
}

// Counts both the returned entries and those still stored, so a readAll that moved its contents
// out would be caught.
TEST(InMemorySecureStorageTest, ReadingAllEntriesKeepsThem) {
  InMemorySecureStorage storage;
  waitForTask(storage.write("a", "1"));
  waitForTask(storage.write("b", "2"));
  EXPECT_EQ(waitForTask(storage.readAll()).size(), 2);
  EXPECT_EQ(storage.entries().size(), 2);
}

}  // namespace
}  // namespace lumora
