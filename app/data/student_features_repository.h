#pragma once

// Loading of the student's feature availability: the backend procedure
// "get_my_student_feature_availability", a cache of its JSON form in the preferences store
// under "lumora_student_features" (fresh for one hour), and the notifier that publishes it.

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

#include "app/core/async_value.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/preferences_store.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/feature_flags.h"

namespace lumora {

// One remote procedure call without parameters, as the loaders make it.
using RpcCall = std::function<QCoro::Task<BackendJson>(QString name)>;
// Calls through `api` (callRpc with its time limit and error mapping).
RpcCall rpcCallOf(std::shared_ptr<ApiClient> api);

class StudentFeaturesRepository {
 public:
  static constexpr const char* kCacheKey = "lumora_student_features";
  static constexpr const char* kProcedure = "get_my_student_feature_availability";

  StudentFeaturesRepository(std::shared_ptr<ApiClient> api,
                            std::shared_ptr<PreferencesStore> preferences,
                            std::shared_ptr<Clock> clock);
  StudentFeaturesRepository(RpcCall rpc, std::shared_ptr<PreferencesStore> preferences,
                            std::shared_ptr<Clock> clock);

  // The backend's features, fetched now; a "fetched_at" in the answer is not used.
  QCoro::Task<FeatureFlags> fetchFeatureFlags();
  // Fetches and caches; any failure of the fetch gives emptyFeatureFlags(), not cached.
  QCoro::Task<FeatureFlags> fetchAndCacheFeatureFlags();
  // Failures are logged and ignored.
  QCoro::Task<void> writeFeatureFlagsCache(FeatureFlags value);
  // None when nothing usable is stored; failures are logged.
  QCoro::Task<std::optional<FeatureFlags>> readCachedFeatureFlags();

  std::int64_t nowMicros() const { return clock_->nowMicros(); }
  const RpcCall& rpc() const { return rpc_; }

 private:
  RpcCall rpc_;
  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<Clock> clock_;
};

// The feature availability of the signed-in student. Never fails: a failed fetch without a
// cache gives emptyFeatureFlags(); a stale cache is shown and refreshed in the background.
class FeatureFlagsNotifier : public AsyncNotifier<FeatureFlags>,
                             public std::enable_shared_from_this<FeatureFlagsNotifier> {
 public:
  using RepositoryOf = std::function<std::shared_ptr<StudentFeaturesRepository>(ProviderRef&)>;
  explicit FeatureFlagsNotifier(RepositoryOf repositoryOf)
      : repositoryOf_(std::move(repositoryOf)) {}

  AsyncValue<FeatureFlags> build(ProviderRef& ref) override;
  void dispose() override;

 private:
  static QCoro::Task<void> load(std::weak_ptr<FeatureFlagsNotifier> weak,
                                std::shared_ptr<StudentFeaturesRepository> repository,
                                std::uint64_t generation);
  static QCoro::Task<void> refreshInBackground(
      std::weak_ptr<FeatureFlagsNotifier> weak,
      std::shared_ptr<StudentFeaturesRepository> repository, std::uint64_t generation);

  RepositoryOf repositoryOf_;
};

inline const Provider<StudentFeaturesRepository> studentFeaturesRepositoryProvider(
    "studentFeaturesRepositoryProvider", [](ProviderRef& ref) {
      return std::make_shared<StudentFeaturesRepository>(
          ref.read(apiClientProvider), ref.read(preferencesStoreProvider), ref.read(clockProvider));
    });

inline const NotifierProvider<FeatureFlagsNotifier> featureFlagsProvider(
    "featureFlagsProvider", [](ProviderRef&) {
      return std::make_shared<FeatureFlagsNotifier>(
          [](ProviderRef& ref) { return ref.watch(studentFeaturesRepositoryProvider); });
    });

// The text of an exception for log lines.
QString failureText(std::exception_ptr error);

}  // namespace lumora
