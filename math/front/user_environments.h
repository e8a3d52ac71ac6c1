// Environments defined by the formula: \newenvironment and the
// document-environment commands, expanded at \begin and \end.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "math/front/macro_store.h"
#include "math/front/tex_document_commands.h"

namespace karvex {

struct UserEnvironment final : StoreObject {
  std::optional<ArgumentSpec> spec;  // none for \newenvironment
  TokenList beginTokens;
  TokenList endTokens;
};

void defineDocumentEnvironment(MacroExpander& expander, const TexToken& command, DefineMode mode);
void defineEnvironment(MacroExpander& expander, const TexToken& command, DefineMode mode);
bool isEnvironmentKnown(MacroExpander& expander, const std::u16string& name);
void registerEnvironment(MacroExpander& expander, const std::u16string& name,
                         std::shared_ptr<const UserEnvironment> environment);
std::shared_ptr<const UserEnvironment> lookupUserEnvironment(const MacroStore& store,
                                                             const std::u16string& name);
// The \end routine installed once a user environment exists. Its \begin is made when the
// first environment of a group is registered and knows the \begin in force before it.
const MacroPtr& userEndPrimitive();
// What a redefined \begin does with a name it does not know: the tokens it read go back to
// the input and the \begin that was in force before it reads them; without one (or when that
// is no routine) the parser's own \begin gets them.
TokenList passBeginOn(MacroExpander& expander, const TexToken& begin, const TokenList& read,
                      const MacroPtr& previous);
// The command marked not expandable, then the argument in braces (no closing
// brace when it was unterminated), for the parser's own environments.
TokenList reemitEnvironmentCommand(const TexToken& command, const TokenGroup& argument);

}  // namespace karvex
