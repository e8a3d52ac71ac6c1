/*
 * Turns parsed nodes into a tree of entries by mutual recursion. The list functions walk siblings
 * and splice unbraced rows in place, while the single-node function decides whether a node gives
 * nothing, a leaf, or an entry with children. Child indexes therefore count entries and not parser
 * nodes: x, a space and y give entries 0 and 1.
 */
#include "math/render/output/semantics_entries.h"

namespace karvex {

namespace {

void appendEntries(const std::vector<NodePtr>& nodes, std::vector<MathSemanticsEntry>& out) {
  for (const NodePtr& node : nodes) {
    auto row = dynamic_cast<const RowNode*>(node.get());
    if (row != nullptr && !row->braced) {
      appendEntries(row->items, out);
    } else if (auto entry = semanticsEntryOfNode(node)) {
      out.push_back(std::move(*entry));
    }
  }
}

// Wrappers that stand for their content when it is a single entry.
bool isTransparentWrapper(const MathNode* node) {
  return dynamic_cast<const HtmlNode*>(node) || dynamic_cast<const ClassNode*>(node) ||
         dynamic_cast<const TextGroupNode*>(node) || dynamic_cast<const ColorNode*>(node) ||
         dynamic_cast<const FontNode*>(node) || dynamic_cast<const StyleNode*>(node);
}

}  // namespace

std::vector<MathSemanticsEntry> semanticsEntriesOf(const MathParseResult& result) {
  return result.root ? semanticsEntriesOfNodes(result.root->items)
                     : std::vector<MathSemanticsEntry>{};
}

std::vector<MathSemanticsEntry> semanticsEntriesOfNodes(const std::vector<NodePtr>& nodes) {
  std::vector<MathSemanticsEntry> entries;
  appendEntries(nodes, entries);
  return entries;
}

std::optional<MathSemanticsEntry> semanticsEntryOfNode(NodePtr node) {
  if (!node || dynamic_cast<const SpaceNode*>(node.get()) ||
      dynamic_cast<const NewlineNode*>(node.get()) || dynamic_cast<const BreakNode*>(node.get())) {
    return std::nullopt;
  }
  // A row of one item, braced or not, is peeled off repeatedly, so a symbol inside two nested
  // braces gives the symbol's own leaf entry.
  while (auto row = dynamic_cast<const RowNode*>(node.get())) {
    if (row->items.size() != 1)
      break;
    node = row->items.front();
  }
  if (dynamic_cast<const SymbolNode*>(node.get()) || dynamic_cast<const TextNode*>(node.get())) {
    return MathSemanticsEntry{node, {}};
  }
  if (auto row = dynamic_cast<const RowNode*>(node.get())) {
    if (row->items.empty())
      return std::nullopt;
    return MathSemanticsEntry{node, semanticsEntriesOfNodes(row->items)};
  }
  std::vector<MathSemanticsEntry> children;
  for (const NodePtr& child : node->children()) {
    if (auto entry = semanticsEntryOfNode(child))
      children.push_back(std::move(*entry));
  }
  // The wrapper keeps its own node but takes over its only child's children, which avoids an extra
  // level. A colour around a row of a, + and b gets those three as direct children; around a
  // single symbol it becomes a leaf.
  if (children.size() == 1 && isTransparentWrapper(node.get())) {
    std::vector<MathSemanticsEntry> inner = std::move(children.front().children);
    return MathSemanticsEntry{node, std::move(inner)};
  }
  return MathSemanticsEntry{node, std::move(children)};
}

}  // namespace karvex
