#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace lumora
