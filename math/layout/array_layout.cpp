/*
 * Builds the single box of an array environment from its laid-out cells. layoutArrayEnvironment
 * fixes the geometry first, columns and then rows, and only afterwards emits items, because spans,
 * multirows, colours and rules all read finished positions. Coordinates start at the top left with
 * y growing downwards; a final shift moves the chosen baseline to zero. The helpers for rules read
 * that geometry before the shift, while numberRows subtracts the same offset itself. Numbering
 * also advances counters held by the typesetter, so the order in which arrays are laid out
 * determines their numbers.
 */
#include <algorithm>
#include <cmath>

#include "math/layout/array_cells.h"
#include "math/layout/fills.h"
#include "math/layout/frames.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"

namespace karvex {

namespace {

// These kinds default to display style, get extra space between rows and use the tighter sizing of
// delimiters.
bool alignedFamily(ArrayKind kind) {
  return kind == ArrayKind::aligned || kind == ArrayKind::gathered || kind == ArrayKind::equation ||
         kind == ArrayKind::multline;
}

void appendMoved(std::vector<ItemPtr>& items, const MathBox& box, double dx, double dy) {
  const ItemList moved = translateItems(box, dx, dy);
  if (moved)
    items.insert(items.end(), moved->begin(), moved->end());
}

// The geometry of one array, in ems, before the move up by the baseline offset.
struct ArrayGeometry {
  // The column vectors have n entries, but boundaryX has n + 1, as there is a boundary on both
  // sides of each column. boundaryX is where the separator and rules of a boundary begin; columnX
  // is where the cell content begins, after the left margin.
  int n = 0;
  double em = 1;
  double ruleThickness = 0;
  std::vector<double> width, left, right, columnX, boundaryX;
  std::vector<double> height, depth, baseline;
  double totalWidth = 0;
  double totalHeight = 0;
  std::map<int, MathBox> separatorBoxes;

  double separatorWidth(int boundary) const {
    const auto it = separatorBoxes.find(boundary);
    return it == separatorBoxes.end() ? 0 : it->second.width;
  }
  // y grows downwards, so the top edge is the baseline minus the height.
  double rowTop(std::size_t r) const { return baseline[r] - height[r]; }
  double rowEnd(std::size_t r) const { return baseline[r] + depth[r]; }
};

const std::vector<ArrayRuleSpec>& rulesAt(const ArrayNode& node, std::size_t position) {
  // Position r stands for the gap above row r; the position after the last row stands for the
  // trailing rules.
  return position < node.rows.size() ? node.rows[position].rulesAbove : node.trailingRules;
}

double ruleSpace(const std::vector<ArrayRuleSpec>& rules, double em) {
  // Only the gaps between rules and their own spacing are counted, not their thickness: three
  // rules without spacing of their own take 0.4 em.
  double space = rules.size() >= 2 ? static_cast<double>(rules.size() - 1) * 0.2 * em : 0;
  for (const ArrayRuleSpec& rule : rules)
    space += (rule.spaceAbove + rule.spaceBelow) * em;
  return space;
}

void drawVerticalRules(const ArrayNode& node, const ArrayCellTable& table, const ArrayGeometry& g,
                       const ItemSource& source, const std::optional<MathColor>& color,
                       std::vector<ItemPtr>& items) {
  // The boundaries to visit come from the specification and from the rows' overrides, since a
  // \multicolumn may set a rule where the specification has none.
  std::vector<BoundaryMap<RuleStyles>> overrides;
  for (const auto& cells : table.rows)
    overrides.push_back(rowRuleOverrides(cells));
  std::vector<int> boundaries;
  const auto visit = [&](int b) {
    // Boundaries past the last column are dropped because boundaryX has no entry for them.
    if (b <= g.n && std::find(boundaries.begin(), boundaries.end(), b) == boundaries.end())
      boundaries.push_back(b);
  };
  for (const auto& entry : table.columnRules.entries())
    visit(entry.first);
  for (const auto& map : overrides) {
    for (const auto& entry : map.entries())
      visit(entry.first);
  }
  static const RuleStyles kNone;
  const std::size_t rows = node.rows.size();
  for (const int b : boundaries) {
    const RuleStyles* spec = table.columnRules.find(b);
    const auto listAt = [&](std::size_t r) -> const RuleStyles& {
      // An override replaces the specification even when it is empty; that is how a spanning cell
      // interrupts a rule.
      if (const RuleStyles* o = overrides[r].find(b))
        return *o;
      return spec ? *spec : kNone;
    };
    const auto draw = [&](const RuleStyles& styles, double top, double bottom) {
      // Rules follow the separator of the same boundary, the order in which boundaryExtraWidth
      // reserves the room.
      double x = g.boundaryX[static_cast<std::size_t>(b)] + g.separatorWidth(b);
      for (const LineStyle style : styles) {
        if (style == LineStyle::solid) {
          items.push_back(makeRectItem(source, color, x, top, g.ruleThickness, bottom - top));
        } else {
          // The rectangle is placed by its left edge but the line by its centre, hence the half
          // thickness.
          const double mid = x + g.ruleThickness / 2;
          items.push_back(
              makeLineItem(source, color, mid, top, mid, bottom, g.ruleThickness, true));
        }
        x += g.ruleThickness + 0.2 * g.em;
      }
    };
    if (rows == 0) {
      draw(spec ? *spec : kNone, 0, g.totalHeight);
      continue;
    }
    std::size_t a = 0;
    // Neighbouring rows with equal rules share one stroke. If only row 1 of four rows differs, the
    // runs are row 0, row 1 and rows 2 to 3.
    while (a < rows) {
      std::size_t e = a + 1;
      while (e < rows && listAt(e) == listAt(a))
        ++e;
      // A run starts at the end of the row above rather than at its own top, so the strokes also
      // cross the space kept for horizontal rules. The first and last runs reach the edges of the
      // array.
      const double top = a == 0 ? 0 : g.rowEnd(a - 1);
      const double bottom = e == rows ? g.totalHeight : g.rowEnd(e - 1);
      draw(listAt(a), top, bottom);
      a = e;
    }
  }
}

void drawHorizontalRules(const ArrayNode& node, const ArrayGeometry& g, const ItemSource& source,
                         const std::optional<MathColor>& color, std::vector<ItemPtr>& items) {
  const std::size_t rows = node.rows.size();
  // There is one position more than there are rows, the last being the one below the final row.
  for (std::size_t p = 0; p <= rows; ++p) {
    double y = p == 0 ? 0 : g.rowEnd(p - 1);
    for (const ArrayRuleSpec& rule : rulesAt(node, p)) {
      y += rule.spaceAbove * g.em;
      const double f = rule.thickness;
      // A rule of zero thickness draws nothing but still moves the following ones by its spacing.
      if (f == 0) {
        y += rule.spaceBelow * g.em;
        continue;
      }
      // A column range means nothing in an array without columns.
      const bool ranged = rule.firstColumn || rule.lastColumn;
      if (!(ranged && g.n == 0)) {
        double start = 0;
        double end = g.totalWidth;
        if (rule.firstColumn) {
          // Columns are written from 1 and clamped to the array: in three columns, a last column
          // of 7 becomes index 2. The range includes the margins of its end columns.
          const auto i = static_cast<std::size_t>(std::clamp(*rule.firstColumn - 1, 0, g.n - 1));
          start = g.columnX[i] - g.left[i];
        }
        if (rule.lastColumn) {
          const auto j = static_cast<std::size_t>(std::clamp(*rule.lastColumn - 1, 0, g.n - 1));
          end = g.columnX[j] + g.width[j] + g.right[j];
        }
        // Thickness is a factor on the default rule thickness, and the rule is centred on y.
        const double t = f * g.ruleThickness;
        if (rule.style == LineStyle::solid) {
          items.push_back(makeRectItem(source, color, start, y - t / 2, end - start, t));
        } else {
          items.push_back(makeLineItem(source, color, start, y, end, y, t, true));
        }
      }
      y += rule.spaceBelow * g.em + 0.2 * g.em;
    }
  }
}

MathBox autoEquationTag(MathTypesetter& ts, const LayoutStyle& style, const ArrayNode& node) {
  std::u16string number;
  // Each call uses up a number or a letter, so it must run once per numbered row and in row order.
  if (!ts.subequationNumber) {
    ++ts.equationNumber;
    for (const char c : std::to_string(ts.equationNumber))
      number.push_back(static_cast<char16_t>(c));
  } else {
    for (const char c : std::to_string(*ts.subequationNumber))
      number.push_back(static_cast<char16_t>(c));
    // With number 3 and letter 0 this gives 3a and leaves letter 1. After z the stored letter is
    // 26, which gives a again.
    number.push_back(static_cast<char16_t>(u'a' + ts.subequationLetter % 26));
    ts.subequationLetter = ts.subequationLetter % 26 + 1;
  }
  const LayoutStyle tagStyle = copyLayoutStyle(style, {.style = MathStyle::text, .textMode = true});
  // Without a custom form the number is put in parentheses; otherwise the bare number is handed to
  // the form.
  if (!ts.parseResult().tagForm) {
    return textRunBox(ts, u"(" + number + u")", TextFontSpec{}, tagStyle, sourceOfNode(ts, node));
  }
  auto text = std::make_shared<TextNode>();
  text->span = node.span;
  text->text = number;
  auto row = std::make_shared<RowNode>();
  row->span = node.span;
  row->items.push_back(std::move(text));
  return layoutTagWithForm(ts, *row, tagStyle, node);
}

void numberRows(MathTypesetter& ts, const ArrayNode& node, const LayoutStyle& style,
                const ArrayGeometry& g, double offset) {
  // Arrays not registered as line arrays add no tags and leave the counters alone.
  if (!ts.lineArrays.contains(&node))
    return;
  // The main number advances once for the whole array, and its automatically numbered rows then
  // differ by letter.
  if (node.container == u"subequations") {
    ++ts.equationNumber;
    ts.subequationNumber = ts.equationNumber;
    ts.subequationLetter = 0;
  }
  for (std::size_t r = 0; r < node.rows.size(); ++r) {
    const ArrayRow& row = node.rows[r];
    // An explicit tag takes precedence and uses up no automatic number.
    if (row.tag) {
      ts.tags.push_back(
          PlacedTag{row.tag->left, layoutTag(ts, *row.tag, style), g.baseline[r] - offset});
    } else if (row.numbered) {
      ts.tags.push_back(PlacedTag{false, autoEquationTag(ts, style, node), g.baseline[r] - offset});
    }
  }
  // Cleared so that the next array goes back to plain numbers.
  ts.subequationNumber.reset();
}

}  // namespace

MathStyle arrayStyleOf(const ArrayNode& node) {
  if (node.style)
    return *node.style;
  return alignedFamily(node.kind) ? MathStyle::display : MathStyle::text;
}

MathBox layoutArrayEnvironment(MathTypesetter& ts, const ArrayNode& node, const LayoutStyle& style,
                               bool topAligned) {
  if (node.kind == ArrayKind::cd)
    return layoutCdEnvironment(ts, node, style);
  const std::u16string& env = node.environment;
  // Two styles run through this function: outer, which keeps the surrounding math style, serves
  // the delimiters and the axis, while arrayStyle serves the cells and most spacing.
  const LayoutStyle outer = node.container == u"medsize" || env == u"mmatrix"
                                ? copyLayoutStyle(style, {.size = style.size * 0.8})
                                : style;
  const LayoutStyle arrayStyle =
      copyLayoutStyle(outer, {.style = arrayStyleOf(node), .cramped = false});
  const double em = styleEm(arrayStyle);
  const double outerEm = styleEm(outer);
  const double axis = mathConstant(outer, "axisHeight");
  const ItemSource source = sourceOfNode(ts, node);
  const bool small = env == u"smallmatrix";
  // An explicit stretch wins; otherwise the two small environments get 0.5 and the rest 1.
  const double stretch = node.stretch ? *node.stretch : small || env == u"subarray" ? 0.5 : 1;
  const double colsep = node.columnSeparation ? dimensionToEm(arrayStyle, *node.columnSeparation)
                        : small               ? 5.0 / 18 * em
                                              : 0.5 * em;
  const double jot = !alignedFamily(node.kind) ? 0
                     : node.jot                ? dimensionToEm(arrayStyle, *node.jot)
                                               : 0.3 * em;
  const bool substack = node.kind == ArrayKind::substack;
  const bool bordered = env == u"\\bordermatrix";

  const ArrayCellTable table = buildArrayCells(ts, node, arrayStyle);
  ArrayGeometry g;
  g.n = table.columns;
  g.em = em;
  g.ruleThickness = clampNonNegative(0.04 * em);
  const auto n = static_cast<std::size_t>(g.n);
  g.width.assign(n, 0);
  g.left.assign(n, 0);
  g.right.assign(n, 0);
  g.columnX.assign(n, 0);
  g.boundaryX.assign(n + 1, 0);

  for (const auto& cells : table.rows) {
    for (const ArrayCell& cell : cells) {
      // Spanning cells wait until the single columns are known, and intertext cells, with span 0,
      // never widen a column.
      if (cell.span == 1 && cell.column < g.n)
        g.width[cell.column] = std::max(g.width[cell.column], cell.box.width);
    }
  }

  // Margins.
  if (node.kind == ArrayKind::array) {
    for (int i = 0; i < g.n; ++i) {
      // A separator takes the place of the margins on both sides of its boundary.
      g.left[i] = table.separators.find(i) ? 0 : colsep;
      g.right[i] = table.separators.find(i + 1) ? 0 : colsep;
    }
  } else if (node.kind == ArrayKind::matrix ||
             (node.kind == ArrayKind::aligned && isEqnarray(node))) {
    for (int i = 0; i < g.n; ++i) {
      // Margins lie only between columns, leaving the outer edges flush.
      g.left[i] = i > 0 ? colsep : 0;
      g.right[i] = i < g.n - 1 ? colsep : 0;
    }
    if (bordered && g.n > 1) {
      // Makes room for the two parentheses, one after the border column and one after the last
      // column.
      g.right[0] += 0.65 * em;
      g.right[n - 1] += 0.65 * em;
    }
  } else if (node.kind == ArrayKind::cases) {
    if (g.n > 1)
      g.right[0] = em;
  } else if (node.kind == ArrayKind::aligned) {
    // Space goes after each right-left pair except the last. With four columns only column 1 gets
    // it, and the halves of a pair touch.
    for (int i = 1; i + 1 < g.n; i += 2)
      g.right[i] = em;
  }

  for (const auto& [b, content] : table.separators.entries()) {
    g.separatorBoxes[b] = content ? layoutRow(ts, content->items, arrayStyle) : emptyBox();
  }
  const auto boundaryExtraWidth = [&](int b) {
    double extra = g.separatorWidth(b);
    if (const RuleStyles* rules = table.columnRules.find(b); rules && !rules->empty()) {
      // Two rules of 0.04 em take 0.08 em plus one gap of 0.2 em, 0.28 em in all.
      const auto k = static_cast<double>(rules->size());
      extra += k * g.ruleThickness + (k - 1) * 0.2 * em;
    }
    return extra;
  };

  if (node.kind == ArrayKind::multline && g.n == 1) {
    const ColumnSpec* spec = firstColumnSpec(node.columns);
    // The single column grows to the specified width, giving the first and last lines room to sit
    // at opposite edges.
    if (spec && spec->width)
      g.width[0] = std::max(g.width[0], dimensionToEm(arrayStyle, *spec->width));
  }

  // Spanning cells: the excess goes to the last spanned column.
  for (const auto& cells : table.rows) {
    for (const ArrayCell& cell : cells) {
      if (cell.span <= 1 || cell.column >= g.n)
        continue;
      const int c = cell.column;
      const int last = std::min(c + cell.span, g.n) - 1;
      double spanned = 0;
      for (int k = c; k <= last; ++k)
        spanned += g.width[k];
      // The margins and boundaries inside the span also offer room to the cell, so they count
      // before any column is widened.
      for (int k = c; k < last; ++k)
        spanned += g.right[k] + boundaryExtraWidth(k + 1) + g.left[k + 1];
      // If the spanned columns offer 6 em and the cell needs 8, the last one grows by 2. Later
      // cells see the widened column, so the order of rows can affect how the width is shared out.
      if (cell.box.width > spanned)
        g.width[last] += cell.box.width - spanned;
    }
  }

  double x = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // From left to right, a column consists of its boundary's separator and rules, left margin,
    // content and right margin.
    g.boundaryX[i] = x;
    x += boundaryExtraWidth(static_cast<int>(i)) + g.left[i];
    g.columnX[i] = x;
    x += g.width[i] + g.right[i];
  }
  g.boundaryX[n] = x;
  g.totalWidth = x + boundaryExtraWidth(g.n);
  for (const auto& cells : table.rows) {
    for (const ArrayCell& cell : cells) {
      // A long intertext widens the array as a whole but moves no column.
      if (cell.intertext)
        g.totalWidth = std::max(g.totalWidth, cell.box.width);
    }
  }

  // Rows.
  const std::size_t rows = node.rows.size();
  g.height.assign(rows, 0);
  g.depth.assign(rows, 0);
  g.baseline.assign(rows, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    // Minimum extents keep rows of small content evenly spaced: at stretch 1 they add up to 1.2
    // em.
    double h = substack ? 0 : 0.84 * stretch * em;
    double d = substack ? 0 : 0.36 * stretch * em;
    for (const ArrayCell& cell : table.rows[r]) {
      h = std::max(h, cell.box.height);
      d = std::max(d, cell.box.depth);
    }
    const ArrayRow& row = node.rows[r];
    // Added after the maximum, so the gap counts in full even below a deep cell.
    if (row.gap)
      d += dimensionToEm(arrayStyle, *row.gap);
    d += sumVerticalSpace(ts, row.cells) * em;
    if (r + 1 < rows)
      d += jot;
    // Comes last, so its minimum extents hold whatever the spacing above did to the depth.
    if (substack) {
      h = std::max(h, 0.5 * em);
      d = std::max(d, 0.15 * em);
    }
    g.height[r] = h;
    g.depth[r] = d;
  }
  const bool list = isListEnvironment(env);
  double y = 0;
  for (std::size_t r = 0; r < rows; ++r) {
    y += ruleSpace(rulesAt(node, r), em);
    const ArrayRow& row = node.rows[r];
    if (list && r > 0) {
      // List items are set 0.4 em apart, but a row whose label cell is an empty row gets no extra
      // space.
      const auto* first =
          row.cells.empty() ? nullptr : dynamic_cast<const RowNode*>(row.cells.front().get());
      if (!(first && first->items.empty()))
        y += 0.4 * em;
    }
    const bool intertext = table.rows[r].size() == 1 && table.rows[r].front().intertext;
    const bool shortText = intertext && isShortIntertextRow(*row.cells.front());
    // The space around intertext goes into y and not into the row's height or depth, so a row
    // colour does not cover it. The short form adds nothing above and 0.7 em below; no space is
    // added before the first row or after the last.
    if (intertext && r > 0 && !shortText)
      y += em;
    g.baseline[r] = y + g.height[r];
    y = g.baseline[r] + g.depth[r];
    if (intertext && r + 1 < rows)
      y += shortText ? 0.7 * em : em;
  }
  y += ruleSpace(node.trailingRules, em);
  g.totalHeight = y;

  // Colours and content.
  std::vector<ItemPtr> items;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::vector<ArrayCell>& cells = table.rows[r];
    for (const ArrayCell& cell : cells) {
      // The first row colour found wins. It is emitted before the cells, so that cell colours and
      // content come on top.
      if (cell.rowColor) {
        items.push_back(makeRectItem(source, cell.rowColor, 0, g.rowTop(r), g.totalWidth,
                                     g.height[r] + g.depth[r]));
        break;
      }
    }
    for (const ArrayCell& cell : cells) {
      if (cell.intertext) {
        appendMoved(items, cell.box, 0, g.baseline[r]);
        continue;
      }
      const int c = cell.column;
      // Cells are stored in ascending column order, so nothing after this one can fit either.
      if (c >= g.n)
        break;
      const int last = std::min(c + cell.span, g.n) - 1;
      // Runs from the content start of the first column to the content end of the last, including
      // the margins and rules in between.
      const double available = g.columnX[last] + g.width[last] - g.columnX[c];
      std::u16string a = cell.alignment;
      if (node.kind == ArrayKind::multline) {
        // The first line goes left, the last right and the others to the centre. A single line
        // counts as the first.
        a = r == 0 ? u"l" : r + 1 == rows ? u"r" : u"c";
      }
      if (cell.cellColor) {
        items.push_back(makeRectItem(source, cell.cellColor, g.columnX[c] - g.left[c], g.rowTop(r),
                                     g.left[c] + available + g.right[last],
                                     g.height[r] + g.depth[r]));
      }
      if (cell.fillContent && available > cell.box.width + 1e-9) {
        const int k = countFills(*cell.fillContent);
        const double natural =
            layoutNodeAsRow(ts, *expandFillCommand(cell.fillContent, 0, arrayStyle), arrayStyle)
                .width;
        // The spare width is divided evenly and converted to ems: with 10 em available, 4 em
        // natural and two fills, each fill gets 3 em.
        const double each = (available - natural) / k / em;
        const MathBox filled =
            layoutNodeAsRow(ts, *expandFillCommand(cell.fillContent, each, arrayStyle), arrayStyle);
        appendMoved(items, filled, g.columnX[c], g.baseline[r]);
      } else if (cell.multirow) {
        const MathBox& box = cell.multirow->box;
        const int m = cell.multirow->node->count;
        const auto rr = static_cast<int>(r);
        const int lastRow = static_cast<int>(rows) - 1;
        int first = rr;
        int final = rr;
        // A positive count reaches down and a negative one up, both including the current row: 3
        // at row 1 covers rows 1 to 3, and -2 at row 3 covers rows 2 and 3. The ends are clamped
        // to the array.
        if (m > 0) {
          final = std::min(lastRow, rr + m - 1);
        } else if (m < 0) {
          first = std::max(0, rr + m + 1);
        }
        const double top = g.rowTop(static_cast<std::size_t>(first));
        const double bottom = g.rowEnd(static_cast<std::size_t>(final));
        const std::u16string pos = cell.multirow->node->position.value_or(u"");
        double by = pos == u"t"   ? g.baseline[static_cast<std::size_t>(first)]
                    : pos == u"b" ? g.baseline[static_cast<std::size_t>(final)]
                                  : (top + bottom) / 2 + (box.height - box.depth) / 2;
        if (cell.multirow->node->move)
          by -= dimensionToEm(arrayStyle, *cell.multirow->node->move);
        const double bx = g.columnX[c] + (a == u"r"   ? available - box.width
                                          : a == u"c" ? (available - box.width) / 2
                                                      : 0);
        appendMoved(items, box, bx, by);
      } else {
        const double free = available - cell.box.width;
        // Paragraph letters start at the left like "l"; a letter not listed here is centred.
        const double bx = g.columnX[c] + (a == u"l" || a == u"p" || a == u"m" || a == u"b" ? 0
                                          : a == u"r"                                      ? free
                                                      : free / 2);
        appendMoved(items, cell.box, bx, g.baseline[r]);
      }
    }
  }

  // Separators, vertical and horizontal rules.
  for (const auto& entry : table.separators.entries()) {
    if (entry.first > g.n)
      continue;
    const MathBox& box = g.separatorBoxes[entry.first];
    // The one box made for a separator is repeated on each row's baseline.
    for (std::size_t r = 0; r < rows; ++r)
      appendMoved(items, box, g.boundaryX[static_cast<std::size_t>(entry.first)], g.baseline[r]);
  }
  drawVerticalRules(node, table, g, source, arrayStyle.color, items);
  drawHorizontalRules(node, g, source, arrayStyle.color, items);

  // \bordermatrix parentheses.
  std::optional<double> parenCentre;
  double parenTop = 0;
  double parenBottom = 0;
  // The parentheses enclose the rows below the first and the columns after the first, so both must
  // exist.
  if (bordered && g.n > 1 && rows >= 2) {
    const double top = g.rowTop(1);
    const double bottom = g.rowEnd(rows - 1);
    const double yc = (top + bottom) / 2;
    const MathBox open = stretchyDelimiter(ts, u"(", outer, source, bottom - top);
    const MathBox close = stretchyDelimiter(ts, u")", outer, source, bottom - top);
    const double openBaseline = yc + (open.height - open.depth) / 2;
    const double closeBaseline = yc + (close.height - close.depth) / 2;
    // The extra 0.65 em in the first column's right margin is the room used here.
    appendMoved(items, open, g.columnX[1] - g.left[1] - 0.65 * em, openBaseline);
    appendMoved(items, close, g.columnX[n - 1] + g.width[n - 1], closeBaseline);
    parenCentre = yc;
    // Remembered because a parenthesis can be taller than the rows it encloses, and the final box
    // must cover it.
    parenTop = openBaseline - open.height;
    parenBottom = openBaseline + open.depth;
  }

  const std::u16string pos = node.verticalPosition.value_or(u"");
  double offset = 0;
  // The offset is the y that becomes the baseline of the whole box. By default the centre lands on
  // the math axis: a height of 4 and an axis of 0.25 give 2.25, leaving 2.25 above the baseline
  // and 1.75 below. An array without rows takes this path too.
  if ((topAligned || pos == u"t") && rows > 0) {
    offset = g.baseline.front();
  } else if (pos == u"b" && rows > 0) {
    offset = g.baseline.back();
  } else {
    offset = (parenCentre ? *parenCentre : g.totalHeight / 2) + axis;
  }
  MathBox box;
  box.width = g.totalWidth;
  box.height = std::max(offset, offset - parenTop);
  box.depth = std::max(g.totalHeight - offset, parenBottom - offset);
  // The items must be in the box before the shift, as translateItems reads them from it.
  box.items = makeItemList(std::move(items));
  box.items = translateItems(box, 0, -offset);

  // Runs once the offset is known, so that tags line up with the shifted rows.
  numberRows(ts, node, style, g, offset);

  if (!node.leftDelimiter && !node.rightDelimiter)
    return annotateBox(box, arrayStyle.color);
  // Delimiters are centred on the axis, so the larger reach above or below it is doubled.
  const double delta = std::max(box.height - axis, box.depth + axis);
  const double s = 2 * delta;
  // The delimiter may fall slightly short of the content. With an outer em of 1, a full size of 10
  // gives max(9.01, 9.5) = 9.5 for ordinary arrays and max(9.5, 9.9) = 9.9 for the aligned family.
  const double size = alignedFamily(node.kind) ? std::max(0.95 * s, s - 0.1 * outerEm)
                                               : std::max(0.901 * s, s - 0.5 * outerEm);
  const auto delimiter = [&](const std::optional<std::u16string>& text) {
    // A side without a delimiter still gets a narrow space when the other side has one.
    return text ? stretchyDelimiter(ts, *text, outer, source, size) : spaceBox(0.12 * outerEm);
  };
  return annotateBox(
      packHorizontal({delimiter(node.leftDelimiter), box, delimiter(node.rightDelimiter)}),
      arrayStyle.color);
}

}  // namespace karvex
