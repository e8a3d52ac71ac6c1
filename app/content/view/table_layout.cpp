/*
 * Sizes, places and paints a table whose cells are child boxes, and counts how many guarded size
 * queries are running. Column widths come first: each column gets a minimum and an ideal width
 * from its cells, and the ideals are then stretched or shrunk to the constraints. Row heights
 * follow from those widths, since a cell's height is measured at the width of the columns it
 * covers. The free functions reach the cells only through a measuring interface or callback, so
 * real layout, dry layout and intrinsic queries share them. Real layout stores offsets and a slot
 * map, which painting reads later, so painting draws nothing until a layout has filled them.
 */
#include "app/content/view/table_layout.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace velmark {

namespace {

// Shared by all guard boxes, and nested queries add up. TableLayoutBox::naturalWidth reads it
// through depth() to choose how it measures a cell.
int intrinsicsDepthCounter = 0;

// Counts one guarded query for as long as it runs, also when it throws.
class DepthScope {
 public:
  DepthScope() { ++intrinsicsDepthCounter; }
  ~DepthScope() { --intrinsicsDepthCounter; }
  // A copy would decrement the counter a second time without having incremented it, so copying is
  // ruled out.
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

// Serves twice: as the floor for a column's ideal width and as the whole minimum width of a scroll
// column.
constexpr double kScrollMinimum = 50;

// Adds the half-open range from..to-1, and gives 0 when it is empty. Indices are not checked, so
// callers clamp the end of a span to the grid first.
double sum(const std::vector<double>& v, int from, int to) {
  double s = 0;
  for (int i = from; i < to; ++i) {
    s += v[static_cast<std::size_t>(i)];
  }
  return s;
}

}  // namespace

int IntrinsicsGuardBox::depth() {
  return intrinsicsDepthCounter;
}

QSizeF IntrinsicsGuardBox::computeDryLayout(const BoxConstraints& c) {
  // The scope lives until the return expression has been evaluated, so the count stays raised
  // while the child is being measured. The four intrinsic queries below rely on the same thing.
  const DepthScope scope;
  return SingleChildBox::computeDryLayout(c);
}

double IntrinsicsGuardBox::computeMinIntrinsicWidth(double h) {
  const DepthScope scope;
  return SingleChildBox::computeMinIntrinsicWidth(h);
}

double IntrinsicsGuardBox::computeMaxIntrinsicWidth(double h) {
  const DepthScope scope;
  return SingleChildBox::computeMaxIntrinsicWidth(h);
}

double IntrinsicsGuardBox::computeMinIntrinsicHeight(double w) {
  const DepthScope scope;
  return SingleChildBox::computeMinIntrinsicHeight(w);
}

double IntrinsicsGuardBox::computeMaxIntrinsicHeight(double w) {
  const DepthScope scope;
  return SingleChildBox::computeMaxIntrinsicHeight(w);
}

// Column widths

double policyMaxWidth(const ColumnWidthPolicy&, const std::vector<int>& cells, double width,
                      TableCellMeasure& measure) {
  // The available width wins over the floor: a largest natural width of 30 gives 50 when 400 is
  // available, but 40 when only 40 is. The loop can stop once a cell reaches the available width,
  // because the result is then that width whatever the other cells need.
  double largest = 0;
  for (const int cell : cells) {
    largest = std::max(largest, measure.naturalWidth(cell));
    if (largest >= width) {
      break;
    }
  }
  return std::min(width, std::max(kScrollMinimum, largest));
}

// A scroll column takes the fixed minimum without measuring any cell. Otherwise the widest cell
// minimum counts, capped at an equal share of the width: with 300 for 3 columns, a cell needing
// 140 yields 100. An unbounded width sets no cap, and a column count of 0 is treated as 1 to avoid
// dividing by zero.
double policyMinWidth(const ColumnWidthPolicy& policy, const std::vector<int>& cells, double width,
                      TableCellMeasure& measure) {
  if (policy.kind == ColumnWidthPolicy::Kind::scroll) {
    return kScrollMinimum;
  }
  const double limit = std::isfinite(width) ? width / std::max(1, policy.columnCount) : kInfinity;
  double largest = 0;
  for (const int cell : cells) {
    largest = std::max(largest, measure.minimumWidth(cell));
    if (largest >= limit) {
      break;
    }
  }
  return std::min(limit, largest);
}

// Cells of span 1 settle their columns first, and wider cells then add only what those columns
// lack together. The indices handed to the measure are positions in grid.cells.
ColumnIntrinsics computeColumnIntrinsics(const TableGrid& grid, const ColumnWidthPolicy& policy,
                                         double width, TableCellMeasure& measure) {
  const auto columns = static_cast<std::size_t>(grid.columns);
  std::vector<std::vector<int>> perColumn(columns);
  std::vector<int> spanning;
  for (std::size_t i = 0; i < grid.cells->size(); ++i) {
    const TableCellPlacement& p = (*grid.cells)[i];
    // Cells that start beyond the last column take no part; one that starts inside but runs over
    // the edge is cut off further down.
    if (p.column >= grid.columns) {
      continue;
    }
    if (p.columnSpan == 1) {
      perColumn[static_cast<std::size_t>(p.column)].push_back(static_cast<int>(i));
    } else {
      spanning.push_back(static_cast<int>(i));
    }
  }
  ColumnIntrinsics out;
  out.minimum.resize(columns);
  out.ideal.resize(columns);
  for (std::size_t j = 0; j < columns; ++j) {
    out.ideal[j] = policyMaxWidth(policy, perColumn[j], width, measure);
    out.minimum[j] = policyMinWidth(policy, perColumn[j], width, measure);
  }
  // Narrow spans go first, so a wider one sees columns they have already widened and adds less.
  // The stable sort keeps cell order among equal spans, which makes the result repeatable.
  std::stable_sort(spanning.begin(), spanning.end(), [&](int a, int b) {
    return (*grid.cells)[static_cast<std::size_t>(a)].columnSpan <
           (*grid.cells)[static_cast<std::size_t>(b)].columnSpan;
  });
  for (const int cell : spanning) {
    const TableCellPlacement& p = (*grid.cells)[static_cast<std::size_t>(cell)];
    const int k0 = p.column;
    const int k1 = std::min(k0 + p.columnSpan, grid.columns);
    const double n = k1 - k0;
    const double f = policyMaxWidth(policy, {cell}, width, measure);
    const double s = sum(out.ideal, k0, k1);
    // The shortfall is split equally over the covered columns: with ideals of 50 and 70, a cell
    // wanting 180 lacks 60, so they become 80 and 100.
    if (f > s) {
      for (int k = k0; k < k1; ++k) {
        out.ideal[static_cast<std::size_t>(k)] += (f - s) / n;
      }
    }
    const double o = policyMinWidth(policy, {cell}, width, measure);
    const double t = sum(out.minimum, k0, k1);
    if (o > t) {
      for (int k = k0; k < k1; ++k) {
        out.minimum[static_cast<std::size_t>(k)] += (o - t) / n;
      }
    }
  }
  for (std::size_t j = 0; j < columns; ++j) {
    // Ideals are capped by the width but a scroll minimum is not: at width 30 the ideal is 30 and
    // the minimum 50. Raising the ideal keeps the shrinking in computeColumnWidths from starting
    // below a minimum.
    out.ideal[j] = std::max(out.ideal[j], out.minimum[j]);
  }
  return out;
}

std::vector<double> computeColumnWidths(const TableGrid& grid, const ColumnWidthPolicy& policy,
                                        const BoxConstraints& constraints,
                                        TableCellMeasure& measure) {
  const double maxWidth = constraints.maxWidth;
  ColumnIntrinsics in = computeColumnIntrinsics(grid, policy, maxWidth, measure);
  std::vector<double>& widths = in.ideal;
  double total = std::accumulate(widths.begin(), widths.end(), 0.0);
  // Spare room is shared equally, not in proportion: ideals of 50 and 70 with a minimum width of
  // 200 become 90 and 110.
  if (total < constraints.minWidth && grid.columns > 0) {
    const double add = (constraints.minWidth - total) / grid.columns;
    for (double& w : widths) {
      w += add;
    }
    total = constraints.minWidth;
  }
  // An unbounded maximum width leaves here, so the loop below works with a finite deficit.
  if (total <= maxWidth) {
    return widths;
  }
  double deficit = total - maxWidth;
  int available = grid.columns;
  // Each pass asks the same cut of every column that can still give. Columns that cannot afford it
  // drop to their minimum, and the rest share what is left in the next pass. Widths 200, 100, 60
  // with minimums 50, 80, 50 and a maximum of 300: the first pass cuts by 20 and gives 180, 80,
  // 50, the second takes the last 10 from the first column. The tolerance stops passes over
  // rounding residue. Once all columns are at their minimum the loop ends, and the total may still
  // exceed the maximum.
  while (deficit > 1e-10 && available > 0) {
    const double delta = deficit / available;
    int reduced = 0;
    for (std::size_t j = 0; j < widths.size(); ++j) {
      const double give = widths[j] - in.minimum[j];
      if (give <= 0) {
        continue;
      }
      if (delta < give) {
        widths[j] -= delta;
        deficit -= delta;
        ++reduced;
      } else {
        widths[j] = in.minimum[j];
        deficit -= give;
      }
    }
    available = reduced;
  }
  return widths;
}

// Calls the measure once for each cell that starts inside the grid, which matters because
// performLayout passes one that lays the cell out. Rows without cells keep height 0.
std::vector<double> computeRowHeights(
    const TableGrid& grid, const std::vector<double>& widths,
    const std::function<double(int cell, double width)>& measure) {
  std::vector<double> heights(static_cast<std::size_t>(grid.rows), 0.0);
  std::vector<std::pair<int, double>> spanning;
  for (std::size_t i = 0; i < grid.cells->size(); ++i) {
    const TableCellPlacement& p = (*grid.cells)[i];
    if (p.row >= grid.rows || p.column >= grid.columns) {
      continue;
    }
    const double w = sum(widths, p.column, std::min(p.column + p.columnSpan, grid.columns));
    const double h = measure(static_cast<int>(i), w);
    if (p.rowSpan == 1) {
      double& row = heights[static_cast<std::size_t>(p.row)];
      row = std::max(row, h);
    } else {
      // The measured height is kept with the index, so the second stage need not measure the cell
      // again.
      spanning.emplace_back(static_cast<int>(i), h);
    }
  }
  std::stable_sort(spanning.begin(), spanning.end(), [&](const auto& a, const auto& b) {
    return (*grid.cells)[static_cast<std::size_t>(a.first)].rowSpan <
           (*grid.cells)[static_cast<std::size_t>(b.first)].rowSpan;
  });
  for (const auto& [cell, h] : spanning) {
    const TableCellPlacement& p = (*grid.cells)[static_cast<std::size_t>(cell)];
    const int r1 = std::min(p.row + p.rowSpan, grid.rows);
    const double s = sum(heights, p.row, r1);
    // Rows of 20 and 30 under a spanning cell 70 high lack 20, so they grow to 30 and 40.
    if (h > s) {
      for (int r = p.row; r < r1; ++r) {
        heights[static_cast<std::size_t>(r)] += (h - s) / (r1 - p.row);
      }
    }
  }
  return heights;
}

// TableLayoutBox

TableLayoutBox::TableLayoutBox(TableStyle style, std::vector<BoxPtr> cells,
                               std::vector<TableCellPlacement> placements)
    : style_(std::move(style)), cells_(std::move(cells)), placements_(std::move(placements)) {
  // Makes one index valid for both vectors: surplus placements are dropped and missing ones are
  // default-constructed.
  placements_.resize(cells_.size());
  for (BoxPtr& cell : cells_) {
    // The pointer is dereferenced without a test, so no cell may be null.
    adopt(*cell);
  }
}

double TableLayoutBox::naturalWidth(int cell) {
  Box& box = *cells_[static_cast<std::size_t>(cell)];
  // Outside a guarded query the cell is really laid out, which changes its size; performLayout
  // lays it out again at its final width. Within a guarded query only the intrinsic width is asked
  // for.
  if (IntrinsicsGuardBox::depth() < 1) {
    box.layout(BoxConstraints{});
    return box.size().width();
  }
  return box.maxIntrinsicWidth(kInfinity);
}

double TableLayoutBox::minimumWidth(int cell) {
  return cells_[static_cast<std::size_t>(cell)]->minIntrinsicWidth(kInfinity);
}

// The order is fixed: column widths, then cell layout at those widths, then row offsets, then cell
// positions, which need both the offsets and the cells' final sizes. Old results are cleared
// first, so an empty table leaves none behind for painting.
QSizeF TableLayoutBox::performLayout(const BoxConstraints& c) {
  columnWidths_.clear();
  columnOffsets_.clear();
  rowOffsets_.clear();
  cellGrid_.clear();
  if (style_.rows == 0 || style_.columns == 0) {
    // Even without a grid the cells are laid out, at zero size, so none keeps a size or offset
    // from an earlier layout.
    for (BoxPtr& cell : cells_) {
      cell->layout(BoxConstraints::tight({0, 0}));
      cell->setOffset({0, 0});
    }
    return c.constrain({0, 0});
  }
  columnWidths_ = computeColumnWidths(grid(), style_.columnWidth, c, *this);
  double x = 0;
  for (const double w : columnWidths_) {
    columnOffsets_.push_back(x);
    x += w;
  }
  const std::vector<double> heights =
      computeRowHeights(grid(), columnWidths_, [this](int cell, double w) {
        Box& box = *cells_[static_cast<std::size_t>(cell)];
        box.layout(BoxConstraints::tightWidth(w));
        return box.size().height();
      });
  // Holds one entry more than there are rows, so the entry after a row is its bottom edge: heights
  // 20 and 30 give 0, 20, 50. The column offsets hold left edges only.
  rowOffsets_.push_back(0);
  for (const double h : heights) {
    rowOffsets_.push_back(rowOffsets_.back() + h);
  }
  // Maps each slot, row by row, to the index of the cell covering it, with -1 for an empty slot.
  // Where cells overlap, the later one takes the slot.
  cellGrid_.assign(static_cast<std::size_t>(style_.rows * style_.columns), -1);
  for (std::size_t i = 0; i < cells_.size(); ++i) {
    const TableCellPlacement& p = placements_[i];
    Box& box = *cells_[i];
    if (!inGrid(p)) {
      box.layout(BoxConstraints::tight({0, 0}));
      box.setOffset({0, 0});
      continue;
    }
    const int r1 = std::min(p.row + p.rowSpan, style_.rows);
    const int c1 = std::min(p.column + p.columnSpan, style_.columns);
    for (int r = p.row; r < r1; ++r) {
      for (int k = p.column; k < c1; ++k) {
        cellGrid_[static_cast<std::size_t>(r * style_.columns + k)] = static_cast<int>(i);
      }
    }
    const double top = rowOffsets_[static_cast<std::size_t>(p.row)];
    const double rowsHeight = rowOffsets_[static_cast<std::size_t>(r1)] - top;
    // Centres the cell vertically in the rows it covers: a cell 30 high in rows totalling 50
    // starts 10 below their top.
    box.setOffset({columnOffsets_[static_cast<std::size_t>(p.column)],
                   top + (rowsHeight - box.size().height()) / 2});
  }
  return c.constrain({x, rowOffsets_.back()});
}

// Runs the same width and height steps as performLayout but takes heights from the cells' dry
// layout, and leaves the stored offsets and slot map untouched.
QSizeF TableLayoutBox::computeDryLayout(const BoxConstraints& c) {
  if (style_.rows == 0 || style_.columns == 0) {
    return c.constrain({0, 0});
  }
  const std::vector<double> widths = computeColumnWidths(grid(), style_.columnWidth, c, *this);
  const std::vector<double> heights = computeRowHeights(grid(), widths, [this](int cell, double w) {
    return cells_[static_cast<std::size_t>(cell)]
        ->dryLayout(BoxConstraints::tightWidth(w))
        .height();
  });
  return c.constrain({std::accumulate(widths.begin(), widths.end(), 0.0),
                      std::accumulate(heights.begin(), heights.end(), 0.0)});
}

double TableLayoutBox::computeMinIntrinsicWidth(double) {
  if (style_.rows == 0 || style_.columns == 0) {
    return 0;
  }
  // With unbounded width neither the per-column cap nor the available width limits the cells.
  const ColumnIntrinsics in = computeColumnIntrinsics(grid(), style_.columnWidth, kInfinity, *this);
  return std::accumulate(in.minimum.begin(), in.minimum.end(), 0.0);
}

double TableLayoutBox::computeMaxIntrinsicWidth(double) {
  if (style_.rows == 0 || style_.columns == 0) {
    return 0;
  }
  const ColumnIntrinsics in = computeColumnIntrinsics(grid(), style_.columnWidth, kInfinity, *this);
  return std::accumulate(in.ideal.begin(), in.ideal.end(), 0.0);
}

double TableLayoutBox::intrinsicHeight(double width) {
  if (style_.rows == 0 || style_.columns == 0) {
    return 0;
  }
  // A finite width is used as both minimum and maximum, so the columns are stretched or shrunk
  // towards it. For an infinite one the minimum must be 0, or the stretching would add infinite
  // width to the columns.
  const BoxConstraints c{std::isfinite(width) ? width : 0, width, 0, kInfinity};
  const std::vector<double> widths = computeColumnWidths(grid(), style_.columnWidth, c, *this);
  const std::vector<double> heights =
      computeRowHeights(grid(), widths, [this, width](int cell, double) {
        return cells_[static_cast<std::size_t>(cell)]->maxIntrinsicHeight(width);
      });
  return std::accumulate(heights.begin(), heights.end(), 0.0);
}

double TableLayoutBox::computeMinIntrinsicHeight(double w) {
  return intrinsicHeight(w);
}

double TableLayoutBox::computeMaxIntrinsicHeight(double w) {
  return intrinsicHeight(w);
}

// Valid only after a layout and for a placement inside the grid, because the start row and column
// index the offsets directly. Spans running past the edge are cut off there.
QRectF TableLayoutBox::cellRect(const TableCellPlacement& p) const {
  const double left = columnOffsets_[static_cast<std::size_t>(p.column)];
  const double top = rowOffsets_[static_cast<std::size_t>(p.row)];
  const double width =
      sum(columnWidths_, p.column, std::min(p.column + p.columnSpan, style_.columns));
  const double bottom =
      rowOffsets_[static_cast<std::size_t>(std::min(p.row + p.rowSpan, style_.rows))];
  return QRectF(left, top, width, bottom - top);
}

// Gives one segment for each edge between neighbouring slots, leaving out edges inside a spanning
// cell: a cell over columns 0 and 1 has no vertical line between them in its rows. The outer frame
// is not included; paintSelf draws it.
std::vector<QLineF> TableLayoutBox::innerLines() const {
  std::vector<QLineF> lines;
  if (cellGrid_.empty()) {
    return lines;
  }
  auto at = [this](int r, int c) {
    return cellGrid_[static_cast<std::size_t>(r * style_.columns + c)];
  };
  // Two empty slots do not count as the same cell, so a line still separates them.
  auto same = [](int a, int b) { return a != -1 && a == b; };
  for (int r = 0; r < style_.rows; ++r) {
    for (int c = 1; c < style_.columns; ++c) {
      if (!same(at(r, c - 1), at(r, c))) {
        const double x = columnOffsets_[static_cast<std::size_t>(c)];
        lines.emplace_back(x, rowOffsets_[static_cast<std::size_t>(r)], x,
                           rowOffsets_[static_cast<std::size_t>(r + 1)]);
      }
    }
  }
  for (int r = 1; r < style_.rows; ++r) {
    for (int c = 0; c < style_.columns; ++c) {
      if (!same(at(r - 1, c), at(r, c))) {
        const double x = columnOffsets_[static_cast<std::size_t>(c)];
        const double y = rowOffsets_[static_cast<std::size_t>(r)];
        lines.emplace_back(x, y, x + columnWidths_[static_cast<std::size_t>(c)], y);
      }
    }
  }
  return lines;
}

// Paints back to front: header backgrounds, cells, then grid lines, so a cell's own background
// cannot cover the lines.
void TableLayoutBox::paintSelf(PaintContext& context) {
  if (style_.rows == 0 || style_.columns == 0 || rowOffsets_.empty()) {
    return;
  }
  QPainter* p = context.painter;
  // fromRgba keeps the alpha channel, which building a QColor straight from the QRgb value would
  // ignore.
  const QColor header = QColor::fromRgba(style_.headerBackground);
  auto headerRow = [this](int r) {
    // The flags may be fewer than the rows; a row without one is not a header.
    return static_cast<std::size_t>(r) < style_.rowIsHeader.size() &&
           style_.rowIsHeader[static_cast<std::size_t>(r)];
  };
  for (int r = 0; r < style_.rows; ++r) {
    if (headerRow(r)) {
      const double top = rowOffsets_[static_cast<std::size_t>(r)];
      p->fillRect(
          QRectF(0, top, size().width(), rowOffsets_[static_cast<std::size_t>(r + 1)] - top),
          header);
    }
  }
  for (const TableCellPlacement& cell : placements_) {
    // A header cell within a header row already has its background from the row fill. One spanning
    // several rows needs its own, since the rows below may not be headers.
    if (inGrid(cell) && cell.isHeader && (!headerRow(cell.row) || cell.rowSpan > 1)) {
      p->fillRect(cellRect(cell), header);
    }
  }
  for (BoxPtr& cell : cells_) {
    paintChild(*cell, context);
  }
  const QColor border = QColor::fromRgba(style_.borderColor);
  QPainterPath path;
  for (const QLineF& line : innerLines()) {
    path.moveTo(line.p1());
    path.lineTo(line.p2());
  }
  p->save();
  p->strokePath(path, QPen(border, 1.0));
  p->setPen(QPen(border, 1.0));
  // Without this, drawRect would fill the table with whatever brush is set and hide the cells.
  p->setBrush(Qt::NoBrush);
  // The stroke is 1 wide and centred on the rectangle, so insetting by half of that keeps the
  // frame within the bounds.
  p->drawRect(bounds().adjusted(0.5, 0.5, -0.5, -0.5));
  p->restore();
}

}  // namespace velmark
