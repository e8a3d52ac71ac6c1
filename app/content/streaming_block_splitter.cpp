/*
 * Cuts a growing text into top-level blocks and hides markup at its end that is not finished yet.
 * splitBlocks reads the text line by line and ends a block at a blank line unless a fence,
 * formula, comment, HTML element or indented continuation holds it open. StreamingBlockSplitter
 * reuses the earlier blocks when text was only appended. applyTailRules then works on the last
 * block alone, withholding a possible fence line or closing an open formula for display.
 */
#include "app/content/streaming_block_splitter.h"

#include <algorithm>

#include "app/content/markdown_text.h"
#include "app/content/scanned_html_tag.h"

namespace velmark {

namespace {

// Gives at least one line, so back() is valid on the result: "a\n" yields "a" and an empty line,
// and empty text yields one empty line.
std::vector<std::u16string_view> splitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t lf = text.find(u'\n', start);
    if (lf == std::u16string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, lf - start));
    start = lf + 1;
  }
}

bool opensHtmlBlock(HtmlTagKind kind) {
  switch (kind) {
    case HtmlTagKind::quote:
    case HtmlTagKind::codeBlock:
    case HtmlTagKind::heading:
    case HtmlTagKind::hidden:
    case HtmlTagKind::table:
    case HtmlTagKind::unorderedList:
    case HtmlTagKind::orderedList:
    case HtmlTagKind::svg:
    case HtmlTagKind::blockElement:
      return true;
    default:
      return false;
  }
}

// The marker must be followed by a space: "- x" and "12) x" match, a lone "-" or "12." does not.
bool startsListItem(std::u16string_view s) {
  if (s.size() >= 2 && (s[0] == u'-' || s[0] == u'*' || s[0] == u'+') && s[1] == u' ')
    return true;
  std::size_t i = 0;
  while (i < s.size() && isAsciiDigit(s[i]))
    ++i;
  return i > 0 && i + 1 < s.size() && (s[i] == u'.' || s[i] == u')') && s[i + 1] == u' ';
}

// Leading tabs, spaces and ">" characters: the number of ">" among them and the rest.
std::pair<int, std::u16string_view> quotePrefix(std::u16string_view line) {
  int depth = 0;
  std::size_t i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t' || line[i] == u'>')) {
    if (line[i] == u'>')
      ++depth;
    ++i;
  }
  return {depth, line.substr(i)};
}

// The walk shared by openFenceAtEnd and endOfLastClosedFence.
struct FenceWalk {
  std::optional<FenceOpener> open;
  int openDepth = 0;
  std::size_t lastEnd = 0;

  // Takes the lines of one block in order. Outside a fence each line is tried as an opener and its
  // quote depth is remembered; inside, a line either closes the fence, leaves its quote, or is
  // content.
  void feed(std::u16string_view line, std::size_t lineStart, std::size_t blockLength) {
    auto [depth, stripped] = quotePrefix(line);
    if (!open || depth < openDepth) {
      if (open)
        lastEnd = lineStart;  // a line of smaller quote depth ends the fence
      // The line that left the quote is no longer fence content, so it may open a fence of its
      // own.
      open = parseFenceOpener(stripped);
      openDepth = depth;
      return;
    }
    if (isClosingFence(stripped, *open)) {
      open.reset();
      // Steps over the line feed too; the minimum covers a closing line at the end of the block,
      // which has none.
      lastEnd = std::min(blockLength, lineStart + line.size() + 1);
    }
  }
};

// "^\s*(`+|~+)$": a closing fence that may still be growing.
bool isGrowingCloser(std::u16string_view line) {
  std::size_t i = 0;
  while (i < line.size() && isMdWhitespace(line[i]))
    ++i;
  if (i >= line.size() || (line[i] != u'`' && line[i] != u'~'))
    return false;
  const char16_t c = line[i];
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(i), line.end(),
                     [c](char16_t x) { return x == c; });
}

// The text up to and including its last line feed (empty without one).
std::u16string_view beforeLastLine(std::u16string_view block) {
  std::size_t lf = block.rfind(u'\n');
  return lf == std::u16string_view::npos ? std::u16string_view() : block.substr(0, lf + 1);
}

}  // namespace

// Opens an element only from the first tag of a line, then counts tags of that same name until the
// depth returns to 0. Other elements nested inside do not matter.
void trackHtmlLine(HtmlBlockTracker& tracker, std::u16string_view line) {
  std::size_t from = 0;
  if (!tracker.openName) {
    std::size_t first = indentEnd(line);
    if (first >= line.size() || line[first] != u'<')
      return;
    auto tag = scanHtmlTag(line, first);
    if (!tag || tag->isEndTag || isVoidOrSelfClosing(*tag))
      return;
    auto style = tracker.tagTable->lookup(tag->name);
    if (!style || !opensHtmlBlock(style->kind))
      return;
    tracker.openName = tag->name;
    tracker.depth = 1;
    // The opening tag is already counted in the depth, so the search starts after it. The rest of
    // the line is still read: a div opened and closed on one line leaves nothing open.
    from = tag->end;
  }
  while (true) {
    std::size_t lt = line.find(u'<', from);
    if (lt == std::u16string_view::npos)
      return;
    auto tag = scanHtmlTag(line, lt);
    if (tag && tag->name == *tracker.openName && !tag->selfClosing) {
      tracker.depth += tag->isEndTag ? -1 : 1;
      if (tracker.depth == 0) {
        tracker.openName.reset();
        return;
      }
    }
    from = lt + 1;
  }
}

// Looks back for the nearest non-blank line indented less than `next`, which alone decides. After
// "- a", a next line indented by 2 continues the item. After "[^1]: note" it takes 4 columns; 2
// end the block.
bool continuesOverBlank(const std::vector<std::u16string_view>& lines, std::u16string_view next) {
  const int nextIndent = indentationOf(next);
  if (nextIndent == 0)
    return false;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (isBlank(*it) || indentationOf(*it) >= nextIndent)
      continue;
    std::u16string_view stripped = trimStartView(*it);
    if (startsListItem(stripped))
      return true;
    if (nextIndent < 4)
      return false;
    return startsWith(stripped, u"[^");
  }
  return false;
}

MdBlockList splitBlocks(std::u16string_view input, const HtmlTagTable& tagTable) {
  std::u16string normalised;
  // Only text with a carriage return is copied. From here on `input` views that copy, which lives
  // until the return; the emitted blocks are strings of their own.
  if (contains(input, u'\r')) {
    normalised.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
      if (input[i] == u'\r') {
        normalised.push_back(u'\n');
        if (i + 1 < input.size() && input[i + 1] == u'\n')
          ++i;
      } else {
        normalised.push_back(input[i]);
      }
    }
    input = normalised;
  }
  // The lines are read one at a time; a blank line looks ahead for the next non-blank one,
  // found once for a run of blank lines. The end of a line without a line feed is one past
  // the text.
  const std::size_t noLine = input.size() + 1;
  auto lineEnd = [&](std::size_t start) {
    const std::size_t lf = input.find(u'\n', start);
    return lf == std::u16string_view::npos ? input.size() : lf;
  };
  std::size_t aheadStart = 0;
  std::u16string_view ahead;
  auto nonBlankFrom = [&](std::size_t start) -> std::optional<std::u16string_view> {
    // A remembered line at or after `start` is still the next one, so later blank lines of a run
    // skip the search. Calls come with a `start` of at least 1, so the initial 0 forces the first
    // search.
    if (aheadStart < start) {
      // Set before the search so that finding nothing is remembered as well.
      aheadStart = noLine;
      while (start < noLine) {
        const std::size_t end = lineEnd(start);
        const std::u16string_view line = input.substr(start, end - start);
        if (!isBlank(line)) {
          aheadStart = start;
          ahead = line;
          break;
        }
        start = end + 1;
      }
    }
    if (aheadStart == noLine)
      return std::nullopt;
    return ahead;
  };

  MdBlockList blocks;
  std::vector<std::u16string_view> current;
  HtmlBlockTracker html{&tagTable, std::nullopt, 0};
  std::optional<FenceOpener> fence;
  bool inDisplayMath = false;
  bool inComment = false;
  // The start of the line after the blank run that was last found to continue the block.
  std::size_t continuedTo = noLine;
  auto emit = [&] {
    // The lines follow one another in the text, a line feed apart.
    if (!current.empty())
      blocks.emplace_back(current.front().data(), current.back().data() + current.back().size());
    current.clear();
  };
  for (std::size_t start = 0; start < noLine;) {
    const std::size_t end = lineEnd(start);
    const std::u16string_view line = input.substr(start, end - start);
    start = end + 1;
    // At most one of the four open states holds at a time, and while one does, blank lines are
    // ordinary content.
    if (fence) {
      current.push_back(line);
      if (isClosingFence(line, *fence))
        fence.reset();
      continue;
    }
    if (inDisplayMath) {
      current.push_back(line);
      if (contains(line, u"\\]"))
        inDisplayMath = false;
      continue;
    }
    if (inComment) {
      current.push_back(line);
      if (contains(line, u"-->"))
        inComment = false;
      continue;
    }
    if (html.openName) {
      current.push_back(line);
      trackHtmlLine(html, line);
      continue;
    }
    if (!isBlank(line)) {
      current.push_back(line);
      trackHtmlLine(html, line);
      // An element left open takes the following lines whole, so this line is not also tried as a
      // fence, comment or formula.
      if (html.openName)
        continue;
      const std::u16string_view stripped = trimStartView(line);
      if (auto opener = parseFenceOpener(stripped)) {
        fence = std::move(opener);
      } else if (startsWith(stripped, u"<!--")) {
        // The end is sought after the four opening units, so the dashes of the opener cannot serve
        // twice: "<!-->" leaves the comment open.
        inComment = !contains(stripped.substr(4), u"-->");
      } else if (startsWith(stripped, u"\\[")) {
        std::u16string_view rest = stripped;
        while (startsWith(rest, u"\\["))
          rest.remove_prefix(2);
        inDisplayMath = !contains(rest, u"\\]");
      }
      continue;
    }
    if (!current.empty()) {
      // The rest of a blank run continues the block too: only blank lines came between.
      if (auto next = nonBlankFrom(start);
          next && (aheadStart == continuedTo || continuesOverBlank(current, *next))) {
        // The offset of the next non-blank line identifies the run, which spares the walk back
        // through `current` for its other blank lines.
        continuedTo = aheadStart;
        current.push_back(line);
        continue;
      }
    }
    // The blank line itself is dropped, and with nothing collected this adds no block.
    emit();
  }
  // The last block needs no blank line after it, and an unclosed fence or element ends here too.
  emit();
  return blocks;
}

// The three remembered members describe the same call and are replaced together. The same text and
// an equal table return the same shared list.
std::shared_ptr<const MdBlockList> StreamingBlockSplitter::split(std::u16string_view text,
                                                                 const HtmlTagTable& tagTable) {
  const bool sameTable = lastTagTable_ && *lastTagTable_ == tagTable;
  if (sameTable && text == lastText_)
    return lastBlocks_;
  MdBlockList blocks;
  std::u16string_view cut = text;
  // Appending can change only the last block: the next block's first line is not blank, so its
  // indentation, which settled the cut before it, is fixed. Carriage returns are excluded because
  // blocks hold line feeds instead and could not be found in the text.
  if (sameTable && !lastBlocks_->empty() && !contains(text, u'\r') && startsWith(text, lastText_)) {
    // With "a\n\nb" grown to "a\n\nbc", "b" is found at 3, block "a" is kept and only "bc" is cut
    // again.
    std::size_t at = lastText_.rfind(lastBlocks_->back());
    if (at != std::u16string::npos) {
      blocks.assign(lastBlocks_->begin(), lastBlocks_->end() - 1);
      cut = text.substr(at);
    }
  }
  MdBlockList tail = splitBlocks(cut, tagTable);
  blocks.insert(blocks.end(), std::make_move_iterator(tail.begin()),
                std::make_move_iterator(tail.end()));
  lastBlocks_ = std::make_shared<const MdBlockList>(std::move(blocks));
  lastText_.assign(text);
  if (!sameTable)
    lastTagTable_.emplace(tagTable);
  return lastBlocks_;
}

std::optional<FenceOpener> openFenceAtEnd(const std::vector<std::u16string_view>& lines) {
  FenceWalk walk;
  // The offsets feed only lastEnd, which is not read here.
  for (std::u16string_view line : lines)
    walk.feed(line, 0, 0);
  return walk.open;
}

// For "```\nx\n```\ny" the closing line starts at 6 and is 3 long, which gives 10, the index of
// "y".
std::size_t endOfLastClosedFence(std::u16string_view block) {
  FenceWalk walk;
  std::size_t start = 0;
  for (std::u16string_view line : splitLines(block)) {
    walk.feed(line, start, block.size());
    start += line.size() + 1;
  }
  return walk.lastEnd;
}

// Finds the first formula opener without a closer, passing over code spans, escaped characters and
// closed formulas. For "a \(x^2+\fr" the index is 2 and the text "\(x^2+ \)".
std::optional<ProvisionalMath> provisionalMath(std::u16string_view t) {
  std::size_t i = 0;
  while (i < t.size()) {
    const char16_t c = t[i];
    if (c == u'`') {
      auto end = findCodeSpanEnd(t, i);
      if (!end)
        return std::nullopt;
      i = end->start + end->length;
      continue;
    }
    if (c == u'\\' && i + 1 < t.size()) {
      const char16_t next = t[i + 1];
      if (next != u'(' && next != u'[') {
        // Skipping both units keeps an escaped backslash from lending its second half to a
        // bracket: in "\\(" no formula opens.
        i += 2;
        continue;
      }
      const std::u16string_view closer = next == u'(' ? u"\\)" : u"\\]";
      std::size_t close = t.find(closer, i + 2);
      if (close != std::u16string_view::npos) {
        i = close + 2;
        continue;
      }
      std::u16string_view content = t.substr(i + 2);
      // A trailing unfinished "\begin{..." or "\end{...".
      std::size_t brace = content.rfind(u'}');
      // A "}" completes the names before it, so only a begin or end after the last one is
      // unfinished: "\begin{a}x\end{a" is cut to "\begin{a}x".
      std::size_t from = brace == std::u16string_view::npos ? 0 : brace + 1;
      std::size_t begin = content.find(u"\\begin{", from);
      std::size_t end = content.find(u"\\end{", from);
      // npos is the largest value, so the minimum is the one that was found, or npos when neither
      // was.
      std::size_t cutAt = std::min(begin, end);
      if (cutAt != std::u16string_view::npos)
        content = content.substr(0, cutAt);
      // A trailing unfinished control word.
      std::size_t k = content.size();
      while (k > 0 && isAsciiLetter(content[k - 1]))
        --k;
      // Letters at the end are dropped only when a backslash leads them: "x+\fra" becomes "x+",
      // while "ab" stays. A lone backslash at the end goes too.
      if (k > 0 && content[k - 1] == u'\\')
        content = content.substr(0, k - 1);
      if (isBlank(content))
        return std::nullopt;
      std::u16string text(t.substr(i, 2));
      text.append(content);
      // Content ending in two backslashes loses just one above; without the space, the other would
      // pair with the closer's backslash and escape it.
      text.push_back(u' ');
      text.append(closer);
      return ProvisionalMath{i, std::move(text)};
    }
    ++i;
  }
  return std::nullopt;
}

// The rules run in order on the last block, and a fence rule that applies rules out those after
// it. Once the tail timer has fired, fence lines are no longer withheld.
TailResult applyTailRules(const TailState& state, MdBlockList blocks) {
  TailResult result;
  if (blocks.empty()) {
    result.blocks = std::move(blocks);
    return result;
  }
  // A copy, because the line views below must stay valid while replaceLast changes or removes the
  // block in the list.
  const std::u16string last = blocks.back();
  auto replaceLast = [&](std::u16string_view x) {
    // A block with nothing visible left is removed instead of staying as an empty one.
    if (isBlank(x))
      blocks.pop_back();
    else
      blocks.back().assign(x);
  };
  const std::vector<std::u16string_view> lines = splitLines(last);
  const std::u16string_view lastLine = lines.back();

  bool done = false;
  if (!state.tailTimedOut) {
    auto [depth, rest] = quotePrefix(lastLine);
    (void)depth;
    if (parseFenceOpener(rest)) {
      std::vector<std::u16string_view> before(lines.begin(), lines.end() - 1);
      // Inside an open fence the line is content or a closer, which the next rule handles.
      // Otherwise "text\n```js" shows as "text\n" until the timer fires.
      if (before.empty() || !openFenceAtEnd(before)) {
        result.startTailTimer = true;
        replaceLast(beforeLastLine(last));
        done = true;
      }
    }
  }
  if (!done && openFenceAtEnd(lines)) {
    if (!state.tailTimedOut && isGrowingCloser(lastLine)) {
      result.startTailTimer = true;
      replaceLast(beforeLastLine(last));
    }
    // Text in an open fence is code, so the formula rule must not touch it even when no line is
    // withheld.
    done = true;
  }
  if (!done && state.grewByAppending) {
    // Starting after the last closed fence keeps brackets and backticks in its code out of the
    // search. The index found is relative to `e`, hence the sum below.
    const std::size_t e = endOfLastClosedFence(last);
    if (auto math = provisionalMath(std::u16string_view(last).substr(e))) {
      std::u16string replaced = last.substr(0, e + math->index);
      replaced += math->text;
      replaceLast(replaced);
    }
  }
  result.blocks = std::move(blocks);
  return result;
}

}  // namespace velmark
