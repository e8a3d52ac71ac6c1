// The math parser: one MathParser per parse turns a formula's expanded tokens into the
// syntax tree. parseMath is the engine's parse entry.
//
// Names: runParser is also called runParse; initMathParser is the constructor;
// diagnosticSink is the expander's reportDiagnostic; packageMacrosFor is
// mergedPackageMacros; findDoubledBackslashes is also called detectDoubledBackslashes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "math/front/formula_expansion.h"
#include "math/front/macro_expander.h"
#include "math/front/macro_store.h"
#include "math/front/math_diagnostic.h"
#include "math/front/math_node_classes.h"
#include "math/front/math_parse_abort.h"
#include "math/front/math_parser_options.h"
#include "math/front/math_source.h"
#include "math/front/tex_dimension.h"
#include "math/front/tex_tokenizer.h"
#include "math/parser/command_table.h"

namespace karvex {

// A tag form made by "\newtagform".
struct TagForm {
  RowPtr left;
  RowPtr right;
  std::optional<std::u16string> format;
};

// The node-id map that the layout builds once per parse result (math/layout/node_ids.h).
struct NodeIdTable;

struct MathParseResult {
  MathSource source;
  RowPtr root;
  std::vector<MathDiagnostic> diagnostics;  // in report order
  TagPtr equationTag;
  std::optional<TagForm> tagForm;
  // Kept by the layout on the first node-id request; copies share it once built.
  mutable std::shared_ptr<const NodeIdTable> nodeIdTable;
};

// The stop conditions of one math list.
struct ParseListOptions {
  bool stopAtBrace = false;
  bool stopAtCellEnd = false;
  bool stopAtRight = false;
  bool stopAtBracket = false;
  bool stopAtEndgroup = false;
  std::optional<std::u16string> closingText;  // "$", "\\)" or "\\]"
  std::optional<std::u16string> stopCharacter;
  bool stopAtItem = false;

  // Whether any stop condition besides the end of input is set.
  bool hasStop() const {
    return stopAtBrace || stopAtCellEnd || stopAtRight || stopAtBracket || stopAtEndgroup ||
           closingText || stopCharacter || stopAtItem;
  }
};

// The first infix command of a list ("\over" and its kin).
struct PendingInfix {
  TexToken token;
  std::size_t split = 0;
  std::optional<MathLength> thickness;
  std::optional<std::u16string> left;
  std::optional<std::u16string> right;
};

// A text run being collected in text mode.
struct TextRunBuilder {
  std::u16string text;
  std::optional<SourceSpan> span;
};

class MathParser {
 public:
  MathParser(const std::u16string& text, const MathParserOptions& options);
  MathParser(const MathParser&) = delete;
  MathParser& operator=(const MathParser&) = delete;

  MathParseResult runParser();

  // ---- state ----
  const MathParserOptions& options() const { return options_; }
  const MathSource& source() const { return source_; }
  MacroStore& macroStore() { return macroStore_; }
  MacroExpander& expander() { return *expander_; }
  Mode mode() const { return mode_; }
  void setMode(Mode mode);
  int nestingDepth() const { return nestingDepth_; }
  std::int64_t nodeCount() const { return nodeCount_; }
  bool aborted() const { return aborted_; }
  const std::vector<MathDiagnostic>& diagnostics() const { return diagnostics_; }
  const ParseListOptions& currentListOptions() const { return currentListOptions_; }
  const std::optional<SourceSpan>& doubledBackslashSpan() const { return doubledBackslashSpan_; }

  bool implicitAlignmentPass = false;
  bool needsImplicitAlignment = false;
  int verticalBoxDepth = 0;
  TagPtr pendingTag;
  std::optional<std::u16string> pendingLabel;
  std::map<std::u16string, TagForm> tagForms;
  std::optional<TagForm> activeTagForm;
  bool noNumber = false;
  bool ligatures = true;
  int listDepth = 0;
  bool argumentHitEnd = false;
  int delimiterEnd = 0;

  // ---- diagnostics ----
  void reportError(const std::u16string& code, const std::u16string& message, SourceSpan span);
  void reportWarning(const std::u16string& code, const std::u16string& message, SourceSpan span);
  void reportByStrictMode(const std::u16string& code, const std::u16string& message,
                          SourceSpan span);
  void diagnosticSink(const MathDiagnostic& diagnostic) { diagnostics_.push_back(diagnostic); }
  NodePtr errorNodeWithDiagnostic(const std::u16string& code, const std::u16string& message,
                                  const TexToken& token);
  void reportUnexpectedEnd(const std::u16string& what, SourceSpan span);
  void recordAbort(const MathParseAbort& abort);

  // ---- tokens ----
  // The next expanded token; the end-of-input token once a limit struck. The reference is
  // valid until the next call on the parser.
  const TexToken& peekToken();
  TexToken takeToken();
  const TexToken& endToken() const { return endToken_; }
  void skipSpaceTokens();
  bool tokenEndsInput(const TexToken& token) const;

  // ---- nesting and node limits ----
  // A limit or count in decimal, as the limit messages write it.
  static std::u16string limitText(std::int64_t value);
  void enterNesting(const TexToken& token);
  void leaveNesting() { --nestingDepth_; }
  void countNode(const TexToken& token);

  // Runs a step one nesting level deeper; a limit abort becomes an ErrorNode.
  template <typename Step>
  NodePtr parseGuarded(const TexToken& token, Step&& step);

  // ---- lists and atoms ----
  std::pair<RowPtr, TexToken> parseMathList(const ParseListOptions& options, bool braced = false);
  bool isListTerminator(const TexToken& token, const ParseListOptions& options) const;
  NodePtr parseMathAtom();
  NodePtr parseScripts();
  NodePtr parseCharacterAtom();
  NodePtr parseBracedGroup();
  NodePtr parseControlSequence();
  NodePtr parseInlineMath(const TexToken& open);

  // ---- arguments ----
  NodePtr parseArgument(const TexToken& command);
  NodePtr parseArgumentInMode(Mode mode, const TexToken& command);
  NodePtr parseTextArgument(const TexToken& command) {
    return parseArgumentInMode(Mode::text, command);
  }
  std::u16string readRawArgument(bool optional = false);
  std::optional<double> checkDimensionNumber(const std::u16string& text, const TexToken& command);

  // ---- sizes, equation numbers, registers ----
  std::optional<TexGlue> parseGlueArgument(const TexToken& command, bool glue = false,
                                           bool boxDimensions = false, bool bracketed = false);
  std::optional<TexGlue> parseGlueFromTokens(const TexToken& command, const TokenList& tokens,
                                             bool boxDimensions);
  TagPtr makeEquationTag(int offset);
  // The formula set the equation numbering: the counter was assigned, or "\theequation"
  // was defined.
  bool equationNumberingIsUserSet() const;

 private:
  void build(const std::u16string& text);
  NodePtr parseScriptArgument(const TexToken& scriptToken);
  bool parseTextModeToken(const TexToken& token, TextRunBuilder& builder);
  NodePtr handleSpecialToken(const TexToken& token, const ParseListOptions& options,
                             bool& consumed);
  NodePtr parseDollarInMath();
  RowPtr parseInlineMathBody(const TexToken& open, const std::u16string& closing);
  std::vector<NodePtr> mergeTextRuns(std::vector<NodePtr> nodes) const;
  NodePtr makeSwitchWrapper(const TexToken& token, RowPtr row);
  NodePtr readListItem();
  RowPtr parseAsImplicitAligned();
  NodePtr parseVerb(const TexToken& token);

  MathParserOptions options_;
  MathSource source_;
  MacroStore macroStore_;
  std::unique_ptr<TexTokenizer> tokenizer_;
  std::unique_ptr<MacroExpander> expander_;
  std::optional<SourceSpan> doubledBackslashSpan_;
  std::vector<MathDiagnostic> diagnostics_;
  Mode mode_ = Mode::math;
  int nestingDepth_ = 0;
  // The levels of nestingDepth_ that are the rest of a list after a switch: a switch at the
  // top level leaves the formula at its top level.
  int switchDepth_ = 0;
  std::int64_t nodeCount_ = 0;
  bool aborted_ = false;
  std::optional<MathParseAbort> pendingAbort_;
  ParseListOptions currentListOptions_;
  TexToken endToken_;
  // The "did you mean" hint over the built-in names, per undefined name: a recursive macro
  // can repeat one name a thousand times. Only the first kHintedNames distinct names get a
  // hint, so that a formula of unknown names stays quick.
  static constexpr std::size_t kHintedNames = 32;
  std::map<std::u16string, SimilarName> builtInHints_;
};

// Switches the parser's mode for the guard's lifetime; the old mode comes back when it ends,
// also when an abort passes through.
class ModeScope {
 public:
  ModeScope(MathParser& parser, Mode mode) : parser_(parser), saved_(parser.mode()) {
    parser_.setMode(mode);
  }
  ModeScope(const ModeScope&) = delete;
  ModeScope& operator=(const ModeScope&) = delete;
  ~ModeScope() { parser_.setMode(saved_); }

 private:
  MathParser& parser_;
  Mode saved_;
};

// Parses one formula. Never throws for any input.
MathParseResult parseMath(const std::u16string& source,
                          const MathParserOptions& options = MathParserOptions());

// The package macro map of the enabled extensions, one shared map per combination.
MacroTablePtr packageMacrosFor(const MathParserOptions& options);
// The built-in tables and the known-command test of the macro store a parse with these
// options builds (karvex-expand expands with them).
ExpansionTables parserExpansionTables(const MathParserOptions& options);
// The span of the first doubled command when every backslash run has even length.
std::optional<SourceSpan> findDoubledBackslashes(
    const std::u16string& text, const std::function<bool(const std::u16string&)>& isKnown);

// Node helpers shared by the handlers.
SourceSpan spanOfNodes(const std::vector<NodePtr>& nodes, int fallback);
SourceSpan spanBetween(int a, int b);
std::u16string protectQuotes(std::u16string text);
std::u16string applyTextLigatures(const std::u16string& text);
std::u16string tokensToSourceText(const TokenList& tokens);
bool isArgumentStopToken(const TexToken& token);
NodePtr makeErrorNode(const std::u16string& code, const std::u16string& raw, SourceSpan span);
RowPtr makeRow(std::vector<NodePtr> items, SourceSpan span, bool braced = false,
               bool incomplete = false);

template <typename Step>
NodePtr MathParser::parseGuarded(const TexToken& token, Step&& step) {
  struct Leave {
    MathParser& parser;
    ~Leave() { parser.leaveNesting(); }
  };
  const SourceSpan span = token.span;
  try {
    // enterNesting raises the depth before it may throw; Leave lowers it again.
    ++nestingDepth_;
    Leave leave{*this};
    if (nestingDepth_ > options_.maxNesting) {
      throw MathParseAbort(u"maxNesting",
                           u"Nesting deeper than " + limitText(options_.maxNesting) + u" levels",
                           span);
    }
    return step();
  } catch (const MathParseAbort& abort) {
    if (!aborted_)
      recordAbort(abort);
    pendingAbort_.reset();
    return makeErrorNode(abort.code, u"", abort.span);
  }
}

}  // namespace karvex
