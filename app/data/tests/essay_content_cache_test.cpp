/*
 * Tests the cache for essay content, which keeps encrypted rows in the local database and ties
 * freshness and quotas to the local calendar day. Each test sets what a fake backend returns,
 * moves a fake clock, and then looks at the value handed out, the number of fetches or the stored
 * row. A read may answer from the cache while a refresh goes on behind it, so some tests must wait
 * for the backend to finish. A gate on the backend holds a fetch open where the cache is to be
 * invalidated halfway.
 */
#include "app/data/essay_content_cache.h"

#include <QDateTime>

#include "app/data/tests/content_cache_test_support.h"

namespace lumora {
namespace {

using namespace testing_support;

const QString kType = QStringLiteral("essay_set");
const QString kId = QStringLiteral("41");

// Builds the instant from local time, so day changes fall at the machine's own midnight whatever
// its time zone.
std::int64_t localMillis(int day, int hour, int minute) {
  return QDateTime(QDate(2026, 3, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// An essay set's daily quota lives at "quota": {"used", "limit"}.
std::optional<ContentJson> resetQuota(const ContentJson& set) {
  // Returns a copy only when there is something to reset: used 3 of 5 becomes 0 of 5, while a zero
  // count or a set without a quota gives nothing, meaning the value stands.
  if (set.contains("quota") && set["quota"].value("used", 0) > 0) {
    ContentJson copy = set;
    copy["quota"]["used"] = 0;
    return copy;
  }
  return std::nullopt;
}

class EssayCacheTest : public ContentCacheFixture {
 public:
  // A forced read goes to the backend even when the cached value is still fresh.
  QCoro::Task<ContentJson> read(bool force = false) {
    return cache->getCachedEssayContent<ContentJson>(kType, kId, fetcher(), identityJson,
                                                     identityJson, force, {}, resetQuota);
  }
  std::shared_ptr<EssayContentCache> cache =
      std::make_shared<EssayContentCache>(database, cipher, monitor, clock);
};

TEST_F(EssayCacheTest, YesterdaysSetHandsOutAZeroUsedCount) {
  clock->set(localMillis(10, 18, 0));
  backend->value = ContentJson::parse(R"({"id":41,"quota":{"used":3,"limit":5}})");
  const ContentJson original = backend->value;
  waitForTask(read());
  clock->set(localMillis(11, 9, 0));
  goOffline();  // no refresh, so the cached value is what is handed out
  const ContentJson got = waitForTask(read());
  EXPECT_EQ(got["quota"]["used"], 0);
  EXPECT_EQ(got["quota"]["limit"], 5);
  clock->set(localMillis(10, 18, 1));  // back on the fetch day: the cached value is unchanged
  EXPECT_EQ(waitForTask(read()), original);
  // Only the first read fetched; the other two were served from the cache.
  EXPECT_EQ(backend->calls, 1);
}

TEST_F(EssayCacheTest, FreshnessNeedsTheSameLocalDay) {
  clock->set(localMillis(10, 23, 58));
  backend->value = ContentJson::parse(R"({"id":41})");
  waitForTask(read());
  clock->set(localMillis(10, 23, 59));
  waitForTask(read());
  EXPECT_EQ(backend->calls, 1) << "same day, one minute";
  clock->set(localMillis(11, 0, 1));  // three minutes later, the next day
  waitForTask(read());
  // The read has already answered from the cache, and the second fetch runs in the background, so
  // the test has to wait for it.
  ASSERT_TRUE(spinUntil([&] { return backend->finished == 2; }));
  // Leaves time for the work that follows the fetch before the fixture is torn down.
  spinFor(20);
}

TEST_F(EssayCacheTest, UnchangedContentWritesNothing) {
  backend->value = ContentJson::parse(R"({"id":41})");
  waitForTask(read());
  const auto first = row(kType, kId);
  clock->advance(10'000);
  waitForTask(read(true));
  EXPECT_EQ(row(kType, kId), first) << "fetched_at keeps its old value";
  backend->value = ContentJson::parse(R"({"id":41,"title":"new"})");
  clock->advance(10'000);
  waitForTask(read(true));
  // The unchanged read after 10 seconds wrote nothing, so the time jumps by the full 20 seconds
  // once the content differs.
  EXPECT_EQ(row(kType, kId)->fetchedAt, first->fetchedAt + 20'000);
  EXPECT_EQ(storedJson(kType, kId), backend->value);
}

TEST_F(EssayCacheTest, AnUnopenableRowIsRewrittenWhateverItsHash) {
  backend->value = ContentJson::parse(R"({"id":41})");
  waitForTask(read());
  waitForTask(cipher->forgetContentRootKey());  // the row can no longer be decrypted
  const QString dead = row(kType, kId)->ciphertext;
  // A new cache object has nothing in memory, so the read has to try the stored row.
  cache = std::make_shared<EssayContentCache>(database, cipher, monitor, clock);
  EXPECT_EQ(waitForTask(read()), backend->value);
  EXPECT_NE(row(kType, kId)->ciphertext, dead);
  goOffline();
  // Offline and again without memory, the value can come only from the rewritten row, which shows
  // that it can be decrypted. The fetch count stays at 2.
  cache = std::make_shared<EssayContentCache>(database, cipher, monitor, clock);
  EXPECT_EQ(waitForTask(read()), backend->value);
  EXPECT_EQ(backend->calls, 2);
}

TEST_F(EssayCacheTest, OfflineMissAndInvalidation) {
  goOffline();
  backend->fail = [] { throw BackendNetworkException(QStringLiteral("down")); };
  EXPECT_EQ(failureOf(read()), QStringLiteral("OfflineCacheMissException: Essay content \"41\" is "
                                              "not available offline."));

  backend->fail = nullptr;
  // The fetch waits at this gate, so invalidate() is sure to come before its result.
  backend->gate = std::make_shared<SharedResult<void>>();
  // The fixture is passed as a parameter because a coroutine copies its parameters into its own
  // frame, while captures stay in the lambda object.
  auto run = [](EssayCacheTest* t) -> QCoro::Task<QString> {
    auto reading = t->read();
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    t->cache->invalidate();
    t->backend->gate->complete();
    QString text;
    try {
      co_await reading;
    } catch (const OfflineCacheMissException& e) {
      text = e.toString();
    } catch (const CacheStateError& e) {
      text = e.toString();
    }
    co_return text;
  };
  // Offline, every failure of the fetch reads as a miss.
  EXPECT_TRUE(waitForTask(run(this)).startsWith(QStringLiteral("OfflineCacheMissException")));
}

TEST(EssayCacheOnline, InvalidationDuringAFetch) {
  // The fixture is used as a plain object here, and gtest leaves TestBody pure virtual, so it
  // needs an empty body.
  struct Fixture : ContentCacheFixture {
    void TestBody() override {}
  } f;
  // With no monitor the cache does not count as offline, so the invalidation error arrives as it
  // is and not as a cache miss.
  auto cache = std::make_shared<EssayContentCache>(f.database, f.cipher, nullptr, f.clock);
  f.backend->gate = std::make_shared<SharedResult<void>>();
  f.backend->value = ContentJson::parse("[1]");
  auto reading = cache->getCachedEssayContent<ContentJson>(kType, kId, f.fetcher(), identityJson,
                                                           identityJson);
  spinFor(20);
  cache->invalidate();
  f.backend->gate->complete();
  EXPECT_EQ(failureOf(std::move(reading)), QStringLiteral("Bad state: Essay cache invalidated"));
  // The late result is thrown away: it reaches neither memory, under the key essay_set:41, nor the
  // database.
  EXPECT_FALSE(cache->memoryHolds(kType + ":" + kId));
  EXPECT_FALSE(f.row(kType, kId).has_value());
}

}  // namespace
}  // namespace lumora
