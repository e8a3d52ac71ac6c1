// Frames, strikes and notations around a body (\boxed, \colorbox, \cancel, \cancelto,
// \longdiv, \enclose ...) and the paths they draw.
#pragma once

#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

// A rectangle (x, y its top-left corner) and a line in a colour, with a source.
ItemPtr makeRectItem(const ItemSource& source, std::optional<MathColor> color, double x, double y,
                     double width, double height);
ItemPtr makeLineItem(const ItemSource& source, std::optional<MathColor> color, double x1, double y1,
                     double x2, double y2, double thickness, bool dashed = false);

// A symbol, or a row of one child, colour or font node around a single symbol.
bool isSingleSymbol(const MathNode& node);
// A solid shaft and a filled head at (x2, y2).
std::vector<ItemPtr> diagonalArrowItems(const LayoutStyle& style, std::optional<MathColor> color,
                                        const ItemSource& source, double x1, double y1, double x2,
                                        double y2, double thickness);
std::vector<PathSegment> ellipsePath(double cx, double cy, double rx, double ry);
std::vector<PathSegment> roundedRectPath(double top, double width, double height, double radius);

}  // namespace karvex
