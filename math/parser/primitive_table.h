// The built-in primitive table: the expander's vocabulary of TeX and LaTeX primitives and
// built-in text macros, shared by every MacroStore (its "primitives" table).
//
// Structure: the table's names and their build order are fixed in primitive_table.cpp.
// Build steps: the token-level tables (conditionals, counters, lengths, control-sequence
// primitives, register arithmetic), the document-command and environment table and the
// math-character table are copied as they are from TexPrimitiveTables, which
// addTexPrimitiveTables fills (tex_primitive_routines.cpp); then the fourth step's names in
// order: an entry of TexPrimitiveTables::definitions when present, else a routine of this
// module (addDefinitionRoutines), else an entry that reports "unsupportedCommand" when it is
// used. A name of the first three steps that the copied tables lack gets that entry too, so
// the table always holds every name; filling a table fills its entries without touching
// primitive_table.cpp.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "math/front/macro_definition.h"

namespace karvex {

class MacroExpander;

using PrimitiveRoutines = std::unordered_map<std::u16string, PrimitiveMacro::Handler>;

// Built on the first call, then only read.
const MacroTablePtr& primitiveMacroTable();

// The table's names in build order, each once.
const std::vector<std::u16string>& primitiveMacroNames();

// Every registered routine by name (built once).
const PrimitiveRoutines& primitiveRoutines();

// Routines of this module: the \newcommand family, \DeclareMathOperator, paired delimiters,
// expansion control and the table's own routines.
void addDefinitionRoutines(PrimitiveRoutines& routines);

// The built-in tables of the token-level primitives.
struct TexPrimitiveTables {
  MacroMap control;         // conditionals, counters, lengths, control sequences, arithmetic
  MacroMap documents;       // document commands and user environments
  MacroMap mathCharacters;  // \mathchar, \delimiter, \mathaccent, \radical
  MacroMap definitions;     // \def family, \let, \global, \show, document-level primitives
};
void addTexPrimitiveTables(TexPrimitiveTables& tables);

}  // namespace karvex
