// The families of the physics table, each adding its entries in table order.
#pragma once

#include "math/packages/macro_table_builder.h"
#include "math/packages/physics_macros.h"

namespace karvex {

void addPhysicsDelimiters(OrderedMacroTable& table);
void addPhysicsVectors(OrderedMacroTable& table);
void addPhysicsOperators(OrderedMacroTable& table);
void addPhysicsQuickText(OrderedMacroTable& table);
void addPhysicsDerivatives(OrderedMacroTable& table);
void addPhysicsBraKet(OrderedMacroTable& table);
void addPhysicsMatrices(OrderedMacroTable& table);

// Small helpers of the family files.
inline Piece tex(std::u16string_view s) {
  return Piece(std::u16string(s));
}
inline void append(Pieces& out, const Pieces& more) {
  out.insert(out.end(), more.begin(), more.end());
}
inline void append(Pieces& out, const std::optional<TokenGroup>& group) {
  if (group)
    out.emplace_back(*group);
}
inline Pieces groupPieces(const std::optional<TokenGroup>& group) {
  Pieces out;
  append(out, group);
  return out;
}

}  // namespace karvex
