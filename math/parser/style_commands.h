// Atom classes, operators built from content, styles and cramping, math fonts, colours and
// the grouping commands "\begingroup" and "\[".
#pragma once

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

NodePtr atomClassCommand(MathParser& parser, const TexToken& token);        // \mathord ...
NodePtr mathopCommand(MathParser& parser, const TexToken& token);           // \mathop
NodePtr operatorNameCommand(MathParser& parser, const TexToken& token);     // \operatorname
NodePtr misplacedLimitsCommand(MathParser& parser, const TexToken& token);  // \limits ...
NodePtr smashoperatorCommand(MathParser& parser, const TexToken& token);    // \smashoperator
NodePtr crampedCommand(MathParser& parser, const TexToken& token);          // \cramped
NodePtr mathchoiceCommand(MathParser& parser, const TexToken& token);       // \mathchoice
NodePtr mathFontCommand(MathParser& parser, const TexToken& token);         // \mathbf \bm ...
NodePtr colorCommand(MathParser& parser, const TexToken& token);            // \color \textcolor
NodePtr begingroupCommand(MathParser& parser, const TexToken& token);       // \begingroup
NodePtr displayMathCommand(MathParser& parser, const TexToken& token);      // \[

}  // namespace karvex
