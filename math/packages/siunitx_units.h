// siunitx units: unit commands with prefixes, powers, qualifiers, highlights and
// cancellations read into parts and written in every per-mode, and literal units.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "math/packages/siunitx_numbers.h"

namespace karvex {

struct SiunitxUnitPart {
  std::u16string text;
  double power = 1;
  std::optional<std::u16string> qualifier;
  std::optional<std::u16string> colour;
  bool cancelled = false;
};

// One formatUnit holds at most this many unit items; past it a declared unit is kept as
// written, as at the declaration depth limit.
inline constexpr std::size_t kMaxUnitItems = 10'000;
inline constexpr int kMaxUnitDepth = 8;

// The built-in symbol of a unit command ("\metre" gives "m"), or null.
const std::u16string* builtinUnitSymbol(std::u16string_view name);

std::u16string formatUnit(std::u16string_view text, const SiunitxSettings& settings,
                          double multiplier);
std::optional<std::vector<std::u16string>> tokenizeUnitMacros(std::u16string_view text,
                                                              const SiunitxSettings& settings,
                                                              int depth = 0);
std::vector<SiunitxUnitPart> collectUnitParts(const std::vector<std::u16string>& items,
                                              const SiunitxSettings& settings, double multiplier);
std::u16string renderUnitParts(const std::vector<SiunitxUnitPart>& parts,
                               const SiunitxSettings& settings);
std::u16string formatLiteralUnit(std::u16string_view text, const SiunitxSettings& settings);

}  // namespace karvex
