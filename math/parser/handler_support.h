// Small node-building helpers shared by the command handlers of this folder.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "math/front/math_node_classes.h"
#include "math/front/tex_token.h"

namespace karvex::handler_support {

template <typename Node>
std::shared_ptr<Node> makeNode(SourceSpan span) {
  auto node = std::make_shared<Node>();
  node->span = span;
  return node;
}

inline SourceSpan spanFromTokenToNode(const TexToken& token, const NodePtr& node) {
  return node ? mergeSourceSpans(token.span, node->span) : token.span;
}

inline bool isEmptyRow(const NodePtr& node) {
  const auto* row = dynamic_cast<const RowNode*>(node.get());
  return row && row->items.empty();
}

// The node itself when it is a row, else a row holding it with its span.
inline RowPtr rowOf(const NodePtr& node) {
  if (auto row = std::dynamic_pointer_cast<const RowNode>(node))
    return row;
  auto row = makeNode<RowNode>(node ? node->span : SourceSpan{});
  if (node)
    row->items.push_back(node);
  return row;
}

// Sets a value for the guard's lifetime and gives the old one back when it ends, also when
// an abort passes through.
template <typename T>
class ScopedValue {
 public:
  ScopedValue(T& slot, T value) : slot_(slot), saved_(slot) { slot_ = std::move(value); }
  ScopedValue(const ScopedValue&) = delete;
  ScopedValue& operator=(const ScopedValue&) = delete;
  ~ScopedValue() { slot_ = std::move(saved_); }

 private:
  T& slot_;
  T saved_;
};

inline bool isBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

inline std::u16string trimmed(std::u16string_view text) {
  std::size_t b = 0;
  std::size_t e = text.size();
  while (b < e && isBlank(text[b]))
    ++b;
  while (e > b && isBlank(text[e - 1]))
    --e;
  return std::u16string(text.substr(b, e - b));
}

}  // namespace karvex::handler_support
