// Formulas that grow in one direction, for the benchmarks of long and deep formulas: a sum of
// n subscripted terms, and one construct nested depth times.
#pragma once

#include <string>

namespace karvex {

// x_{1}+x_{2}+...+x_{n}
inline std::u16string termsFormula(int terms) {
  std::u16string tex;
  for (int i = 1; i <= terms; ++i) {
    if (i > 1)
      tex += u'+';
    std::u16string number;
    for (int k = i; k > 0; k /= 10)
      number.insert(number.begin(), static_cast<char16_t>(u'0' + k % 10));
    tex += u"x_{" + number + u'}';
  }
  return tex;
}

enum class Nesting { frac, sqrt, braces, leftRight };

inline const char* nestingName(Nesting kind) {
  switch (kind) {
    case Nesting::frac:
      return "frac";
    case Nesting::sqrt:
      return "sqrt";
    case Nesting::braces:
      return "braces";
    case Nesting::leftRight:
      return "left-right";
  }
  return "";
}

// \frac{1}{1+\frac{1}{1+...x}}, \sqrt{1+\sqrt{1+...x}}, {a+{a+...x}} or
// \left(a+\left(a+...x\right)\right), depth levels deep.
inline std::u16string nestedFormula(Nesting kind, int depth) {
  std::u16string open;
  std::u16string close;
  switch (kind) {
    case Nesting::frac:
      open = u"\\frac{1}{1+";
      close = u"}";
      break;
    case Nesting::sqrt:
      open = u"\\sqrt{1+";
      close = u"}";
      break;
    case Nesting::braces:
      open = u"{a+";
      close = u"}";
      break;
    case Nesting::leftRight:
      open = u"\\left(a+";
      close = u"\\right)";
      break;
  }
  std::u16string tex;
  for (int i = 0; i < depth; ++i)
    tex += open;
  tex += u'x';
  for (int i = 0; i < depth; ++i)
    tex += close;
  return tex;
}

}  // namespace karvex
