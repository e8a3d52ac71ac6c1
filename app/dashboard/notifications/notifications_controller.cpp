/*
 * Keeps the notification feed and the last-opened time of one user in a published state, which the
 * unread count and the pill text are worked out from. Selecting a user fetches the stored opening
 * time first and then loads the feed if it is neither loaded nor loading. Each coroutine holds a
 * shared pointer to the controller while it waits and checks disposed() again afterwards, so a
 * late reply publishes nothing after disposal.
 */
#include "app/dashboard/notifications/notifications_controller.h"

namespace lumora {

int unreadNotificationCount(const NotificationsState& state) {
  int count = 0;
  for (const AppNotification& item : state.items) {
    if (item.publishAtMillis() > state.lastOpenedMs) {
      ++count;
    }
  }
  return count;
}

std::optional<QString> unreadPillText(int count) {
  if (count <= 0) {
    return std::nullopt;
  }
  return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

NotificationsController::NotificationsController(
    std::shared_ptr<NotificationsRepository> repository)
    : AppNotifier<NotificationsState>(NotificationsState()), repository_(std::move(repository)) {}

void NotificationsController::dispose() {
  userKey_.reset();
  AppNotifier<NotificationsState>::dispose();
}

QCoro::Task<void> NotificationsController::loadNotifications() {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  NotificationsState s = state();
  s.loading = true;
  s.errorText.reset();
  publishState(s);
  // Stays without a value when the fetch throws, which the code below turns into the error text.
  // An empty feed is a present but empty vector, so it counts as loaded.
  std::optional<std::vector<AppNotification>> items;
  try {
    auto fetching = repository_->fetchNotifications();
    items = co_await fetching;
  } catch (...) {
  }
  if (disposed()) {
    co_return;
  }
  // Read afresh after the wait: publishing the earlier copy s would undo a lastOpenedMs stored
  // during the load.
  NotificationsState next = state();
  next.loading = false;
  if (items) {
    next.items = std::move(*items);
    next.loaded = true;
    next.errorText.reset();
  } else {
    next.errorText = kNotificationsLoadFailed;
  }
  publishState(next);
}

QCoro::Task<void> NotificationsController::selectNotificationsUser(std::optional<QString> id) {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  const auto key = notificationsUserKey(id);
  if (key && key != userKey_) {
    // Set before the wait, so an overlapping call for the same user does not read the store a
    // second time.
    userKey_ = key;
    auto reading = repository_->readNotificationsLastOpened(key);
    const std::int64_t lastOpened = co_await reading;
    if (disposed()) {
      co_return;
    }
    NotificationsState s = state();
    s.lastOpenedMs = lastOpened;
    publishState(s);
  }
  if (!state().loaded && !state().loading) {
    auto loading = loadNotifications();
    co_await loading;
  }
}

QCoro::Task<void> NotificationsController::ensureNotificationsLoaded(std::optional<QString> id) {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  if (const auto key = notificationsUserKey(id)) {
    userKey_ = key;
  }
  if (!state().loading) {
    auto loading = loadNotifications();
    co_await loading;
  }
}

QCoro::Task<void> NotificationsController::markNotificationsOpened(std::optional<QString> id) {
  auto self = shared_from_this();
  if (disposed()) {
    co_return;
  }
  std::optional<QString> key = notificationsUserKey(id);
  if (!key) {
    key = userKey_;
  }
  auto writing = repository_->writeNotificationsLastOpened(key);
  // An exception from the store leaves the coroutine here, before the state is touched.
  const std::int64_t now = co_await writing;
  if (disposed()) {
    co_return;
  }
  NotificationsState s = state();
  s.lastOpenedMs = now;
  publishState(s);
}

}  // namespace lumora
