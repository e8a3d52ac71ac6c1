// The "proof" environment (title, text and end mark) and the "prooftree" environment (the
// stack machine of axioms and inferences, with labels and rule styles).
#pragma once

#include <utility>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// Both are called after "\begin" and the name were read.
NodePtr parseProofEnvironment(MathParser& parser, const TexToken& begin);
NodePtr parseProofTree(MathParser& parser, const TexToken& begin);

// The conclusion of an inference command without the text-mode "C": a formula between
// dollar signs, split at "\fCenter" into the text before (else null) and the conclusion, or
// an ordinary argument.
std::pair<RowPtr, NodePtr> parseBussFormulaArgument(MathParser& parser, const TexToken& command);

// The character "\fCenter" leaves in the formula to mark where it stood.
inline constexpr char16_t kFCenterMarker = u'\uE000';

}  // namespace karvex
