#include "app/core/route_match.h"

namespace lumora {

QString RouteMatch::param(const QString& name) const {
  for (const auto& [k, v] : params) {
    if (k == name) {
      return v;
    }
  }
  return QString();
}

TestPlayerRouteArgs testPlayerArgsOf(const RouteMatch& match) {
  const RouteLocation& l = match.location;
  TestPlayerRouteArgs a;
  a.testId = match.param(QStringLiteral("testId"));
  a.title = l.queryValue(QStringLiteral("title")).value_or(QStringLiteral("Assessment"));
  a.subject = l.queryValue(QStringLiteral("subject")).value_or(QStringLiteral("general"));
  a.split = l.queryValue(QStringLiteral("isUrt")) == QStringLiteral("true") ||
            l.queryValue(QStringLiteral("mode")) == QStringLiteral("split_passage");
  return a;
}

QString RouteMatch::pageKey() const {
  return isAuth() ? QStringLiteral("auth") : location.text();
}

}  // namespace lumora
