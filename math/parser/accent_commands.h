// Accents, horizontal braces and extensible arrows, and the optional bracketed math argument
// that the arrows and the root index read.
#pragma once

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"
#include "math/parser/accent_tables.h"

namespace karvex {

class MathParser;

// An AccentNode, or a TextNode when a text accent composes with its base.
NodePtr parseAccentCommand(MathParser& parser, const TexToken& token, const AccentSpec& spec);
NodePtr parseBraceCommand(MathParser& parser, const TexToken& token, const BraceSpec& brace);
NodePtr parseXArrowCommand(MathParser& parser, const TexToken& token);

// A math list between "[" and "]" as a row; null when no "[" follows.
RowPtr parseOptionalMathArgument(MathParser& parser);

}  // namespace karvex
