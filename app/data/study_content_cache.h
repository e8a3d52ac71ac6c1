#pragma once

// The study variant of the offline-first content cache: a 64-entry memory cache in order of
// last use, then the encrypted rows of question_bank_content_cache_table, then the backend.
// Concurrent reads of one key share one database read and one backend fetch; table writes run
// one after another on one chain; stale values are returned at once and refreshed in the
// background. Runs on the UI event loop; create it with std::make_shared.
//
//   auto reading = cache->fetchStudyContent<ContentJson>(
//       "student_profile", "current", fetchProfile, identity, identity);
//   ContentJson profile = co_await reading;   // or OfflineCacheMissException when offline

#include <QObject>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <unordered_map>

#include "app/core/async_value.h"
#include "app/core/clock.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cache.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database.h"

namespace lumora {

class StudyContentCache : public std::enable_shared_from_this<StudyContentCache> {
 public:
  static constexpr std::size_t kMemoryEntries = 64;
  static constexpr std::int64_t kFreshMillis = 300'000;

  StudyContentCache(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ContentCipher> cipher,
                    std::shared_ptr<ConnectivityMonitor> monitor, std::shared_ptr<Clock> clock);
  ~StudyContentCache();

  template <class T>
  QCoro::Task<T> fetchStudyContent(QString contentType, QString contentId,
                                   std::function<QCoro::Task<T>()> fetch,
                                   std::function<ContentJson(const T&)> toJson,
                                   std::function<T(const ContentJson&)> fromJson,
                                   bool force = false, std::function<void(T)> onRefreshed = {}) {
    ContentOps ops = detail::makeContentOps<T>(std::move(fetch), std::move(toJson),
                                               std::move(fromJson), std::move(onRefreshed));
    return detail::castResult<T>(
        fetchAny(std::move(contentType), std::move(contentId), std::move(ops), force));
  }

  QCoro::Task<std::any> fetchAny(QString contentType, QString contentId, ContentOps ops,
                                 bool force);

  // Only the first call acts: drops the memory and the reads in flight, raises the generation
  // and ends the change stream. Stored rows stay.
  void close();
  bool isClosed() const { return closed_; }
  // Raises the generation and drops the memory and the reads and fetches in flight (their
  // waiters fail with "Study cache invalidated"); the change stream and the rows stay.
  void clearMemory();
  // Completes when every table write issued so far has ended (failed writes included).
  QCoro::Task<void> waitForWrites();

  // Keys of values just fetched from the backend (background refreshes too), delivered from
  // the event loop.
  Stream<QString> changes() const;

  // The remembered value of a key without touching its place in the order; none when absent.
  const std::any* peekMemory(const QString& key) const {
    const auto it = memory_.find(key);
    return it == memory_.end() ? nullptr : &it->second.value;
  }

  // For tests and diagnostics.
  bool memoryHolds(const QString& key) const { return memory_.count(key) != 0; }
  std::size_t memorySize() const { return memory_.size(); }

 private:
  struct Entry {
    std::any value;
    std::list<QString>::iterator order;
  };
  struct StoredValue {
    std::any value;
    std::optional<std::int64_t> fetchedAt;
  };
  struct Listeners;

  bool current(std::uint64_t generation) const { return !closed_ && generation == generation_; }
  void remember(const QString& key, std::any value, std::int64_t fetchedAt);
  void touch(Entry& entry);
  QCoro::Task<std::optional<StoredValue>> readStored(QString type, QString id, QString key,
                                                     ContentOps ops, std::uint64_t generation);
  QCoro::Task<std::any> backendFetch(QString type, QString id, QString key, ContentOps ops,
                                     std::uint64_t generation);
  QCoro::Task<std::any> runBackendFetch(QString type, QString id, QString key, ContentOps ops,
                                        std::uint64_t generation);
  QCoro::Task<void> writeRow(std::shared_ptr<SharedResult<void>> previous, QString type, QString id,
                             EncryptedPayload payload, bool emptyList, std::uint64_t generation);
  QCoro::Task<void> refreshInBackground(QString type, QString id, QString key, ContentOps ops,
                                        std::uint64_t generation);
  void announce(const QString& key);

  std::shared_ptr<LocalDatabase> database_;
  std::shared_ptr<ContentCipher> cipher_;
  std::shared_ptr<ConnectivityMonitor> monitor_;
  std::shared_ptr<Clock> clock_;

  std::unordered_map<QString, Entry> memory_;
  std::list<QString> order_;  // least recently used first
  std::unordered_map<QString, std::int64_t> fetchedAt_;
  std::unordered_map<QString, std::shared_ptr<SharedResult<std::optional<StoredValue>>>> reads_;
  std::unordered_map<QString, std::shared_ptr<SharedResult<std::any>>> fetches_;
  std::shared_ptr<SharedResult<void>> writeChain_ = completedResult();
  std::shared_ptr<Listeners> listeners_;
  std::uint64_t generation_ = 0;
  bool closed_ = false;
};

}  // namespace lumora
