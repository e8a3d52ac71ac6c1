/*
 * Turns TeX control sequences into the tokens that replace them. The run functions read their
 * operands from the expander, work out a value and hand back a token list, which is empty when the
 * command only has a side effect or finds no usable operand. Text results pass through
 * textToTokens, so digits, units and names come back as single characters that carry a source
 * span. For \csname, readCsName must consume the input through \endcsname before isDefinedName can
 * decide whether the name needs a definition. The number formatting is shared by the dimension and
 * glue texts that \the prints.
 */
#include "math/front/tex_control_sequences.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <charconv>
#include <cmath>
#include <string>

#include "math/front/tex_document_primitives.h"
#include "math/front/tex_number_scanner.h"
#include "math/front/tex_register_access.h"
#include "math/front/tex_register_arithmetic.h"

namespace karvex {

namespace {

bool isSpecialCodePoint(char32_t c) {
  switch (c) {
    case U'{':
    case U'}':
    case U'$':
    case U'&':
    case U'#':
    case U'^':
    case U'_':
    case U'~':
    case U'%':
    case U'\\':
      return true;
    default:
      return false;
  }
}

// Widens byte by byte, which is right for ASCII only; callers pass digits, signs and decimal
// points.
std::u16string ascii(std::string_view s) {
  return std::u16string(s.begin(), s.end());
}

// Order 1 gives "fil", 2 "fill" and 3 "filll"; order 0 is finite and takes the plain unit.
std::u16string stretchUnit(int order, bool mu) {
  if (order > 0)
    return u"fi" + std::u16string(static_cast<std::size_t>(order), u'l');
  return mu ? u"mu" : u"pt";
}

std::u16string mapCase(const std::u16string& text, bool upper) {
  // Case mapping can lengthen text, as when a sharp s becomes "SS", so the buffer has three units
  // for each input unit and a few to spare. If ICU still reports a failure, the text is returned
  // unchanged.
  std::u16string out(text.size() * 3 + 4, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  const auto fn = upper ? u_strToUpper : u_strToLower;
  const int32_t n = fn(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       reinterpret_cast<const UChar*>(text.data()),
                       static_cast<int32_t>(text.size()), "", &status);
  if (U_FAILURE(status))
    return text;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

std::u16string decimalText(std::int64_t n) {
  return ascii(std::to_string(n));
}

TokenList textToTokens(std::u16string_view text, SourceSpan span) {
  TokenList tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = i;
    char32_t c = text[i++];
    // A surrogate pair is joined, and both its units go into one token. A surrogate without its
    // partner becomes a token by itself.
    if (U16_IS_LEAD(c) && i < text.size() && U16_IS_TRAIL(text[i]))
      c = U16_GET_SUPPLEMENTARY(c, text[i++]);
    if (c == U' ') {
      tokens.push_back(makeToken(TokenKind::space, u" ", span));
      continue;
    }
    TexToken t =
        makeToken(TokenKind::character, std::u16string(text.substr(start, i - start)), span);
    t.noExpand = isSpecialCodePoint(c);
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::u16string toRomanLower(std::int64_t n) {
  static constexpr std::pair<int, const char16_t*> kPairs[] = {
      {1000, u"m"}, {900, u"cm"}, {500, u"d"}, {400, u"cd"}, {100, u"c"}, {90, u"xc"}, {50, u"l"},
      {40, u"xl"},  {10, u"x"},   {9, u"ix"},  {5, u"v"},    {4, u"iv"},  {1, u"i"}};
  std::u16string out;
  if (n < 1)
    return out;
  // The cap bounds the output, since each 1000 costs one letter: at most 100 times "m".
  n = std::min<std::int64_t>(n, 100000);
  // Greedy from the largest value down, with the subtractive pairs as entries of their own. 1994
  // takes m (994 left), cm (94), xc (4) and iv, giving "mcmxciv".
  for (const auto& [value, letters] : kPairs) {
    while (n >= value) {
      out += letters;
      n -= value;
    }
  }
  return out;
}

std::optional<std::u16string> readCsName(MacroExpander& expander) {
  std::u16string name = u"\\";
  while (true) {
    const TexToken& next = expander.peekRawToken();
    if (next.isEof())
      return std::nullopt;
    // Tested before expandability, so \endcsname closes the name here whatever isExpandableToken
    // would say of it.
    if (next.isControlSequence() && next.text == u"\\endcsname") {
      expander.takeRawToken();
      return name;
    }
    // The expansion goes back to the input and is read by the next turns, so macros add their text
    // to the name: with \b standing for "c", \csname a\b\endcsname gives "\ac".
    if (expander.isExpandableToken(next)) {
      expander.expandMacroOnce();
      continue;
    }
    TexToken t = expander.takeRawToken();
    // A control sequence that cannot be expanded cannot be part of a name. It is pushed back to be
    // read after the name, which ends as if \endcsname had stood before it.
    if (t.isControlSequence()) {
      if (endsAtSourceEnd(expander, t))
        return std::nullopt;
      expander.reportDiagnostic(MathDiagnostic{u"missingEndcsname", u"Missing \\endcsname inserted",
                                               t.span, Severity::error});
      expander.pushBackToken(std::move(t));
      return name;
    }
    name += t.kind == TokenKind::space ? u" " : t.text;
  }
}

bool isDefinedName(MacroExpander& expander, const std::u16string& name) {
  return expander.store().lookupMacro(name) != nullptr || expander.isKnownCommand(name) ||
         expander.store().findRegister(name).has_value();
}

std::u16string formatTexNumber(double x) {
  // NaN and infinity are dealt with first because to_chars writes no decimal point for them, and
  // the rounding below depends on finding one.
  if (std::isnan(x))
    return u"0.0";
  if (std::isinf(x))
    x = x < 0 ? -16383.99999 : 16383.99999;
  // The exact decimal expansion, then rounding of the magnitude at the fifth
  // decimal with halves going up.
  static constexpr int kExact = 1100;
  // A double has at most 1074 decimals, so 1100 of them are exact, and at most 309 digits before
  // the point, which fit in the extra 400.
  char buffer[kExact + 400];
  const auto r =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::fixed, kExact);
  std::string digits(buffer, r.ptr);
  const std::size_t point = digits.find('.');
  // The sixth decimal alone decides, because the digits are exact and not already rounded. The
  // resize then keeps the point and five decimals.
  const bool roundUp = digits[point + 6] >= '5';
  digits.resize(point + 6);
  if (roundUp) {
    std::size_t i = digits.size();
    // Carries to the left, stepping over the point. 9.999998 is cut to "9.99999", every 9 turns
    // into 0, and the 1 inserted in front makes "10.00000".
    while (true) {
      if (i == 0) {
        digits.insert(digits.begin(), '1');
        break;
      }
      --i;
      if (digits[i] == '.')
        continue;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
    }
  }
  while (digits.back() == '0')
    digits.pop_back();
  if (digits.back() == '.')
    digits += '0';
  // The sign comes last, when the rounded digits are known: -0.000001 has become "0.0" and gets
  // none.
  if (x < 0 && digits != "0.0")
    digits.insert(digits.begin(), '-');
  return ascii(digits);
}

std::u16string dimensionText(const TexDimension& d) {
  return formatTexNumber(d.finiteTotal()) + u"pt";
}

std::u16string glueText(const TexGlue& g, bool mu) {
  std::u16string out = mu ? formatTexNumber(g.natural.mu) + u"mu" : dimensionText(g.natural);
  // Zero stretch or shrink is left out. A natural size of 3pt with stretch 2 of order 1 reads
  // "3.0pt plus 2.0fil".
  if (g.stretch != 0)
    out += u" plus " + formatTexNumber(g.stretch) + stretchUnit(g.stretchOrder, mu);
  if (g.shrink != 0)
    out += u" minus " + formatTexNumber(g.shrink) + stretchUnit(g.shrinkOrder, mu);
  return out;
}

TokenList runCsname(MacroExpander& expander, const TexToken& token) {
  const std::optional<std::u16string> name = readCsName(expander);
  if (!name)
    return {};
  // As in TeX, an unknown name is made to mean \relax, so the token returned below has a meaning.
  if (!isDefinedName(expander, *name)) {
    expander.store().defineMacro(*name, std::make_shared<LetMacro>(makeToken(
                                            TokenKind::controlWord, u"\\relax", token.span)));
  }
  const char16_t c = name->size() == 2 ? (*name)[1] : u'a';
  const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  const TokenKind kind = letter ? TokenKind::controlWord : TokenKind::controlSymbol;
  return {makeToken(kind, *name, token.span)};
}

TokenList runEndcsname(MacroExpander& expander, const TexToken& token) {
  expander.reportDiagnostic(
      MathDiagnostic{u"extraEndcsname", u"Extra \\endcsname", token.span, Severity::error});
  return {};
}

TokenList runThe(MacroExpander& expander, const TexToken& token) {
  if (isUnfinishedOperand(expander))
    return {};
  const TexToken p = expander.peekExpandedToken();
  TexNumberScanner scanner(expander);
  std::optional<TexQuantity> value;
  RegisterKind kind = RegisterKind::count;
  // The kind is kept beside the value because glue alone does not tell skip from muskip. Only a
  // register reference can give muskip here; other scanned glue prints in pt.
  if (auto reg = scanRegisterReference(scanner, p)) {
    value = expander.store().registerValue(*reg);
    kind = reg->kind;
  } else if ((value = scanner.scanInternalQuantity(p))) {
    if (std::holds_alternative<TexDimension>(*value))
      kind = RegisterKind::dimen;
    else if (std::holds_alternative<TexGlue>(*value))
      kind = RegisterKind::skip;
    else if (std::holds_alternative<TokenList>(*value))
      kind = RegisterKind::toks;
  }
  if (!value) {
    expander.reportDiagnostic(MathDiagnostic{
        u"invalidThe",
        u"You can't use " + (p.isEof() ? std::u16string(u"the end") : p.text) + u" after \\the",
        p.span, Severity::error});
    return {};
  }
  // Token lists are returned as they are, keeping their kinds and spans, with no detour through
  // text.
  if (const auto* tokens = std::get_if<TokenList>(&*value))
    return *tokens;
  std::u16string text;
  switch (kind) {
    case RegisterKind::dimen:
      text = dimensionText(toDimension(*value));
      break;
    case RegisterKind::skip:
      text = glueText(toGlue(*value), false);
      break;
    case RegisterKind::muskip:
      text = glueText(toGlue(*value), true);
      break;
    default:
      text = decimalText(quantityToScaledPoints(*value));
  }
  return textToTokens(text, token.span);
}

TokenList runString(MacroExpander& expander, const TexToken& /*token*/) {
  // Taken raw, so the token is not expanded. A control sequence's text includes its backslash, so
  // \string\ab gives the three characters \, a and b.
  const TexToken t = expander.takeRawToken();
  if (t.isEof())
    return {};
  if (t.kind == TokenKind::space)
    return textToTokens(u" ", t.span);
  return textToTokens(t.text, t.span);
}

TokenList runDetokenize(MacroExpander& expander, const TexToken& token) {
  const TokenGroup g = expander.readMacroArgument();
  return textToTokens(tokensToText(g.tokens), token.span);
}

TokenList runUnexpanded(MacroExpander& expander, const TexToken& /*token*/) {
  TokenGroup g = expander.readMacroArgument();
  if (!expander.inEdef())
    return std::move(g.tokens);
  // The mark keeps these tokens from being expanded while \edef builds its body; defineByDef takes
  // it off the names again afterwards.
  for (TexToken& t : g.tokens) {
    if (expander.isExpandableToken(t))
      t.noExpand = true;
  }
  return std::move(g.tokens);
}

TokenList runNumber(MacroExpander& expander, const TexToken& token) {
  TexNumberScanner scanner(expander);
  // A missing number counts as 0 and prints "0"; in \romannumeral the same 0 prints nothing.
  return textToTokens(decimalText(scanner.scanInteger().value_or(0)), token.span);
}

TokenList runRomannumeral(MacroExpander& expander, const TexToken& token) {
  TexNumberScanner scanner(expander);
  return textToTokens(toRomanLower(scanner.scanInteger().value_or(0)), token.span);
}

TokenList changeCharacterCase(MacroExpander& expander, bool upper) {
  TokenGroup g = expander.readMacroArgument();
  for (TexToken& t : g.tokens) {
    // Control sequences keep their names, and characters marked literal, such as those from
    // \string, keep their case.
    if (t.kind == TokenKind::character && !t.noExpand) {
      t.text = mapCase(t.text, upper);
      t.unterminated = false;
    }
  }
  return std::move(g.tokens);
}

TokenList runAfterassignmentCommand(MacroExpander& expander, const TexToken& /*token*/) {
  TexToken t = expander.takeRawToken();
  if (!t.isEof())
    expander.afterAssignmentTokens() = TokenList{std::move(t)};
  return {};
}

TokenList runAftergroup(MacroExpander& expander, const TexToken& /*token*/) {
  expander.takeRawToken();
  return {};
}

TokenList runIgnorespaces(MacroExpander& expander, const TexToken& /*token*/) {
  dropExpandedSpaces(expander);
  return {};
}

}  // namespace karvex
