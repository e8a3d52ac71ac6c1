/*
 * Loads the essay catalogue, the saved lists and single sets through a content cache, with a
 * backend call as the source behind each. Updated sets are written back to that cache encrypted,
 * while answer drafts live in a local database table of their own. The public coroutines hold a
 * shared pointer to the store while suspended, so it must be owned by a shared_ptr. Invalidation
 * and disposal meet a running write through the cache's generation and the disposed flag. At the
 * end an adapter offers the same catalogue to the study code in that code's own types.
 */
#include "app/ai/essays/essays_store.h"

#include "app/core/log.h"
#include "app/data/backend_exceptions.h"
#include "app/data/content_cache.h"
#include "app/data/student_features_repository.h"

namespace lumora::essays {
namespace {

const QString kCurrent = QStringLiteral("current");

// The reader applied to an object, and to an empty object otherwise.
template <class T>
std::function<T(const ContentJson&)> readerOf(T (*read)(const EssayJson&)) {
  return [read](const ContentJson& json) {
    // A cached value that is null, an array or a plain number is read as {}, so the parser is
    // always given an object.
    return read(json.is_object() ? json : ContentJson::object());
  };
}

// Has the plain one-argument signature from which readerOf deduces its result type.
EssaySet readSet(const EssayJson& json) {
  return essaySetFromJson(json);
}

// A set fetched on an earlier day shows no gradings used today.
std::optional<EssaySet> dayResetOf(const EssaySet& set) {
  if (set.quota.usedToday <= 0) {
    // No value means there is nothing to reset, so the set can be used as it is.
    return std::nullopt;
  }
  // For example, 3 used of 5 becomes 0 used of 5; the daily limit is kept.
  return copyEssaySet(set, EssayQuota{0, set.quota.dailyLimit});
}

}  // namespace

EssaysStore::EssaysStore(EssaysStoreParts parts)
    : parts_(std::move(parts)),
      cache_(std::make_shared<EssayContentCache>(parts_.database, parts_.cipher, parts_.monitor,
                                                 parts_.clock)) {}

QCoro::Task<EssayCatalog> EssaysStore::loadEssayCatalog(
    bool force, std::function<void(EssayCatalog)> onRefreshed) {
  auto self = shared_from_this();
  std::shared_ptr<ApiClient> api = parts_.api;
  // Captures the API client rather than the store, so a fetch does not extend the store's life.
  // The captures belong to the closure and not to the coroutine frame, so they are read before the
  // first co_await; keep it that way when adding steps.
  std::function<QCoro::Task<EssayCatalog>()> fetch = [api]() -> QCoro::Task<EssayCatalog> {
    auto calling = api->callRpc(QStringLiteral("tolmi_list_essay_catalog"));
    const BackendJson reply = co_await calling;
    // A reply that is not an object is taken as a student who is not enrolled, not as an error.
    co_return reply.is_object() ? parseEssayCatalog(reply) : notEnrolledCatalog();
  };
  std::weak_ptr<EssaysStore> weak = self;
  // Passed to the cache even when the caller gave no callback, so a refreshed catalogue still gets
  // its icons registered. If the store is gone by then, the icons are skipped but the caller is
  // still told. Registration comes first because the catalogue is moved into the callback
  // afterwards.
  std::function<void(EssayCatalog)> refreshed = [weak, onRefreshed](EssayCatalog catalog) {
    if (auto store = weak.lock()) {
      store->registerEssayUnitIcons(catalog);
    }
    if (onRefreshed) {
      onRefreshed(std::move(catalog));
    }
  };
  auto loading = cache_->getCachedEssayContent<EssayCatalog>(
      kEssayCatalogType, kCurrent, fetch, essayCatalogToJson, readerOf(parseEssayCatalog), force,
      refreshed);
  EssayCatalog catalog = co_await loading;
  // Covers the catalogue returned directly; one that arrives later through a refresh is handled by
  // the callback above.
  registerEssayUnitIcons(catalog);
  co_return catalog;
}

QCoro::Task<SavedEssayLists> EssaysStore::loadSavedEssayLists(
    bool force, std::function<void(SavedEssayLists)> onRefreshed) {
  auto self = shared_from_this();
  std::shared_ptr<ApiClient> api = parts_.api;
  std::function<QCoro::Task<SavedEssayLists>()> fetch = [api]() -> QCoro::Task<SavedEssayLists> {
    auto calling = api->callRpc(QStringLiteral("tolmi_list_saved_essays"));
    const BackendJson reply = co_await calling;
    // Here a reply that is not an object simply means empty lists.
    co_return reply.is_object() ? savedEssayListsFromJson(reply) : SavedEssayLists{};
  };
  auto loading = cache_->getCachedEssayContent<SavedEssayLists>(
      kEssaySavedType, kCurrent, fetch, savedEssayListsToJson, readerOf(savedEssayListsFromJson),
      force, std::move(onRefreshed));
  co_return co_await loading;
}

QCoro::Task<EssaySet> EssaysStore::loadEssaySet(std::int64_t setId, bool force,
                                                std::function<void(EssaySet)> onRefreshed) {
  auto self = shared_from_this();
  std::shared_ptr<ApiClient> api = parts_.api;
  std::function<QCoro::Task<EssaySet>()> fetch = [api, setId]() -> QCoro::Task<EssaySet> {
    BackendJson params = BackendJson::object();
    params["p_essay_id"] = setId;
    auto calling = api->callRpc(QStringLiteral("tolmi_get_essay_set_questions"), params);
    const BackendJson reply = co_await calling;
    // Unlike the two loads above, this one throws, so a bad reply cannot pass for a set without
    // questions.
    if (!reply.is_object()) {
      throw TolmiRpcException(QStringLiteral("not_found: invalid essay set payload"), std::nullopt,
                              QStringLiteral("not_found"), std::nullopt, std::nullopt);
    }
    co_return essaySetFromJson(reply);
  };
  // The cache key is the set's type and its id in decimal, the same pair that persistEssaySet()
  // writes, so an updated set replaces the loaded one.
  auto loading = cache_->getCachedEssayContent<EssaySet>(kEssaySetType, QString::number(setId),
                                                         fetch, essaySetToJson, readerOf(readSet),
                                                         force, std::move(onRefreshed), dayResetOf);
  co_return co_await loading;
}

QCoro::Task<bool> EssaysStore::toggleEssayBookmark(std::int64_t questionId) {
  auto self = shared_from_this();
  BackendJson params = BackendJson::object();
  params["p_question_id"] = questionId;
  auto calling = parts_.api->callRpc(QStringLiteral("tolmi_toggle_essay_bookmark"), params);
  const BackendJson reply = co_await calling;
  // Reached once the backend has answered; a call that throws leaves the cached saved lists in
  // place.
  cache_->forget(contentCacheKey(kEssaySavedType, kCurrent));
  auto saved = reply.is_object() ? reply.find("saved") : reply.end();
  // True requires an object whose "saved" field is the boolean true. A missing field, a null or
  // the number 1 all give false.
  co_return reply.is_object() && saved != reply.end() && saved->is_boolean() && saved->get<bool>();
}

QCoro::Task<void> EssaysStore::persistEssaySet(EssaySet set) {
  auto self = shared_from_this();
  const QString id = QString::number(set.id);
  // Read before the first suspension, so that the check after encrypting can tell whether the
  // cache was invalidated meanwhile.
  const std::uint64_t generation = cache_->generation();
  // Hands the set to the cache before the slow steps, so a failed encryption or database write
  // does not undo it.
  cache_->keep(contentCacheKey(kEssaySetType, id), set, parts_.clock->nowMillis());
  try {
    auto sealing =
        parts_.cipher->encryptContentPayload(QString::fromStdString(essaySetToJson(set).dump()));
    const EncryptedPayload payload = co_await sealing;
    // Encrypting suspends, and the store may be disposed or the cache invalidated in that time.
    // Writing the row then would put back content that had just been dropped.
    if (disposed_ || cache_->generation() != generation) {
      co_return;
    }
    QuestionBankContentCacheTableCompanion row;
    row.contentType = kEssaySetType;
    row.contentId = id;
    row.ciphertext = payload.wireText;
    row.contentHash = payload.contentHash;
    row.fetchedAt = parts_.clock->nowMillis();
    auto writing = parts_.database->insert(parts_.database->questionBankContentCacheTable(), row,
                                           OnConflict::replace);
    co_await writing;
  } catch (...) {
    // The failure is logged and swallowed, so callers cannot tell from the task whether the row
    // was written.
    logLine(QStringLiteral("Failed to persist updated essay cache: ") +
            failureText(std::current_exception()));
  }
}

QCoro::Task<std::map<std::int64_t, QString>> EssaysStore::readEssayDrafts(std::int64_t setId) {
  auto self = shared_from_this();
  std::map<std::int64_t, QString> drafts;
  try {
    auto reading = parts_.database->select(parts_.database->essayAnswerDraftsTable(),
                                           SqlWhere().equals(QStringLiteral("essay_id"), setId));
    const std::vector<EssayAnswerDraftsTableData> rows = co_await reading;
    for (const EssayAnswerDraftsTableData& row : rows) {
      // Empty answers are left out, so a question missing from the map has no draft to restore.
      if (!row.answerText.isEmpty()) {
        drafts[row.questionId] = row.answerText;
      }
    }
  } catch (...) {
    drafts.clear();  // no drafts rather than an error
  }
  co_return drafts;
}

QCoro::Task<void> EssaysStore::saveEssayDraft(QString text, std::int64_t setId,
                                              std::int64_t questionId) {
  auto self = shared_from_this();
  try {
    // Blank text such as spaces and line breaks removes the draft. Any other text is stored
    // untrimmed, so the student gets back exactly what was typed.
    if (text.trimmed().isEmpty()) {
      auto deleting = deleteEssayDraft(questionId);
      // Awaited inside the try, so a failed delete is swallowed here just like a failed insert.
      co_await deleting;
      co_return;
    }
    EssayAnswerDraftsTableCompanion row;
    row.questionId = questionId;
    row.essayId = setId;
    row.answerText = text;
    row.updatedAt = parts_.clock->nowMillis();
    auto writing = parts_.database->insert(parts_.database->essayAnswerDraftsTable(), row,
                                           OnConflict::replace);
    co_await writing;
  } catch (...) {
    // A draft that could not be written is typed again; nothing to report.
  }
}

QCoro::Task<void> EssaysStore::deleteEssayDraft(std::int64_t questionId) {
  auto self = shared_from_this();
  // Matches on the question id alone, whichever set it belongs to. There is no catch here, so a
  // direct caller sees database errors.
  auto deleting =
      parts_.database->remove(parts_.database->essayAnswerDraftsTable(),
                              SqlWhere().equals(QStringLiteral("question_id"), questionId));
  co_await deleting;
}

void EssaysStore::invalidateEssaysStore() {
  cache_->invalidate();
}

void EssaysStore::disposeEssaysStore() {
  if (!disposed_) {
    // The flag is set before the cache is invalidated, and a second call does nothing. Running
    // coroutines are not cancelled; persistEssaySet() looks at the flag itself.
    disposed_ = true;
    invalidateEssaysStore();
  }
}

void EssaysStore::registerEssayUnitIcons(const EssayCatalog& catalog) {
  // Prefetching needs an icon source and is skipped while the monitor reports no connection.
  // Without a monitor the device counts as online.
  if (!parts_.icons || (parts_.monitor && !parts_.monitor->isOnline())) {
    return;
  }
  std::vector<SubjectIconEntry> entries;
  for (const EssayUnit& unit : catalog.units) {
    const QString url = unit.iconUrl.value_or(QString()).trimmed();
    // Units with a missing or blank icon address are passed over.
    if (!url.isEmpty()) {
      SubjectIconEntry entry;
      entry.subjectSlug = unit.slug;
      entry.iconUrl = url;
      entry.iconVersion = int(unit.iconVersion);
      entries.push_back(std::move(entry));
    }
  }
  if (!entries.empty()) {
    auto prefetching = parts_.icons->prefetchSubjectIcons(std::move(entries));  // not awaited
  }
}

namespace {

// The lumora:: prefix matters: inside this namespace the bare name means the essays type. Ids turn
// from numbers into text, so 42 becomes "42", and an absent last status becomes an empty string.
lumora::EssayCatalog studyView(const EssayCatalog& catalog) {
  lumora::EssayCatalog view;
  view.enrolled = catalog.enrolled;
  for (const EssayCatalogEntry& entry : catalog.mappings) {
    lumora::EssayCatalogEntry e;
    e.id = QString::number(entry.id);
    e.unitId = entry.unitId;
    e.title = entry.title;
    e.questionCount = entry.questionCount;
    e.groupName = entry.groupName;
    e.lastStatus = entry.lastStatus.value_or(QString());
    e.solvedQuestions = entry.solvedQuestions;
    view.mappings.push_back(std::move(e));
  }
  return view;
}

class StoreCatalogue : public StudyEssayCatalogue {
 public:
  explicit StoreCatalogue(std::shared_ptr<EssaysStore> store) : store_(std::move(store)) {}
  QCoro::Task<std::optional<lumora::EssayCatalog>> loadEssayCatalog(
      bool force, std::function<void(lumora::EssayCatalog)> onRefreshed) override {
    // The local copy keeps the store alive if this adapter is destroyed during the load, and
    // nothing after the co_await touches the adapter's members.
    std::shared_ptr<EssaysStore> store = store_;
    auto loading = store->loadEssayCatalog(force, [onRefreshed](EssayCatalog catalog) {
      if (onRefreshed) {
        onRefreshed(studyView(catalog));
      }
    });
    const EssayCatalog catalog = co_await loading;
    co_return studyView(catalog);
  }

 private:
  std::shared_ptr<EssaysStore> store_;
};

}  // namespace

// The adapter shares ownership of the store, which must not be null because loading dereferences
// it unchecked.
std::shared_ptr<StudyEssayCatalogue> makeStudyEssayCatalogue(std::shared_ptr<EssaysStore> store) {
  return std::make_shared<StoreCatalogue>(std::move(store));
}

}  // namespace lumora::essays
