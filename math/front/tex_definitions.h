// Making and copying macro definitions: the \def family, \let, \futurelet,
// the \global prefix, and the read-and-drop diagnostics \show and \message.
#pragma once

#include <optional>
#include <string>

#include "math/front/macro_expander.h"
#include "math/front/tex_register.h"

namespace karvex {

// The worker of \def, \gdef, \edef and \xdef (also called readDefinition).
void defineByDef(MacroExpander& expander, const TexToken& command, bool global, bool expand);

// A control sequence or "~", bare or alone in braces; none otherwise (the
// tokens read stay consumed).
std::optional<TexToken> readMacroNameArgument(MacroExpander& expander);

void readLet(MacroExpander& expander, const TexToken& command, bool global);
void assignLet(MacroExpander& expander, const TexToken& name, const TexToken& target, bool global);
// Makes the name stand for the register, globally whatever the caller's scope.
void aliasRegister(MacroStore& store, const std::u16string& name, const TexRegister& reg);
TokenList runFutureLet(MacroExpander& expander, const TexToken& command);
TokenList runGlobalPrefix(MacroExpander& expander, const TexToken& command);
TokenList runShow(MacroExpander& expander, const TexToken& command);
TokenList runMessage(MacroExpander& expander, const TexToken& command);

}  // namespace karvex
