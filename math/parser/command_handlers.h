// Command handlers of the command table that are built so far.
#pragma once

#include "math/parser/command_table.h"

namespace karvex {

NodePtr handleInlineMath(MathParser& parser, const TexToken& token);
NodePtr handleNoNode(MathParser& parser, const TexToken& token);
NodePtr handleNoNumber(MathParser& parser, const TexToken& token);
NodePtr handleNumberedRegister(MathParser& parser, const TexToken& token);
NodePtr handleOverprint(MathParser& parser, const TexToken& token);
NodePtr handleHdotsfor(MathParser& parser, const TexToken& token);

// Register commands.
NodePtr executeRegisterCommand(MathParser& parser, const TexToken& token, const TexRegister& reg);

}  // namespace karvex
