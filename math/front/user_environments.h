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
// The single \begin and \end routines installed once a user environment exists.
const MacroPtr& userBeginPrimitive();
const MacroPtr& userEndPrimitive();
// The command marked not expandable, then the argument in braces (no closing
// brace when it was unterminated), for the parser's own environments.
TokenList reemitEnvironmentCommand(const TexToken& command, const TokenGroup& argument);

}  // namespace karvex
