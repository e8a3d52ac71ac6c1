// Definition and expansion primitives run by the macro expander: the \newcommand family,
// \DeclareMathOperator, the paired-delimiter declarations, \noexpand,
// \expandafter, \@ifnextchar, \@ifstar, \TextOrMath, \char and \dots.
#pragma once

#include <optional>

#include "math/front/macro_expander.h"

namespace karvex {

enum class Redefine { mustBeNew, mustExist, ifMissing, always };

void defineNewCommand(MacroExpander& expander, const TexToken& command, Redefine mode);

}  // namespace karvex
