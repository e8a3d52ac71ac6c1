// Register references, register values and assignments.
#pragma once

#include <optional>

#include "math/front/macro_expander.h"
#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register.h"

namespace karvex {

// "\count", "\dimen", "\skip", "\muskip", "\toks" with their number, or a
// named register; the tokens are consumed only when a register is found.
std::optional<TexRegister> scanRegisterReference(TexNumberScanner& scanner, const TexToken& token);

// A value of the register kind: a dimension, glue, math glue, or else an integer.
std::optional<TexQuantity> scanQuantityOfKind(TexNumberScanner& scanner, RegisterKind kind);

// An optional "=", then the value by the register's kind; none when no value
// could be read.
std::optional<TexQuantity> scanRegisterValue(TexNumberScanner& scanner, const TexRegister& reg);

// Reads and stores a register's value (nothing for character constants),
// then runs the \afterassignment tokens.
void assignRegister(MacroExpander& expander, const TexRegister& reg, bool global = false);

}  // namespace karvex
