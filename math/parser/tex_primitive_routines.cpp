#include "math/parser/primitive_table.h"

namespace karvex {

// The token-level primitives' tables; entries they lack report "unsupportedCommand".
void addTexPrimitiveTables(TexPrimitiveTables& /*tables*/) {}

}  // namespace karvex
