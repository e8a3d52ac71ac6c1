// Text commands, boxes, rules, enclosures, phantoms, laps, shifts and \multirow: the handlers
// that wrap one piece of content in a node that changes how it is measured or decorated.
#pragma once

#include <optional>
#include <utility>

#include "math/front/math_length.h"
#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// "to" or "spread" and a size after a box command: the size and whether it was "spread".
std::optional<std::pair<MathLength, bool>> parseBoxSize(MathParser& parser, const TexToken& token);

NodePtr parseTextCommand(MathParser& parser, const TexToken& token);  // \text \textbf ... \hbox
NodePtr parseBoxCommand(MathParser& parser, const TexToken& token);   // \vbox \vtop
NodePtr parseVRule(MathParser& parser, const TexToken& token);        // \vrule \hrule
// "\hbox to" and "\hbox spread"; null when no size follows.
NodePtr parseHboxToWidth(MathParser& parser, const TexToken& token);

NodePtr parseRaiseCommand(MathParser& parser, const TexToken& token);      // \raise \lower
NodePtr parseRaiseboxCommand(MathParser& parser, const TexToken& token);   // \raisebox
NodePtr parseVCenterCommand(MathParser& parser, const TexToken& token);    // \vcenter
NodePtr parseReflectCommand(MathParser& parser, const TexToken& token);    // \reflectbox ...
NodePtr parseLapCommand(MathParser& parser, const TexToken& token);        // \llap ... \mathclap
NodePtr parseSmashCommand(MathParser& parser, const TexToken& token);      // \smash
NodePtr parsePhantomCommand(MathParser& parser, const TexToken& token);    // \phantom ...
NodePtr parseFrameCommand(MathParser& parser, const TexToken& token);      // \fbox \boxed
NodePtr parseColorboxCommand(MathParser& parser, const TexToken& token);   // \colorbox
NodePtr parseFcolorboxCommand(MathParser& parser, const TexToken& token);  // \fcolorbox
// \textcircled, \angl, \phase, \longdiv, the cancel and strike commands.
NodePtr parseNotationCommand(MathParser& parser, const TexToken& token);
NodePtr parseCanceltoCommand(MathParser& parser, const TexToken& token);    // \cancelto
NodePtr parseCenterOverCommand(MathParser& parser, const TexToken& token);  // \centerOver
NodePtr parseBboxCommand(MathParser& parser, const TexToken& token);        // \bbox
NodePtr parseEncloseCommand(MathParser& parser, const TexToken& token);     // \enclose
NodePtr parseMultirowCommand(MathParser& parser, const TexToken& token);    // \multirow

}  // namespace karvex
