#include "math/parser/length_text.h"

#include <charconv>
#include <cmath>
#include <string>

#include "math/front/tex_dimension.h"
#include "math/parser/handler_support.h"
#include "math/parser/math_parser.h"

namespace karvex {

namespace {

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
  if (i + 2 > text.size() || !isAsciiLetter(text[i]) || !isAsciiLetter(text[i + 1]))
    return std::nullopt;
  const std::optional<LengthUnit> unit = unitNamed(text.substr(i, 2));
  i += 2;
  skipBlanks();
  if (!unit || i != text.size())
    return std::nullopt;
  double value = 0;
  std::from_chars(number.data(), number.data() + number.size(), value);
  return MathLength{negative ? -value : value, *unit};
}

MathLength checkLength(MathParser& parser, const MathLength& length, const TexToken* token) {
  const double perEm = unitsPerEm(length.unit);
  const double em = length.value / perEm;
  if (std::isnan(em) || std::fabs(em) <= kMaxEm)
    return length;
  if (token) {
    parser.reportError(
        u"dimensionTooLarge",
        u"Dimension too large for " + token->text + u" (the largest is \\maxdimen, 16383.99999pt)",
        token->span);
  }
  return MathLength{std::copysign(kMaxEm, length.value) * perEm, length.unit};
}

}  // namespace karvex
