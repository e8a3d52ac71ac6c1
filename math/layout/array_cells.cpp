/*
 * Turns the rows of a parsed array into laid-out cells plus the column tables that go with them.
 * buildArrayCells reads the column specification first, because each cell then looks up its
 * paragraph width, alignment and spanning limit by column index. It walks the rows from left to
 * right, unwraps \multicolumn and \multirow, and stores a box per cell without giving it a
 * position. The small predicates above it decide which default alignment or special treatment
 * applies. rowRuleOverrides works on a finished row, since it finds the column boundaries by
 * adding up the spans.
 */
#include <algorithm>

#include "math/layout/array_cells.h"
#include "math/layout/fills.h"
#include "math/layout/layout_style.h"
#include "math/layout/math_typesetter.h"

namespace karvex {

namespace {

// Gives null unless the row holds exactly one child and that child is a text group, so text with
// anything beside it counts as an ordinary cell.
const TextGroupNode* onlyTextGroup(const MathNode& cell) {
  const auto* row = dynamic_cast<const RowNode*>(&cell);
  if (!row || row->items.size() != 1 || !row->items.front())
    return nullptr;
  return dynamic_cast<const TextGroupNode*>(row->items.front().get());
}

// The \multirow a cell stands for, found through rows and text groups of one child.
const MultiRowNode* findMultirow(const NodePtr& content) {
  // Each pass goes down one level. A null node, or a row with several children, ends the search,
  // so a \multirow standing beside other material is not picked up.
  const MathNode* node = content.get();
  while (node) {
    if (const auto* multirow = dynamic_cast<const MultiRowNode*>(node))
      return multirow;
    if (const auto* row = dynamic_cast<const RowNode*>(node); row && row->items.size() == 1) {
      node = row->items.front().get();
    } else if (const auto* text = dynamic_cast<const TextGroupNode*>(node);
               text && text->body && text->body->items.size() == 1) {
      node = text->body->items.front().get();
    } else {
      return nullptr;
    }
  }
  return nullptr;
}

MathBox layoutMultirowBody(MathTypesetter& ts, const MultiRowNode& node, const LayoutStyle& style) {
  if (!node.body)
    return emptyBox();
  // Without a width the body keeps its natural size; with one it is broken into a paragraph of
  // that width.
  if (!node.width)
    return layoutNodeAsRow(ts, *node.body, style);
  NodePtr body = node.body;
  if (const auto* row = dynamic_cast<const RowNode*>(body.get())) {
    // The row is wrapped in a text group before it goes to the paragraph layout. The group shares
    // ownership of the row, and the static cast relies on the dynamic_cast just made.
    auto text = std::make_shared<TextGroupNode>();
    text->span = row->span;
    text->body = std::static_pointer_cast<const RowNode>(body);
    body = text;
  }
  return layoutParagraphCell(ts, *body, style, u'l', u'l', dimensionToEm(style, *node.width));
}

}  // namespace

const ColumnSpec* firstColumnSpec(const std::vector<ColumnSpecBase>& entries) {
  for (const ColumnSpecBase& entry : entries) {
    if (const auto* spec = std::get_if<ColumnSpec>(&entry))
      return spec;
  }
  return nullptr;
}

bool isEqnarray(const ArrayNode& node) {
  return std::u16string_view(node.environment).starts_with(u"eqnarray");
}

bool isListEnvironment(const std::u16string& environment) {
  return environment == u"itemize" || environment == u"enumerate" || environment == u"description";
}

std::u16string defaultColumnAlignment(const ArrayNode& node, int column,
                                      const std::vector<std::u16string>& letters) {
  // A letter from the specification wins. A negative column, or one past the last letter, falls
  // through to the default of the array kind.
  if (column >= 0 && static_cast<std::size_t>(column) < letters.size())
    return letters[static_cast<std::size_t>(column)];
  switch (node.kind) {
    case ArrayKind::matrix: {
      // One specification serves all columns of a matrix.
      const ColumnSpec* spec = firstColumnSpec(node.columns);
      return spec ? spec->align : u"c";
    }
    case ArrayKind::cases:
      return u"l";
    case ArrayKind::aligned:
      if (isEqnarray(node)) {
        static const char16_t* const kCycle[] = {u"r", u"c", u"l"};
        // The cycle repeats every three columns: column 4 gives 4 % 3 = 1, hence "c".
        return kCycle[column % 3];
      }
      // Even columns end where odd ones begin, so the two halves of an equation meet at the
      // alignment point.
      return column % 2 == 0 ? u"r" : u"l";
    default:
      return u"c";
  }
}

bool isIntertextRow(const MathNode& cell) {
  const TextGroupNode* text = onlyTextGroup(cell);
  return text && (text->command == u"\\intertext" || text->command == u"\\shortintertext");
}

bool isShortIntertextRow(const MathNode& cell) {
  const TextGroupNode* text = onlyTextGroup(cell);
  return text && text->command == u"\\shortintertext";
}

char16_t paragraphAlignmentOf(const ColumnSpec& spec) {
  // The order of the tests settles mixed input: \centering wins over the other two wherever it
  // stands in the text.
  const std::u16string text = spec.before.value_or(u"");
  if (text.find(u"\\centering") != std::u16string::npos)
    return u'c';
  if (text.find(u"\\raggedleft") != std::u16string::npos)
    return u'r';
  if (text.find(u"\\raggedright") != std::u16string::npos)
    return u'l';
  return u'j';
}

std::pair<RuleStyles, RuleStyles> splitMulticolumnRules(
    const std::vector<ColumnSpecBase>& entries) {
  // Clearing the right list at each column leaves just the rules after the last one. For |c|c||
  // the left list gets one rule, the right list two, and the rule between the columns is dropped.
  // Without a column, all rules land on the left.
  RuleStyles left, right;
  bool seenColumn = false;
  for (const ColumnSpecBase& entry : entries) {
    if (std::holds_alternative<ColumnSpec>(entry)) {
      seenColumn = true;
      right.clear();
    } else if (const auto* rule = std::get_if<ColumnRuleSpec>(&entry)) {
      (seenColumn ? right : left).push_back(rule->style);
    }
  }
  return {left, right};
}

BoundaryMap<RuleStyles> rowRuleOverrides(const std::vector<ArrayCell>& cells) {
  BoundaryMap<RuleStyles> overrides;
  // Boundary b lies in front of column b. A cell of span 2 starting at column 1 covers columns 1
  // and 2, so boundary 2 gets an empty list, which hides the specification's rule there, and
  // boundary 3 takes the cell's right rules. Intertext cells have span 0 and change nothing.
  int a = 0;
  for (const ArrayCell& cell : cells) {
    const int e = a + cell.span;
    for (int b = a + 1; b < e; ++b)
      overrides[b] = {};
    if (cell.multicolumnRules) {
      // Left rules count only at the outer edge; further in, the boundary belongs to the cell
      // before it.
      if (a == 0)
        overrides[0] = cell.multicolumnRules->first;
      overrides[e] = cell.multicolumnRules->second;
    }
    a = e;
  }
  return overrides;
}

ArrayCellTable buildArrayCells(MathTypesetter& ts, const ArrayNode& node,
                               const LayoutStyle& style) {
  ArrayCellTable table;
  const double em = styleEm(style);
  const bool list = isListEnvironment(node.environment);

  // Column tables.
  if (node.kind == ArrayKind::array) {
    for (const ColumnSpecBase& entry : node.columns) {
      // The number of letters read so far is both the index of the next column and the boundary on
      // which a rule or separator falls.
      const int n = static_cast<int>(table.letters.size());
      if (const auto* spec = std::get_if<ColumnSpec>(&entry)) {
        if (spec->width) {
          table.paragraphWidths[n] = dimensionToEm(style, *spec->width);
          table.paragraphAlignments[n] = paragraphAlignmentOf(*spec);
        }
        table.letters.push_back(spec->align);
      } else if (const auto* rule = std::get_if<ColumnRuleSpec>(&entry)) {
        table.columnRules[n].push_back(rule->style);
      } else if (const auto* separator = std::get_if<ColumnSeparatorSpec>(&entry)) {
        // Rules at one boundary add up, but a later separator replaces an earlier one.
        table.separators[n] = separator->content;
      }
    }
  }
  const std::optional<double> lineWidth = ts.lineWidth;
  if (node.environment == u"proof" && lineWidth) {
    if (table.letters.empty())
      table.letters.push_back(u"l");
    table.paragraphWidths[0] = *lineWidth - em;
  }
  // The label column is measured by a layout made just for its width, and the text column gets the
  // rest less 2 em. With a line of 30 em and labels of 3 em that is 25 em. If 2 em or less would
  // remain, the text column gets no paragraph width.
  if (list && lineWidth && table.letters.size() == 2) {
    double labels = 0;
    for (const ArrayRow& row : node.rows) {
      if (!row.cells.empty() && row.cells.front())
        labels = std::max(labels, layoutNodeAsRow(ts, *row.cells.front(), style).width);
    }
    if (*lineWidth - labels - 2 * em > 2 * em)
      table.paragraphWidths[1] = *lineWidth - labels - 2 * em;
  }

  // Limits how far a \multicolumn can reach, so that a huge count does not create a huge number of
  // columns. The cap at 1 << 20 also keeps the conversion to int in range.
  std::size_t bound = table.letters.empty() ? 10 : table.letters.size();
  for (const ArrayRow& row : node.rows)
    bound = std::max(bound, row.cells.size());
  const int spanBound = static_cast<int>(std::min<std::size_t>(bound, 1 << 20));

  const bool emptyGroups = node.kind == ArrayKind::aligned && !isEqnarray(node);
  int columns = static_cast<int>(table.letters.size());
  for (const ArrayRow& row : node.rows) {
    std::vector<ArrayCell>& cells = table.rows.emplace_back();
    if (row.cells.size() == 1 && row.cells.front() && isIntertextRow(*row.cells.front())) {
      ArrayCell cell;
      cell.box = layoutNodeAsRow(ts, *row.cells.front(), style);
      // Span 0 keeps the intertext out of the column widths, and the continue keeps it from
      // raising the column count.
      cell.span = 0;
      cell.alignment = u"l";
      cell.intertext = true;
      cells.push_back(std::move(cell));
      continue;
    }
    int c = 0;
    for (const NodePtr& written : row.cells) {
      ArrayCell cell;
      cell.column = c;
      NodePtr content = written;
      std::optional<std::u16string> ownAlignment;
      const auto* writtenRow = dynamic_cast<const RowNode*>(written.get());
      const MultiColumnNode* multicolumn =
          writtenRow && writtenRow->items.size() == 1
              ? dynamic_cast<const MultiColumnNode*>(writtenRow->items.front().get())
              : nullptr;
      if (multicolumn) {
        // A count of zero or less is taken as 1. With a bound of 4, a count of 9 at column 2 is
        // cut to 2; past the bound the span is still at least 1.
        cell.span =
            multicolumn->count <= 0 ? 1 : std::min(multicolumn->count, std::max(1, spanBound - c));
        cell.multicolumnRules = splitMulticolumnRules(multicolumn->columns);
        if (const ColumnSpec* spec = firstColumnSpec(multicolumn->columns))
          ownAlignment = spec->align;
        content = multicolumn->body;
      }
      if (const MultiRowNode* multirow = findMultirow(content)) {
        cell.multirow = ArrayCell::Multirow{multirow, layoutMultirowBody(ts, *multirow, style)};
      }
      // Colour commands are looked for among the direct children only, and a later one replaces an
      // earlier one of the same sort.
      if (const auto* contentRow = dynamic_cast<const RowNode*>(content.get());
          contentRow && !cell.multirow) {
        for (const NodePtr& child : contentRow->items) {
          if (const auto* color = dynamic_cast<const CellColorNode*>(child.get()))
            (color->wholeRow ? cell.rowColor : cell.cellColor) = color->color;
        }
      }
      const bool emptyGroup = emptyGroups && c % 2 == 1;
      std::optional<double> paragraph;
      // A spanning cell is set at its natural width, because a paragraph width describes a single
      // column.
      if (cell.span == 1) {
        if (auto it = table.paragraphWidths.find(c); it != table.paragraphWidths.end())
          paragraph = it->second;
      }
      NodePtr laidOut = content;
      // Fills are expanded with amount 0 to get the natural width. The unexpanded content is kept,
      // since the final amount depends on column widths not known yet.
      if (content && countFills(*content) > 0) {
        cell.fillContent = content;
        laidOut = expandFillCommand(content, 0, style);
      }
      if (cell.multirow) {
        // Reserves just the width here; the body's box is kept in cell.multirow and placed once
        // the row positions are known.
        cell.box = spaceBox(cell.multirow->box.width);
      } else if (!content) {
        cell.box = emptyBox();
      } else if (paragraph) {
        const std::u16string letter =
            static_cast<std::size_t>(c) < table.letters.size() ? table.letters[c] : u"p";
        const auto alignment = table.paragraphAlignments.find(c);
        // Widths set for proofs and lists come without an alignment entry and so fall back to
        // justified text.
        const char16_t horizontal =
            alignment != table.paragraphAlignments.end() ? alignment->second : u'j';
        const char16_t vertical = letter.empty() ? u'p' : letter.front();
        cell.box = withLineWidth(ts, list, *paragraph, [&] {
          return layoutParagraphCell(ts, *content, style, vertical, horizontal, *paragraph);
        });
      } else if (emptyGroup) {
        // An empty group goes in front, so that a relation or operator opening the right half of
        // an equation is spaced as if something stood before it.
        auto group = std::make_shared<RowNode>();
        group->span = SourceSpan{content->span.start, content->span.start};
        group->braced = true;
        std::vector<NodePtr> nodes{group};
        if (const auto* r = dynamic_cast<const RowNode*>(laidOut.get()))
          nodes.insert(nodes.end(), r->items.begin(), r->items.end());
        else
          nodes.push_back(laidOut);
        cell.box = layoutRow(ts, nodes, style);
      } else {
        cell.box = layoutNodeAsRow(ts, *laidOut, style);
      }
      cell.alignment =
          ownAlignment ? *ownAlignment : defaultColumnAlignment(node, c, table.letters);
      c += cell.span;
      cells.push_back(std::move(cell));
    }
    columns = std::max(columns, c);
  }
  table.columns = columns;
  // The empty list makes the array kind decide, and afterwards there is exactly one letter per
  // column.
  while (static_cast<int>(table.letters.size()) < columns) {
    table.letters.push_back(
        defaultColumnAlignment(node, static_cast<int>(table.letters.size()), {}));
  }
  return table;
}

}  // namespace karvex
