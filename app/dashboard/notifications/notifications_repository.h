#pragma once

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/clock.h"
#include "app/core/core_providers.h"
#include "app/core/preferences_store.h"
#include "app/core/provider_scope.h"
#include "app/dashboard/notifications/app_notification.h"
#include "app/data/api_client.h"
#include "app/data/api_client_provider.h"

namespace lumora {

inline constexpr int kNotificationsLimit = 30;
inline const QString kNotificationsLastOpenedKey =
    QStringLiteral("lumora_notifications_last_opened_v1:");

// The e-mail address as the feed keys its user: trimmed and lower-cased; none when empty.
std::optional<QString> notificationsUserKey(const std::optional<QString>& id);

// The feed from the backend, and per user the time the panel was last opened.
class NotificationsRepository {
 public:
  NotificationsRepository(std::shared_ptr<ApiClient> api,
                          std::shared_ptr<PreferencesStore> preferences,
                          std::shared_ptr<Clock> clock);

  // "get_my_notifications", else "get_my_grade_notifications_json"; a reply that is not a
  // list is an empty feed. Fails when both fail or an element cannot be read.
  QCoro::Task<std::vector<AppNotification>> fetchNotifications();
  // 0 when the key is empty or nothing is stored.
  QCoro::Task<std::int64_t> readNotificationsLastOpened(std::optional<QString> userKey);
  // The current time in whole milliseconds, stored for the user when there is one.
  QCoro::Task<std::int64_t> writeNotificationsLastOpened(std::optional<QString> userKey);

  const std::shared_ptr<Clock>& clock() const { return clock_; }

 private:
  QCoro::Task<void> ensurePreferencesLoaded();

  std::shared_ptr<ApiClient> api_;
  std::shared_ptr<PreferencesStore> preferences_;
  std::shared_ptr<Clock> clock_;
};

inline const Provider<NotificationsRepository> notificationsRepositoryProvider(
    "notificationsRepositoryProvider", [](ProviderRef& ref) {
      return std::make_shared<NotificationsRepository>(ref.watch(apiClientProvider),
                                                       ref.read(preferencesStoreProvider),
                                                       ref.read(clockProvider));
    });

}  // namespace lumora
