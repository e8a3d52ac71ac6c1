// karvex-expand: expands one formula (the first argument, or standard input)
// and prints its tokens and diagnostics.
#include <iostream>
#include <iterator>
#include <string>

#include "math/front/formula_expansion.h"

int main(int argc, char** argv) {
  std::string input;
  if (argc > 1) {
    input = argv[1];
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const karvex::FormulaExpansion expansion = karvex::expandFormula(karvex::fromUtf8(input));
  std::cout << karvex::formatFormulaExpansion(expansion);
  return 0;
}
