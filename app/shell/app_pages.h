#pragma once

#include "app/core/page_builders.h"

namespace lumora {

// The page builders of every route whose screen exists. Each feature folder offers a
// registration function in its public header; the routes left out show their placeholder.
PageBuilderTable appPageBuilders();

}  // namespace lumora
