// Delimiters: their accepted spellings, the reader of the delimiter after a command, the
// "\big" family, "\left" ... "\middle" ... "\right", and "\not".
#pragma once

#include <optional>
#include <string>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex {

class MathParser;

// The delimiter text a token text stands for ("<" gives "⟨", "\vert" gives "∣"), or none.
std::optional<std::u16string> normalizeDelimiter(const std::u16string& text);

// The delimiter after a command; "." when there is no usable one. Records the end of an
// accepted delimiter token in the parser's delimiterEnd.
std::u16string parseDelimiter(MathParser& parser, const TexToken& command);

// Whether a control word at the very end of partial input may be the start of a longer name.
bool isIncompleteCommandAtEnd(MathParser& parser, const TexToken& token);

NodePtr sizedDelimiterCommand(MathParser& parser, const TexToken& token);  // \big ... \Biggm
NodePtr leftCommand(MathParser& parser, const TexToken& token);            // \left
NodePtr notCommand(MathParser& parser, const TexToken& token);             // \not

}  // namespace karvex
