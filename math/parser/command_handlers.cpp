/*
 * Carries out commands that the parser hands over with their token, each returning a node or null
 * when there is nothing to typeset. Null does not mean failure: the command may have set a parser
 * flag, assigned a register or put tokens back for the parser to read next. Arguments come from
 * the same input the parser reads, so they must be read in source order. Limit aborts during
 * register work are caught and recorded on the parser instead of passing through the handler.
 */
#include "math/parser/command_handlers.h"

#include <algorithm>
#include <unordered_map>

#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register_access.h"
#include "math/parser/math_character_primitives.h"
#include "math/parser/math_parser.h"
#include "math/parser/symbol_table.h"

namespace karvex {

namespace {

template <typename Node>
std::shared_ptr<Node> makeNode(SourceSpan span) {
  auto node = std::make_shared<Node>();
  node->span = span;
  return node;
}

// A null node, as an empty argument may give, leaves the span of the command alone.
SourceSpan spanFromTokenToNode(const TexToken& token, const NodePtr& node) {
  return node ? mergeSourceSpans(token.span, node->span) : token.span;
}

NodePtr spaceNode(const TexToken& token, SpaceKind kind, std::optional<MathLength> amount,
                  std::u16string command) {
  auto node = makeNode<SpaceNode>(token.span);
  node->kind = kind;
  node->amount = amount;
  node->command = std::move(command);
  return node;
}

}  // namespace

NodePtr handleInlineMath(MathParser& parser, const TexToken& token) {
  return parser.parseInlineMath(token);
}

NodePtr handleNoNode(MathParser&, const TexToken&) {
  return nullptr;
}

NodePtr handleNoNumber(MathParser& parser, const TexToken&) {
  parser.noNumber = true;
  return nullptr;
}

namespace {

// Assigns through the expander; a limit abort is recorded and nothing is assigned.
void assignRegisterRecorded(MathParser& parser, const TexRegister& reg) {
  try {
    assignRegister(parser.expander(), reg);
  } catch (const MathParseAbort& abort) {
    parser.recordAbort(abort);
  }
}

}  // namespace

// The scanner and the assignment share the expander: for "\count12=5" the scanner takes 12 and the
// assignment goes on right behind it. An unreadable number selects register 0. The outer catch
// covers the scan, as the assignment records its own abort.
NodePtr handleNumberedRegister(MathParser& parser, const TexToken& token) {
  try {
    TexNumberScanner scanner(parser.expander());
    const std::int64_t number = scanner.scanInteger().value_or(0);
    assignRegisterRecorded(parser, registerByNumber(token.text, number));
  } catch (const MathParseAbort& abort) {
    parser.recordAbort(abort);
  }
  return nullptr;
}

// The kind decides: character constants produce output, every other register starts an assignment.
NodePtr executeRegisterCommand(MathParser& parser, const TexToken& token, const TexRegister& reg) {
  if (reg.kind == RegisterKind::mathchardef) {
    std::int64_t code = 0;
    if (reg.defaultValue && std::holds_alternative<std::int64_t>(*reg.defaultValue))
      code = std::get<std::int64_t>(*reg.defaultValue);
    // The tokens go back to the input and are parsed like typed ones, so scripts behind them
    // attach in the usual way.
    parser.expander().pushBackTokens(mathCharTokens(code, token.span));
    return nullptr;
  }
  if (reg.kind == RegisterKind::chardef) {
    std::int64_t code = 0;
    if (reg.defaultValue && std::holds_alternative<std::int64_t>(*reg.defaultValue))
      code = std::get<std::int64_t>(*reg.defaultValue);
    // Values outside the Unicode range give no node and no error.
    if (code < 0 || code > 0x10FFFF)
      return nullptr;
    std::u16string text;
    if (code >= 0x10000) {
      // Characters above U+FFFF need two UTF-16 units. For U+1D400 the offset is 0xD400; its upper
      // bits give 0xD835 and its lower ten bits are 0, giving 0xDC00.
      const std::int64_t c = code - 0x10000;
      text.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      text.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      text.push_back(static_cast<char16_t>(code));
    }
    // In text mode the character is plain text; in math it also needs an atom type, which controls
    // the spacing around it.
    if (parser.mode() == Mode::text) {
      auto node = makeNode<TextNode>(token.span);
      node->text = text;
      return node;
    }
    auto node = makeNode<SymbolNode>(token.span);
    node->atom = atomTypeOfCharacter(text);
    node->text = text;
    return node;
  }
  assignRegisterRecorded(parser, reg);
  return nullptr;
}

// The overlay symbol is stored as the target of an enclosing node, apart from the body it is drawn
// over. The bar of the last case keeps the default atom type of its node.
NodePtr handleOverprint(MathParser& parser, const TexToken& token) {
  NodePtr body = parser.parseArgument(token);
  auto overlay = makeNode<SymbolNode>(token.span);
  if (token.text == u"\\APLnot") {
    overlay->text = std::u16string(u"\u223C");
    overlay->atom = AtomType::rel;
  } else if (token.text == u"\\APLcirc") {
    overlay->text = std::u16string(u"\u2218");
    overlay->atom = AtomType::bin;
  } else {
    overlay->text = std::u16string(u"|");
  }
  auto node = makeNode<EncloseNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->notations = {u"overprint"};
  node->target = overlay;
  node->command = token.text;
  return node;
}

// Builds one cell spanning several columns that holds just a fixed space: "\hdotsfor[2]{3}" gives
// a count of 3 and a space of 2 em. The space carries the command name, which tells it apart from
// ordinary spacing.
NodePtr handleHdotsfor(MathParser& parser, const TexToken& token) {
  const auto trim = [](std::u16string s) {
    const auto first = s.find_first_not_of(u" ");
    if (first == std::u16string::npos)
      return std::u16string();
    return s.substr(first, s.find_last_not_of(u" ") - first + 1);
  };
  const std::u16string spacingText = trim(parser.readRawArgument(true));
  const std::u16string columnsText = trim(parser.readRawArgument());
  // Saved before the spacing is checked, so it still describes the read of the column count.
  const bool hitEnd = parser.argumentHitEnd;
  const double spacing = parser.checkDimensionNumber(spacingText, token).value_or(1.0);
  // Up to eight digits; a longer count is refused like any other unreadable one.
  int count = 0;
  const bool valid = !columnsText.empty() && columnsText.size() < 9 &&
                     std::all_of(columnsText.begin(), columnsText.end(),
                                 [](char16_t c) { return c >= u'0' && c <= u'9'; });
  if (valid) {
    for (char16_t c : columnsText)
      count = count * 10 + (c - u'0');
  }
  // A count of 0 consists of digits but is refused as well. The cell is still built with one
  // column, and no error is added when the argument was cut off by the end of input.
  if (!valid || count <= 0) {
    if (!hitEnd) {
      parser.reportError(u"invalidMulticolumn", u"\\hdotsfor needs a column count", token.span);
    }
    count = 1;
  }
  // The arguments were read as plain text without a span, so the start of the next token marks
  // where they end. That token may come from an expansion and lie further back, hence the maximum
  // with the command's own end.
  const int end = parser.expander().peekRawToken().span.start;
  auto cell =
      makeNode<MultiColumnNode>(SourceSpan{token.span.start, std::max(end, token.span.end)});
  cell->count = count;
  cell->columns = {ColumnSpec{u"c", std::nullopt, std::nullopt, std::nullopt}};
  cell->body =
      spaceNode(token, SpaceKind::fixed, MathLength{spacing, LengthUnit::em}, u"\\hdotsfor");
  return cell;
}

}  // namespace karvex
