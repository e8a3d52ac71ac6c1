#pragma once

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>

#include "app/core/app_notifier.h"
#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/statistics/statistics_data.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"

namespace lumora {

// The statistics from the backend: the overview, then the two attempt-list sources, then
// zero figures. The clock gives the days of the weekly series.
class StatisticsRepository {
 public:
  StatisticsRepository(std::shared_ptr<ApiClient> api, std::shared_ptr<Clock> clock);

  // Never fails.
  QCoro::Task<StatisticsData> fetchStatistics();

  const std::shared_ptr<Clock>& clock() const { return clock_; }

 private:
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<Clock> clock_;
};

// The owner of StatisticsState: loads at most every five minutes unless forced; only the
// newest load publishes.
class StatisticsController : public AppNotifier<StatisticsState>,
                             public std::enable_shared_from_this<StatisticsController> {
 public:
  static constexpr std::int64_t kFreshMillis = 300'000;
  static inline const QString kLoadError =
      QStringLiteral("Unable to load statistics. Please try again.");

  explicit StatisticsController(std::shared_ptr<StatisticsRepository> repository);

  // Never fails: errors go into the state.
  QCoro::Task<void> loadStatistics(bool force = false);
  // The next load is not skipped; after a first success, a forced load starts now.
  void markStatisticsStale();

  bool hasLoaded() const { return hasLoaded_; }
  std::uint64_t generation() const { return generation_; }

  void dispose() override;

 private:
  std::shared_ptr<StatisticsRepository> repository_;
  std::optional<std::int64_t> lastLoadedAt_;
  bool hasLoaded_ = false;
};

inline const Provider<StatisticsRepository> statisticsRepositoryProvider(
    "statisticsRepositoryProvider", [](ProviderRef& ref) {
      return std::make_shared<StatisticsRepository>(ref.watch(apiClientProvider),
                                                    ref.read(clockProvider));
    });

inline const NotifierProvider<StatisticsController> statisticsStateProvider(
    "statisticsStateProvider", [](ProviderRef& ref) {
      return std::make_shared<StatisticsController>(ref.read(statisticsRepositoryProvider));
    });

// The controller itself; watching it rebuilds on every state change.
inline const ControllerProvider<StatisticsController> statisticsControllerProvider(
    "statisticsControllerProvider", statisticsStateProvider);

// Sign-out: the next reader gets a new controller in the initial state.
inline void invalidateStatisticsEntries(ProviderScope& scope) {
  scope.invalidate(statisticsControllerProvider);
  scope.invalidate(statisticsStateProvider);
  scope.invalidate(statisticsRepositoryProvider);
}

}  // namespace lumora
