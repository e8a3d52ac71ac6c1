// Document commands with argument specifications (\NewDocumentCommand and
// its relatives), the value tests of their bodies, and the table that also
// holds the environment definers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "math/front/macro_expander.h"

namespace karvex {

// The mode of a defining command.
enum class DefineMode { mustBeNew, mustExist, ifMissing, always };

struct ArgumentSpecItem {
  std::u16string letter;
  std::optional<TexToken> firstToken;
  std::optional<TexToken> secondToken;
  std::vector<TokenList> defaults;
};

struct ArgumentSpec {
  std::vector<ArgumentSpecItem> items;
  // Index of an "e" or "E" item to its embellishment tokens.
  std::map<std::size_t, TokenList> embellishments;
};

std::vector<TokenList> splitSpecItems(const TokenList& tokens);
std::optional<ArgumentSpec> parseArgumentSpec(MacroExpander& expander, const TokenList& tokens,
                                              SourceSpan span);
int countSpecArguments(const ArgumentSpec& spec);
std::vector<TokenList> readSpecArguments(MacroExpander& expander, const ArgumentSpec& spec,
                                         const TexToken& command);
MacroPtr documentCommandMacro(ArgumentSpec spec, TokenList body);
bool checkRedefinition(MacroExpander& expander, const TexToken& command, const std::u16string& name,
                       bool exists, DefineMode mode, const std::u16string& kind);
bool isNoValue(const TokenList& tokens);
bool isBooleanTrue(const TokenList& tokens);
// One argument's token texts joined and trimmed.
std::u16string readNameArgument(MacroExpander& expander);
TokenList noValueTokens(SourceSpan span);

void defineDocumentCommand(MacroExpander& expander, const TexToken& command, DefineMode mode);

// The document-command and environment table.
void addDocumentCommands(MacroMap& table);

}  // namespace karvex
