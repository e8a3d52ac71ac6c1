/*
 * Serves essay content from memory, then from an encrypted database row, then from the backend. A
 * copy that is no longer fresh is still returned while a background fetch looks for a newer one,
 * and forced calls go straight to the backend. Each operation carries the generation it began with
 * and compares it after awaiting, because invalidate() may run while it is suspended. The
 * coroutines also hold a shared pointer to the cache so that it outlives them.
 */
#include "app/data/essay_content_cache.h"

#include <QDateTime>

#include "app/core/bounded_json.h"
#include "app/data/backend_exceptions.h"

namespace lumora {

EssayContentCache::EssayContentCache(std::shared_ptr<LocalDatabase> database,
                                     std::shared_ptr<ContentCipher> cipher,
                                     std::shared_ptr<ConnectivityMonitor> monitor,
                                     std::shared_ptr<Clock> clock)
    : database_(std::move(database)),
      cipher_(std::move(cipher)),
      monitor_(std::move(monitor)),
      clock_(std::move(clock)) {}

// Raising the generation shows work already in flight that it is outdated, so it does not put old
// values back into the emptied maps. Database rows are left alone.
void EssayContentCache::invalidate() {
  ++generation_;
  memory_.clear();
  fetchedAt_.clear();
  fetches_.clear();
}

// Both times are converted to local dates, so 23:59 and 00:01 count as different days though two
// minutes apart.
bool EssayContentCache::sameLocalDay(std::int64_t a, std::int64_t b) const {
  return QDateTime::fromMSecsSinceEpoch(a).date() == QDateTime::fromMSecsSinceEpoch(b).date();
}

void EssayContentCache::remember(const QString& key, std::any value, std::int64_t fetchedAt) {
  memory_[key] = std::move(value);
  fetchedAt_[key] = fetchedAt;
}

QCoro::Task<std::any> EssayContentCache::fetchAny(QString type, QString id, ContentOps ops,
                                                  bool force) {
  auto self = shared_from_this();
  const QString key = contentCacheKey(type, id);
  const std::uint64_t generation = generation_;

  std::optional<std::any> cached;
  std::optional<std::int64_t> fetchedAt;
  if (!force) {
    if (auto it = memory_.find(key); it != memory_.end()) {
      cached = it->second;
      if (auto f = fetchedAt_.find(key); f != fetchedAt_.end()) {
        fetchedAt = f->second;
      }
    }
  }
  if (!cached && !force) {
    auto reading = database_->readContentCacheRow(type, id);
    const std::optional<QuestionBankContentCacheTableData> row = co_await reading;  // may throw
    if (row) {
      std::optional<std::any> decoded;
      try {
        auto opening = cipher_->decryptContentPayload(row->ciphertext);
        const QString text = co_await opening;
        const ContentJson json = parseBoundedJson<ContentJson>(text.toStdString());
        if (!json.is_discarded()) {
          decoded = ops.fromJson(json);
        }
      } catch (...) {
        // A row that cannot be decrypted or decoded counts as missing.
      }
      if (decoded) {
        if (current(generation)) {
          remember(key, *decoded, row->fetchedAt);
        }
        cached = std::move(decoded);
        fetchedAt = row->fetchedAt;
      }
    }
  }

  // Thrown even when a value was found: the cache may have been invalidated during the awaits
  // above, and the value then belongs to the old generation.
  if (!current(generation)) {
    throw CacheStateError(QStringLiteral("Essay cache invalidated"));
  }

  const std::int64_t now = clock_->nowMillis();
  const bool today = fetchedAt && sameLocalDay(*fetchedAt, now);
  // The age is worked out only when today holds, which also means fetchedAt is set. Content
  // fetched at 23:50 is not fresh at 00:05, however long kFreshMillis is.
  const bool fresh = today && now - *fetchedAt < kFreshMillis;

  if (force || !cached) {
    std::any result;
    std::exception_ptr error;
    try {
      auto fetching = backendFetch(type, id, key, ops, generation);
      result = co_await fetching;
    } catch (...) {
      error = std::current_exception();
    }
    if (error) {
      rethrowFetchFailure(
          error,
          QStringLiteral("Essay content \"") + id + QStringLiteral("\" is not available offline."),
          monitor_.get());
    }
    co_return result;
  }

  // Without a monitor the device counts as online. The refresh runs on after its task handle is
  // dropped, and a newer value is delivered through ops.onRefreshed.
  const bool online = !monitor_ || monitor_->isOnline();
  if (!fresh && online) {
    auto refreshing = refreshInBackground(type, id, key, ops, generation);  // not awaited
  }
  // A copy from another day is offered to dayReset first; if that gives nothing, the cached value
  // is returned. The reset copy is not stored here.
  if (!today && ops.dayReset) {
    if (std::optional<std::any> copy = ops.dayReset(*cached)) {
      co_return std::move(*copy);
    }
  }
  co_return std::move(*cached);
}

QCoro::Task<std::any> EssayContentCache::backendFetch(QString type, QString id, QString key,
                                                      ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  auto start = [this, type, id, key, ops = std::move(ops), generation]() mutable {
    return runBackendFetch(type, id, key, std::move(ops), generation);
  };
  auto joining = joinSharedTask<std::any>(&fetches_, key, std::move(start));
  std::any value = co_await joining;
  co_return value;
}

QCoro::Task<std::any> EssayContentCache::runBackendFetch(QString type, QString id, QString key,
                                                         ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  auto fetching = ops.fetch();
  std::any value = co_await fetching;
  if (!current(generation)) {
    throw CacheStateError(QStringLiteral("Essay cache invalidated"));
  }
  const ContentJson json = ops.toJson(value);
  auto sealing = cipher_->encryptContentPayload(QString::fromStdString(json.dump()));
  const EncryptedPayload payload = co_await sealing;
  if (!current(generation)) {
    co_return value;  // returned without being kept
  }
  const std::int64_t now = clock_->nowMillis();
  // No await lies between the generation check and this call, so the coroutine cannot be
  // suspended, and the cache invalidated meanwhile, before the value is kept.
  remember(key, value, now);
  auto reading = database_->readContentCacheRow(type, id);
  const std::optional<QuestionBankContentCacheTableData> row = co_await reading;
  bool sameContent = row && row->contentHash == payload.contentHash;
  if (sameContent) {
    // An equal hash is not enough: it is stored beside the ciphertext, so a row sealed under
    // another key would match and still be unreadable. Such a row is replaced.
    auto checking = storedCiphertextOpens(cipher_, row->ciphertext);
    sameContent = co_await checking;
  }
  if (!sameContent) {
    QuestionBankContentCacheTableCompanion full;
    full.contentType = type;
    full.contentId = id;
    full.ciphertext = payload.wireText;
    full.contentHash = payload.contentHash;
    full.fetchedAt = now;
    auto inserting =
        database_->insert(database_->questionBankContentCacheTable(), full, OnConflict::replace);
    co_await inserting;
  }
  co_return value;
}

QCoro::Task<void> EssayContentCache::refreshInBackground(QString type, QString id, QString key,
                                                         ContentOps ops, std::uint64_t generation) {
  auto self = shared_from_this();
  std::optional<std::any> value;
  try {
    auto fetching = backendFetch(type, id, key, ops, generation);
    value = co_await fetching;
  } catch (...) {
    // Ignored: the cached value was already returned.
  }
  // value is empty when the fetch failed, and after an invalidation the callback is not given
  // outdated content.
  if (value && current(generation) && ops.onRefreshed) {
    ops.onRefreshed(std::move(*value));
  }
}

}  // namespace lumora
