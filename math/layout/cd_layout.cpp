/*
 * Lays out commutative diagrams: objects in a grid, joined by labelled horizontal and vertical
 * arrows. The environment layout first normalises the rows so that objects fall in even columns
 * and horizontal arrows in odd ones, then settles column widths and row extents in passes, and
 * finally overlays the boxes centred on the math axis. The passes depend on their order, because
 * arrows are stretched to sizes found from the objects and labels, and may then widen the columns
 * themselves. Single arrows are built by a separate function that is given the length to fill.
 */
#include <algorithm>

#include "math/layout/array_cells.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"

namespace karvex {

namespace {

// The vertical double line "vequals" is not horizontal, and neither is an unknown direction.
bool isHorizontalDirection(const std::u16string& direction) {
  return direction == u"right" || direction == u"left" || direction == u"equals";
}

std::u16string arrowCharacter(const std::u16string& direction) {
  if (direction == u"right")
    return u"\u2192";
  if (direction == u"left")
    return u"\u2190";
  if (direction == u"equals")
    return u"=";
  if (direction == u"up")
    return u"\u2191";
  if (direction == u"down")
    return u"\u2193";
  if (direction == u"vequals")
    return u"\u2016";
  // An unknown direction has no character, and layoutCdArrow answers that with an empty box.
  return {};
}

}  // namespace

bool isVerticalCdArrow(const MathNode& node) {
  const auto* arrow = dynamic_cast<const CdArrowNode*>(&node);
  return arrow && (arrow->direction == u"up" || arrow->direction == u"down" ||
                   arrow->direction == u"vequals");
}

// Wider than isVerticalCdArrow: an arrow with an unknown direction passes here but not there.
bool isNonHorizontalCdArrow(const MathNode& node) {
  const auto* arrow = dynamic_cast<const CdArrowNode*>(&node);
  return arrow && !isHorizontalDirection(arrow->direction);
}

// For a horizontal arrow, length is the width of the body and the labels go above and below. For a
// vertical one it is the height to fill, with labelA to the left of the shaft and labelB to the
// right.
MathBox layoutCdArrow(MathTypesetter& ts, const CdArrowNode& arrow, const LayoutStyle& style,
                      double length) {
  const std::u16string character = arrowCharacter(arrow.direction);
  if (character.empty())
    return emptyBox();
  std::optional<MathBox> above, below;
  if (arrow.labelA)
    above = layoutNodeAsRow(ts, *arrow.labelA, labelStyleAbove(style));
  if (arrow.labelB)
    below = layoutNodeAsRow(ts, *arrow.labelB, subscriptStyle(style));
  const ItemSource source = sourceOfNode(ts, arrow);
  if (isHorizontalDirection(arrow.direction)) {
    const MathBox body = extensibleArrowBody(ts, character, style, source, length);
    return stretchStack(body, above, below, style);
  }
  const double em = styleEm(style);
  const std::uint32_t glyph = faceGlyphId(*style.face, character.front());
  // Glyph 0 means the face lacks the character; the shaft is then empty but the labels are still
  // set. The shaft asks for 0.9 of the length, so a 2.3 em row gets an arrow of about 2.07 em with
  // some air at its ends.
  MathBox shaft =
      glyph ? stretchVertically(ts.stretcher(), glyph, source, 0.9 * length, em) : emptyBox();
  shaft = annotateBox(centerOnAxis(shaft, style), style.color);
  const double axis = mathConstant(style, "axisHeight");
  const double gap = 0.15 * em;
  const auto centred = [&](const MathBox& label) {
    // Puts the label's middle on the axis: with height 0.7, depth 0.3 and axis 0.25 the label is
    // raised by 0.25 - 0.2 = 0.05.
    return raiseBox(label, axis - (label.height - label.depth) / 2);
  };
  std::vector<MathBox> pieces;
  if (above) {
    pieces.push_back(centred(*above));
    pieces.push_back(spaceBox(gap));
  }
  pieces.push_back(shaft);
  if (below) {
    pieces.push_back(spaceBox(gap));
    pieces.push_back(centred(*below));
  }
  MathBox result = packHorizontal(pieces);
  // Pads the side with the smaller label so that the shaft stays in the middle of the box, since
  // the caller centres the whole box in its column. A 1 em label on the left alone gives d = 1.15
  // em, added on the right.
  const double d = (above ? above->width + gap : 0) - (below ? below->width + gap : 0);
  if (d > 0)
    result = packHorizontal({result, spaceBox(d)});
  else if (d < 0)
    result = packHorizontal({spaceBox(-d), result});
  return result;
}

MathBox layoutCdEnvironment(MathTypesetter& ts, const ArrayNode& node, const LayoutStyle& style) {
  // The diagram is set in uncramped text style whatever style surrounds it.
  const LayoutStyle diagram = copyLayoutStyle(style, {.style = MathStyle::text, .cramped = false});
  const double em = styleEm(diagram);

  // Rows of vertical arrows keep only their arrows, two columns apart.
  std::vector<std::vector<NodePtr>> grid;
  for (const ArrayRow& row : node.rows) {
    // One vertical arrow is enough to make the whole row a row of vertical arrows.
    const bool vertical = std::any_of(row.cells.begin(), row.cells.end(),
                                      [](const NodePtr& c) { return c && isVerticalCdArrow(*c); });
    if (!vertical) {
      grid.push_back(row.cells);
      continue;
    }
    std::vector<NodePtr>& slots = grid.emplace_back();
    for (const NodePtr& cell : row.cells) {
      if (!cell || !dynamic_cast<const CdArrowNode*>(cell.get()))
        continue;
      // The empty slot between arrows keeps them in columns 0, 2, 4, under the objects: three
      // arrows become arrow, null, arrow, null, arrow.
      if (!slots.empty())
        slots.push_back(nullptr);
      slots.push_back(cell);
    }
  }
  // Rows may differ in length, so the longest one sets the column count and later loops run only
  // over a row's own slots.
  std::size_t columns = 0;
  for (const auto& slots : grid)
    columns = std::max(columns, slots.size());
  std::vector<double> widths(columns, 0);
  std::vector<std::vector<std::optional<MathBox>>> objects;
  for (const auto& slots : grid) {
    auto& boxes = objects.emplace_back(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (!slots[i] || dynamic_cast<const CdArrowNode*>(slots[i].get()))
        continue;
      boxes[i] = layoutNodeAsRow(ts, *slots[i], diagram);
      widths[i] = std::max(widths[i], boxes[i]->width);
    }
  }
  // Odd columns hold the horizontal arrows. The extra 1 em is clearance that horizontalArrow takes
  // off again, so a column without long labels is 4 em wide around a 3 em arrow.
  for (std::size_t i = 1; i < columns; i += 2)
    widths[i] = std::max(widths[i], 3 * em) + em;
  const LayoutStyle labelA = labelStyleAbove(diagram);
  const LayoutStyle labelB = copyLayoutStyle(labelA, {.cramped = true});
  for (const auto& slots : grid) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
      const auto* arrow = dynamic_cast<const CdArrowNode*>(slots[i].get());
      if (!arrow || !isHorizontalDirection(arrow->direction))
        continue;
      const double wa = arrow->labelA ? layoutNodeAsRow(ts, *arrow->labelA, labelA).width : 0;
      const double wb = arrow->labelB ? layoutNodeAsRow(ts, *arrow->labelB, labelB).width : 0;
      // Leaves the arrow 0.7 em longer than its wider label: a 4 em label asks for a 5.7 em column
      // and so a 4.7 em arrow.
      widths[i] = std::max(widths[i], std::max(wa, wb) + 1.7 * em);
    }
  }
  // Every arrow counts in its row's extent and its column's width, with its labels, so that
  // the box holds all the diagram's ink. A vertical arrow's length is the extent of its row
  // from the objects and horizontal arrows; its width and labels then widen its column.
  const auto isVerticalRow = [](const std::vector<NodePtr>& slots) {
    return std::any_of(slots.begin(), slots.end(),
                       [](const NodePtr& c) { return c && isNonHorizontalCdArrow(*c); });
  };
  // Reads widths by reference at the time of the call, so a horizontal arrow must be laid out
  // again once its column has grown.
  const auto horizontalArrow = [&](const CdArrowNode& arrow, std::size_t column) {
    return layoutCdArrow(ts, arrow, diagram, widths[column] - em);
  };
  std::vector<std::vector<std::optional<MathBox>>> boxes = objects;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    if (!isVerticalRow(grid[r]))
      continue;
    double height = 1.5 * em;
    double depth = 0.8 * em;
    for (std::size_t i = 0; i < grid[r].size(); ++i) {
      // Taken from objects rather than boxes, so that vertical arrows do not feed into the extent
      // that decides their own length.
      std::optional<MathBox> extent = objects[r][i];
      const auto* arrow = dynamic_cast<const CdArrowNode*>(grid[r][i].get());
      if (arrow && !isNonHorizontalCdArrow(*arrow))
        extent = horizontalArrow(*arrow, i);
      if (extent) {
        height = std::max(height, extent->height);
        depth = std::max(depth, extent->depth);
      }
    }
    for (std::size_t i = 0; i < grid[r].size(); ++i) {
      const auto* arrow = dynamic_cast<const CdArrowNode*>(grid[r][i].get());
      if (arrow && isNonHorizontalCdArrow(*arrow)) {
        boxes[r][i] = layoutCdArrow(ts, *arrow, diagram, height + depth);
        widths[i] = std::max(widths[i], boxes[r][i]->width);
      }
    }
  }
  // Final horizontal arrows come after the vertical pass, which may have widened the columns they
  // fill.
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t i = 0; i < grid[r].size(); ++i) {
      const auto* arrow = dynamic_cast<const CdArrowNode*>(grid[r][i].get());
      if (arrow && !isNonHorizontalCdArrow(*arrow)) {
        boxes[r][i] = horizontalArrow(*arrow, i);
        widths[i] = std::max(widths[i], boxes[r][i]->width);
      }
    }
  }
  // Column starts are running sums, valid only once no width changes any more: widths 2, 4, 2 give
  // starts 0, 2, 6 and a total of 8.
  std::vector<double> xs(columns, 0);
  double total = 0;
  for (std::size_t i = 0; i < columns; ++i) {
    xs[i] = total;
    total += widths[i];
  }

  std::vector<BoxPlacement> placements;
  double y = 0;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    const bool vertical = isVerticalRow(grid[r]);
    // Minimum extents keep the rows evenly spaced when their contents are small: 2.3 em for a row
    // of vertical arrows, 1.2 em for a row of objects.
    double height = vertical ? 1.5 * em : 0.84 * em;
    double depth = vertical ? 0.8 * em : 0.36 * em;
    for (const auto& box : boxes[r]) {
      if (box) {
        height = std::max(height, box->height);
        depth = std::max(depth, box->depth);
      }
    }
    y += height;
    for (std::size_t i = 0; i < grid[r].size(); ++i) {
      if (const std::optional<MathBox>& box = boxes[r][i])
        placements.push_back({*box, y, xs[i] + (widths[i] - box->width) / 2});
    }
    y += depth + 0.3 * em;
  }
  // The gap after the last row is not part of the diagram.
  const double content = grid.empty() ? 0 : y - 0.3 * em;
  // Centres the diagram on the axis of the surrounding style: content of 10 with an axis at 0.25
  // gives height 5.25 and depth 4.75. Offsets grow downwards, hence the subtraction below.
  const double offset = content / 2 + mathConstant(style, "axisHeight");
  for (BoxPlacement& placement : placements)
    placement.dy -= offset;
  MathBox box = overlayBoxes(placements, total);
  box.height = offset;
  box.depth = content - offset;
  return annotateBox(box, diagram.color);
}

}  // namespace karvex
