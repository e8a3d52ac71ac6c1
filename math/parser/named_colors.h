// Colour names: the dvips table (case-sensitive) and the SVG keywords (looked up in lower
// case). Values are RRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace karvex {

struct NamedColorRow {
  const char16_t* name;
  std::uint32_t rgb;
};

// generated/svg_color_names.cpp, sorted by name.
extern const NamedColorRow kSvgColorRows[];
extern const std::size_t kSvgColorRowCount;

std::optional<std::uint32_t> lookupDvipsColor(std::u16string_view name);
// The name as given; it is lower-cased before the lookup.
std::optional<std::uint32_t> lookupSvgColor(std::u16string_view name);

}  // namespace karvex
