// The siunitx commands: quantities, complex numbers, lists, ranges, products, angles and
// durations, the command table with its settings commands, and the \qty dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "math/packages/macro_table_builder.h"
#include "math/packages/siunitx_numbers.h"

namespace karvex {

// The 26 commands, built on first use.
const OrderedMacroTable& siunitxMacroTable();

std::u16string joinQuantity(std::u16string_view number, std::u16string_view unitArgument,
                            std::u16string_view unitText, const SiunitxSettings& settings);
std::u16string formatQuantity(std::u16string_view number, std::u16string_view unit,
                              const SiunitxSettings& settings);

struct SiunitxComplexNumber {
  std::optional<std::u16string> real;  // the magnitude in the polar form
  std::u16string imaginary;            // the angle in the polar form
  bool polar = false;
};

std::optional<SiunitxComplexNumber> parseComplexNumber(std::u16string_view text,
                                                       const SiunitxSettings& settings);
// The text and whether it needs brackets beside a unit.
std::pair<std::u16string, bool> formatComplex(const SiunitxComplexNumber& number,
                                              const SiunitxSettings& settings);
std::u16string formatComplexNumber(std::u16string_view text, const SiunitxSettings& settings);
std::u16string formatComplexQuantity(std::u16string_view number, std::u16string_view unit,
                                     const SiunitxSettings& settings);

std::u16string formatList(std::u16string_view items, std::optional<std::u16string_view> unit,
                          const SiunitxSettings& settings);
std::u16string formatRange(std::u16string_view from, std::u16string_view to,
                           std::optional<std::u16string_view> unit,
                           const SiunitxSettings& settings);
std::u16string formatProduct(std::u16string_view product, std::optional<std::u16string_view> unit,
                             const SiunitxSettings& settings);
std::u16string formatAngle(std::u16string_view angle, const SiunitxSettings& settings);
std::u16string formatDuration(std::u16string_view duration, const SiunitxSettings& settings);

}  // namespace karvex
