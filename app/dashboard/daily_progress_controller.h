#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/app_notifier.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/dashboard/daily_progress_repository.h"
#include "app/data/content_cache_shared_result.h"

namespace lumora {

struct DailyProgressState {
  std::int64_t points = 0;
  std::int64_t xp = 0;
  int currentStreakDays = 0;
  int dailyGoalQuestions = 10;
  int solvedToday = 0;
  QString leaderboardAlias = QStringLiteral("Student");
  std::optional<QString> displayName;
  std::optional<QString> programName;
  std::optional<QString> academicYearName;
  LUMORA_VALUE(DailyProgressState, points, xp, currentStreakDays, dailyGoalQuestions, solvedToday,
               leaderboardAlias, displayName, programName, academicYearName)
};

// A profile value of the wrong kind.
class DailyProgressException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("DailyProgressException"); }
};

// A number (integer or real, truncated toward zero), none when absent or null; another kind
// throws DailyProgressException.
std::optional<std::int64_t> profileNumberAt(const BackendJson& object, const char* key);
// Clamped into the int range.
int clampToIntRange(std::int64_t v);

// The student's running totals: the local streak calendar, the backend's profile and goal,
// and the optimistic increments of each answer. The one writer of DailyProgressState.
class DailyProgressController : public AppNotifier<DailyProgressState>,
                                public std::enable_shared_from_this<DailyProgressController> {
 public:
  static constexpr std::int64_t kFreshMillis = 300'000;

  explicit DailyProgressController(std::shared_ptr<DailyProgressRepository> repository);

  // Runs a load, or joins the running one; without `force` a load younger than five minutes
  // serves. Fails with the load's error.
  QCoro::Task<void> refreshDailyProgress(bool force = false);
  // The next refresh loads again; after a first load, one starts now.
  void markDailyProgressStale();
  // Adds the answer's points, ten times them as xp and one solved question; reaching the goal
  // completes today in the calendar once. Fails only when the calendar write or reread fails.
  QCoro::Task<void> recordSolvedQuestion(std::int64_t pointsAwarded, int urtTestsIncrement = 0);
  // Sets the goal and tells the backend, with the reading-passage target as last known.
  void updateDailyGoal(int goal);
  // The reading-passage target saved elsewhere (the settings screen).
  void setKnownPassageTarget(int passages) { knownPassageTarget_ = passages; }
  std::optional<int> knownPassageTargetValue() const { return knownPassageTarget_; }
  // Sets the goal locally only.
  void setDailyGoalTarget(int goal);

  const std::vector<StreakDay>& recentStreakDays() const { return recentStreakDays_; }
  bool goalCelebratedToday() const { return goalCelebratedToday_; }
  bool hasLoaded() const { return hasLoaded_; }
  bool loading() const { return inFlightLoad_ != nullptr; }

  void dispose() override;

 private:
  QCoro::Task<void> load(std::uint64_t generation);
  // solvedToday counts one local day: a new date restarts it at 0.
  void rollDay();
  void applyProfile(const BackendJson& profile);

  std::shared_ptr<DailyProgressRepository> repository_;
  std::vector<StreakDay> recentStreakDays_;
  bool goalCelebratedToday_ = false;
  bool hasLoaded_ = false;
  std::shared_ptr<SharedResult<void>> inFlightLoad_;
  std::optional<std::int64_t> lastLoadedAt_;
  QString countedDay_;
  std::optional<int> knownPassageTarget_;
};

inline const NotifierProvider<DailyProgressController> dailyProgressNotifierProvider(
    "dailyProgressNotifierProvider", [](ProviderRef& ref) {
      return std::make_shared<DailyProgressController>(ref.read(dailyProgressRepositoryProvider));
    });

// The controller itself; watching it rebuilds on every state change.
inline const ControllerProvider<DailyProgressController> dailyProgressControllerProvider(
    "dailyProgressControllerProvider", dailyProgressNotifierProvider);

// Sign-out: the controller and its repository start anew for the next student.
inline void invalidateDashboardEntries(ProviderScope& scope) {
  scope.invalidate(dailyProgressControllerProvider);
  scope.invalidate(dailyProgressNotifierProvider);
  scope.invalidate(dailyProgressRepositoryProvider);
}

}  // namespace lumora
