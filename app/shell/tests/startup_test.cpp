/*
 * Runs `runStartup` with configuration and initialise functions that succeed or throw, and checks
 * that failures come back inside the StartupResult instead of escaping. The configuration is read
 * first; when that fails, initialisation is skipped and the result holds only the error.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/core/wait_for.h"

namespace lumora {
namespace {

const BackendConfig kConfig{QStringLiteral("https://api.example.com"),
                            QStringLiteral("sb_publishable_abcdefghijklmnop"),
                            QStringLiteral("https://grader.example.com")};

BackendConfig validConfig() {
  return kConfig;
}
BackendConfig invalidConfig() {
  throw AuthError(QStringLiteral("configuration"), false);
}

TEST(Startup, OutcomesOfTheGuardedBlock) {
  int initialised = 0;
  auto ok = [&](BackendConfig) -> QCoro::Task<void> {
    ++initialised;
    co_return;
  };
  // The `co_return` after the throw is not reached, but it makes the lambda a coroutine, so the
  // exception surfaces when the task is awaited and not at the call.
  auto throwsAuth = [](BackendConfig) -> QCoro::Task<void> {
    throw AuthError(QStringLiteral("network"), true);
    co_return;
  };
  auto throwsOther = [](BackendConfig) -> QCoro::Task<void> {
    throw std::runtime_error("keychain unavailable");
    co_return;
  };

  StartupResult good = waitForTask(runStartup(ok, validConfig));
  EXPECT_EQ(good.config, kConfig);
  EXPECT_FALSE(good.error);
  EXPECT_EQ(initialised, 1);

  StartupResult badConfig = waitForTask(runStartup(ok, invalidConfig));
  EXPECT_FALSE(badConfig.config);
  EXPECT_EQ(badConfig.error, AuthError(QStringLiteral("configuration"), false));
  EXPECT_EQ(initialised, 1);  // the client is not initialised without a configuration

  StartupResult authFailure = waitForTask(runStartup(throwsAuth, validConfig));
  EXPECT_EQ(authFailure.config, kConfig);
  EXPECT_EQ(authFailure.error, AuthError(QStringLiteral("network"), true));

  // An AuthError passes through unchanged; another exception becomes the error `startup`, and its
  // own text is not kept.
  StartupResult otherFailure = waitForTask(runStartup(throwsOther, validConfig));
  EXPECT_EQ(otherFailure.config, kConfig);
  EXPECT_EQ(otherFailure.error, AuthError(QStringLiteral("startup"), false));
}

}  // namespace
}  // namespace lumora
