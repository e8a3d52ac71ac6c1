// karvex-expand: expands one formula (the first argument, or standard input)
// and prints its tokens and diagnostics.
#include <iostream>
#include <iterator>
#include <string>

#include "math/front/formula_expansion.h"
#include "math/front/tex_primitive_tables.h"

int main(int argc, char** argv) {
  std::string input;
  if (argc > 1) {
    input = argv[1];
  } else {
    input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  const karvex::FormulaExpansion expansion = karvex::expandFormula(
      karvex::fromUtf8(input), karvex::MathParserOptions(), karvex::texPrimitiveTable());
  std::cout << karvex::formatFormulaExpansion(expansion);
  return 0;
}
