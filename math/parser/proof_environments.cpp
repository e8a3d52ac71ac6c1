/*
 * Parses two environments into nodes: a proof becomes a one-cell array holding title, text and end
 * mark, and a prooftree becomes the inferences left on a stack. parseProofTree loops over tokens.
 * An inference command pops its premises from TreeState and pushes the combined result, while
 * label and style commands leave settings there for a later inference. Conclusions come from a
 * text argument or from parseBussFormulaArgument, which splits a dollar formula at a marker
 * character. A command token has to be taken from the parser before its arguments are read.
 */
#include "math/parser/proof_environments.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "math/parser/array_body.h"
#include "math/parser/environment_commands.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::rowOf;
using handler_support::trimmed;

namespace {

bool isEnd(const TexToken& token) {
  return token.isControlSequence() && token.text == u"\\end";
}

// A command name, backslash included, with the number of stacked inferences it pops; 0 makes it an
// axiom.
struct InferenceCommand {
  std::u16string_view name;
  int premises;
};

// readInference picks the argument form from the last letter of the name, so an entry ending in
// "C" reads a text argument and the others read a formula. A new entry has to fit that rule.
constexpr InferenceCommand kInferences[] = {
    {u"\\AxiomC", 0},         {u"\\AXC", 0},           {u"\\Axiom", 0},       {u"\\AX", 0},
    {u"\\UnaryInfC", 1},      {u"\\UIC", 1},           {u"\\UnaryInf", 1},    {u"\\UI", 1},
    {u"\\BinaryInfC", 2},     {u"\\BIC", 2},           {u"\\BinaryInf", 2},   {u"\\BI", 2},
    {u"\\TrinaryInfC", 3},    {u"\\TIC", 3},           {u"\\TrinaryInf", 3},  {u"\\TI", 3},
    {u"\\QuaternaryInfC", 4}, {u"\\QuaternaryInf", 4}, {u"\\QuinaryInfC", 5}, {u"\\QuinaryInf", 5},
};

// The pointer refers to the static table and stays valid; null means the token is no inference and
// the caller tries the other commands.
const InferenceCommand* inferenceCommand(const std::u16string& name) {
  for (const InferenceCommand& command : kInferences) {
    if (command.name == name)
      return &command;
  }
  return nullptr;
}

// The commands of the tree other than the inferences, "\\", "\cr" and "\par".
constexpr std::u16string_view kTreeCommands[] = {
    u"\\LeftLabel",
    u"\\LL",
    u"\\RightLabel",
    u"\\RL",
    u"\\singleLine",
    u"\\doubleLine",
    u"\\noLine",
    u"\\solidLine",
    u"\\dashedLine",
    u"\\dottedLine",
    u"\\alwaysSingleLine",
    u"\\alwaysDoubleLine",
    u"\\alwaysNoLine",
    u"\\alwaysSolidLine",
    u"\\alwaysDashedLine",
    u"\\alwaysDottedLine",
    u"\\rootAtTop",
    u"\\alwaysRootAtTop",
    u"\\rootAtBottom",
    u"\\alwaysRootAtBottom",
    u"\\DisplayProof",
    u"\\DP",
    u"\\EnableBpAbbreviations",
    u"\\centerAlignProof",
    u"\\normalAlignProof",
    u"\\bottomAlignProof",
    u"\\kernHyps",
    u"\\insertBetweenHyps",
};

bool isProperPrefix(std::u16string_view prefix, std::u16string_view name) {
  return prefix.size() < name.size() && name.substr(0, prefix.size()) == prefix;
}

// Recognizes a command that was cut short: "\\Una" is a proper prefix of "\\UnaryInfC".
// "\\UnaryInf" would match as well, so parseProofTree looks up complete names first.
bool isPartialTreeCommand(const std::u16string& text) {
  for (const InferenceCommand& command : kInferences) {
    if (isProperPrefix(text, command.name))
      return true;
  }
  return std::any_of(std::begin(kTreeCommands), std::end(kTreeCommands),
                     [&](std::u16string_view name) { return isProperPrefix(text, name); });
}

// The group takes the span of the row it wraps, so the text keeps its own source range without the
// command in front.
TextGroupPtr textGroupOf(const NodePtr& node) {
  const RowPtr row = rowOf(node);
  auto group = makeNode<TextGroupNode>(row->span);
  group->body = row;
  return group;
}

// What the commands read so far have built up. stack and depths run in parallel, with the same
// length and order, so a push or pop on one must be repeated on the other.
struct TreeState {
  std::vector<ProofInference> stack;
  std::vector<int> depths;  // levels of each stacked inference, itself included
  bool rootAtTop = false;
  // Standing values hold until an "always" command replaces them; the two optionals below override
  // them for one inference.
  ProofRule standingRule = ProofRule::single;
  DiagramLine standingLine = DiagramLine::solid;
  std::optional<ProofRule> rule;
  std::optional<DiagramLine> line;
  // Labels wait here until an inference with premises takes them; null means no label.
  TextGroupPtr leftLabel;
  TextGroupPtr rightLabel;
};

// Reads the conclusion, moves the top premises off the stack, applies the pending style and
// labels, and pushes the new inference in their place. The stack thus shrinks by the premises used
// and grows by one.
void readInference(MathParser& parser, TreeState& state, const TexToken& token,
                   const InferenceCommand& command) {
  ProofInference inference;
  inference.command = token.text;
  if (token.text.ends_with(u'C')) {
    inference.conclusion = textGroupOf(parser.parseTextArgument(token));
  } else {
    std::tie(inference.before, inference.conclusion) = parseBussFormulaArgument(parser, token);
  }
  const int n = command.premises;
  // Too few premises give a warning, not a failure: "\\BinaryInfC" with one inference stacked has
  // n = 2 and k = 1, and is built with that single premise.
  const int k = std::min<int>(n, static_cast<int>(state.stack.size()));
  if (k < n) {
    parser.reportWarning(
        u"proofStackUnderflow",
        token.text + u" needs " + MathParser::limitText(n) + u" premises; " +
            (k == 0 ? std::u16string(u"none are") : u"only " + MathParser::limitText(k)) +
            u" available",
        token.span);
  }
  // An axiom has depth 1. Premises of depths 2 and 1 give max(1, 3, 2) = 3.
  int depth = 1;
  // Index of the leftmost premise. With three stacked and k = 2 it is 1, so entries 1 and 2 are
  // moved in the order they were written, left to right.
  const std::size_t first = state.stack.size() - static_cast<std::size_t>(k);
  for (std::size_t i = first; i < state.stack.size(); ++i) {
    inference.premises.push_back(std::move(state.stack[i]));
    depth = std::max(depth, state.depths[i] + 1);
  }
  // Drops the moved-from premises and cuts both vectors to the same length before the push.
  state.stack.resize(first);
  state.depths.resize(first);
  // The layout recurses over the premises: premises deeper than the nesting limit end here.
  if (depth - 1 > parser.options().maxNesting) {
    // The depth less one counts the levels of premises below this inference: with a limit of 3, a
    // depth of 4 passes and 5 aborts the parse.
    throw MathParseAbort(
        u"maxNesting",
        u"Nesting deeper than " + MathParser::limitText(parser.options().maxNesting) + u" levels",
        token.span);
  }
  parser.countNode(token);
  // Axioms skip this block, so a label or line style given before an axiom stays pending for the
  // next inference that has premises.
  if (n > 0) {
    inference.rule = state.rule.value_or(state.standingRule);
    inference.line = state.line.value_or(state.standingLine);
    inference.leftLabel = std::move(state.leftLabel);
    inference.rightLabel = std::move(state.rightLabel);
    // Clearing the pending values confines them to this inference; the standing ones stay for
    // those that follow.
    state.rule.reset();
    state.line.reset();
    state.leftLabel.reset();
    state.rightLabel.reset();
  }
  state.stack.push_back(std::move(inference));
  state.depths.push_back(depth);
}

// A one-shot or standing ("always") rule or line style.
template <typename Value>
struct StyleCommand {
  std::u16string_view name;
  Value value;
  bool standing;
};

// Looks the name up and stores its value in one of the two slots. A standing command leaves a
// pending one-shot value alone, so that value still wins for the next inference. False means the
// table lacks the name and nothing changed.
template <typename Value, std::size_t N>
bool applyStyleCommand(const std::u16string& name, const StyleCommand<Value> (&table)[N],
                       std::optional<Value>& oneShot, Value& standing) {
  for (const StyleCommand<Value>& c : table) {
    if (c.name != name)
      continue;
    if (c.standing)
      standing = c.value;
    else
      oneShot = c.value;
    return true;
  }
  return false;
}

// A style or layout command of the tree; false when the token is none.
bool applyTreeCommand(MathParser& parser, TreeState& state, const TexToken& token) {
  const std::u16string& n = token.text;
  // The four names differ just in the side they set. A second label for the same side replaces the
  // first if no inference has used it yet.
  if (n == u"\\LeftLabel" || n == u"\\LL" || n == u"\\RightLabel" || n == u"\\RL") {
    parser.takeToken();
    TextGroupPtr label = textGroupOf(parser.parseTextArgument(token));
    (n == u"\\LeftLabel" || n == u"\\LL" ? state.leftLabel : state.rightLabel) = label;
    return true;
  }
  // The rule (single, double or none) and the line pattern below are kept in separate slots, so
  // "\\doubleLine\\dashedLine" sets both for the same inference.
  static constexpr StyleCommand<ProofRule> kRules[] = {
      {u"\\singleLine", ProofRule::single, false},
      {u"\\doubleLine", ProofRule::double_, false},
      {u"\\noLine", ProofRule::none, false},
      {u"\\alwaysSingleLine", ProofRule::single, true},
      {u"\\alwaysDoubleLine", ProofRule::double_, true},
      {u"\\alwaysNoLine", ProofRule::none, true}};
  static constexpr StyleCommand<DiagramLine> kLines[] = {
      {u"\\solidLine", DiagramLine::solid, false},
      {u"\\dashedLine", DiagramLine::dashed, false},
      {u"\\dottedLine", DiagramLine::dotted, false},
      {u"\\alwaysSolidLine", DiagramLine::solid, true},
      {u"\\alwaysDashedLine", DiagramLine::dashed, true},
      {u"\\alwaysDottedLine", DiagramLine::dotted, true}};
  if (applyStyleCommand(n, kRules, state.rule, state.standingRule) ||
      applyStyleCommand(n, kLines, state.line, state.standingLine)) {
    parser.takeToken();
    return true;
  }
  if (n == u"\\rootAtTop" || n == u"\\alwaysRootAtTop" || n == u"\\rootAtBottom" ||
      n == u"\\alwaysRootAtBottom") {
    parser.takeToken();
    // The tree has one orientation flag, so the "always" forms act like the plain ones and the
    // last command read decides for the whole tree.
    state.rootAtTop = n.ends_with(u"Top");
    return true;
  }
  if (n == u"\\kernHyps" || n == u"\\insertBetweenHyps") {
    parser.takeToken();
    // The argument is read and dropped; left in place, it would be parsed as stray content of the
    // tree.
    parser.readRawArgument();
    return true;
  }
  // These tokens are accepted and ignored. Without this list they would go on to parseScripts in
  // the main loop.
  static constexpr std::u16string_view kNoEffect[] = {u"\\DisplayProof",
                                                      u"\\DP",
                                                      u"\\EnableBpAbbreviations",
                                                      u"\\centerAlignProof",
                                                      u"\\normalAlignProof",
                                                      u"\\bottomAlignProof",
                                                      u"\\\\",
                                                      u"\\cr",
                                                      u"\\par"};
  if (std::find(std::begin(kNoEffect), std::end(kNoEffect), n) != std::end(kNoEffect)) {
    parser.takeToken();
    return true;
  }
  // No token has been taken on this path, so the caller can go on with the same one.
  return false;
}

}  // namespace

// Builds an array with one left-aligned cell: the italic title, a dot and space, the body, and the
// end mark if the proof is complete. Title and body are both read in text mode.
NodePtr parseProofEnvironment(MathParser& parser, const TexToken& begin) {
  const ModeScope mode(parser, Mode::text);
  const int b = begin.span.end;
  // An empty span just after the opening, for the default title and the dot, which have no source
  // text of their own.
  const SourceSpan atB{b, b};
  RowPtr title = parseBracketedRow(parser);
  if (!title) {
    auto text = makeNode<TextNode>(atB);
    text->text = u"Proof";
    title = makeRow({text}, atB);
  }
  RowPtr body;
  TexToken stop;
  {
    // The inner block closes the macro scope before the end of the environment is handled; body
    // and stop are declared outside it because they are used afterwards.
    const MacroScope scope(parser.macroStore());
    ParseListOptions options;
    options.stopAtItem = true;
    std::tie(body, stop) = parser.parseMathList(options);
  }
  body = trimRowSpaces(body);
  // Starts at the end of the source, which is the right value when the input runs out; the other
  // two branches replace it.
  EnvironmentEnd end{static_cast<int>(parser.source().normalizedText.size()), false};
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"\\end{proof}", stop.span);
    end.incomplete = true;
  } else if (isEnd(stop)) {
    // The "\\end" token has to be taken first, since readEnvironmentEnd gets it as an argument and
    // goes on from there.
    parser.takeToken();
    end = readEnvironmentEnd(parser, stop, u"proof");
  } else {
    // "\item": it stays for the enclosing list, and the proof ends at its start.
    end.end = stop.span.start;
  }

  auto titleGroup = makeNode<TextGroupNode>(title->span);
  titleGroup->body = title;
  auto italic = makeNode<FontNode>(title->span);
  italic->font = u"textit";
  italic->body = titleGroup;
  auto dot = makeNode<TextNode>(atB);
  dot->text = u". ";
  std::vector<NodePtr> items{italic, dot};
  items.insert(items.end(), body->items.begin(), body->items.end());
  // A proof cut off by the end of input gets no end mark, while one stopped by "\\item" does. The
  // mark has an empty span at the end of the body.
  if (!end.incomplete) {
    auto mark = makeNode<TextNode>(SourceSpan{body->span.end, body->span.end});
    mark->text = u"\u2003\u25A1";
    items.push_back(mark);
  }
  auto group = makeNode<TextGroupNode>(body->span);
  group->body = makeRow(std::move(items), body->span);

  auto array = makeNode<ArrayNode>(spanFromTokenTo(begin, end.end));
  array->environment = u"proof";
  array->kind = ArrayKind::gathered;
  array->columns = {ColumnSpec{u"l", std::nullopt, std::nullopt, std::nullopt}};
  ArrayRow row;
  row.cells.push_back(makeRow({group}, body->span));
  array->rows.push_back(std::move(row));
  array->incomplete = end.incomplete;
  return array;
}

// Returns the part before "\\fCenter" and the conclusion: "$A \\fCenter B$" gives A and B, "$A$"
// gives null and A. An argument that does not start with a dollar sign is read as an ordinary one.
std::pair<RowPtr, NodePtr> parseBussFormulaArgument(MathParser& parser, const TexToken& command) {
  MacroExpander& expander = parser.expander();
  if (!parser.aborted())
    expander.skipRawSpaces();
  // The peek is raw, so the dollar sign is seen before macros are expanded or a formula is opened.
  if (parser.aborted() || !expander.peekRawToken().isChar(u"$"))
    return {nullptr, parser.parseArgument(command)};
  expander.takeRawToken();
  MacroStore& store = parser.macroStore();
  // An existing "\\fCenter" is looked up before the new scope redefines it, and is kept under
  // "\\bp@fCenter". The redefinition can then refer to the old meaning without expanding to
  // itself.
  MacroPtr saved;
  if (store.hasPresentDefinition(u"\\fCenter"))
    saved = store.lookupMacro(u"\\fCenter");
  const MacroScope scope(store);
  if (saved)
    store.defineMacro(u"\\bp@fCenter", saved);
  const bool hasSaved = saved != nullptr;
  // Within this argument "\\fCenter" expands to its earlier meaning, if there is one, and the
  // marker character. The lambda captures the flag by value because it runs later, while the list
  // is parsed.
  store.defineMacro(
      u"\\fCenter", std::make_shared<PrimitiveMacro>([hasSaved](MacroExpander&, const TexToken& t) {
        TokenList tokens;
        if (hasSaved)
          tokens.push_back(makeToken(TokenKind::controlWord, u"\\bp@fCenter", t.span));
        tokens.push_back(
            makeToken(TokenKind::character, std::u16string(1, kFCenterMarker), t.span));
        return tokens;
      }));
  // The same options serve both halves: a list stops at the closing dollar or at the marker.
  ParseListOptions options;
  options.closingText = u"$";
  options.stopCharacter = std::u16string(1, kFCenterMarker);
  // A dollar sign flagged noExpand does not close the formula.
  const auto closes = [](const TexToken& t) { return t.isChar(u"$") && !t.noExpand; };
  auto [first, stop] = parser.parseMathList(options);
  if (stop.isChar(std::u16string(1, kFCenterMarker)) && !stop.noExpand) {
    // The marker is taken and never enters a row; what follows it is the conclusion.
    parser.takeToken();
    auto [second, secondStop] = parser.parseMathList(options);
    if (closes(secondStop))
      parser.takeToken();
    else
      parser.reportUnexpectedEnd(u"$", secondStop.span);
    // Both parts are returned even when the closing dollar is missing; the problem is just
    // reported.
    return {first, second};
  }
  if (closes(stop))
    parser.takeToken();
  else
    parser.reportUnexpectedEnd(u"$", stop.span);
  return {nullptr, first};
}

// Runs until "\\end", the end of input or a cut-off command. Inferences still stacked then become
// the roots, so a finished tree has one and an unfinished one may have several.
NodePtr parseProofTree(MathParser& parser, const TexToken& begin) {
  const ModeScope mode(parser, Mode::math);
  const MacroScope scope(parser.macroStore());
  TreeState state;
  bool incomplete = false;
  // Stays at the end of the source unless "\\end" is found, so an incomplete tree spans the rest
  // of the text.
  int end = static_cast<int>(parser.source().normalizedText.size());
  while (true) {
    parser.skipSpaceTokens();
    // Copied rather than referenced, because the token is still used after takeToken has moved the
    // parser on.
    const TexToken next = parser.peekToken();
    if (next.isEof()) {
      parser.reportUnexpectedEnd(u"\\end{prooftree}", next.span);
      incomplete = true;
      break;
    }
    if (isEnd(next)) {
      parser.takeToken();
      const EnvironmentEnd found = readEnvironmentEnd(parser, next, u"prooftree");
      end = found.end;
      incomplete = found.incomplete;
      break;
    }
    if (next.isControlSequence()) {
      if (const InferenceCommand* command = inferenceCommand(next.text)) {
        parser.takeToken();
        readInference(parser, state, next, *command);
        continue;
      }
      if (applyTreeCommand(parser, state, next))
        continue;
      // A last token such as "\\Una" is treated as a command still being typed: the tree is marked
      // incomplete and no stray-content warning is given.
      if (parser.tokenEndsInput(next) && isPartialTreeCommand(next.text)) {
        parser.takeToken();
        incomplete = true;
        break;
      }
    }
    // Alignment characters are skipped without a warning.
    if (next.isChar(u"&") && !next.noExpand) {
      parser.takeToken();
      continue;
    }
    NodePtr item = parser.parseScripts();
    if (!item) {
      const TexToken& after = parser.peekToken();
      // When parseScripts returns null and the same token is still in front, it is taken here;
      // otherwise the loop would meet it forever.
      if (!after.isEof() && after == next)
        parser.takeToken();
      continue;
    }
    // Error nodes are dropped like other stray content, but without this warning.
    if (dynamic_cast<const ErrorNode*>(item.get()))
      continue;
    parser.reportWarning(u"unexpectedInProof", u"Only bussproofs commands belong in a prooftree",
                         item->span);
  }
  auto tree = makeNode<ProofTreeNode>(spanFromTokenTo(begin, end));
  tree->roots = std::move(state.stack);
  tree->rootAtTop = state.rootAtTop;
  tree->incomplete = incomplete;
  return tree;
}

}  // namespace karvex
