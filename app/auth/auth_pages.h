#pragma once

// The public side of the sign-in feature for the shell.

#include <functional>
#include <memory>

#include "app/core/display_settings.h"
#include "app/core/page_builders.h"

namespace lumora {

// What the sign-in pages need from above the sign-in feature.
struct AuthPageServices {
  // The theme mode and language of the app and their switches.
  std::function<std::shared_ptr<DisplaySettings>(ProviderScope&)> settings;
};

// Adds the page of every "/auth" route: the sign-in page frame around the sign-in views.
void registerAuthPages(PageBuilderTable& pages, AuthPageServices services);

}  // namespace lumora
