// The always-on extra commands: mathtools, amsmath, extpfeil, nicefrac, xfrac, esvect, commath,
// empheq, tensor and xcolor commands and the upright Greek names, each a macro that expands
// into TeX the parser already reads, with the routines behind the entries that read their own
// arguments.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// The table entries of the later families, each in its own source.
void addDiffcoeffEntries(OrderedMacroTable& table);
void addIntervalEntries(OrderedMacroTable& table);
void addArrowDefinitionEntries(OrderedMacroTable& table);
void addEnvironmentEntries(OrderedMacroTable& table);

// diffcoeff settings: text key to text value.
using DiffcoeffSettings = std::unordered_map<std::u16string, std::u16string>;
// A family's settings with a variant: a fresh map when the formula defined settings for them,
// else the shared built-in one.
std::shared_ptr<const DiffcoeffSettings> diffcoeffSettings(
    MacroStore& store, const std::u16string& family, const std::optional<std::u16string>& variant);
// A spacing value ("3 mu plus 1 mu minus 2 mu") as TeX ("\mskip3mu"), empty for a zero
// space; other TeX passes unchanged.
std::u16string settingToSkip(const std::u16string& value);
// The same through a bounded cache; no value gives the empty text.
std::u16string settingSkip(const std::optional<std::u16string>& value);

// The cell wrapper and alignment of a \newcases column template.
struct CasesColumn {
  enum class Wrap { none, math, text };
  Wrap wrap = Wrap::none;
  std::u16string before;
  std::u16string after;
  char16_t alignment = u'l';
};
CasesColumn parseCasesColumn(std::u16string_view templateText);
// A not-expandable control word and "{" argument "}", every token with the span.
TokenList controlWordWithBraceArg(std::u16string_view word, SourceSpan span,
                                  std::u16string_view argument);
bool isAllSpaceTokens(const TokenList& tokens);
// The tokens without "\hfil", "\hfill" and "\hss", and whether one was there.
std::pair<TokenList, bool> stripFillTokens(const TokenList& tokens);

}  // namespace karvex
