/*
 * Routes each use of \abs, \norm and \eval by looking ahead at raw tokens. The table entries are
 * dispatchers that look for a "[", scan for its "]" and put back what they read, then pass the
 * command to either the sized handler or the physics one. A sized handler turns its optional
 * argument into a size command and returns text and argument pieces wrapped in \mathinner. The
 * table and the \eval bar are function-local statics, built on first use and then shared.
 */
#include "math/packages/sized_delimiters.h"

#include <array>

#include "math/packages/argument_spec_macro.h"
#include "math/packages/physics_macros.h"

namespace karvex {

namespace {

TokenList runPhysicsDefinition(const std::u16string& name, MacroExpander& expander,
                               const TexToken& command) {
  const MacroPtr physics = physicsMacros()->find(name);
  // The cast also yields null for a missing name, so an unknown name or one that is not a
  // primitive gives no tokens.
  if (const auto* primitive = dynamic_cast<const PrimitiveMacro*>(physics.get()))
    return primitive->handler(expander, command);
  return {};
}

// Decimal integer text with an optional sign; none when it is not one or is out of range.
std::optional<int> smallInteger(const std::u16string& text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Empty text and a lone sign both end here as no integer.
  if (i == text.size())
    return std::nullopt;
  int value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9')
      return std::nullopt;
    value = value * 10 + (text[i] - u'0');
    // Stopping above 1000 inside the loop keeps value at 10009 or less, so a text of any length
    // cannot overflow int.
    if (value > 1000)
      return std::nullopt;
  }
  return negative ? -value : value;
}

}  // namespace

bool nextCharIs(MacroExpander& expander, char16_t c) {
  expander.skipRawSpaces();
  const TexToken& next = expander.peekRawToken();
  return next.kind == TokenKind::character && next.text.size() == 1 && next.text[0] == c;
}

bool bracketClosesBeforeBar(MacroExpander& expander) {
  TokenList taken{expander.takeRawToken()};
  int depth = 0;
  bool closes = false;
  while (true) {
    if (expander.peekRawToken().isEof())
      break;
    // The token is stored before it is tested, so the one that ends the scan is pushed back too.
    taken.push_back(expander.takeRawToken());
    const TexToken& t = taken.back();
    if (t.kind != TokenKind::character)
      continue;
    if (t.isChar(u"{"))
      ++depth;
    else if (t.isChar(u"}"))
      --depth;
    // A bar inside braces does not count: "[a{|}b]|c" is sized, while "[f|_0^1)" stops here and
    // goes to physics.
    if (depth == 0 && t.isChar(u"|"))
      break;
    if (depth == 0 && t.isChar(u"]")) {
      closes = true;
      break;
    }
  }
  expander.pushBackTokens(taken);
  return closes;
}

std::optional<std::u16string> sizeCommandFor(const std::optional<TokenGroup>& group,
                                             int defaultCode) {
  int code = defaultCode;
  if (group) {
    const std::optional<int> n = smallInteger(trimWhite(argumentText(group->tokens)));
    if (n && *n >= -1 && *n <= 4)
      code = *n;
  }
  static const std::array<const char16_t*, 4> sizes = {u"\\big", u"\\Big", u"\\bigg", u"\\Bigg"};
  if (code == 0)
    return std::nullopt;
  if (code < 0)
    return std::u16string();
  // Codes 0 and below have returned, so 1 to 4 map to indexes 0 to 3.
  return std::u16string(sizes[code - 1]);
}

MacroPtr sizedPairMacro(std::u16string left, std::u16string right, bool negativeThinSpace) {
  return makeSpecMacro(u"o m", [=](MacroExpander&, const MacroArguments& a) {
    const std::optional<std::u16string> size = sizeCommandFor(argumentGroup(a, 0), -1);
    Pieces out;
    // Code 0 also drops the negative thin space, whatever negativeThinSpace says.
    if (!size) {
      out.emplace_back(u"\\mathinner{" + left + u"{");
      out.emplace_back(*argumentGroup(a, 1));
      out.emplace_back(u"}" + right + u"}");
      return out;
    }
    const std::u16string opener = size->empty() ? u"\\left" : *size + u"l";
    const std::u16string closer = size->empty() ? u"\\right" : *size + u"r";
    out.emplace_back(u"\\mathinner{" + std::u16string(negativeThinSpace ? u"\\!" : u"") + opener +
                     left + u"{");
    out.emplace_back(*argumentGroup(a, 1));
    out.emplace_back(u"}" + closer + right + u"}");
    return out;
  });
}

const MacroPtr& evalBarMacro() {
  static const MacroPtr macro = makeSpecMacro(u"o m", [](MacroExpander&, const MacroArguments& a) {
    std::optional<std::u16string> size = sizeCommandFor(argumentGroup(a, 0), -1);
    // A lone \right would have no matching \left, so the automatic size becomes a fixed \Bigg
    // here.
    if (size && size->empty())
      size = u"\\Bigg";
    Pieces out{Piece(std::u16string(u"\\mathinner{{"))};
    out.emplace_back(*argumentGroup(a, 1));
    out.emplace_back(u"}" + (size ? *size + u"r" : std::u16string()) + u"\\rvert}");
    return out;
  });
  return macro;
}

MacroPtr bracketDispatchMacro(std::u16string name, MacroPtr sized) {
  return std::make_shared<PrimitiveMacro>(
      [name, sized](MacroExpander& expander, const TexToken& command) {
        if (nextCharIs(expander, u'[') && bracketClosesBeforeBar(expander)) {
          // The cast is unchecked: sized must hold a PrimitiveMacro.
          return static_cast<const PrimitiveMacro&>(*sized).handler(expander, command);
        }
        return runPhysicsDefinition(name, expander, command);
      });
}

const OrderedMacroTable& absNormEvalTable() {
  static const OrderedMacroTable table = [] {
    OrderedMacroTable t;
    t.add(u"\\abs", bracketDispatchMacro(u"\\abs", sizedPairMacro(u"\\lvert", u"\\rvert", true)));
    t.add(u"\\norm", bracketDispatchMacro(u"\\norm", sizedPairMacro(u"\\lVert", u"\\rVert", true)));
    t.add(u"\\eval", bracketDispatchMacro(u"\\eval", evalBarMacro()));
    return t;
  }();
  return table;
}

}  // namespace karvex
