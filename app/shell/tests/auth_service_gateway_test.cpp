/*
 * Checks how AuthServiceGateway presents the sign-in service to the shell. The first test compares
 * the status mapping by name; the others build a gateway over a scope without a backend client,
 * await its tasks and read the snapshot.
 */
#include "app/shell/auth_service_gateway.h"

#include <gtest/gtest.h>

#include "app/auth/auth_providers.h"
#include "app/core/wait_for.h"

namespace lumora {
namespace {

TEST(AuthServiceGateway, StatusesMapByName) {
  // The loop ends at securityBlocked, so a status declared after it would go unchecked.
  for (int i = 0; i <= int(AuthStatus::securityBlocked); ++i) {
    const auto status = AuthStatus(i);
    const QString name = toString(status).section(QLatin1Char('.'), 1);
    const AuthGateStatus gate = AuthServiceGateway::gateStatusOf(status);
    // Indexed by the gate status's numeric value, so the names must stay in the order of
    // AuthGateStatus.
    const std::array<const char*, 9> gateNames = {
        "restoring",       "awaitingGoogle",       "authenticated",
        "authenticating",  "admissionRetry",       "profileRequired",
        "unauthenticated", "verificationRequired", "securityBlocked"};
    EXPECT_EQ(name, QString::fromLatin1(gateNames[std::size_t(gate)]));
  }
}

class GatewayTest : public ::testing::Test {
 protected:
  std::shared_ptr<InMemorySecureStorage> storage = std::make_shared<InMemorySecureStorage>();
  ProviderScope scope{{
      secureStorageProvider.overrideWith(storage),
      clockProvider.overrideWith(std::make_shared<FakeClock>()),
      // No client and no start-up error: the service reports "configuration".
  }};
};

TEST_F(GatewayTest, WithoutAClientTheServiceStaysSignedOutWithTheConfigurationCode) {
  AuthServiceGateway gateway(scope.read(authServiceProvider));
  waitForTask(gateway.restoreSession());
  const AuthSnapshot snapshot = gateway.snapshot();
  EXPECT_EQ(snapshot.status, AuthGateStatus::unauthenticated);
  EXPECT_FALSE(snapshot.signedIn());
  EXPECT_TRUE(snapshot.hasMessageCode);
}

TEST_F(GatewayTest, SignOutRunsTheWipeAndAFailingWipeBlocks) {
  AuthServiceGateway gateway(scope.read(authServiceProvider));
  int wipes = 0;
  gateway.setSignOutWipe([&]() -> QCoro::Task<void> {
    ++wipes;
    co_return;
  });
  int told = 0;
  gateway.addListener([&] { ++told; });
  waitForTask(gateway.signOut());
  EXPECT_EQ(wipes, 1);
  EXPECT_EQ(gateway.snapshot().status, AuthGateStatus::unauthenticated);

  // Replaces the counting wipe. The co_return after the throw is never reached, but it makes the
  // lambda a coroutine, so the exception travels in the task and surfaces where the wipe is
  // awaited.
  gateway.setSignOutWipe([]() -> QCoro::Task<void> {
    throw std::runtime_error("delete failed");
    co_return;
  });
  waitForTask(gateway.signOut());
  EXPECT_EQ(gateway.snapshot().status, AuthGateStatus::securityBlocked);
  EXPECT_GE(told, 1);
}

}  // namespace
}  // namespace lumora
