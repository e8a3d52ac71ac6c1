// The macro expander: a token stream with lookahead and pushback over the
// tokenizer, TeX argument reading, and macro expansion under the hard limits.
//
// Names used across the engine (one name per record or routine, where the
// documents describing its users call it otherwise):
//   expandTokenList        also called expandTokensFully (MacroExpander)
//   defineByDef            also called readDefinition (the \def family)
//   runParser              also called runParse (the parser's parse loop)
//   substituteArguments    also called substituteMacroArguments
//   reportDiagnostic       the expander's diagnostic sink, also called
//                          diagnosticSink on the parser side
//   mergedPackageMacros    also called packageMacrosFor (merged package tables)
//   compatibilityTable     the store's third built-in table, filled with
//                          filteredAlwaysOnMacros
//   primitiveMacroTable    the built-in primitive table ("primitives")
//   builtinRegisterTable   the registers that exist without allocation
//   TexDimension boxHeight, boxDepth, boxWidth
//                          also called its fil, fill and filll components
//   TexRegister defaultValue
//                          also holds the constant code of chardef and
//                          mathchardef registers
//   afterAssignmentTokens  held by the expander itself (one slot per expander)
//   letCharacterRegistry   held by the macro itself (TextMacro::letCharacter)
//   conditionalStacks      held by the expander itself (openConditionals)
//   inEdefFlag             held by the expander itself (inEdef)
// Limits always come from MathParserOptions, never from literals.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "math/front/macro_store.h"
#include "math/front/math_diagnostic.h"
#include "math/front/math_parse_abort.h"
#include "math/front/math_parser_options.h"
#include "math/front/tex_tokenizer.h"

namespace karvex {

enum class Mode { math, text };

std::u16string toString(Mode mode);

// An argument as read: its tokens without the enclosing braces or brackets.
struct TokenGroup {
  TokenList tokens;
  int end = 0;  // source offset just after the argument
  bool unterminated = false;
};

TexToken markTokenNoExpand(const TexToken& token);
TexToken tokenWithSpan(const TexToken& token, SourceSpan span);

class MacroExpander {
 public:
  using DiagnosticSink = std::function<void(const MathDiagnostic&)>;
  using KnownCommandTest = std::function<bool(const std::u16string&)>;

  MacroExpander(TexTokenizer& tokenizer, MacroStore& store,
                const MathParserOptions& options = MathParserOptions(),
                DiagnosticSink reportDiagnostic = {}, KnownCommandTest isKnownCommand = {});

  TexTokenizer& tokenizer() { return tokenizer_; }
  MacroStore& store() { return store_; }
  Mode mode() const { return mode_; }
  void setMode(Mode mode) { mode_ = mode; }
  bool reachedEnd() const { return reachedEnd_; }
  void setReachedEnd(bool value) { reachedEnd_ = value; }
  int expansionCount() const { return expansionCount_; }
  std::int64_t tokenCount() const { return tokenCount_; }
  int maxExpand() const { return maxExpand_; }
  int maxTokens() const { return maxTokens_; }
  // Depth cap for readers that recurse on their input (the nesting limit).
  int maxNesting() const { return maxNesting_; }
  std::optional<std::size_t> floor() const { return floor_; }
  void setFloor(std::optional<std::size_t> floor) { floor_ = floor; }
  std::size_t pushbackDepth() const { return pushback_.size(); }

  void reportDiagnostic(const MathDiagnostic& diagnostic);
  bool isKnownCommand(const std::u16string& name) const;

  // Raw access. The reference from peekRawToken stays valid until the next
  // call on the expander.
  const TexToken& peekRawToken();
  TexToken takeRawToken();
  void skipRawSpaces();
  void pushBackTokens(const TokenList& tokens);
  void pushBackToken(TexToken token);
  // Charges tokens put into the input (by an expansion, or by a reader that inserts text)
  // against the token limit; past it the "maxTokens" abort is thrown at the token.
  void countProducedTokens(std::int64_t n, const TexToken& token);

  // An argument read straight from the source as the text its tokens spell: only when nothing
  // is pushed back and the tokenizer stands at the open character of a plain group (see
  // TexTokenizer::readPlainGroup). Otherwise nothing, and the input is as it was.
  struct PlainArgument {
    std::u16string_view text;  // without the open and close characters
    int end = 0;               // source offset just after the close
  };
  std::optional<PlainArgument> readPlainArgument(char16_t open, char16_t close);

  // Argument readers (raw, no expansion).
  TokenGroup readMacroArgument();
  std::optional<TokenGroup> readOptionalTokenArgument();
  TokenGroup readDelimitedArgument(const TokenList& delimiter);
  bool matchDelimiterTokens(const TokenList& tokens);

  // Expansion.
  bool isExpandableToken(const TexToken& token);
  void expandMacroOnce();
  const TexToken& peekExpandedToken();
  TexToken takeExpandedToken();
  // The look-ahead of a number scan: expands as peekExpandedToken does but
  // stops in front of a primitive command (an assignment, a definition,
  // \char ...), which stays unexecuted in the input.
  bool expandsInScan(const TexToken& token);
  const TexToken& peekScanToken();
  TexToken takeScanToken();
  // Expands a token list in isolation: reading stops at its end instead of
  // going on into the source. Restores the floor and the end flag, also when
  // an abort passes through.
  TokenList expandTokenList(const TokenList& tokens);

  // Tokens saved by "\afterassignment", pushed back once by runAfterAssignment.
  std::optional<TokenList>& afterAssignmentTokens() { return afterAssignment_; }
  void runAfterAssignment();

  // Depth of the conditionals whose taken branch is being read.
  int& openConditionals() { return openConditionals_; }
  // A \edef or \xdef body is being expanded.
  bool inEdef() const { return inEdef_; }
  void setInEdef(bool value) { inEdef_ = value; }

 private:
  const TexToken& peekExpanding(bool stopAtCommands);
  TokenList expandTextMacro(const TextMacro& macro, const TexToken& token);
  TokenGroup readBracedGroup(const TexToken& open);

  TexTokenizer& tokenizer_;
  MacroStore& store_;
  std::vector<TexToken> pushback_;
  std::optional<std::size_t> floor_;
  Mode mode_ = Mode::math;
  bool reachedEnd_ = false;
  int expansionCount_ = 0;
  std::int64_t tokenCount_ = 0;
  int maxExpand_;
  int maxTokens_;
  int maxNesting_;
  DiagnosticSink reportDiagnostic_;
  KnownCommandTest isKnownCommand_;
  std::optional<TokenList> afterAssignment_;
  int openConditionals_ = 0;
  int primitiveDepth_ = 0;
  bool inEdef_ = false;
  TexToken eof_;
};

// The substituted body: "##" gives "#", "#n" argument n with its own spans,
// every other token the call span. Stops after the argument whose index is
// firstUnterminated.
TokenList substituteArguments(const TokenList& body, const std::vector<TokenList>& args,
                              SourceSpan span, std::optional<int> firstUnterminated);
// The body length with each "#n" counted as the length of argument n.
std::int64_t substitutionLength(const TokenList& body, const std::vector<TokenList>& args);

}  // namespace karvex
