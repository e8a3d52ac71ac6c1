// The corpus of typical school formulas shared by the parser and layout benchmarks: quadratic
// formulas, sums, roots, scripts and primes, matrix-like rows and inequalities with text.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace karvex {

inline std::vector<std::u16string> schoolFormulas(int count) {
  const std::vector<std::u16string> letters = {u"x", u"y", u"a", u"b", u"n", u"k", u"t"};
  std::mt19937 random(7);
  const auto pick = [&](const std::vector<std::u16string>& from) {
    return from[random() % from.size()];
  };
  const auto number = [&] { return std::u16string(1, static_cast<char16_t>(u'1' + random() % 9)); };
  std::vector<std::u16string> out;
  for (int i = 0; i < count; ++i) {
    const std::u16string v = pick(letters);
    const std::u16string w = pick(letters);
    switch (i % 6) {
      case 0:  // quadratic formula
        out.push_back(v + u" = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a} + " + number() + u"\\cdot " +
                      w);
        break;
      case 1:  // sums
        out.push_back(u"\\sum_{" + v + u"=1}^{n} " + v + u"^{" + number() +
                      u"} = \\frac{n(n+1)}{2} + \\prod_{i} x_i");
        break;
      case 2:  // roots and fractions
        out.push_back(u"\\sqrt[3]{" + v + u"^3 + " + number() + u"} - \\frac{1}{" + w + u"_1 + " +
                      w + u"_2} \\leq \\alpha");
        break;
      case 3:  // scripts and primes
        out.push_back(u"f'(" + v + u") = " + number() + v + u"^{2} + \\frac{d}{d" + v + u"}" + w +
                      u"_{" + number() + u"} - \\beta^2 + \\gamma");
        break;
      case 4:  // matrix-like rows with & and \\ at top level
        out.push_back(v + u"_{11} & " + v + u"_{12} \\\\ " + w + u"_{21} & " + w + u"_{22} = " +
                      number() + u"\\lambda + \\mu_{0}");
        break;
      default:  // inequalities and text
        out.push_back(u"|" + v + u" - " + number() + u"| < \\varepsilon \\text{ for all } " + w +
                      u" > " + number() + u", \\quad " + w + u"^2 \\neq 0");
        break;
    }
  }
  return out;
}

}  // namespace karvex
