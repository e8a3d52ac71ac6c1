/*
 * Tests the cutting of Markdown text into blocks at blank lines, and the changes made to the last
 * block while text is still arriving. Named case tables drive both sets of rules through
 * parameterized tests. The cases pin splitBlocks, which cuts a whole text at once; it then serves
 * as the reference for StreamingBlockSplitter, which keeps state between calls and must give the
 * same blocks for each longer prefix.
 */
#include "app/content/streaming_block_splitter.h"

#include <gtest/gtest.h>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;
using test::u8;

// Converts to UTF-16 for the splitter and back to UTF-8, so that cases can be plain literals and
// failures print readably.
std::vector<std::string> blocksOf(std::string_view text) {
  std::vector<std::string> out;
  for (const std::u16string& b : splitBlocks(u16(text), HtmlTagTable::instance()))
    out.push_back(u8(b));
  return out;
}

struct SplitCase {
  // Becomes part of the test's name, so it must be unique in its table and hold only letters,
  // digits and underscores.
  const char* name;
  const char* text;
  std::vector<std::string> blocks;
};

class SplitBlocks : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitBlocks, CutsTheTextIntoBlocks) {
  EXPECT_EQ(blocksOf(GetParam().text), GetParam().blocks) << GetParam().text;
}

// A blank line cuts unless something open spans it. A fence closes on a run at least as long as
// its opener, so ~~~ does not end ~~~~. A list item goes on when the next text reaches its content
// column: 2 for "- a", 3 for "1) a"; a footnote needs 4. Nested tables are counted: the first
// </table> brings the depth from 2 to 1, so the blank line after it still does not cut.
const SplitCase kSplitCases[] = {
    {"BlankLinesSeparate", "a\nb\n\n\n\nc", {"a\nb", "c"}},
    {"LeadingAndTrailingBlanksDropped", "\n\na\n\n", {"a"}},
    {"FenceProtectsBlankLines", "```\na\n\nb\n```\n\nc", {"```\na\n\nb\n```", "c"}},
    {"IndentedFenceProtectsToo",
     "  ~~~~\na\n\n~~~\n\n ~~~~\n\nb",
     {"  ~~~~\na\n\n~~~\n\n ~~~~", "b"}},
    {"UnclosedFenceRunsToTheEnd", "```js\na\n\nb", {"```js\na\n\nb"}},
    {"QuotedFenceDoesNotProtect", "> ```\n\nx", {"> ```", "x"}},
    {"ListItemContinues", "- a\n\n  b\n\n- c", {"- a\n\n  b", "- c"}},
    {"OrderedItemContinues", "1) a\n\n\n   b", {"1) a\n\n\n   b"}},
    {"ParagraphDoesNotContinue", "a\n\n  b", {"a", "  b"}},
    {"EachBlankRunLooksAheadAnew", "- a\n\n  b\n \n\t\nc\n\n\n  d\n\n", {"- a\n\n  b", "c", "  d"}},
    {"BlankLinesKeptInsideAnItem", "- a\n \n\n  b\n\n  c", {"- a\n \n\n  b\n\n  c"}},
    {"LongBlankRunsInsideAnItemThenOut",
     "- a\n\n\n\n  b\n\n\n\n  c\n\n\n\nd\n\n\n\n  e",
     {"- a\n\n\n\n  b\n\n\n\n  c", "d", "  e"}},
    {"TwoItemsAreTwoBlocks", "- a\n\n- b", {"- a", "- b"}},
    {"FootnoteContinuesAtFourSpaces", "[^1]: x\n\n    y", {"[^1]: x\n\n    y"}},
    {"FootnoteNotAtTwoSpaces", "[^1]: x\n\n  y", {"[^1]: x", "  y"}},
    {"IndentedCodeAfterParagraph", "a\n\n    code", {"a", "    code"}},
    {"DisplayMathProtects", "\\[\n\nx\n\\]\n\nz", {"\\[\n\nx\n\\]", "z"}},
    {"OneLineDisplayMathOpensNothing", "\\[x\\]\n\ny", {"\\[x\\]", "y"}},
    {"CommentProtects", "<!-- a\n\nb -->\n\nc", {"<!-- a\n\nb -->", "c"}},
    {"ClosedCommentOpensNothing", "<!-- a -->\n\nb", {"<!-- a -->", "b"}},
    {"HtmlTableProtects",
     "<table>\n<tr><td>a</td></tr>\n\n<tr><td>b</td></tr>\n</table>\n\nafter",
     {"<table>\n<tr><td>a</td></tr>\n\n<tr><td>b</td></tr>\n</table>", "after"}},
    {"NestedTablesAreCounted",
     "<table><tr><td><table>\n\n</table>\n\nstill\n</td></tr></table>\n\nafter",
     {"<table><tr><td><table>\n\n</table>\n\nstill\n</td></tr></table>", "after"}},
    {"LineBreakTagOpensNothing", "<br>\n\nx", {"<br>", "x"}},
    {"ImageTagOpensNothing", "<img src=\"a.png\">\n\nx", {"<img src=\"a.png\">", "x"}},
    {"DivDoesNotProtect", "<div>\n\nx</div>", {"<div>", "x</div>"}},
    {"CarriageReturnsBecomeLineFeeds", "a\r\n\r\nb\rc", {"a", "b\nc"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SplitBlocks, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StreamingBlockSplitter, GrowingTextGivesTheBlocksOfTheWholeText) {
  const std::u16string document =
      u16("# Title\n\nFirst paragraph with *emphasis*\nand a second line.\n\n"
          "```python\ndef f():\n\n    return 1\n```\n\n"
          "- item one\n\n  continued item\n- item two\n\n"
          "[^1]: a note\n\n    more of the note\n\n"
          "\\[\nx^2\n\n\\]\n\n<!-- hidden\n\ncomment -->\n\n"
          "<table>\n<tr><td>a</td></tr>\n\n</table>\n\n> quote\n\nlast line");
  const HtmlTagTable& tags = HtmlTagTable::instance();
  StreamingBlockSplitter splitter;
  // Starts at the empty text and adds one unit at a time, so the splitter also meets half-written
  // fences, tags and comment ends, where an early decision might have to be taken back once more
  // text arrives.
  for (std::size_t n = 0; n <= document.size(); ++n) {
    const std::u16string_view text = std::u16string_view(document).substr(0, n);
    auto blocks = splitter.split(text, tags);
    ASSERT_EQ(*blocks, splitBlocks(text, tags)) << "after " << n << " characters";
  }
}

TEST(StreamingBlockSplitter, ReusesTheResultAndStartsOverOnOtherText) {
  const HtmlTagTable& tags = HtmlTagTable::instance();
  StreamingBlockSplitter splitter;
  auto first = splitter.split(u"one\n\ntwo", tags);
  // Compares what split returns without dereferencing it: asking again with the same text and
  // table must give the earlier result.
  EXPECT_EQ(splitter.split(u"one\n\ntwo", tags), first);
  EXPECT_EQ(*splitter.split(u"one\n\ntwo\n\nthree", tags), (MdBlockList{u"one", u"two", u"three"}));
  // Not an extension of the previous text: a full cut.
  EXPECT_EQ(*splitter.split(u"zero\n\none", tags), (MdBlockList{u"zero", u"one"}));
  // Another tag table: a full cut, even for the same text.
  HtmlTagTable custom({{u"x-box", HtmlTagStyle{HtmlTagKind::blockElement, false}}});
  EXPECT_EQ(*splitter.split(u"zero\n\none", custom), (MdBlockList{u"zero", u"one"}));
  // The blank line stays inside the block because the custom table knows x-box; the cut must use
  // the table passed in this call, not the one from earlier calls.
  EXPECT_EQ(*splitter.split(u"<x-box>\n\n</x-box>\n\nb", custom),
            (MdBlockList{u"<x-box>\n\n</x-box>", u"b"}));
}

struct TailCase {
  const char* name;
  TailState state;
  std::vector<std::string> blocks;
  std::vector<std::string> expected;
  // Whether the caller is asked to start the tail timer; in the table this goes with a withheld
  // fence line.
  bool timer;
};

class TailRules : public ::testing::TestWithParam<TailCase> {};

TEST_P(TailRules, ChangeTheLastBlock) {
  MdBlockList blocks;
  for (const std::string& b : GetParam().blocks)
    blocks.push_back(u16(b));
  // Takes the state and blocks as plain input, so each case stands alone without a splitter or a
  // running clock.
  TailResult result = applyTailRules(GetParam().state, blocks);
  std::vector<std::string> got;
  for (const std::u16string& b : result.blocks)
    got.push_back(u8(b));
  EXPECT_EQ(got, GetParam().expected);
  EXPECT_EQ(result.startTailTimer, GetParam().timer);
}

// The first flag says that the text is still growing, which the formula rule needs; the second
// says that the tail timer has run out, after which a withheld fence line is shown. Fence lines
// are withheld even when the first flag is false.
constexpr TailState kStill{false, false};
constexpr TailState kGrowing{true, false};
constexpr TailState kTimedOut{true, true};

// Two rules act on the tail. A last line that may be an unfinished fence marker is withheld, and a
// block left with nothing is dropped. An open formula is closed for display: in "Let \(x + \alp"
// the half-typed command is cut, leaving "x + ", and " \)" is added, hence the two spaces. Formula
// openers inside code don't count, and an empty formula is left alone.
const TailCase kTailCases[] = {
    {"NoBlocks", kGrowing, {}, {}, false},
    {"BareFenceOpenerWithheld", kStill, {"para", "```python"}, {"para"}, true},
    {"BareFenceOpenerAfterText", kStill, {"text\n> ```js"}, {"text\n"}, true},
    {"BareFenceOpenerShownAfterTimeout", kTimedOut, {"```python"}, {"```python"}, false},
    {"GrowingCloserWithheld", kStill, {"```\ncode\n``"}, {"```\ncode\n"}, true},
    {"LetterAfterBackticksIsNoCloser", kStill, {"```\ncode\n``a"}, {"```\ncode\n``a"}, false},
    {"OpenFenceStopsTheMathRule", kGrowing, {"```\n\\(x"}, {"```\n\\(x"}, false},
    {"UnfinishedFormulaClosed", kGrowing, {"Let \\(x + \\alp"}, {"Let \\(x +  \\)"}, false},
    {"UnfinishedDisplayWithEnvironment", kGrowing, {"\\[x \\begin{ali"}, {"\\[x  \\]"}, false},
    {"EmptyFormulaUnchanged", kGrowing, {"a \\("}, {"a \\("}, false},
    {"ClosedFormulaUnchanged", kGrowing, {"a \\(x\\) b"}, {"a \\(x\\) b"}, false},
    {"OnlyWhileGrowing", kStill, {"Let \\(x"}, {"Let \\(x"}, false},
    {"CodeSpanSkipped", kGrowing, {"`\\(` and \\(y"}, {"`\\(` and \\(y \\)"}, false},
    {"UnclosedCodeSpanStops", kGrowing, {"`a \\(y"}, {"`a \\(y"}, false},
    {"FormulaAfterClosedFence",
     kGrowing,
     {"```\n\\(a\n```\nb \\(c"},
     {"```\n\\(a\n```\nb \\(c \\)"},
     false},
};
INSTANTIATE_TEST_SUITE_P(Cases, TailRules, ::testing::ValuesIn(kTailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TailRules, EndOfLastClosedFence) {
  // The offset is where the line after the closing fence starts: the closer fills 8 to 10, its
  // line feed is 11, so the result is 12. With no line after it, the result is the text's length,
  // as in the next check.
  EXPECT_EQ(endOfLastClosedFence(u"a\n```\nb\n```\nc"), 12u);
  EXPECT_EQ(endOfLastClosedFence(u"```\nb\n```"), 9u);
  EXPECT_EQ(endOfLastClosedFence(u"> ```\n> b\nc"), 10u);  // ended by a shallower line
  // An unclosed fence does not count, and 0 means that no closed one was found.
  EXPECT_EQ(endOfLastClosedFence(u"```\nb"), 0u);
}

}  // namespace
}  // namespace velmark
