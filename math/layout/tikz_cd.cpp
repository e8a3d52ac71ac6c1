// Commutative diagrams: the cells on a padded grid, every arrow a cubic from the edge of its
// source cell to the edge of its target cell with its line style and tips, labels along the
// curves, description labels and crossings cut out of the lines.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "math/layout/diagram_geometry.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"

namespace karvex {

namespace {

// One arrow kept in parts until assemble, because a later arrow that crosses over it can still add
// gaps to its lines.
struct DiagramArrowDrawing {
  const TikzCdArrow* arrow = nullptr;
  std::vector<Polyline> lines;
  std::vector<PathCommandList> tips;  // the head's first
  // Rectangles of the arrow's own description labels, where its lines are left out.
  std::vector<PlaneRect> knockouts;
  std::vector<KnockoutGap> gaps;
};

// Starts as the point (0, 0), so the origin is inside whatever is added.
struct Extent {
  double minX = 0, maxX = 0, minY = 0, maxY = 0;
  void add(double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  }
};

// Treats a nearly horizontal or vertical direction as exactly so: (0.03, -1) becomes (0, -1), and
// a label is not pushed sideways by a slight slant.
double signOrZero(double v) {
  return std::abs(v) < 0.05 ? 0 : (v > 0 ? 1 : -1);
}

// Works in coordinates with y growing downwards and the grid's top left corner at the origin. The
// grid comes first, since arrows start from its positions, then the arrows in their order, then
// assembly. An object serves for one run, because assembly moves the collected items out.
class DiagramLayout {
 public:
  DiagramLayout(MathTypesetter& ts, const TikzCdNode& node, const LayoutStyle& style)
      : ts_(ts),
        node_(node),
        style_(style),
        em_(styleEm(style)),
        x_(ts.face().xHeight() * styleEm(style)),
        axis_(mathConstant(style, "axisHeight")),
        rule_(clampNonNegative(mathConstant(style, "fractionRuleThickness"))) {}

  MathBox run() {
    std::size_t columns = 0;
    for (const auto& row : node_.rows)
      columns = std::max(columns, row.size());
    // Must return before layoutGrid, which reads the first row and column. Arrows between empty
    // cells are still drawn.
    if (node_.rows.empty() || columns == 0 || (node_.arrows.empty() && allCellsEmpty()))
      return emptyBox();
    layoutGrid(columns);
    for (const TikzCdArrow& arrow : node_.arrows)
      layoutArrow(arrow);
    return assemble();
  }

 private:
  // Cells without children or with only spaces, as the parser makes them for "&" alone.
  bool allCellsEmpty() const {
    for (const auto& row : node_.rows) {
      for (const RowPtr& cell : row) {
        if (cell && std::any_of(cell->items.begin(), cell->items.end(), [](const NodePtr& n) {
              return n && !dynamic_cast<const SpaceNode*>(n.get());
            })) {
          return false;
        }
      }
    }
    return true;
  }

  // Sizes each column and row by its largest padded cell, then places column centres and row
  // baselines and moves the cells there. Rows shorter than the widest are filled up with empty
  // boxes.
  void layoutGrid(std::size_t columns) {
    const double rowSep =
        node_.rowSeparation ? dimensionToEm(style_, *node_.rowSeparation) : 1.8 * em_;
    const double colSep =
        node_.columnSeparation ? dimensionToEm(style_, *node_.columnSeparation) : 2.4 * em_;
    const std::size_t rows = node_.rows.size();
    cells_.assign(rows, std::vector<MathBox>(columns, emptyBox()));
    halfWidth_.assign(columns, x_);
    height_.assign(rows, 0.85 * x_);
    depth_.assign(rows, 0.85 * x_);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < node_.rows[r].size(); ++c) {
        if (node_.rows[r][c])
          cells_[r][c] = layoutNodeAsRow(ts_, *node_.rows[r][c], style_);
      }
      for (std::size_t c = 0; c < columns; ++c) {
        const MathBox& cell = cells_[r][c];
        halfWidth_[c] = std::max(halfWidth_[c], cell.width / 2 + x_);
        height_[r] = std::max(height_[r], cell.height + 0.85 * x_);
        depth_[r] = std::max(depth_[r], cell.depth + 0.85 * x_);
      }
    }
    columnX_.assign(columns, halfWidth_[0]);
    // With half widths 1 and 2 and a separation of 2.4, the centres are 1 and 1 + 1 + 2.4 + 2 =
    // 6.4. Measured between origins, the second is 1 + 2.4 = 3.4, whatever the cells' widths.
    for (std::size_t c = 1; c < columns; ++c) {
      columnX_[c] = columnX_[c - 1] + (node_.columnSeparationBetweenOrigins
                                           ? colSep
                                           : halfWidth_[c - 1] + colSep + halfWidth_[c]);
    }
    rowY_.assign(rows, height_[0]);
    for (std::size_t r = 1; r < rows; ++r) {
      rowY_[r] = rowY_[r - 1] +
                 (node_.rowSeparationBetweenOrigins ? rowSep : depth_[r - 1] + rowSep + height_[r]);
    }
    // The bottom right corner is enough, as the extent already holds the origin.
    extent_.add(columnX_.back() + halfWidth_.back(), rowY_.back() + depth_.back());
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        const MathBox& cell = cells_[r][c];
        if (cell.items) {
          const ItemList moved = translateItems(cell, columnX_[c] - cell.width / 2, rowY_[r]);
          cellItems_.insert(cellItems_.end(), moved->begin(), moved->end());
        }
      }
    }
  }

  bool inGrid(int row, int column) const {
    return row >= 0 && column >= 0 && static_cast<std::size_t>(row) < rowY_.size() &&
           static_cast<std::size_t>(column) < columnX_.size();
  }

  // The cell's own box with the same padding as in layoutGrid, not the full column and row, so an
  // arrow reaches closer to a small cell. The indices are not checked here; layoutArrow calls
  // inGrid first.
  PlaneRect cellRect(int row, int column) const {
    const MathBox& cell = cells_[row][column];
    const double x = columnX_[column];
    const double y = rowY_[row];
    return {x - cell.width / 2 - x_, y - cell.height - 0.85 * x_, x + cell.width / 2 + x_,
            y + cell.depth + 0.85 * x_};
  }

  void layoutArrow(const TikzCdArrow& arrow) {
    // An arrow that leaves the grid or ends in its own cell is dropped along with its labels.
    // Equal ends would also give no direction to normalize.
    if (!inGrid(arrow.fromRow, arrow.fromColumn) || !inGrid(arrow.toRow, arrow.toColumn) ||
        (arrow.fromRow == arrow.toRow && arrow.fromColumn == arrow.toColumn)) {
      return;
    }
    // Arrows aim at the math axis of the cells, which lies above the baseline.
    PlanePoint p0{columnX_[arrow.fromColumn], rowY_[arrow.fromRow] - axis_};
    PlanePoint p3{columnX_[arrow.toColumn], rowY_[arrow.toRow] - axis_};
    const PlanePoint d = normalized(p3 - p0);
    const PlanePoint n = normalOf(d);
    // Both ends move by the same vector, so the arrow stays parallel to its unshifted course.
    if (arrow.shift) {
      const double s = dimensionToEm(style_, *arrow.shift);
      p0 = p0 + s * n;
      p3 = p3 + s * n;
    }
    // The bend is in degrees. Both directions lean to the same side n, which makes a single arc:
    // for 30 they are 0.866 d + 0.5 n and -0.866 d + 0.5 n.
    const double theta = arrow.bend * std::numbers::pi / 180;
    const PlanePoint out = std::cos(theta) * d + std::sin(theta) * n;
    const PlanePoint in = -std::cos(theta) * d + std::sin(theta) * n;
    const PlanePoint b = rayExitPoint(p0, out, cellRect(arrow.fromRow, arrow.fromColumn));
    const PlanePoint c = rayExitPoint(p3, in, cellRect(arrow.toRow, arrow.toColumn));
    DiagramArrowPath path;
    path.start = b;
    path.end = c;
    if (theta != 0) {
      const double k = 0.3915 * vectorLength(c - b);
      path.control1 = b + k * out;
      path.control2 = c + k * in;
    } else {
      // Control points at the thirds turn the cubic into a straight line with even parameter, so
      // position 0.5 is its middle.
      path.control1 = b + (1.0 / 3.0) * (c - b);
      path.control2 = b + (2.0 / 3.0) * (c - b);
    }
    DiagramArrowDrawing drawing;
    drawing.arrow = &arrow;
    // Labels come before the line and do not depend on arrow.draw, so an undrawn arrow still shows
    // them. Description labels also fill the knockouts that drawArrow stores.
    for (const TikzCdLabel& label : arrow.labels)
      placeLabel(arrow, label, path, drawing);
    if (arrow.draw)
      drawArrow(arrow, path, std::move(drawing));
  }

  void placeLabel(const TikzCdArrow& arrow, const TikzCdLabel& label, const DiagramArrowPath& path,
                  DiagramArrowDrawing& drawing) {
    const std::optional<MathColor> color = label.color   ? label.color
                                           : arrow.color ? arrow.color
                                                         : style_.color;
    StyleChanges changes;
    // Every placement but center sets the label in script style.
    if (label.placement != DiagramLabelPlacement::center)
      changes.style = MathStyle::script;
    changes.color = color;
    const LayoutStyle labelStyle = copyLayoutStyle(style_, changes);
    const MathBox box =
        annotateBox(label.node ? layoutNodeAsRow(ts_, *label.node, labelStyle) : emptyBox(), color);
    const PlanePoint q = arrowPathPoint(path, label.position);
    const PlanePoint tangent = arrowPathTangent(path, label.position);
    // The tangent turned by a quarter: for an arrow to the right, (1, 0) gives (0, -1), which is
    // above because y grows downwards. A swapped label goes below.
    PlanePoint side{tangent.y, -tangent.x};
    if (label.swapped)
      side = -side;
    // Half the label's size plus a clearance of half an x-height.
    const double hw = box.width / 2 + 0.5 * x_;
    const double hh = (box.height + box.depth) / 2 + 0.5 * x_;
    PlanePoint centre = q;
    switch (label.placement) {
      case DiagramLabelPlacement::auto_:
        // Beside a diagonal arrow the box moves by half its size on both axes, which puts a corner
        // of the padded box on the curve; beside a horizontal one it moves only up or down.
        centre = q + PlanePoint{signOrZero(side.x) * hw, signOrZero(side.y) * hh};
        break;
      case DiagramLabelPlacement::above:
        centre.y -= hh;
        break;
      case DiagramLabelPlacement::below:
        centre.y += hh;
        break;
      case DiagramLabelPlacement::left:
        centre.x -= hw;
        break;
      case DiagramLabelPlacement::right:
        centre.x += hw;
        break;
      case DiagramLabelPlacement::description:
        drawing.knockouts.push_back({centre.x - hw, centre.y - hh, centre.x + hw, centre.y + hh});
        break;
      case DiagramLabelPlacement::center:
        break;
    }
    const double left = centre.x - box.width / 2;
    // Centres the box from top to bottom: with height 0.7 and depth 0.1 the baseline lies 0.3
    // below the centre, leaving 0.4 on either side.
    const double baseline = centre.y + (box.height - box.depth) / 2;
    if (box.items) {
      const ItemList moved = translateItems(box, left, baseline);
      labelItems_.insert(labelItems_.end(), moved->begin(), moved->end());
    }
    extent_.add(left, baseline - box.height);
    extent_.add(left + box.width, baseline + box.depth);
  }

  double equalsHeight() {
    MathFontFace& face = ts_.face();
    const std::uint32_t glyph = faceGlyphId(face, U'=');
    // Glyph 0 means that the font lacks an equals sign, so a fixed share of the em stands in.
    return glyph != 0 ? face.cachedGlyphMetrics(glyph).height * em_ : 0.367 * em_;
  }

  void drawArrow(const TikzCdArrow& arrow, const DiagramArrowPath& path,
                 DiagramArrowDrawing drawing) {
    const double r = (arrow.doubleLine ? 0.3 : 0.25) * em_;
    const double f = (arrow.doubleLine ? 0.3 : 0.19) * em_;
    const double t = rule_;
    // Spaces a double line like the bars of an equals sign, but at least one rule apart. With an
    // equals height of 0.37, axis 0.25 and rule 0.04, the gap is 2 * 0.08 = 0.16, and each line's
    // centre is 0.08 + 0.02 = 0.1 from the curve.
    const double g = std::max(t, 2 * (equalsHeight() - axis_ - t));
    const double off = g / 2 + t / 2;
    const Polyline curve = flattenArrowPath(path);
    // The lines stop short of both ends to leave room for the tips, which are placed at the ends
    // of the full path. If fewer than two points remain, only the tips are drawn.
    const Polyline rest =
        trimPolyline(curve, tipShortening(arrow.tail, arrow.doubleLine, r, f, off, t),
                     tipShortening(arrow.head, arrow.doubleLine, r, f, off, t));
    if (rest.size() >= 2) {
      if (arrow.doubleLine) {
        drawing.lines = {offsetPolyline(rest, off), offsetPolyline(rest, -off)};
      } else {
        drawing.lines = {rest};
      }
    }
    drawing.tips = arrowTipContours(arrow.head, path.end, arrowPathTangent(path, 1),
                                    arrow.doubleLine, r, f, false);
    // The tangent is negated so that the tail faces out of the start of the path.
    for (PathCommandList& contour : arrowTipContours(
             arrow.tail, path.start, -arrowPathTangent(path, 0), arrow.doubleLine, r, f, true)) {
      drawing.tips.push_back(std::move(contour));
    }
    for (const PlanePoint& p : curve) {
      extent_.add(p.x - f, p.y - f);
      extent_.add(p.x + f, p.y + f);
    }
    // Cuts gaps into the arrows laid out so far, so the order of arrows matters. The arrow itself
    // is stored only after this loop and does not cut its own lines. A shallow crossing needs a
    // longer gap, hence the division by the sine; the floor of 0.3 limits the growth to about 3.3
    // times.
    if (arrow.crossingOver) {
      for (DiagramArrowDrawing& earlier : drawings_) {
        for (const Polyline& line : earlier.lines) {
          for (const PolylineCrossing& hit : polylineIntersections(line, curve)) {
            earlier.gaps.push_back({hit.point, (0.75 * x_ + t) / std::max(hit.sine, 0.3)});
          }
        }
      }
    }
    drawings_.push_back(std::move(drawing));
  }

  std::shared_ptr<PathItem> strokedItem(PathCommandList commands, const TikzCdArrow& arrow) {
    auto item = std::make_shared<PathItem>();
    item->commands = std::make_shared<const std::vector<PathSegment>>(std::move(commands));
    item->strokeWidth = rule_;
    item->color = arrow.color ? arrow.color : style_.color;
    // The diagram's source is looked up for the first stroke only, then narrowed to each arrow's
    // span.
    if (!diagramSource_)
      diagramSource_ = sourceOfNode(ts_, node_);
    item->source = diagramSource_->withSpan(arrow.span);
    return item;
  }

  // Emits cells, then arrows, then labels, and moves everything so that the left edge is at 0 and
  // the baseline at y = 0.
  MathBox assemble() {
    std::vector<ItemPtr> items = std::move(cellItems_);
    for (DiagramArrowDrawing& drawing : drawings_) {
      const TikzCdArrow& arrow = *drawing.arrow;
      for (const Polyline& line : drawing.lines) {
        // Lines are cut before they are dashed, so each remaining run gets a dash pattern of its
        // own.
        for (const Polyline& run : splitAtKnockouts(line, drawing.knockouts, drawing.gaps)) {
          PathCommandList commands =
              arrow.line == DiagramLine::dotted   ? dashPolyline(run, rule_, 0.2 * em_)
              : arrow.line == DiagramLine::dashed ? dashPolyline(run, 7 * rule_, 4 * rule_)
                                                  : polylinePath(run);
          if (!commands.empty())
            items.push_back(strokedItem(std::move(commands), arrow));
        }
      }
      for (PathCommandList& tip : drawing.tips)
        items.push_back(strokedItem(std::move(tip), arrow));
    }
    items.insert(items.end(), labelItems_.begin(), labelItems_.end());
    // A single row keeps its own baseline, so it lines up with text around it. Several rows are
    // centred: a last baseline at 3 with depth 1 puts the baseline at 2.
    const double baseline = rowY_.size() == 1 ? rowY_[0] : (rowY_.back() + depth_.back()) / 2;
    MathBox out;
    out.width = extent_.maxX - extent_.minX;
    out.height = baseline - extent_.minY;
    out.depth = extent_.maxY - baseline;
    MathBox placed;
    placed.items = makeItemList(std::move(items));
    out.items = placed.items ? translateItems(placed, -extent_.minX, -baseline) : nullptr;
    return annotateBox(out, style_.color);
  }

  MathTypesetter& ts_;
  const TikzCdNode& node_;
  LayoutStyle style_;
  double em_;
  double x_;     // x-height
  double axis_;  // axis height
  double rule_;  // fraction rule thickness
  std::vector<std::vector<MathBox>> cells_;
  // Half widths, heights and depths include the cell padding; columnX_ holds column centres and
  // rowY_ row baselines.
  std::vector<double> halfWidth_, height_, depth_, columnX_, rowY_;
  Extent extent_;
  std::vector<ItemPtr> cellItems_;
  std::vector<ItemPtr> labelItems_;
  std::vector<DiagramArrowDrawing> drawings_;
  std::optional<ItemSource> diagramSource_;
};

}  // namespace

MathBox layoutCommutativeDiagram(MathTypesetter& ts, const TikzCdNode& node,
                                 const LayoutStyle& style) {
  // The cells are set in uncramped text style whatever style surrounds the diagram.
  const LayoutStyle text = copyLayoutStyle(style, {.style = MathStyle::text, .cramped = false});
  return DiagramLayout(ts, node, text).run();
}

}  // namespace karvex
