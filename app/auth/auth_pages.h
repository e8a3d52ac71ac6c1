#pragma once

// The public side of the sign-in feature for the shell.

#include "app/core/page_builders.h"

namespace lumora {

// Adds the page of every "/auth" route: the sign-in page frame around the sign-in views.
void registerAuthPages(PageBuilderTable& pages);

}  // namespace lumora
