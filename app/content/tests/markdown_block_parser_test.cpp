/*
 * Checks the block parser, largely by comparing whole trees. Tables of Markdown sources and
 * expected dumps run through one parameterised test, whose helper collects definitions before the
 * parse so that footnotes resolve. Further tests call parts of the parser directly: the decision
 * whether a line starts a block, list markers and link definitions. The last ones keep nodes after
 * their block, arena scope or parsing thread has ended, then release them out of order or on
 * another thread.
 */
#include "app/content/markdown_block_parser.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::dumpMarkdown;

// One row of a table. The pointers refer to string literals, which live as long as the program, so
// rows can be copied freely. The name becomes part of the test's name: GoogleTest accepts letters,
// digits and underscores there and needs it to be unique within its table.
struct TreeCase {
  const char* name;
  const char* markdown;
  // Expected dump: one node per line, two more spaces per level, and a newline after the last
  // line. A line break inside a text is written as a backslash and an n, so it cannot be mistaken
  // for the end of a dump line.
  const char* tree;
};

// GoogleTest prints a failing parameter through this operator, found because it shares the
// namespace of TreeCase. Without it the row would show as raw bytes.
std::ostream& operator<<(std::ostream& os, const TreeCase& c) {
  return os << c.name;
}

class BlockTree : public ::testing::TestWithParam<TreeCase> {};

TEST_P(BlockTree, ParsesToTheExactTree) {
  EXPECT_EQ(dumpMarkdown(GetParam().markdown), GetParam().tree) << GetParam().markdown;
}

// A lone "---" is a rule, but below a paragraph it makes a level 2 heading. Spaces between the
// dashes still give a rule, while tabs give three nested bullet lists. Eight spaces of indent do
// not stop a rule or heading at the start of a block; after a paragraph line, four are enough to
// make "# b" continuation text. In SetextKeepsLinesTrimmedAtEnd the two spaces after a become a
// line break and those after b are dropped. Closing hashes need a space before them, so "##
// Title#" keeps its hash.
const TreeCase kHeadingsAndBreaks[] = {
    {"SetextLevelOne", "Title\n===", "MdHeadingNode level=1\n  MdTextNode text=\"Title\"\n"},
    {"SetextLevelTwo", "Title\n---", "MdHeadingNode level=2\n  MdTextNode text=\"Title\"\n"},
    {"SetextKeepsLinesTrimmedAtEnd", "a  \nb  \n=",
     "MdHeadingNode level=1\n  MdTextNode text=\"a\"\n  MdLineBreakNode\n  MdTextNode "
     "text=\"b\"\n"},
    {"SetextWithInnerSpaceIsText", "a\n= =", "MdParagraphNode\n  MdTextNode text=\"a\\n= =\"\n"},
    {"DashesAloneAreARule", "---", "MdRuleNode\n"},
    {"SpacedDashesAreARule", "- - -", "MdRuleNode\n"},
    {"SpacedUnderscoresAreARule", "_ _ _", "MdRuleNode\n"},
    {"TabbedDashesAreNoRule", "-\t-\t-",
     "MdBulletListNode\n  MdListItem number=none\n    MdBulletListNode\n      MdListItem "
     "number=none\n        MdBulletListNode\n          MdListItem number=none\n"},
    {"ThreeEmDash", "\u2E3B", "MdRuleNode\n"},
    {"IndentedRule", "        ***", "MdRuleNode\n"},
    {"AtxLevels", "# a\n###### f",
     "MdHeadingNode level=1\n  MdTextNode text=\"a\"\nMdHeadingNode "
     "level=6\n  MdTextNode text=\"f\"\n"},
    {"SevenHashesIsText", "####### seven",
     "MdParagraphNode\n  MdTextNode text=\"####### seven\"\n"},
    {"HashWithoutSpaceIsText", "#no space", "MdParagraphNode\n  MdTextNode text=\"#no space\"\n"},
    {"ClosingHashesRemoved", "## Title ##", "MdHeadingNode level=2\n  MdTextNode text=\"Title\"\n"},
    {"GluedHashStays", "## Title#", "MdHeadingNode level=2\n  MdTextNode text=\"Title#\"\n"},
    {"OnlyHashesIsEmptyHeading", "### ###", "MdHeadingNode level=3\n"},
    {"EmptyHeading", "#", "MdHeadingNode level=1\n"},
    {"DeeplyIndentedHeading", "        # x", "MdHeadingNode level=1\n  MdTextNode text=\"x\"\n"},
    {"HeadingInterruptsParagraph", "text\n# h",
     "MdParagraphNode\n  MdTextNode text=\"text\"\nMdHeadingNode level=1\n  MdTextNode "
     "text=\"h\"\n"},
    {"IndentedLinesContinueParagraph", "a\n    # b",
     "MdParagraphNode\n  MdTextNode text=\"a\\n# b\"\n"},
};
// Names each case after its row, so a failure reads
// HeadingsAndBreaks/BlockTree.ParsesToTheExactTree/AtxLevels, for instance, instead of ending in
// an index.
INSTANTIATE_TEST_SUITE_P(HeadingsAndBreaks, BlockTree, ::testing::ValuesIn(kHeadingsAndBreaks),
                         [](const auto& info) { return std::string(info.param.name); });

// A closing fence needs at least as many characters as the opening one: "~~~~~" closes "~~~", but
// three backticks do not close four and become code. The indent of the opening fence is taken off
// the content lines as far as they have it: with two spaces, "    a" keeps two and " b" keeps
// none. Without a closing fence the code runs to the end and closed is false. A display formula
// that holds nothing or dots alone stays text, and a real one ends the paragraph above it.
const TreeCase kCode[] = {
    {"FenceWithInfoString", "```js extra\nlet a;\n\n b\n```",
     "MdCodeBlockNode language=\"js extra\" code=\"let a;\\n\\n b\" closed=true\n"},
    {"TildeFenceLongerClose", "~~~\nx\n~~~~~",
     "MdCodeBlockNode language=\"\" code=\"x\" closed=true\n"},
    {"ShorterCloseDoesNotClose", "````\nx\n```",
     "MdCodeBlockNode language=\"\" code=\"x\\n```\" closed=false\n"},
    {"UnclosedFenceTakesTheRest", "```\na\n\nb",
     "MdCodeBlockNode language=\"\" code=\"a\\n\\nb\" closed=false\n"},
    {"IndentedFenceRemovesItsIndent", "  ```\n    a\n b\n  ```",
     "MdCodeBlockNode language=\"\" code=\"  a\\nb\" closed=true\n"},
    {"InfoStringIsUnescapedAndDecoded", "```c\\+\\+&amp;\n```",
     "MdCodeBlockNode language=\"c++&\" code=\"\" closed=true\n"},
    {"BacktickInInfoIsNoFence", "``` a`b\nx",
     "MdParagraphNode\n  MdTextNode text=\"``` a`b\\nx\"\n"},
    {"CloseWithInnerSpaceIsContent", "```\n`` `\n```",
     "MdCodeBlockNode language=\"\" code=\"`` `\" closed=true\n"},
    {"FenceInterruptsParagraph", "a\n```\nb\n```",
     "MdParagraphNode\n  MdTextNode text=\"a\"\nMdCodeBlockNode language=\"\" code=\"b\" "
     "closed=true\n"},
    {"NoIndentedCodeBlock", "    code", "MdParagraphNode\n  MdTextNode text=\"code\"\n"},
    {"DisplayMathOneLine", "\\[ x^2 \\]", "MdDisplayMathNode tex=\"x^2\"\n"},
    {"DisplayMathWithoutMathCharacter", "\\[ \\]", "MdParagraphNode\n  MdTextNode text=\"[ ]\"\n"},
    {"DisplayMathDotsOnly", "\\[ ... \\]", "MdParagraphNode\n  MdTextNode text=\"[ ... ]\"\n"},
    {"DisplayMathWithTrailingText", "\\[ a \\] b",
     "MdParagraphNode\n  MdDisplayMathNode tex=\"a\"\n  MdTextNode text=\" b\"\n"},
    {"DisplayMathOverLines", "\\[\na +\n\nb\n\\] tail", "MdDisplayMathNode tex=\"a +\\n\\nb\"\n"},
    {"DisplayMathUnclosed", "\\[ a\nb", "MdParagraphNode\n  MdTextNode text=\"[ a\\nb\"\n"},
    {"DisplayMathEndsParagraph", "text\n\\[ y \\]",
     "MdParagraphNode\n  MdTextNode text=\"text\"\nMdDisplayMathNode tex=\"y\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Code, BlockTree, ::testing::ValuesIn(kCode),
                         [](const auto& info) { return std::string(info.param.name); });

// A line with fewer ">" marks continues the quote while the quote ends in an open paragraph, which
// is how "> b" joins the inner quote of ">> a". After a heading or an open fence such a line
// starts a paragraph of its own, and a blank line or a list line ends the quote too. An alert
// marker has to fill its line and name a known type, in capitals or small letters; otherwise it
// stays text in an ordinary quote.
const TreeCase kQuotes[] = {
    {"LazyContinuation", "> a\nb",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode "
     "text=\"a\\nb\"\n"},
    {"OpenFenceEndsQuote", "> ```\nb",
     "MdBlockQuoteNode alert=none\n  MdCodeBlockNode language=\"\" code=\"\" closed=false\n"
     "MdParagraphNode\n  MdTextNode text=\"b\"\n"},
    {"BlankLineEndsQuote", "> a\n\n> b",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode text=\"a\"\nMdBlockQuoteNode "
     "alert=none\n  MdParagraphNode\n    MdTextNode text=\"b\"\n"},
    {"HeadingIsNotLazy", "> # h\nb",
     "MdBlockQuoteNode alert=none\n  MdHeadingNode level=1\n    MdTextNode text=\"h\"\n"
     "MdParagraphNode\n  MdTextNode text=\"b\"\n"},
    {"ListLineEndsLazyQuote", "> a\n- b",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode text=\"a\"\nMdBulletListNode\n"
     "  MdListItem number=none\n    MdTextNode text=\"b\"\n"},
    {"NestedQuotes", ">> a\n> b",
     "MdBlockQuoteNode alert=none\n  MdBlockQuoteNode alert=none\n    MdParagraphNode\n      "
     "MdTextNode text=\"a\\nb\"\n"},
    {"WarningAlert", "> [!WARNING]\n> Be careful",
     "MdBlockQuoteNode\n  MdAlert type=warning\n    MdParagraphNode\n      MdTextNode "
     "text=\"Be careful\"\n"},
    {"LowerCaseAlert", "> [!note]", "MdBlockQuoteNode\n  MdAlert type=note\n"},
    {"AlertNeedsItsOwnLine", "> [!TIP] x",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode text=\"[!TIP] x\"\n"},
    {"UnknownAlertWord", "> [!DANGER]\n> x",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode text=\"[!DANGER]\\nx\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Quotes, BlockTree, ::testing::ValuesIn(kQuotes),
                         [](const auto& info) { return std::string(info.param.name); });

// A marker indented by two columns nests, even under "10. a", whose content starts at column 4;
// one column of indent gives a sibling. Another bullet character or delimiter starts a new list.
// The first paragraph of an item is replaced by its inline nodes, so "- a" has a text node
// directly below the item, while later paragraphs keep their own node. Below paragraph text "1.
// item" opens a list but "2. item" stays text, and a lone "-" turns the paragraph into a heading.
const TreeCase kLists[] = {
    {"TwoBulletItems", "- a\n- b",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=none\n    MdTextNode text=\"b\"\n"},
    {"BulletCharacterChangeStartsNewList", "- a\n* b",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\nMdBulletListNode\n  "
     "MdListItem number=none\n    MdTextNode text=\"b\"\n"},
    {"OrderedNumbersKept", "1. a\n1. b\n5. c",
     "MdOrderedListNode start=1\n  MdListItem number=1\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=1\n    MdTextNode text=\"b\"\n  MdListItem number=5\n    MdTextNode text=\"c\"\n"},
    {"ParenDelimiterStart", "3) a",
     "MdOrderedListNode start=3\n  MdListItem number=3\n    "
     "MdTextNode text=\"a\"\n"},
    {"DelimiterChangeStartsNewList", "1. a\n2) b",
     "MdOrderedListNode start=1\n  MdListItem number=1\n    MdTextNode text=\"a\"\n"
     "MdOrderedListNode start=2\n  MdListItem number=2\n    MdTextNode text=\"b\"\n"},
    {"LazyItemLine", "- a\nb",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode "
     "text=\"a\\nb\"\n"},
    {"BlankLineEndsLaziness", "- a\n\nb",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\nMdParagraphNode\n  "
     "MdTextNode text=\"b\"\n"},
    {"BlankLinesSeparateItemBlocks", "- a\n\n  b\n- c",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n    MdParagraphNode\n"
     "      MdTextNode text=\"b\"\n  MdListItem number=none\n    MdTextNode text=\"c\"\n"},
    {"LooseAndTightListsAreTheSame", "- a\n\n- b",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=none\n    MdTextNode text=\"b\"\n"},
    {"OpenFenceKeepsLineOut", "- ```\n  code\nx",
     "MdBulletListNode\n  MdListItem number=none\n    MdCodeBlockNode language=\"\" code=\"code\" "
     "closed=false\nMdParagraphNode\n  MdTextNode text=\"x\"\n"},
    {"WideOrderedMarkerAllowsNestedList", "10. a\n  - b",
     "MdOrderedListNode start=10\n  MdListItem number=10\n    MdTextNode text=\"a\"\n    "
     "MdBulletListNode\n      MdListItem number=none\n        MdTextNode text=\"b\"\n"},
    {"SmallIndentIsSibling", "- a\n - b",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=none\n    MdTextNode text=\"b\"\n"},
    {"NestedBulletList", "- a\n  - b\n    - c",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n    "
     "MdBulletListNode\n      MdListItem number=none\n        MdTextNode text=\"b\"\n        "
     "MdBulletListNode\n          MdListItem number=none\n            MdTextNode text=\"c\"\n"},
    {"TaskItem", "- [x] done",
     "MdBulletListNode\n  MdListItem number=none\n    "
     "MdCheckboxItemNode checked=true\n      MdTextNode text=\"done\"\n"},
    {"EmptyItemThenText", "-\n\n  text",
     "MdBulletListNode\n  MdListItem number=none\nMdParagraphNode\n  MdTextNode text=\"text\"\n"},
    {"TabAfterMarker", "-\tfoo\n\n\tbar",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"foo\"\n    "
     "MdParagraphNode\n      MdTextNode text=\"bar\"\n"},
    {"WideGapKeepsSpaces", "-      code",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"code\"\n"},
    {"NoSpaceNoMarker", "-foo\n1.foo", "MdParagraphNode\n  MdTextNode text=\"-foo\\n1.foo\"\n"},
    {"TenDigitsNoMarker", "1234567890. x",
     "MdParagraphNode\n  MdTextNode text=\"1234567890. x\"\n"},
    {"ParagraphNotInterruptedByTwo", "text\n2. item",
     "MdParagraphNode\n  MdTextNode text=\"text\\n2. item\"\n"},
    {"ParagraphInterruptedByOne", "text\n1. item",
     "MdParagraphNode\n  MdTextNode text=\"text\"\nMdOrderedListNode start=1\n  MdListItem "
     "number=1\n    MdTextNode text=\"item\"\n"},
    {"ParagraphInterruptedByBullet", "text\n- item",
     "MdParagraphNode\n  MdTextNode text=\"text\"\nMdBulletListNode\n  MdListItem number=none\n    "
     "MdTextNode text=\"item\"\n"},
    {"EmptyBulletDoesNotInterrupt", "text\n-\nmore",
     "MdHeadingNode level=2\n  MdTextNode text=\"text\"\nMdParagraphNode\n  MdTextNode "
     "text=\"more\"\n"},
    {"RuleEndsList", "- a\n* * *",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\nMdRuleNode\n"},
    {"ItemStartingWithFenceKeepsCodeFirst", "- ```\n  x\n  ```\n  after",
     "MdBulletListNode\n  MdListItem number=none\n    MdCodeBlockNode language=\"\" code=\"x\" "
     "closed=true\n    MdParagraphNode\n      MdTextNode text=\"after\"\n"},
    {"DisplayFormulaOnMarkerLine", "- \\[ a\nb \\]\n- c",
     "MdBulletListNode\n  MdListItem number=none\n    MdDisplayMathNode tex=\"a\\nb\"\n  "
     "MdListItem number=none\n    MdTextNode text=\"c\"\n"},
    {"PipeLineItemGoesThroughBlockParse", "- a | b",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a | b\"\n"},
    // An item's first paragraph gives its inline nodes; only the first node is unwrapped.
    {"ItemUnwrapsAnHtmlParagraphFirst", "- <div>html *first*</div>\n  after",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"html \"\n    "
     "MdItalicNode\n      MdTextNode text=\"first\"\n    MdTextNode text=\"\\nafter\"\n"},
    {"ItemKeepsAParagraphAfterItsHeading", "- # title\n  para",
     "MdBulletListNode\n  MdListItem number=none\n    MdHeadingNode level=1\n      MdTextNode "
     "text=\"title\"\n    MdParagraphNode\n      MdTextNode text=\"para\"\n"},
    {"ItemUnwrapsAParagraphAfterAComment", "- a\n  > q\n- <!-- c -->\n  text\n\n  more",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n    "
     "MdBlockQuoteNode alert=none\n      MdParagraphNode\n        MdTextNode text=\"q\"\n  "
     "MdListItem number=none\n    MdTextNode text=\"text\"\n    MdParagraphNode\n      "
     "MdTextNode text=\"more\"\n"},
    {"ItemWithSetextHeadingIsNotUnwrapped", "- two\n  lines\n- setext\n  ---",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"two\\nlines\"\n  "
     "MdListItem number=none\n    MdHeadingNode level=2\n      MdTextNode text=\"setext\"\n"},
    {"HtmlListItemsUnwrapTheirFirstParagraph",
     "<ul><li>one\n<ul><li>inner</li></ul></li><li><p>para</p> tail</li></ul>",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"one\"\n    "
     "MdBulletListNode\n      MdListItem number=none\n        MdTextNode text=\"inner\"\n  "
     "MdListItem number=none\n    MdTextNode text=\"para</p> tail\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Lists, BlockTree, ::testing::ValuesIn(kLists),
                         [](const auto& info) { return std::string(info.param.name); });

// The second line makes the table. It needs a pipe and a dash in its cells, so "a | b" above "---"
// is a heading and ": | -" leaves a paragraph. Colons set the alignment: ":--" is left, "--:"
// right, ":-:" center and "-" none. Body rows keep the cells they have, so three stay under two
// columns. A pipe in a code span, in a formula or after a backslash does not split. Tables are
// tried before lists, which makes "- a" a cell, but they do not interrupt a paragraph.
const TreeCase kItemsAndTables[] = {
    {"CheckboxLines", "[x] done\n[ ] todo",
     "MdCheckboxItemNode checked=true\n  MdTextNode text=\"done\"\nMdCheckboxItemNode "
     "checked=false\n  MdTextNode text=\"todo\"\n"},
    {"RadioLines", "(X) yes\n( ) no",
     "MdRadioItemNode selected=true\n  MdTextNode text=\"yes\"\nMdRadioItemNode selected=false\n  "
     "MdTextNode text=\"no\"\n"},
    {"CheckboxNeedsSpace", "[x]done", "MdParagraphNode\n  MdTextNode text=\"[x]done\"\n"},
    {"PipeTableWithAlignment", "a | b\n--- | :-:\nc | d",
     "MdTableNode alignments=[none,center]\n  MdTableRow\n    MdTableCell\n      MdTextNode "
     "text=\"a\"\n    MdTableCell\n      MdTextNode text=\"b\"\n  MdTableRow\n    MdTableCell\n    "
     "  "
     "MdTextNode text=\"c\"\n    MdTableCell\n      MdTextNode text=\"d\"\n"},
    {"AllAlignments", "|a|b|c|d|\n|:--|--:|:-:|-|",
     "MdTableNode alignments=[left,right,center,none]\n  MdTableRow\n    MdTableCell\n      "
     "MdTextNode text=\"a\"\n    MdTableCell\n      MdTextNode text=\"b\"\n    MdTableCell\n      "
     "MdTextNode text=\"c\"\n    MdTableCell\n      MdTextNode text=\"d\"\n"},
    {"OneColumnNoBody", "| a |\n|---|",
     "MdTableNode alignments=[none]\n  MdTableRow\n    MdTableCell\n      MdTextNode text=\"a\"\n"},
    {"DelimiterWithoutPipeIsSetext", "a | b\n---",
     "MdHeadingNode level=2\n  MdTextNode text=\"a | b\"\n"},
    {"LongBodyRowKeepsCells", "a | b\n-|-\nx | y | z\n\nafter",
     "MdTableNode alignments=[none,none]\n  MdTableRow\n    MdTableCell\n      MdTextNode "
     "text=\"a\"\n    MdTableCell\n      MdTextNode text=\"b\"\n  MdTableRow\n    MdTableCell\n    "
     "  "
     "MdTextNode text=\"x\"\n    MdTableCell\n      MdTextNode text=\"y\"\n    MdTableCell\n      "
     "MdTextNode text=\"z\"\nMdParagraphNode\n  MdTextNode text=\"after\"\n"},
    {"CodeSpanPipeDoesNotSplit", "a | `b|c`\n-|-",
     "MdTableNode alignments=[none,none]\n  MdTableRow\n    MdTableCell\n      MdTextNode "
     "text=\"a\"\n    MdTableCell\n      MdCodeSpanNode code=\"b|c\"\n"},
    {"EscapedPipeStaysInCell", "a \\| b | c\n-|-",
     "MdTableNode alignments=[none,none]\n  MdTableRow\n    MdTableCell\n      MdTextNode text=\"a "
     "| b\"\n    MdTableCell\n      MdTextNode text=\"c\"\n"},
    {"InlineFormulaStaysWhole", "\\(a|b\\) | c\n-|-",
     "MdTableNode alignments=[none,none]\n  MdTableRow\n    MdTableCell\n      MdInlineMathNode "
     "tex=\"a|b\"\n    MdTableCell\n      MdTextNode text=\"c\"\n"},
    {"TableBeforeList", "- a | b\n-|-",
     "MdTableNode alignments=[none,none]\n  MdTableRow\n    MdTableCell\n      MdTextNode "
     "text=\"- a\"\n    MdTableCell\n      MdTextNode text=\"b\"\n"},
    {"TableDoesNotInterruptParagraph", "p\na | b\n-|-",
     "MdParagraphNode\n  MdTextNode text=\"p\\na | b\\n-|-\"\n"},
    {"ColonAloneIsNoDelimiter", "a | b\n: | -",
     "MdParagraphNode\n  MdTextNode text=\"a | b\\n: | -\"\n"},
};
INSTANTIATE_TEST_SUITE_P(ItemsAndTables, BlockTree, ::testing::ValuesIn(kItemsAndTables),
                         [](const auto& info) { return std::string(info.param.name); });

// Elements differ in how their end is found. Quotes count nested tags, so the outer one ends at
// the second close and leaves "d"; a pre block stops at the first close and leaves "c</pre>". In a
// table a new cell ends the one before it, and a cell without a row gets one made for it. An
// element's source keeps the raw "c &amp; d" while its text node has "c & d". An ordered list
// counts on from its start, 3 then 4, and a start that is no number counts as 1.
const TreeCase kHtml[] = {
    {"CommentAloneIsDropped", "<!-- note -->\ntext",
     "MdParagraphNode\n  MdTextNode text=\"text\"\n"},
    {"CommentWithTextIsParagraph", "<!-- note --> text",
     "MdParagraphNode\n  MdTextNode text=\" text\"\n"},
    {"MultiLineComment", "<!-- a\nb -->\nc", "MdParagraphNode\n  MdTextNode text=\"c\"\n"},
    {"UnclosedCommentDropsTheRest", "a\n\n<!-- a\nb", "MdParagraphNode\n  MdTextNode text=\"a\"\n"},
    {"WrapperTagsAreStripped", "<div>**x**</div>",
     "MdParagraphNode\n  MdBoldNode\n    MdTextNode text=\"x\"\n"},
    {"OnlyWrapperTagsProduceNothing", "<p></p>\n<div>", ""},
    {"WrapperAroundHeading", "<center># Title</center>",
     "MdHeadingNode level=1\n  MdTextNode text=\"Title\"\n"},
    {"RuleAlone", "<hr>", "MdRuleNode\n"},
    {"RuleWithTextIsParagraph", "<hr> text", "MdParagraphNode\n  MdTextNode text=\"<hr> text\"\n"},
    {"LineBreakAloneIsDropped", "<br>\n<br/>", ""},
    {"ScriptIsHidden", "<script>\nalert(1)\n</script>\nNext",
     "MdParagraphNode\n  MdTextNode text=\"Next\"\n"},
    {"UnclosedHiddenIsText", "<style>a", "MdParagraphNode\n  MdTextNode text=\"<style>a\"\n"},
    {"HiddenVoidTag", "<meta charset=x>\nok", "MdParagraphNode\n  MdTextNode text=\"ok\"\n"},
    {"CheckboxInput", "<input type='checkbox' checked> Buy milk",
     "MdCheckboxItemNode checked=true\n  MdTextNode text=\"Buy milk\"\n"},
    {"OtherInputIsText", "<input type=text>",
     "MdParagraphNode\n  MdTextNode text=\"<input type=text>\"\n"},
    {"QuoteWithRemainder", "<blockquote>\n# Title\n</blockquote> tail",
     "MdBlockQuoteNode alert=none\n  MdHeadingNode level=1\n    MdTextNode text=\"Title\"\n"
     "MdParagraphNode\n  MdTextNode text=\"tail\"\n"},
    {"NestedQuotesMatchByDepth", "<blockquote>a<blockquote>b</blockquote>c</blockquote>d",
     "MdBlockQuoteNode alert=none\n  MdParagraphNode\n    MdTextNode "
     "text=\"abc\"\nMdParagraphNode\n  MdTextNode text=\"d\"\n"},
    {"NestedPreEndsAtFirstClose", "<pre>a<pre>b</pre>c</pre>",
     "MdCodeBlockNode language=\"\" code=\"a<pre>b\" closed=true\nMdParagraphNode\n  MdTextNode "
     "text=\"c</pre>\"\n"},
    {"PreWithLanguage", "<pre><code class='x language-python'>x = 1</code></pre>",
     "MdCodeBlockNode language=\"python\" code=\"x = 1\" closed=true\n"},
    {"PreDecodesEntities", "<pre>a &lt; b</pre>",
     "MdCodeBlockNode language=\"\" code=\"a < b\" closed=true\n"},
    {"PreOverLines", "<pre lang=x>\n<code class=\"lang-c\">\nint a;\n</code>\n</pre>",
     "MdCodeBlockNode language=\"c\" code=\"int a;\" closed=true\n"},
    {"UnclosedPre", "<pre>\na\nb", "MdCodeBlockNode language=\"\" code=\"a\\nb\" closed=false\n"},
    {"HtmlHeading", "<h3>Some\ntitle </h3>",
     "MdHeadingNode level=3\n  MdTextNode text=\"Some\\ntitle\"\n"},
    {"H7IsText", "<h7>x</h7>", "MdParagraphNode\n  MdTextNode text=\"<h7>x</h7>\"\n"},
    {"BadAttributesAreText", "<p a=1b=2>", "MdParagraphNode\n  MdTextNode text=\"<p a=1b=2>\"\n"},
    {"SvgIsRaw", "<svg width='2'><rect/></svg>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<rect/>\" closed=true\n  MdHtmlElement "
     "name=\"svg\" attributes={\"width\":\"2\"} source=\"<rect/>\" isBlock=true\n"},
    {"HtmlBulletList", "<ul>\n<li>a</li>\n<li>b\n<ul><li>c</li></ul></li>\n</ul>",
     "MdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=none\n    MdTextNode text=\"b\"\n    MdBulletListNode\n      MdListItem number=none\n"
     "        MdTextNode text=\"c\"\n"},
    {"HtmlOrderedListStart", "<ol start='3'><li>a</li><li>b</li></ol>",
     "MdOrderedListNode start=3\n  MdListItem number=3\n    MdTextNode text=\"a\"\n  MdListItem "
     "number=4\n    MdTextNode text=\"b\"\n"},
    {"HtmlOrderedListBadStart", "<ol start=x><li>a</ol>",
     "MdOrderedListNode start=1\n  MdListItem number=1\n    MdTextNode text=\"a\"\n"},
    {"EmptyHtmlListIsDropped", "<ul>\n</ul>\nafter",
     "MdParagraphNode\n  MdTextNode text=\"after\"\n"},
    {"HtmlTableWithoutEndTags", "<table><tr><td>1<td>2</tr></table>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<tr><td>1<td>2</tr>\" closed=true\n  MdHtmlElement "
     "name=\"table\" attributes={} source=\"<tr><td>1<td>2</tr>\" isBlock=true\n    MdHtmlNode "
     "tag=\"velmark.html\" source=\"<td>1<td>2\" closed=true\n      MdHtmlElement name=\"tr\" "
     "attributes={} source=\"<td>1<td>2\" isBlock=true\n        MdHtmlNode tag=\"velmark.html\" "
     "source=\"1\" closed=true\n          MdHtmlElement name=\"td\" attributes={} source=\"1\" "
     "isBlock=false\n            MdTextNode text=\"1\"\n        MdHtmlNode tag=\"velmark.html\" "
     "source=\"2\" closed=true\n          MdHtmlElement name=\"td\" attributes={} source=\"2\" "
     "isBlock=false\n            MdTextNode text=\"2\"\n"},
    {"HtmlTableImplicitRow", "<table><td>x</td></table>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<td>x</td>\" closed=true\n  MdHtmlElement "
     "name=\"table\" attributes={} source=\"<td>x</td>\" isBlock=true\n    MdHtmlNode "
     "tag=\"velmark.html\" source=\"x</td>\" closed=true\n      MdHtmlElement name=\"tr\" "
     "attributes={} source=\"x</td>\" isBlock=true\n        MdHtmlNode tag=\"velmark.html\" "
     "source=\"x\" closed=true\n          MdHtmlElement name=\"td\" attributes={} source=\"x\" "
     "isBlock=false\n            MdTextNode text=\"x\"\n"},
    {"HtmlTableSpansAndSections",
     "<table border=1>\n<caption>Cap</caption>\n<thead><tr><th colspan=\"2\">H</th></tr></thead>\n"
     "<tbody><tr><td rowspan=2 align=right>a\n  b</td><td>c &amp; d</td></tr></tbody>\n</table>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<caption>Cap</caption>\\n<thead><tr><th "
     "colspan=\\\"2\\\">H</th></tr></thead>\\n<tbody><tr><td rowspan=2 align=right>a\\n  "
     "b</td><td>c &amp; d</td></tr></tbody>\" closed=true\n  MdHtmlElement name=\"table\" "
     "attributes={\"border\":\"1\"} source=\"<caption>Cap</caption>\\n<thead><tr><th "
     "colspan=\\\"2\\\">H</th></tr></thead>\\n<tbody><tr><td rowspan=2 align=right>a\\n  "
     "b</td><td>c &amp; d</td></tr></tbody>\" isBlock=true\n    MdHtmlNode tag=\"velmark.html\" "
     "source=\"Cap\" closed=true\n      MdHtmlElement name=\"caption\" attributes={} "
     "source=\"Cap\" isBlock=false\n        MdTextNode text=\"Cap\"\n    MdHtmlNode "
     "tag=\"velmark.html\" source=\"<tr><th colspan=\\\"2\\\">H</th></tr>\" closed=true\n      "
     "MdHtmlElement name=\"thead\" attributes={} source=\"<tr><th colspan=\\\"2\\\">H</th></tr>\" "
     "isBlock=true\n        MdHtmlNode tag=\"velmark.html\" source=\"<th "
     "colspan=\\\"2\\\">H</th>\" closed=true\n          MdHtmlElement name=\"tr\" attributes={} "
     "source=\"<th colspan=\\\"2\\\">H</th>\" isBlock=true\n            MdHtmlNode "
     "tag=\"velmark.html\" source=\"H\" closed=true\n              MdHtmlElement name=\"th\" "
     "attributes={\"colspan\":\"2\"} source=\"H\" isBlock=false\n                MdTextNode "
     "text=\"H\"\n    MdHtmlNode tag=\"velmark.html\" source=\"<tr><td rowspan=2 align=right>a\\n  "
     "b</td><td>c &amp; d</td></tr>\" closed=true\n      MdHtmlElement name=\"tbody\" "
     "attributes={} source=\"<tr><td rowspan=2 align=right>a\\n  b</td><td>c &amp; d</td></tr>\" "
     "isBlock=true\n        MdHtmlNode tag=\"velmark.html\" source=\"<td rowspan=2 "
     "align=right>a\\n  b</td><td>c &amp; d</td>\" closed=true\n          MdHtmlElement "
     "name=\"tr\" attributes={} source=\"<td rowspan=2 align=right>a\\n  b</td><td>c &amp; "
     "d</td>\" isBlock=true\n            MdHtmlNode tag=\"velmark.html\" source=\"a\\n  b\" "
     "closed=true\n              MdHtmlElement name=\"td\" "
     "attributes={\"align\":\"right\",\"rowspan\":\"2\"} source=\"a\\n  b\" isBlock=false\n        "
     "        MdTextNode text=\"a b\"\n            MdHtmlNode tag=\"velmark.html\" source=\"c "
     "&amp; d\" closed=true\n              MdHtmlElement name=\"td\" attributes={} source=\"c "
     "&amp; d\" isBlock=false\n                MdTextNode text=\"c & d\"\n"},
    {"CaptionInsideRowIsIgnored", "<table><tr><td>a<caption>c</caption></td></tr></table>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<tr><td>a<caption>c</caption></td></tr>\" "
     "closed=true\n  MdHtmlElement name=\"table\" attributes={} "
     "source=\"<tr><td>a<caption>c</caption></td></tr>\" isBlock=true\n    MdHtmlNode "
     "tag=\"velmark.html\" source=\"<td>a<caption>c</caption></td>\" closed=true\n      "
     "MdHtmlElement name=\"tr\" attributes={} source=\"<td>a<caption>c</caption></td>\" "
     "isBlock=true\n        MdHtmlNode tag=\"velmark.html\" source=\"a<caption>c</caption>\" "
     "closed=true\n          MdHtmlElement name=\"td\" attributes={} "
     "source=\"a<caption>c</caption>\" isBlock=false\n            MdTextNode "
     "text=\"a<caption>c</caption>\"\n"},
    {"UnclosedTable", "<table><td>x",
     "MdHtmlNode tag=\"velmark.html\" source=\"<td>x\" closed=false\n  MdHtmlElement "
     "name=\"table\" attributes={} source=\"<td>x\" isBlock=true\n    MdHtmlNode "
     "tag=\"velmark.html\" source=\"x\" closed=true\n      MdHtmlElement name=\"tr\" "
     "attributes={} source=\"x\" isBlock=true\n        MdHtmlNode tag=\"velmark.html\" "
     "source=\"x\" closed=true\n          MdHtmlElement name=\"td\" attributes={} source=\"x\" "
     "isBlock=false\n            MdTextNode text=\"x\"\n"},
    {"InlineTagLineIsParagraph", "<b>bold</b> text",
     "MdParagraphNode\n  MdBoldNode\n    MdTextNode text=\"bold\"\n  MdTextNode text=\" text\"\n"},
    {"UnknownTagIsText", "<marquee>x</marquee>",
     "MdParagraphNode\n  MdTextNode text=\"<marquee>x</marquee>\"\n"},
    {"BlockTagEndsParagraph", "text\n<hr>",
     "MdParagraphNode\n  MdTextNode text=\"text\"\nMdRuleNode\n"},
    {"InlineTagContinuesParagraph", "text\n<b>x</b>",
     "MdParagraphNode\n  MdTextNode text=\"text\\n\"\n  MdBoldNode\n    MdTextNode text=\"x\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Html, BlockTree, ::testing::ValuesIn(kHtml),
                         [](const auto& info) { return std::string(info.param.name); });

// Footnotes are numbered by their references, not by their definitions: "[^b] then [^a]" makes b 1
// and a 2 although a is defined first. Their node stands where the definitions stand, so "Outside"
// comes after it. A footnote without a reference leaves nothing, and a text line right below goes
// with it because it continues the footnote. A title on the line after a link definition counts
// only if nothing else is on that line. Inside a paragraph a definition is plain text.
const TreeCase kDefinitions[] = {
    {"LinkDefinitionProducesNothing", "[a]: /x\ntext",
     "MdParagraphNode\n  MdTextNode text=\"text\"\n"},
    {"LinkDefinitionWithJunkIsText", "[a]: /x junk",
     "MdParagraphNode\n  MdTextNode text=\"[a]: /x junk\"\n"},
    {"TitleOnNextLine", "[a]: /x\n'T'\nnext", "MdParagraphNode\n  MdTextNode text=\"next\"\n"},
    {"BadTitleOnNextLineStaysText", "[a]: /x\n'T' x",
     "MdParagraphNode\n  MdTextNode text=\"'T' x\"\n"},
    {"FootnotesInOneNodeByNumber", "[^b] then [^a]\n\n[^a]: A\n[^b]: B",
     "MdParagraphNode\n  MdFootnoteRefNode number=1\n  MdTextNode text=\" then \"\n  "
     "MdFootnoteRefNode number=2\nMdFootnotesNode\n  MdFootnoteItem number=1\n    "
     "MdParagraphNode\n      MdTextNode text=\"B\"\n  MdFootnoteItem number=2\n    "
     "MdParagraphNode\n      MdTextNode text=\"A\"\n"},
    {"FootnoteWithTwoParagraphs", "x[^1]\n\n[^1]: First\n    more\n\n    second para",
     "MdParagraphNode\n  MdTextNode text=\"x\"\n  MdFootnoteRefNode number=1\nMdFootnotesNode\n  "
     "MdFootnoteItem number=1\n    MdParagraphNode\n      MdTextNode text=\"First\\nmore\"\n    "
     "MdParagraphNode\n      MdTextNode text=\"second para\"\n"},
    {"FootnoteEndsBeforeOutdentedText", "x[^1]\n\n[^1]: First\n\nOutside",
     "MdParagraphNode\n  MdTextNode text=\"x\"\n  MdFootnoteRefNode number=1\nMdFootnotesNode\n  "
     "MdFootnoteItem number=1\n    MdParagraphNode\n      MdTextNode "
     "text=\"First\"\nMdParagraphNode\n  MdTextNode text=\"Outside\"\n"},
    {"FootnoteEndsBeforeBulletList", "x[^1]\n\n[^1]: a\n- item",
     "MdParagraphNode\n  MdTextNode text=\"x\"\n  MdFootnoteRefNode number=1\nMdFootnotesNode\n  "
     "MdFootnoteItem number=1\n    MdParagraphNode\n      MdTextNode "
     "text=\"a\"\nMdBulletListNode\n  MdListItem number=none\n    MdTextNode text=\"item\"\n"},
    {"FootnoteContinuesThroughNumberTwo", "x[^1]\n\n[^1]: a\n2. item",
     "MdParagraphNode\n  MdTextNode text=\"x\"\n  MdFootnoteRefNode number=1\nMdFootnotesNode\n  "
     "MdFootnoteItem number=1\n    MdParagraphNode\n      MdTextNode text=\"a\\n2. item\"\n"},
    {"UnreferencedFootnoteDisappears", "[^z]: never used\n\ntext",
     "MdParagraphNode\n  MdTextNode text=\"text\"\n"},
    {"FootnoteTakesFollowingText", "[^z]: never used\ntext", ""},
    {"DefinitionsDoNotInterruptParagraphs", "x[^1]\n[^1]: a\n[b]: /u",
     "MdParagraphNode\n  MdTextNode text=\"x[^1]\\n[^1]: a\\n[b]: /u\"\n"},
    {"FootnoteLabelWithSpaceIsText", "[^x y]: text [^x y]",
     "MdParagraphNode\n  MdTextNode text=\"[^x y]: text [^x y]\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Definitions, BlockTree, ::testing::ValuesIn(kDefinitions),
                         [](const auto& info) { return std::string(info.param.name); });

// In the tables an unreferenced footnote vanishes, because their definitions are collected first.
// Here the store has no entry for q, so the parser leaves the line as text. The order matters:
// collect, then parse.
TEST(BlockParser, FootnoteUnknownToTheStoreIsText) {
  auto block =
      parseMarkdownBlock(u"[^q]: x", MarkdownDefinitions::empty(), HtmlTagTable::instance());
  EXPECT_EQ(dumpNodes(block.nodes), "MdParagraphNode\n  MdTextNode text=\"[^q]: x\"\n");
}

TEST(BlockParser, SharedRuleInstance) {
  auto block =
      parseMarkdownBlock(u"---\n\n***", MarkdownDefinitions::empty(), HtmlTagTable::instance());
  ASSERT_EQ(block.nodes.size(), 2u);
  // Both rules are one shared node although their sources differ, so code that walks a tree cannot
  // tell two rules apart by address.
  EXPECT_EQ(block.nodes[0].get(), block.nodes[1].get());
  EXPECT_EQ(block.nodes[0], MdRuleNode::shared());
}

TEST(BlockParser, AlertKeepsBothLists) {
  auto block = parseMarkdownBlock(u"> [!TIP]\n> a\n>\n> b", MarkdownDefinitions::empty(),
                                  HtmlTagTable::instance());
  ASSERT_EQ(block.nodes.size(), 1u);
  const auto& quote = nodeAs<MdBlockQuoteNode>(*block.nodes[0]);
  ASSERT_TRUE(quote.alert);
  EXPECT_EQ(quote.alert->type, MarkdownAlertType::tip);
  // For an alert the dump shows the alert's children alone, so the quote's own list is checked
  // here. Both lists have two entries because the empty quoted line separates a from b.
  EXPECT_EQ(quote.children.size(), 2u);
  EXPECT_EQ(quote.alert->children.size(), 2u);
}

TEST(BlockParser, CrLfAndNulAreNormalised) {
  // CR LF counts as one break and a lone CR as another, which gives a heading and a paragraph of
  // two lines. The literal arrives as a C string and ends at its NUL, so d is never parsed; the
  // case below passes an explicit length for that reason.
  EXPECT_EQ(test::dumpMarkdown("# a\r\nb\rc\0d"),
            "MdHeadingNode level=1\n  MdTextNode text=\"a\"\nMdParagraphNode\n  MdTextNode "
            "text=\"b\\nc\"\n");
  // A NUL in the text becomes U+FFFD, whose UTF-8 bytes are EF BF BD. The letter after it must not
  // be a hexadecimal digit, or the last escape in the expected string would swallow it.
  EXPECT_EQ(dumpNodes(parseMarkdownBlock(std::u16string(u"x\0y", 3), MarkdownDefinitions::empty(),
                                         HtmlTagTable::instance())
                          .nodes),
            "MdParagraphNode\n  MdTextNode text=\"x\xEF\xBF\xBDy\"\n");
}

TEST(BlockParser, StartsNewBlockRules) {
  // One parser answers for all rows, so a call must not leave state behind that changes the next
  // answer.
  MarkdownBlockParser parser(HtmlTagTable::instance(), MarkdownDefinitions::empty());
  struct Case {
    std::u16string_view line;
    bool inParagraph;
    bool expected;
  };
  // "2. x" starts a list on its own but not after paragraph text, where an empty item such as "1."
  // is refused too. Among the closing tags "</p>" counts and "</pre>" does not. A table row, a
  // setext underline and a link definition are false here, as they do not break into a paragraph,
  // and plain or blank lines are false even outside one.
  const Case cases[] = {
      {u"# h", true, true},
      {u"#h", true, false},
      {u"[ ] a", true, true},
      {u"(x) a", true, true},
      {u"<div>", true, true},
      {u"</p>", true, true},
      {u"<b>", true, false},
      {u"</pre>", true, false},
      {u"<hr>", true, true},
      {u"<script>", true, true},
      {u"<input type=CheckBox>", true, true},
      {u"<input type=text>", true, false},
      {u"> q", true, true},
      {u"\\[ x \\]", true, true},
      {u"\\[ \\]", true, false},
      {u"```", true, true},
      {u"***", true, true},
      {u"2. x", true, false},
      {u"2. x", false, true},
      {u"1.", true, false},
      {u"-", false, true},
      {u"    # h", true, false},
      {u"| a |", true, false},
      {u"=", true, false},
      {u"[a]: /x", true, false},
      {u"text", false, false},
      {u"  ", false, false},
  };
  for (const Case& c : cases) {
    // The line stands alone at index 0, so the answer cannot draw on a line after it, such as a
    // closing fence.
    MdLines lines{std::u16string(c.line)};
    EXPECT_EQ(parser.startsNewBlock(lines, 0, c.inParagraph), c.expected)
        << test::u8(c.line) << " inParagraph=" << c.inParagraph;
  }
}

TEST(BlockParser, ListMarkers) {
  // The content column counts from the start of the line: two spaces, two digits, the delimiter
  // and one space make 2 + 2 + 1 + 1 = 6.
  auto m = parseListMarker(u"  10) x");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->indent, 2);
  EXPECT_TRUE(m->ordered);
  EXPECT_EQ(m->markerChar, u')');
  EXPECT_EQ(m->number, 10);
  EXPECT_EQ(m->contentColumn, 6);
  EXPECT_EQ(m->content, u"x");
  EXPECT_FALSE(m->empty);

  // Six spaces follow the dash. One of them belongs to the marker, which puts the content column
  // at 1 + 1 = 2, and the other five stay in the content.
  auto wide = parseListMarker(u"-      code");
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->contentColumn, 2);
  EXPECT_EQ(wide->content, u"     code");

  auto tab = parseListMarker(u"1.\tx");  // base 2: the tab advances 2 columns
  ASSERT_TRUE(tab);
  // The marker ends at column 2, and the tab runs to the next multiple of four.
  EXPECT_EQ(tab->contentColumn, 4);

  // An item without content takes one column after its marker, however many spaces follow, so the
  // column is 2 and not 4.
  auto empty = parseListMarker(u"-   ");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty);
  EXPECT_EQ(empty->contentColumn, 2);
  EXPECT_EQ(empty->content, u"");

  EXPECT_FALSE(parseListMarker(u"-foo"));
  EXPECT_FALSE(parseListMarker(u"1.foo"));
  // Nine digits are the limit: 999999999 still fits a 32-bit int, while ten digits can exceed it.
  EXPECT_FALSE(parseListMarker(u"1234567890. x"));
  EXPECT_TRUE(parseListMarker(u"123456789. x"));
  EXPECT_FALSE(parseListMarker(u"   "));
}

TEST(BlockParser, LinkDefinitionSyntax) {
  struct Case {
    const char* text;
    bool ok;
    const char* destination;
    // No value means no title, which is not the same as an empty title.
    std::optional<const char*> title;
    // Index of the first line after the definition, for example 3 when the destination and the
    // title each take a line of their own. Refused rows do not get as far as this check.
    std::size_t next;
  };
  // Junk after a title on the destination's own line refuses the definition. A bad title on a
  // later line does not: a title cannot cross a blank line, so "[a]: /x" above an unfinished title
  // stands without one and next is 1. The destination may wait for the next line, but not beyond a
  // blank one. A bare destination needs balanced parentheses, "a(b)c" but not "a(b", and
  // parentheses inside a title in parentheses need backslashes. Three spaces of indent are
  // allowed, four are not.
  const Case cases[] = {
      {"[a]: /x", true, "/x", std::nullopt, 1},
      {"[a]: </x y> 'T'", true, "/x y", "T", 1},
      {"[a]: <> \"t\"", true, "", "t", 1},
      {"[a]:\n/x\n\"T\"", true, "/x", "T", 3},
      {"[a]: /x\n'T'", true, "/x", "T", 2},
      {"[a]: /x 'T' junk", false, "", std::nullopt, 0},
      {"[a]: /x junk", false, "", std::nullopt, 0},
      {"[a]: /x\n'T\n\nmore'", true, "/x", std::nullopt, 1},
      {"[a]: /x (t(t))", false, "", std::nullopt, 0},
      {"[a]: /x (t\\(t\\))", true, "/x", "t(t)", 1},
      {"[a]: a(b)c", true, "a(b)c", std::nullopt, 1},
      {"[a]: a(b", false, "", std::nullopt, 0},
      {"[a]: a\\ b", true, "a\\ b", std::nullopt, 1},
      {"[a]: \\&amp;&amp;\\*", true, "&&*", std::nullopt, 1},
      {"[a]:", false, "", std::nullopt, 0},
      {"[a]:\n\n/x", false, "", std::nullopt, 0},
      {"[^a]: /x", false, "", std::nullopt, 0},
      {"[ ]: /x", false, "", std::nullopt, 0},
      {"[a[b]: /x", false, "", std::nullopt, 0},
      {"[a\\]b]: /x", true, "/x", std::nullopt, 1},
      {"[a] : /x", false, "", std::nullopt, 0},
      {"    [a]: /x", false, "", std::nullopt, 0},
      {"   [a]: /x", true, "/x", std::nullopt, 1},
      {"[a\nb]: /x", true, "/x", std::nullopt, 2},
      {"[a]: </x\ny>", false, "", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    MdLines lines = splitBlockLines(test::u16(c.text));
    auto def = parseLinkDefinition(lines, 0);
    ASSERT_EQ(def.has_value(), c.ok) << c.text;
    if (!def)
      continue;
    EXPECT_EQ(test::u8(def->definition.destination), c.destination) << c.text;
    // Both sides have to agree on whether there is a title, so a missing one fails here; the texts
    // are compared only if both exist.
    EXPECT_EQ(def->definition.title.has_value(), c.title.has_value()) << c.text;
    if (c.title && def->definition.title) {
      EXPECT_EQ(test::u8(*def->definition.title), *c.title);
    }
    EXPECT_EQ(def->next, c.next) << c.text;
  }
}

TEST(BlockParser, LinkLabelLengthLimit) {
  auto make = [](std::size_t n) { return MdLines{u"[" + std::u16string(n, u'x') + u"]: /u"}; };
  // The limit counts the characters between the brackets: 999 pass, and one more refuses the
  // definition.
  EXPECT_TRUE(parseLinkDefinition(make(999), 0));
  EXPECT_FALSE(parseLinkDefinition(make(1000), 0));
}

// Large texts take their nodes from an arena: the tree must be the one the pieces give alone.
TEST(BlockParser, LargeTextParsesAsItsPiecesDo) {
  // The pieces bring inline nodes, a pipe table, an HTML table, an alert, nested lists, a fence
  // and an HTML list, so different kinds of node and child list are put to the test.
  const char* const pieces[] = {
      "A paragraph with *emphasis*, `code` and a [link](/x)\nover two lines",
      "| a | b |\n|:--|--:|\n| 1 | `c|d` |",
      "<table><tr><td colspan=2>cell</td></tr></table>",
      "> [!NOTE]\n> quoted\nlazy line",
      "- item\n\t- tabbed item\n  more",
      "```c\n\tint x;\n```",
      "<ul><li>one</li><li>two</li></ul>",
  };
  for (const char* piece : pieces) {
    // The heading keeps neighbouring copies apart. Without it two list pieces in a row would merge
    // into one list across the blank line, and the large tree would no longer be the small one
    // repeated.
    const std::string one = std::string(piece) + "\n\n# sep\n\n";
    std::string large;
    std::string expected;
    const std::string tree = dumpMarkdown(one);
    // Stops at 3 * 4096 = 12288 characters or just above. The expected dump gains one tree per
    // copy, so both strings stay in step.
    while (large.size() < 3 * 4096) {
      large += one;
      expected += tree;
    }
    EXPECT_EQ(dumpMarkdown(large), expected) << piece;
  }
}

TEST(BlockParser, ArenaNodesOutliveTheirBlock) {
  std::u16string text;
  // A paragraph takes 21 characters with its blank line. 390 of them make 8190, so a 391st is
  // added, and the block gets far more than the hundred nodes asserted below.
  while (text.size() < 8192)
    text += u"Some paragraph text\n\n";
  const HtmlTagTable& tags = HtmlTagTable::instance();
  MdNodePtr kept;
  {
    ParsedMarkdownBlock block = parseMarkdownBlock(text, MarkdownDefinitions::empty(), tags);
    ASSERT_GT(block.nodes.size(), 100U);
    // Copies the pointer, so the node has two owners until the block ends with this scope. After
    // that kept alone has to hold the node and the memory it lies in.
    kept = block.nodes[7];
  }
  const auto& paragraph = nodeAs<MdParagraphNode>(*kept);
  ASSERT_EQ(paragraph.children.size(), 1U);
  EXPECT_EQ(nodeAs<MdTextNode>(*paragraph.children[0]).text(), u"Some paragraph text");

  // Node lists made in the parse stay usable after it: grown, copied and emptied.
  {
    ParsedMarkdownBlock block = parseMarkdownBlock(text, MarkdownDefinitions::empty(), tags);
    // The list leaves the block, and the block is then reset, so the list has to grow by a
    // thousand nodes without it.
    MdNodeList nodes = std::move(block.nodes);
    const std::size_t count = nodes.size();
    block = ParsedMarkdownBlock{};
    for (int i = 0; i < 1000; ++i)
      nodes.push_back(kept);
    MdNodeList copy = nodes;
    // Empties the list and asks for its storage back, after which it must still take a new node.
    // The copy holds its own pointers and keeps all of them.
    nodes.clear();
    nodes.shrink_to_fit();
    nodes.push_back(copy.front());
    ASSERT_EQ(copy.size(), count + 1000);
    // The parsed nodes fill the indices below count, so this one is the first added copy of kept.
    EXPECT_EQ(dumpNodes(MdNodeList(copy.begin() + count, copy.begin() + count + 1)),
              dumpNodes(MdNodeList{kept}));
    EXPECT_EQ(nodes.front()->kind, MdNodeKind::paragraph);
  }

  // The last node may go on another thread.
  ParsedMarkdownBlock other = parseMarkdownBlock(text, MarkdownDefinitions::empty(), tags);
  // The lambda is mutable because clear changes the captured block, which would otherwise be
  // const. Moving the block in makes the other thread the owner, and join waits until the nodes
  // are gone.
  std::thread([block = std::move(other)]() mutable { block.nodes.clear(); }).join();
}

// Small blocks share their thread's arena: their trees stay whole while they are kept, past
// the arenas filled after them and past the thread that parsed them.
TEST(BlockParser, SmallBlocksOutliveTheirSharedArena) {
  std::vector<std::u16string> texts = {
      u"Some *short* paragraph",
      u"- one\n- [x] two\n\n  > quoted",
      u"| a | b |\n|:--|--:|\n| 1 | `c|d` |",
      u"<div class=\"x\" id=y>Some <b>html</b></div>",
  };
  // Under the size of a large text, with more nodes than a shared block holds.
  std::u16string crowded;
  // Each round adds four characters, so a thousand rounds give one paragraph of 4000 characters
  // with a great many small nodes.
  while (crowded.size() < 4000)
    crowded += u"*a* ";
  texts.push_back(crowded);
  const HtmlTagTable& tags = HtmlTagTable::instance();
  std::vector<std::string> expected;
  for (const std::u16string& text : texts) {
    // The reference dumps are taken at once from blocks that end with the statement, before the
    // kept blocks exist.
    expected.push_back(
        dumpNodes(parseMarkdownBlock(text, MarkdownDefinitions::empty(), tags).nodes));
  }
  std::vector<ParsedMarkdownBlock> kept;
  std::thread([&] {
    for (int i = 0; i < 300; ++i) {
      ParsedMarkdownBlock block =
          parseMarkdownBlock(texts[i % texts.size()], MarkdownDefinitions::empty(), tags);
      // Dropping one block in seven frees nodes between those that are kept. Of the 300 blocks 43
      // go, from 3 and 10 up to 297, and 257 stay.
      if (i % 7 != 3)
        kept.push_back(std::move(block));
    }
  }).join();
  // Position in kept, which has no entry for a dropped block, while n repeats the numbering of the
  // parse. At n = 4 this index is 3, because block 3 was dropped, and the text is number 4 % 5 =
  // 4.
  std::size_t i = 0;
  for (int n = 0; n < 300; ++n) {
    if (n % 7 == 3)
      continue;
    ASSERT_EQ(dumpNodes(kept[i++].nodes), expected[n % texts.size()]) << n;
  }
  // Half go here, the rest on another thread.
  for (std::size_t k = 0; k < kept.size(); k += 2)
    kept[k] = ParsedMarkdownBlock{};
  // The even entries are already empty, so this frees the blocks at odd positions. Moving the
  // vector into the lambda makes the other thread their last owner.
  std::thread([blocks = std::move(kept)]() mutable { blocks.clear(); }).join();
}

// Nodes in the arena's largest blocks find their arena from their address: they must keep it
// alive, and free it with the last of them, wherever that goes.
TEST(BlockParser, NodesOfLargeArenaBlocksOutliveTheirScope) {
  std::vector<MdNodePtr> kept;
  bool aligned = false;
  {
    // The arena is current while this scope lasts. The scope ends before the texts are read back,
    // so from then on the pointers in kept are what holds the nodes.
    MdNodeArena::Scope scope(std::size_t{1} << 20);
    for (int i = 0; i < 150000; ++i) {
      // Asked before each node until the first yes, after which the || skips the call. Without
      // this flag the test could pass without having come to an aligned block.
      aligned = aligned || MdNodeArena::current()->fitsAlignedBlock(64);
      // Length and letter follow from i alone, so the check after the scope can rebuild the text
      // without a stored copy. For i = 41 the length is 41 % 40 = 1 and the letter is a + 15, a
      // single p; for i = 40 the text is empty.
      const std::u16string text(static_cast<std::size_t>(i % 40),
                                static_cast<char16_t>(u'a' + i % 26));
      MdNodeList children{makeNode<MdTextNode>(text)};
      // Every third entry is a paragraph that owns its text node. For the others the text node
      // itself is kept, and the list around it goes away at the end of the round. A conditional
      // runs just the chosen branch, so children is not read after it has been moved.
      kept.push_back(i % 3 == 0 ? makeNode<MdParagraphNode>(std::move(children))
                                : children.front());
    }
  }
#if defined(__linux__)
  EXPECT_TRUE(aligned);
#endif
  // Looks through the paragraph of every third entry to its text node. The returned string is a
  // copy and does not depend on the node.
  auto textOf = [&](std::size_t i) {
    const MarkdownNode* node = kept[i].get();
    if (node->kind == MdNodeKind::paragraph)
      node = nodeAs<MdParagraphNode>(*node).children.front().get();
    return std::u16string(nodeAs<MdTextNode>(*node).text());
  };
  // 997 is prime and shares no factor with 40 or 26, so the 151 samples fall on changing lengths
  // and letters.
  for (std::size_t i = 0; i < kept.size(); i += 997) {
    EXPECT_EQ(textOf(i), std::u16string(i % 40, static_cast<char16_t>(u'a' + i % 26))) << i;
  }
  // Half go here, out of order; the rest, with the arena's last reference, on another thread.
  for (std::size_t i = 1; i < kept.size(); i += 2)
    kept[i].reset();
  std::thread([nodes = std::move(kept)]() mutable { nodes.clear(); }).join();
}

}  // namespace
}  // namespace velmark
