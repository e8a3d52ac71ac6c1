// The sub-formulas of a parsed formula as a tree of entries: the parts a screen reader steps
// through and the math view names by a path of child indexes.
#pragma once

#include <optional>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/parser/math_parser.h"

namespace karvex {

struct MathSemanticsEntry {
  NodePtr node;
  std::vector<MathSemanticsEntry> children;
};

std::vector<MathSemanticsEntry> semanticsEntriesOf(const MathParseResult& result);
// Plain (unbraced) rows are spliced into the list; spaces and breaks give nothing.
std::vector<MathSemanticsEntry> semanticsEntriesOfNodes(const std::vector<NodePtr>& nodes);
std::optional<MathSemanticsEntry> semanticsEntryOfNode(NodePtr node);

}  // namespace karvex
