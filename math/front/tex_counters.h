// LaTeX counters: \newcounter, \setcounter, \stepcounter, the number styles,
// \numberwithin and the standard \the macros.
#pragma once

#include <string>

#include "math/front/macro_expander.h"

namespace karvex {

// Reset lists are followed at most this many levels deep.
inline constexpr int kCounterResetDepth = 17;

void addCounterReset(MacroStore& store, const std::u16string& parent, const std::u16string& child);
void resetDependentCounters(MacroStore& store, const std::u16string& name, int depth = 0);
TokenList formatCounter(std::int64_t n, const std::u16string& style, SourceSpan span, bool math);

// The counter entries of the control-primitive table.
void addCounterPrimitives(MacroMap& table);

}  // namespace karvex
