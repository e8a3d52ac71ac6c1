// The node of a kind, told by one type comparison: every node kind is a final class, so no
// walk of the class hierarchy is needed (a dynamic_cast makes one, comparing type names).
#pragma once

#include <type_traits>
#include <typeinfo>

#include "math/front/math_node.h"

namespace karvex {

// The node as a T; null for a null node or a node of another kind.
template <typename T>
const T* nodeAs(const MathNode* node) {
  static_assert(std::is_final_v<T> && std::is_base_of_v<MathNode, T>);
  return node && typeid(*node) == typeid(T) ? static_cast<const T*>(node) : nullptr;
}

}  // namespace karvex
