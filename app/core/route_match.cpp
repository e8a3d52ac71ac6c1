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

QString RouteMatch::pageKey() const {
  return isAuth() ? QStringLiteral("auth") : location.text();
}

}  // namespace lumora
