/*
 * Builds text ids for syntax nodes from kind, span start and depth, and makes the sources that
 * display items carry. The first nodeIdInTree call on a parse result walks its root and its
 * equation tag and stores the table in the result; later calls only look up. sourceOfNode leaves
 * the id to a LazyNodeId.
 */
#include "math/layout/node_ids.h"

#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "math/layout/math_typesetter.h"

namespace karvex {

namespace {

std::shared_ptr<const NodeIdTable> buildNodeIds(const MathParseResult& result) {
  auto table = std::make_shared<NodeIdTable>();
  std::unordered_map<std::u16string, int> seen;
  std::vector<std::pair<const MathNode*, int>> stack;
  auto walk = [&](const MathNode* start) {
    stack.push_back({start, 0});
    while (!stack.empty()) {
      const auto [node, depth] = stack.back();
      stack.pop_back();
      std::u16string id(node->kindName());
      id += u'@';
      for (char c : std::to_string(node->span.start))
        id += char16_t(c);
      id += u':';
      for (char c : std::to_string(depth))
        id += char16_t(c);
      // Nodes alike in kind, start and depth are numbered in walk order: the second gets "#2", the
      // first no suffix. The count runs on from the root into the equation tag, so changing the
      // order of the walk changes ids.
      const int n = ++seen[id];
      if (n > 1) {
        id += u'#';
        for (char c : std::to_string(n))
          id += char16_t(c);
      }
      table->ids.try_emplace(node, std::move(id));
      // An array's cells first, then the tags of its rows.
      std::vector<const MathNode*> children;
      if (const auto* array = dynamic_cast<const ArrayNode*>(node)) {
        for (const ArrayRow& row : array->rows) {
          for (const NodePtr& cell : row.cells) {
            if (cell)
              children.push_back(cell.get());
          }
        }
        for (const ArrayRow& row : array->rows) {
          if (row.tag)
            children.push_back(row.tag.get());
        }
      } else {
        for (const NamedChild& child : node->namedChildren()) {
          if (child.node)
            children.push_back(child.node.get());
        }
      }
      // Pushed in reverse, so that the stack hands the children back first to last.
      for (auto it = children.rbegin(); it != children.rend(); ++it) {
        stack.push_back({*it, depth + 1});
      }
    }
  };
  if (result.root)
    walk(result.root.get());
  if (result.equationTag)
    walk(result.equationTag.get());
  return table;
}

}  // namespace

std::u16string nodeIdInTree(const MathParseResult& result, const MathNode* node) {
  // The table is keyed by node address, so it fits this result's own nodes only, not equal copies.
  if (!result.nodeIdTable) {
    result.nodeIdTable = buildNodeIds(result);
  }
  const auto it = result.nodeIdTable->ids.find(node);
  if (it == result.nodeIdTable->ids.end()) {
    throw std::invalid_argument("node is not part of this tree");
  }
  return it->second;
}

ItemSource sourceOfNode(const MathTypesetter& typesetter, const MathNode& node) {
  ItemSource source;
  source.span = node.span;
  source.nodeId = LazyNodeId(typesetter.parseResultPtr(), &node);
  return source;
}

}  // namespace karvex
