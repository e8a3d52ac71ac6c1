#pragma once

// One notification of the student's feed, its kind badge, and the action it resolves to.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

#include "app/core/app_exception.h"
#include "app/data/backend_client.h"

namespace lumora {

struct AppNotification {
  std::int64_t id = 0;
  QString title;
  QString body;  // markdown
  std::optional<QString> imageUrl;
  std::optional<QString> actionUrl;
  std::optional<QString> actionLabel;
  std::optional<QString> routePath;
  std::optional<QString> sourceKind;
  std::optional<std::int64_t> sourceId;
  QDateTime publishAt;  // the epoch when absent or unreadable

  // Whole milliseconds since the epoch, rounded towards minus infinity.
  std::int64_t publishAtMillis() const;
};

// A reply element that cannot be read as a notification.
class NotificationFormatException : public AppException {
 public:
  using AppException::AppException;
  QString typeName() const override { return QStringLiteral("NotificationFormatException"); }
};

// Throws NotificationFormatException when the element is not an object or its title or body
// is neither a text nor absent.
AppNotification parseAppNotification(const BackendJson& json);

QString notificationKindLabel(const std::optional<QString>& sourceKind);
struct NotificationBadgeColors {
  QRgb background;
  QRgb text;
};
NotificationBadgeColors notificationKindColors(const std::optional<QString>& sourceKind);

struct NotificationAction {
  QString target;  // an app route or an external address
  QString label;
  bool internal = false;
};

// Starts with "/" and not with "//".
bool isInternalTarget(const QString& target);
// The backend's paths in the app's routes: "/assessment/<n>..." the player of test n, the
// question bank's paths its tab, the special events and "/" the home; others unchanged.
QString mapNotificationRoute(const QString& path);

// Whether the app may open a route: the router's table matches it and it is not a sign-in
// page. A target that fails it counts as no target.
using AppRouteCheck = std::function<bool(const QString& location)>;
// The check over the router's table.
bool isOpenableAppRoute(const QString& location);
// "https", "http" or "mailto", parsed strictly.
bool isAllowedExternalTarget(const QString& target);

// The first of: the action address (an openable route, or an allowed external address), the
// source kind and id, the route path; none otherwise.
std::optional<NotificationAction> resolveNotificationAction(
    const AppNotification& notification, const AppRouteCheck& openable = isOpenableAppRoute);
// The image address when it is http or https.
std::optional<QString> notificationImageUrl(const AppNotification& notification);

// What a tapped target does.
struct NotificationTargetStep {
  enum class Kind { none, route, external };
  Kind kind = Kind::none;
  QString target;  // the route, or the external address
};
// Trimmed; internal (by flag or shape) gives the mapped route when it is openable, else an
// allowed external address; anything else does nothing.
NotificationTargetStep notificationTargetStep(const QString& target, bool internal,
                                              const AppRouteCheck& openable = isOpenableAppRoute);

}  // namespace lumora
