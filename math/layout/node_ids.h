// Stable ids of syntax nodes ("sym@3:1", "row@0:0#2") and the provenance of display items.
#pragma once

#include <string>
#include <unordered_map>

#include "math/front/math_node.h"
#include "math/layout/layout_types.h"
#include "math/parser/math_parser.h"

namespace karvex {

class MathTypesetter;

// Node (by identity) to id, built once per parse result by one iterative walk.
struct NodeIdTable {
  std::unordered_map<const MathNode*, std::u16string> ids;
};

// The id of a node of the result's tree; throws std::invalid_argument("node is not part of
// this tree") for any other node.
std::u16string nodeIdInTree(const MathParseResult& result, const MathNode* node);

// The node's span, its lazy id in the typesetter's parse result, no classes, no link, no
// group.
ItemSource sourceOfNode(const MathTypesetter& typesetter, const MathNode& node);

}  // namespace karvex
