/*
 * Parses three command families into nodes: accents, horizontal braces and extensible arrows. Each
 * parser reads its arguments through MathParser in source order, builds a node spanning from the
 * command token to the last argument, and copies the table data or command name into it.
 * Strict-mode reports for an accent in the wrong mode do not stop parsing. The optional bracket
 * reader hands back a row or null, so callers need no other case.
 */
#include "math/parser/accent_commands.h"

#include "math/front/math_source.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::isEmptyRow;
using handler_support::makeNode;
using handler_support::spanFromTokenToNode;

NodePtr parseAccentCommand(MathParser& parser, const TexToken& token, const AccentSpec& spec) {
  const bool text = parser.mode() == Mode::text;
  bool stretchy = spec.stretchy;
  NodePtr base;
  // Only this path may return a TextNode: when the accent and base compose, as they can for \'{e},
  // no AccentNode is built. Otherwise the accent is kept over the text base, unstretched.
  if (text && spec.allowedInText) {
    base = parser.parseTextArgument(token);
    if (auto composed = composeTextAccent(token, base.get(), spec.accent))
      return composed;
    stretchy = false;
  } else {
    if (text) {
      parser.reportByStrictMode(u"mathAccentInText",
                                token.text + u" is a math accent used in text mode", token.span);
    } else if (!spec.allowedInMath) {
      parser.reportByStrictMode(u"textAccentInMath",
                                token.text + u" is a text accent used in math mode", token.span);
    }
    // Reached after a wrong-mode report too, so a math accent in text still gets its argument and
    // node.
    base = parser.parseArgument(token);
  }
  auto node = makeNode<AccentNode>(spanFromTokenToNode(token, base));
  node->base = base;
  node->accent = spec.accent;
  node->stretchy = stretchy;
  node->under = spec.under;
  node->command = token.text;
  return node;
}

NodePtr parseBraceCommand(MathParser& parser, const TexToken& token, const BraceSpec& brace) {
  if (token.text == u"\\overbracket" || token.text == u"\\underbracket") {
    parser.readRawArgument(true);
    parser.readRawArgument(true);
  }
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<BraceNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->brace = brace.brace;
  node->over = brace.over;
  return node;
}

NodePtr parseXArrowCommand(MathParser& parser, const TexToken& token) {
  // The bracket comes first in the source: \xrightarrow[b]{a} puts b below and a above. Empty
  // labels leave their field null.
  RowPtr below = parseOptionalMathArgument(parser);
  NodePtr above = parser.parseArgument(token);
  auto node = makeNode<XArrowNode>(spanFromTokenToNode(token, above));
  node->command = token.text;
  if (!isEmptyRow(above))
    node->above = above;
  if (below && !below->items.empty())
    node->below = below;
  return node;
}

RowPtr parseOptionalMathArgument(MathParser& parser) {
  parser.skipSpaceTokens();
  const TexToken& next = parser.peekToken();
  if (!next.isChar(u"[") || next.noExpand)
    return nullptr;
  const TexToken open = parser.takeToken();
  // Set as the lambda's last step. If it is still false after parseGuarded, the result is not the
  // finished label and gets wrapped in a row below.
  bool ended = false;
  NodePtr result = parser.parseGuarded(open, [&]() -> NodePtr {
    ParseListOptions options;
    options.stopAtBracket = true;
    auto [row, stop] = parser.parseMathList(options);
    auto label = makeNode<RowNode>(SourceSpan{});
    label->items = row->items;
    if (stop.isEof()) {
      parser.reportUnexpectedEnd(u"]", stop.span);
      label->incomplete = true;
      label->span = {open.span.start, static_cast<int>(parser.source().normalizedText.size())};
    } else {
      label->span = {open.span.start, parser.takeToken().span.end};
    }
    ended = true;
    return label;
  });
  if (ended) {
    if (auto row = std::dynamic_pointer_cast<const RowNode>(result))
      return row;
  }
  auto wrapped = makeNode<RowNode>(result->span);
  wrapped->items.push_back(result);
  return wrapped;
}

}  // namespace karvex
