#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"
#include "app/data/attempt_outbox.h"
#include "app/data/local_database.h"
#include "app/data/local_database_provider.h"

namespace lumora {

struct StreakDay {
  QString date;  // local calendar date, "2026-03-09"
  bool completed = false;
  std::int64_t pointsEarned = 0;
  LUMORA_VALUE(StreakDay, date, completed, pointsEarned)
};

// The streak calendar in the local database and the backend's gamification procedures.
class DailyProgressRepository {
 public:
  // The run's attempt outbox, or none.
  using OutboxOf = std::function<std::shared_ptr<AttemptOutbox>()>;

  // With an outbox, each solved question's goal progress is queued in it behind the answer,
  // so that answers given offline count too; without one it is sent at once.
  DailyProgressRepository(std::shared_ptr<LocalDatabase> database, std::shared_ptr<ApiClient> api,
                          std::shared_ptr<Clock> clock, OutboxOf outbox = {});

  // The current streak over the 365 newest calendar rows, at the clock's local date.
  QCoro::Task<int> loadCurrentStreak();
  // The 60 newest calendar days, newest first.
  QCoro::Task<std::vector<StreakDay>> loadRecentStreakDays();
  QCoro::Task<std::vector<StudentStreakCalendarTableData>> selectLatestStreakRows(int n);
  // The merged profile: for each key the student record's non-null value wins, then the goal
  // status, then the gamification profile; none when nothing answered.
  QCoro::Task<std::optional<BackendJson>> fetchGamificationProfile();
  // Marks the day completed and adds `points` to what it had earned.
  QCoro::Task<void> completeStreakDay(QString dateIso, std::int64_t points);
  // Informing calls: every failure is ignored (logged when the goal progress cannot be queued).
  QCoro::Task<void> reportDailyGoalProgress(int urtTestsIncrement);
  // The question target with the reading-passage target as it stands: the one given, else the
  // backend's goal status; nothing is sent while it is unknown.
  QCoro::Task<void> saveDailyGoalTarget(int questions, std::optional<int> passages);

  // The program's ranking ("web_get_program_leaderboard", 50 rows) and the alias change;
  // both fail with the call's exception.
  QCoro::Task<BackendJson> fetchProgramLeaderboard();
  QCoro::Task<void> setLeaderboardAlias(QString alias);

  const std::shared_ptr<Clock>& clock() const { return clock_; }

 private:
  // The reply as an object, or none on any failure or another shape.
  QCoro::Task<std::optional<BackendJson>> objectOf(QString name, std::optional<BackendJson> params);

  std::shared_ptr<LocalDatabase> database_;
  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<Clock> clock_;
  OutboxOf outbox_;
};

// The reading-passage target ("daily_goal_urt_tests") of a goal status or merged profile.
std::optional<int> knownPassageTarget(const BackendJson& profile);

inline const Provider<DailyProgressRepository> dailyProgressRepositoryProvider(
    "dailyProgressRepositoryProvider", [](ProviderRef& ref) {
      ProviderScope* scope = &ref.scope();
      return std::make_shared<DailyProgressRepository>(
          ref.read(localDatabaseProvider), ref.watch(apiClientProvider), ref.read(clockProvider),
          [scope] { return scope->read(attemptOutboxProvider); });
    });

}  // namespace lumora
