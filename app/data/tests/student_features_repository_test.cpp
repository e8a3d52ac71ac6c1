/*
 * Tests how feature flags are fetched, cached and published, using a scripted remote call, a fake
 * clock and preferences in a temporary directory. A test scripts an answer or plants a cache
 * entry, then builds the notifier in a provider scope. A cache of 59 minutes is used alone, one of
 * an hour or more is shown while a refresh runs, and a missing or unreadable one leads to a fetch.
 * The number of calls tells these paths apart.
 */
#include "app/data/student_features_repository.h"

#include <QCoroTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "app/core/log.h"
#include "app/data/backend_exceptions.h"
#include "app/data/tests/content_cache_test_support.h"

namespace lumora {
namespace {

using namespace testing_support;

const QString kProcedure = QString::fromLatin1(StudentFeaturesRepository::kProcedure);
const QString kKey = QString::fromLatin1(StudentFeaturesRepository::kCacheKey);

class FeatureLoadingTest : public ::testing::Test {
 public:
  FeatureLoadingTest() {
    waitForTask(preferences->load());
    setLogSink([this](const QString& line) { logs.append(line); });
  }
  // The sink captures this, so it must be removed before the log list it appends to is destroyed.
  ~FeatureLoadingTest() override { setLogSink({}); }

  void answer(const char* json) {
    rpc->answers[kProcedure] = [text = std::string(json)] { return BackendJson::parse(text); };
  }
  void storeCache(std::int64_t ageMillis, const char* features) {
    // Written in milliseconds, though FeatureFlags holds fetched_at in microseconds. The age is
    // counted back from the fake clock, so it is exact.
    const BackendJson cache = {{"fetched_at", clock->nowMillis() - ageMillis},
                               {"features", BackendJson::parse(features)}};
    waitForTask(preferences->setString(kKey, QString::fromStdString(cache.dump())));
  }
  int calls() { return rpc->calls[kProcedure]; }

  // Builds the notifier in a scope and waits until it holds a value.
  AsyncValue<FeatureFlags> build() {
    if (!scope) {
      scope = std::make_unique<ProviderScope>();
    } else {
      // Building again keeps the same repository and preferences, so what the earlier build did or
      // did not cache still counts.
      scope->invalidate(provider);
    }
    // Stops at the first value, which may be the cached one while a refresh is still under way.
    spinUntil([&] { return scope->read(provider).hasValue(); });
    return scope->read(provider);
  }

  QTemporaryDir root;
  std::shared_ptr<PreferencesStore> preferences =
      std::make_shared<PreferencesStore>(root.path() + "/preferences.json");
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeRpc> rpc = std::make_shared<FakeRpc>();
  std::shared_ptr<StudentFeaturesRepository> repository =
      std::make_shared<StudentFeaturesRepository>(
          [r = rpc](QString name) { return fakeRpcCall(r, std::move(name)); }, preferences, clock);
  NotifierProvider<FeatureFlagsNotifier> provider{
      "testFeatureFlags", [this](ProviderRef&) {
        return std::make_shared<FeatureFlagsNotifier>([this](ProviderRef&) { return repository; });
      }};
  // Declared after the provider and the repository, so the scope is destroyed first, while what it
  // uses still exists.
  std::unique_ptr<ProviderScope> scope;
  QStringList logs;
};

TEST_F(FeatureLoadingTest, FetchUsesNowAndReadsOnlyObjects) {
  // The fetched_at of 5 in the answer is ignored, and the bare 7 is dropped from the list without
  // failing the rest.
  answer(R"({"fetched_at":5,"features":[{"key":"mcqs","enabled":true},7]})");
  const FeatureFlags flags = waitForTask(repository->fetchFeatureFlags());
  ASSERT_EQ(flags.features.size(), 1u);
  EXPECT_EQ(flags.fetched_at, clock->nowMillis() * 1000);
  answer(R"([{"key":"mcqs"}])");
  EXPECT_TRUE(waitForTask(repository->fetchFeatureFlags()).features.empty());
}

TEST_F(FeatureLoadingTest, CacheOf59MinutesIsUsedWithoutAFetch) {
  storeCache(59 * 60'000, R"([{"key":"essays","name":"Essays","sort_order":2,"enabled":false}])");
  answer(R"({"features":[]})");
  const AsyncValue<FeatureFlags> state = build();
  ASSERT_EQ(state.value->features.size(), 1u);
  EXPECT_EQ(state.value->features[0].key, QStringLiteral("essays"));
  // Gives a refresh started in the background time to show up in the call count.
  spinFor(20);
  EXPECT_EQ(calls(), 0);
}

TEST_F(FeatureLoadingTest, CacheOf60MinutesIsShownThenReplacedByTheRefresh) {
  // 60 * 60'000 is 3,600,000 ms, exactly one hour: the limit itself already counts as stale.
  storeCache(60 * 60'000, R"([{"key":"essays","enabled":false}])");
  answer(R"({"features":[{"key":"essays","enabled":true}]})");
  const AsyncValue<FeatureFlags> shown = build();
  EXPECT_FALSE(shown.value->features[0].enabled) << "the cached value comes first";
  ASSERT_TRUE(spinUntil([&] { return scope->read(provider).value->features[0].enabled; }));
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(scope->read(provider).value->fetched_at, clock->nowMillis() * 1000);
  spinFor(20);
  const auto stored = waitForTask(repository->readCachedFeatureFlags());
  ASSERT_TRUE(stored.has_value());
  EXPECT_TRUE(stored->features[0].enabled);
}

TEST_F(FeatureLoadingTest, UnusableCacheTextsAreFetchedAgain) {
  struct Case {
    const char* text;
    bool logged;
  };
  // A bare array or an empty text counts as no cache and is not logged; broken JSON, or an enabled
  // that is not a boolean, is logged once.
  for (const Case c : {Case{"[]", false}, Case{"", false}, Case{"{not json", true},
                       Case{R"({"features":[{"enabled":"yes"}]})", true}}) {
    waitForTask(preferences->setString(kKey, QString::fromUtf8(c.text)));
    logs.clear();
    EXPECT_FALSE(waitForTask(repository->readCachedFeatureFlags()).has_value()) << c.text;
    EXPECT_EQ(logs.size(), c.logged ? 1 : 0) << c.text;
    if (c.logged) {
      EXPECT_TRUE(logs[0].startsWith("student feature cache decode failed: ")) << c.text;
    }
  }
  // The last unusable text is still in the preferences, so this build has to fetch.
  answer(R"({"features":[{"key":"statistics","enabled":true}]})");
  const AsyncValue<FeatureFlags> state = build();
  EXPECT_EQ(calls(), 1);
  EXPECT_EQ(state.value->features[0].key, QStringLiteral("statistics"));
}

TEST_F(FeatureLoadingTest, AFailedFetchWithoutCacheGivesEmptyAndIsTriedAgain) {
  const AsyncValue<FeatureFlags> failed = build();  // no answer scripted: unreachable
  EXPECT_EQ(*failed.value, emptyFeatureFlags());
  EXPECT_EQ(calls(), 1);
  EXPECT_FALSE(preferences->contains(kKey)) << "the empty value is not cached";
  answer(R"({"features":[{"key":"mcqs","enabled":true}]})");
  const AsyncValue<FeatureFlags> again = build();
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(again.value->features.size(), 1u);
  EXPECT_TRUE(preferences->contains(kKey));
}

TEST_F(FeatureLoadingTest, AFailedRefreshKeepsTheCachedValue) {
  storeCache(2 * 3'600'000, R"([{"key":"mcqs","enabled":true}])");
  const AsyncValue<FeatureFlags> shown = build();
  // No answer is scripted, so the refresh fails. Waiting for the call first makes sure the
  // comparison below comes after that attempt began.
  ASSERT_TRUE(spinUntil([&] { return calls() == 1; }));
  spinFor(20);
  EXPECT_EQ(scope->read(provider).value, shown.value);
}

TEST_F(FeatureLoadingTest, DisposedNotifierPublishesNothing) {
  answer(R"({"features":[{"key":"mcqs","enabled":true}]})");
  scope = std::make_unique<ProviderScope>();
  // Holding the notifier keeps the object alive past its scope, so its state can still be
  // inspected after disposal.
  auto notifier = scope->notifier(provider);
  scope.reset();  // disposes the entry while the fetch runs
  spinFor(30);
  EXPECT_TRUE(notifier->disposed());
  EXPECT_FALSE(notifier->state().hasValue());
}

}  // namespace
}  // namespace lumora
