// Commands that attach something to a formula instead of drawing it: \label, \ref, \eqref,
// \tag, \eqno, \leqno, the tag forms, and the link, HTML-attribute and image commands, which
// all pass the trust rule. Nothing is trusted: the content stays, the attachment is dropped.
#pragma once

#include <string>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// Records the "untrusted" warning (whatever the strict mode) and answers no.
bool isTrustedCommand(MathParser& parser, const TexToken& token);
// A raw argument with "\#", "\$", "\%", "\&", "\~", "\_", "\^", "\{", "\}" and "\\" unescaped.
std::u16string readUrlArgument(MathParser& parser);

NodePtr labelCommand(MathParser& parser, const TexToken& token);          // \label
NodePtr refCommand(MathParser& parser, const TexToken& token);            // \ref \eqref
NodePtr tagCommand(MathParser& parser, const TexToken& token);            // \tag
NodePtr eqnoCommand(MathParser& parser, const TexToken& token);           // \eqno \leqno
NodePtr newTagFormCommand(MathParser& parser, const TexToken& token);     // \newtagform
NodePtr useTagFormCommand(MathParser& parser, const TexToken& token);     // \usetagform
NodePtr hrefCommand(MathParser& parser, const TexToken& token);           // \href
NodePtr urlCommand(MathParser& parser, const TexToken& token);            // \url
NodePtr htmlAttributeCommand(MathParser& parser, const TexToken& token);  // \htmlClass ...
NodePtr includegraphicsCommand(MathParser& parser, const TexToken& token);

}  // namespace karvex
