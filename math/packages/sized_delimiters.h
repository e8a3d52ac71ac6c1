// Absolute values, norms and evaluation bars with a numeric size ("\abs[1]{x}"), the sized
// pair builder behind them, and the dispatch that leaves every other form to the physics
// definitions of the same names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "math/front/macro_definition.h"
#include "math/front/macro_expander.h"
#include "math/packages/macro_table_builder.h"

namespace karvex {

// "\abs", "\norm" and "\eval", built on first use.
const OrderedMacroTable& absNormEvalTable();

// Skips raw spaces, then tests whether the next raw token is the character c (not taken).
bool nextCharIs(MacroExpander& expander, char16_t c);
// After a "[" (not taken yet): whether a "]" closes before a "|" at brace depth 0. Every
// token it reads is pushed back.
bool bracketClosesBeforeBar(MacroExpander& expander);
// A size command for a size group: "\big" to "\Bigg", the empty text for "\left"/"\right",
// or none for no sizing; a group that is no integer from -1 to 4 leaves the default code.
std::optional<std::u16string> sizeCommandFor(const std::optional<TokenGroup>& group,
                                             int defaultCode);
// An "o m" macro that puts its argument between left and right at the chosen size.
MacroPtr sizedPairMacro(std::u16string left, std::u16string right, bool negativeThinSpace = false);
// Chooses between the sized form and the physics definition of the name at every use.
MacroPtr bracketDispatchMacro(std::u16string name, MacroPtr sized);
// The "o m" evaluation bar of "\eval[n]{f}", built once.
const MacroPtr& evalBarMacro();

}  // namespace karvex
