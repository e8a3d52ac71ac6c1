// Spacing, rule, penalty and line-break commands: the fixed and named spaces, \hspace
// \vspace \hskip \kern \mskip \mkern \vskip and the fills, \moveleft \moveright, \leftroot
// \uproot, \rule \vline, \linebreak \nolinebreak \nobreak \allowbreak \* and \penalty.
#pragma once

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

NodePtr fixedSpaceCommand(MathParser& parser, const TexToken& token);      // \, \quad ...
NodePtr namedSpaceCommand(MathParser& parser, const TexToken& token);      // \space \nobreakspace
NodePtr interwordSpaceCommand(MathParser& parser, const TexToken& token);  // "\ "
NodePtr skipCommand(MathParser& parser,
                    const TexToken& token);  // \hspace \hskip \kern \mskip \mkern
NodePtr fillCommand(MathParser& parser, const TexToken& token);           // \hfil \hss \dotfill ...
NodePtr verticalSpaceCommand(MathParser& parser, const TexToken& token);  // \vspace \vskip
NodePtr moveCommand(MathParser& parser, const TexToken& token);           // \moveleft \moveright
NodePtr rootShiftCommand(MathParser& parser, const TexToken& token);      // \leftroot \uproot
NodePtr ruleCommand(MathParser& parser, const TexToken& token);           // \rule
NodePtr vlineCommand(MathParser& parser, const TexToken& token);          // \vline
NodePtr lineBreakCommand(MathParser& parser, const TexToken& token);      // \linebreak \nolinebreak
NodePtr fixedBreakCommand(MathParser& parser, const TexToken& token);     // \nobreak \allowbreak \*
NodePtr penaltyCommand(MathParser& parser, const TexToken& token);        // \penalty

}  // namespace karvex
