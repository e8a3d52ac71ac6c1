// Fill commands (\hfill, \dotfill, \hdotsfor, \hrulefill, the arrow and brace fills) as node
// rewrites for a given width per fill: the result is laid out like any other content and the
// given tree stays unchanged.
#pragma once

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

bool isFillCommand(const std::u16string& command);
// The fills of a node: in rows, text groups, colour and font nodes; not inside other
// constructs.
int countFills(const MathNode& node);
// The node with every counted fill replaced by nodes of the width (ems of the style, the one
// it will be laid out in); containers on the way are copied, everything else is shared.
NodePtr expandFillCommand(const NodePtr& node, double width, const LayoutStyle& style);
// The dots of \dotfill and \hdotsfor centred in the width (at most 10,000).
NodePtr dotsFill(const SpaceNode& node, double width);
// The pieces of \upbracefill and \downbracefill, or a stretched brace below 1.8 em.
NodePtr braceFill(const SpaceNode& node, double width);

}  // namespace karvex
