/*
 * Turns fraction, binomial and root commands into FracNode and SqrtNode objects. The prefix
 * handlers pull their arguments from the parser in source order, so options written before the
 * numerator must be read before the shared helper parses the two parts; the remaining fields are
 * then set on the finished node. Infix commands take another path: their two sides arrive already
 * parsed, and the command's name decides bar and delimiters.
 */
#include "math/parser/fraction_commands.h"

#include <unordered_map>

#include "math/front/macro_expander.h"
#include "math/parser/accent_commands.h"
#include "math/parser/delimiter_commands.h"
#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::spanFromTokenToNode;
using handler_support::trimmed;

namespace {

// Only the character after the backslash counts: "\dfrac" gives display and "\tfrac" text, while
// "\frac" and "\binom" have f and b there and leave the style unset.
std::optional<MathStyle> styleOfVariant(const std::u16string& name) {
  // "\dfrac", "\dbinom" / "\tfrac", "\tbinom"
  if (name.size() > 1 && name[1] == u'd')
    return MathStyle::display;
  if (name.size() > 1 && name[1] == u't')
    return MathStyle::text;
  return std::nullopt;
}

// Two separate statements fix the reading order, numerator first. The span runs from the command
// to the denominator, or covers just the command when the denominator is null. Bar, style and
// delimiters are left to the caller.
std::shared_ptr<FracNode> fraction(MathParser& parser, const TexToken& token) {
  NodePtr numerator = parser.parseArgument(token);
  NodePtr denominator = parser.parseArgument(token);
  auto frac = makeNode<FracNode>(spanFromTokenToNode(token, denominator));
  frac->numerator = numerator;
  frac->denominator = denominator;
  return frac;
}

// Empty text and "." both mean no delimiter on that side; other text is normalized first.
std::optional<std::u16string> genfracFence(const std::u16string& text) {
  if (text.empty() || text == u".")
    return std::nullopt;
  return normalizeDelimiter(text);
}

// An absent thickness does not count as zero, so a fraction without a given thickness keeps its
// bar.
bool isZero(const std::optional<MathLength>& thickness) {
  return thickness && thickness->value == 0;
}

}  // namespace

NodePtr fracCommand(MathParser& parser, const TexToken& token) {
  auto frac = fraction(parser, token);
  frac->hasBar = true;
  frac->style = styleOfVariant(token.text);
  return frac;
}

NodePtr binomCommand(MathParser& parser, const TexToken& token) {
  auto frac = fraction(parser, token);
  frac->leftDelimiter = u"(";
  frac->rightDelimiter = u")";
  frac->style = styleOfVariant(token.text);
  return frac;
}

NodePtr cfracCommand(MathParser& parser, const TexToken& token) {
  const std::u16string align = parser.readRawArgument(true);
  std::optional<std::u16string> alignment;
  // Only l and r are stored. An explicit c and an omitted option both leave the alignment unset;
  // any other text is reported, and the fraction is still built without an alignment.
  if (align == u"l" || align == u"r") {
    alignment = align;
  } else if (!align.empty() && align != u"c") {
    parser.reportError(u"invalidAlign", u"\\cfrac alignment must be l, c or r", token.span);
  }
  auto frac = fraction(parser, token);
  frac->hasBar = true;
  frac->style = MathStyle::display;
  frac->continued = true;
  frac->align = alignment;
  return frac;
}

NodePtr genfracCommand(MathParser& parser, const TexToken& token) {
  // The order of reads is the order of the arguments: left, right, thickness, style, then
  // numerator and denominator. Swapping any two would assign the wrong text.
  const std::optional<std::u16string> left = genfracFence(trimmed(parser.readRawArgument()));
  const std::optional<std::u16string> right = genfracFence(trimmed(parser.readRawArgument()));
  const std::u16string thicknessText = trimmed(parser.readRawArgument());
  std::optional<MathLength> thickness;
  if (!thicknessText.empty()) {
    thickness = parseWidthText(parser, thicknessText, token);
    // A thickness that fails to parse is reported only when the parser has not flagged an argument
    // as cut off by the end of input.
    if (!thickness && !parser.argumentHitEnd) {
      parser.reportError(u"invalidSize", u"Invalid bar thickness '" + thicknessText + u"'",
                         token.span);
    }
  }
  const std::u16string styleText = trimmed(parser.readRawArgument());
  std::optional<MathStyle> style;
  if (styleText == u"0")
    style = MathStyle::display;
  else if (styleText == u"1")
    style = MathStyle::text;
  else if (styleText == u"2")
    style = MathStyle::script;
  else if (styleText == u"3")
    style = MathStyle::scriptScript;
  auto frac = fraction(parser, token);
  // A thickness of "0pt" has value 0 and removes the bar; an empty argument leaves the thickness
  // unset and keeps it.
  frac->hasBar = !isZero(thickness);
  frac->barThickness = thickness;
  frac->leftDelimiter = left;
  frac->rightDelimiter = right;
  frac->style = style;
  return frac;
}

NodePtr sqrtCommand(MathParser& parser, const TexToken& token) {
  RowPtr index = parseOptionalMathArgument(parser);
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<SqrtNode>(spanFromTokenToNode(token, body));
  node->body = body;
  node->index = index;
  return node;
}

// Collects the raw tokens up to "\of", wraps them in braces and pushes them back, so that the
// normal argument reader sees the index as one group. For "\root 3 \of x" the first parse reads
// {3} and the second reads x.
NodePtr rootCommand(MathParser& parser, const TexToken& token) {
  TokenList index;
  MacroExpander& expander = parser.expander();
  while (!parser.aborted()) {
    // Peeking first leaves the end token in place. After the error is reported, the tokens
    // gathered so far still become the index.
    const TexToken next = expander.peekRawToken();
    if (next.isEof()) {
      parser.reportUnexpectedEnd(u"\\of", next.span);
      break;
    }
    expander.takeRawToken();
    if (next.isControlSequence() && next.text == u"\\of")
      break;
    index.push_back(next);
  }
  TokenList braced;
  braced.reserve(index.size() + 2);
  braced.push_back(makeToken(TokenKind::character, u"{", token.span));
  braced.insert(braced.end(), index.begin(), index.end());
  braced.push_back(makeToken(TokenKind::character, u"}", token.span));
  if (!parser.aborted())
    expander.pushBackTokens(braced);
  NodePtr indexNode = parser.parseArgument(token);
  NodePtr body = parser.parseArgument(token);
  auto node = makeNode<SqrtNode>(spanFromTokenToNode(token, body));
  node->body = body;
  // The index is stored as a row, so a single node is wrapped in one first.
  node->index = handler_support::rowOf(indexNode);
  return node;
}

// Names are compared with their backslash, so "\over" matches and "over" does not.
bool isInfixName(const std::u16string& name) {
  static const std::unordered_map<std::u16string, int> names = {
      {u"\\over", 0},           {u"\\atop", 0},
      {u"\\choose", 0},         {u"\\brace", 0},
      {u"\\brack", 0},          {u"\\overwithdelims", 0},
      {u"\\atopwithdelims", 0}, {u"\\abovewithdelims", 0},
      {u"\\above", 0}};
  return names.count(name) != 0;
}

// The first chain sets the bar and the second the delimiters. "\atop" matches neither, so its node
// keeps the defaults for both; "\above" with zero thickness loses its bar; the withdelims forms
// take the delimiters saved in the pending infix.
NodePtr buildInfixFraction(const PendingInfix& infix, RowPtr numerator, RowPtr denominator,
                           SourceSpan span) {
  auto frac = makeNode<FracNode>(span);
  frac->numerator = std::move(numerator);
  frac->denominator = std::move(denominator);
  const std::u16string& n = infix.token.text;
  if (n == u"\\over" || n == u"\\overwithdelims") {
    frac->hasBar = true;
  } else if (n == u"\\above" || n == u"\\abovewithdelims") {
    frac->hasBar = !isZero(infix.thickness);
    frac->barThickness = infix.thickness;
  }
  if (n == u"\\choose") {
    frac->leftDelimiter = u"(";
    frac->rightDelimiter = u")";
  } else if (n == u"\\brace") {
    frac->leftDelimiter = u"{";
    frac->rightDelimiter = u"}";
  } else if (n == u"\\brack") {
    frac->leftDelimiter = u"[";
    frac->rightDelimiter = u"]";
  } else if (n == u"\\overwithdelims" || n == u"\\atopwithdelims" || n == u"\\abovewithdelims") {
    frac->leftDelimiter = infix.left;
    frac->rightDelimiter = infix.right;
  }
  return frac;
}

}  // namespace karvex
