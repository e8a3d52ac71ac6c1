#pragma once

// The question bank's offline-first content source, one per provider scope, over the scope's
// study content cache (shared with the profile and feature loaders): test content, the
// subjects' test lists, the change stream the catalogue follows, and the random draw counter.
//
//   auto loading = repository->loadSubjectTests(QStringLiteral("physics"), false, true, {});
//   TestList tests = co_await loading;   // TOC tests first, then the passages

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_value.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cipher.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"
#include "app/data/study_content_cache.h"
#include "app/data/study_content_cache_provider.h"
#include "app/data/subject_icon_cache.h"
#include "app/questions/lists/test_list_item.h"
#include "app/questions/player/practice_test.h"

namespace lumora {

inline const QString kStudySessionClosed = QStringLiteral("Study session closed");

class StudyRepository : public std::enable_shared_from_this<StudyRepository> {
 public:
  struct Parts {
    std::shared_ptr<ApiClient> api;
    std::shared_ptr<StudyContentCache> cache;
    std::shared_ptr<ContentCipher> cipher;
    std::shared_ptr<LocalDatabase> database;
    std::shared_ptr<ConnectivityMonitor> monitor;        // may be null
    std::shared_ptr<SubjectIconCacheService> iconCache;  // may be null
    std::shared_ptr<Clock> clock;                        // the system clock when null
  };
  explicit StudyRepository(Parts parts);

  const Parts& parts() const { return parts_; }
  const std::shared_ptr<ApiClient>& api() const { return parts_.api; }
  bool isClosed() const { return closed_; }

  // One content item through the cache; fails with the state error "Study session closed"
  // once the repository is disposed. `onRefreshed` runs only while it is open.
  template <class T>
  QCoro::Task<T> fetchStudyContent(QString contentType, QString contentId, bool force,
                                   std::function<QCoro::Task<T>()> fetch,
                                   std::function<ContentJson(const T&)> toJson,
                                   std::function<T(const ContentJson&)> fromJson,
                                   std::function<void(T)> onRefreshed = {}) {
    if (closed_) {
      throw CacheStateError(kStudySessionClosed);
    }
    std::function<void(T)> guarded;
    if (onRefreshed) {
      std::weak_ptr<StudyRepository> weak = weak_from_this();
      guarded = [weak, onRefreshed](T value) {
        auto self = weak.lock();
        if (self && !self->closed_) {
          onRefreshed(std::move(value));
        }
      };
    }
    return parts_.cache->fetchStudyContent<T>(std::move(contentType), std::move(contentId),
                                              std::move(fetch), std::move(toJson),
                                              std::move(fromJson), force, std::move(guarded));
  }

  // The value the memory cache holds under "<type>:<id>", read only; none when absent, of
  // another type or the repository is closed.
  template <class T>
  std::optional<T> rememberedStudyContent(const QString& contentType,
                                          const QString& contentId) const {
    if (closed_) {
      return std::nullopt;
    }
    const std::any* value = parts_.cache->peekMemory(contentType + QLatin1Char(':') + contentId);
    const T* typed = value ? std::any_cast<T>(value) : nullptr;
    return typed ? std::optional<T>(*typed) : std::nullopt;
  }

  QCoro::Task<PracticeTest> loadTocTestContent(QString testId, QString subject, QString title);
  QCoro::Task<PracticeTest> loadUrtTestContent(QString passageId, QString subject);

  using TestListRequest = QCoro::Task<TestList> (StudyRepository::*)(QString);
  // One cached list of a subject ("toc:" or "urt:" keys), fetched through `request`.
  QCoro::Task<TestList> fetchTestList(QString keyPrefix, TestListRequest request, QString subject,
                                      bool forceRefresh, std::function<void(TestList)> onRefreshed);
  QCoro::Task<TestList> requestTocTestList(QString subject);
  QCoro::Task<TestList> requestUrtTestList(QString subject);
  QCoro::Task<TestList> fetchTocTestList(QString subject, bool forceRefresh,
                                         std::function<void(TestList)> onRefreshed = {});
  QCoro::Task<TestList> fetchUrtTestList(QString subject, bool forceRefresh,
                                         std::function<void(TestList)> onRefreshed = {});
  // Both lists merged (TOC first); a failing list is logged and counts as empty.
  QCoro::Task<TestList> loadSubjectTests(QString subject, bool forceRefresh, bool includeUrt,
                                         std::function<void(TestList)> onRefreshed = {});

  // Keys of values fetched from the backend while the repository is open.
  Stream<QString> changes() const;

  // Raises the cache's generation and drops its memory and reads in flight.
  void clearStudyCaches();
  // Runs once: closes the repository, clears the caches, ends the change stream.
  void disposeStudyRepository();
  // Completes when every table write issued so far has ended.
  QCoro::Task<void> waitForWrites();

  // A fresh random sample of a special event's questions as a multiple-choice set, never
  // cached. Offline (the monitor's last probe, or a network failure of the call) fails with
  // OfflineCacheMissException; the backend's own errors pass through. Each answer raises
  // drawCounter, which makes the set's id unique within a millisecond.
  QCoro::Task<PracticeTest> drawEventRandomPractice(
      std::int64_t eventId, QString eventTitle, int limit, QString subjectLabel,
      std::optional<QString> subjectSlug,
      std::optional<std::vector<std::int64_t>> testIds = std::nullopt);

  // The random practice draw's counter.
  int drawCounter = 0;

 private:
  Parts parts_;
  bool closed_ = false;
  std::shared_ptr<bool> open_ = std::make_shared<bool>(true);
};

inline const Provider<StudyRepository> studyRepositoryProvider(
    "studyRepositoryProvider", [](ProviderRef& ref) {
      StudyRepository::Parts parts;
      parts.api = ref.watch(apiClientProvider);
      parts.cache = ref.watch(studyContentCacheProvider);
      parts.cipher = ref.watch(contentCipherProvider);
      parts.database = ref.watch(localDatabaseProvider);
      parts.monitor = ref.watch(connectivityMonitorProvider);
      parts.iconCache = ref.watch(subjectIconCacheProvider);
      parts.clock = ref.read(clockProvider);
      auto repository = std::make_shared<StudyRepository>(std::move(parts));
      std::weak_ptr<StudyRepository> weak = repository;
      ref.onDispose([weak] {
        if (auto r = weak.lock()) {
          r->disposeStudyRepository();
        }
      });
      return repository;
    });

}  // namespace lumora
