/*
 * Recognises tables in two source forms and turns them into nodes: lines of cells divided by bars,
 * and the inside of an HTML table element. For the bar form, one row splitter serves both the
 * check of the delimiter line and the parser, which reads alignments from that line and then takes
 * body lines until one is blank or has no bar. For the HTML form, a single scan over the tags
 * keeps at most one section, row and cell open, and closing an outer one closes the inner ones
 * first. Cell text of both forms goes through parseInlineText.
 */
#include "app/content/markdown_block_parser.h"

#include <algorithm>

namespace velmark {

// Measures the backtick run at `start`, then looks for the next run of exactly that length;
// shorter and longer runs are passed over whole. In "``a`b``" the run of two at 0 is closed by the
// run at 5, and the single backtick at 3 is skipped. Returns nothing when `start` holds no
// backtick or no run before the limit matches.
std::optional<CodeSpanEnd> findCodeSpanEnd(std::u16string_view text, std::size_t start,
                                           std::optional<std::size_t> endLimit) {
  const std::size_t end = std::min(endLimit.value_or(text.size()), text.size());
  std::size_t i = start;
  while (i < end && text[i] == u'`')
    ++i;
  const std::size_t length = i - start;
  if (length == 0)
    return std::nullopt;
  while (i < end) {
    if (text[i] != u'`') {
      ++i;
      continue;
    }
    std::size_t runStart = i;
    while (i < end && text[i] == u'`')
      ++i;
    if (i - runStart == length)
      return CodeSpanEnd{runStart, length};
  }
  return std::nullopt;
}

// One outer bar on each side is dropped first, so "|a|b|" and "a|b" both give two cells. Cells are
// returned untrimmed, and an empty row still gives one empty cell.
std::vector<std::u16string> splitTableRow(std::u16string_view text) {
  std::u16string_view t = trimView(text);
  if (!t.empty() && t.front() == u'|')
    t.remove_prefix(1);
  if (!t.empty() && t.back() == u'|')
    t.remove_suffix(1);
  std::vector<std::u16string> cells;
  cells.reserve(static_cast<std::size_t>(std::count(t.begin(), t.end(), u'|')) + 1);
  // Without a backslash or backtick no bar can be shielded, so the row is cut at each bar without
  // the unit-by-unit scan below.
  if (!contains(t, u'\\') && !contains(t, u'`')) {
    std::size_t start = 0;
    while (true) {
      std::size_t bar = t.find(u'|', start);
      if (bar == std::u16string_view::npos) {
        cells.emplace_back(t.substr(start));
        return cells;
      }
      cells.emplace_back(t.substr(start, bar - start));
      start = bar + 1;
    }
  }
  // Found once for the whole row, so that an opening "\(" can tell at once whether any close lies
  // ahead.
  const std::size_t lastMathClose = t.rfind(u"\\)");
  std::u16string cell;
  std::size_t i = 0;
  while (i < t.size()) {
    char16_t c = t[i];
    if (c == u'`') {
      // A bar inside a closed code span is cell text, so the span is copied whole, backticks
      // included, for the inline parser.
      if (auto end = findCodeSpanEnd(t, i)) {
        std::size_t stop = end->start + end->length;
        cell.append(t.substr(i, stop - i));
        i = stop;
      } else {
        // The unmatched run is copied as a unit. Stepping over just one backtick of "``a`" would
        // leave a run of one that pairs with the last backtick.
        std::size_t k = i;
        while (k < t.size() && t[k] == u'`')
          ++k;
        cell.append(t.substr(i, k - i));
        i = k;
      }
      continue;
    }
    if (c == u'\\' && i + 1 < t.size()) {
      if (t[i + 1] == u'(' && lastMathClose != std::u16string_view::npos &&
          lastMathClose >= i + 2) {
        // This search cannot fail: the last close is known to lie at i + 2 or later. Bars up to
        // that close stay in the cell.
        std::size_t close = t.find(u"\\)", i + 2);
        cell.append(t.substr(i, close + 2 - i));
        i = close + 2;
      } else {
        // The backslash is kept with the unit it escapes, so "\|" does not end the cell and
        // reaches the inline parser as written.
        cell.append(t.substr(i, 2));
        i += 2;
      }
      continue;
    }
    if (c == u'|') {
      cells.push_back(std::move(cell));
      cell.clear();
      ++i;
      continue;
    }
    cell.push_back(c);
    ++i;
  }
  cells.push_back(std::move(cell));
  return cells;
}

// Accepts a line with at least one bar whose cells each hold a hyphen and, once trimmed, nothing
// but hyphens and colons. A plain "---" fails for want of a bar, while "|---|" passes as a single
// column.
bool isDelimiterRow(std::u16string_view text) {
  std::u16string_view t = trimView(text);
  if (!contains(t, u'-') || !contains(t, u'|'))
    return false;
  std::vector<std::u16string> cells = splitTableRow(t);
  if (cells.empty())
    return false;
  for (const std::u16string& raw : cells) {
    std::u16string_view cell = trimView(raw);
    if (cell.empty() || !contains(cell, u'-'))
      return false;
    for (char16_t c : cell) {
      if (c != u'-' && c != u':')
        return false;
    }
  }
  return true;
}

// `index` must be a valid line; the result is empty unless that line has a bar and the next is a
// delimiter row. Rows keep the cells they have, since their number is not compared with that of
// the alignments.
std::optional<MarkdownBlockParser::BlockResult> MarkdownBlockParser::parsePipeTable(
    const MdLines& lines, std::size_t index) {
  std::u16string_view header = trimView(lines[index]);
  if (!contains(header, u'|') || index + 1 >= lines.size())
    return std::nullopt;
  if (!isDelimiterRow(lines[index + 1]))
    return std::nullopt;
  std::vector<MdAlign> alignments;
  for (const std::u16string& raw : splitTableRow(lines[index + 1])) {
    std::u16string_view cell = trimView(raw);
    // Colons at the ends of the trimmed cell choose the alignment: ":--" is left, "--:" right,
    // ":-:" center and "--" none.
    bool left = !cell.empty() && cell.front() == u':';
    bool right = !cell.empty() && cell.back() == u':';
    alignments.push_back(left && right ? MdAlign::center
                         : right       ? MdAlign::right
                         : left        ? MdAlign::left
                                       : MdAlign::none);
  }
  auto row = [&](std::u16string_view text) {
    MdTableRow r;
    const std::vector<std::u16string> cells = splitTableRow(text);
    r.cells.reserve(cells.size());
    for (const std::u16string& raw : cells) {
      r.cells.push_back(MdTableCell{parseInlineText(trimView(raw))});
    }
    return r;
  };
  MdTableRow head = row(header);
  std::vector<MdTableRow> rows;
  std::size_t k = index + 2;
  for (; k < lines.size(); ++k) {
    std::u16string_view t = trimView(lines[k]);
    if (t.empty() || !contains(t, u'|'))
      break;
    rows.push_back(row(t));
  }
  // `k` is the first line not taken, so the block after the table starts there. With no body lines
  // it is index + 2.
  return BlockResult{
      k, makeNode<MdTableNode>(std::move(alignments), std::move(head), std::move(rows))};
}

MdNodePtr MarkdownBlockParser::htmlElementNode(const ScannedHtmlTag& tag, std::u16string source,
                                               MdNodeList children, bool isBlock,
                                               bool closed) const {
  // The placeholder is a real node, not null, so callers that test whether a row or section has
  // children take the same path in both passes.
  if (collecting()) {
    // Nothing of an element counts in the collection pass.
    static const MdNodePtr kPlaceholder = std::make_shared<const MdHtmlNode>(MdHtmlElement{}, true);
    return kPlaceholder;
  }
  MdHtmlElement element;
  element.name = tag.name;
  element.attributes = decodedAttributes(tag);
  element.children = std::move(children);
  element.source = std::move(source);
  element.isBlock = isBlock;
  return makeNode<MdHtmlNode>(std::move(element), closed);
}

namespace {

// Runs of white space holding a line feed become one space.
std::u16string foldCellText(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (isMdWhitespace(text[i])) {
      std::size_t k = i;
      bool lineFeed = false;
      while (k < text.size() && isMdWhitespace(text[k])) {
        lineFeed = lineFeed || text[k] == u'\n';
        ++k;
      }
      if (lineFeed) {
        out.push_back(u' ');
      } else {
        out.append(text.substr(i, k - i));
      }
      i = k;
      continue;
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace

// End tags may be left out: a new cell, row or section first closes whatever is open at its level
// and below. Offsets are positions in `inner`, and each element's source runs from its start
// offset to the point where it is closed. Tags other than those handled below stay part of the
// surrounding cell's text.
MdNodePtr MarkdownBlockParser::parseHtmlTable(const ScannedHtmlTag& tableTag,
                                              std::u16string_view inner, bool closed) {
  struct Section {
    ScannedHtmlTag tag;
    std::size_t start;
    MdNodeList children;
  };
  struct Row {
    std::optional<ScannedHtmlTag> tag;
    std::size_t start;
    MdNodeList cells;
  };
  struct Cell {
    ScannedHtmlTag tag;
    std::size_t start;
  };
  std::optional<Section> section;
  std::optional<Row> row;
  std::optional<Cell> cell;
  MdNodeList own;

  auto closeCell = [&](std::size_t at) {
    if (!cell)
      return;
    std::u16string raw(inner.substr(cell->start, at - cell->start));
    // Only the parsed children use the folded text; the node's source keeps the raw slice with its
    // line feeds.
    MdNodeList children = parseInlineText(trimView(foldCellText(raw)));
    MdNodePtr node = htmlElementNode(cell->tag, std::move(raw), std::move(children), false, true);
    if (cell->tag.name == u"caption") {
      own.push_back(std::move(node));
    } else {
      // A cell outside any row opens one without a tag, which closeRow later names "tr". Thus
      // "<td>a<td>b" yields one row with two cells.
      if (!row)
        row = Row{std::nullopt, cell->start, {}};
      row->cells.push_back(std::move(node));
    }
    cell.reset();
  };
  auto closeRow = [&](std::size_t at) {
    // The open cell must be closed first, as that is what puts it into the row, or even creates
    // the row.
    closeCell(at);
    if (!row)
      return;
    // A row without cells leaves no node; closeSection drops childless sections in the same way.
    if (!row->cells.empty()) {
      ScannedHtmlTag tag;
      tag.name = u"tr";
      if (row->tag)
        tag = *row->tag;
      MdNodePtr node =
          htmlElementNode(tag, std::u16string(inner.substr(row->start, at - row->start)),
                          std::move(row->cells), true, true);
      (section ? section->children : own).push_back(std::move(node));
    }
    row.reset();
  };
  auto closeSection = [&](std::size_t at) {
    closeRow(at);
    if (!section)
      return;
    if (!section->children.empty()) {
      own.push_back(htmlElementNode(
          section->tag, std::u16string(inner.substr(section->start, at - section->start)),
          std::move(section->children), true, true));
    }
    section.reset();
  };

  for (std::size_t p = inner.find(u'<'); p != std::u16string_view::npos;
       p = inner.find(u'<', p + 1)) {
    auto tag = scanHtmlTag(inner, p);
    if (!tag)
      continue;
    const std::u16string& name = tag->name;
    if (name == u"thead" || name == u"tbody" || name == u"tfoot") {
      // Start and end tags both close what is open, and only a start tag opens something new. The
      // names are not matched, so "</td>" also ends an open "th".
      closeSection(p);
      if (!tag->isEndTag)
        section = Section{*tag, tag->end, {}};
    } else if (name == u"tr") {
      closeRow(p);
      if (!tag->isEndTag)
        row = Row{*tag, tag->end, {}};
    } else if (name == u"th" || name == u"td" || (name == u"caption" && !section && !row)) {
      closeCell(p);
      if (!tag->isEndTag)
        cell = Cell{*tag, tag->end};
    }
  }
  // Whatever is still open at the end is closed here, including a row or cell that stands outside
  // any section.
  closeSection(inner.size());
  return htmlElementNode(tableTag, std::u16string(inner), std::move(own), true, closed);
}

}  // namespace velmark
