#pragma once

#include <optional>

#include "app/ui/app_theme.h"

namespace lumora {

// The platform's light or dark preference, read for the "system" theme mode.
// Windows: the registry value "AppsUseLightTheme"; Linux: the desktop's colour-scheme setting
// when readable, else light. Tests set a value.
class PlatformBrightness {
 public:
  static Brightness current();
  static void setForTesting(std::optional<Brightness> value);
};

}  // namespace lumora
