#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/app_notifier.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/notifications/app_notification.h"
#include "app/dashboard/notifications/notifications_repository.h"

namespace lumora {

inline const QString kNotificationsLoadFailed =
    QStringLiteral("Unable to load notifications right now.");

struct NotificationsState {
  std::vector<AppNotification> items;
  bool loading = false;
  bool loaded = false;
  std::optional<QString> errorText;
  std::int64_t lastOpenedMs = 0;  // 0: never opened
};

// Items published strictly after the last opening, in whole milliseconds.
int unreadNotificationCount(const NotificationsState& state);
// The sidebar's pill: none at 0, "99+" from 100.
std::optional<QString> unreadPillText(int count);

// The feed of the signed-in student: loads on demand (no periodic refresh) and remembers when
// the panel was last opened. Overlapping loads are rare (the callers check `loading`); the
// last to finish writes the state.
class NotificationsController : public AppNotifier<NotificationsState>,
                                public std::enable_shared_from_this<NotificationsController> {
 public:
  explicit NotificationsController(std::shared_ptr<NotificationsRepository> repository);

  QCoro::Task<void> loadNotifications();
  // A new user reads that user's last-opened time; loads when nothing is loaded or loading.
  QCoro::Task<void> selectNotificationsUser(std::optional<QString> id);
  // Remembers the user and reloads unless a load runs.
  QCoro::Task<void> ensureNotificationsLoaded(std::optional<QString> id);
  // Now, stored for the user (else in memory only). Fails when the store fails, and then
  // leaves the state as it was.
  QCoro::Task<void> markNotificationsOpened(std::optional<QString> id);

  int unreadNotificationCount() const { return lumora::unreadNotificationCount(state()); }
  const std::optional<QString>& userKey() const { return userKey_; }

  void dispose() override;

 private:
  std::shared_ptr<NotificationsRepository> repository_;
  std::optional<QString> userKey_;
};

inline const NotifierProvider<NotificationsController> notificationsNotifierProvider(
    "notificationsNotifierProvider", [](ProviderRef& ref) {
      return std::make_shared<NotificationsController>(ref.read(notificationsRepositoryProvider));
    });

inline const ControllerProvider<NotificationsController> notificationsControllerProvider(
    "notificationsControllerProvider", notificationsNotifierProvider);

// Sign-out: a new controller in its initial state, with no user.
inline void invalidateNotificationsEntries(ProviderScope& scope) {
  scope.invalidate(notificationsControllerProvider);
  scope.invalidate(notificationsNotifierProvider);
  scope.invalidate(notificationsRepositoryProvider);
}

}  // namespace lumora
