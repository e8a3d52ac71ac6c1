/*
 * Keeps the student's totals in one published state, fed by loads, solved questions and goal
 * changes. refreshDailyProgress shares one load among its callers; load first publishes the streak
 * from the local calendar, then merges the fetched profile through applyProfile. generation_ is
 * raised by a solved question and by dispose, so that a load suspended at that moment stops at its
 * next stale check instead of overwriting newer totals. rollDay has to run before solvedToday or
 * goalCelebratedToday_ is judged, because both belong to countedDay_.
 */
#include "app/dashboard/daily_progress_controller.h"

#include "app/dashboard/streak.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace lumora {

std::optional<std::int64_t> profileNumberAt(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (it->is_number_integer() || it->is_number_unsigned()) {
    return it->get<std::int64_t>();
  }
  if (it->is_number_float()) {
    const double v = it->get<double>();
    // The cast is undefined for NaN, infinities and values outside the 64-bit range; 9.0e18 stays
    // just below its limit of about 9.22e18. A larger value falls through to the throw.
    if (std::isfinite(v) && std::abs(v) < 9.0e18) {
      return static_cast<std::int64_t>(v);
    }
  }
  throw DailyProgressException(QStringLiteral("The profile's ") + QString::fromLatin1(key) +
                               QStringLiteral(" is not a number"));
}

int clampToIntRange(std::int64_t v) {
  return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

namespace {

std::optional<QString> textAt(const BackendJson& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) {
    return std::nullopt;
  }
  if (!it->is_string()) {
    throw DailyProgressException(QStringLiteral("The profile's ") + QString::fromLatin1(key) +
                                 QStringLiteral(" is not a text"));
  }
  return QString::fromStdString(it->get<std::string>());
}

// The backend counts "solved today" per UTC day. Its count is one of this local day only
// where the local day is that UTC day; elsewhere it mixes in answers of another local day.
bool backendDayIsLocalDay(const QDateTime& now) {
  const QDate day = now.toLocalTime().date();
  // Both midnights are checked, so a day whose offset changes is refused: where summer time
  // begins, the first may be at offset 0 and the next at 3600 seconds.
  const QDateTime start(day, QTime(0, 0), Qt::LocalTime);
  const QDateTime end(day.addDays(1), QTime(0, 0), Qt::LocalTime);
  return start.isValid() && end.isValid() && start.offsetFromUtc() == 0 && end.offsetFromUtc() == 0;
}

}  // namespace

DailyProgressController::DailyProgressController(
    std::shared_ptr<DailyProgressRepository> repository)
    : AppNotifier<DailyProgressState>(DailyProgressState{}),
      repository_(std::move(repository)),
      countedDay_(localDateKey(repository_->clock()->now())) {}

void DailyProgressController::dispose() {
  ++generation_;
  inFlightLoad_.reset();
  AppNotifier<DailyProgressState>::dispose();
}

void DailyProgressController::rollDay() {
  const QString today = localDateKey(repository_->clock()->now());
  if (today == countedDay_) {
    return;
  }
  countedDay_ = today;
  // The app is one instance: nothing else can have completed the new day yet.
  goalCelebratedToday_ = false;
  if (state().solvedToday != 0) {
    DailyProgressState s = state();
    s.solvedToday = 0;
    publishState(s);
  }
}

QCoro::Task<void> DailyProgressController::refreshDailyProgress(bool force) {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  if (!inFlightLoad_) {
    if (!force && lastLoadedAt_ &&
        repository_->clock()->nowMillis() - *lastLoadedAt_ < kFreshMillis) {
      co_return;
    }
    auto started = shareTask<void>(load(generation_));
    // A load that ended without suspending is not stored in inFlightLoad_; waiting on it here
    // passes its error on to the caller.
    if (started->done()) {
      auto waiting = started->wait();
      co_await waiting;
      co_return;
    }
    inFlightLoad_ = started;
  }
  auto pending = inFlightLoad_;
  // The exception is held until the slot is cleared; rethrowing inside the catch would leave a
  // finished load there, and later callers would join it instead of starting a new one.
  std::exception_ptr failure;
  try {
    auto waiting = pending->wait();
    co_await waiting;
  } catch (...) {
    failure = std::current_exception();
  }
  // Several callers may wait on one load, and the first to resume may already have cleared the
  // slot and a newer load taken it; comparing with the local copy leaves that one in place.
  if (inFlightLoad_ == pending) {
    inFlightLoad_.reset();
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

QCoro::Task<void> DailyProgressController::load(std::uint64_t g) {
  auto self = shared_from_this();
  std::exception_ptr failure;
  try {
    auto streakReading = repository_->loadCurrentStreak();
    const int streak = co_await streakReading;
    if (isStale(g)) {
      co_return;
    }
    auto daysReading = repository_->loadRecentStreakDays();
    auto days = co_await daysReading;
    if (isStale(g)) {
      co_return;
    }
    // The waits may have crossed midnight, so the day is renewed before countedDay_ is matched
    // with the rows.
    rollDay();
    recentStreakDays_ = std::move(days);
    goalCelebratedToday_ = false;
    for (const StreakDay& day : recentStreakDays_) {
      if (day.date == countedDay_) {
        goalCelebratedToday_ = day.completed;
        break;
      }
    }
    DailyProgressState s = state();
    s.currentStreakDays = streak;
    if (goalCelebratedToday_) {
      // Never lowered: a count above the goal stays.
      s.solvedToday = std::max(s.solvedToday, s.dailyGoalQuestions);
    }
    // Published before the network is asked, so the local streak shows even when the profile fetch
    // yields nothing.
    publishState(s);
    auto fetching = repository_->fetchGamificationProfile();
    const auto profile = co_await fetching;
    if (isStale(g)) {
      co_return;
    }
    lastLoadedAt_ = repository_->clock()->nowMillis();
    hasLoaded_ = true;
    if (profile) {
      rollDay();
      applyProfile(*profile);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure && !isStale(g)) {
    std::rethrow_exception(failure);
  }
}

void DailyProgressController::applyProfile(const BackendJson& profile) {
  const auto student = profile.find("student");
  if (student == profile.end() || !student->is_object()) {
    return;
  }
  const BackendJson& S = *student;
  if (const auto passages = knownPassageTarget(profile)) {
    knownPassageTarget_ = passages;
  }
  const DailyProgressState& now = state();
  // Changes gather in a copy that is published at the end, so a value of the wrong kind throws
  // before the visible state has changed.
  DailyProgressState s = now;
  s.points = profileNumberAt(S, "points").value_or(now.points);
  // Without an xp value the points just computed stand in, not the former xp.
  s.xp = profileNumberAt(S, "xp").value_or(s.points);
  s.leaderboardAlias = textAt(S, "leaderboard_alias").value_or(now.leaderboardAlias);
  auto goal = profileNumberAt(S, "daily_goal_questions");
  if (!goal) {
    goal = profileNumberAt(profile, "daily_goal_questions");
  }
  s.dailyGoalQuestions = goal && *goal >= 1 ? clampToIntRange(*goal) : now.dailyGoalQuestions;
  auto solved = profileNumberAt(S, "today_questions_solved");
  if (!solved) {
    solved = profileNumberAt(S, "questions_solved_today");
  }
  if (!solved) {
    solved = profileNumberAt(profile, "today_questions_solved");
  }
  // solvedToday counts the local day on this device; it decides the calendar's crossing.
  if (solved && *solved > now.solvedToday && backendDayIsLocalDay(repository_->clock()->now())) {
    s.solvedToday = clampToIntRange(*solved);
  }
  const auto displayName = textAt(S, "display_name");
  const auto programName = textAt(S, "program_name");
  const auto yearName = textAt(S, "academic_year_name");
  s.displayName = displayName ? displayName : now.displayName;
  s.programName = programName ? programName : now.programName;
  s.academicYearName = yearName ? yearName : now.academicYearName;
  publishState(s);
}

void DailyProgressController::markDailyProgressStale() {
  if (disposed()) {
    return;
  }
  lastLoadedAt_.reset();
  if (!hasLoaded_) {
    return;
  }
  // The controller goes in as a parameter, which the coroutine frame keeps; a capture would be
  // gone with the temporary lambda once the coroutine first suspends.
  auto refreshing = [](std::shared_ptr<DailyProgressController> self) -> QCoro::Task<void> {
    try {
      auto running = self->refreshDailyProgress(true);
      co_await running;
    } catch (...) {
      // A later refresh tries again.
    }
  }(shared_from_this());  // not awaited
}

QCoro::Task<void> DailyProgressController::recordSolvedQuestion(std::int64_t pointsAwarded,
                                                                int urtTestsIncrement) {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  rollDay();
  // A load that is waiting drops what it has not applied yet.
  ++generation_;
  const int before = state().solvedToday;
  const int goal = state().dailyGoalQuestions;
  DailyProgressState s = state();
  s.points += pointsAwarded;
  s.xp += 10 * pointsAwarded;
  s.solvedToday = before + 1;
  publishState(s);
  auto reporting = repository_->reportDailyGoalProgress(urtTestsIncrement);  // not awaited
  // Only the answer that crosses the goal passes: with goal 10, a before of 9 does and a before of
  // 10 does not. The flag stops a second completion when the goal is raised later the same day.
  if (before < goal && before + 1 >= goal && !goalCelebratedToday_) {
    // Set before the first wait, because another answer can be recorded while the calendar is
    // being written.
    goalCelebratedToday_ = true;
    auto completing = repository_->completeStreakDay(countedDay_, pointsAwarded);
    co_await completing;
    if (disposed()) {
      co_return;
    }
    auto streakReading = repository_->loadCurrentStreak();
    const int streak = co_await streakReading;
    if (disposed()) {
      co_return;
    }
    auto daysReading = repository_->loadRecentStreakDays();
    recentStreakDays_ = co_await daysReading;
    // The state is read again, since other answers may have been added during the waits and
    // publishing s would undo them.
    DailyProgressState next = state();
    next.currentStreakDays = streak;
    publishState(next);
  }
}

void DailyProgressController::updateDailyGoal(int goal) {
  if (goal <= 0) {
    return;
  }
  DailyProgressState s = state();
  s.dailyGoalQuestions = goal;
  publishState(s);
  auto saving = repository_->saveDailyGoalTarget(goal, knownPassageTarget_);  // not awaited
}

void DailyProgressController::setDailyGoalTarget(int goal) {
  if (goal > 0 && goal != state().dailyGoalQuestions) {
    DailyProgressState s = state();
    s.dailyGoalQuestions = goal;
    publishState(s);
  }
}

}  // namespace lumora
