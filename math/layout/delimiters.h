// Stretchy delimiters (stretchyDelimiter, layoutDelimSize, layoutLeftRight and
// leftRightItems are declared in leaf_layouts.h) and their helpers.
#pragma once

#include <string>

#include "math/layout/layout_types.h"

namespace karvex {

// "∣" is drawn as "|", "∥" as "‖"; any other text by its first code point.
char32_t delimiterCodePoint(const std::u16string& text);
bool isStrokedPathItem(const DisplayItem& item);
// The box's paths scaled vertically to h about its middle.
MathBox scaleDrawnDelimiter(const MathBox& box, double h);

}  // namespace karvex
