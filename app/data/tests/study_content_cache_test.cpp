/*
 * Exercises the study content cache across its three layers: memory, the table of encrypted rows,
 * and the backend. A read is served from memory or the table when it can be; a stale value is
 * returned at once and refreshed in the background, and a miss or a forced read goes to the
 * backend. The tests steer this with a fake clock, an online switch and a gate that holds the
 * backend's answer. They also check which failures become an offline miss, which pass through, and
 * when a stored row is rewritten or left alone.
 */
#include "app/data/study_content_cache.h"

#include "app/data/tests/content_cache_test_support.h"

namespace lumora {
namespace {

using namespace testing_support;

const QString kType = QStringLiteral("subject_tests");
const QString kId = QStringLiteral("toc:physics");

class StudyCacheTest : public ContentCacheFixture {
 public:
  // Each cache shares the database and cipher but starts with empty memory, so making a second one
  // stands for a restart. Without a monitor the cache cannot learn that the device is offline.
  std::shared_ptr<StudyContentCache> makeCache(bool withMonitor = true) {
    return std::make_shared<StudyContentCache>(database, cipher, withMonitor ? monitor : nullptr,
                                               clock);
  }
  // Runs one read with JSON passed through unchanged in both directions, so tests compare exactly
  // what the backend gave. A force of true asks the backend even when a fresh value is held.
  QCoro::Task<ContentJson> read(std::shared_ptr<StudyContentCache> c, QString type = kType,
                                QString id = kId, bool force = false,
                                std::function<void(ContentJson)> onRefreshed = {}) {
    return c->fetchStudyContent<ContentJson>(type, id, fetcher(), identityJson, identityJson, force,
                                             std::move(onRefreshed));
  }

  std::shared_ptr<StudyContentCache> cache = makeCache();
  // Declared before the subscription, whose callback appends to it: members are destroyed in
  // reverse order, so the listener goes first.
  std::vector<QString> announced;
  Stream<QString>::Subscription sub =
      cache->changes().listen([this](QString k) { announced.push_back(k); }, nullptr);
};

TEST_F(StudyCacheTest, FreshFor300SecondsThenStaleWithOneBackgroundFetch) {
  backend->value = ContentJson::parse(R"([{"id":1}])");
  EXPECT_EQ(waitForTask(read(cache)), backend->value);
  EXPECT_EQ(backend->calls, 1);
  EXPECT_EQ(rowCount(), 1u);

  clock->advance(299'000);
  EXPECT_EQ(waitForTask(read(cache)), backend->value);
  EXPECT_EQ(backend->calls, 1) << "fresh at 299 s";

  // 299 s plus 2 s make 301 s, just past the 300 s limit, so the next read finds the value stale.
  clock->advance(2'000);
  // Copied before the backend value changes, as the stale read must return the earlier one.
  const ContentJson old = backend->value;
  backend->value = ContentJson::parse(R"([{"id":2}])");
  std::vector<ContentJson> refreshed;
  EXPECT_EQ(
      waitForTask(read(cache, kType, kId, false, [&](ContentJson v) { refreshed.push_back(v); })),
      old)
      << "stale value returned at once";
  ASSERT_TRUE(spinUntil([&] { return refreshed.size() == 1; }));
  EXPECT_EQ(backend->calls, 2);
  EXPECT_EQ(refreshed[0], backend->value);
  // The refresh restarted the 300 s, so this read comes from memory and the call count stays at 2.
  EXPECT_EQ(waitForTask(read(cache)), backend->value);
  EXPECT_EQ(backend->calls, 2);
  EXPECT_EQ(storedJson(kType, kId), backend->value);
  // Announcements may arrive after the read has returned, hence the wait. One belongs to the first
  // fetch and one to the refresh.
  spinUntil([&] { return announced.size() == 2; });
  EXPECT_EQ(announced, (std::vector<QString>{kType + ":" + kId, kType + ":" + kId}));
}

TEST_F(StudyCacheTest, RestartReadsTheTableAndRefreshesOnlyWhenOnline) {
  backend->value = ContentJson::parse(R"({"name":"Mona"})");
  waitForTask(read(cache));
  clock->advance(600'000);

  auto second = makeCache();
  EXPECT_EQ(waitForTask(read(second)), backend->value);
  ASSERT_TRUE(spinUntil([&] { return backend->finished == 2; }));
  // The backend has answered, but the refreshed value may not be stored yet; the pause lets that
  // finish before the clock moves.
  spinFor(20);

  // Makes the row stale again, so that the lack of a fetch below is due to being offline and not
  // to a fresh value.
  clock->advance(600'000);
  goOffline();
  auto third = makeCache();
  EXPECT_EQ(waitForTask(read(third)), backend->value);
  spinFor(20);
  EXPECT_EQ(backend->calls, 2) << "no refresh while offline";
}

TEST_F(StudyCacheTest, ConcurrentReadsShareOneFetchAndOneRow) {
  // Holds the backend's answer back, so that the three reads are in progress at the same time.
  backend->gate = std::make_shared<SharedResult<void>>();
  backend->value = ContentJson::parse(R"([1,2,3])");
  // The fixture is passed as a parameter instead of being captured: a coroutine keeps its
  // parameters, while captures live in the lambda object and could be gone when it resumes.
  auto both = [](StudyCacheTest* t) -> QCoro::Task<std::pair<ContentJson, ContentJson>> {
    auto a = t->read(t->cache);
    auto b = t->read(t->cache);
    auto c = t->read(t->cache, kType, kId, true);  // a forced read joins the same fetch
    auto opening = [](std::shared_ptr<SharedResult<void>> gate) -> QCoro::Task<void> {
      co_await QCoro::sleepFor(std::chrono::milliseconds(20));
      gate->complete();
    };
    // Started before the first co_await. The reads wait for the gate, so awaiting them without
    // this running would not end.
    auto open = opening(t->backend->gate);
    ContentJson ra = co_await a;
    ContentJson rb = co_await b;
    ContentJson rc = co_await c;
    co_await open;
    EXPECT_EQ(rc, ra);
    co_return std::make_pair(ra, rb);
  };
  const auto [a, b] = waitForTask(both(this));
  EXPECT_EQ(a, backend->value);
  EXPECT_EQ(b, backend->value);
  EXPECT_EQ(backend->calls, 1);
  EXPECT_EQ(rowCount(), 1u);
}

TEST_F(StudyCacheTest, AnEmptyListNeverReplacesAStoredOne) {
  backend->value = ContentJson::parse(R"([{"slug":"math"}])");
  const ContentJson full = backend->value;
  waitForTask(read(cache));
  const auto before = row(kType, kId);
  backend->value = ContentJson::array();
  // Moves the clock so that a rewritten fetchedAt would show up when the whole row is compared
  // below.
  clock->advance(1000);
  // The caller still gets the empty list the backend sent; only memory and the table keep the
  // earlier one.
  EXPECT_EQ(waitForTask(read(cache, kType, kId, true)), ContentJson::array());
  EXPECT_EQ(waitForTask(read(cache)), full) << "memory keeps the list";
  EXPECT_EQ(row(kType, kId), before) << "row untouched";

  // Without an earlier value, the empty list is stored and remembered.
  EXPECT_EQ(waitForTask(read(cache, kType, QStringLiteral("toc:none"))), ContentJson::array());
  EXPECT_EQ(storedJson(kType, QStringLiteral("toc:none")), ContentJson::array());
}

TEST_F(StudyCacheTest, UnchangedContentRewritesOnlyFetchedAt) {
  backend->value = ContentJson::parse(R"({"a":1})");
  waitForTask(read(cache));
  const auto first = row(kType, kId);
  clock->advance(5000);
  // Forced, because after 5 s the value is still fresh and a plain read would not reach the
  // backend. The content is the same, so the stored ciphertext is kept and only its time moves on
  // by 5000 ms.
  waitForTask(read(cache, kType, kId, true));
  const auto second = row(kType, kId);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->ciphertext, first->ciphertext);
  EXPECT_EQ(second->fetchedAt, first->fetchedAt + 5000);
  EXPECT_EQ(backend->calls, 2);
}

TEST_F(StudyCacheTest, OfflineMissNamesTheContentId) {
  goOffline();
  // Offline, even a backend error that is not a network failure is reported as a miss, and its own
  // text is dropped.
  backend->fail = [] { throw TolmiRpcException(QStringLiteral("boom"), {}, {}, {}, {}); };
  EXPECT_EQ(
      failureOf(read(cache, QStringLiteral("test"), QStringLiteral("toc:7"))),
      QStringLiteral("OfflineCacheMissException: Content \"toc:7\" is not available offline."));
}

TEST_F(StudyCacheTest, BackendErrorsWhileOnline) {
  // A network failure becomes a miss even while the monitor reports the device online; the error
  // after it passes through unchanged.
  backend->fail = [] { throw BackendNetworkException(QStringLiteral("down")); };
  EXPECT_EQ(failureOf(read(cache)), QStringLiteral("OfflineCacheMissException: Content \"") + kId +
                                        QStringLiteral("\" is not available offline."));
  backend->fail = [] {
    throw TolmiRpcException(QStringLiteral("denied"), {}, QStringLiteral("P0001"), {}, {});
  };
  EXPECT_EQ(failureOf(read(cache)),
            QStringLiteral("TolmiRpcException: denied (code: P0001, details: null, hint: null)"));
  EXPECT_EQ(rowCount(), 0u);
  // Without a monitor the device counts as online: other errors pass.
  auto bare = makeCache(false);
  EXPECT_TRUE(failureOf(read(bare)).startsWith(QStringLiteral("TolmiRpcException")));
}

TEST_F(StudyCacheTest, ForcedReadOfflineFailsEvenWithACachedValue) {
  backend->value = ContentJson::parse(R"([1])");
  waitForTask(read(cache));
  goOffline();
  backend->fail = [] { throw BackendNetworkException(QStringLiteral("down")); };
  EXPECT_TRUE(failureOf(read(cache, kType, kId, true)).startsWith("OfflineCacheMissException"));
  // The failed forced read has not removed the held value, so a plain read still finds it.
  EXPECT_EQ(waitForTask(read(cache)), ContentJson::parse("[1]"));
}

TEST_F(StudyCacheTest, The65thKeyDropsTheLeastRecentlyRead) {
  for (int i = 0; i < 64; ++i) {
    backend->value = ContentJson(i);
    waitForTask(read(cache, kType, QStringLiteral("k%1").arg(i)));
  }
  EXPECT_EQ(cache->memorySize(), 64u);
  // Served from memory, since the backend would now give 63. Reading counts as use, so k0 moves
  // behind k1 in the order of removal.
  waitForTask(read(cache, kType, QStringLiteral("k0")));  // k1 is now the least recent
  backend->value = ContentJson(64);
  waitForTask(read(cache, kType, QStringLiteral("k64")));
  EXPECT_EQ(cache->memorySize(), 64u);
  EXPECT_TRUE(cache->memoryHolds(kType + ":k0"));
  EXPECT_FALSE(cache->memoryHolds(kType + ":k1"));
  EXPECT_TRUE(row(kType, QStringLiteral("k1")).has_value());
  const int calls = backend->calls;
  // The value 1 is what k1 was stored with; a fetch would have returned 64. Being dropped from
  // memory does not touch the row, and the clock has not moved, so no refresh starts either.
  EXPECT_EQ(waitForTask(read(cache, kType, QStringLiteral("k1"))), ContentJson(1))
      << "read back from the table";
  EXPECT_EQ(backend->calls, calls);
}

TEST_F(StudyCacheTest, ClosingDuringAFetchFailsTheReadAndWritesNothing) {
  backend->gate = std::make_shared<SharedResult<void>>();
  backend->value = ContentJson::parse(R"([1])");
  auto run = [](StudyCacheTest* t) -> QCoro::Task<QString> {
    auto reading = t->read(t->cache);
    co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    t->cache->close();
    // A second close must have no further effect.
    t->cache->close();
    // The answer arrives only after closing, so the read has to notice the closed cache when it
    // resumes and must not store what it received.
    t->backend->gate->complete();
    QString text;
    try {
      co_await reading;
    } catch (const CacheStateError& e) {
      text = e.toString();
    }
    co_return text;
  };
  EXPECT_EQ(waitForTask(run(this)), QStringLiteral("Bad state: Study cache invalidated"));
  // Gives a late write time to appear before the rows are counted.
  spinFor(20);
  EXPECT_EQ(rowCount(), 0u);
  // A read begun after closing fails with a different text than one that was interrupted by it.
  EXPECT_EQ(failureOf(read(cache)), QStringLiteral("Bad state: Study session closed"));
}

TEST_F(StudyCacheTest, AnUnreadableRowCountsAsMissing) {
  backend->value = ContentJson::parse(R"({"v":1})");
  waitForTask(read(cache));
  waitForTask(cipher->forgetContentRootKey());  // the row can no longer be decrypted
  backend->value = ContentJson::parse(R"({"v":2})");
  // The used cache would answer from memory; an empty one has to try the row.
  auto fresh = makeCache();
  EXPECT_EQ(waitForTask(read(fresh)), backend->value);
  EXPECT_EQ(backend->calls, 2);
  EXPECT_EQ(storedJson(kType, kId), backend->value);
}

// A row that no longer decrypts is rewritten by the next online fetch even when the content
// is unchanged, so that it is readable offline again.
TEST_F(StudyCacheTest, AnUnopenableRowIsRewrittenWhateverItsHash) {
  // The lost key first: a later loss would leave the other row sealed under the old key.
  for (const bool lostKey : {true, false}) {
    SCOPED_TRACE(lostKey ? "lost key" : "tampered row");
    const QString id = lostKey ? QStringLiteral("toc:chemistry") : kId;
    backend->value = ContentJson::parse(R"({"v":1})");
    waitForTask(read(makeCache(), kType, id));
    if (lostKey) {
      waitForTask(cipher->forgetContentRootKey());
    } else {
      QString text = row(kType, id)->ciphertext;
      // Swaps one character for another that is sure to differ, whichever was there before.
      text[20] = text[20] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
      // Only the ciphertext is set, so the stored content hash still matches the backend's value.
      // A cache that went by the hash alone would take the row for unchanged and leave it
      // unreadable.
      QuestionBankContentCacheTableCompanion changed;
      changed.ciphertext = text;
      waitForTask(database->update(database->questionBankContentCacheTable(), changed,
                                   SqlWhere().equals(QStringLiteral("content_id"), id)));
    }
    const QString dead = row(kType, id)->ciphertext;

    EXPECT_EQ(waitForTask(read(makeCache(), kType, id)), backend->value);  // one online run
    const auto healed = row(kType, id);
    ASSERT_TRUE(healed);
    EXPECT_NE(healed->ciphertext, dead);
    EXPECT_EQ(storedJson(kType, id), backend->value);
  }
  goOffline();
  const int calls = backend->calls;
  for (const QString& id : {kId, QStringLiteral("toc:chemistry")}) {
    EXPECT_EQ(waitForTask(read(makeCache(), kType, id)), backend->value) << id.toStdString();
  }
  EXPECT_EQ(backend->calls, calls) << "served from the table offline";
}

TEST_F(StudyCacheTest, ADeeplyNestedRowCountsAsMissing) {
  // The row decrypts properly, but a million nested lists could exhaust the stack of a recursive
  // parser. The text has to be refused, and the read must go on to the backend.
  const QString deep = QString(1'000'000, QLatin1Char('[')) + QString(1'000'000, QLatin1Char(']'));
  const EncryptedPayload payload = waitForTask(cipher->encryptContentPayload(deep));
  QuestionBankContentCacheTableCompanion full;
  full.contentType = kType;
  full.contentId = kId;
  full.ciphertext = payload.wireText;
  full.contentHash = payload.contentHash;
  // The row is fresh by its time, so its content is the only reason to pass over it.
  full.fetchedAt = clock->nowMillis();
  waitForTask(database->insert(database->questionBankContentCacheTable(), full));
  backend->value = ContentJson::parse(R"([1])");
  EXPECT_EQ(waitForTask(read(cache)), backend->value);
  EXPECT_EQ(backend->calls, 1);
  EXPECT_EQ(storedJson(kType, kId), backend->value);
}

TEST_F(StudyCacheTest, DatabaseFailurePassesToTheCaller) {
  waitForTask(database->close());
  // A closed database is reported as such and is not turned into an offline miss, which would hide
  // the real cause.
  EXPECT_TRUE(failureOf(read(cache)).startsWith(QStringLiteral("LocalDatabaseClosedException")));
}

}  // namespace
}  // namespace lumora
