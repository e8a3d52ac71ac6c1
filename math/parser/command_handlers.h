// Command handlers of the command table that are built so far.
#pragma once

#include "math/parser/command_table.h"

namespace karvex {

NodePtr handleTextCommand(MathParser& parser, const TexToken& token);
NodePtr handleInlineMath(MathParser& parser, const TexToken& token);
NodePtr handleFixedSpace(MathParser& parser, const TexToken& token);
NodePtr handleNamedSpace(MathParser& parser, const TexToken& token);
NodePtr handleInterwordSpace(MathParser& parser, const TexToken& token);
NodePtr handleDiscretionaryTimes(MathParser& parser, const TexToken& token);
NodePtr handleAllowBreak(MathParser& parser, const TexToken& token);
NodePtr handleNoBreak(MathParser& parser, const TexToken& token);
NodePtr handleNoNode(MathParser& parser, const TexToken& token);
NodePtr handleNoNumber(MathParser& parser, const TexToken& token);
NodePtr handleNumberedRegister(MathParser& parser, const TexToken& token);
NodePtr handleOverprint(MathParser& parser, const TexToken& token);
NodePtr handleHdotsfor(MathParser& parser, const TexToken& token);

// Register commands.
NodePtr executeRegisterCommand(MathParser& parser, const TexToken& token, const TexRegister& reg);

}  // namespace karvex
