/*
 * Covers tables from the column arithmetic up to rendered HTML. The column tests run the width and
 * height functions on made-up cell measurements, so the expected numbers can be worked out by
 * hand. The layout tests use boxes of fixed size and look at the grid lines and painted pixels.
 * The last group parses HTML and checks the model of rows, columns, spans and alignments built
 * from it, as well as captions.
 */
#include "app/content/view/table_layout.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/content/html_tag_table.h"
#include "app/content/markdown_block_parser.h"
#include "app/content/view/markdown_node_renderer.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/table_rendering.h"
#include "app/content/view/tests/view_test_support.h"

namespace velmark {
namespace {

// Cells with given natural and minimum widths.
class FakeCells : public TableCellMeasure {
 public:
  // Both lists are indexed by cell, in the order of the grid's placements, so each needs one value
  // per cell. The widths are simply looked up, with no text measured.
  FakeCells(std::vector<double> natural, std::vector<double> minimum)
      : natural_(std::move(natural)), minimum_(std::move(minimum)) {}
  double naturalWidth(int cell) override { return natural_[static_cast<std::size_t>(cell)]; }
  double minimumWidth(int cell) override { return minimum_[static_cast<std::size_t>(cell)]; }

 private:
  std::vector<double> natural_, minimum_;
};

// Puts cell j in row 0 and column j, and leaves the spans at their defaults.
std::vector<TableCellPlacement> oneRow(int columns) {
  std::vector<TableCellPlacement> cells;
  for (int j = 0; j < columns; ++j) {
    cells.push_back({0, j});
  }
  return cells;
}

// Allows a tiny difference because the widths come from divisions. A wrong count ends only this
// helper, and the calling test carries on.
void expectWidths(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-6) << i;
  }
}

TEST(TableColumns, WrapShrinksInEqualStepsDownToTheMinimums) {
  const auto cells = oneRow(3);
  FakeCells measure({60, 300, 300}, {40, 90, 90});
  // The grid holds a pointer to the placements, so the vector must outlive it.
  const TableGrid grid{1, 3, &cells};
  // The natural widths add up to 660, which is 360 too many for a box of 300. An equal share would
  // be 120 each, but the first column can give only 20 before it reaches its minimum of 40. The
  // remaining 340 are split over the other two, 170 each, which leaves 130.
  expectWidths(computeColumnWidths(grid, ColumnWidthPolicy::wrap(3),
                                   BoxConstraints::looseWidth(300), measure),
               {40, 130, 130});
  // With four columns the minimum of a column is at most 300 / 4; minimums wider than the
  // box keep the table wider.
  const auto four = oneRow(4);
  FakeCells wide({400, 400, 400, 400}, {200, 200, 200, 200});
  const TableGrid grid4{1, 4, &four};
  const ColumnIntrinsics in = computeColumnIntrinsics(grid4, ColumnWidthPolicy::wrap(4), 300, wide);
  expectWidths(in.minimum, {75, 75, 75, 75});
}

TEST(TableColumns, ScrollKeepsNaturalWidthsOfAtLeastFifty) {
  const auto cells = oneRow(3);
  FakeCells measure({20, 300, 900}, {20, 90, 90});
  const TableGrid grid{1, 3, &cells};
  // Without a limit the columns keep their natural widths, except that the first is raised from 20
  // to 50.
  expectWidths(computeColumnWidths(grid, ColumnWidthPolicy::scroll(), BoxConstraints{}, measure),
               {50, 300, 900});
  // Bounded, the columns shrink to no less than 50.
  expectWidths(computeColumnWidths(grid, ColumnWidthPolicy::scroll(),
                                   BoxConstraints::looseWidth(200), measure),
               {50, 75, 75});
}

TEST(TableColumns, SpanExcessIsSplitEquallyOverColumnsAndRows) {
  // Row 0: one cell over both columns; row 1: two cells. A cell in column 0 spans rows 2-3.
  const std::vector<TableCellPlacement> cells{{0, 0, 1, 2}, {1, 0}, {1, 1},
                                              {2, 0, 2, 1}, {2, 1}, {3, 1}};
  FakeCells measure({300, 60, 80, 10, 10, 10}, {10, 10, 10, 10, 10, 10});
  const TableGrid grid{4, 2, &cells};
  const std::vector<double> widths =
      computeColumnWidths(grid, ColumnWidthPolicy::scroll(), BoxConstraints{}, measure);
  expectWidths(widths, {140, 160});  // 60 + 80 = 140, 160 over them: 80 each
  // Cell 3 is the one spanning rows 2 and 3. Those rows are first 20 high each because of cells 4
  // and 5, so 60 of its 100 are left over, and 30 go to each row, giving 50.
  const std::vector<double> heights =
      computeRowHeights(grid, widths, [](int cell, double) { return cell == 3 ? 100.0 : 20.0; });
  expectWidths(heights, {20, 20, 50, 50});
}

TEST(TableLayout, GridLinesSkipSpansAndHeadersFill) {
  TableStyle style;
  style.rows = 2;
  style.columns = 2;
  // The list is shorter than the number of rows. The second row has no entry and counts as a plain
  // row, as the white pixel at the end shows.
  style.rowIsHeader = {true};
  style.headerBackground = 0xFF00FF00;
  style.borderColor = 0xFF000000;
  std::vector<BoxPtr> boxes;
  boxes.push_back(std::make_unique<test::FixedBox>(100, 20));
  boxes.push_back(std::make_unique<test::FixedBox>(60, 20));
  boxes.push_back(std::make_unique<test::FixedBox>(60, 20));
  TableLayoutBox table(style, std::move(boxes), {{0, 0, 1, 2, true}, {1, 0}, {1, 1, 1, 1, true}});
  table.layout(BoxConstraints{});
  // The two cells of the second row need 60 each. Together that is already more than the 100 of
  // the spanning cell, so it adds nothing.
  expectWidths(table.columnWidths(), {60, 60});
  EXPECT_EQ(table.size(), QSizeF(120, 40));
  // The only vertical line is in the second row.
  int vertical = 0;
  // In the first row the line between the columns would cut through the spanning cell, so it
  // starts at 20, where the second row begins.
  for (const QLineF& line : table.innerLines()) {
    if (line.x1() == line.x2()) {
      ++vertical;
      EXPECT_EQ(line.y1(), 20);
    }
  }
  EXPECT_EQ(vertical, 1);
  QImage image(120, 40, QImage::Format_ARGB32);
  // Filled with white so that a cell without a background can be told from a painted one. The
  // points read below lie well inside their cells, away from the lines at x = 60 and y = 20.
  image.fill(Qt::white);
  QPainter p(&image);
  PaintContext pc{&p, QRectF(0, 0, 120, 40)};
  table.paint(pc);
  p.end();
  EXPECT_EQ(image.pixel(30, 10), 0xFF00FF00u);  // header row
  EXPECT_EQ(image.pixel(90, 30), 0xFF00FF00u);  // header cell in a body row
  EXPECT_EQ(image.pixel(30, 30), 0xFFFFFFFFu);  // plain cell
}

// The row count is left at its default while one box is still placed in row 0. Its width of 100
// must not show up in the size, the lines or the intrinsic width.
TEST(TableLayout, NoRowsGiveZeroSizeAndNoPaint) {
  TableStyle style;
  style.columns = 3;
  std::vector<BoxPtr> boxes;
  boxes.push_back(std::make_unique<test::FixedBox>(100, 20));
  TableLayoutBox table(style, std::move(boxes), {{0, 0}});
  table.layout(BoxConstraints::looseWidth(300));
  EXPECT_EQ(table.size(), QSizeF(0, 0));
  EXPECT_TRUE(table.innerLines().empty());
  EXPECT_EQ(table.maxIntrinsicWidth(kInfinity), 0);
}

// A box whose intrinsic width throws.
class ThrowingBox : public Box {
 protected:
  QSizeF performLayout(const BoxConstraints& c) override { return c.constrain({1, 1}); }
  // Throws while the guard around it is in the middle of measuring, the moment at which its depth
  // count is raised.
  double computeMaxIntrinsicWidth(double) override { throw std::runtime_error("measure"); }
};

TEST(TableLayout, GuardDepthIsRestoredWhenAChildThrows) {
  IntrinsicsGuardBox guard(std::make_unique<ThrowingBox>());
  EXPECT_THROW(guard.maxIntrinsicWidth(kInfinity), std::runtime_error);
  // The count is read through the class and not through an object, so a value left too high would
  // outlive this guard and affect others.
  EXPECT_EQ(IntrinsicsGuardBox::depth(), 0);
}

// Returns a reference into the parsed block, so the caller has to keep that block in a variable
// for as long as the element is used.
const MdHtmlElement& tableElement(const ParsedMarkdownBlock& parsed) {
  EXPECT_FALSE(parsed.nodes.empty());
  EXPECT_EQ(parsed.nodes.front()->kind, MdNodeKind::html);
  return nodeAs<MdHtmlNode>(*parsed.nodes.front()).element;
}

// Parses with an empty set of definitions and the shared tag table, so the result depends on the
// text alone.
ParsedMarkdownBlock parse(const char16_t* text) {
  return parseMarkdownBlock(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
}

std::u16string cellText(const HtmlTableCell& cell) {
  return linkPlainText(cell.element->children);
}

TEST(HtmlTableModel, SectionsGroupsAndSpans) {
  {
    SCOPED_TRACE("a foot before the body comes last");
    const auto parsed = parse(
        u"<table><tfoot><tr><td>f</td></tr></tfoot><tbody><tr><td>b</td></tr></tbody>"
        u"<thead><tr><td>h</td></tr></thead></table>");
    // The source order is foot, body, head, but the model lists head, body, foot. Only the row
    // from the head is marked as a header.
    const HtmlTableModel m = buildHtmlTableModel(tableElement(parsed));
    ASSERT_EQ(m.cells.size(), 3u);
    EXPECT_EQ(cellText(m.cells[0]), u"h");
    EXPECT_EQ(cellText(m.cells[2]), u"f");
    EXPECT_EQ(m.cells[2].row, 2);
    EXPECT_EQ(m.rowIsHeader, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(m.cells[0].isHeader);
  }
  {
    SCOPED_TRACE("loose rows interrupted by a body form two groups; spans end with the group");
    const auto parsed = parse(
        u"<table><tr><td rowspan=\"5\">a</td><td>b</td></tr><tr><td>c</td></tr>"
        u"<tbody><tr><td>d</td></tr></tbody></table>");
    const HtmlTableModel m = buildHtmlTableModel(tableElement(parsed));
    ASSERT_EQ(m.cells.size(), 4u);
    // The rowspan of 5 is cut to 2 because the loose rows before the tbody form a group of two. In
    // the second row "a" still holds column 0, so "c" goes to column 1. The body starts a new
    // group, which is why "d" is back in column 0.
    EXPECT_EQ(m.cells[0].rowSpan, 2);
    // The cell after the spanning one lands in the first free column.
    EXPECT_EQ(m.cells[2].column, 1);
    EXPECT_EQ(m.cells[3].row, 2);
    EXPECT_EQ(m.cells[3].column, 0);
    EXPECT_EQ(m.rowCount, 3);
    EXPECT_EQ(m.columnCount, 2);
  }
  {
    SCOPED_TRACE("column spans: 0 and abc are 1, 500 is 100");
    const auto parsed = parse(
        u"<table><tr><td colspan=\"0\">a</td><td colspan=\"abc\">b</td><td colspan=\"500\">c</td>"
        u"</tr></table>");
    const HtmlTableModel m = buildHtmlTableModel(tableElement(parsed));
    ASSERT_EQ(m.cells.size(), 3u);
    EXPECT_EQ(m.cells[0].columnSpan, 1);
    EXPECT_EQ(m.cells[1].columnSpan, 1);
    EXPECT_EQ(m.cells[2].columnSpan, 100);
    // The columns add up to 1 + 1 + 100, using the corrected spans and not the written ones.
    EXPECT_EQ(m.columnCount, 102);
  }
  {
    SCOPED_TRACE("a body row of th cells is a header row; alignments");
    const auto parsed = parse(
        u"<table><tr><th>a</th><th>b</th></tr><tr align=\"right\"><td align=\"CENTER\">c</td>"
        u"<td style=\"color: red; text-align: right\">d</td><td>e</td></tr></table>");
    // A row made up of th cells is a header even without a thead. For alignment the cell comes
    // before its row: "c" has its own attribute, matched in any case, "d" takes text-align from
    // its style, and "e" has neither and gets the row's.
    const HtmlTableModel m = buildHtmlTableModel(tableElement(parsed));
    EXPECT_EQ(m.rowIsHeader, (std::vector<bool>{true, false}));
    ASSERT_EQ(m.cells.size(), 5u);
    EXPECT_EQ(m.cells[2].alignment, MdAlign::center);
    EXPECT_EQ(m.cells[3].alignment, MdAlign::right);
    EXPECT_EQ(m.cells[4].alignment, MdAlign::right);  // from the row
  }
}

// Neither table has rows, so any output can only come from the caption. An empty one gives no
// spans at all, and one with text gives a single span, whose text is read back through the
// finished view.
TEST(HtmlTableModel, CaptionsShowOnlyWithContent) {
  BuildContext context;
  MarkdownRenderConfig config;
  const auto empty = parse(u"<table><caption></caption></table>");
  EXPECT_TRUE(renderHtmlTable(context, nodeAs<MdHtmlNode>(*empty.nodes.front()), config).empty());
  const auto only = parse(u"<table><caption>Units</caption></table>");
  const SpanList spans = renderHtmlTable(context, nodeAs<MdHtmlNode>(*only.nodes.front()), config);
  ASSERT_EQ(spans.size(), 1u);
  BoxPtr view = buildRichTextView(context, makeTextSpan({}, std::nullopt, spans), true);
  view->layout(BoxConstraints::looseWidth(400));
  EXPECT_TRUE(view->accessibleText().contains(QStringLiteral("Units")));
}

}  // namespace
}  // namespace velmark
