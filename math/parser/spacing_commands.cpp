/*
 * Turns spacing, rule and break commands into space, rule and break nodes. Most handlers read
 * their arguments from the parser, fall back to zero when a length cannot be read, and build the
 * result with the small helpers at the top. skipCommand accepts glue and tries fillSpaces before
 * it treats the value as a fixed length. Break commands reduce to a penalty number, which
 * integerText keeps within 32 bits when it comes from the source. Arguments are read in source
 * order, so the sequence of parse calls matters.
 */
#include "math/parser/spacing_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#include "math/parser/handler_support.h"
#include "math/parser/length_text.h"
#include "math/parser/math_parser.h"

namespace karvex {

using handler_support::makeNode;
using handler_support::trimmed;

namespace {

// The amount is empty for named spaces, which are described by their kind alone.
NodePtr spaceNode(SourceSpan span, SpaceKind kind, std::optional<MathLength> amount,
                  std::u16string command) {
  auto node = makeNode<SpaceNode>(span);
  node->kind = kind;
  node->amount = amount;
  node->command = std::move(command);
  return node;
}

NodePtr fixedSpace(const TexToken& token, MathLength amount, std::u16string command) {
  return spaceNode(token.span, SpaceKind::fixed, amount, std::move(command));
}

// As in TeX, a negative penalty favours a break, a positive one discourages it, and 10000 forbids
// it.
NodePtr breakNode(const TexToken& token, int penalty, std::u16string command) {
  auto node = makeNode<BreakNode>(token.span);
  node->penalty = penalty;
  node->command = std::move(command);
  return node;
}

MathLength negated(MathLength length) {
  // Zero is handled apart so that the result is 0 and not the floating-point value -0.
  length.value = length.value == 0 ? 0 : -length.value;
  return length;
}

constexpr MathLength kZero{0, LengthUnit::pt};

// Glue of zero natural size that stretches by a positive infinite amount: 1 to 10 fill
// spaces, "\hfil" for the first order and "\hfill" above it.
NodePtr fillSpaces(const TexToken& token, const TexGlue& glue) {
  // Null tells skipCommand that this is not a pure fill. The negated comparison also turns away a
  // stretch that is not a number.
  if (glue.stretchOrder < 1 || !(glue.stretch > 0) || !isZeroDimension(glue.natural))
    return nullptr;
  // A stretch of 2.4 gives 2 copies, 0.3 rounds to 0 and is raised to 1, and 50 is cut to 10,
  // which bounds the nodes one command can create.
  const double rounded = std::clamp(std::round(glue.stretch), 1.0, 10.0);
  const int copies = static_cast<int>(rounded);
  const std::u16string command = glue.stretchOrder == 1 ? u"\\hfil" : u"\\hfill";
  if (copies == 1)
    return fixedSpace(token, {1, LengthUnit::em}, command);
  std::vector<NodePtr> items;
  for (int i = 0; i < copies; ++i)
    items.push_back(fixedSpace(token, {1, LengthUnit::em}, command));
  return makeRow(std::move(items), token.span);
}

// Parses a whole text as an integer: an optional "-", then digits, saturated to 32 bits.
std::optional<std::int64_t> integerText(std::u16string_view text) {
  bool negative = false;
  if (!text.empty() && text.front() == u'-') {
    negative = true;
    text.remove_prefix(1);
  }
  if (text.empty())
    return std::nullopt;
  // 2147483648, the magnitude of the smallest 32-bit integer and one more than the largest.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9')
      return std::nullopt;
    // Capping after each digit keeps the next multiplication well inside 64 bits, however long the
    // text is.
    magnitude = std::min(kLimit, magnitude * 10 + (c - u'0'));
  }
  // "-9999999999" becomes -2147483648, while 9999999999 becomes 2147483647 on the line below.
  if (negative)
    return -magnitude;
  return std::min(magnitude, kLimit - 1);
}

}  // namespace

// Uses the built-in width unless the register named in the table has been given a value.
NodePtr fixedSpaceCommand(MathParser& parser, const TexToken& token) {
  struct FixedSpace {
    MathLength amount;
    const char16_t* muskip;  // the register that overrides it, if any
  };
  static const std::unordered_map<std::u16string, FixedSpace> spaces = {
      {u"\\,", {{3, LengthUnit::mu}, u"\\thinmuskip"}},
      {u"\\:", {{4, LengthUnit::mu}, u"\\medmuskip"}},
      {u"\\>", {{4, LengthUnit::mu}, u"\\medmuskip"}},
      {u"\\;", {{5, LengthUnit::mu}, u"\\thickmuskip"}},
      {u"\\!", {{-3, LengthUnit::mu}, u"\\thinmuskip"}},
      {u"\\negmedspace", {{-4, LengthUnit::mu}, nullptr}},
      {u"\\negthickspace", {{-5, LengthUnit::mu}, nullptr}},
      {u"\\quad", {{1, LengthUnit::em}, nullptr}},
      {u"\\qquad", {{2, LengthUnit::em}, nullptr}},
      {u"\\enspace", {{0.5, LengthUnit::em}, nullptr}},
      {u"\\enskip", {{0.5, LengthUnit::em}, nullptr}}};
  // at() throws for a name that is not in the table, so a new command for this handler needs an
  // entry above.
  const FixedSpace& space = spaces.at(token.text);
  if (space.muskip) {
    if (std::optional<MathLength> assigned = registerLength(parser, space.muskip)) {
      // "\\!" shares its register with "\\,", so the value is negated: 6mu assigned to
      // "\\thinmuskip" makes it -6mu. The node then carries "\\mskip", as its width is no longer
      // the default of the command.
      return fixedSpace(token, token.text == u"\\!" ? negated(*assigned) : *assigned, u"\\mskip");
    }
  }
  return fixedSpace(token, space.amount, token.text);
}

NodePtr namedSpaceCommand(MathParser&, const TexToken& token) {
  return spaceNode(token.span,
                   token.text == u"\\nobreakspace" ? SpaceKind::nonBreaking : SpaceKind::interword,
                   std::nullopt, token.text);
}

NodePtr interwordSpaceCommand(MathParser&, const TexToken& token) {
  return spaceNode(token.span, SpaceKind::interword, std::nullopt, u"\\ ");
}

NodePtr skipCommand(MathParser& parser, const TexToken& token) {
  const std::u16string& name = token.text;
  // The star is read raw and dropped; it has to go before the glue is parsed.
  if (name == u"\\hspace" && !parser.aborted() && parser.expander().peekRawToken().isChar(u"*"))
    parser.expander().takeRawToken();
  // The two kern commands take a plain dimension; the others may have stretch and shrink.
  const bool acceptsGlue = name != u"\\kern" && name != u"\\mkern";
  const std::optional<TexGlue> glue = parser.parseGlueArgument(token, acceptsGlue);
  if (!glue)
    return fixedSpace(token, kZero, name);
  // Fills are settled before the unit check below, so "0pt plus 1fil" after "\\mskip" is not
  // reported for its unit.
  if (NodePtr fills = fillSpaces(token, *glue))
    return fills;
  const MathLength length = checkLength(parser, lengthFromDimension(glue->natural), &token);
  const bool wantsMu = name == u"\\mskip" || name == u"\\mkern";
  const bool inMu = length.unit == LengthUnit::mu;
  // Reports a mismatch both ways, as in "\\kern 3mu" and "\\mkern 3pt"; "\\hspace" takes either
  // unit. The length is used as read.
  if (name != u"\\hspace" && wantsMu != inMu) {
    parser.reportByStrictMode(
        u"muUnit",
        wantsMu ? name + u" expects mu units" : name + u" does not accept mu units; use \\mkern",
        token.span);
  }
  return fixedSpace(token, length, name);
}

NodePtr fillCommand(MathParser&, const TexToken& token) {
  // These two get zero width; the other fills stand as one em.
  const bool empty = token.text == u"\\hss" || token.text == u"\\hfilneg";
  return fixedSpace(token, {empty ? 0.0 : 1.0, LengthUnit::em}, token.text);
}

NodePtr verticalSpaceCommand(MathParser& parser, const TexToken& token) {
  if (token.text == u"\\vspace" && !parser.aborted() &&
      parser.expander().peekRawToken().isChar(u"*"))
    parser.expander().takeRawToken();
  // Both vertical commands are recorded as "\\vspace", with zero when no length could be read.
  return fixedSpace(token, parseLengthArgument(parser, token).value_or(kZero), u"\\vspace");
}

// Puts the body between a shift and its opposite, so the total width stays that of the body:
// "\\moveleft" by 2pt gives -2pt, body, 2pt.
NodePtr moveCommand(MathParser& parser, const TexToken& token) {
  MathLength length = parseLengthArgument(parser, token).value_or(kZero);
  if (token.text == u"\\moveleft")
    length = negated(length);
  NodePtr body = parser.parseArgument(token);
  const SourceSpan span = handler_support::spanFromTokenToNode(token, body);
  return makeRow({fixedSpace(token, length, u"\\hspace"), body,
                  fixedSpace(token, negated(length), u"\\hspace")},
                 span);
}

NodePtr rootShiftCommand(MathParser& parser, const TexToken& token) {
  const std::u16string text = trimmed(parser.readRawArgument());
  // The argument is a bare number, taken as mu; one that fails the check counts as 0.
  const double amount = parser.checkDimensionNumber(text, token).value_or(0);
  return fixedSpace(token, {amount, LengthUnit::mu}, token.text);
}

NodePtr ruleCommand(MathParser& parser, const TexToken& token) {
  // The optional raise comes first, then width and height. Separate statements fix that order, and
  // a missing raise leaves the shift empty.
  const std::optional<MathLength> raise = parseLengthArgument(parser, token, true);
  const MathLength width = parseLengthArgument(parser, token).value_or(kZero);
  const MathLength height = parseLengthArgument(parser, token).value_or(kZero);
  auto node = makeNode<RuleNode>(token.span);
  node->width = width;
  node->height = height;
  node->shift = raise;
  return node;
}

NodePtr vlineCommand(MathParser&, const TexToken& token) {
  auto node = makeNode<RuleNode>(token.span);
  node->width = {0.4, LengthUnit::pt};
  node->height = {1.2, LengthUnit::em};
  // Lowers the rule by 0.36em, so its 1.2em reach from -0.36em to 0.84em.
  node->shift = MathLength{-0.36, LengthUnit::em};
  return node;
}

NodePtr lineBreakCommand(MathParser& parser, const TexToken& token) {
  static constexpr int kPenalties[] = {0, 51, 151, 301, 10000};
  const std::u16string level = trimmed(parser.readRawArgument(true));
  // A missing or unreadable level counts as 4, and others are clamped: 9 becomes 4 and -1 becomes
  // 0. The index therefore stays within the table.
  const std::int64_t index = std::clamp<std::int64_t>(integerText(level).value_or(4), 0, 4);
  const int penalty = kPenalties[index];
  // "\\linebreak[2]" gives -151 and "\\nolinebreak[2]" gives 151.
  return breakNode(token, token.text == u"\\linebreak" ? -penalty : penalty, token.text);
}

NodePtr fixedBreakCommand(MathParser&, const TexToken& token) {
  const int penalty = token.text == u"\\nobreak" ? 10000 : token.text == u"\\*" ? 700 : 0;
  return breakNode(token, penalty, token.text);
}

// Collects signs and digits token by token, then parses them as a whole. Plus signs are dropped,
// so "+50" reads as 50, while "5-3" is collected in full and rejected.
NodePtr penaltyCommand(MathParser& parser, const TexToken& token) {
  parser.skipSpaceTokens();
  std::u16string digits;
  while (true) {
    const TexToken& next = parser.peekToken();
    if (next.kind != TokenKind::character || next.text.size() != 1)
      break;
    // The character is copied out because next refers to the parser's token, which takeToken moves
    // past.
    const char16_t c = next.text[0];
    if (c != u'-' && c != u'+' && (c < u'0' || c > u'9'))
      break;
    if (c != u'+')
      digits.push_back(c);
    parser.takeToken();
  }
  // integerText saturates to 32 bits, so the cast to int keeps the value.
  if (const std::optional<std::int64_t> value = integerText(digits))
    return breakNode(token, static_cast<int>(*value), u"\\penalty");
  const TexToken& next = parser.peekToken();
  // Running out of input gives an incomplete node; other text in place of a number gives an error
  // node.
  if (next.isEof()) {
    parser.reportUnexpectedEnd(u"a number after \\penalty", next.span);
    return makeNode<IncompleteNode>(token.span);
  }
  return parser.errorNodeWithDiagnostic(u"invalidPenalty", u"\\penalty needs a number", token);
}

}  // namespace karvex
