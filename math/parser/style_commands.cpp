/*
 * Wraps arguments in nodes that set atom class, operator behaviour, style, font or colour, and
 * parses two delimited lists, "\\begingroup" and "\\[". Handlers usually parse the argument first
 * and then choose the node from its type or from the command name. Operators that need a change
 * are copied, not modified, and withSmashSide rebuilds the rows and scripts around them. The two
 * list handlers stop at their closing token, take it themselves, and extend the span to the end of
 * the source when it is missing.
 */
#include "math/parser/style_commands.h"

#include <unordered_map>

#include "math/front/macro_expander.h"
#include "math/parser/color_parsing.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::rowOf;
using handler_support::spanFromTokenToNode;
using handler_support::trimmed;

namespace {

// The single child of a row with exactly one child, else the node.
const MathNode* innerNode(const NodePtr& node) {
  // The returned pointer is borrowed, so the caller has to keep the argument alive while using it.
  if (const auto* row = dynamic_cast<const RowNode*>(node.get())) {
    if (row->items.size() == 1)
      return row->items.front().get();
  }
  return node.get();
}

// Used by withSmashSide to change an operator without touching the parsed node. A field added to
// OpNode has to be copied here too, or it is lost on this path.
std::shared_ptr<OpNode> copyOp(const OpNode& op) {
  auto copy = makeNode<OpNode>(op.span);
  copy->body = op.body;
  copy->isSymbol = op.isSymbol;
  copy->defaultLimits = op.defaultLimits;
  copy->limitsMode = op.limitsMode;
  copy->command = op.command;
  copy->smashSide = op.smashSide;
  return copy;
}

// The side set on an operator, on the operator under scripts, and through rows.
NodePtr withSmashSide(const NodePtr& node, const std::u16string& side, int depth) {
  if (const auto* op = dynamic_cast<const OpNode*>(node.get())) {
    auto copy = copyOp(*op);
    copy->smashSide = side;
    return copy;
  }
  if (const auto* scripts = dynamic_cast<const ScriptsNode*>(node.get())) {
    const auto* base = dynamic_cast<const OpNode*>(scripts->base.get());
    // Scripts on anything but an operator come back unchanged; the walk does not enter a base that
    // is a row.
    if (!base)
      return node;
    auto op = copyOp(*base);
    op->smashSide = side;
    // The new node shares the script nodes with the old one; just the base is replaced.
    auto copy = makeNode<ScriptsNode>(scripts->span);
    copy->base = op;
    copy->sub = scripts->sub;
    copy->sup = scripts->sup;
    copy->preSub = scripts->preSub;
    copy->preSup = scripts->preSup;
    return copy;
  }
  if (const auto* row = dynamic_cast<const RowNode*>(node.get())) {
    // Rows nest no deeper than the parse did, which the nesting limit bounds; the depth
    // guard only keeps this walk honest on its own.
    if (depth > 256)
      return node;
    // The row is rebuilt with its items walked one by one, so all operators directly in it get the
    // side, not just the first. Its span and flags are carried over.
    std::vector<NodePtr> items;
    items.reserve(row->items.size());
    for (const NodePtr& item : row->items)
      items.push_back(withSmashSide(item, side, depth + 1));
    return makeRow(std::move(items), row->span, row->braced, row->incomplete);
  }
  // Other nodes, such as fractions or fonts, are not searched.
  return node;
}

}  // namespace

NodePtr atomClassCommand(MathParser& parser, const TexToken& token) {
  static const std::unordered_map<std::u16string, AtomType> classes = {
      {u"\\mathord", AtomType::ord},     {u"\\mathbin", AtomType::bin},
      {u"\\mathrel", AtomType::rel},     {u"\\mathopen", AtomType::open},
      {u"\\mathclose", AtomType::close}, {u"\\mathpunct", AtomType::punct},
      {u"\\mathinner", AtomType::inner}};
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<ClassNode>(spanFromTokenToNode(token, body));
  const auto it = classes.find(token.text);
  // A command missing from the table gives an ordinary atom.
  node->atom = it != classes.end() ? it->second : AtomType::ord;
  node->body = body;
  return node;
}

// An argument that is itself an operator is unwrapped, so "\\mathop{\\sum}" gives one operator and
// not one inside another. Otherwise the argument becomes the body.
NodePtr mathopCommand(MathParser& parser, const TexToken& token) {
  NodePtr argument = parser.parseArgument(token);
  const MathNode* inner = innerNode(argument);
  auto op = makeNode<OpNode>(spanFromTokenToNode(token, argument));
  if (const auto* innerOp = dynamic_cast<const OpNode*>(inner)) {
    op->body = innerOp->body;
    op->isSymbol = innerOp->isSymbol;
  } else {
    op->body = argument;
    // A lone symbol, with or without braces, counts as a symbol operator; longer content does not.
    op->isSymbol = dynamic_cast<const SymbolNode*>(inner) != nullptr;
  }
  op->defaultLimits = true;
  op->command = token.text;
  return op;
}

NodePtr operatorNameCommand(MathParser& parser, const TexToken& token) {
  bool starred = false;
  if (!parser.aborted()) {
    const TexToken& next = parser.expander().peekRawToken();
    // The star has to be taken before parseArgument, which would otherwise read it as the
    // argument. A star flagged noExpand is left as content.
    if (next.isChar(u"*") && !next.noExpand) {
      parser.expander().takeRawToken();
      starred = true;
    }
  }
  NodePtr body = parser.parseArgument(token);
  auto op = makeNode<OpNode>(spanFromTokenToNode(token, body));
  op->body = body;
  // The star and the long command name have the same effect: scripts go above and below by
  // default.
  op->defaultLimits = starred || token.text == u"\\operatornamewithlimits";
  op->command = token.text;
  return op;
}

// Reached when a limits command is handled by itself; it reads no argument and gives an error
// node.
NodePtr misplacedLimitsCommand(MathParser& parser, const TexToken& token) {
  return parser.errorNodeWithDiagnostic(u"limitsWithoutOperator",
                                        token.text + u" must follow a large operator", token);
}

NodePtr smashoperatorCommand(MathParser& parser, const TexToken& token) {
  std::u16string side = parser.readRawArgument(true);
  // Without the optional argument both sides are smashed.
  if (side.empty())
    side = u"lr";
  NodePtr argument = parser.parseArgument(token);
  NodePtr walked = withSmashSide(argument, side, 0);
  // Removes the braces of the outermost row so that it no longer counts as a braced group; rows
  // nested inside keep theirs.
  if (const auto* row = dynamic_cast<const RowNode*>(walked.get()))
    walked = makeRow(row->items, row->span, false, row->incomplete);
  return walked;
}

NodePtr crampedCommand(MathParser& parser, const TexToken& token) {
  const std::u16string styleText = trimmed(parser.readRawArgument(true));
  // Stays empty when the optional argument is missing or is none of the four style names.
  std::optional<MathStyle> style;
  if (styleText == u"\\displaystyle")
    style = MathStyle::display;
  else if (styleText == u"\\textstyle")
    style = MathStyle::text;
  else if (styleText == u"\\scriptstyle")
    style = MathStyle::script;
  else if (styleText == u"\\scriptscriptstyle")
    style = MathStyle::scriptScript;
  NodePtr argument = parser.parseArgument(token);
  auto node = makeNode<StyleNode>(spanFromTokenToNode(token, argument));
  // With no style given, text just fills the field; keepStyle below tells that the surrounding
  // style is to be kept.
  node->style = style.value_or(MathStyle::text);
  node->body = rowOf(argument);
  node->cramped = true;
  node->keepStyle = !style;
  return node;
}

// Four arguments are required, from the largest style to the smallest, and all are parsed and
// stored; none is chosen here.
NodePtr mathchoiceCommand(MathParser& parser, const TexToken& token) {
  NodePtr display = parser.parseArgument(token);
  NodePtr text = parser.parseArgument(token);
  NodePtr script = parser.parseArgument(token);
  NodePtr scriptScript = parser.parseArgument(token);
  auto node = makeNode<MathChoiceNode>(spanFromTokenToNode(token, scriptScript));
  node->display = display;
  node->text = text;
  node->script = script;
  node->scriptScript = scriptScript;
  return node;
}

NodePtr mathFontCommand(MathParser& parser, const TexToken& token) {
  static const std::unordered_map<std::u16string, std::u16string> aliases = {
      {u"\\Bbb", u"mathbb"},
      {u"\\bold", u"mathbf"},
      {u"\\frak", u"mathfrak"},
      {u"\\bm", u"boldsymbol"}};
  const auto alias = aliases.find(token.text);
  // A command without an alias names its font itself: "\\mathbf" less the backslash is "mathbf".
  const std::u16string font = alias != aliases.end() ? alias->second : token.text.substr(1);
  NodePtr body = parser.parseArgument(token);
  // Computed before the body is unwrapped or wrapped below, so the node's span still covers the
  // braces.
  const SourceSpan span = spanFromTokenToNode(token, body);
  const auto* row = dynamic_cast<const RowNode*>(body.get());
  // "\\bm{x}" is reduced to the bare symbol, which gives it the same body as "\\bm x".
  if (font == u"boldsymbol" && row && row->braced && row->items.size() == 1 &&
      dynamic_cast<const SymbolNode*>(row->items.front().get())) {
    body = row->items.front();
  } else if (!row && !(font == u"boldsymbol" && dynamic_cast<const SymbolNode*>(body.get()))) {
    // An argument without braces is put in a braced row, so "\\mathbf x" and "\\mathbf{x}" have
    // the same shape. A bare symbol under boldsymbol is left as it is.
    body = makeRow({body}, body->span, true);
  }
  auto node = makeNode<FontNode>(span);
  node->font = font;
  node->body = body;
  return node;
}

NodePtr colorCommand(MathParser& parser, const TexToken& token) {
  const std::optional<MathColor> color = parseColorArgument(parser, token);
  NodePtr argument = parser.parseArgument(token);
  // The argument has been read by now, so an unusable colour loses just the colour and not the
  // content.
  if (!color)
    return argument;
  auto node = makeNode<ColorNode>(spanFromTokenToNode(token, argument));
  node->color = *color;
  node->body = rowOf(argument);
  return node;
}

NodePtr begingroupCommand(MathParser& parser, const TexToken& token) {
  // Macros defined inside the group go out of scope when this function returns.
  const MacroScope scope(parser.macroStore());
  ParseListOptions options;
  options.stopAtEndgroup = true;
  auto [row, stop] = parser.parseMathList(options);
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"\\endgroup", stop.span);
    const int end = static_cast<int>(parser.source().normalizedText.size());
    // A group that is never closed keeps its items, is marked incomplete and reaches to the end of
    // the source.
    return makeRow(row->items, spanBetween(token.span.start, end), false, true);
  }
  // parseMathList leaves the closing token in place; it is taken here and supplies the end of the
  // span.
  const int end = parser.takeToken().span.end;
  return makeRow(row->items, spanBetween(token.span.start, end));
}

NodePtr displayMathCommand(MathParser& parser, const TexToken& token) {
  parser.reportByStrictMode(u"displayMathInMath",
                            u"\\[\u2026\\] inside a formula: read as display-style math",
                            token.span);
  // Kept for two uses: restoring the mode on exit and choosing the form of the result at the end.
  const Mode saved = parser.mode();
  // Restoring in a destructor also covers the case where parsing throws, as the limit checks can.
  struct RestoreMode {
    MathParser& parser;
    Mode mode;
    ~RestoreMode() { parser.setMode(mode); }
  } restore{parser, saved};
  parser.setMode(Mode::math);
  ParseListOptions options;
  options.closingText = u"\\]";
  auto [row, stop] = parser.parseMathList(options);
  int end = 0;
  if (stop.isEof()) {
    parser.reportUnexpectedEnd(u"\\]", stop.span);
    // With no closing token the node runs to the end of the source.
    end = static_cast<int>(parser.source().normalizedText.size());
  } else {
    end = parser.takeToken().span.end;
  }
  const SourceSpan span = spanBetween(token.span.start, end);
  auto node = makeNode<StyleNode>(span);
  node->style = MathStyle::display;
  node->body = row;
  // Tests the saved mode, since the parser itself is still in math mode until the function
  // returns. In text the style node is put inside a row.
  if (saved == Mode::text)
    return makeRow({node}, span);
  return node;
}

}  // namespace karvex
