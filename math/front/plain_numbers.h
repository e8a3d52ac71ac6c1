// Numbers read from and written as text without the process locale: a point is always the
// decimal separator, whatever locale the application runs under.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvex {

// The whole text as one finite decimal number (an optional sign, digits with a fraction, an
// optional exponent); nothing when anything else is in it.
std::optional<double> readPlainDecimal(std::string_view text);
std::optional<double> readPlainDecimal(std::u16string_view text);

// The number with exactly that many decimals, as printf's "%.Nf" writes it in the C locale.
std::string fixedDecimals(double value, int decimals);

}  // namespace karvex
