/*
 * Answers a content request from memory, then from the encrypted table, then from the backend, and
 * carries fetched values back into both stores. fetchAny picks the source; readStored and
 * runBackendFetch fill the memory through remember. A request carries the generation it started
 * under and compares it again after waiting, so work begun before clearMemory or close cannot
 * store old values. A fetched value is encrypted, queued behind earlier table writes, remembered,
 * then announced to listeners on a later turn of the event loop.
 */
#include "app/data/study_content_cache.h"

#include <QTimer>

#include "app/core/bounded_json.h"
#include "app/data/backend_exceptions.h"

namespace lumora {

// Owned by the cache and held only weakly by subscriptions, so a subscription may outlive the
// cache. Timers posted by announce are bound to context, which drops them when this object is
// destroyed.
struct StudyContentCache::Listeners {
  std::map<std::uint64_t, std::function<void(QString)>> callbacks;
  std::uint64_t next = 0;
  bool closed = false;
  QObject context;
};

StudyContentCache::StudyContentCache(std::shared_ptr<LocalDatabase> database,
                                     std::shared_ptr<ContentCipher> cipher,
                                     std::shared_ptr<ConnectivityMonitor> monitor,
                                     std::shared_ptr<Clock> clock)
    : database_(std::move(database)),
      cipher_(std::move(cipher)),
      monitor_(std::move(monitor)),
      clock_(std::move(clock)),
      listeners_(std::make_shared<Listeners>()) {}

StudyContentCache::~StudyContentCache() {
  listeners_->closed = true;
}

Stream<QString> StudyContentCache::changes() const {
  std::weak_ptr<Listeners> weak = listeners_;
  return Stream<QString>(
      [weak](std::function<void(QString)> onValue, std::function<void(QString)>) {
        auto listeners = weak.lock();
        if (!listeners || listeners->closed || !onValue) {
          return Stream<QString>::Subscription();
        }
        // Ids count up from 1 and are not reused, so a late unsubscribe cannot remove another
        // listener, and the map runs in order of subscription.
        const std::uint64_t id = ++listeners->next;
        listeners->callbacks.emplace(id, std::move(onValue));
        return Stream<QString>::Subscription(nullptr, [weak, id](void*) {
          if (auto l = weak.lock()) {
            l->callbacks.erase(id);
          }
        });
      });
}

void StudyContentCache::announce(const QString& key) {
  Listeners* listeners = listeners_.get();
  if (listeners->closed) {
    return;
  }
  // The ids are fixed now: a listener added before the timer fires does not receive this key, and
  // one removed in between is skipped by the lookup.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, _] : listeners->callbacks) {
    ids.push_back(id);
  }
  QTimer::singleShot(0, &listeners->context, [listeners, ids, key] {
    for (std::uint64_t id : ids) {
      auto it = listeners->callbacks.find(id);
      if (it != listeners->callbacks.end() && !listeners->closed) {
        // A copy is called, since the callback may unsubscribe itself and so erase the map entry
        // while it runs.
        auto callback = it->second;
        callback(key);
      }
    }
  });
}

void StudyContentCache::close() {
  if (closed_) {
    return;
  }
  // The raised generation stops running fetches at their next check and makes table writes still
  // waiting in the chain end without touching the table.
  clearMemory();
  closed_ = true;
  listeners_->closed = true;
  listeners_->callbacks.clear();
}

void StudyContentCache::clearMemory() {
  // Example: a fetch started under generation 3 finds 4 after this line and throws in place of
  // storing its value.
  ++generation_;
  memory_.clear();
  order_.clear();
  fetchedAt_.clear();
  reads_.clear();
  // Without this a new request would join a fetch of the old generation and fail with it.
  fetches_.clear();
}

// The chain starts as a completed result, so with no writes issued the loop ends after one pass.
QCoro::Task<void> StudyContentCache::waitForWrites() {
  auto self = shared_from_this();
  // A write chained while this one waited extends the chain: wait for the newest.
  for (std::shared_ptr<SharedResult<void>> last; last != writeChain_;) {
    last = writeChain_;
    auto waiting = last->wait();
    try {
      co_await waiting;
    } catch (...) {
      // A failed write still ends the chain's step.
    }
  }
}

void StudyContentCache::touch(Entry& entry) {
  // splice moves the node without invalidating iterators, so entry.order stays valid.
  order_.splice(order_.end(), order_, entry.order);
}

void StudyContentCache::remember(const QString& key, std::any value, std::int64_t fetchedAt) {
  auto it = memory_.find(key);
  if (it != memory_.end()) {
    // The old place goes first, so that a key stands in order_ once and comes back at the most
    // recent end.
    order_.erase(it->second.order);
    memory_.erase(it);
  }
  order_.push_back(key);
  memory_.emplace(key, Entry{std::move(value), std::prev(order_.end())});
  fetchedAt_[key] = fetchedAt;
  while (memory_.size() > kMemoryEntries) {
    // Copied, because pop_front destroys the node it came from. Inserting a 65th key drops the
    // front one; the new key sits at the back and stays.
    const QString oldest = order_.front();
    order_.pop_front();
    memory_.erase(oldest);
    fetchedAt_.erase(oldest);
  }
}

// Returns a cached value at once, even a stale one, and leaves its renewal to refreshInBackground.
// The caller waits for the backend only when force is set or neither memory nor table has the key;
// force also skips the table read.
QCoro::Task<std::any> StudyContentCache::fetchAny(QString type, QString id, ContentOps ops,
                                                  bool force) {
  auto self = shared_from_this();
  if (closed_) {
    throw CacheStateError(QStringLiteral("Study session closed"));
  }
  const QString key = contentCacheKey(type, id);
  const std::uint64_t generation = generation_;

  std::optional<std::any> cached;
  std::optional<std::int64_t> fetchedAt;
  if (auto it = memory_.find(key); it != memory_.end()) {
    touch(it->second);
    cached = it->second.value;
    if (auto f = fetchedAt_.find(key); f != fetchedAt_.end()) {
      fetchedAt = f->second;
    }
  }

  if (!cached && !force) {
    auto start = [this, type, id, key, ops, generation] {
      return readStored(type, id, key, ops, generation);
    };
    auto joining = joinSharedTask<std::optional<StoredValue>>(&reads_, key, std::move(start));
    std::optional<StoredValue> stored = co_await joining;
    if (stored) {
      cached = std::move(stored->value);
      fetchedAt = stored->fetchedAt;
    }
  }

  // The table read may have waited across a clearMemory or close, after which the earlier value
  // must not be handed out.
  if (!current(generation)) {
    throw CacheStateError(QStringLiteral("Study cache invalidated"));
  }

  const std::int64_t now = clock_->nowMillis();
  // The age must be under 300,000 ms: 299,999 is fresh, 300,000 is stale. A value without a
  // recorded time counts as stale.
  const bool fresh = fetchedAt && now - *fetchedAt < kFreshMillis;

  if (force || !cached) {
    std::any result;
    std::exception_ptr error;
    try {
      auto fetching = backendFetch(type, id, key, ops, generation);
      result = co_await fetching;
    } catch (...) {
      error = std::current_exception();
    }
    // A forced fetch that fails does not fall back to the cached value.
    if (error) {
      rethrowFetchFailure(
          error, QStringLiteral("Content \"") + id + QStringLiteral("\" is not available offline."),
          monitor_.get());
    }
    co_return result;
  }

  // Without a monitor the device counts as online. Offline, a stale value is returned with no
  // attempt to renew it.
  const bool online = !monitor_ || monitor_->isOnline();
  if (!fresh && online) {
    auto refreshing = refreshInBackground(type, id, key, ops, generation);  // not awaited
  }
  co_return std::move(*cached);
}

// Turns one table row back into a value; nullopt sends fetchAny on to the backend. A missing row,
// a failed decryption, unparsable text and a throwing fromJson all end that way.
QCoro::Task<std::optional<StudyContentCache::StoredValue>> StudyContentCache::readStored(
    QString type, QString id, QString key, ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  auto reading = database_->readContentCacheRow(type, id);
  const std::optional<QuestionBankContentCacheTableData> row = co_await reading;
  if (!row) {
    co_return std::nullopt;
  }
  std::any value;
  bool decoded = false;
  try {
    auto opening = cipher_->decryptContentPayload(row->ciphertext);
    const QString text = co_await opening;
    const ContentJson json = parseBoundedJson<ContentJson>(text.toStdString());
    if (json.is_discarded()) {
      co_return std::nullopt;
    }
    value = ops.fromJson(json);
    decoded = true;
  } catch (...) {
    // A row that cannot be decrypted or decoded counts as missing.
  }
  if (!decoded) {
    co_return std::nullopt;
  }
  // A backend fetch may have filled the memory while the row was being read and decrypted; its
  // value must not be overwritten by the older row.
  if (auto it = memory_.find(key); it != memory_.end()) {
    std::optional<std::int64_t> at;
    if (auto f = fetchedAt_.find(key); f != fetchedAt_.end()) {
      at = f->second;
    }
    co_return StoredValue{it->second.value, at};
  }
  if (current(generation)) {
    // The row's own time is kept, so a value fetched ten minutes ago (600,000 ms) still counts as
    // stale after loading.
    remember(key, value, row->fetchedAt);
  }
  co_return StoredValue{std::move(value), row->fetchedAt};
}

QCoro::Task<std::any> StudyContentCache::backendFetch(QString type, QString id, QString key,
                                                      ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  auto start = [this, type, id, key, ops = std::move(ops), generation]() mutable {
    return runBackendFetch(type, id, key, std::move(ops), generation);
  };
  // Forced, first-time and background fetches of one key meet here: a second caller waits for the
  // running fetch instead of starting another.
  auto joining = joinSharedTask<std::any>(&fetches_, key, std::move(start));
  std::any value = co_await joining;
  co_return value;
}

// The order is fetch, encrypt, write the row, remember, announce. The generation is checked after
// each wait, because clearMemory or close can run meanwhile.
QCoro::Task<std::any> StudyContentCache::runBackendFetch(QString type, QString id, QString key,
                                                         ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  const QString invalidated = QStringLiteral("Study cache invalidated");
  auto fetching = ops.fetch();
  std::any value = co_await fetching;
  if (!current(generation)) {
    throw CacheStateError(invalidated);
  }
  const ContentJson json = ops.toJson(value);
  const bool emptyList = json.is_array() && json.empty();
  auto sealing = cipher_->encryptContentPayload(QString::fromStdString(json.dump()));
  const EncryptedPayload payload = co_await sealing;
  if (!current(generation)) {
    throw CacheStateError(invalidated);
  }
  // Nothing is awaited between reading writeChain_ and replacing it, so two fetches cannot queue
  // behind the same predecessor.
  std::shared_ptr<SharedResult<void>> previous = writeChain_;
  std::shared_ptr<SharedResult<void>> write =
      shareTask(writeRow(previous, type, id, payload, emptyList, generation));
  writeChain_ = write;
  auto writing = write->wait();
  co_await writing;
  if (!current(generation)) {
    throw CacheStateError(invalidated);
  }
  // An empty list does not displace a remembered value and does not renew its time, so a stale
  // entry stays stale. The caller of this fetch receives the empty list all the same.
  if (!(emptyList && memory_.count(key) != 0)) {
    remember(key, value, clock_->nowMillis());
  }
  announce(key);
  co_return value;
}

// One link of the write chain: waits for the previous write, then renews, keeps or replaces the
// row. The row is read only after that wait, so the comparison sees what the previous write left.
QCoro::Task<void> StudyContentCache::writeRow(std::shared_ptr<SharedResult<void>> previous,
                                              QString type, QString id, EncryptedPayload payload,
                                              bool emptyList, std::uint64_t generation) {
  auto self = shared_from_this();
  {
    auto waiting = previous->wait();
    try {
      co_await waiting;
    } catch (...) {
      // The chain goes on after a failed write.
    }
  }
  // Releases the finished link, so this write does not keep it alive during its own database work.
  previous.reset();
  if (!current(generation)) {
    co_return;
  }
  auto reading = database_->readContentCacheRow(type, id);
  const std::optional<QuestionBankContentCacheTableData> row = co_await reading;
  if (!current(generation)) {
    co_return;
  }
  // An equal hash alone is not enough to keep the row: its ciphertext must also open, since
  // readStored treats one that does not as missing.
  bool sameContent = row && row->contentHash == payload.contentHash;
  if (sameContent) {
    auto checking = storedCiphertextOpens(cipher_, row->ciphertext);
    sameContent = co_await checking;
    if (!current(generation)) {
      co_return;
    }
  }
  const auto table = database_->questionBankContentCacheTable();
  const std::int64_t now = clock_->nowMillis();
  if (sameContent) {
    // Unchanged content needs only a new time; the stored ciphertext stays.
    QuestionBankContentCacheTableCompanion touchRow;
    touchRow.fetchedAt = now;
    auto updating = database_->update(table, touchRow,
                                      SqlWhere()
                                          .equals(QStringLiteral("content_type"), type)
                                          .equals(QStringLiteral("content_id"), id));
    co_await updating;
    co_return;
  }
  if (row && emptyList) {
    co_return;  // an empty list never replaces a stored entry
  }
  QuestionBankContentCacheTableCompanion full;
  full.contentType = type;
  full.contentId = id;
  full.ciphertext = payload.wireText;
  full.contentHash = payload.contentHash;
  full.fetchedAt = now;
  auto inserting = database_->insert(table, full, OnConflict::replace);
  co_await inserting;
}

QCoro::Task<void> StudyContentCache::refreshInBackground(QString type, QString id, QString key,
                                                         ContentOps ops, std::uint64_t generation) {
  // fetchAny does not wait for this coroutine, so self keeps the cache alive until the fetch has
  // ended.
  auto self = shared_from_this();
  std::optional<std::any> value;
  try {
    auto fetching = backendFetch(type, id, key, ops, generation);
    value = co_await fetching;
  } catch (...) {
    // A failed background refresh is ignored; the cached value was already returned.
  }
  // onRefreshed may be empty, and it is not called once the cache was cleared or closed.
  if (value && current(generation) && ops.onRefreshed) {
    ops.onRefreshed(std::move(*value));
  }
}

}  // namespace lumora
