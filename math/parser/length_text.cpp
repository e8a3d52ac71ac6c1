/*
 * Turns lengths of several origins into one MathLength and holds them within the limits. Text goes
 * through parseLengthText, scanned and register dimensions through lengthFromDimension; neither
 * applies a limit, so the functions that read for the parser pass their result on to checkLength,
 * which clamps and reports. A reader that finds no length returns nothing. arrayStretch stands
 * apart: it reads a bare factor and has a limit of its own.
 */
#include "math/parser/length_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <variant>

#include "math/front/macro_store.h"
#include "math/front/tex_dimension.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

namespace {

// 16383.99999 pt at 10 pt to the em, the scale unitsPerEm uses, so one comparison in em serves for
// any unit.
constexpr double kMaxEm = 1638.399999;

std::optional<LengthUnit> unitNamed(std::u16string_view name) {
  struct Unit {
    const char16_t* name;
    LengthUnit unit;
  };
  static constexpr Unit units[] = {
      {u"pt", LengthUnit::pt},   {u"mm", LengthUnit::mm}, {u"cm", LengthUnit::cm},
      {u"in", LengthUnit::inch}, {u"bp", LengthUnit::bp}, {u"pc", LengthUnit::pc},
      {u"dd", LengthUnit::dd},   {u"cc", LengthUnit::cc}, {u"nd", LengthUnit::nd},
      {u"nc", LengthUnit::nc},   {u"sp", LengthUnit::sp}, {u"px", LengthUnit::px},
      {u"em", LengthUnit::em},   {u"ex", LengthUnit::ex}, {u"mu", LengthUnit::mu},
  };
  for (const Unit& u : units) {
    if (name == u.name)
      return u.unit;
  }
  return std::nullopt;
}

bool isDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool isAsciiLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// How many of the unit fill one em. Units without a case of their own are derived from an em of 10
// pt: a unit of 2 points would give 5.
double unitsPerEm(LengthUnit unit) {
  switch (unit) {
    case LengthUnit::em:
      return 1;
    case LengthUnit::ex:
      return 2.320185614849188;
    case LengthUnit::mu:
      return 18;
    default:
      return 10 / unitToPoints(unit);
  }
}

}  // namespace

std::optional<MathLength> parseLengthText(std::u16string_view text) {
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && handler_support::isBlank(text[i]))
      ++i;
  };
  skipBlanks();
  bool negative = false;
  // Each minus flips the sign, so "--2pt" is positive. A blank ends the run: "- -2pt" then has a
  // minus where the number should start and is no length.
  while (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
    negative ^= text[i] == u'-';
    ++i;
  }
  skipBlanks();
  std::string number;
  bool digits = false;
  while (i < text.size() && isDigit(text[i])) {
    number.push_back(static_cast<char>(text[i++]));
    digits = true;
  }
  // A comma is stored as a point because std::from_chars knows no other decimal sign.
  if (i < text.size() && (text[i] == u'.' || text[i] == u',')) {
    ++i;
    number.push_back('.');
    bool fraction = false;
    while (i < text.size() && isDigit(text[i])) {
      number.push_back(static_cast<char>(text[i++]));
      fraction = true;
    }
    // ".5" needs its digits; "5." does not.
    if (!digits && !fraction)
      return std::nullopt;
    digits = true;
  }
  if (!digits)
    return std::nullopt;
  skipBlanks();
  // The bounds test comes first because it covers both reads after it. Unit names are lower case,
  // so "2PT" passes here but unitNamed finds nothing for it.
  if (i + 2 > text.size() || !isAsciiLetter(text[i]) || !isAsciiLetter(text[i + 1]))
    return std::nullopt;
  const std::optional<LengthUnit> unit = unitNamed(text.substr(i, 2));
  i += 2;
  skipBlanks();
  if (!unit || i != text.size())
    return std::nullopt;
  double value = 0;
  // The buffer holds digits and one point at most, no sign; the sign is applied to the result.
  std::from_chars(number.data(), number.data() + number.size(), value);
  return MathLength{negative ? -value : value, *unit};
}

// Compares in em but clamps in the length's own unit: 20000pt is 2000em, above kMaxEm, and comes
// back as 16383.99999pt. The sign is kept. NaN is returned as it came, since no comparison with a
// limit would hold for it.
MathLength checkLength(MathParser& parser, const MathLength& length, const TexToken* token) {
  const double perEm = unitsPerEm(length.unit);
  const double em = length.value / perEm;
  if (std::isnan(em))
    return length;
  MathLength result = length;
  if (std::fabs(em) > kMaxEm) {
    if (token) {
      parser.reportError(u"dimensionTooLarge",
                         u"Dimension too large for " + token->text +
                             u" (the largest is \\maxdimen, 16383.99999pt)",
                         token->span);
    }
    result.value = std::copysign(kMaxEm, length.value) * perEm;
  }
  const double maxSize = parser.options().maxSize;
  // An infinite or negative maxSize, or one not below kMaxEm, sets no limit here. With maxSize 5,
  // 80pt is 8em and becomes 50pt.
  if (std::isfinite(maxSize) && maxSize >= 0 && maxSize < kMaxEm &&
      std::fabs(result.value / perEm) > maxSize) {
    // Tests the length as it was given, so one already reported as past the largest dimension gets
    // no second message.
    if (token && std::fabs(em) <= kMaxEm) {
      parser.reportWarning(u"dimensionTooLarge",
                           u"Size for " + token->text + u" larger than maxSize (" +
                               lengthNumberText(maxSize) + u"em); clamped",
                           token->span);
    }
    result.value = std::copysign(maxSize, length.value) * perEm;
  }
  return result;
}

MathLength lengthFromDimension(const TexDimension& d) {
  if (d.sourceLength)
    return *d.sourceLength;
  const std::pair<double, LengthUnit> parts[] = {{d.pt, LengthUnit::pt},
                                                 {d.em, LengthUnit::em},
                                                 {d.ex, LengthUnit::ex},
                                                 {d.mu, LengthUnit::mu}};
  MathLength length{0, LengthUnit::pt};
  int nonZero = 0;
  for (const auto& [value, unit] : parts) {
    if (value != 0) {
      ++nonZero;
      length = MathLength{value, unit};
    }
  }
  // Several non-zero parts, such as 5pt plus 1em, have no unit in common, so their total is
  // expressed in em.
  if (nonZero > 1)
    length = MathLength{d.finiteTotal() / kPointsPerEm, LengthUnit::em};
  // std::round takes halves away from zero; huge values have no decimals to round.
  if (std::isfinite(length.value) && std::fabs(length.value) < 1e15)
    length.value = std::round(length.value * 1e5) / 1e5;
  if (length.value == 0)
    length.value = 0;  // no negative zero
  return length;
}

// Reads full glue but keeps its natural size; stretch and shrink are dropped.
std::optional<MathLength> parseLengthArgument(MathParser& parser, const TexToken& token,
                                              bool bracketed) {
  const std::optional<TexGlue> glue = parser.parseGlueArgument(token, true, false, bracketed);
  if (!glue)
    return std::nullopt;
  return checkLength(parser, lengthFromDimension(glue->natural), &token);
}

std::optional<MathLength> parseOptionalStarredLength(MathParser& parser) {
  MacroExpander& expander = parser.expander();
  if (parser.aborted())
    return std::nullopt;
  if (expander.peekRawToken().isChar(u"*"))
    expander.takeRawToken();
  // The bracket is peeked at and left in place, since parseGlueArgument expects to find it. Raw
  // tokens keep a macro after the line break from being expanded here.
  const TexToken next = expander.peekRawToken();
  if (!next.isChar(u"["))
    return std::nullopt;
  return parseLengthArgument(parser, next, true);
}

std::optional<MathLength> parseWidthText(MathParser& parser, std::u16string_view text,
                                         const TexToken& token) {
  const std::optional<MathLength> length = parseLengthText(text);
  if (!length)
    return std::nullopt;
  return checkLength(parser, *length, &token);
}

// Besides a known register this needs a store entry under "v" plus its name. A value that is
// neither a dimension nor glue gives nothing. checkLength gets no token, so clamping is silent.
std::optional<MathLength> registerLength(MathParser& parser, const std::u16string& name) {
  MacroStore& store = parser.macroStore();
  const std::optional<TexRegister> reg = store.findRegister(name);
  if (!reg || !store.lookupRawRegister(u"v" + reg->name))
    return std::nullopt;
  const TexQuantity value = store.registerValue(*reg);
  TexDimension d;
  if (const auto* dimension = std::get_if<TexDimension>(&value)) {
    d = *dimension;
  } else if (const auto* glue = std::get_if<TexGlue>(&value)) {
    d = glue->natural;
  } else {
    return std::nullopt;
  }
  return checkLength(parser, lengthFromDimension(d));
}

// The macro body is joined without expanding it and counts only when the whole trimmed text is one
// finite number.
std::optional<double> arrayStretch(MathParser& parser, const TexToken& beginToken) {
  constexpr double kMaxStretch = 1365.3333325;
  const MacroPtr macro = parser.macroStore().lookupMacro(u"\\arraystretch");
  const auto* text = dynamic_cast<const TextMacro*>(macro.get());
  if (!text)
    return std::nullopt;
  std::u16string joined;
  for (const TexToken& t : macroBodyTokens(*text))
    joined += t.kind == TokenKind::space ? std::u16string(u" ") : t.text;
  const std::u16string number = handler_support::trimmed(joined);
  std::string ascii;
  for (const char16_t c : number) {
    // Checked before the cast to char, which would otherwise cut a wider character down to some
    // ASCII one.
    if (c > 0x7f)
      return std::nullopt;
    ascii.push_back(static_cast<char>(c));
  }
  double value = 0;
  const char* begin = ascii.data();
  const char* end = begin + ascii.size();
  // std::from_chars accepts a leading minus but no plus.
  if (begin != end && *begin == '+')
    ++begin;
  const auto r = std::from_chars(begin, end, value);
  // The end test rejects "1.5x"; the finite test rejects "inf" and "nan", which std::from_chars
  // reads as numbers.
  if (ascii.empty() || r.ec != std::errc() || r.ptr != end || !std::isfinite(value))
    return std::nullopt;
  if (std::fabs(value) <= kMaxStretch)
    return value;
  parser.reportError(u"dimensionTooLarge",
                     u"\\arraystretch too large (the rows would pass \\maxdimen)", beginToken.span);
  return std::copysign(kMaxStretch, value);
}

}  // namespace karvex
