// Pipe tables and HTML tables: both through the span-aware table box, inside a view that
// scrolls them sideways.
#pragma once

#include <QMarginsF>
#include <QRgb>

#include <optional>
#include <string>
#include <vector>

#include "app/content/markdown_node.h"
#include "app/content/view/build_context.h"
#include "app/content/view/inline_span.h"
#include "app/content/view/markdown_render_config.h"

namespace velmark {

enum class TableOverflowMode { scroll, wrap };

struct MarkdownTableTheme {
  QRgb borderColor;
  double borderWidth = 1.0;
  QMarginsF cellPadding{8, 4, 8, 4};
  QRgb headerBackground;
  TableOverflowMode overflow = TableOverflowMode::scroll;
};
MarkdownTableTheme tableThemeOf(const BuildContext& context);

struct HtmlTableCell {
  const MdHtmlElement* element = nullptr;
  int row = 0;
  int column = 0;
  int rowSpan = 1;
  int columnSpan = 1;
  bool isHeader = false;
  MdAlign alignment = MdAlign::none;
};

// The grid of an HTML table: head rows first, then body rows, foot rows last; spans are
// clamped to 1..100 and row spans end with their row group. The model points into the
// table element, which must outlive it.
struct HtmlTableModel {
  const MdHtmlElement* caption = nullptr;
  std::vector<HtmlTableCell> cells;
  int rowCount = 0;
  int columnCount = 0;
  std::vector<bool> rowIsHeader;
};

MdAlign htmlAlignment(const MdHtmlAttributes& attributes);
HtmlTableModel buildHtmlTableModel(const MdHtmlElement& table);

SpanPtr renderPipeTable(const BuildContext& context, const MdTableNode& table,
                        const MarkdownRenderConfig& config);
// Empty, or one block span of the table (or of its caption alone).
SpanList renderHtmlTable(const BuildContext& context, const MdHtmlNode& table,
                         const MarkdownRenderConfig& config);

// The view inside a horizontal scroll box: shown whole when it fits the column, scrolled
// sideways when it is wider (tables, display formulas).
View horizontalScrollView(View content);
// The table inside a horizontal scroll view, its intrinsic queries guarded.
View tableScrollView(View table);

}  // namespace velmark
