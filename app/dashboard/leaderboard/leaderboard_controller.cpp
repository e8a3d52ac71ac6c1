/*
 * Parses the leaderboard answer and runs the two requests behind it, loading the board and
 * changing the alias. Both requests publish through setState, which replaces the state and
 * notifies the listeners. They also share one generation counter: each request takes the next
 * number and gives up after its await if a newer one has started or the controller was disposed. A
 * saved alias is followed by a forced reload, so the new name reaches the board through the same
 * parsing as any load.
 */
#include "app/dashboard/leaderboard/leaderboard_controller.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include "app/dashboard/statistics/statistics_data.h"

namespace lumora {
namespace {

[[noreturn]] void invalid(const char* what) {
  throw LeaderboardFormatException(QStringLiteral("Leaderboard answer: ") +
                                   QString::fromLatin1(what));
}

// A missing or null field counts as 0, while a text, truth value, list or object throws and so
// rejects the whole answer.
std::int64_t numberAt(const BackendJson& row, const char* key) {
  const auto it = row.find(key);
  if (it == row.end() || it->is_null()) {
    return 0;
  }
  if (it->is_number_integer()) {
    return it->get<std::int64_t>();
  }
  if (it->is_number_unsigned()) {
    return static_cast<std::int64_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT64_MAX));
  }
  if (it->is_number_float()) {
    const double v = it->get<double>();
    // Converting a double outside the 64-bit range is undefined, so the limit stays just below it.
    // 12.9 becomes 12; 1e19 and NaN become 0.
    return std::isfinite(v) && std::abs(v) < 9.0e18 ? static_cast<std::int64_t>(v) : 0;
  }
  invalid("a number field holds another kind");
}

LeaderboardEntry entryOf(const BackendJson& row) {
  if (!row.is_object()) {
    invalid("a row is not an object");
  }
  LeaderboardEntry entry;
  entry.rank =
      static_cast<int>(std::clamp<std::int64_t>(numberAt(row, "rank"), INT32_MIN, INT32_MAX));
  entry.points = numberAt(row, "points");
  // The value is not kept, but the call still rejects a row whose xp is not a number.
  numberAt(row, "xp");
  if (const auto name = row.find("display_name"); name != row.end() && !name->is_null()) {
    if (!name->is_string()) {
      invalid("display_name is not a text");
    }
    entry.displayName = QString::fromStdString(name->get<std::string>());
  }
  if (const auto self = row.find("is_self"); self != row.end() && !self->is_null()) {
    if (!self->is_boolean()) {
      invalid("is_self is not a truth value");
    }
    entry.isSelf = self->get<bool>();
  }
  return entry;
}

// Unlike the number fields, a value of the wrong kind gives no instant instead of an exception.
std::optional<QDateTime> instantAt(const BackendJson& answer, const char* key) {
  const auto it = answer.find(key);
  if (it == answer.end() || !it->is_string()) {
    return std::nullopt;
  }
  return tryParseTimestamp(QString::fromStdString(it->get<std::string>()));
}

bool present(const BackendJson& answer, const char* key) {
  const auto it = answer.find(key);
  return it != answer.end() && !it->is_null();
}

QString failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const AppException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
  }
  // Reached for exceptions of other types. The empty text matches none of the markers the alias
  // change looks for.
  return QString();
}

}  // namespace

// An empty object is a valid answer and gives a board without rows or self. One malformed row
// throws, so a partial board is never returned.
LeaderboardBoard parseLeaderboardBoard(const BackendJson& answer) {
  if (!answer.is_object()) {
    invalid("not an object");
  }
  LeaderboardBoard board;
  if (const auto self = answer.find("self"); self != answer.end() && !self->is_null()) {
    if (!self->is_object()) {
      invalid("self is not an object");
    }
    board.self = entryOf(*self);
  }
  if (const auto rows = answer.find("leaderboard"); rows != answer.end() && !rows->is_null()) {
    if (!rows->is_array()) {
      invalid("leaderboard is not a list");
    }
    for (const BackendJson& row : *rows) {
      board.entries.push_back(entryOf(row));
    }
  }
  // The choice depends on presence, not on parsing: a non-null alias_editable_at that is not a
  // text gives no instant, and the second field is not tried.
  board.aliasEditableAt = present(answer, "alias_editable_at")
                              ? instantAt(answer, "alias_editable_at")
                              : instantAt(answer, "alias_changed_at");
  return board;
}

QString normalizeAlias(const QString& text) {
  // Trims the ends and reduces inner whitespace to single spaces, so "  Ann   Lee " becomes "Ann
  // Lee". Validation then counts the shortened text.
  return text.simplified();
}

std::optional<QString> validateAlias(const QString& alias) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9 _-]{2,23}$"));
  // The pattern also implies 3 to 24, one letter plus 2 to 23 more, but checking the length first
  // gives it its own message: "Ab" fails here, "1abc" below.
  if (alias.size() < 3 || alias.size() > 24) {
    return QStringLiteral("Alias must be between 3 and 24 characters.");
  }
  if (!pattern.match(alias).hasMatch()) {
    return QStringLiteral(
        "Alias must start with an English letter and use only letters, numbers, spaces, _ or -.");
  }
  return std::nullopt;
}

LeaderboardController::LeaderboardController(std::shared_ptr<DailyProgressRepository> repository,
                                             std::shared_ptr<Clock> clock)
    : repository_(std::move(repository)), clock_(std::move(clock)) {}

void LeaderboardController::setState(LeaderboardState next) {
  if (disposed_) {
    return;
  }
  state_ = std::move(next);
  listeners_.notify();
}

// Keeps the loading flag and the board, so a rejected alias leaves a running load undisturbed.
void LeaderboardController::setError(const QString& error) {
  LeaderboardState next = state_;
  next.error = error;
  setState(std::move(next));
}

void LeaderboardController::disposeLeaderboardController() {
  disposed_ = true;
  // Requests still waiting see a changed number when they resume and leave without touching the
  // state.
  ++requestGeneration_;
  loadedOnce_ = false;
  listeners_.clear();
}

QCoro::Task<void> LeaderboardController::loadLeaderboard(bool force) {
  // Keeps the controller alive while the coroutine is suspended, and requires that a shared_ptr
  // owns it.
  auto self = shared_from_this();
  if (disposed_ || (state_.loading && !force)) {
    co_return;
  }
  const std::uint64_t g = ++requestGeneration_;
  // The old board stays in the state during the load, and a failed load keeps it too.
  setState(LeaderboardState{true, std::nullopt, state_.board});
  std::optional<LeaderboardBoard> board;
  try {
    auto fetching = repository_->fetchProgramLeaderboard();
    const BackendJson answer = co_await fetching;
    board = parseLeaderboardBoard(answer);
  } catch (...) {
    // Every failure reads as one load error below.
  }
  // If load 5 is overtaken by forced load 6, the answer to 5 stops here, and 6 is left to clear
  // the loading flag.
  if (disposed_ || g != requestGeneration_) {
    co_return;
  }
  if (board) {
    loadedOnce_ = true;
    setState(LeaderboardState{false, std::nullopt, std::move(*board)});
  } else {
    setState(LeaderboardState{false, leaderboard_texts::kLoadError, state_.board});
  }
}

QCoro::Task<bool> LeaderboardController::changeLeaderboardAlias(QString text) {
  auto self = shared_from_this();
  if (disposed_) {
    co_return false;
  }
  const QString alias = normalizeAlias(text);
  if (const auto problem = validateAlias(alias)) {
    setError(*problem);
    co_return false;
  }
  const LeaderboardBoard& board = state_.board;
  // Resubmitting the current alias is let through during the cooldown. Without a known own entry,
  // any alias counts as a change.
  if (board.aliasEditableAt && *board.aliasEditableAt > clock_->now() &&
      (!board.self || board.self->displayName != alias)) {
    setError(leaderboard_texts::kCooldown);
    co_return false;
  }
  // Also outdates a load in progress, so a board fetched before the change cannot replace the
  // later one.
  const std::uint64_t g = ++requestGeneration_;
  setState(LeaderboardState{true, std::nullopt, state_.board});
  std::exception_ptr failure;
  try {
    auto saving = repository_->setLeaderboardAlias(alias);
    co_await saving;
  } catch (...) {
    // Stored rather than handled here, so that an outdated request is dropped before it can
    // publish an error.
    failure = std::current_exception();
  }
  if (disposed_ || g != requestGeneration_) {
    co_return false;
  }
  if (failure) {
    const QString why = failureText(failure);
    // The default for a failure whose text holds none of the markers below. The cooldown marker is
    // tested first and wins if several occur.
    QString error = leaderboard_texts::kTaken;
    if (why.contains(QLatin1String("cooldown"))) {
      error = leaderboard_texts::kCooldown;
    } else if (why.contains(QLatin1String("leaderboard_alias_invalid")) ||
               why.contains(QLatin1String("22023"))) {
      error = leaderboard_texts::kBackendRules;
    }
    setState(LeaderboardState{false, error, state_.board});
    co_return false;
  }
  // Must be forced: loading is still true from this request, and an unforced call would return at
  // once and leave it set.
  auto reloading = loadLeaderboard(true);
  co_await reloading;
  // True means the alias was saved, even if the reload failed and left a load error in the state.
  co_return !disposed_;
}

}  // namespace lumora
