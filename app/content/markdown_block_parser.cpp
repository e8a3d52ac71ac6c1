/*
 * Turns the text of one markdown block into a list of block nodes by trying block rules line by
 * line, in a fixed order. parseBlocks drives the work: each rule consumes some lines, appends a
 * node or nothing, and hands back the index of the next line; a line no rule takes goes to
 * parseParagraph. Quotes call parseBlocks again on their stripped lines, with depth_ limiting the
 * recursion. The same walk serves two passes: parseMarkdownBlock builds nodes, while
 * collectDefinitionLines attaches a collector that gathers link definitions and footnote
 * references and discards the nodes. The free functions above the class recognise single line
 * forms and are shared by the main loop, the paragraph scan and lazy quote continuation.
 */
#include "app/content/markdown_block_parser.h"

#include <algorithm>
#include <utility>

#include "app/content/markdown_inline_parser.h"

namespace velmark {

namespace {

// Counts one nesting level for the lifetime of a parseBlocks call, so each return path, or an
// exception, restores the depth.
struct DepthGuard {
  int& depth;
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
};

bool isFenceChar(char16_t c) {
  return c == u'`' || c == u'~';
}

bool isBulletChar(char16_t c) {
  return c == u'*' || c == u'+' || c == u'-';
}

// Characters that may open a block ending a paragraph, a lazy line or a list item.
bool isBlockStartChar(char16_t c) {
  // A cheap filter that startsNewBlock applies before its real tests. A new block form must have
  // its first character listed here, or it will not interrupt a paragraph. The digits let ordered
  // list markers through.
  switch (c) {
    case u'*':
    case u'+':
    case u'-':
    case u'>':
    case u'`':
    case u'~':
    case u'#':
    case u'(':
    case u'<':
    case u'=':
    case u'[':
    case u'\\':
    case u'_':
    case u'|':
    case u'\u2E3B':
      return true;
    default:
      return isAsciiDigit(c);
  }
}

// "[x] ", "[X] ", "[ ] " (or the same with parentheses): 1 checked, 0 unchecked, -1 none.
int boxPrefix(std::u16string_view text, char16_t open, char16_t close) {
  // The length check also guarantees that a caller may take substr(4) after a result of 0 or 1.
  // "[x] milk" gives 1 and leaves "milk"; "[x]milk" gives -1 because the fourth character must be
  // a space.
  if (text.size() < 4 || text[0] != open || text[2] != close || text[3] != u' ')
    return -1;
  if (text[1] == u'x' || text[1] == u'X')
    return 1;
  if (text[1] == u' ')
    return 0;
  return -1;
}

}  // namespace

std::optional<MarkdownAlertType> alertTypeOfLine(std::u16string_view line) {
  std::u16string_view t = trimView(line);
  // Four characters is the shortest bracketed form with a one-character word. The two opening
  // characters and the closing bracket account for the 3 taken off below: "[!note]" has 7
  // characters, so substr(2, 4) yields "note".
  if (t.size() < 4 || t[0] != u'[' || t[1] != u'!' || t.back() != u']')
    return std::nullopt;
  std::u16string word(t.substr(2, t.size() - 3));
  asciiLower(word);
  static const std::pair<std::u16string_view, MarkdownAlertType> kTypes[] = {
      {u"note", MarkdownAlertType::note},
      {u"tip", MarkdownAlertType::tip},
      {u"important", MarkdownAlertType::important},
      {u"warning", MarkdownAlertType::warning},
      {u"caution", MarkdownAlertType::caution}};
  for (const auto& [name, value] : kTypes) {
    if (word == name)
      return value;
  }
  return std::nullopt;
}

// Expects text with its indentation already removed. The whole run of fence characters is counted,
// since isClosingFence needs its length later.
std::optional<FenceOpener> parseFenceOpener(std::u16string_view text) {
  if (text.size() < 3 || !isFenceChar(text[0]))
    return std::nullopt;
  char16_t c = text[0];
  std::size_t run = 0;
  while (run < text.size() && text[run] == c)
    ++run;
  if (run < 3)
    return std::nullopt;
  std::u16string_view info = trimView(text.substr(run));
  // A backtick fence may not have a backtick in its info text, so a line such as "```a```" stays
  // available to the inline parser as a code span. Tilde fences have no such limit.
  if (c == u'`' && contains(info, u'`'))
    return std::nullopt;
  return FenceOpener{c, std::u16string(info), run};
}

// The closing run may be longer than the opening one but not shorter, and nothing else may share
// the line. An opener of four backticks therefore lets a line of three stand as code. Indentation
// is trimmed here, so a caller that limits it must check it first, as parseFencedCode does.
bool isClosingFence(std::u16string_view text, const FenceOpener& opener) {
  std::u16string_view t = trimView(text);
  if (t.size() < opener.runLength)
    return false;
  return std::all_of(t.begin(), t.end(), [&](char16_t c) { return c == opener.fenceChar; });
}

std::optional<AtxHeading> parseAtxHeading(std::u16string_view text) {
  std::size_t run = 0;
  while (run < text.size() && text[run] == u'#')
    ++run;
  if (run < 1 || run > 6)
    return std::nullopt;
  // White space or the end of the line must follow the run, so "#tag" is no heading while a bare
  // "#" is an empty one.
  if (run < text.size() && !isSpaceOrTab(text[run]))
    return std::nullopt;
  std::u16string_view rest = trimView(text.substr(run));
  std::size_t closing = rest.size();
  while (closing > 0 && rest[closing - 1] == u'#')
    --closing;
  // Drops a closing run of "#" when white space separates it from the text: "## a ##" leaves "a",
  // but "# a#" keeps "a#". When the rest consists of nothing but "#", as in "# ##", the heading
  // text becomes empty.
  if (closing < rest.size()) {
    if (closing == 0) {
      rest = {};
    } else if (isSpaceOrTab(rest[closing - 1])) {
      rest = trimEndView(rest.substr(0, closing));
    }
  }
  return AtxHeading{static_cast<int>(run), std::u16string(rest)};
}

std::optional<int> setextLevel(std::u16string_view line) {
  // A line indented by four spaces is refused as an underline. parseBlockQuote relies on this when
  // it pads its lazy lines.
  std::size_t p = indentEnd(line);
  if (p > 3 || p >= line.size())
    return std::nullopt;
  char16_t c = line[p];
  if (c != u'=' && c != u'-')
    return std::nullopt;
  std::u16string_view t = trimView(line);
  // The underline must be a single unbroken run of one character, but one is enough: "-" alone
  // counts as level 2. Whether there is a paragraph above it is left to the caller.
  if (!std::all_of(t.begin(), t.end(), [&](char16_t x) { return x == c; }))
    return std::nullopt;
  return c == u'=' ? 1 : 2;
}

bool isThematicBreak(std::u16string_view text) {
  std::size_t p = indentEnd(text);
  if (p >= text.size())
    return false;
  char16_t first = text[p];
  if (first != u'*' && first != u'-' && first != u'_' && first != u'\u2E3B')
    return false;
  std::u16string_view t = trimView(text);
  // The long dash U+2E3B makes a rule on its own, without the count of three the other characters
  // need.
  if (t == u"\u2E3B")
    return true;
  if (t.empty())
    return false;
  char16_t c = t[0];
  if (c != u'-' && c != u'*' && c != u'_')
    return false;
  int count = 0;
  // Markers must all be the same character and may have spaces between them: "- - -" counts 3 and
  // passes, "--" counts 2 and fails, "**-" fails at the mixed character.
  for (char16_t x : t) {
    if (x == c) {
      ++count;
    } else if (x != u' ') {
      return false;
    }
  }
  return count >= 3;
}

DisplayMathScan scanDisplayMathBlock(const MdLines& lines, std::size_t index,
                                     std::u16string_view text) {
  DisplayMathScan scan;
  std::u16string_view rest = text;
  // Repeated openers collapse into one, so "\[\[x\]" yields the formula "x".
  while (startsWith(rest, u"\\["))
    rest.remove_prefix(2);
  std::size_t close = rest.find(u"\\]");
  if (close != std::u16string_view::npos) {
    std::u16string_view formula = trimView(rest.substr(0, close));
    // On one line, the closer must end the line and the formula must hold a math character.
    // Otherwise the outcome is withoutContent, which parseBlocks treats as no math block, and the
    // line goes on to the later rules.
    if (isBlank(rest.substr(close + 2)) && containsMathCharacter(formula)) {
      scan.outcome = DisplayMathScan::Outcome::withContent;
      scan.tex.assign(formula);
    } else {
      scan.outcome = DisplayMathScan::Outcome::withoutContent;
    }
    scan.next = index + 1;
    return scan;
  }
  // Without a closer on the opening line, the first later line containing one ends the block. With
  // "\[", "x = 1", "\]" at index 0, closing is 2, the formula is "x = 1" and next is 3.
  std::size_t closing = index + 1;
  std::size_t closePos = std::u16string::npos;
  while (closing < lines.size()) {
    closePos = lines[closing].find(u"\\]");
    if (closePos != std::u16string::npos)
      break;
    ++closing;
  }
  // The default outcome, notFound, means that neither this line nor a later one holds a closer;
  // parseBlocks uses that to stop searching.
  if (closing >= lines.size())
    return scan;  // not found
  std::u16string joined;
  bool first = true;
  auto keep = [&](std::u16string_view part) {
    if (!first)
      joined.push_back(u'\n');
    joined.append(part);
    first = false;
  };
  if (!isBlank(rest))
    keep(rest);
  for (std::size_t k = index + 1; k < closing; ++k)
    keep(lines[k]);
  std::u16string_view last = std::u16string_view(lines[closing]).substr(0, closePos);
  if (!isBlank(last))
    keep(last);
  std::u16string_view tex = trimView(joined);
  scan.outcome = containsMathCharacter(tex) ? DisplayMathScan::Outcome::withContent
                                            : DisplayMathScan::Outcome::withoutContent;
  if (scan.outcome == DisplayMathScan::Outcome::withContent)
    scan.tex.assign(tex);
  scan.next = closing + 1;
  return scan;
}

void FenceTracker::feed(std::u16string_view line) {
  if (isSpacesAndTabs(line))
    return;
  std::size_t p = indentEnd(line);
  // With no fence open, or one open outside an inner quote, a line whose first character is not a
  // quote mark, list marker or fence character cannot change the state.
  if (!open || depth == 0) {
    char16_t c = line[p];
    if (!(isBulletChar(c) || isAsciiDigit(c) || c == u'>' || isFenceChar(c)))
      return;
  }
  std::size_t count = 0;
  std::size_t q = 0;
  while (q < line.size() && (isSpaceOrTab(line[q]) || line[q] == u'>')) {
    if (line[q] == u'>')
      ++count;
    ++q;
  }
  std::u16string_view stripped = line.substr(q);
  // A line with at least as many quote marks as the fence had is inside it, so it either closes
  // the fence or counts as code. It must not be examined as an opener.
  if (open && count >= depth) {
    if (isClosingFence(stripped, *open))
      open.reset();
    return;
  }
  // Reached with no fence open, or with fewer quote marks than the open fence needs; leaving the
  // inner quote ends its fence. After "> ```" (depth 1), a plain "text" has count 0 and resets it.
  depth = count;
  if (stripped.empty()) {
    open.reset();
    return;
  }
  char16_t c = stripped[0];
  if (!(isFenceChar(c) || isBulletChar(c) || isAsciiDigit(c))) {
    open.reset();
    return;
  }
  // One list marker is removed so that a fence starting on an item's first line, as in "- ```", is
  // also tracked.
  if (auto item = parseListMarker(stripped); item && !item->empty)
    stripped = trimStartView(item->content);
  open = parseFenceOpener(stripped);
}

bool canContinueLazily(const MdLines& collectedLines) {
  if (collectedLines.empty())
    return false;
  // Judges the last collected line by what lies innermost: quote marks and list markers are peeled
  // off until other text remains. "> - a" comes down to "a" and may continue, while "> # a" ends
  // in a heading and may not.
  std::u16string_view text = trimStartView(collectedLines.back());
  while (!text.empty()) {
    if (text[0] == u'>') {
      text = trimStartView(text.substr(1));
      continue;
    }
    std::size_t start = listItemContentOffset(text);
    if (start == std::u16string_view::npos)
      break;
    text = trimStartView(text.substr(start));
  }
  if (text.empty())
    return false;
  if (parseFenceOpener(text) || parseAtxHeading(text) || isThematicBreak(text) ||
      setextLevel(text)) {
    return false;
  }
  // A table row closed by a final "|" is complete, so the line after it does not join it. A row
  // without the final bar can still be continued.
  if (text[0] == u'|')
    return trimEndView(text).back() != u'|';
  return true;
}

std::optional<std::size_t> skipHtmlComment(const MdLines& lines, std::size_t index) {
  std::u16string_view text = trimStartView(lines[index]);
  // The search starts at 4, just past the "<!--" the caller has matched, so the opener's own
  // dashes cannot serve as part of the end.
  std::size_t end = text.find(u"-->", 4);
  if (end != std::u16string_view::npos) {
    if (isBlank(text.substr(end + 3)))
      return index + 1;
    return std::nullopt;
  }
  for (std::size_t k = index + 1; k < lines.size(); ++k) {
    std::size_t e = lines[k].find(u"-->");
    if (e != std::u16string::npos) {
      if (isBlank(std::u16string_view(lines[k]).substr(e + 3)))
        return k + 1;
      return std::nullopt;
    }
  }
  // A comment that is never closed swallows the rest of the lines.
  return lines.size();
}

MarkdownBlockParser::MarkdownBlockParser(const HtmlTagTable& tagTable,
                                         const MarkdownDefinitions& definitions,
                                         DefinitionsCollector* collector)
    : tagTable_(tagTable), definitions_(definitions), collector_(collector) {}

// The fallback at the nesting limit: the remaining lines become one paragraph of unparsed text. It
// does not recurse, which is what stops deeply nested input from exhausting the stack.
MdNodeList MarkdownBlockParser::literalBlocks(const MdLines& lines) const {
  MdNodeList out;
  if (collecting())
    return out;
  std::u16string text = trim(join(lines));
  if (text.empty())
    return out;
  MdNodeList children;
  children.push_back(makeNode<MdTextNode>(std::move(text)));
  out.push_back(makeNode<MdParagraphNode>(std::move(children)));
  return out;
}

MdNodeList MarkdownBlockParser::parseItemBlocks(MdLines lines) {
  // The flag is consumed by the very next parseBlocks call, so nothing that parses may be put
  // between these two statements.
  unwrapNext_ = true;
  return parseBlocks(std::move(lines));
}

MdNodeList MarkdownBlockParser::parseBlocks(MdLines input) {
  // This call's alone: the parses nested in it keep their paragraphs.
  bool unwrap = std::exchange(unwrapNext_, false) && !collecting();
  if (depth_ >= kMaxNesting) {
    MdNodeList out = literalBlocks(input);
    return unwrap ? unwrapLeadingParagraph(std::move(out)) : out;
  }
  DepthGuard guard(depth_);
  MdLines* lines = &input;
  MdNodeList out;
  // A large text's top-level nodes: room for one a line, which would take a buffer mapped
  // from the system, its pages touched only as they fill, instead of growing through copies.
  constexpr std::size_t kReserveLines = kLargeBufferBytes / sizeof(MdNodePtr);
  // The guard has already counted this call, so depth 1 is the outermost parse.
  if (depth_ == 1 && !collecting() && input.size() >= kReserveLines)
    out.reserve(input.size());
  // Set once a search for a math closer has run to the end of the lines. Without it, a text with
  // many unclosed "\[" lines would be scanned to the end again for each of them.
  bool noMathCloseAhead = false;
  std::size_t i = 0;
  while (i < lines->size()) {
    // The collection pass keeps no nodes: only what the collector saw counts.
    if (collecting())
      out.clear();
    const std::u16string_view line = (*lines)[i];
    if (isBlank(line)) {
      ++i;
      continue;
    }
    const int indent = indentationOf(line);
    const std::u16string_view text = trimStartView(line);

    // Fences come first because the lines within them must not be read as any other block.
    if (auto opener = parseFenceOpener(text)) {
      i = parseFencedCode(*lines, i, indent, *opener, out);
      continue;
    }
    // A comment with text after its end on the same line is not passed to parseHtmlBlock; it falls
    // through to the rules below.
    if (startsWith(text, u"<!--")) {
      if (auto next = skipHtmlComment(*lines, i)) {
        i = *next;
        continue;
      }
    } else if (text[0] == u'<') {
      if (auto html = parseHtmlBlock(*lines, i, text)) {
        if (html->node)
          out.push_back(std::move(html->node));
        if (html->remainder) {
          lines->replaceOwned(html->next - 1, std::move(*html->remainder));
          i = html->next - 1;
        } else {
          i = html->next;
        }
        continue;
      }
    }
    if (indent <= 3 && text[0] == u'[') {
      // In normal mode a definition is consumed as well but leaves no node, so it does not show up
      // as paragraph text.
      if (auto def = parseLinkDefinition(*lines, i)) {
        if (collector_)
          collector_->addLink(normalizeLabel(def->label), std::move(def->definition));
        i = def->next;
        continue;
      }
      if (startsWith(text, u"[^")) {
        if (auto notes = parseFootnoteDefinitions(*lines, i)) {
          if (!notes->items.empty()) {
            out.push_back(makeNode<MdFootnotesNode>(std::move(notes->items)));
          }
          i = notes->next;
          continue;
        }
      }
    }
    if (!noMathCloseAhead && startsWith(text, u"\\[")) {
      DisplayMathScan scan = scanDisplayMathBlock(*lines, i, text);
      if (scan.outcome == DisplayMathScan::Outcome::notFound) {
        noMathCloseAhead = true;
      } else if (scan.outcome == DisplayMathScan::Outcome::withContent) {
        out.push_back(makeNode<MdDisplayMathNode>(std::move(scan.tex)));
        i = scan.next;
        continue;
      }
    }
    if (auto heading = parseAtxHeading(text)) {
      out.push_back(makeNode<MdHeadingNode>(heading->level, parseInlineText(heading->text)));
      ++i;
      continue;
    }
    // Must come before the list rule, as "* * *" would otherwise be open to being read as a list
    // item.
    if (isThematicBreak(text)) {
      out.push_back(MdRuleNode::shared());
      ++i;
      continue;
    }
    if (text[0] == u'>') {
      BlockResult quote = parseBlockQuote(*lines, i);
      out.push_back(std::move(quote.node));
      i = quote.next;
      continue;
    }
    if (auto table = parsePipeTable(*lines, i)) {
      out.push_back(std::move(table->node));
      i = table->next;
      continue;
    }
    if (int box = boxPrefix(text, u'[', u']'); box >= 0) {
      out.push_back(makeNode<MdCheckboxItemNode>(box == 1, parseInlineText(text.substr(4))));
      ++i;
      continue;
    }
    if (int radio = boxPrefix(text, u'(', u')'); radio >= 0) {
      out.push_back(makeNode<MdRadioItemNode>(radio == 1, parseInlineText(text.substr(4))));
      ++i;
      continue;
    }
    if (auto marker = parseListMarker(line)) {
      BlockResult list = parseList(*lines, i, *marker);
      out.push_back(std::move(list.node));
      i = list.next;
      continue;
    }
    // A paragraph made first is unwrapped as it is made; any other first node is looked at
    // at the end.
    const bool unwrapHere = unwrap && out.empty();
    // The paragraph takes at least the current line whatever it holds, so the loop advances even
    // when no rule matches.
    i = parseParagraph(*lines, i, out, unwrapHere);
    if (unwrapHere)
      unwrap = false;
  }
  if (unwrap)
    return unwrapLeadingParagraph(std::move(out));
  return out;
}

std::size_t MarkdownBlockParser::parseFencedCode(const MdLines& lines, std::size_t index,
                                                 int indent, const FenceOpener& opener,
                                                 MdNodeList& out) {
  // A closing fence may be indented up to 3 columns, or as far as its opener if that is deeper: an
  // opener at 5 accepts a closer at 5 but not at 6.
  const int closeIndent = std::max(indent, 3);
  std::size_t k = index + 1;
  bool closed = false;
  std::u16string code;
  bool firstLine = true;
  for (; k < lines.size(); ++k) {
    const std::u16string_view line = lines[k];
    if (indentationOf(line) <= closeIndent && isClosingFence(line, opener)) {
      closed = true;
      ++k;
      break;
    }
    // The collection pass skips the text but must still look for the closing fence, or definitions
    // written inside code would be picked up.
    if (collecting())
      continue;
    // A flag rather than a test for empty code, so that blank lines at the start of the block keep
    // their line breaks.
    if (!firstLine)
      code.push_back(u'\n');
    appendDedented(code, line, indent);
    firstLine = false;
  }
  if (collecting())
    return k;
  // Reaching the end of the lines without a closer still gives a code block, with closed left
  // false.
  out.push_back(makeNode<MdCodeBlockNode>(decodeEntities(unescapeBackslashes(opener.info)),
                                          std::move(code), closed));
  return k;
}

std::size_t MarkdownBlockParser::parseParagraph(const MdLines& lines, std::size_t index,
                                                MdNodeList& out, bool unwrap) {
  auto emit = [&](MdNodeList children) {
    if (collecting())
      return;
    if (unwrap)
      out = std::move(children);
    else
      out.push_back(makeNode<MdParagraphNode>(std::move(children)));
  };
  std::optional<int> headingLevel;
  std::size_t k = index + 1;
  std::size_t size = trimStartView(lines[index]).size();
  for (; k < lines.size(); ++k) {
    const std::u16string_view line = lines[k];
    if (isBlank(line))
      break;
    // Deeper indented lines continue the paragraph without being tested as underlines or block
    // starts.
    if (indentationOf(line) < 4) {
      // The underline test precedes startsNewBlock because "---" is also a thematic break; below
      // paragraph text it makes a level 2 heading.
      if (auto level = setextLevel(line)) {
        headingLevel = level;
        break;
      }
      if (startsNewBlock(lines, k, true))
        break;
    }
    // One for the line break plus the trimmed line, matching what is appended below: "ab" and "
    // cde" give 2 + 1 + 3 = 6.
    size += 1 + trimStartView(line).size();
  }
  if (!headingLevel && k == index + 1) {
    // One line: the inline parse reads it in place.
    emit(parseInlineText(trimStartView(lines[index])));
    return k;
  }
  // The text is built at its final size: a plain paragraph's node keeps it.
  std::u16string text;
  text.reserve(size);
  text.append(trimStartView(lines[index]));
  for (std::size_t j = index + 1; j < k; ++j) {
    text.push_back(u'\n');
    text.append(trimStartView(lines[j]));
  }
  // The collection pass only reads the text (footnote references), it keeps no nodes.
  if (headingLevel) {
    MdNodeList children = parseInlineText(trimEndView(text));
    if (!collecting())
      out.push_back(makeNode<MdHeadingNode>(*headingLevel, std::move(children)));
    return k + 1;  // past the underline
  }
  emit(parseInlineText(std::move(text)));
  return k;
}

// Decides whether a line may interrupt the text before it. parseParagraph asks with inParagraph
// true, parseBlockQuote with false when looking at a line without a quote mark; the difference
// shows only for list markers.
bool MarkdownBlockParser::startsNewBlock(const MdLines& lines, std::size_t index,
                                         bool inParagraph) {
  const std::u16string_view line = lines[index];
  std::size_t p = indentEnd(line);
  if (p >= line.size())
    return false;
  if (indentationOf(line) >= 4)
    return false;
  const char16_t c = line[p];
  if (!isBlockStartChar(c))
    return false;
  const std::u16string_view text = std::u16string_view(line).substr(p);
  switch (c) {
    case u'#':
      if (parseAtxHeading(text))
        return true;
      break;
    case u'[':
      if (boxPrefix(text, u'[', u']') >= 0)
        return true;
      break;
    case u'(':
      if (boxPrefix(text, u'(', u')') >= 0)
        return true;
      break;
    case u'<':
      if (auto tag = scanHtmlTag(text, 0)) {
        if (auto style = tagTable_.lookup(tag->name)) {
          using K = HtmlTagKind;
          const K kind = style->kind;
          if (kind == K::checkbox) {
            auto type = tag->attributes.find(u"type");
            if (!tag->isEndTag && type != tag->attributes.end()) {
              std::u16string t = type->second;
              if (asciiLower(t) == u"checkbox")
                return true;
            }
          } else if (kind == K::blockContent) {
            return true;
          } else if (!tag->isEndTag) {
            switch (kind) {
              case K::rule:
              case K::hidden:
              case K::quote:
              case K::codeBlock:
              case K::heading:
              case K::table:
              case K::unorderedList:
              case K::orderedList:
              case K::svg:
              case K::blockElement:
                return true;
              default:
                break;
            }
          }
        }
      }
      break;
    case u'>':
      return true;
    case u'\\':
      // Only a complete formula interrupts, so a stray "\[" stays within the paragraph.
      if (startsWith(text, u"\\[") && scanDisplayMathBlock(lines, index, text).outcome ==
                                          DisplayMathScan::Outcome::withContent) {
        return true;
      }
      break;
    case u'`':
    case u'~':
      if (parseFenceOpener(text))
        return true;
      break;
    default:
      break;
  }
  if (isThematicBreak(text))
    return true;
  if (auto marker = parseListMarker(line)) {
    if (!inParagraph)
      return true;
    // In running text, an empty marker or a number other than 1 is no new list, so a wrapped line
    // that begins with "2024. " stays in its paragraph.
    return !marker->empty && (!marker->ordered || marker->number == 1);
  }
  return false;
}

MarkdownBlockParser::BlockResult MarkdownBlockParser::parseBlockQuote(const MdLines& lines,
                                                                      std::size_t index) {
  MdLines collected;
  FenceTracker tracker;
  bool lazy = false;
  std::size_t k = index;
  for (; k < lines.size(); ++k) {
    const std::u16string_view line = lines[k];
    if (isBlank(line))
      break;
    std::u16string_view text = trimStartView(line);
    if (text[0] == u'>') {
      std::u16string_view content = text.substr(1);
      if (!content.empty() && isSpaceOrTab(content[0]))
        content.remove_prefix(1);
      collected.push_back(content);
      tracker.feed(content);
      lazy = false;
      continue;
    }
    // A line without a quote mark cannot continue code in a fence opened inside the quote, so the
    // quote ends here.
    if (tracker.open)
      break;
    // Once one lazy line has been accepted, the lines after it skip this check until a line with a
    // quote mark resets the flag.
    if (!lazy && !canContinueLazily(collected))
      break;
    if (indentationOf(line) < 4 && startsNewBlock(lines, k, false))
      break;
    // Four spaces keep the line from being read as a block start or underline when the collected
    // lines are parsed. For "> a" followed by "===", the text stays a paragraph instead of
    // becoming a heading; parseParagraph trims the padding off again.
    std::u16string lazyLine = u"    ";
    lazyLine.append(text);
    collected.pushOwned(std::move(lazyLine));
    lazy = true;
  }

  std::u16string memoKey;
  if (alertParses_ > 0) {
    // Depth is part of the key because the nesting limit can make the same text parse differently
    // at another level.
    memoKey.push_back(static_cast<char16_t>(depth_));
    memoKey.append(join(collected));
    if (auto it = quoteMemo_.find(memoKey); it != quoteMemo_.end())
      return {k, it->second};
  }
  std::optional<MarkdownAlertType> alertType;
  MdNodePtr node;
  if (!collected.empty() && (alertType = alertTypeOfLine(collected[0]))) {
    const MarkdownAlertType type = *alertType;
    ++alertParses_;
    // The full lines are copied here because the second parse, without the marker line, still
    // needs them. With two parses per level, ten nested alerts would cost about 2^10 parses of the
    // innermost one if quoteMemo_ did not reuse the results.
    MdNodeList children = parseBlocks(collected);
    MdAlert alert{type, parseBlocks(collected.tail(1))};
    // The memo lives as long as the outermost alert, so it does not grow across the whole block.
    if (--alertParses_ == 0)
      quoteMemo_.clear();
    node = makeNode<MdBlockQuoteNode>(std::move(children), std::move(alert));
  } else {
    node = makeNode<MdBlockQuoteNode>(parseBlocks(std::move(collected)), std::nullopt);
  }
  if (alertParses_ > 0)
    quoteMemo_.emplace(std::move(memoKey), node);
  return {k, std::move(node)};
}

MdNodeList MarkdownBlockParser::parseInlineText(std::u16string_view text) {
  if (collecting()) {
    collectFootnoteReferences(text);
    return {};
  }
  if (text.empty())
    return {};
  if (isPlainInlineText(text))
    return {makeNode<MdTextNode>(text)};
  // The qualification is needed: inside the class, the plain name finds the member functions and
  // not the free function.
  return velmark::parseInlineText(text, definitions_, tagTable_);
}

MdNodeList MarkdownBlockParser::parseInlineText(std::u16string&& text) {
  // Plain text can move its string straight into the node. In the other cases the view overload
  // does the work, and the cast is what selects it and avoids calling this one again.
  if (collecting() || text.empty() || !isPlainInlineText(text)) {
    return parseInlineText(std::u16string_view(text));
  }
  return {makeNode<MdTextNode>(std::move(text))};
}

// A light scan standing in for the inline parser during collection. It steps over escapes and code
// spans, so a "[^a]" inside either is not counted as a reference.
void MarkdownBlockParser::collectFootnoteReferences(std::u16string_view text) {
  if (!contains(text, u"[^"))
    return;
  std::size_t i = 0;
  while (i < text.size()) {
    char16_t c = text[i];
    if (c == u'\\') {
      // May step past the end when the backslash is the last character; the loop condition covers
      // that.
      i += 2;
      continue;
    }
    if (c == u'`') {
      if (auto end = findCodeSpanEnd(text, i)) {
        i = end->start + end->length;
      } else {
        // An unclosed run is skipped whole, so its remaining backticks are not tried as shorter
        // openers.
        while (i < text.size() && text[i] == u'`')
          ++i;
      }
      continue;
    }
    if (c == u'[' && i + 1 < text.size() && text[i + 1] == u'^') {
      std::size_t close = text.find(u']', i + 2);
      if (close != std::u16string_view::npos) {
        std::u16string_view label = text.substr(i + 2, close - i - 2);
        // A "(" right after the bracket rules out a reference. For "[^a]" at 0, close is 3, the
        // label is the one character at 2, and scanning resumes at 4.
        bool ok = !label.empty() && !(close + 1 < text.size() && text[close + 1] == u'(');
        for (char16_t x : label) {
          if (isMdWhitespace(x) || x == u'[')
            ok = false;
        }
        if (ok) {
          collector_->addFootnoteReference(normalizeLabel(label));
          i = close + 1;
          continue;
        }
      }
      ++i;
      continue;
    }
    ++i;
  }
}

MdNodeList unwrapLeadingParagraph(MdNodeList nodes) {
  if (nodes.empty() || nodes.front()->kind != MdNodeKind::paragraph)
    return nodes;
  const auto& paragraph = nodeAs<MdParagraphNode>(*nodes.front());
  // The children are copied out of the paragraph node, which is reached through a const reference,
  // while the nodes after it are moved.
  MdNodeList out(paragraph.children.begin(), paragraph.children.end());
  out.insert(out.end(), std::make_move_iterator(nodes.begin() + 1),
             std::make_move_iterator(nodes.end()));
  return out;
}

ParsedMarkdownBlock parseMarkdownBlock(std::u16string_view text,
                                       const MarkdownDefinitions& definitions,
                                       const HtmlTagTable& tagTable) {
  // Large texts pack their nodes into an arena of their own; a small block's few nodes would
  // leave most of an arena block empty, so small blocks share one.
  constexpr std::size_t kArenaMinText = 4096;
  // Declared ahead of the parser and held until the function returns, so the arena scope is active
  // while the nodes are made. The optional allows one of two scopes to be chosen and still outlive
  // the branch.
  std::optional<MdNodeArena::Scope> arena;
  if (text.size() >= kArenaMinText)
    arena.emplace(text.size());
  else
    arena.emplace(MdNodeArena::Scope::Shared());
  MarkdownBlockParser parser(tagTable, definitions);
  return ParsedMarkdownBlock{parser.parseBlocks(viewBlockLines(text))};
}

DefinitionsCollector collectDefinitionLines(const MdLines& lines, const HtmlTagTable& tagTable) {
  DefinitionsCollector collector;
  MarkdownBlockParser parser(tagTable, MarkdownDefinitions::empty(), &collector);
  // The returned nodes are dropped; the result is what the parser reported to the collector along
  // the way.
  parser.parseBlocks(lines);
  return collector;
}

}  // namespace velmark
