/*
 * Turns parsed pipe tables and HTML tables into spans that hold a table view. Both routes fill two
 * parallel lists, the cell views and their grid placements, and pass them with a style to the same
 * table view, so entry i of one list must always belong to entry i of the other. An HTML table
 * first goes through a model that resolves its row groups and spans to grid slots; a pipe table is
 * already a plain grid. Cell content is rendered to spans at once, while the boxes are built
 * later, whenever the view is called with a context.
 */
#include "app/content/view/table_rendering.h"

#include <algorithm>

#include "app/content/markdown_text.h"
#include "app/content/view/containers.h"
#include "app/content/view/markdown_node_renderer.h"
#include "app/content/view/rich_text_builder.h"
#include "app/content/view/table_layout.h"
#include "app/ui/app_theme.h"

namespace velmark {

// A fully transparent container colour would leave the header rows without a visible fill, so
// alpha 0 falls back to the surface colour. Padding and overflow keep the struct's defaults, which
// means scrolling columns.
MarkdownTableTheme tableThemeOf(const BuildContext& context) {
  const lumora::ColorScheme& scheme = context.theme().colorScheme;
  MarkdownTableTheme theme;
  theme.borderColor = scheme.onSurface;
  theme.headerBackground =
      qAlpha(scheme.surfaceContainerHighest) != 0 ? scheme.surfaceContainerHighest : scheme.surface;
  return theme;
}

namespace {

// Gives an empty string both for a missing attribute and for an empty one, so callers cannot tell
// the two apart.
std::u16string lowerAttribute(const MdHtmlAttributes& attributes, const char16_t* name) {
  const auto it = attributes.find(name);
  std::u16string value = it == attributes.end() ? std::u16string() : it->second;
  asciiLower(value);
  return value;
}

// The leading integer of an attribute, as a browser reads a span.
std::optional<int> integerAttribute(const MdHtmlAttributes& attributes, const char16_t* name) {
  const auto it = attributes.find(name);
  if (it == attributes.end()) {
    return std::nullopt;
  }
  const std::u16string_view text = trimView(it->second);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // A digit must follow the optional sign: "+" or "px" gives nothing, while "3px" gives 3 and
  // "2.5" gives 2.
  if (i == text.size() || text[i] < u'0' || text[i] > u'9') {
    return std::nullopt;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capping at every digit, not once at the end, keeps a very long number from overflowing: the
    // value entering a step is at most 1,000,000, so the product stays near ten million.
    value = std::min<long long>(value * 10 + (text[i] - u'0'), 1'000'000);
  }
  return static_cast<int>(negative ? -value : value);
}

// Null for a null node and for any node that is not HTML, which lets callers pass over the text
// between tags.
const MdHtmlElement* elementOf(const MdNodePtr& node) {
  return node && node->kind == MdNodeKind::html ? &nodeAs<MdHtmlNode>(*node).element : nullptr;
}

using RowGroup = std::vector<const MdHtmlElement*>;

// A zero-size box rather than no box: the slot still needs an entry so that cells and placements
// stay in step.
View emptyCell() {
  return [](const BuildContext&) -> BoxPtr { return std::make_unique<SizedBox>(0, 0); };
}

// A cell: its content's rich text, padded, placed by the column's alignment.
View cellView(SpanList content, MdAlign align, const MarkdownRenderConfig& config,
              QMarginsF padding) {
  const View text =
      richTextView(makeTextSpan({}, config.style, std::move(content)), false, config.topLevelBlock);
  return [text, align, padding](const BuildContext& c) -> BoxPtr {
    // The padding goes inside the alignment box, so an aligned cell moves together with its
    // margins. Left and unset alignment need no extra box.
    BoxPtr box = std::make_unique<PaddingBox>(padding, text(c));
    if (align == MdAlign::center) {
      box = std::make_unique<AlignBox>(0.5, 0.5, std::move(box));
    } else if (align == MdAlign::right) {
      box = std::make_unique<AlignBox>(1.0, 0.5, std::move(box));
    }
    return box;
  };
}

View tableView(std::vector<View> cells, std::vector<TableCellPlacement> placements,
               TableStyle style) {
  // The lambda owns its data and may run many times, so each call copies the style and placements
  // and builds new boxes. Moving them out would leave nothing for the next call.
  return [cells = std::move(cells), placements = std::move(placements),
          style = std::move(style)](const BuildContext& c) -> BoxPtr {
    std::vector<BoxPtr> boxes;
    boxes.reserve(cells.size());
    for (const View& cell : cells) {
      boxes.push_back(cell(c));
    }
    return std::make_unique<TableLayoutBox>(style, std::move(boxes), placements);
  };
}

TableStyle tableStyleOf(const MarkdownTableTheme& theme, int rows, int columns,
                        std::vector<bool> rowIsHeader) {
  TableStyle style;
  style.rows = rows;
  style.columns = columns;
  style.rowIsHeader = std::move(rowIsHeader);
  // The wrap policy needs the column count because it shares the width among the columns; the
  // scroll policy ignores it.
  style.columnWidth = theme.overflow == TableOverflowMode::wrap ? ColumnWidthPolicy::wrap(columns)
                                                                : ColumnWidthPolicy::scroll();
  style.borderColor = theme.borderColor;
  style.headerBackground = theme.headerBackground;
  return style;
}

}  // namespace

// The align attribute comes first, and the style is read when align is missing or empty. Values
// are matched by substring, so "text-align:center" needs no parsing; anything unmatched gives
// none, which lets a cell fall back to its row.
MdAlign htmlAlignment(const MdHtmlAttributes& attributes) {
  std::u16string value = lowerAttribute(attributes, u"align");
  if (value.empty()) {
    const std::u16string style = lowerAttribute(attributes, u"style");
    const std::size_t at = style.find(u"text-align");
    if (at != std::u16string::npos) {
      // Drops the declarations before text-align, so that "float:right; text-align:left" gives
      // left and not right.
      value = style.substr(at);
    }
  }
  if (value.find(u"center") != std::u16string::npos) {
    return MdAlign::center;
  }
  if (value.find(u"right") != std::u16string::npos) {
    return MdAlign::right;
  }
  if (value.find(u"left") != std::u16string::npos) {
    return MdAlign::left;
  }
  return MdAlign::none;
}

// Works in two passes: the first sorts the rows into head, body and foot groups, the second walks
// the groups in that order and gives each cell its slot. The groups are kept apart because a row
// span may not leave its own group.
HtmlTableModel buildHtmlTableModel(const MdHtmlElement& table) {
  HtmlTableModel model;
  std::vector<RowGroup> head;
  std::vector<RowGroup> body;
  std::vector<RowGroup> foot;
  // Rows that stand directly in the table share one body group as long as no other element comes
  // between them. Text between them does not close the group, since the loop skips it earlier.
  bool looseOpen = false;
  for (const MdNodePtr& node : table.children) {
    const MdHtmlElement* child = elementOf(node);
    if (child == nullptr) {
      continue;
    }
    const std::u16string& name = child->name;
    if (name != u"tr") {
      looseOpen = false;
    }
    if (name == u"caption") {
      // The first caption wins; later ones are dropped.
      if (model.caption == nullptr) {
        model.caption = child;
      }
    } else if (name == u"thead" || name == u"tbody" || name == u"tfoot") {
      RowGroup group;
      for (const MdNodePtr& row : child->children) {
        if (const MdHtmlElement* r = elementOf(row)) {
          group.push_back(r);
        }
      }
      (name == u"thead" ? head : name == u"tbody" ? body : foot).push_back(std::move(group));
    } else if (name == u"tr") {
      if (!looseOpen) {
        body.emplace_back();
        looseOpen = true;
      }
      // The last body group is still the loose one here, because a tbody that would append another
      // has already cleared the flag.
      body.back().push_back(child);
    }
  }
  // t counts the rows of the groups already placed, and u is the furthest column any cell has
  // reached.
  int t = 0;
  int u = 0;
  // The slots taken so far, by row and column. Rows further down may already have entries, left by
  // row spans from above.
  std::vector<std::vector<bool>> occupied;
  // Grows the grid as it goes, since the column count is not known until the last cell is placed.
  auto occupy = [&](int row, int column) {
    if (occupied.size() <= static_cast<std::size_t>(row)) {
      occupied.resize(static_cast<std::size_t>(row) + 1);
    }
    std::vector<bool>& taken = occupied[static_cast<std::size_t>(row)];
    if (taken.size() <= static_cast<std::size_t>(column)) {
      taken.resize(static_cast<std::size_t>(column) + 1, false);
    }
    taken[static_cast<std::size_t>(column)] = true;
  };
  // This order puts foot rows last even when the tfoot stands before the tbody in the source.
  const std::vector<RowGroup>* sections[] = {&head, &body, &foot};
  for (int section = 0; section < 3; ++section) {
    const bool inHead = section == 0;
    for (const RowGroup& group : *sections[section]) {
      const int v = static_cast<int>(group.size());
      for (int k = 0; k < v; ++k) {
        const MdHtmlElement& row = *group[static_cast<std::size_t>(k)];
        const int l = t + k;
        const MdAlign rowAlign = htmlAlignment(row.attributes);
        std::vector<const MdHtmlElement*> cells;
        for (const MdNodePtr& node : row.children) {
          if (const MdHtmlElement* cell = elementOf(node)) {
            cells.push_back(cell);
          }
        }
        const bool header = inHead || std::all_of(cells.begin(), cells.end(),
                                                  [](const auto* c) { return c->name == u"th"; });
        model.rowIsHeader.push_back(header);
        // Nothing may have reached this row yet, so it has to exist before the cell loop refers to
        // it.
        if (occupied.size() <= static_cast<std::size_t>(l)) {
          occupied.resize(static_cast<std::size_t>(l) + 1);
        }
        int c = 0;
        for (const MdHtmlElement* cell : cells) {
          // Fetched anew for each cell and read before any slot is marked: marking can resize the
          // outer vector, which would leave the reference dangling.
          const std::vector<bool>& taken = occupied[static_cast<std::size_t>(l)];
          // Skips slots held by spans from above. If the first row opens with a cell of rowspan 2,
          // the second row's first cell lands in column 1.
          while (static_cast<std::size_t>(c) < taken.size() && taken[static_cast<std::size_t>(c)]) {
            ++c;
          }
          const int columnSpan =
              std::clamp(integerAttribute(cell->attributes, u"colspan").value_or(1), 1, 100);
          int rowSpan = integerAttribute(cell->attributes, u"rowspan").value_or(1);
          // Zero, negative and overlong spans run to the end of the group. With t = 1, three rows
          // in the group and a cell in row 2, a rowspan of 5 would reach 7, past 4, so it becomes
          // 4 - 2 = 2.
          if (rowSpan < 1 || l + rowSpan > t + v) {
            rowSpan = t + v - l;
          }
          rowSpan = std::clamp(rowSpan, 1, 100);
          for (int r = l; r < l + rowSpan; ++r) {
            for (int s = c; s < c + columnSpan; ++s) {
              occupy(r, s);
            }
          }
          HtmlTableCell out;
          out.element = cell;
          out.row = l;
          out.column = c;
          out.rowSpan = rowSpan;
          out.columnSpan = columnSpan;
          out.isHeader = inHead || cell->name == u"th";
          // A cell's own alignment beats that of its row.
          const MdAlign own = htmlAlignment(cell->attributes);
          out.alignment = own == MdAlign::none ? rowAlign : own;
          model.cells.push_back(out);
          c += columnSpan;
          u = std::max(u, c);
        }
      }
      t += v;
    }
  }
  model.rowCount = t;
  model.columnCount = u;
  return model;
}

SpanPtr renderPipeTable(const BuildContext& context, const MdTableNode& table,
                        const MarkdownRenderConfig& config) {
  std::vector<const MdTableRow*> rows{&table.header};
  for (const MdTableRow& r : table.rows) {
    rows.push_back(&r);
  }
  // The widest row sets the column count, not the header; shorter rows are filled up with empty
  // cells.
  std::size_t columns = 0;
  for (const MdTableRow* r : rows) {
    columns = std::max(columns, r->cells.size());
  }
  if (columns == 0) {
    return makeTextSpan({}, config.style);
  }
  const MarkdownTableTheme theme = tableThemeOf(context);
  std::vector<View> cells;
  std::vector<TableCellPlacement> placements;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < columns; ++j) {
      const MdAlign align = j < table.alignments.size() ? table.alignments[j] : MdAlign::none;
      const MdTableRow& row = *rows[i];
      // The length test must come first, since a short row has no cell j to look at.
      if (j >= row.cells.size() || row.cells[j].children.empty()) {
        cells.push_back(emptyCell());
      } else {
        cells.push_back(cellView(renderInlineNodes(context, row.cells[j].children, config), align,
                                 config, theme.cellPadding));
      }
      placements.push_back({static_cast<int>(i), static_cast<int>(j), 1, 1, false});
    }
  }
  // The header row is always in the list, so index 0 exists even for a table without body rows.
  std::vector<bool> header(rows.size(), false);
  header[0] = true;
  return blockRowSpan(
      tableScrollView(tableView(std::move(cells), std::move(placements),
                                tableStyleOf(theme, static_cast<int>(rows.size()),
                                             static_cast<int>(columns), std::move(header)))));
}

SpanList renderHtmlTable(const BuildContext& context, const MdHtmlNode& table,
                         const MarkdownRenderConfig& config) {
  // The model points into the table element and is used during this call alone; the views keep
  // rendered spans instead.
  const HtmlTableModel model = buildHtmlTableModel(table.element);
  const MarkdownTableTheme theme = tableThemeOf(context);
  std::optional<View> caption;
  if (model.caption != nullptr && !model.caption->children.empty()) {
    const View text = richTextView(
        makeTextSpan({}, config.style, renderInlineNodes(context, model.caption->children, config)),
        false, config.topLevelBlock);
    caption = [text](const BuildContext& c) -> BoxPtr {
      return std::make_unique<PaddingBox>(QMarginsF(0, 0, 0, 4), text(c));
    };
  }
  // Without cells there is no grid to lay out, so the caption stands alone if there is one.
  if (model.cells.empty()) {
    return caption ? SpanList{blockRowSpan(*caption)} : SpanList{};
  }
  std::vector<View> cells;
  std::vector<TableCellPlacement> placements;
  for (const HtmlTableCell& cell : model.cells) {
    if (cell.element->children.empty()) {
      cells.push_back(emptyCell());
    } else {
      cells.push_back(cellView(renderInlineNodes(context, cell.element->children, config),
                               cell.alignment, config, theme.cellPadding));
    }
    placements.push_back({cell.row, cell.column, cell.rowSpan, cell.columnSpan, cell.isHeader});
  }
  View view = tableScrollView(
      tableView(std::move(cells), std::move(placements),
                tableStyleOf(theme, model.rowCount, model.columnCount, model.rowIsHeader)));
  if (caption) {
    // The caption goes above the scroll view, not inside it, so it stays in place while the table
    // moves sideways. The lambda copies the old view before the assignment replaces it, so it does
    // not refer to itself.
    view = [caption = *caption, view](const BuildContext& c) -> BoxPtr {
      auto column = std::make_unique<ColumnBox>(std::vector<BoxPtr>{}, CrossAlignment::start);
      column->addChild(caption(c));
      column->addChild(view(c));
      return column;
    };
  }
  return {blockRowSpan(std::move(view))};
}

View horizontalScrollView(View content) {
  return [content](const BuildContext& c) -> BoxPtr {
    return std::make_unique<HorizontalScrollBox>(content(c));
  };
}

View tableScrollView(View table) {
  // The guard sits between the scroll box and the table, so intrinsic queries coming from outside
  // pass through it first.
  return horizontalScrollView([table](const BuildContext& c) -> BoxPtr {
    return std::make_unique<IntrinsicsGuardBox>(table(c));
  });
}

}  // namespace velmark
