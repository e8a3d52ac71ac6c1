#pragma once

// The offline-first source of essay content: the catalogue, the saved lists and single essay
// sets through the essays' content cache (memory, then the encrypted local copy, then the
// backend), the bookmark toggle, the write-back of a changed set, and the answer drafts.
//
//   auto loading = store->loadEssaySet(7, false, onRefreshed);
//   EssaySet set = co_await loading;   // a stale copy at once, refreshed in the background

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/ai/essays/essay_records.h"
#include "app/core/clock.h"
#include "app/core/study_services.h"
#include "app/data/api_client.h"
#include "app/data/connectivity_monitor.h"
#include "app/data/content_cipher.h"
#include "app/data/essay_content_cache.h"
#include "app/data/local_database.h"
#include "app/data/subject_icon_cache.h"

namespace lumora::essays {

inline const QString kEssayCatalogType = QStringLiteral("essay_catalog");
inline const QString kEssaySavedType = QStringLiteral("essay_saved");
inline const QString kEssaySetType = QStringLiteral("essay_set");

struct EssaysStoreParts {
  std::shared_ptr<ApiClient> api;
  std::shared_ptr<LocalDatabase> database;
  std::shared_ptr<ContentCipher> cipher;
  std::shared_ptr<ConnectivityMonitor> monitor;    // may be null
  std::shared_ptr<SubjectIconCacheService> icons;  // may be null
  std::shared_ptr<Clock> clock;
};

class EssaysStore : public std::enable_shared_from_this<EssaysStore> {
 public:
  explicit EssaysStore(EssaysStoreParts parts);

  QCoro::Task<EssayCatalog> loadEssayCatalog(bool force,
                                             std::function<void(EssayCatalog)> onRefreshed = {});
  QCoro::Task<SavedEssayLists> loadSavedEssayLists(
      bool force, std::function<void(SavedEssayLists)> onRefreshed = {});
  QCoro::Task<EssaySet> loadEssaySet(std::int64_t setId, bool force,
                                     std::function<void(EssaySet)> onRefreshed = {});

  // The bookmark state the backend reports (true: saved).
  QCoro::Task<bool> toggleEssayBookmark(std::int64_t questionId);
  // Makes `set` the current copy, in memory at once and then in the local table.
  QCoro::Task<void> persistEssaySet(EssaySet set);

  // Question id to draft text; never fails (an error gives no drafts).
  QCoro::Task<std::map<std::int64_t, QString>> readEssayDrafts(std::int64_t setId);
  // A blank text deletes the draft; never fails.
  QCoro::Task<void> saveEssayDraft(QString text, std::int64_t setId, std::int64_t questionId);
  QCoro::Task<void> deleteEssayDraft(std::int64_t questionId);

  // A new generation: loads that began before it store nothing.
  void invalidateEssaysStore();
  void disposeEssaysStore();
  bool disposed() const { return disposed_; }

 private:
  void registerEssayUnitIcons(const EssayCatalog& catalog);

  EssaysStoreParts parts_;
  std::shared_ptr<EssayContentCache> cache_;
  bool disposed_ = false;
};

// The catalogue as the question bank reads it.
std::shared_ptr<StudyEssayCatalogue> makeStudyEssayCatalogue(std::shared_ptr<EssaysStore> store);

}  // namespace lumora::essays
