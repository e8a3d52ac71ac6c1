// The tables of token-level primitives that the built-in primitive table is
// made from. Each is built once per process and only read afterwards.
#pragma once

#include "math/front/macro_definition.h"

namespace karvex {

// Conditionals, counters, lengths and register declarations, register
// arithmetic and the control-sequence primitives.
const MacroMap& controlPrimitiveTable();
// \NewDocumentCommand and its relatives, the environment definers and the
// value tests.
const MacroMap& documentCommandTable();
// \def and its family, \global, \let, \futurelet, \show, \message,
// \errmessage, and the document-level commands (\xspace, \fontsize, ...).
const MacroMap& definitionPrimitives();

// The three tables merged in that order, as one frozen table (what the
// expander runs when no parser is involved, as in karvex-expand).
const MacroTablePtr& texPrimitiveTable();

}  // namespace karvex
