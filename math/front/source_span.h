// Half-open ranges of the normalised formula text, in UTF-16 code units.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace karvex {

struct SourceSpan {
  int start = 0;
  int end = 0;

  bool empty() const { return start == end; }
  int length() const { return end - start; }
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// The smallest span covering both (and the gap between them, if any).
SourceSpan mergeSourceSpans(const SourceSpan& a, const SourceSpan& b);

// "[start, end)"
std::u16string toString(const SourceSpan& span);

// Mixes one value into a running hash (shared by the engine's hashable records).
inline std::size_t hashCombine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace karvex

template <>
struct std::hash<karvex::SourceSpan> {
  std::size_t operator()(const karvex::SourceSpan& s) const noexcept {
    return karvex::hashCombine(std::hash<int>()(s.start), std::hash<int>()(s.end));
  }
};
