/*
 * Gets the student's feature flags through an injected remote call, stamps them with the local
 * clock and keeps a JSON copy in the preferences store. The notifier asks for that copy first:
 * without one it waits for a fetch, and with a stale one it publishes the copy and starts a
 * separate refresh. Both coroutines hold the notifier weakly and carry the generation they started
 * with, so a result that arrives after a rebuild or dispose is dropped.
 */
#include "app/data/student_features_repository.h"

#include <stdexcept>

#include "app/core/bounded_json.h"
#include "app/core/log.h"
#include "app/data/backend_exceptions.h"

namespace lumora {

// Rethrows the stored exception so that the catch clauses can sort it by type; they are tried from
// top to bottom, so the general ones must stay last. `error` must not be null, which
// std::rethrow_exception requires.
QString failureText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const DataException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

namespace {

// The by-value `api` lives in the coroutine frame, so the client outlasts the suspension even if
// the RpcCall that started the call is destroyed meanwhile.
QCoro::Task<BackendJson> callThrough(std::shared_ptr<ApiClient> api, QString name) {
  auto calling = api->callRpc(name);
  co_return co_await calling;
}

}  // namespace

RpcCall rpcCallOf(std::shared_ptr<ApiClient> api) {
  return [api](QString name) { return callThrough(api, std::move(name)); };
}

StudentFeaturesRepository::StudentFeaturesRepository(std::shared_ptr<ApiClient> api,
                                                     std::shared_ptr<PreferencesStore> preferences,
                                                     std::shared_ptr<Clock> clock)
    : StudentFeaturesRepository(rpcCallOf(std::move(api)), std::move(preferences),
                                std::move(clock)) {}

StudentFeaturesRepository::StudentFeaturesRepository(RpcCall rpc,
                                                     std::shared_ptr<PreferencesStore> preferences,
                                                     std::shared_ptr<Clock> clock)
    : rpc_(std::move(rpc)), preferences_(std::move(preferences)), clock_(std::move(clock)) {}

// Errors of the call or the decoding pass to the caller; both callers here catch them.
QCoro::Task<FeatureFlags> StudentFeaturesRepository::fetchFeatureFlags() {
  auto calling = rpc_(QString::fromLatin1(kProcedure));
  const BackendJson answer = co_await calling;
  // A null, list or scalar answer is read like {} instead of failing.
  FeatureFlags flags = featureFlagsFromJson(answer.is_object() ? answer : BackendJson::object());
  // Set after decoding so that it replaces whatever the decoder put there; the freshness check
  // later uses the same clock.
  flags.fetched_at = nowMicros();
  co_return flags;
}

QCoro::Task<FeatureFlags> StudentFeaturesRepository::fetchAndCacheFeatureFlags() {
  std::optional<FeatureFlags> fetched;
  try {
    auto fetching = fetchFeatureFlags();
    fetched = co_await fetching;
  } catch (...) {
  }
  if (!fetched) {
    // Returning before the write leaves the store untouched, so a failed fetch cannot hide behind
    // a cached empty result.
    co_return emptyFeatureFlags();
  }
  auto writing = writeFeatureFlagsCache(*fetched);
  co_await writing;
  co_return std::move(*fetched);
}

QCoro::Task<void> StudentFeaturesRepository::writeFeatureFlagsCache(FeatureFlags value) {
  std::exception_ptr error;
  try {
    // Serializing inside the try means that a failure here is logged just like a failed store
    // write.
    const QString text = QString::fromStdString(featureFlagsToJson(value).dump());
    auto writing = preferences_->setString(QString::fromLatin1(kCacheKey), text);
    co_await writing;
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    logFailure(QStringLiteral("student feature cache write"), failureText(error));
  }
}

QCoro::Task<std::optional<FeatureFlags>> StudentFeaturesRepository::readCachedFeatureFlags() {
  std::optional<QString> text;
  std::exception_ptr error;
  try {
    if (!preferences_->loaded()) {
      auto loading = preferences_->load();
      co_await loading;
    }
    text = preferences_->getString(QString::fromLatin1(kCacheKey));
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    logFailure(QStringLiteral("student feature cache read"), failureText(error));
    co_return std::nullopt;
  }
  // An absent or empty entry is an ordinary miss and is not logged.
  if (!text || text->isEmpty()) {
    co_return std::nullopt;
  }
  try {
    const ProfileJson json = parseBoundedJson<ProfileJson>(text->toStdString());
    if (json.is_discarded()) {
      // Malformed text is turned into an exception to share the logging of decode failures below;
      // valid JSON of another kind, such as [], is a silent miss.
      throw std::runtime_error("the cached feature flags are not JSON");
    }
    if (!json.is_object()) {
      co_return std::nullopt;
    }
    co_return featureFlagsFromJson(json);
  } catch (...) {
    error = std::current_exception();
  }
  logFailure(QStringLiteral("student feature cache decode"), failureText(error));
  co_return std::nullopt;
}

AsyncValue<FeatureFlags> FeatureFlagsNotifier::build(ProviderRef& ref) {
  AsyncValue<FeatureFlags> state = AsyncNotifier<FeatureFlags>::build(ref);
  std::shared_ptr<StudentFeaturesRepository> repository = repositoryOf_(ref);
  const std::uint64_t generation = ++generation_;
  // Relies on QCoro tasks starting at once and running on after the Task object is gone.
  auto loading = load(weak_from_this(), std::move(repository), generation);  // not awaited
  return state;
}

void FeatureFlagsNotifier::dispose() {
  // Loads still running now carry an older number and will not publish.
  ++generation_;
  AsyncNotifier<FeatureFlags>::dispose();
}

QCoro::Task<void> FeatureFlagsNotifier::load(std::weak_ptr<FeatureFlagsNotifier> weak,
                                             std::shared_ptr<StudentFeaturesRepository> repository,
                                             std::uint64_t generation) {
  auto reading = repository->readCachedFeatureFlags();
  const std::optional<FeatureFlags> cached = co_await reading;
  FeatureFlags value;
  if (!cached) {
    auto fetching = repository->fetchAndCacheFeatureFlags();
    value = co_await fetching;
  } else {
    // The refresh gets the same generation as this load, so it may publish too unless a rebuild or
    // dispose comes in between.
    if (!isFeatureCacheFresh(*cached, repository->nowMicros())) {
      auto refreshing = refreshInBackground(weak, repository, generation);  // not awaited
    }
    value = *cached;
  }
  // Checked after the last suspension, since the notifier can disappear or be rebuilt during any
  // co_await.
  auto self = weak.lock();
  if (!self || self->isStale(generation)) {
    co_return;
  }
  self->publishData(std::move(value));
}

QCoro::Task<void> FeatureFlagsNotifier::refreshInBackground(
    std::weak_ptr<FeatureFlagsNotifier> weak, std::shared_ptr<StudentFeaturesRepository> repository,
    std::uint64_t generation) {
  std::optional<FeatureFlags> fresh;
  try {
    // Not fetchAndCacheFeatureFlags(), which turns a failure into empty flags; those would then
    // replace the good cached value.
    auto fetching = repository->fetchFeatureFlags();
    fresh = co_await fetching;
  } catch (...) {
    // Ignored: the cached value stays.
  }
  if (!fresh) {
    co_return;
  }
  // Stored before the stale check, so the next load can use the answer even if this notifier is
  // gone.
  auto writing = repository->writeFeatureFlagsCache(*fresh);
  co_await writing;
  auto self = weak.lock();
  if (!self || self->isStale(generation)) {
    co_return;
  }
  self->publishData(std::move(*fresh));
}

}  // namespace lumora
