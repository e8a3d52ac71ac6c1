#pragma once

class QWidget;

#include <functional>
#include <map>

#include "app/core/route_match.h"

namespace lumora {

class ProviderScope;

// Builds the page of a route from its match and the services of the provider scope; the page
// navigates through `Navigator::of(page)`.
using PageBuilder = std::function<QWidget*(const RouteMatch& match, ProviderScope& scope)>;

// A page that serves several routes of one page key: it is kept when the route changes within
// the key and told the new match.
class RoutedPage {
 public:
  virtual ~RoutedPage() = default;
  virtual void setRoute(const RouteMatch& match) = 0;
};

// The shell's table of page builders, filled from the feature folders' public headers. A
// route without a builder shows the placeholder screen.
class PageBuilderTable {
 public:
  // Sets the builder of a route, replacing an earlier one.
  void add(RouteId id, PageBuilder builder);
  bool has(RouteId id) const;
  // The route's page, or null when no builder is registered or it built none.
  QWidget* build(const RouteMatch& match, ProviderScope& scope) const;

 private:
  std::map<RouteId, PageBuilder> builders_;
};

}  // namespace lumora
