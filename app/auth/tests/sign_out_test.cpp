/*
 * Tests sign-out at two levels. The first two tests run runSignOut over a fake service whose
 * fields it changes through pointers, so the outcome is read from the fake once the task ends. The
 * fixture tests run runFullLocalWipe through a ProviderScope whose folders, secure storage and
 * preferences are replaced by objects the test holds, under a temporary directory. In both, the
 * storage's refuse flag makes the wipe fail on demand.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

#include "app/auth/sign_out.h"
#include "app/auth/tests/refusing_storage.h"
#include "app/core/log.h"
#include "app/core/wait_for.h"
#include "app/data/attempt_outbox.h"
#include "app/data/local_data_wiper.h"
#include "app/data/subject_icon_cache.h"

namespace lumora {
namespace {

using testing::RefusingStorage;

// The service-side state a sign-out changes, and what it published.
struct FakeService {
  bool isTearingDown = false;
  bool wipeFailed = false;
  std::optional<QString> rememberedEmail = QStringLiteral("a@b.test");
  QStringList codes{"h1"};
  // Starts at 4, so one sign-out shows as 5 and a second one that also counted would show as 6.
  std::uint64_t generation = 4;
  std::vector<AuthStatus> published;
  std::function<QCoro::Task<void>()> wipe;

  // The pointers and both lambdas refer to this object, so it must stay in place and outlive each
  // task started from the result. wipe is looked up when it is called; left unset, the empty
  // std::function would throw.
  SignOutParts parts() {
    SignOutParts p;
    p.isTearingDown = &isTearingDown;
    p.wipeFailed = &wipeFailed;
    p.rememberedEmail = &rememberedEmail;
    p.usedCallbackCodeHashes = &codes;
    p.generation = &generation;
    p.publish = [this](AuthStatePtr state) { published.push_back(state->status); };
    p.wipe = [this] { return wipe(); };
    return p;
  }
};

TEST(SignOutTest, AFailedWipeBlocksUntilALaterSignOutSucceeds) {
  setLogSink([](const QString&) {});
  auto storage = std::make_shared<RefusingStorage>();
  storage->refuse = true;
  QTemporaryDir dir;
  const Folders folders = Folders::under(dir.path());
  FakeService service;
  // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame.
  // service.wipe must therefore not be replaced while a wipe is running.
  service.wipe = [storage, folders]() -> QCoro::Task<void> {
    LocalDataWiper wiper(folders, nullptr, nullptr, storage, nullptr);
    auto wiping = wiper.wipeLocalData();
    co_await wiping;
  };
  waitForTask(runSignOut(service.parts()));
  EXPECT_EQ(service.published,
            (std::vector<AuthStatus>{AuthStatus::authenticating, AuthStatus::securityBlocked}));
  EXPECT_TRUE(service.wipeFailed);
  EXPECT_FALSE(service.isTearingDown);
  // The failed wipe does not hold back the rest: the generation still goes from 4 to 5, and the
  // remembered address and the callback codes are cleared.
  EXPECT_EQ(service.generation, 5u);
  EXPECT_EQ(service.rememberedEmail, std::nullopt);
  EXPECT_TRUE(service.codes.isEmpty());
  EXPECT_EQ(auth_states::securityBlocked()->messageCode, "storage");

  // Sign-in stays refused while the flag is set; the next sign-out tries everything again.
  storage->refuse = false;
  waitForTask(runSignOut(service.parts()));
  EXPECT_EQ(service.published.back(), AuthStatus::unauthenticated);
  EXPECT_FALSE(service.wipeFailed);
  // The sink is process-wide, so the silencing one is taken out again for the tests that follow.
  setLogSink({});
}

TEST(SignOutTest, ASecondSignOutWhileOneRunsDoesNothing) {
  FakeService service;
  // Holds the first wipe open until complete() is called, which gives the second sign-out a
  // running one to meet.
  auto gate = std::make_shared<SharedResult<void>>();
  int wipes = 0;
  service.wipe = [gate, &wipes]() -> QCoro::Task<void> {
    ++wipes;
    auto waiting = gate->wait();
    co_await waiting;
  };
  // The task runs at once up to the closed gate, so the tearing-down flag is already set when this
  // call returns.
  auto first = runSignOut(service.parts());
  EXPECT_TRUE(service.isTearingDown);
  waitForTask(runSignOut(service.parts()));  // completes at once
  EXPECT_EQ(service.generation, 5u);
  // Has to come before the wait on first, which depends on the gate being opened.
  gate->complete();
  waitForTask(std::move(first));
  EXPECT_EQ(wipes, 1);
  EXPECT_EQ(service.published,
            (std::vector<AuthStatus>{AuthStatus::authenticating, AuthStatus::unauthenticated}));
}

class FullLocalWipeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    folders = std::make_shared<Folders>(Folders::under(dir.path()));
    ASSERT_TRUE(QDir().mkpath(folders->documents));
    ASSERT_TRUE(QDir().mkpath(folders->applicationConfig));
    preferences = std::make_shared<PreferencesStore>(folders->applicationConfig + "/prefs.json");
    waitForTask(preferences->load());
    // The two preferences are a pair: this cached text must be gone after the wipe, while the
    // welcome flag must survive it.
    waitForTask(preferences->setString("lumora_student_features", "{}"));
    waitForTask(preferences->setBool("lumora_welcome_seen", true));
    for (const QString& key : kCompanionSecureStorageKeys) {
      waitForTask(storage->write(key, "x"));
    }
    waitForTask(storage->write("tolmi_auth_session_v1", "{}"));
    scope = std::make_unique<ProviderScope>(std::vector<ProviderOverride>{
        foldersProvider.overrideWith(folders), secureStorageProvider.overrideWith(storage),
        preferencesStoreProvider.overrideWith(preferences)});
  }

  // Members are destroyed in reverse order, so the scope and the stores go before the directory
  // that holds their files.
  QTemporaryDir dir;
  std::shared_ptr<Folders> folders;
  std::shared_ptr<RefusingStorage> storage = std::make_shared<RefusingStorage>();
  std::shared_ptr<PreferencesStore> preferences;
  std::unique_ptr<ProviderScope> scope;
};

TEST_F(FullLocalWipeTest, WipesInOrderAndRebuildsTheSignedInEntries) {
  // Read before the wipe so that there are live services to shut down. The handles are kept to
  // check the old instances afterwards and to compare them with the new ones.
  auto outbox = scope->read(attemptOutboxProvider);
  auto icons = scope->read(subjectIconCacheProvider);
  auto database = scope->read(localDatabaseProvider);
  waitForTask(outbox->insertAttemptOutboxRow("{}", kSubmitQuestionReport));
  // A stray file that no service here has open; the wipe has to empty the folder of it as well.
  QFile legacy(QDir(folders->documents).filePath("tolmi.db"));
  ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
  legacy.close();
  std::vector<std::string> order;
  FullLocalWipeHooks hooks;
  hooks.disposeOpenTestSessions = [&order]() -> QCoro::Task<void> {
    order.push_back("sessions");
    co_return;
  };
  hooks.resetCompanionController = [&order](ProviderScope&) { order.push_back("companion"); };
  hooks.invalidateQuestionBankEntries = [&order](ProviderScope&) { order.push_back("questions"); };
  hooks.invalidateLaterEntries = [&order](ProviderScope&) { order.push_back("later"); };

  waitForTask(runFullLocalWipe(scope.get(), nullptr, hooks));
  EXPECT_EQ(order, (std::vector<std::string>{"sessions", "companion", "questions", "later"}));
  EXPECT_TRUE(outbox->isDisposed());
  EXPECT_TRUE(icons->isDisposed());
  EXPECT_TRUE(database->isClosed());
  EXPECT_TRUE(QDir(folders->documents).entryList(QDir::Files).isEmpty());
  EXPECT_TRUE(storage->entries().isEmpty());
  EXPECT_FALSE(preferences->contains("lumora_student_features"));
  EXPECT_EQ(preferences->getBool("lumora_welcome_seen"), true);
  // The next reads build fresh services over a fresh database.
  EXPECT_NE(scope->read(attemptOutboxProvider), outbox);
  EXPECT_NE(scope->read(localDatabaseProvider), database);
  EXPECT_TRUE(
      waitForTask(
          scope->read(localDatabaseProvider)
              ->select(scope->read(localDatabaseProvider)->questionBankAttemptOutboxTable()))
          .empty());
}

TEST_F(FullLocalWipeTest, ARefusedDeletionFailsTheWipeWithStorage) {
  // Set only now, because the writes in SetUp need a storage that accepts them.
  storage->refuse = true;
  try {
    waitForTask(runFullLocalWipe(scope.get(), nullptr));
    // Reached only if nothing was thrown. An exception of another type passes the handler and
    // fails the test too.
    FAIL() << "no failure";
  } catch (const LocalDataWipeError& error) {
    EXPECT_EQ(error.message(), "storage");
  }
  // The wipe ended at the failing step: the feature cache is still there.
  EXPECT_TRUE(preferences->contains("lumora_student_features"));
}

}  // namespace
}  // namespace lumora
