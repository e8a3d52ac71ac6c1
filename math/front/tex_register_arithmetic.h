// \advance, \multiply and \divide, register commands after \global, and
// small readers shared by the token-level primitives.
#pragma once

#include <string>

#include "math/front/macro_expander.h"
#include "math/front/tex_dimension.h"

namespace karvex {

// The body of \advance, \multiply and \divide (told apart by the token's text).
void runRegisterArithmetic(MacroExpander& expander, const TexToken& command, bool global);
// \global before a register command: arithmetic, or an assignment.
void runGlobalRegisterCommand(MacroExpander& expander, const TexToken& command);

bool isRegisterCommand(const MacroStore& store, const std::u16string& name);
// The next raw token is the end of input, or a control word at the very end
// of the source that may still be being typed.
bool isUnfinishedOperand(MacroExpander& expander);
// Drops expanded space tokens; the first other token stays in place.
void dropExpandedSpaces(MacroExpander& expander);
bool isArithmeticOverflow(const TexQuantity& value);

// A control word whose span ends at or after the end of the source text.
bool endsAtSourceEnd(MacroExpander& expander, const TexToken& token);

}  // namespace karvex
