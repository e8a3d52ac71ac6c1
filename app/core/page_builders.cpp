/*
 * Maps route ids to page builders: adding an id again replaces its builder, and an empty builder
 * counts as absent, so has gives false and build gives null.
 */
#include "app/core/page_builders.h"

namespace lumora {

void PageBuilderTable::add(RouteId id, PageBuilder builder) {
  builders_[id] = std::move(builder);
}

bool PageBuilderTable::has(RouteId id) const {
  auto it = builders_.find(id);
  return it != builders_.end() && it->second;
}

QWidget* PageBuilderTable::build(const RouteMatch& match, ProviderScope& scope) const {
  auto it = builders_.find(match.id);
  if (it == builders_.end() || !it->second) {
    return nullptr;
  }
  return it->second(match, scope);
}

}  // namespace lumora
