#pragma once

// The essay variant of the offline-first content cache. Differs from the study variant in:
// an unbounded memory without reordering, stored rows read without sharing, freshness that
// also needs the same local calendar day, no write chain, no empty-list rule, no change
// stream, and a day reset: a value cached on an earlier day is handed out through `dayReset`
// (for an essay set, a copy whose used grading count is 0). Create it with std::make_shared.

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "app/core/clock.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cache.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database.h"

namespace lumora {

class EssayContentCache : public std::enable_shared_from_this<EssayContentCache> {
 public:
  static constexpr std::int64_t kFreshMillis = 300'000;

  EssayContentCache(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ContentCipher> cipher,
                    std::shared_ptr<ConnectivityMonitor> monitor, std::shared_ptr<Clock> clock);

  // `dayReset` gives the value to hand out in place of one fetched on an earlier day, or none
  // to hand out the value itself; the cached value is never changed.
  template <class T>
  QCoro::Task<T> getCachedEssayContent(QString contentType, QString contentId,
                                       std::function<QCoro::Task<T>()> fetch,
                                       std::function<ContentJson(const T&)> toJson,
                                       std::function<T(const ContentJson&)> fromJson,
                                       bool force = false, std::function<void(T)> onRefreshed = {},
                                       std::function<std::optional<T>(const T&)> dayReset = {}) {
    ContentOps ops = detail::makeContentOps<T>(std::move(fetch), std::move(toJson),
                                               std::move(fromJson), std::move(onRefreshed));
    if (dayReset) {
      ops.dayReset = [dayReset](const std::any& v) -> std::optional<std::any> {
        std::optional<T> copy = dayReset(std::any_cast<const T&>(v));
        return copy ? std::optional<std::any>(std::move(*copy)) : std::nullopt;
      };
    }
    return detail::castResult<T>(
        fetchAny(std::move(contentType), std::move(contentId), std::move(ops), force));
  }

  QCoro::Task<std::any> fetchAny(QString contentType, QString contentId, ContentOps ops,
                                 bool force);

  // Raises the generation and drops the memory and the fetches in flight.
  void invalidate();

  bool memoryHolds(const QString& key) const { return memory_.count(key) != 0; }
  std::uint64_t generation() const { return generation_; }
  // Makes `value` the memory copy of `key`, fetched at `fetchedAt`.
  void keep(const QString& key, std::any value, std::int64_t fetchedAt) {
    remember(key, std::move(value), fetchedAt);
  }
  // Drops the memory copy of `key`, so the next read goes to the stored row.
  void forget(const QString& key) {
    memory_.erase(key);
    fetchedAt_.erase(key);
  }

 private:
  bool current(std::uint64_t generation) const { return generation == generation_; }
  bool sameLocalDay(std::int64_t a, std::int64_t b) const;
  void remember(const QString& key, std::any value, std::int64_t fetchedAt);
  QCoro::Task<std::any> backendFetch(QString type, QString id, QString key, ContentOps ops,
                                     std::uint64_t generation);
  QCoro::Task<std::any> runBackendFetch(QString type, QString id, QString key, ContentOps ops,
                                        std::uint64_t generation);
  QCoro::Task<void> refreshInBackground(QString type, QString id, QString key, ContentOps ops,
                                        std::uint64_t generation);

  std::shared_ptr<LocalDatabase> database_;
  std::shared_ptr<ContentCipher> cipher_;
  std::shared_ptr<ConnectivityMonitor> monitor_;
  std::shared_ptr<Clock> clock_;

  std::unordered_map<QString, std::any> memory_;
  std::unordered_map<QString, std::int64_t> fetchedAt_;
  std::unordered_map<QString, std::shared_ptr<SharedResult<std::any>>> fetches_;
  std::uint64_t generation_ = 0;
};

}  // namespace lumora
