/*
 * Turns Markdown lists, and the inside of HTML lists, into list nodes. One scanner reads a marker
 * and works out the column its content starts at; the marker functions are thin wrappers around
 * it, and parseList uses that column to decide which following lines belong to an item. An item's
 * lines are gathered with their indentation removed, then parsed as blocks of their own, or
 * straight as inline text when one plain line is all there is. HTML items are cut out of the
 * source by tag depth and go through the same block parsing.
 */
#include <algorithm>

#include "app/content/markdown_block_parser.h"

namespace velmark {

namespace {

// contentStart is a character offset into the line while marker.contentColumn counts columns, so
// the two part ways after a tab: "1.\tfoo" gives contentStart 3 but contentColumn 4.
struct MarkerScan {
  MdListMarker marker;  // without its content
  std::size_t contentStart = 0;
};

std::optional<MarkerScan> scanListMarker(std::u16string_view line) {
  MarkerScan scan;
  MdListMarker& m = scan.marker;
  std::size_t j = 0;
  int indent = 0;
  while (j < line.size() && isSpaceOrTab(line[j])) {
    indent += line[j] == u'\t' ? 4 : 1;
    ++j;
  }
  if (j >= line.size())
    return std::nullopt;
  m.indent = indent;
  std::size_t e;
  int width;
  char16_t c = line[j];
  if (c == u'*' || c == u'+' || c == u'-') {
    m.markerChar = c;
    e = j + 1;
    width = 1;
  } else {
    std::size_t k = j;
    std::int64_t number = 0;
    // Reads up to ten digits so that a ten-digit number is seen and refused below; an accepted
    // number has one to nine.
    while (k < line.size() && isAsciiDigit(line[k]) && k - j < 10) {
      number = number * 10 + (line[k] - u'0');
      ++k;
    }
    std::size_t digits = k - j;
    if (digits == 0 || digits > 9 || k >= line.size() || (line[k] != u'.' && line[k] != u')')) {
      return std::nullopt;
    }
    m.ordered = true;
    m.number = number;
    m.markerChar = line[k];
    e = k + 1;
    width = static_cast<int>(digits + 1);
  }
  const int base = indent + width;
  // A bare marker counts as followed by one space: "-" gets contentColumn 2, so later lines
  // indented that far still join the item. The same holds below when only whitespace follows.
  if (e >= line.size()) {
    m.contentColumn = base + 1;
    scan.contentStart = line.size();
    return scan;
  }
  // Whitespace must follow the marker, which keeps "1.5" and "**bold**" from being read as list
  // items.
  if (!isSpaceOrTab(line[e]))
    return std::nullopt;
  int spaces = 0;
  std::size_t q = e;
  while (q < line.size() && isSpaceOrTab(line[q])) {
    // A tab runs to the next multiple of four columns, counted from the marker's end: after "1."
    // (base 2) it is worth 2.
    spaces += line[q] == u' ' ? 1 : 4 - ((base + spaces) % 4);
    ++q;
  }
  if (q >= line.size()) {
    m.contentColumn = base + 1;
    scan.contentStart = line.size();
    return scan;
  }
  m.empty = false;
  // Up to four columns of space belong to the marker. From five on only the first whitespace
  // character does, and the rest stays in the content, where it can make indented code: "-" with
  // six spaces leaves five of them in front of the text.
  if (spaces < 5) {
    scan.contentStart = q;
    m.contentColumn = base + spaces;
  } else {
    scan.contentStart = e + 1;
    m.contentColumn = base + 1;
  }
  return scan;
}

bool isDelimitedPrefix(std::u16string_view text, std::size_t at, std::u16string_view word) {
  // "<ul" or "<ol" (any case) at `at` followed by a word boundary.
  if (at + 1 + word.size() > text.size())
    return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    char16_t c = text[at + 1 + k];
    if (c >= u'A' && c <= u'Z')
      c = static_cast<char16_t>(c + 32);
    if (c != word[k])
      return false;
  }
  // The end of the text counts as a word boundary too, while "<ulx" does not match.
  std::size_t after = at + 1 + word.size();
  if (after >= text.size())
    return true;
  char16_t n = text[after];
  return !(isAsciiAlnum(n) || n == u'_');
}

// Line feeds before "<ul"/"<ol" and after "</ul>"/"</ol>", so nested lists start lines.
std::u16string splitNestedListTags(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() + 8);
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == u'<') {
      if (isDelimitedPrefix(text, i, u"ul") || isDelimitedPrefix(text, i, u"ol")) {
        out.push_back(u'\n');
      } else if (i + 1 < text.size() && text[i + 1] == u'/' &&
                 (isDelimitedPrefix(text, i + 1, u"ul") || isDelimitedPrefix(text, i + 1, u"ol"))) {
        // Skips the four characters of "</ul" or "</ol". The closing tag is then copied whole, so
        // "a<ul></ul>c" comes out as "a", "<ul></ul>" and "c" on three lines.
        std::size_t k = i + 4;
        while (k < text.size() && isMdWhitespace(text[k]))
          ++k;
        if (k < text.size() && text[k] == u'>') {
          out.append(text.substr(i, k + 1 - i));
          out.push_back(u'\n');
          i = k + 1;
          continue;
        }
      }
    }
    out.push_back(text[i]);
    ++i;
  }
  return out;
}

}  // namespace

std::optional<MdListMarker> parseListMarker(std::u16string_view line) {
  auto scan = scanListMarker(line);
  if (!scan)
    return std::nullopt;
  scan->marker.content = line.substr(scan->contentStart);
  return std::move(scan->marker);
}

// Same test as parseListMarker, but marker.content is left unset; for callers that need only the
// kind, number or columns.
std::optional<MdListMarker> peekListMarker(std::u16string_view line) {
  auto scan = scanListMarker(line);
  if (!scan)
    return std::nullopt;
  return std::move(scan->marker);
}

std::size_t listItemContentOffset(std::u16string_view text) {
  auto scan = scanListMarker(text);
  if (!scan || scan->marker.empty)
    return std::u16string_view::npos;
  return scan->contentStart;
}

MdNodeList MarkdownBlockParser::itemChildren(MdLines itemLines) {
  // Shortcut for an item of one plain line. Any character that might open a block, or a "|"
  // anywhere, sends the line to the full block parser instead, so "2024 was good" takes the long
  // way because of its digit.
  if (itemLines.size() == 1) {
    const std::u16string_view line = itemLines[0];
    std::size_t p = indentEnd(line);
    bool startChar = false;
    if (p < line.size()) {
      char16_t c = line[p];
      startChar = c == u'*' || c == u'+' || c == u'-' || isAsciiDigit(c) || c == u'>' ||
                  c == u'`' || c == u'~' || c == u'#' || c == u'(' || c == u'<' || c == u'=' ||
                  c == u'[' || c == u'\\' || c == u'_' || c == u'|' || c == u'\u2E3B';
    }
    if (p <= 3 && !startChar && !contains(line, u'|')) {
      if (depth_ >= kMaxNesting)
        return unwrapLeadingParagraph(literalBlocks(itemLines));
      return parseInlineText(trimStartView(line));
    }
  }
  return parseItemBlocks(std::move(itemLines));
}

MarkdownBlockParser::BlockResult MarkdownBlockParser::parseList(const MdLines& lines,
                                                                std::size_t index,
                                                                const MdListMarker& first) {
  // The deepest indent a sibling marker may have: three columns, or that of the first marker if it
  // is deeper.
  const int d = std::max(first.indent, 3);
  std::vector<MdListItem> items;
  std::size_t i = index;
  MdListMarker marker = first;
  std::size_t resume = index + 1;
  while (true) {
    MdLines itemLines;
    FenceTracker tracker;
    if (!marker.empty) {
      itemLines.push_back(marker.content);
      tracker.feed(itemLines.back());
    }
    std::size_t j = i + 1;
    // Display math left open on the marker's line takes its remaining lines whatever their
    // indentation, so blank lines or marker-like lines inside the formula do not end the item.
    if (!marker.empty && startsWith(marker.content, u"\\[") && !contains(marker.content, u"\\]")) {
      DisplayMathScan scan = scanDisplayMathBlock(lines, i, marker.content);
      if (scan.outcome == DisplayMathScan::Outcome::withContent) {
        for (std::size_t k = i + 1; k < scan.next; ++k) {
          appendDedented(itemLines, lines[k], marker.contentColumn);
        }
        j = scan.next;
      }
    }
    int allowance = -1;
    bool lazy = false;
    for (; j < lines.size(); ++j) {
      const std::u16string_view line = lines[j];
      if (isBlank(line)) {
        if (itemLines.empty())
          break;
        itemLines.emplace_back();
        tracker.feed(itemLines.back());
        continue;
      }
      const int ind = indentationOf(line);
      // Lets an under-indented nested list into an ordered item. After "1. a" (content column 3),
      // "  - b" has indent 2 and would otherwise end the item; here it sets allowance to 2, and
      // later lines indented that far stay in as well. A nested number must be 1, so "  2. b"
      // remains a sibling.
      if (first.ordered && ind < marker.contentColumn && !itemLines.empty() && allowance < 0 &&
          ind >= marker.indent + 2) {
        auto nested = peekListMarker(line);
        if (nested && !nested->empty && (!nested->ordered || nested->number == 1)) {
          allowance = ind;
        }
      }
      if (ind >= marker.contentColumn || (allowance >= 0 && ind >= allowance)) {
        appendDedented(itemLines, line, marker.contentColumn);
        tracker.feed(itemLines.back());
        lazy = false;
        continue;
      }
      if (ind <= d && scanListMarker(line))
        break;
      // What is left is under-indented text, which joins only as a lazy continuation of a
      // paragraph: not after a blank line, inside an open fence or where a new block starts. Once
      // one lazy line is in, the next skips the canContinueLazily check.
      if (itemLines.empty() || itemLines.back().empty() || tracker.open ||
          (!lazy && !canContinueLazily(itemLines)) || startsNewBlock(lines, j, false)) {
        break;
      }
      // Four columns of indent keep the text a continuation of the paragraph when the item is
      // parsed, since Markdown opens no block from a line indented that far.
      std::u16string lazyLine = u"    ";
      lazyLine.append(trimStartView(line));
      itemLines.pushOwned(std::move(lazyLine));
      lazy = true;
    }
    while (!itemLines.empty() && itemLines.back().empty())
      itemLines.pop_back();
    // Blank lines after the item are not consumed, so if the list ends here the caller resumes
    // right behind the item's last line with text.
    std::size_t end = j;
    while (end > i + 1 && isBlank(lines[end - 1]))
      --end;
    resume = end;

    MdNodeList children = itemChildren(std::move(itemLines));
    std::optional<std::int64_t> number;
    if (first.ordered)
      number = marker.number;
    items.push_back(MdListItem{std::move(children), number});

    std::size_t k = j;
    while (k < lines.size() && isBlank(lines[k]))
      ++k;
    // Tested before the marker, because "* * *" would also scan as a bullet item.
    if (k >= lines.size() || isThematicBreak(lines[k]))
      break;
    auto next = parseListMarker(lines[k]);
    // A change of marker character ends the list: "+ b" after "- a" starts a new one.
    if (!next || next->ordered != first.ordered || next->markerChar != first.markerChar ||
        next->indent > d) {
      break;
    }
    marker = std::move(*next);
    i = k;
  }
  MdNodePtr node;
  if (first.ordered) {
    node = makeNode<MdOrderedListNode>(first.number, std::move(items));
  } else {
    node = makeNode<MdBulletListNode>(std::move(items));
  }
  return {resume, std::move(node)};
}

std::vector<MdListItem> MarkdownBlockParser::parseHtmlList(std::u16string_view inner) {
  std::vector<MdListItem> items;
  int depth = 0;
  std::optional<std::size_t> itemStart;
  // Does nothing while no item is open, so text before the first <li> or between </li> and the
  // next <li> is dropped.
  auto closeItem = [&](std::size_t at) {
    if (!itemStart)
      return;
    std::u16string text = splitNestedListTags(inner.substr(*itemStart, at - *itemStart));
    itemStart.reset();
    const MdLines split = viewBlockLines(text);
    MdLines lines;
    for (std::u16string_view line : split) {
      if (isBlank(line))
        continue;
      // Indentation of the HTML source is removed, as Markdown could otherwise read it as indented
      // code.
      lines.push_back(trimStartView(line));
    }
    items.push_back(MdListItem{parseItemBlocks(std::move(lines)), std::nullopt});
  };
  for (std::size_t p = inner.find(u'<'); p != std::u16string_view::npos;
       p = inner.find(u'<', p + 1)) {
    auto tag = scanHtmlTag(inner, p);
    if (!tag)
      continue;
    if (tag->name == u"ul" || tag->name == u"ol") {
      depth += tag->isEndTag ? -1 : 1;
    } else if (tag->name == u"li" && depth == 0) {
      // Both <li> and </li> end the open item, so an item without an end tag stops at the next
      // <li>, or at the end of the text through the last closeItem call. Tags inside nested lists
      // are passed over, as depth is not 0 there.
      closeItem(p);
      if (!tag->isEndTag)
        itemStart = tag->end;
    }
  }
  closeItem(inner.size());
  return items;
}

}  // namespace velmark
