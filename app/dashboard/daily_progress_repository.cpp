/*
 * Reads and writes the streak calendar in the local database and calls the backend's procedures
 * for profile, goal and ranking. Optional replies go through objectOf, which turns a failure into
 * none, so that fetchGamificationProfile can try a second procedure and merge whatever answers;
 * the two ranking calls go to the client directly and let their exceptions out. Both streak
 * readings share one newest-first query. Goal progress goes either to the outbox or straight to
 * the backend, depending on whether an outbox function was given.
 */
#include "app/dashboard/daily_progress_repository.h"

#include <QSet>

#include "app/core/log.h"
#include "app/core/redact_secrets.h"
#include "app/dashboard/streak.h"
#include "app/data/student_features_repository.h"

namespace lumora {

namespace {

constexpr const char* kStudentCopiedKeys[] = {"points", "xp", "leaderboard_alias",
                                              "daily_goal_questions"};

BackendJson leaseParams() {
  return BackendJson{{"p_admission_lease", nullptr}};
}

BackendJson progressParams(int urtTestsIncrement) {
  return BackendJson{{"p_questions_increment", 1}, {"p_urt_tests_increment", urtTestsIncrement}};
}

BackendJson goalParams(int questions, int passages) {
  return BackendJson{{"p_questions_target", questions}, {"p_urt_target", passages}};
}

// An existing key is overwritten, so the order of the calls decides which reply wins.
void addEntries(BackendJson& into, const BackendJson& from) {
  for (auto it = from.begin(); it != from.end(); ++it) {
    into[it.key()] = it.value();
  }
}

}  // namespace

DailyProgressRepository::DailyProgressRepository(std::shared_ptr<LocalDatabase> database,
                                                 std::shared_ptr<ApiClient> api,
                                                 std::shared_ptr<Clock> clock, OutboxOf outbox)
    : database_(std::move(database)),
      api_(std::move(api)),
      clock_(std::move(clock)),
      outbox_(std::move(outbox)) {}

QCoro::Task<std::vector<StudentStreakCalendarTableData>>
DailyProgressRepository::selectLatestStreakRows(int n) {
  auto table = database_->studentStreakCalendarTable();
  auto reading =
      database_->run<std::vector<StudentStreakCalendarTableData>>([table, n](DatabaseSession& s) {
        // Dates of the form 2026-03-09 sort as text in calendar order, so descending text order
        // puts the newest day first and the limit n cuts off the oldest.
        return s.select(table, SqlWhere{}, {SqlOrder{QStringLiteral("date_iso"), true}}, n);
      });
  co_return co_await reading;
}

QCoro::Task<int> DailyProgressRepository::loadCurrentStreak() {
  auto reading = selectLatestStreakRows(365);
  const auto rows = co_await reading;
  QSet<QString> completed;
  for (const auto& row : rows) {
    if (row.completed == 1) {
      completed.insert(row.dateIso);
    }
  }
  co_return computeCurrentStreak(completed, clock_->now());
}

QCoro::Task<std::vector<StreakDay>> DailyProgressRepository::loadRecentStreakDays() {
  auto reading = selectLatestStreakRows(60);
  const auto rows = co_await reading;
  std::vector<StreakDay> days;
  days.reserve(rows.size());
  for (const auto& row : rows) {
    days.push_back({row.dateIso, row.completed == 1, row.pointsEarned});
  }
  co_return days;
}

QCoro::Task<void> DailyProgressRepository::completeStreakDay(QString dateIso, std::int64_t points) {
  auto table = database_->studentStreakCalendarTable();
  // Reading and writing share one transaction, so no other write can slip between them and lose
  // points: a row holding 30 with 5 added is written as 35, and a new day starts from 0.
  auto writing = database_->transaction<std::int64_t>(
      [table, dateIso, points](DatabaseSession& s) -> std::int64_t {
        const auto existing =
            s.selectOne(table, SqlWhere{}.equals(QStringLiteral("date_iso"), dateIso));
        StudentStreakCalendarTableCompanion row;
        row.dateIso = dateIso;
        row.completed = std::int64_t(1);
        row.pointsEarned = (existing ? existing->pointsEarned : 0) + points;
        s.insert(table, row, OnConflict::update);
        return 0;
      });
  co_await writing;
}

QCoro::Task<std::optional<BackendJson>> DailyProgressRepository::objectOf(
    QString name, std::optional<BackendJson> params) {
  try {
    auto calling = api_->callRpc(name, std::move(params));
    BackendJson reply = co_await calling;
    if (reply.is_object()) {
      co_return reply;
    }
  } catch (const std::exception&) {
  }
  co_return std::nullopt;
}

// The calls run one after another, and the profile stays usable when some of them fail, because
// each reply is added only if it came.
QCoro::Task<std::optional<BackendJson>> DailyProgressRepository::fetchGamificationProfile() {
  BackendJson merged = BackendJson::object();
  auto calling = objectOf(QStringLiteral("web_get_my_gamification_profile"), leaseParams());
  auto profile = co_await calling;
  if (!profile) {
    auto fallback = objectOf(QStringLiteral("get_gamification_profile"), std::nullopt);
    profile = co_await fallback;
  }
  if (profile) {
    addEntries(merged, *profile);
  }
  auto goalCall = objectOf(QStringLiteral("get_my_daily_goal_status"), std::nullopt);
  auto goal = co_await goalCall;
  if (!goal) {
    auto fallback = objectOf(QStringLiteral("web_get_my_daily_goal_status"), leaseParams());
    goal = co_await fallback;
  }
  if (goal) {
    addEntries(merged, *goal);
  }
  auto infoCall = objectOf(QStringLiteral("get_student_info"), std::nullopt);
  const auto info = co_await infoCall;
  if (info && !info->empty()) {
    merged["student"] = *info;
    for (const char* key : kStudentCopiedKeys) {
      // A null is left out and a key already present stays; inside the student object the merge
      // below gives the student's own values precedence anyway.
      if (info->contains(key) && !(*info)[key].is_null() && !merged.contains(key)) {
        merged[key] = (*info)[key];
      }
    }
  }
  // Also true when the replies were objects without entries. The legacy payload is the last
  // source; if it fails too, the caller gets none.
  if (merged.empty()) {
    auto legacyCall =
        objectOf(QStringLiteral("get_my_statistics_payload_subject_legacy"), std::nullopt);
    const auto legacy = co_await legacyCall;
    if (!legacy) {
      co_return std::nullopt;
    }
    addEntries(merged, *legacy);
  }
  if (merged.contains("student") && merged["student"].is_object()) {
    // Both copies are taken before merged is changed: the view starts with every top-level key and
    // is then overlaid with the student's non-null values. With points 120 at the top level, a
    // student value of 150 gives 150 and a null leaves 120.
    const BackendJson student = merged["student"];
    BackendJson view = merged;
    for (auto it = student.begin(); it != student.end(); ++it) {
      if (!it.value().is_null()) {
        view[it.key()] = it.value();
      }
    }
    merged["student"] = std::move(view);
  } else if (!merged.empty()) {
    // With no student object the whole document also serves as one, since
    // DailyProgressController::applyProfile returns early without it. The copy keeps merged from
    // being assigned into itself.
    const BackendJson copy = merged;
    merged["student"] = copy;
  }
  co_return merged;
}

QCoro::Task<void> DailyProgressRepository::reportDailyGoalProgress(int urtTestsIncrement) {
  if (outbox_) {
    std::exception_ptr failure;
    try {
      // The outbox is asked for at each call. When none is returned, nothing is queued, and the
      // direct call below is not made either.
      if (std::shared_ptr<AttemptOutbox> outbox = outbox_()) {
        auto queueing = outbox->queueDailyGoalProgress(urtTestsIncrement);
        co_await queueing;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      logLine(QStringLiteral("Daily goal progress not queued: ") +
              redactSecrets(failureText(failure)));
    }
    co_return;
  }
  auto calling =
      objectOf(QStringLiteral("record_daily_goal_progress"), progressParams(urtTestsIncrement));
  co_await calling;
}

QCoro::Task<void> DailyProgressRepository::saveDailyGoalTarget(int questions,
                                                               std::optional<int> passages) {
  if (!passages) {
    auto reading = objectOf(QStringLiteral("get_my_daily_goal_status"), std::nullopt);
    const auto status = co_await reading;
    if (status) {
      passages = knownPassageTarget(*status);
    }
  }
  if (!passages) {
    // Sending a guess would overwrite the student's reading-passage target.
    logLine(QStringLiteral("Daily goal not sent: the reading-passage target is unknown"));
    co_return;
  }
  auto calling = objectOf(QStringLiteral("set_my_daily_goal"), goalParams(questions, *passages));
  co_await calling;
}

QCoro::Task<BackendJson> DailyProgressRepository::fetchProgramLeaderboard() {
  auto calling = api_->callRpc(QStringLiteral("web_get_program_leaderboard"),
                               BackendJson{{"p_admission_lease", nullptr}, {"p_limit", 50}});
  co_return co_await calling;
}

QCoro::Task<void> DailyProgressRepository::setLeaderboardAlias(QString alias) {
  auto calling = api_->callRpc(QStringLiteral("set_my_leaderboard_alias"),
                               BackendJson{{"p_alias", alias.toStdString()}});
  co_await calling;
}

// Looks at the top level first and then in the student object. A value that is missing, not an
// integer or outside 0..1000 counts as unknown, so 1500 at the top level lets a student value of 3
// through, while 0 is a valid target and is returned.
std::optional<int> knownPassageTarget(const BackendJson& profile) {
  auto read = [](const BackendJson& object) -> std::optional<int> {
    const auto it = object.find("daily_goal_urt_tests");
    if (it == object.end() || !(it->is_number_integer() || it->is_number_unsigned())) {
      return std::nullopt;
    }
    const auto v = it->get<std::int64_t>();
    return v >= 0 && v <= 1000 ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
  };
  if (!profile.is_object()) {
    return std::nullopt;
  }
  if (const auto v = read(profile)) {
    return v;
  }
  const auto student = profile.find("student");
  return student != profile.end() && student->is_object() ? read(*student) : std::nullopt;
}

}  // namespace lumora
