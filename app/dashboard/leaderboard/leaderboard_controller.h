/*
 * Describes one ranking answer as plain value types and declares the shared controller that keeps
 * the latest one. A LeaderboardBoard sits inside a LeaderboardState, so rows, the loading flag and
 * an error text can be present at the same time and the view decides what to show. Views read
 * state() and register a callback through addListener to learn of changes. The provider at the end
 * builds the controller from the progress repository and the clock, and ties its disposal to the
 * provider's own.
 */
#pragma once

// The program's leaderboard and the student's public alias. English only.

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_exception.h"
#include "app/core/listener_list.h"
#include "app/core/provider_scope.h"
#include "app/core/value.h"
#include "app/dashboard/daily_progress_repository.h"

namespace lumora {

struct LeaderboardEntry {
  int rank = 0;
  QString displayName = QStringLiteral("Student");
  std::int64_t points = 0;
  bool isSelf = false;
  LUMORA_VALUE(LeaderboardEntry, rank, displayName, points, isSelf)
};

struct LeaderboardBoard {
  // Kept apart from `entries`: the panel draws the own card from this value, while the highlight
  // of a row in the list depends on that entry's `isSelf`.
  std::optional<LeaderboardEntry> self;
  std::vector<LeaderboardEntry> entries;
  std::optional<QDateTime> aliasEditableAt;
  // The defaulted comparison goes through the members one by one, so a member added later takes
  // part without a change here.
  bool operator==(const LeaderboardBoard&) const = default;
};

struct LeaderboardState {
  bool loading = false;
  std::optional<QString> error;
  LeaderboardBoard board;
  bool operator==(const LeaderboardState&) const = default;
};

// A ranking answer of the wrong shape.
class LeaderboardFormatException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("LeaderboardFormatException"); }
};

// Reads one answer of "web_get_program_leaderboard"; throws LeaderboardFormatException.
LeaderboardBoard parseLeaderboardBoard(const BackendJson& answer);

// Trimmed, each run of white space one blank.
QString normalizeAlias(const QString& text);
// None for a valid alias, else the text to show.
std::optional<QString> validateAlias(const QString& alias);

namespace leaderboard_texts {
inline const QString kLoadError =
    QStringLiteral("Unable to load leaderboard. Please check your connection.");
inline const QString kCooldown =
    QStringLiteral("Alias was changed recently. Please wait before updating again.");
inline const QString kBackendRules = QStringLiteral(
    "Alias must be 3-24 characters, start with an English letter, and use only "
    "letters, numbers, spaces, _ or -.");
inline const QString kTaken = QStringLiteral("Could not update alias. It may already be taken.");
}  // namespace leaderboard_texts

// Must be owned by a std::shared_ptr, as the provider does with make_shared; shared_from_this() on
// an instance with no such owner throws std::bad_weak_ptr.
class LeaderboardController : public std::enable_shared_from_this<LeaderboardController> {
 public:
  LeaderboardController(std::shared_ptr<DailyProgressRepository> repository,
                        std::shared_ptr<Clock> clock);

  // Hands out the member itself, not a snapshot: a caller that needs values beyond the next state
  // change has to copy them.
  const LeaderboardState& state() const { return state_; }
  bool loadedOnce() const { return loadedOnce_; }
  bool disposed() const { return disposed_; }

  // Never fails to its caller.
  QCoro::Task<void> loadLeaderboard(bool force = false);
  // True when the backend stored the alias and the controller still lives.
  QCoro::Task<bool> changeLeaderboardAlias(QString text);

  // Keep the returned id: it is the only handle for removeListener, which an owner must call
  // before it dies if its callback captures `this`.
  ListenerId addListener(std::function<void()> callback) {
    return listeners_.add(std::move(callback));
  }
  void removeListener(ListenerId id) { listeners_.remove(id); }

  void disposeLeaderboardController();

 private:
  void setState(LeaderboardState next);
  void setError(const QString& error);

  std::shared_ptr<DailyProgressRepository> repository_;
  std::shared_ptr<Clock> clock_;
  LeaderboardState state_;
  bool disposed_ = false;
  bool loadedOnce_ = false;
  std::uint64_t requestGeneration_ = 0;
  ListenerList listeners_;
};

inline const Provider<LeaderboardController> leaderboardControllerProvider(
    "leaderboardControllerProvider", [](ProviderRef& ref) {
      auto controller = std::make_shared<LeaderboardController>(
          ref.read(dailyProgressRepositoryProvider), ref.read(clockProvider));
      // The callback holds its own shared_ptr, so the controller is still alive when disposal
      // runs, even if the other owners have let go.
      ref.onDispose([controller] { controller->disposeLeaderboardController(); });
      return controller;
    });

inline void invalidateLeaderboardEntries(ProviderScope& scope) {
  scope.invalidate(leaderboardControllerProvider);
}

}  // namespace lumora
