// The node of a kind, told by one type comparison: every node kind is a final class, so no
// walk of the class hierarchy is needed (a dynamic_cast makes one, comparing type names).
#pragma once

#include <cstddef>
#include <cstdint>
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

// How far ahead a walk over a long node list asks for the nodes it reads next: a long
// formula's nodes are far from the cache, and each would stall its first read.
inline constexpr std::size_t kNodesAhead = 8;

// Starts fetching the node's first two cache lines (its kind and first fields).
inline void prefetchNode(const MathNode* node) {
  if (node) {
    __builtin_prefetch(node);
    // As an address: the node may end before its second line.
    __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(node) + 64));
  }
}

}  // namespace karvex
