// TeX conditionals: \ifnum, \ifdim, \ifx, \ifcase and their relatives, with
// \else, \or, \fi, \unless and \newif.
//
// The conditional kinds are told by the routine a PrimitiveMacro runs, not by
// the object's address, so a table that wraps these routines in its own
// definitions keeps nesting and \unless working.
#pragma once

#include <memory>
#include <string>

#include "math/front/macro_expander.h"

namespace karvex {

using ConditionalTest = bool (*)(MacroExpander&, const TexToken&);

enum class SkipStop { fi, elseBranch, orBranch, eof };

// A conditional primitive running the test.
std::shared_ptr<PrimitiveMacro> makeConditional(ConditionalTest test);
void enterConditional(MacroExpander& expander, bool result);
SkipStop skipConditionalText(MacroExpander& expander, bool stopAtElse = false,
                             bool stopAtOr = false);
// "<", "=" or ">"; "=" when none is there.
char16_t readRelation(MacroExpander& expander, const TexToken& command);
int categoryCode(const TexToken& token);
bool sameTokenMeaning(MacroExpander& expander, const TexToken& a, const TexToken& b);

// The test of a conditional definition, or null.
ConditionalTest conditionalTestOf(const MacroDefinition* definition);

// The conditional entries (\iftrue ... \newif, \repeat as the \fi routine).
void addConditionalPrimitives(MacroMap& table);

}  // namespace karvex
