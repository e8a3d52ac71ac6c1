#pragma once

// Subject icons without the network and without flicker: bytes in memory, in the local
// content-cache table (as base64, not encrypted) and as files in "subject-icons" of the
// application-support folder; a download only when none of these has them. Listeners (the
// subject avatars) are told when new bytes arrive. A new icon version replaces the older
// versions of the same subject in every layer.
//
//   auto loading = icons->loadSubjectIcon(url, version, slug);
//   SubjectIconBytes bytes = co_await loading;   // nullptr: none

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/data/content_cache_shared_result.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"

namespace lumora {

// Icon bytes; shared so that a view can tell whether it already shows this very object.
using SubjectIconBytes = std::shared_ptr<const QByteArray>;

struct SubjectIconEntry {
  QString subjectSlug;
  QString iconUrl;
  int iconVersion = 1;
};

inline const QString kSubjectIconContentType = QStringLiteral("subject_icon");

// "<slug>:v<version>" with the normalised slug and the version raised to 1.
QString subjectIconVersionKey(const QString& slug, int version);
// "<slug>:latest" with the normalised slug.
QString subjectIconLatestKey(const QString& slug);
// The address to fetch: none unless the trimmed URL begins with "http://" or "https://";
// otherwise the URL with "v=<version>" added to its query.
std::optional<QString> versionedIconUrl(const QString& iconUrl, int version);
// "<slug>-v<version>.<type>".
QString subjectIconFileName(const QString& slug, int version, const QString& iconUrl);
// The address without its query and fragment, for log lines (signed URLs carry secrets there).
QString iconUrlForLog(const QString& url);

// One HTTP GET with a 10-second connection limit: the body of a 200 answer when it is not
// empty, else none. Transport failures and time-outs are thrown.
QCoro::Task<std::optional<QByteArray>> downloadIconBytes(QString requestUrl);

class SubjectIconCacheService : public std::enable_shared_from_this<SubjectIconCacheService> {
 public:
  using Downloader = std::function<QCoro::Task<std::optional<QByteArray>>(QString)>;
  static constexpr const char* kFolderName = "subject-icons";

  // `applicationSupport` is the folder that holds the icon folder (empty: no files).
  static std::shared_ptr<SubjectIconCacheService> create(std::shared_ptr<LocalDatabase> database,
                                                         Downloader downloader,
                                                         QString applicationSupport);
  SubjectIconCacheService(const SubjectIconCacheService&) = delete;
  SubjectIconCacheService& operator=(const SubjectIconCacheService&) = delete;

  // From memory only: the version key, the URL key, then the latest key.
  SubjectIconBytes lookupSubjectIcon(const QString& slug, int version,
                                     const std::optional<QString>& iconUrl = std::nullopt) const;
  QCoro::Task<SubjectIconBytes> loadSubjectIcon(QString iconUrl, int version, QString slug);
  QCoro::Task<void> prefetchSubjectIcons(std::vector<SubjectIconEntry> entries);

  void storeSubjectIcon(const QString& slug, int version, const QString& urlKey,
                        SubjectIconBytes bytes);
  QCoro::Task<void> storeSubjectIconRow(QString slug, QString versionKey, SubjectIconBytes bytes,
                                        QString hash);
  QCoro::Task<void> deleteOldSubjectIconRows(QString slug, QString versionKey);
  QCoro::Task<void> writeSubjectIconFile(QString slug, int version, QString iconUrl,
                                         SubjectIconBytes bytes);
  QCoro::Task<SubjectIconBytes> readSubjectIconFile(QString slug, int version);
  // The icon folder, created when missing; none when it cannot be.
  std::optional<QString> subjectIconDirectory() const;

  // Only the first call acts: memory and loads in flight emptied, listeners dropped.
  void disposeSubjectIconCache();
  bool isDisposed() const { return disposed_; }

  ListenerId addListener(std::function<void()> callback);
  void removeListener(ListenerId id);

 private:
  SubjectIconCacheService(std::shared_ptr<LocalDatabase> database, Downloader downloader,
                          QString applicationSupport);
  QCoro::Task<SubjectIconBytes> loadFromStores(QString slug, QString slugAsGiven, int version,
                                               QString versionKey, QString urlKey,
                                               QString requestUrl, QString hash);
  QCoro::Task<std::optional<QuestionBankContentCacheTableData>> readRow(QString versionKey);
  void notifyListeners();

  std::shared_ptr<LocalDatabase> database_;
  Downloader downloader_;
  QString applicationSupport_;
  std::map<QString, SubjectIconBytes> memory_;
  std::map<QString, std::shared_ptr<SharedResult<SubjectIconBytes>>> inFlight_;
  bool disposed_ = false;
  ListenerList listeners_;
};

// The run's one icon cache; disposing the entry disposes the service.
inline const Provider<SubjectIconCacheService> subjectIconCacheProvider(
    "subjectIconCacheProvider", [](ProviderRef& ref) {
      auto service = SubjectIconCacheService::create(
          ref.read(localDatabaseProvider), [](QString url) { return downloadIconBytes(url); },
          ref.read(foldersProvider)->applicationSupport);
      std::weak_ptr<SubjectIconCacheService> weak = service;
      ref.onDispose([weak] {
        if (auto s = weak.lock()) {
          s->disposeSubjectIconCache();
        }
      });
      return service;
    });

// The service held by `scope`, or none when reading it fails.
std::shared_ptr<SubjectIconCacheService> subjectIconCacheOf(ProviderScope* scope);

}  // namespace lumora
