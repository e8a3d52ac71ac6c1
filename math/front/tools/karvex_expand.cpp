// karvex-expand: expands one formula (the argument after the options, or standard input)
// and prints its tokens and diagnostics. With the parser it expands with the macro store a
// parse builds: the primitive table, the enabled package maps and the always-on table.
#include <iostream>

#include "math/front/formula_expansion.h"
#include "math/front/tools/tool_options.h"
#ifdef KARVEX_HAVE_PARSER
#include "math/parser/math_parser.h"
#else
#include "math/front/tex_primitive_tables.h"
#endif

int main(int argc, char** argv) {
  const auto invocation = karvex::tools::parseToolArguments(argc, argv, "karvex-expand");
  if (!invocation)
    return 2;
  const karvex::MathParserOptions& options = invocation->options;
#ifdef KARVEX_HAVE_PARSER
  const karvex::ExpansionTables tables = karvex::parserExpansionTables(options);
#else
  karvex::ExpansionTables tables;
  tables.primitives = karvex::texPrimitiveTable();
#endif
  const karvex::FormulaExpansion expansion =
      karvex::expandFormula(karvex::fromUtf8(invocation->formula), options, tables);
  std::cout << karvex::formatFormulaExpansion(expansion);
  return 0;
}
