// The Line_Break classes of Unicode 13.0 as ranges, generated.
#pragma once

#include <cstdint>

namespace karvex {

// A range starts at `first` and runs to the next range's first code point; `lineBreakClass`
// numbers the classes in the order of LineBreakClass.
struct LineBreakRange {
  std::uint32_t first;
  std::uint8_t lineBreakClass;
};

inline constexpr int kLineBreakRangeCount = 3368;
extern const LineBreakRange kLineBreakRanges[kLineBreakRangeCount];

}  // namespace karvex
