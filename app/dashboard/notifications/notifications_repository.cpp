#include "app/dashboard/notifications/notifications_repository.h"

namespace lumora {
namespace {

// Rounds down also below zero, where C++ division cuts towards zero: -1500 gives -1 with remainder
// -500 and is lowered to -2, while 1500 gives 1 and -2000 stays -2.
std::int64_t floorMillis(std::int64_t micros) {
  std::int64_t q = micros / 1000;
  if (micros % 1000 != 0 && micros < 0) {
    --q;
  }
  return q;
}

}  // namespace

std::optional<QString> notificationsUserKey(const std::optional<QString>& id) {
  if (!id) {
    return std::nullopt;
  }
  const QString key = id->trimmed().toLower();
  return key.isEmpty() ? std::nullopt : std::optional<QString>(key);
}

NotificationsRepository::NotificationsRepository(std::shared_ptr<ApiClient> api,
                                                 std::shared_ptr<PreferencesStore> preferences,
                                                 std::shared_ptr<Clock> clock)
    : api_(std::move(api)), preferences_(std::move(preferences)), clock_(std::move(clock)) {}

QCoro::Task<std::vector<AppNotification>> NotificationsRepository::fetchNotifications() {
  // The local pointer keeps the client alive for the second call, even if the repository is gone
  // by then.
  std::shared_ptr<ApiClient> api = api_;
  BackendJson reply;
  bool first = true;
  try {
    auto calling =
        api->callRpc(QStringLiteral("get_my_notifications"),
                     BackendJson{{"p_platform", "app"}, {"p_limit", kNotificationsLimit}});
    reply = co_await calling;
  } catch (...) {
    // co_await is not allowed inside a catch block, so the failure is carried out in a flag and
    // the second call waits below.
    first = false;
  }
  if (!first) {
    auto calling = api->callRpc(QStringLiteral("get_my_grade_notifications_json"),
                                BackendJson{{"p_limit", kNotificationsLimit}});
    reply = co_await calling;
  }
  std::vector<AppNotification> items;
  if (!reply.is_array()) {
    co_return items;
  }
  items.reserve(reply.size());
  for (const BackendJson& element : reply) {
    items.push_back(parseAppNotification(element));
  }
  co_return items;
}

QCoro::Task<void> NotificationsRepository::ensurePreferencesLoaded() {
  if (!preferences_->loaded()) {
    auto loading = preferences_->load();
    co_await loading;
  }
}

QCoro::Task<std::int64_t> NotificationsRepository::readNotificationsLastOpened(
    std::optional<QString> userKey) {
  const auto key = notificationsUserKey(userKey);
  if (!key) {
    co_return 0;
  }
  auto loading = ensurePreferencesLoaded();
  co_await loading;
  co_return preferences_->getInt(kNotificationsLastOpenedKey + *key).value_or(0);
}

QCoro::Task<std::int64_t> NotificationsRepository::writeNotificationsLastOpened(
    std::optional<QString> userKey) {
  // Taken before the waits, so a slow load of the preferences does not move the opening time.
  const std::int64_t now = floorMillis(clock_->nowMicros());
  const auto key = notificationsUserKey(userKey);
  if (key) {
    auto loading = ensurePreferencesLoaded();
    co_await loading;
    auto writing = preferences_->setInt(kNotificationsLastOpenedKey + *key, now);
    co_await writing;
  }
  co_return now;
}

}  // namespace lumora
