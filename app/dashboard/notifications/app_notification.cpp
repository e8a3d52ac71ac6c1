/*
 * Turns a backend notification into a checked value and decides what a tap on it may open. Parsing
 * is strict for the title and body, which throw on a wrong type, and lenient for the other fields,
 * which fall back to a default or to none. Targets are sorted into app routes and external
 * addresses; older route forms are mapped to current ones before the caller's route check sees
 * them. Labels, colours and image addresses are derived from the same parsed value.
 */
#include "app/dashboard/notifications/app_notification.h"

#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

#include "app/core/route_location.h"
#include "app/core/route_match.h"

namespace lumora {
namespace {

// A title or body: a text, or absent; any other value fails the element.
QString requiredText(const BackendJson& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end()) {
    return QString();
  }
  // A JSON null is present but not a string, so it throws, whereas a missing key gives an empty
  // text.
  if (!it->is_string()) {
    throw NotificationFormatException(
        QStringLiteral("Notification field %1 is not a text").arg(QString::fromLatin1(key)));
  }
  return QString::fromStdString(it->get<std::string>()).trimmed();
}

// A wrong type, a missing key and a blank text all become none, so a value that is set has at
// least one visible character.
std::optional<QString> optionalText(const BackendJson& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || !it->is_string()) {
    return std::nullopt;
  }
  const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

std::optional<std::int64_t> integerOf(const BackendJson& value) {
  if (value.is_number_integer()) {
    return value.get<std::int64_t>();
  }
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    return u > std::uint64_t(INT64_MAX) ? std::nullopt
                                        : std::optional<std::int64_t>(std::int64_t(u));
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies just under the largest 64-bit integer, about 9.22e18, because casting a
    // double outside the range is undefined. Inside it the fraction is cut towards zero: 7.9 gives
    // 7 and -7.9 gives -7.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(std::trunc(d));
  }
  if (value.is_string()) {
    bool ok = false;
    // The whole trimmed text must be an integer: " 42 " gives 42, "4.2" and "" give none.
    const qlonglong n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
  }
  return std::nullopt;
}

QDateTime publishTimeOf(const BackendJson& json) {
  const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
  const auto it = json.find("publish_at");
  if (it == json.end() || !it->is_string()) {
    return epoch;
  }
  const QString text = QString::fromStdString(it->get<std::string>()).trimmed();
  if (text.isEmpty()) {
    return epoch;
  }
  // The form with milliseconds is tried first and the plain one second. The result is brought to
  // UTC, so "2026-03-16T10:00:00+02:00" becomes 08:00 UTC; an unreadable text ends at the epoch
  // instead of failing the notification.
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) {
    parsed = QDateTime::fromString(text, Qt::ISODate);
  }
  return parsed.isValid() ? parsed.toUTC() : epoch;
}

bool hasScheme(const QString& target, std::initializer_list<const char*> schemes) {
  const QUrl url(target, QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    return false;
  }
  // Compares the complete scheme in lower case, so the names in `schemes` must be given in lower
  // case. A path such as "/home" has no scheme and was refused above.
  const QString scheme = url.scheme().toLower();
  for (const char* s : schemes) {
    if (scheme == QLatin1String(s)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::int64_t AppNotification::publishAtMillis() const {
  // A default-constructed time is invalid and counts as 0, the same value parsing uses for a
  // missing time.
  if (!publishAt.isValid()) {
    return 0;
  }
  return publishAt.toMSecsSinceEpoch();
}

AppNotification parseAppNotification(const BackendJson& json) {
  if (!json.is_object()) {
    throw NotificationFormatException(QStringLiteral("Notification is not an object"));
  }
  AppNotification n;
  if (const auto it = json.find("id"); it != json.end()) {
    // An unreadable id becomes 0, while an unreadable `source_id` below stays none, which
    // resolveNotificationAction can tell apart from a real number.
    n.id = integerOf(*it).value_or(0);
  }
  n.title = requiredText(json, "title");
  n.body = requiredText(json, "body");
  n.imageUrl = optionalText(json, "image_url");
  n.actionUrl = optionalText(json, "action_url");
  n.actionLabel = optionalText(json, "action_label");
  n.routePath = optionalText(json, "route_path");
  n.sourceKind = optionalText(json, "source_kind");
  if (const auto it = json.find("source_id"); it != json.end()) {
    n.sourceId = integerOf(*it);
  }
  n.publishAt = publishTimeOf(json);
  return n;
}

QString notificationKindLabel(const std::optional<QString>& kind) {
  const QString k = kind.value_or(QString());
  if (k == QLatin1String("daily_digest")) {
    return QStringLiteral("Daily Digest");
  }
  if (k == QLatin1String("sa_test")) {
    return QStringLiteral("New Test");
  }
  if (k == QLatin1String("sa_essay")) {
    return QStringLiteral("New Essay");
  }
  if (k == QLatin1String("sa_exam")) {
    return QStringLiteral("New Exam");
  }
  if (k == QLatin1String("sa_special_event")) {
    return QStringLiteral("Special Event");
  }
  // Reached for a missing kind as well as for an unknown one.
  return QStringLiteral("Announcement");
}

NotificationBadgeColors notificationKindColors(const std::optional<QString>& kind) {
  // Tests the same kinds as notificationKindLabel; a kind added only there would get the default
  // colours here.
  const QString k = kind.value_or(QString());
  if (k == QLatin1String("daily_digest") || k == QLatin1String("sa_test")) {
    return {0xFFDBEAFE, 0xFF1D4ED8};
  }
  if (k == QLatin1String("sa_essay")) {
    return {0xFFEDE9FE, 0xFF6D28D9};
  }
  if (k == QLatin1String("sa_exam")) {
    return {0xFFFEE2E2, 0xFFB91C1C};
  }
  if (k == QLatin1String("sa_special_event")) {
    return {0xFFFEF3C7, 0xFF92400E};
  }
  return {0xFFE0E7FF, 0xFF3730A3};
}

bool isInternalTarget(const QString& target) {
  // A leading "//" begins a reference to another host, not a path within the app, so it is
  // excluded.
  return target.startsWith(u'/') && !target.startsWith(QLatin1String("//"));
}

QString mapNotificationRoute(const QString& path) {
  // Anchored at the start only, so whatever follows the digits is dropped: "/assessment/12/result"
  // becomes "/tolmi/tests/12".
  static const QRegularExpression assessment(QStringLiteral("^/assessment/(\\d+)"));
  const QRegularExpressionMatch m = assessment.match(path);
  if (m.hasMatch()) {
    return QStringLiteral("/tolmi/tests/") + m.captured(1);
  }
  if (path == QLatin1String("/question-bank") || path == QLatin1String("/mcqs")) {
    return QStringLiteral("/tolmi");
  }
  if (path.startsWith(QLatin1String("/special-events/")) || path == QLatin1String("/")) {
    return QStringLiteral("/home");
  }
  return path;
}

bool isOpenableAppRoute(const QString& location) {
  if (!isInternalTarget(location)) {
    return false;
  }
  const RouteMatch match = matchRoute(RouteLocation::parse(location));
  // A known route is not enough: those of the sign-in area are refused as notification targets.
  return match.id != RouteId::notFound && !match.isAuth();
}

bool isAllowedExternalTarget(const QString& target) {
  return hasScheme(target, {"https", "http", "mailto"});
}

std::optional<NotificationAction> resolveNotificationAction(const AppNotification& n,
                                                            const AppRouteCheck& openable) {
  auto labelOr = [&](const char* fallback) {
    return n.actionLabel.value_or(QString::fromUtf8(fallback));
  };
  auto route = [&](const QString& path) -> std::optional<QString> {
    // Mapping comes before the check, so `openable` judges the route that will really be opened.
    // An empty check function accepts every route.
    const QString mapped = mapNotificationRoute(path);
    if (openable && !openable(mapped)) {
      return std::nullopt;
    }
    return mapped;
  };
  // Sources are tried in a fixed order: action address, source kind with id, then route path. One
  // that is refused doesn't end the search but passes on to the next.
  if (n.actionUrl) {
    if (isInternalTarget(*n.actionUrl)) {
      if (const auto r = route(*n.actionUrl)) {
        return NotificationAction{*r, labelOr("Open"), true};
      }
    } else if (isAllowedExternalTarget(*n.actionUrl)) {
      return NotificationAction{*n.actionUrl, labelOr("Open Link"), false};
    }
  }
  // The id is required for all kinds, even for exams and special events, whose targets don't
  // contain it.
  if (n.sourceKind && n.sourceId) {
    const QString& k = *n.sourceKind;
    const QString id = QString::number(*n.sourceId);
    std::optional<NotificationAction> byKind;
    if (k == QLatin1String("sa_test")) {
      byKind = NotificationAction{QStringLiteral("/tolmi/tests/") + id, labelOr("Open Test"), true};
    } else if (k == QLatin1String("sa_essay")) {
      byKind =
          NotificationAction{QStringLiteral("/essays/set/") + id, labelOr("Open Essays"), true};
    } else if (k == QLatin1String("sa_exam")) {
      byKind = NotificationAction{QStringLiteral("/exams"), labelOr("View Exam"), true};
    } else if (k == QLatin1String("sa_special_event")) {
      byKind = NotificationAction{QStringLiteral("/home"), labelOr("Explore Event"), true};
    }
    // These targets are written in their current form already, so they go to the check without
    // mapping.
    if (byKind && (!openable || openable(byKind->target))) {
      return byKind;
    }
  }
  if (n.routePath && isInternalTarget(*n.routePath)) {
    if (const auto r = route(*n.routePath)) {
      return NotificationAction{*r, labelOr("Open"), true};
    }
  }
  return std::nullopt;
}

std::optional<QString> notificationImageUrl(const AppNotification& n) {
  // Narrower than isAllowedExternalTarget: a mailto address can be opened but can't supply an
  // image.
  if (n.imageUrl && hasScheme(*n.imageUrl, {"https", "http"})) {
    return n.imageUrl;
  }
  return std::nullopt;
}

NotificationTargetStep notificationTargetStep(const QString& target, bool internal,
                                              const AppRouteCheck& openable) {
  const QString t = target.trimmed();
  if (t.isEmpty()) {
    return {};
  }
  if (internal || isInternalTarget(t)) {
    // Mapping a target that resolveNotificationAction has already mapped changes nothing, since
    // "/home", "/tolmi" and "/tolmi/tests/12" match none of the rules. With `internal` set, a text
    // without a leading slash comes here too, and the route check decides on it.
    const QString route = mapNotificationRoute(t);
    if (openable && !openable(route)) {
      return {};
    }
    return {NotificationTargetStep::Kind::route, route};
  }
  if (isAllowedExternalTarget(t)) {
    return {NotificationTargetStep::Kind::external, t};
  }
  return {};
}

}  // namespace lumora
