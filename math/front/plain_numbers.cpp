/*
 * Converts between doubles and text with the charconv functions, which ignore the locale. UTF-16
 * input is narrowed to ASCII and passed to the narrow overload, which does the checking. Text that
 * cannot be read gives an empty optional, not an exception.
 */
#include "math/front/plain_numbers.h"

#include <charconv>
#include <cmath>

namespace karvex {

std::optional<double> readPlainDecimal(std::string_view text) {
  // from_chars takes no plus sign.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  // Refuses an empty text, a lone "+" and a doubled one such as "++1".
  if (text.empty() || text.front() == '+')
    return std::nullopt;
  // Neither "inf" nor "nan" nor hexadecimal: a digit or a point must come first.
  const std::size_t lead = text.front() == '-' ? 1 : 0;
  if (lead >= text.size() || !((text[lead] >= '0' && text[lead] <= '9') || text[lead] == '.'))
    return std::nullopt;
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
  // "1.5x" stops at the x, short of end, and "1e999" reports a range error.
  if (ec != std::errc() || ptr != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::optional<double> readPlainDecimal(std::u16string_view text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7f)
      return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  return readPlainDecimal(std::string_view(ascii));
}

std::string fixedDecimals(double value, int decimals) {
  char buffer[400];
  const auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc())
    return std::isnan(value) ? "nan" : (value < 0 ? "-inf" : "inf");
  return std::string(buffer, ptr);
}

}  // namespace karvex
