/*
 * Fetches the statistics by asking the RPC sources in turn until one gives a readable object, and
 * wraps that in a controller that decides when to load and which load may publish. Each load takes
 * a number from `generation_`; after the await, a load whose number has gone stale leaves the
 * state and `lastLoadedAt_` alone. A forced load skips both the loading check and the freshness
 * check.
 */
#include "app/dashboard/statistics/statistics_controller.h"

namespace lumora {
namespace {

const BackendJson& leaseParams() {
  static const BackendJson params = BackendJson{{"p_admission_lease", nullptr}};
  return params;
}

// One key is enough. An object without them, such as {}, is read as attempt lists even from the
// first source, and gives zero figures without asking the other two.
bool readsAsOverview(const BackendJson& reply) {
  return reply.contains("total_questions_solved") || reply.contains("subjects") ||
         reply.contains("daily_series_14d");
}

}  // namespace

StatisticsRepository::StatisticsRepository(std::shared_ptr<ApiClient> api,
                                           std::shared_ptr<Clock> clock)
    : api_(std::move(api)), clock_(std::move(clock)) {}

QCoro::Task<StatisticsData> StatisticsRepository::fetchStatistics() {
  struct Source {
    const char* name;
    bool overview;
  };
  static const Source sources[] = {
      {"web_get_my_statistics_payload", true},
      {"get_my_statistics_payload_subject_legacy", false},
      {"get_my_statistics_events", false},
  };
  for (const Source& source : sources) {
    try {
      auto calling =
          api_->callRpc(QString::fromLatin1(source.name),
                        source.overview ? std::optional<BackendJson>(leaseParams()) : std::nullopt);
      const BackendJson reply = co_await calling;
      if (!reply.is_object()) {
        continue;
      }
      const QDateTime now = clock_->now();
      if (source.overview && readsAsOverview(reply)) {
        co_return parseStatisticsOverview(reply, now);
      }
      co_return computeStatisticsFromAttempts(reply, now);
    } catch (const std::exception&) {
      // The next source answers.
    }
  }
  co_return emptyStatistics(clock_->now());
}

StatisticsController::StatisticsController(std::shared_ptr<StatisticsRepository> repository)
    : AppNotifier<StatisticsState>(StatisticsState{}), repository_(std::move(repository)) {}

void StatisticsController::dispose() {
  // Raised first, so that a load still waiting no longer holds the newest number.
  ++generation_;
  AppNotifier<StatisticsState>::dispose();
}

QCoro::Task<void> StatisticsController::loadStatistics(bool force) {
  // Keeps the controller alive until the awaited fetch has returned.
  auto self = shared_from_this();
  if (disposed() || (state().loading && !force)) {
    co_return;
  }
  // Loaded at 1,000,000 ms, a call at 1,299,999 returns here and one at 1,300,000 loads.
  if (!force && lastLoadedAt_ &&
      repository_->clock()->nowMillis() - *lastLoadedAt_ < kFreshMillis) {
    co_return;
  }
  const std::uint64_t g = ++generation_;
  publishState(copyStatisticsState(state(), true));
  bool failed = false;
  try {
    auto fetching = repository_->fetchStatistics();
    StatisticsData data = co_await fetching;
    if (isStale(g)) {
      co_return;
    }
    lastLoadedAt_ = repository_->clock()->nowMillis();
    hasLoaded_ = true;
    publishState(copyStatisticsState(state(), false, std::nullopt, std::move(data)));
  } catch (...) {
    // `lastLoadedAt_` keeps its old value, so a failure does not count as fresh.
    failed = true;
  }
  if (failed && !isStale(g)) {
    publishState(copyStatisticsState(state(), false, kLoadError));
  }
}

void StatisticsController::markStatisticsStale() {
  lastLoadedAt_.reset();
  if (hasLoaded_ && !disposed()) {
    auto loading = loadStatistics(true);
    Q_UNUSED(loading);
  }
}

}  // namespace lumora
