#include "math/front/tex_primitive_tables.h"
#include "math/parser/math_character_primitives.h"
#include "math/parser/primitive_table.h"

namespace karvex {

// The token-level primitives' tables; entries they lack report "unsupportedCommand".
void addTexPrimitiveTables(TexPrimitiveTables& tables) {
  tables.control = controlPrimitiveTable();
  tables.documents = documentCommandTable();
  tables.mathCharacters = mathCharPrimitives();
  tables.definitions = definitionPrimitives();
}

}  // namespace karvex
