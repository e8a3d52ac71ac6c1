// Fractions, binomials, continued and general fractions, roots, and the infix fraction
// commands ("\over", "\atop", "\choose" ...).
#pragma once

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;
struct PendingInfix;

NodePtr fracCommand(MathParser& parser, const TexToken& token);     // \frac \dfrac \tfrac
NodePtr binomCommand(MathParser& parser, const TexToken& token);    // \binom \dbinom \tbinom
NodePtr cfracCommand(MathParser& parser, const TexToken& token);    // \cfrac
NodePtr genfracCommand(MathParser& parser, const TexToken& token);  // \genfrac
NodePtr sqrtCommand(MathParser& parser, const TexToken& token);     // \sqrt
NodePtr rootCommand(MathParser& parser, const TexToken& token);     // \root ... \of

// The infix table.
bool isInfixName(const std::u16string& name);
// The FracNode of an infix command, from what stood before and after it.
NodePtr buildInfixFraction(const PendingInfix& infix, RowPtr numerator, RowPtr denominator,
                           SourceSpan span);

}  // namespace karvex
