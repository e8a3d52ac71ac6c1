/*
 * Recognizes link reference and footnote definitions in a block's lines. The two free parse
 * functions take the index of an existing line and return the parsed pieces with `next`, the index
 * of the first line they did not use, or nothing when no definition starts there. The member
 * function chains footnote definitions and works in two modes: with `collector_` set it records
 * labels and parses contents for what they add to the collector, otherwise it builds numbered
 * items from `definitions_`. The collecting pass therefore has to come before the building one.
 */
#include <algorithm>

#include "app/content/markdown_block_parser.h"

namespace velmark {

namespace {

// Compared with the label as written, surrounding whitespace included, in UTF-16 units.
constexpr std::size_t kMaxLabelLength = 999;
// Nesting depth, not a total: "(a)(b)" reaches depth 1. The 33rd parenthesis open at once refuses
// the whole definition.
constexpr int kMaxDestinationParens = 32;

// The line's first character other than spaces and tabs is "[" at position 0 to 3.
bool opensBracket(std::u16string_view line) {
  std::size_t p = indentEnd(line);
  return p <= 3 && p < line.size() && line[p] == u'[';
}

std::size_t skipSpacesTabs(std::u16string_view t, std::size_t i) {
  while (i < t.size() && isSpaceOrTab(t[i]))
    ++i;
  return i;
}

// Spaces and tabs, at most one line feed among them.
std::size_t skipToNextToken(std::u16string_view t, std::size_t i) {
  i = skipSpacesTabs(t, i);
  if (i < t.size() && t[i] == u'\n')
    i = skipSpacesTabs(t, i + 1);
  return i;
}

// Only spaces and tabs from i to a line feed or the end: the position of that end.
std::optional<std::size_t> lineEndsAt(std::u16string_view t, std::size_t i) {
  i = skipSpacesTabs(t, i);
  if (i == t.size() || t[i] == u'\n')
    return i;
  return std::nullopt;
}

// Looks like "[label]:" (a definition line) for a footnote's continuation check.
bool looksLikeDefinition(std::u16string_view line) {
  if (!opensBracket(line))
    return false;
  std::size_t i = indentEnd(line) + 1;
  while (i < line.size()) {
    char16_t c = line[i];
    // An escaped character cannot close the label: in "[a\]b]:" the first "]" is stepped over. The
    // step may pass the end of the line, which the loop condition catches.
    if (c == u'\\') {
      i += 2;
      continue;
    }
    if (c == u'[')
      return false;
    if (c == u']')
      return i + 1 < line.size() && line[i + 1] == u':';
    ++i;
  }
  return false;
}

bool opensFootnoteEndingBlock(std::u16string_view line) {
  std::u16string_view text = trimStartView(line);
  if (parseFenceOpener(text) || startsWith(text, u"\\[") || parseAtxHeading(text) ||
      isThematicBreak(text) || startsWith(text, u">")) {
    return true;
  }
  // The same limits CommonMark sets on a list interrupting a paragraph: "2. x" or a bare "-" stays
  // footnote text, while "1. x" and "- x" end the footnote.
  auto marker = peekListMarker(line);
  return marker && !marker->empty && (!marker->ordered || marker->number == 1);
}

}  // namespace

// Scans a joined copy of the lines by offset, in the order label, destination, optional title, and
// turns the final offset back into a line count at the end.
std::optional<LinkDefinitionResult> parseLinkDefinition(const MdLines& lines, std::size_t index) {
  if (!opensBracket(lines[index]))
    return std::nullopt;
  // Most lines opening a bracket are no definition, and their first line shows it.
  const std::u16string_view first = lines[index];
  // Running off the line without meeting a bracket decides nothing: the label may continue on the
  // next line, and the full scan below settles it.
  for (std::size_t i = indentEnd(first) + 1; i < first.size(); ++i) {
    if (first[i] == u'\\') {
      ++i;
      continue;
    }
    if (first[i] == u'[')
      return std::nullopt;
    if (first[i] == u']') {
      if (i + 1 >= first.size() || first[i + 1] != u':')
        return std::nullopt;
      break;
    }
  }
  std::u16string t(first);
  // Joins at most ten lines and stops at a blank one, so a definition cannot cross a blank line.
  // The views taken below point into `t`, which must not change after this loop.
  for (std::size_t k = index + 1; k < lines.size() && k <= index + 9; ++k) {
    if (isBlank(lines[k]))
      break;
    t.push_back(u'\n');
    t.append(lines[k]);
  }
  std::size_t i = indentEnd(t) + 1;
  const std::size_t labelStart = i;
  while (true) {
    if (i >= t.size())
      return std::nullopt;
    char16_t c = t[i];
    if (c == u'\\') {
      i += 2;
      continue;
    }
    if (c == u'[')
      return std::nullopt;
    if (c == u']')
      break;
    ++i;
  }
  const std::size_t labelEnd = i;
  if (labelEnd + 1 >= t.size() || t[labelEnd + 1] != u':')
    return std::nullopt;
  std::u16string_view rawLabel = std::u16string_view(t).substr(labelStart, labelEnd - labelStart);
  std::u16string_view label = trimView(rawLabel);
  // A caret marks a footnote label, which is not a link's. Trimming serves these tests alone; the
  // result carries the raw label.
  if (label.empty() || label[0] == u'^' || rawLabel.size() > kMaxLabelLength)
    return std::nullopt;

  i = skipToNextToken(t, labelEnd + 2);
  std::u16string_view destination;
  // In angle brackets the destination may contain spaces and may be empty ("<>"); the bare form
  // needs at least one character.
  if (i < t.size() && t[i] == u'<') {
    std::size_t k = i + 1;
    while (true) {
      if (k >= t.size())
        return std::nullopt;
      char16_t c = t[k];
      if (c == u'\\' && k + 1 < t.size()) {
        k += 2;
        continue;
      }
      if (c == u'\n' || c == u'<')
        return std::nullopt;
      if (c == u'>')
        break;
      ++k;
    }
    destination = std::u16string_view(t).substr(i + 1, k - i - 1);
    i = k + 1;
  } else {
    std::size_t k = i;
    int depth = 0;
    while (k < t.size()) {
      char16_t c = t[k];
      if (c <= 0x20)
        break;
      // A backslash before a line feed is not taken as a pair, so the line feed still ends the
      // destination.
      if (c == u'\\' && k + 1 < t.size() && t[k + 1] != u'\n') {
        k += 2;
        continue;
      }
      if (c == u'(') {
        if (++depth > kMaxDestinationParens)
          return std::nullopt;
      } else if (c == u')') {
        // An unmatched ")" ends the destination. With "a)" the scan stops after "a", neither a
        // line end nor a title follows, and the definition is refused.
        if (depth == 0)
          break;
        --depth;
      }
      ++k;
    }
    if (k == i || depth != 0)
      return std::nullopt;
    destination = std::u16string_view(t).substr(i, k - i);
    i = k;
  }
  const std::size_t afterDestination = i;
  // Kept as the fallback for a failed title. After "[a]: /u" a second line of "\"t\" x" is no
  // title, so the definition ends with its first line and the second remains ordinary text. A bad
  // title on the destination's own line leaves no fallback.
  std::optional<std::size_t> endWithoutTitle = lineEndsAt(t, afterDestination);

  std::optional<std::u16string> title;
  std::optional<std::size_t> end;
  std::size_t j = skipToNextToken(t, afterDestination);
  // At least one space, tab or line feed must separate the title from the destination.
  if (j > afterDestination && j < t.size()) {
    char16_t open = t[j];
    char16_t close = open == u'(' ? u')' : open;
    if (open == u'"' || open == u'\'' || open == u'(') {
      std::size_t k = j + 1;
      bool closed = false;
      while (k < t.size()) {
        char16_t c = t[k];
        if (c == u'\\' && k + 1 < t.size()) {
          k += 2;
          continue;
        }
        if (c == close) {
          closed = true;
          break;
        }
        // A title in parentheses may not contain an unescaped "(".
        if (open == u'(' && c == u'(')
          break;
        ++k;
      }
      if (closed) {
        if (auto lineEnd = lineEndsAt(t, k + 1)) {
          title = cleanLinkPart(std::u16string_view(t).substr(j + 1, k - j - 1));
          end = lineEnd;
        }
      }
    }
  }
  if (!end) {
    if (!endWithoutTitle)
      return std::nullopt;
    end = endWithoutTitle;
  }
  // The line feed at `end` itself is not counted, hence the added 1. For "[a]:", "/u", "'t'" the
  // joined text has two line feeds before its end, so three lines are used.
  std::size_t used = static_cast<std::size_t>(std::count(
                         t.begin(), t.begin() + static_cast<std::ptrdiff_t>(*end), u'\n')) +
                     1;
  LinkDefinitionResult result;
  result.definition = MdLinkDefinition{cleanLinkPart(destination), std::move(title)};
  result.label.assign(rawLabel);
  result.next = index + used;
  return result;
}

std::optional<FootnoteDefinitionResult> parseFootnoteDefinition(const MdLines& lines,
                                                                std::size_t index) {
  const std::u16string_view line = lines[index];
  if (!opensBracket(line))
    return std::nullopt;
  std::u16string_view text = trimStartView(line);
  if (!startsWith(text, u"[^"))
    return std::nullopt;
  std::size_t close = text.find(u']');
  // For "[^a]:" `close` is 3; "[^]:" gives 2 and is refused because the label would be empty.
  if (close == std::u16string_view::npos || close < 3 || close + 1 >= text.size() ||
      text[close + 1] != u':') {
    return std::nullopt;
  }
  std::u16string_view label = text.substr(2, close - 2);
  for (char16_t c : label) {
    if (isMdWhitespace(c) || c == u'[')
      return std::nullopt;
  }
  FootnoteDefinitionResult result;
  result.label.assign(label);
  std::u16string_view first = text.substr(close + 2);
  // Just one separator is dropped; further spaces remain as indentation of the content.
  if (!first.empty() && isSpaceOrTab(first[0]))
    first.remove_prefix(1);
  result.content.push_back(first);
  std::size_t k = index + 1;
  while (k < lines.size()) {
    const std::u16string_view next = lines[k];
    // Blank lines belong to the footnote if the next text line is indented by at least 4.
    // Otherwise `k` stays on the first blank line and `next` points there.
    if (isBlank(next)) {
      std::size_t m = k;
      while (m < lines.size() && isBlank(lines[m]))
        ++m;
      if (m >= lines.size() || indentationOf(lines[m]) < 4)
        break;
      for (; k < m; ++k)
        result.content.emplace_back();
      continue;
    }
    // A less indented line directly after footnote text still continues it, unless it opens
    // something of its own.
    if (indentationOf(next) < 4 && (looksLikeDefinition(next) || opensFootnoteEndingBlock(next))) {
      break;
    }
    appendDedented(result.content, next, 4);
    ++k;
  }
  while (!result.content.empty() && isBlank(result.content.back()))
    result.content.pop_back();
  result.next = k;
  return result;
}

std::optional<MarkdownBlockParser::FootnotesResult> MarkdownBlockParser::parseFootnoteDefinitions(
    const MdLines& lines, std::size_t index) {
  FootnotesResult result;
  bool taken = false;
  std::size_t i = index;
  while (i < lines.size()) {
    auto def = parseFootnoteDefinition(lines, i);
    if (!def)
      break;
    if (collector_) {
      collector_->footnoteLabels.insert(normalizeLabel(def->label));
      parseBlocks(std::move(def->content));
    } else {
      // An unknown label ends the run before its definition is consumed, leaving that line to the
      // caller.
      if (!definitions_.hasFootnote(def->label))
        break;
      // A footnote that is defined but has no number is consumed without producing an item.
      if (auto number = definitions_.footnoteNumber(def->label)) {
        result.items.push_back(MdFootnoteItem{*number, parseBlocks(std::move(def->content))});
      }
    }
    taken = true;
    // Set before blank lines are skipped, so those after the last definition are not counted as
    // used.
    result.next = def->next;
    i = def->next;
    while (i < lines.size() && isBlank(lines[i]))
      ++i;
  }
  if (!taken)
    return std::nullopt;
  // Items follow their numbers rather than their place in the text. Repeated definitions of one
  // label share a number and keep their written order.
  std::stable_sort(
      result.items.begin(), result.items.end(),
      [](const MdFootnoteItem& a, const MdFootnoteItem& b) { return a.number < b.number; });
  return result;
}

}  // namespace velmark
