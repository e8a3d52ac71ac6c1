// karvex-dump: parses one formula (the argument after the options, else standard input) and
// prints its syntax-tree dump, then each diagnostic on a line of its own, then the equation
// tag when the formula has one. Options: see tool_options.h.

#include <iostream>
#include <string>

#include "math/front/formula_expansion.h"
#include "math/front/node_dump.h"
#include "math/front/tools/tool_options.h"
#ifdef KARVEX_HAVE_PARSER
#include "math/parser/math_parser.h"
#endif

int main(int argc, char** argv) {
  const auto invocation = karvex::tools::parseToolArguments(argc, argv, "karvex-dump");
  if (!invocation)
    return 2;
  const std::u16string formula = karvex::fromUtf8(invocation->formula);
#ifdef KARVEX_HAVE_PARSER
  const karvex::MathParseResult result = karvex::parseMath(formula, invocation->options);
  const std::string utf8 = karvex::toUtf8(
      karvex::formatDumpOutput(*result.root, result.diagnostics, result.equationTag.get()));
  std::cout << utf8;
  if (utf8.empty() || utf8.back() != '\n')
    std::cout << '\n';
  return 0;
#else
  (void)formula;
  std::cerr << "karvex-dump: parser not available\n";
  return 1;
#endif
}
