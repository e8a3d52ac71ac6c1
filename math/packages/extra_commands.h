// The always-on extra commands: mathtools, amsmath, extpfeil, nicefrac, xfrac, esvect, commath,
// empheq, tensor and xcolor commands and the upright Greek names, each a macro that expands
// into TeX the parser already reads, with the routines behind the entries that read their own
// arguments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "math/front/macro_expander.h"
#include "math/front/math_length.h"
#include "math/packages/argument_spec_macro.h"
#include "math/packages/macro_table_builder.h"

namespace karvex {

// The extra commands, built once.
const OrderedMacroTable& extraCommandTable();
// The operator names, the other additions, the upright Greek names, the blackboard aliases
// and the bold definitions that close the always-on table, in that order; built once.
const OrderedMacroTable& alwaysOnAdditionsTable();

// The argument-spec entries of the extra commands (fractions, commath derivatives, laps,
// struts, tensors, boxes).
void addArgumentRoutines(OrderedMacroTable& table);
// The entries of the diffcoeff, interval, arrow-definition and environment commands.
void addPackageRoutines(OrderedMacroTable& table);

// Argument routines (the pieces of one use from its parsed arguments).
Pieces sfracPieces(const MacroArguments& a);
Pieces nicefracPieces(const MacroArguments& a);
Pieces mathmakeboxPieces(const MacroArguments& a);
Pieces aboxedPieces(const MacroArguments& a);
// One index piece per item: every script on an empty base of its own.
Pieces staggerScripts(const TokenList& tokens);

// Half of a width as the shortest decimal text that reads back the same, with ".0" on a whole
// number, and the unit ("1.0em").
std::u16string halfLengthText(const MathLength& length);

// Token routines.
TokenList expandVectorArrow(MacroExpander& expander, const TexToken& command);
TokenList expandBoldDefinition(MacroExpander& expander, const TexToken& command);
TokenList expandUnicodeCharacter(MacroExpander& expander, const TexToken& command);
TokenList expandToggle(MacroExpander& expander, const TexToken& command);
TokenList expandMatchedLeft(MacroExpander& expander, const TexToken& command);

// The code of a "\unicode" argument text: "x3b1", "0x3B1", "U+3B1" or a signed decimal; none
// when it is no number or no Unicode scalar value.
std::optional<char32_t> unicodeCodeOf(std::u16string_view text);

}  // namespace karvex
