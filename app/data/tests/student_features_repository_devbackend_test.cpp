// The loaders and the probe against the real local backend.

#include <QDateTime>

#include "app/data/pkce_store.h"
#include "app/data/session_store.h"
#include "app/data/student_features_repository.h"
#include "app/data/student_profile_loader.h"
#include "app/data/tests/content_cache_test_support.h"
#include "app/data/tests/devbackend_fixture.h"

namespace lumora {
namespace {

using namespace testing_support;

// Gives each test a client and an API wrapper bound to a running local server; the storage and the
// clock they use come from the base fixture.
class DevBackendLoadingTest : public ContentCacheFixture {
 public:
  void SetUp() override {
    LUMORA_START_DEVBACKEND(started);
    server = std::move(started);
    // The server runs on real time, so the clock is set to it before the client and the API
    // wrapper take it.
    clock->set(QDateTime::currentMSecsSinceEpoch());
    client = server->makeClient(storage, clock);
    api = ApiClient::create(client, clock);
  }

  // Returns void because ASSERT_TRUE requires it; the reason for a failed sign-in comes back
  // through why.
  void signIn() {
    QString why;
    ASSERT_TRUE(testing::signInAsGoogleStudent(*client, *server, &why)) << why.toStdString();
  }

  std::unique_ptr<testing::DevBackendProcess> server;
  std::shared_ptr<BackendClient> client;
  std::shared_ptr<ApiClient> api;
};

TEST_F(DevBackendLoadingTest, ProbeOfTheHealthCheckOverTls) {
  ConnectivityMonitorOptions options;
  options.probeAddress = QUrl(server->origin() + QStringLiteral("/auth/v1/health"));
  options.extraCaFile = server->caFile();
  EXPECT_TRUE(waitForTask(probeConnectivity(options)));
  ConnectivityMonitorOptions untrusted = options;
  // Just the extra CA differs from the probe that succeeded, so the failure below comes from the
  // certificate check.
  untrusted.extraCaFile.clear();
  EXPECT_FALSE(waitForTask(probeConnectivity(untrusted))) << "the certificate is checked";
  ConnectivityMonitorOptions keyed = options;
  // The CA file is kept, so the connection itself works and it is the status of the reply that
  // makes the probe fail.
  keyed.probeAddress = QUrl(server->origin() + QStringLiteral("/auth/v1/user"));
  EXPECT_FALSE(waitForTask(probeConnectivity(keyed))) << "401 is offline";
}

TEST_F(DevBackendLoadingTest, FeatureAvailabilityAndProfileOfTheDemoStudent) {
  signIn();
  QTemporaryDir prefsDir;
  // The directory is declared first, so it outlives the preferences kept inside it.
  auto preferences = std::make_shared<PreferencesStore>(prefsDir.path() + "/p.json");
  StudentFeaturesRepository repository(api, preferences, clock);
  const FeatureFlags flags = waitForTask(repository.fetchAndCacheFeatureFlags());
  ASSERT_EQ(flags.features.size(), 4u);
  // The clock counts milliseconds and fetched_at microseconds: 1,500 becomes 1,500,000.
  EXPECT_EQ(flags.fetched_at, clock->nowMillis() * 1000);
  ASSERT_NE(flags.find(QStringLiteral("mcqs")), nullptr);
  EXPECT_TRUE(flags.find(QStringLiteral("mcqs"))->enabled);
  // Timed exams: off by default, on for the demonstration students.
  EXPECT_TRUE(flags.find(QStringLiteral("mcqs.exams"))->enabled);
  // The fetch stores the flags as well as returning them, and the copy read back must compare
  // equal.
  EXPECT_EQ(waitForTask(repository.readCachedFeatureFlags()), flags);

  const BackendJson subjects = waitForTask(api->callRpc(QStringLiteral("get_student_subjects")));
  ASSERT_TRUE(subjects.is_array());
  EXPECT_EQ(subjects.size(), 6u);
  EXPECT_EQ(subjects[0]["slug"], "physics");

  // The Google demo student has no profile row before completing the profile: the backend's
  // own error passes through the cache while online, and nothing is stored.
  auto cache = std::make_shared<StudyContentCache>(database, cipher, monitor, clock);
  EXPECT_EQ(failureOf(loadStudentProfile(cache, rpcCallOf(api))),
            QStringLiteral("TolmiRpcException: student_not_found (code: P0001, details: null, "
                           "hint: null)"));
  EXPECT_FALSE(row(QStringLiteral("student_profile"), QStringLiteral("current")).has_value());
}

TEST_F(DevBackendLoadingTest, SignedOutFeatureFetchFallsBackToEmpty) {
  QTemporaryDir prefsDir;
  auto preferences = std::make_shared<PreferencesStore>(prefsDir.path() + "/p.json");
  StudentFeaturesRepository repository(api, preferences, clock);
  // Without a session the fetch does not throw. It yields the empty flags and keeps them out of
  // the cache, so a later read cannot mistake them for a real answer.
  EXPECT_EQ(waitForTask(repository.fetchAndCacheFeatureFlags()), emptyFeatureFlags());
  EXPECT_FALSE(waitForTask(repository.readCachedFeatureFlags()).has_value());
}

}  // namespace
}  // namespace lumora
