// TeX registers: counts, dimensions, glue, token lists and character constants.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "math/front/tex_dimension.h"

namespace karvex {

enum class RegisterKind { count, dimen, skip, muskip, toks, chardef, mathchardef };

std::u16string toString(RegisterKind kind);

struct TexRegister {
  RegisterKind kind = RegisterKind::count;
  // Without backslash ("arraycolsep", "c@equation", "count7"); values are stored under it.
  std::u16string name;
  // The value before any assignment; for "\chardef" and "\mathchardef"
  // registers the constant code.
  std::optional<TexQuantity> defaultValue;
};

// The value of a register that was never assigned and has no default.
TexQuantity zeroValue(RegisterKind kind);

// "\count", "\dimen", "\skip", "\muskip", else toks; named command + number.
TexRegister registerByNumber(std::u16string_view command, std::int64_t number);

// Registers that exist without allocation, keyed by control-sequence name.
const std::unordered_map<std::u16string, TexRegister>& builtinRegisterTable();

}  // namespace karvex
