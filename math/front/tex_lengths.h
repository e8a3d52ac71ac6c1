// Register declarations (\newcount ... \newlength, \countdef ... \mathchardef),
// \setlength and \addtolength, the \settowidth family and the code-table
// assignments that are read and ignored.
#pragma once

#include "math/front/macro_expander.h"
#include "math/front/tex_dimension.h"

namespace karvex {

// The estimated size of material: 0.5 em per counted token for a width,
// fixed 0.7, 0.2 and 0.9 em for height, depth and total height.
TexDimension estimateMaterialSize(const TokenList& tokens, const std::u16string& command);

// The length and register entries of the control-primitive table.
void addLengthPrimitives(MacroMap& table);

}  // namespace karvex
