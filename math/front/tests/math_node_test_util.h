// Builders for hand-made syntax trees in tests.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "math/front/math_node_classes.h"

namespace karvex::test {

// fill gets the node while it is still mutable; the const in the return type ends that, so fields
// not set here stay at their defaults.
template <typename T, typename Fill>
std::shared_ptr<const T> make(Fill&& fill) {
  auto node = std::make_shared<T>();
  std::forward<Fill>(fill)(*node);
  return node;
}

// Gives a node with its defaults, such as the bare newline in the dump tests.
template <typename T>
std::shared_ptr<const T> make() {
  return std::make_shared<T>();
}

inline std::shared_ptr<const SymbolNode> sym(std::u16string text, AtomType atom = AtomType::ord) {
  return make<SymbolNode>([&](SymbolNode& n) {
    n.text = std::move(text);
    n.atom = atom;
  });
}

inline RowPtr row(std::vector<NodePtr> items) {
  return make<RowNode>([&](RowNode& n) { n.items = std::move(items); });
}

}  // namespace karvex::test
