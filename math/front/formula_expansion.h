// Full expansion of one formula into its token stream, as the karvex-expand
// tool prints it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "math/front/macro_definition.h"
#include "math/front/macro_store.h"
#include "math/front/math_diagnostic.h"
#include "math/front/math_parser_options.h"

namespace karvex {

struct FormulaExpansion {
  std::u16string normalizedText;  // the text the spans point into
  TokenList tokens;               // every expanded token before the end of input
  std::vector<MathDiagnostic> diagnostics;
};

// The built-in tables of the store and the known-command test of the
// expander; the parser fills them as it does for a parse.
struct ExpansionTables {
  MacroTablePtr primitives = emptyMacroTable();
  MacroTablePtr packageMacros = emptyMacroTable();
  MacroTablePtr compatibilityTable = emptyMacroTable();
  std::function<bool(MacroStore&, const std::u16string&)> isKnownCommand;
};

// Normalises the source, defines the options' user macros outside every
// group, and takes expanded tokens to the end of the input; a hard-limit
// abort ends the expansion and is recorded as an error diagnostic.
FormulaExpansion expandFormula(std::u16string_view source, const MathParserOptions& options,
                               const ExpansionTables& tables);
FormulaExpansion expandFormula(std::u16string_view source,
                               const MathParserOptions& options = MathParserOptions(),
                               MacroTablePtr primitives = emptyMacroTable());

// One line per token, "<kind> <text as a JSON string> <start> <end>", then
// one line per diagnostic in its text form; UTF-8.
std::string formatFormulaExpansion(const FormulaExpansion& expansion);

std::string toUtf8(std::u16string_view text);
std::u16string fromUtf8(std::string_view text);

}  // namespace karvex
