// Stacked constructions and side scripts: \stackrel \overset \underset, \overline
// \underline, \prescript, \sideset, \substack and \skew.
#pragma once

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

NodePtr overUnderSetCommand(MathParser& parser,
                            const TexToken& token);              // \stackrel \overset \underset
NodePtr lineCommand(MathParser& parser, const TexToken& token);  // \overline \underline
NodePtr prescriptCommand(MathParser& parser, const TexToken& token);  // \prescript
NodePtr sidesetCommand(MathParser& parser, const TexToken& token);    // \sideset
NodePtr substackCommand(MathParser& parser, const TexToken& token);   // \substack
NodePtr skewCommand(MathParser& parser, const TexToken& token);       // \skew

}  // namespace karvex
