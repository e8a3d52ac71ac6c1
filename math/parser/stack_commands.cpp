/*
 * Builds nodes for things set above, below or beside a base. The handlers read their arguments in
 * source order and then assign them to slots of an over-under, line, scripts, array or accent
 * node, whose span usually runs from the command to the last argument. Side scripts are taken from
 * arguments that hold scripts without a base, and "\\substack" hands a braced body to the array
 * parser.
 */
#include "math/parser/stack_commands.h"

#include "math/parser/accent_tables.h"
#include "math/parser/array_body.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::isEmptyRow;
using handler_support::makeNode;
using handler_support::spanFromTokenToNode;
using handler_support::trimmed;

namespace {

// The subscript and superscript of a side-script argument such as {_a^b}.
std::pair<NodePtr, NodePtr> sideScripts(const NodePtr& argument) {
  // A row with a single item is looked through, so scripts wrapped in braces are found too.
  const MathNode* inner = argument.get();
  if (const auto* row = dynamic_cast<const RowNode*>(inner)) {
    if (row->items.size() == 1)
      inner = row->items.front().get();
  }
  if (const auto* scripts = dynamic_cast<const ScriptsNode*>(inner)) {
    // Scripts that have their own base, as in {x_a}, do not count, and the result is two nulls.
    if (!scripts->base)
      return {scripts->sub, scripts->sup};
  }
  return {nullptr, nullptr};
}

// For an argument without braces; the caller adds the single row.
std::shared_ptr<ArrayNode> substackArray(SourceSpan span) {
  auto array = makeNode<ArrayNode>(span);
  array->environment = u"\\substack";
  array->kind = ArrayKind::substack;
  array->style = MathStyle::script;
  return array;
}

}  // namespace

NodePtr overUnderSetCommand(MathParser& parser, const TexToken& token) {
  // The script is written before the base, so it has to be parsed first.
  NodePtr script = parser.parseArgument(token);
  NodePtr base = parser.parseArgument(token);
  auto node = makeNode<OverUnderNode>(spanFromTokenToNode(token, base));
  node->base = base;
  if (token.text == u"\\underset") {
    node->under = script;
  } else {
    node->over = script;
    // Of the commands handled here, "\\stackrel" alone makes the result a relation.
    if (token.text == u"\\stackrel")
      node->atom = AtomType::rel;
  }
  return node;
}

NodePtr lineCommand(MathParser& parser, const TexToken& token) {
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<LineNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->over = token.text == u"\\overline";
  return node;
}

NodePtr prescriptCommand(MathParser& parser, const TexToken& token) {
  // Source order is superscript, subscript, base.
  NodePtr sup = parser.parseArgument(token);
  NodePtr sub = parser.parseArgument(token);
  NodePtr base = parser.parseArgument(token);
  auto node = makeNode<ScriptsNode>(spanFromTokenToNode(token, base));
  node->base = base;
  // Empty braces leave the slot null, so no empty script is attached.
  if (!isEmptyRow(sub))
    node->preSub = sub;
  if (!isEmptyRow(sup))
    node->preSup = sup;
  return node;
}

NodePtr sidesetCommand(MathParser& parser, const TexToken& token) {
  NodePtr before = parser.parseArgument(token);
  NodePtr after = parser.parseArgument(token);
  NodePtr op = parser.parseArgument(token);
  if (const auto* opNode = dynamic_cast<const OpNode*>(op.get())) {
    // The node is reached through a const pointer, so a copy is changed instead. It forces limits
    // placement; a field added to OpNode has to be copied here as well.
    auto copy = makeNode<OpNode>(opNode->span);
    copy->body = opNode->body;
    copy->isSymbol = opNode->isSymbol;
    copy->defaultLimits = opNode->defaultLimits;
    copy->limitsMode = LimitsMode::limits;
    copy->command = opNode->command;
    copy->smashSide = opNode->smashSide;
    op = copy;
  }
  // The first argument fills the scripts in front of the operator and the second those after it.
  auto [preSub, preSup] = sideScripts(before);
  auto [sub, sup] = sideScripts(after);
  auto node = makeNode<ScriptsNode>(spanFromTokenToNode(token, op));
  node->base = op;
  node->sub = sub;
  node->sup = sup;
  node->preSub = preSub;
  node->preSup = preSup;
  return node;
}

NodePtr substackCommand(MathParser& parser, const TexToken& token) {
  parser.skipSpaceTokens();
  // A copy, since it is compared and used after further parser calls.
  const TexToken next = parser.peekToken();
  if (next.isEof()) {
    parser.reportUnexpectedEnd(u"the argument of \\substack", next.span);
    auto node = makeNode<IncompleteNode>(SourceSpan{next.span.start, next.span.start});
    return node;
  }
  if (next.isChar(u"{") && !next.noExpand) {
    // The opening brace is taken here, and bracedBody tells the array parser that the body is in
    // braces.
    parser.takeToken();
    ArrayBodyOptions options;
    options.bracedBody = true;
    options.style = MathStyle::script;
    return parseArrayBody(parser, token, u"\\substack", ArrayKind::substack, options);
  }
  // The token is left in place for the enclosing list, and an error node stands for the command.
  if (isArgumentStopToken(next)) {
    return parser.errorNodeWithDiagnostic(u"missingArgument", u"\\substack needs {\u2026}", token);
  }
  // "\\substack x" becomes an array of one row with one cell.
  NodePtr argument = parser.parseArgument(token);
  auto array = substackArray(spanFromTokenToNode(token, argument));
  ArrayRow row;
  row.cells.push_back(argument);
  array->rows.push_back(std::move(row));
  return array;
}

NodePtr skewCommand(MathParser& parser, const TexToken& token) {
  const std::u16string amountText = trimmed(parser.readRawArgument());
  const double amount = parser.checkDimensionNumber(amountText, token).value_or(0);
  const std::u16string accentName = trimmed(parser.readRawArgument());
  const AccentSpec* spec = lookupAccent(accentName);
  NodePtr base = parser.parseArgument(token);
  // The base is parsed before this test, so an unknown accent still uses up all three arguments
  // and yields the plain base.
  if (!spec)
    return base;
  auto node = makeNode<AccentNode>(spanFromTokenToNode(token, base));
  node->base = base;
  node->accent = spec->accent;
  node->stretchy = spec->stretchy;
  node->under = spec->under;
  node->command = accentName;
  node->skew = amount;
  return node;
}

}  // namespace karvex
