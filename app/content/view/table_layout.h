// A grid of cells that may span rows and columns: column widths from the cells' natural and
// minimum widths, row heights from their heights at those widths, header fills and grid
// lines that never cross a spanning cell.
#pragma once

#include <QRgb>

#include <functional>
#include <vector>

#include "app/content/view/box.h"
#include "app/content/view/containers.h"

namespace velmark {

// Where one cell sits in the grid.
struct TableCellPlacement {
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
  bool isHeader = false;
  bool operator==(const TableCellPlacement&) const = default;
};

// How a column's widths come from its cells: scroll (natural widths, at least 50) or wrap
// (columns share the width: a minimum of at most the width over the column count).
struct ColumnWidthPolicy {
  enum class Kind { scroll, wrap };
  Kind kind = Kind::scroll;
  int columnCount = 0;  // wrap only
  static ColumnWidthPolicy scroll() { return {}; }
  static ColumnWidthPolicy wrap(int columns) { return {Kind::wrap, columns}; }
  bool operator==(const ColumnWidthPolicy& o) const {
    return kind == o.kind && (kind == Kind::scroll || columnCount == o.columnCount);
  }
};

// What the width computations ask of a cell (an index in child order).
class TableCellMeasure {
 public:
  virtual ~TableCellMeasure() = default;
  // The width the cell takes when nothing limits it.
  virtual double naturalWidth(int cell) = 0;
  // The narrowest the cell can be, at unbounded height.
  virtual double minimumWidth(int cell) = 0;
};

struct TableGrid {
  int rows = 0;
  int columns = 0;
  const std::vector<TableCellPlacement>* cells = nullptr;
};

struct ColumnIntrinsics {
  std::vector<double> minimum;
  std::vector<double> ideal;
};

// The policy's widths for a list of cells within a container width.
double policyMaxWidth(const ColumnWidthPolicy& policy, const std::vector<int>& cells, double width,
                      TableCellMeasure& measure);
double policyMinWidth(const ColumnWidthPolicy& policy, const std::vector<int>& cells, double width,
                      TableCellMeasure& measure);

ColumnIntrinsics computeColumnIntrinsics(const TableGrid& grid, const ColumnWidthPolicy& policy,
                                         double width, TableCellMeasure& measure);
std::vector<double> computeColumnWidths(const TableGrid& grid, const ColumnWidthPolicy& policy,
                                        const BoxConstraints& constraints,
                                        TableCellMeasure& measure);
std::vector<double> computeRowHeights(const TableGrid& grid, const std::vector<double>& widths,
                                      const std::function<double(int cell, double width)>& measure);

// Intrinsic queries below this box measure natural widths by intrinsics, not by layout.
class IntrinsicsGuardBox : public SingleChildBox {
 public:
  explicit IntrinsicsGuardBox(BoxPtr child) : SingleChildBox(std::move(child)) {}
  static int depth();

 protected:
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
};

struct TableStyle {
  int rows = 0;
  int columns = 0;
  std::vector<bool> rowIsHeader;
  ColumnWidthPolicy columnWidth;
  QRgb borderColor = 0xFF000000;
  QRgb headerBackground = 0;
};

class TableLayoutBox : public Box, private TableCellMeasure {
 public:
  TableLayoutBox(TableStyle style, std::vector<BoxPtr> cells,
                 std::vector<TableCellPlacement> placements);
  int rows() const { return style_.rows; }
  int columns() const { return style_.columns; }
  const std::vector<double>& columnWidths() const { return columnWidths_; }
  const std::vector<double>& columnOffsets() const { return columnOffsets_; }
  const std::vector<double>& rowOffsets() const { return rowOffsets_; }
  // The cell covering each slot, row by row, or -1.
  const std::vector<int>& cellGrid() const { return cellGrid_; }
  QRectF cellRect(const TableCellPlacement& p) const;
  // The inner grid lines paint draws, in box coordinates.
  std::vector<QLineF> innerLines() const;

  int childCount() const override { return static_cast<int>(cells_.size()); }
  Box* childAt(int i) const override { return cells_[static_cast<std::size_t>(i)].get(); }

 protected:
  QSizeF performLayout(const BoxConstraints& c) override;
  QSizeF computeDryLayout(const BoxConstraints& c) override;
  double computeMinIntrinsicWidth(double h) override;
  double computeMaxIntrinsicWidth(double h) override;
  double computeMinIntrinsicHeight(double w) override;
  double computeMaxIntrinsicHeight(double w) override;
  void paintSelf(PaintContext& context) override;

 private:
  double naturalWidth(int cell) override;
  double minimumWidth(int cell) override;
  TableGrid grid() const { return {style_.rows, style_.columns, &placements_}; }
  bool inGrid(const TableCellPlacement& p) const {
    return p.row < style_.rows && p.column < style_.columns;
  }
  double intrinsicHeight(double width);

  TableStyle style_;
  std::vector<BoxPtr> cells_;
  std::vector<TableCellPlacement> placements_;
  std::vector<double> columnWidths_;
  std::vector<double> columnOffsets_;
  std::vector<double> rowOffsets_;
  std::vector<int> cellGrid_;
};

}  // namespace velmark
