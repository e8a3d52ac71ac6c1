/*
 * Runs the RPC client against a local backend process and checks which result or exception each
 * kind of answer turns into. The fixture starts a server for each of its tests and gives one fake
 * clock to both the transport client and the API object, so time-outs are driven by advancing that
 * clock while network traffic runs in real time. Results are collected through waitForTask, and
 * expectThrows turns an expected exception into a value whose text and cause can be compared. The
 * last two tests need no server: one has no client, the other supplies its own call function.
 */
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include "app/core/secure_storage.h"
#include "app/core/wait_for.h"
#include "app/data/api_client.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

// Runs an event loop for the given real milliseconds, so that socket events are still delivered
// meanwhile; a plain sleep would hold them back.
void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Returns the caught exception by value, so E must be copyable; a type derived from E is accepted
// too and comes back as a plain E. Any other std::exception is recorded and thrown on. A normal
// finish is recorded as well and ends in a logic_error, because there is no E to return.
template <class E, class T>
E expectThrows(QCoro::Task<T> task) {
  try {
    waitForTask(std::move(task));
  } catch (const E& error) {
    return error;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "unexpected exception: " << other.what();
    throw;
  }
  ADD_FAILURE() << "no exception";
  throw std::logic_error("no exception");
}

class ApiClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    BackendClientOptions options;
    options.origin = server->origin();
    options.publishableKey = testing::DevBackendProcess::kPublishableKey;
    options.clock = clock;
    options.extraCaFile = server->caFile();
    client = std::make_shared<BackendClient>(options);
    api = ApiClient::create(client, clock);
  }

  // Members are destroyed in reverse order, so the API object and the client let go before the
  // server object does.
  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
};

TEST_F(ApiClientTest, ReturnsTheResultAndSendsAnEmptyMapWithoutParameters) {
  EXPECT_EQ(waitForTask(api->callRpcJson("dev_echo")), BackendJson::object());
  const BackendJson params = {{"p_text", "ü"}, {"p_list", {1, 2}}};
  // The backend keeps no member order, so the echo is compared as an unordered object.
  const auto unordered = [](const BackendJson& value) {
    // nlohmann::json sorts object keys, so the round trip through text puts both sides in the same
    // order; the order inside arrays still counts.
    return nlohmann::json::parse(value.dump());
  };
  EXPECT_EQ(unordered(waitForTask(api->callRpcJson("dev_echo", params))), unordered(params));
  EXPECT_EQ(waitForTask(api->callRpc<BackendJson>("dev_whoami")), BackendJson(nullptr));
}

TEST_F(ApiClientTest, TimesOutAfterFifteenSecondsAndDropsTheLateAnswer) {
  // A QCoro task starts running when it is created, so the call is under way before the clock
  // moves. 14'999 ms leave it pending and one more makes exactly 15'000, the limit.
  auto task = api->callRpcJson("dev_sleep", BackendJson{{"p_ms", 1500}});
  clock->advance(14'999);
  EXPECT_FALSE(task.isReady());
  clock->advance(1);
  ASSERT_TRUE(task.isReady());
  const auto error = expectThrows<BackendNetworkException>(std::move(task));
  EXPECT_EQ(error.toString(),
            "BackendNetworkException: RPC \"dev_sleep\" timed out after 15s (Cause: "
            "TimeoutException after 15s: the call did not complete)");
  // The backend sleeps 1500 ms of real time, which the fake clock does not shorten, so this wait
  // has to be longer than that.
  spin(2500);  // the late answer arrives and is dropped
  EXPECT_EQ(waitForTask(api->callRpcJson("dev_echo")), BackendJson::object());
}

TEST_F(ApiClientTest, MapsDatabaseInterfaceErrors) {
  struct Case {
    int status;
    const char* code;
    bool auth;
  };
  // The status alone does not decide: 403 is an auth error with code "403" but an RPC error with
  // "42501". Both rows with 401 are auth errors.
  const Case cases[] = {{401, "PGRST301", true}, {401, "401", true},    {403, "403", true},
                        {409, "23505", false},   {403, "42501", false}, {400, "P0001", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    const BackendJson params = {{"p_status", c.status},
                                {"p_code", c.code},
                                {"p_message", "duplicate key"},
                                {"p_details", "Key exists"}};
    if (c.auth) {
      const auto error = expectThrows<BackendAuthException>(api->callRpcJson("dev_raise", params));
      EXPECT_EQ(error.message(), "duplicate key");
      ASSERT_TRUE(error.cause());
      // The message holds only the backend's text, so the code can be found only in the cause.
      EXPECT_TRUE(error.cause()->contains(c.code));
    } else {
      const auto error = expectThrows<TolmiRpcException>(api->callRpcJson("dev_raise", params));
      EXPECT_EQ(error.code(), QString(c.code));
      EXPECT_EQ(error.toString(), QString("TolmiRpcException: duplicate key (code: %1, details: "
                                          "Key exists, hint: null)")
                                      .arg(c.code));
    }
  }
  // Details given as an object are printed as compact JSON, while the text details above appear
  // without quotes.
  const BackendJson structured = {{"p_status", 400},
                                  {"p_code", "P0001"},
                                  {"p_message", "m"},
                                  {"p_details", {{"a", 1}}},
                                  {"p_hint", "h"}};
  const auto error = expectThrows<TolmiRpcException>(api->callRpcJson("dev_raise", structured));
  EXPECT_EQ(error.toString(), "TolmiRpcException: m (code: P0001, details: {\"a\":1}, hint: h)");
  const auto unknown = expectThrows<TolmiRpcException>(api->callRpcJson("no_such_procedure"));
  EXPECT_EQ(unknown.code(), QString("PGRST202"));
}

TEST_F(ApiClientTest, MissingSessionIsAnAuthError) {
  const auto error = expectThrows<BackendAuthException>(api->callRpcJson("dev_requires_user"));
  EXPECT_TRUE(error.toString().startsWith("BackendAuthException: "));
}

TEST_F(ApiClientTest, TransportFailuresAndWrongShapesAreNetworkErrors) {
  // The echo answers with an object, which cannot be read as an int; that failure takes the same
  // exception type as a lost connection.
  const auto shape = expectThrows<BackendNetworkException>(api->callRpc<int>("dev_echo"));
  EXPECT_TRUE(
      shape.toString().startsWith("BackendNetworkException: Network error during RPC "
                                  "\"dev_echo\" (Cause: "));
  // Stopped only now, because the shape check above needs an answer.
  server->stop();
  const auto down = expectThrows<BackendNetworkException>(api->callRpcJson("dev_echo"));
  EXPECT_EQ(down.message(), "Network error during RPC \"dev_echo\"");
  EXPECT_TRUE(down.cause());
}

TEST_F(ApiClientTest, AnUntrustedCertificateIsRefused) {
  // Origin and key match the fixture's client. Without the CA file the call ends with the same
  // message as for a stopped server, not as an auth error.
  BackendClientOptions options;
  options.origin = server->origin();
  options.publishableKey = testing::DevBackendProcess::kPublishableKey;
  options.extraCaFile.clear();
  auto untrusting = std::make_shared<BackendClient>(options);
  auto strictApi = ApiClient::create(untrusting, clock);
  const auto error = expectThrows<BackendNetworkException>(strictApi->callRpcJson("dev_echo"));
  EXPECT_EQ(error.message(), "Network error during RPC \"dev_echo\"");
}

TEST(ApiClientNotConfiguredTest, EveryCallFailsWithConfiguration) {
  auto api = ApiClient::create(nullptr, nullptr);
  EXPECT_FALSE(api->isConfigured());
  const auto error = expectThrows<BackendAuthException>(api->callRpcJson("anything"));
  EXPECT_EQ(error.toString(), "BackendAuthException: configuration");
  EXPECT_FALSE(error.cause());
}

TEST(ApiClientPassThroughTest, AnAppExceptionRaisedDuringTheCallPassesUnchanged) {
  auto clock = std::make_shared<FakeClock>();
  ApiClient api(
      [](QString, BackendJson) -> QCoro::Task<BackendJson> {
        throw SecureStorageException("keychain locked", QString("dbus"));
        // Never reached, but a co_return is what makes this lambda a coroutine: the exception is
        // then kept in the task and thrown when it is awaited, not straight out of the call.
        co_return BackendJson();
      },
      clock);
  try {
    waitForTask(api.callRpcJson("dev_echo"));
    FAIL() << "no exception";
  } catch (const SecureStorageException& error) {
    EXPECT_EQ(error.toString(), "SecureStorageException: keychain locked (Cause: dbus)");
  }
}

}  // namespace
}  // namespace lumora
