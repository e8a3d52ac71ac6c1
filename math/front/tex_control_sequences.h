// Control-sequence primitives: \csname, \the, \string, \number,
// \romannumeral, case changes and their helpers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "math/front/macro_expander.h"
#include "math/front/tex_dimension.h"

namespace karvex {

// One token per code point: a blank gives a space token, the characters
// { } $ & # ^ _ ~ % \ are marked not expandable (taken literally).
TokenList textToTokens(std::u16string_view text, SourceSpan span);
// Lower-case roman numeral; empty below 1, capped at 100000.
std::u16string toRomanLower(std::int64_t n);
std::u16string decimalText(std::int64_t n);

// The name built up to \endcsname, with its backslash; none when the input
// ends first.
std::optional<std::u16string> readCsName(MacroExpander& expander);
bool isDefinedName(MacroExpander& expander, const std::u16string& name);

// Exactly five decimals rounded half away from zero on the exact value,
// trailing zeros dropped but one kept ("2.0"), "-0.0" read as "0.0".
std::u16string formatTexNumber(double x);
std::u16string dimensionText(const TexDimension& d);
std::u16string glueText(const TexGlue& g, bool mu);

TokenList runCsname(MacroExpander& expander, const TexToken& token);
TokenList runEndcsname(MacroExpander& expander, const TexToken& token);
TokenList runThe(MacroExpander& expander, const TexToken& token);
TokenList runString(MacroExpander& expander, const TexToken& token);
TokenList runDetokenize(MacroExpander& expander, const TexToken& token);
TokenList runUnexpanded(MacroExpander& expander, const TexToken& token);
TokenList runNumber(MacroExpander& expander, const TexToken& token);
TokenList runRomannumeral(MacroExpander& expander, const TexToken& token);
TokenList changeCharacterCase(MacroExpander& expander, bool upper);
TokenList runAfterassignmentCommand(MacroExpander& expander, const TexToken& token);
TokenList runAftergroup(MacroExpander& expander, const TexToken& token);
TokenList runIgnorespaces(MacroExpander& expander, const TexToken& token);

}  // namespace karvex
