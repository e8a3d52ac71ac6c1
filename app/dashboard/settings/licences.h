#pragma once

// The open-source notices of the program: the app's own (its fonts, the code font, the icon
// font and the libraries it ships) next to those the math engine registers.

#include <QString>

#include <vector>

#include "math/render/math_notices.h"

namespace lumora {

// Adds the app's collectors ("lumora" and "velmark") to the licence registry, once.
void registerAppNotices();
// Every registered notice, the engine's and the app's, in the order they were registered.
std::vector<karvex::LicenceEntry> allLicenceNotices();

}  // namespace lumora
