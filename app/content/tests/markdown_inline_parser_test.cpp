/*
 * Checks the inline parser mainly by dumping its node tree to text and comparing that with an
 * exact string, so a change in nesting, order or the joining of neighbouring text shows up. Table
 * rows drive one parameterised test, and a row may carry a second text that supplies the
 * definitions its links and footnotes resolve against. Standalone tests cover what suits a table
 * less: a custom tag table, the plain text check, recorded lookups, image sizes, and very deep or
 * long input.
 */
#include "app/content/markdown_inline_parser.h"

#include <gtest/gtest.h>

#include "app/content/tests/test_support.h"

namespace velmark {
namespace {

using test::u16;

// Inline nodes of `markdown`, with the link and footnote definitions of `context`.
std::string dumpInline(std::string_view markdown, std::string_view context = "") {
  const HtmlTagTable& tags = HtmlTagTable::instance();
  // Definitions are collected from a separate text, so their own lines stay out of the compared
  // tree. With the default empty context, references have nothing to resolve to.
  const MarkdownDefinitions definitions = collectDefinitions(u16(context), tags);
  return dumpNodes(parseInlineText(u16(markdown), definitions, tags));
}

struct InlineCase {
  const char* name;
  const char* markdown;
  const char* tree;
  // This field comes last and has a default, so rows that need no definitions can leave it out.
  const char* context = "";
};

// GoogleTest uses this to print the parameter; without it a failing row would be shown as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const InlineCase& c) {
  return os << c.name;
}

class InlineTree : public ::testing::TestWithParam<InlineCase> {};

TEST_P(InlineTree, ParsesToTheExactTree) {
  EXPECT_EQ(dumpInline(GetParam().markdown, GetParam().context), GetParam().tree)
      << GetParam().markdown;
}

// The row name becomes the last part of the test name, so it must be unique within its table and
// hold only letters, digits and underscores.
auto caseName = [](const auto& info) { return std::string(info.param.name); };

// `a*(b)*c` stays text because a star between a letter and punctuation cannot open, while double
// stars are treated more loosely and give bold. In `*a**b*` the inner run could both open and
// close, and 1 + 2 is a multiple of three, so it may not pair with the first star and stays
// literal. Strikethrough needs exactly two tildes, but allows spaces inside them. Underscores in a
// bare URL are literal up to the next space. Link brackets bind tighter than emphasis, so a star
// inside a label cannot pair with one outside.
const InlineCase kEmphasis[] = {
    {"SnakeCaseStaysText", "snake_case_name", "MdTextNode text=\"snake_case_name\"\n"},
    {"UnderscoreWordIsItalic", "_word_", "MdItalicNode\n  MdTextNode text=\"word\"\n"},
    {"TrailingIntrawordUnderscoreIsText", "a_b_", "MdTextNode text=\"a_b_\"\n"},
    {"DoubleStarFlanksLoosely", "a**(b)**c",
     "MdTextNode text=\"a\"\nMdBoldNode\n  MdTextNode text=\"(b)\"\nMdTextNode text=\"c\"\n"},
    {"SingleStarAroundPunctuationIsText", "a*(b)*c", "MdTextNode text=\"a*(b)*c\"\n"},
    {"StrikeThrough", "~~gone~~", "MdStrikeNode\n  MdTextNode text=\"gone\"\n"},
    {"SingleTildeIsText", "~gone~", "MdTextNode text=\"~gone~\"\n"},
    {"TripleTildeIsText", "~~~x~~~", "MdTextNode text=\"~~~x~~~\"\n"},
    {"SpacedTildesStrike", "a ~~ b ~~ c",
     "MdTextNode text=\"a \"\nMdStrikeNode\n  MdTextNode text=\" b \"\nMdTextNode text=\" c\"\n"},
    {"TripleStarIsItalicAroundBold", "***both***",
     "MdItalicNode\n  MdBoldNode\n    MdTextNode text=\"both\"\n"},
    {"RuleOfThreeKeepsInnerRunLiteral", "*a**b*", "MdItalicNode\n  MdTextNode text=\"a**b\"\n"},
    {"BoldInsideItalic", "*foo**bar**baz*",
     "MdItalicNode\n  MdTextNode text=\"foo\"\n  MdBoldNode\n    MdTextNode text=\"bar\"\n  "
     "MdTextNode text=\"baz\"\n"},
    {"BoldThenItalic", "**bold** and *it*",
     "MdBoldNode\n  MdTextNode text=\"bold\"\nMdTextNode text=\" and \"\nMdItalicNode\n  "
     "MdTextNode text=\"it\"\n"},
    {"UnmatchedRunsStayText", "**a *b", "MdTextNode text=\"**a *b\"\n"},
    {"StarBeforeSpaceDoesNotOpen", "* a*", "MdTextNode text=\"* a*\"\n"},
    // The symbol U+1D11E is one character: the stars are not flanking.
    {"SurrogatePairIsOneCharacter", "x*\xF0\x9D\x84\x9E*x",
     "MdTextNode text=\"x*\xF0\x9D\x84\x9E*x\"\n"},
    {"SymbolFromSurrogatesOpensAtStart", "*\xF0\x9D\x84\x9E*",
     "MdItalicNode\n  MdTextNode text=\"\xF0\x9D\x84\x9E\"\n"},
    {"UnicodePunctuationFlanks", "\xE2\x80\x9C_a_\xE2\x80\x9D",
     "MdTextNode text=\"\xE2\x80\x9C\"\nMdItalicNode\n  MdTextNode text=\"a\"\nMdTextNode "
     "text=\"\xE2\x80\x9D\"\n"},
    {"UnderscoreInBareUrlStaysText", "see http://x.org/_a_ now",
     "MdTextNode text=\"see http://x.org/_a_ now\"\n"},
    {"UnderscoreInWwwWordStaysText", "www.x.org/_a_", "MdTextNode text=\"www.x.org/_a_\"\n"},
    {"UnderscoreAfterUrlWordIsItalic", "http://x.org _a_",
     "MdTextNode text=\"http://x.org \"\nMdItalicNode\n  MdTextNode text=\"a\"\n"},
    {"EmphasisDoesNotCrossLinkBrackets", "*[a*](u)",
     "MdTextNode text=\"*\"\nMdLinkNode destination=\"u\" autolink=false\n  MdTextNode "
     "text=\"a*\"\n"},
};
// The first argument prefixes the test names, which keeps the tables sharing this fixture apart.
INSTANTIATE_TEST_SUITE_P(Emphasis, InlineTree, ::testing::ValuesIn(kEmphasis), caseName);

// A code span loses one space at each end, unless it holds nothing but spaces: "` `` `" gives two
// backticks, while a span of two spaces keeps both. Math with an empty or punctuation-only body
// falls back to backslash escapes, so `\(,\)` reads "(,)". An unclosed `\[` turns into a plain
// bracket and parsing goes on right after it, which is why the `\(y\)` that follows is still math.
// Emphasis marks within code or math are left as they are, and dollar signs delimit nothing.
const InlineCase kCodeAndMath[] = {
    {"CodeSpan", "`code`", "MdCodeSpanNode code=\"code\"\n"},
    {"CodeSpanWithBacktickInside", "`` a ` b ``", "MdCodeSpanNode code=\"a ` b\"\n"},
    {"CodeSpanStripsOneSpace", "` `` `", "MdCodeSpanNode code=\"``\"\n"},
    {"CodeSpanOfSpacesKept", "`  `", "MdCodeSpanNode code=\"  \"\n"},
    {"CodeSpanLineFeedBecomesSpace", "`a\nb`", "MdCodeSpanNode code=\"a b\"\n"},
    {"CodeSpanHidesMarkup", "`*a*` *b*",
     "MdCodeSpanNode code=\"*a*\"\nMdTextNode text=\" \"\nMdItalicNode\n  MdTextNode "
     "text=\"b\"\n"},
    {"UnmatchedBackticksStayText", "``x`", "MdTextNode text=\"``x`\"\n"},
    {"InlineMath", "\\(x^2\\)", "MdInlineMathNode tex=\"x^2\"\n"},
    {"DisplayMathInline", "a \\[ a+b \\] c",
     "MdTextNode text=\"a \"\nMdDisplayMathNode tex=\"a+b\"\nMdTextNode text=\" c\"\n"},
    {"EmptyMathIsEscapes", "\\(\\)", "MdTextNode text=\"()\"\n"},
    {"PunctuationMathIsEscapes", "\\(,\\)", "MdTextNode text=\"(,)\"\n"},
    {"UnclosedMath", "\\(x", "MdTextNode text=\"(x\"\n"},
    {"UnclosedDisplayMath", "\\[x \\(y\\)",
     "MdTextNode text=\"[x \"\nMdInlineMathNode tex=\"y\"\n"},
    {"MathHidesMarkup", "\\(a_1 * b_2 * c\\)", "MdInlineMathNode tex=\"a_1 * b_2 * c\"\n"},
    {"DollarIsText", "$x$ and $$y$$", "MdTextNode text=\"$x$ and $$y$$\"\n"},
    {"MathInsideEmphasis", "*\\(x\\)*", "MdItalicNode\n  MdInlineMathNode tex=\"x\"\n"},
};
INSTANTIATE_TEST_SUITE_P(CodeAndMath, InlineTree, ::testing::ValuesIn(kCodeAndMath), caseName);

// The lone `[^n]` paragraph matters: a footnote is numbered by references in the collected text,
// not in the inline text under test. Without it `n` would be defined but have no number, and the
// row expecting number=1 would fail.
constexpr const char* kRefs = "[ref]: /r\n[text]: /def\n[3]: http://cite.org\n\n[^n]\n\n[^n]: N";

// For nested links the inner one wins and the outer brackets become text, though an image may sit
// inside a link. A destination with a bare space is accepted only if the label is not defined:
// with `text` defined, `[text](a b.pdf)` links to /def and leaves "(a b.pdf)" as text. A number in
// brackets is a citation even without a definition, with target=none, whereas an undefined
// footnote stays text. Image alt text is flattened, so `a *b* `c`` becomes "a b c". The last row's
// scheme has 33 characters, one more than CommonMark allows.
const InlineCase kLinks[] = {
    {"InlineLink", "[text](http://a.com)",
     "MdLinkNode destination=\"http://a.com\" autolink=false\n  MdTextNode text=\"text\"\n"},
    {"LinkWithTitle", "[t](/u \"the title\")",
     "MdLinkNode destination=\"/u\" autolink=false\n  MdTextNode text=\"t\"\n"},
    {"LinkWithParenthesisTitle", "[t](/u (title))",
     "MdLinkNode destination=\"/u\" autolink=false\n  MdTextNode text=\"t\"\n"},
    {"AngleDestination", "[t](</my url>)",
     "MdLinkNode destination=\"/my url\" autolink=false\n  MdTextNode text=\"t\"\n"},
    {"BalancedParenthesesInDestination", "[a](f(x))",
     "MdLinkNode destination=\"f(x)\" autolink=false\n  MdTextNode text=\"a\"\n"},
    {"EscapesAndEntitiesInDestination", "[a](u\\)?a=1&amp;b=2)",
     "MdLinkNode destination=\"u)?a=1&b=2\" autolink=false\n  MdTextNode text=\"a\"\n"},
    {"NestedBracketsInLabel", "[a [b] c](u)",
     "MdLinkNode destination=\"u\" autolink=false\n  MdTextNode text=\"a [b] c\"\n"},
    {"EmphasisInLabel", "[link *em*](u)",
     "MdLinkNode destination=\"u\" autolink=false\n  MdTextNode text=\"link \"\n  "
     "MdItalicNode\n    MdTextNode text=\"em\"\n"},
    {"NoLinksInsideLinks", "[[a](u)](v)",
     "MdTextNode text=\"[\"\nMdLinkNode destination=\"u\" autolink=false\n  MdTextNode "
     "text=\"a\"\nMdTextNode text=\"](v)\"\n"},
    {"LenientDestinationWithSpace", "[report](annual report.pdf)",
     "MdLinkNode destination=\"annual report.pdf\" autolink=false\n  MdTextNode "
     "text=\"report\"\n"},
    {"LenientFormYieldsToDefinedLabel", "[text](a b.pdf)",
     "MdLinkNode destination=\"/def\" autolink=false\n  MdTextNode text=\"text\"\nMdTextNode "
     "text=\"(a b.pdf)\"\n",
     kRefs},
    {"FullReference", "[x][ref]",
     "MdLinkNode destination=\"/r\" autolink=false\n  MdTextNode text=\"x\"\n", kRefs},
    {"CollapsedReference", "[Ref][] z",
     "MdLinkNode destination=\"/r\" autolink=false\n  MdTextNode text=\"Ref\"\nMdTextNode "
     "text=\" z\"\n",
     kRefs},
    {"ShortcutReference", "[ref]",
     "MdLinkNode destination=\"/r\" autolink=false\n  MdTextNode text=\"ref\"\n", kRefs},
    {"UndefinedFullReferenceIsText", "[x][nope]", "MdTextNode text=\"[x][nope]\"\n", kRefs},
    {"UnclosedDestinationIsText", "[a](b", "MdTextNode text=\"[a](b\"\n"},
    {"ImageWithSize", "![300x200](pic.png)",
     "MdImageNode source=\"pic.png\" alt=\"300x200\" width=300 height=200\n"},
    {"ImageWithoutSize", "![a photo](pic.png)",
     "MdImageNode source=\"pic.png\" alt=\"a photo\" width=none height=none\n"},
    {"ImageHeightOnly", "![x120](p.png)",
     "MdImageNode source=\"p.png\" alt=\"x120\" width=none height=120\n"},
    {"ImageAltIsPlainText", "![a *b* `c`](p.png)",
     "MdImageNode source=\"p.png\" alt=\"a b c\" width=none height=none\n"},
    {"ImageInsideLink", "[![i](p.png)](u)",
     "MdLinkNode destination=\"u\" autolink=false\n  MdImageNode source=\"p.png\" alt=\"i\" "
     "width=none height=none\n"},
    {"CitationWithoutDefinition", "see [7].",
     "MdTextNode text=\"see \"\nMdCitationNode label=\"7\" target=none\nMdTextNode "
     "text=\".\"\n"},
    {"CitationWithDefinition", "[3]", "MdCitationNode label=\"3\" target=\"http://cite.org\"\n",
     kRefs},
    {"FootnoteReference", "x[^n]", "MdTextNode text=\"x\"\nMdFootnoteRefNode number=1\n", kRefs},
    {"UndefinedFootnoteIsText", "x[^m]", "MdTextNode text=\"x[^m]\"\n", kRefs},
    {"AngleAutolink", "<https://a.com/x?y>",
     "MdLinkNode destination=\"https://a.com/x?y\" autolink=true\n  MdTextNode "
     "text=\"https://a.com/x?y\"\n"},
    {"EmailAutolink", "<me.too@ex-ample.com>",
     "MdLinkNode destination=\"mailto:me.too@ex-ample.com\" autolink=true\n  MdTextNode "
     "text=\"me.too@ex-ample.com\"\n"},
    {"AngleWithSpaceIsText", "<a b>", "MdTextNode text=\"<a b>\"\n"},
    {"ThirtyThreeCharacterSchemeIsText", "<abcdefghijabcdefghijabcdefghijabc:x>",
     "MdTextNode text=\"<abcdefghijabcdefghijabcdefghijabc:x>\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Links, InlineTree, ::testing::ValuesIn(kLinks), caseName);

// A known paired tag needs its end tag, or it stays text. Dropped wrappers pass their content to
// the parent, where it joins the text beside it: an anchor without href followed by "!" gives the
// single node "go!". A script disappears together with its content, while an unknown tag stays
// visible. Code tags decode entities but parse no markup. A soft break removes the space before it
// and the indentation after it, whereas two spaces or a backslash before the line feed make a hard
// break. The dump escapes quotes and backslashes, so a literal `\q` shows a doubled backslash.
const InlineCase kHtmlAndText[] = {
    {"LineBreakTags", "a<br>b<br/>c</br>d",
     "MdTextNode text=\"a\"\nMdLineBreakNode\nMdTextNode text=\"b\"\nMdLineBreakNode\nMdTextNode "
     "text=\"c\"\nMdLineBreakNode\nMdTextNode text=\"d\"\n"},
    {"RuleStaysText", "a<hr>b", "MdTextNode text=\"a<hr>b\"\n"},
    {"ScriptVanishes", "a<script>alert(1)</script>b", "MdTextNode text=\"ab\"\n"},
    {"SpanLeavesItsContent", "<span title=\"t\">x *y*</span>",
     "MdTextNode text=\"x \"\nMdItalicNode\n  MdTextNode text=\"y\"\n"},
    {"UnknownTagStaysText", "<foo>x</foo>", "MdTextNode text=\"<foo>x</foo>\"\n"},
    {"BoldTag", "<b>bold</b> <EM>it</EM>",
     "MdBoldNode\n  MdTextNode text=\"bold\"\nMdTextNode text=\" \"\nMdItalicNode\n  MdTextNode "
     "text=\"it\"\n"},
    {"SameNameTagsNest", "<b>a<b>b</b>c</b>",
     "MdBoldNode\n  MdTextNode text=\"a\"\n  MdBoldNode\n    MdTextNode text=\"b\"\n  MdTextNode "
     "text=\"c\"\n"},
    {"UnclosedTagIsText", "<b>x", "MdTextNode text=\"<b>x\"\n"},
    {"AnchorWithHref", "<a href=\"/u?a&amp;b\">go</a>",
     "MdLinkNode destination=\"/u?a&b\" autolink=false\n  MdTextNode text=\"go\"\n"},
    {"AnchorWithoutHrefSplices", "<a name=\"x\">go</a>!", "MdTextNode text=\"go!\"\n"},
    {"CodeTagDecodesButDoesNotParse", "<code>a&lt;*b*</code>", "MdCodeSpanNode code=\"a<*b*\"\n"},
    {"ImageTagWithAttributes", "<img src=\"p.png\" alt=\"A &amp; B\" width=\"30\" height=\"x\">",
     "MdImageNode source=\"p.png\" alt=\"A & B\" width=30 height=none\n"},
    {"ImageTagWithoutSourceIsText", "<img alt=\"A\">", "MdTextNode text=\"<img alt=\\\"A\\\">\"\n"},
    {"CheckboxInput", "<input type=\"Checkbox\" checked> done <input type=checkbox>",
     "MdTextNode text=\"\xE2\x98\x91 done \xE2\x98\x90\"\n"},
    {"SvgKeepsItsSource", "<svg width=\"10\"><circle r=\"1\"/></svg>",
     "MdHtmlNode tag=\"velmark.html\" source=\"<circle r=\\\"1\\\"/>\" closed=true\n  "
     "MdHtmlElement name=\"svg\" attributes={\"width\":\"10\"} source=\"<circle r=\\\"1\\\"/>\" "
     "isBlock=false\n"},
    {"ClosedCommentVanishes", "a<!-- note -->b", "MdTextNode text=\"ab\"\n"},
    {"UnclosedCommentIsText", "a<!-- note", "MdTextNode text=\"a<!-- note\"\n"},
    {"NamedEntity", "&amp; &copy; &unknown; &#65;&#x42;",
     "MdTextNode text=\"& \xC2\xA9 &unknown; AB\"\n"},
    {"EntityInBareUrlStaysLiteral", "http://a.com/?x=1&amp;y=2 &amp;",
     "MdTextNode text=\"http://a.com/?x=1&amp;y=2 &\"\n"},
    {"HardBreakFromSpaces", "a  \nb",
     "MdTextNode text=\"a\"\nMdLineBreakNode\nMdTextNode text=\"b\"\n"},
    {"SoftBreakDropsOneSpace", "a \n   b", "MdTextNode text=\"a\\nb\"\n"},
    {"HardBreakFromBackslash", "a\\\n  b",
     "MdTextNode text=\"a\"\nMdLineBreakNode\nMdTextNode text=\"b\"\n"},
    {"BackslashEscapes", "\\*a\\* \\q \\[x]", "MdTextNode text=\"*a* \\\\q [x]\"\n"},
    {"LoneBang", "Hi! [x]", "MdTextNode text=\"Hi! [x]\"\n"},
};
INSTANTIATE_TEST_SUITE_P(HtmlAndText, InlineTree, ::testing::ValuesIn(kHtmlAndText), caseName);

TEST(InlineParser, InlineElementKeepsDecodedAttributes) {
  // The tag table is a parameter, so a local one can declare just the names needed here. `abbr`
  // keeps both its raw source and its parsed children, with the attribute's entity decoded. `wbr`
  // has no end tag, yet counts as closed with an empty source.
  HtmlTagTable tags({{u"abbr", HtmlTagStyle{HtmlTagKind::inlineElement, false}},
                     {u"wbr", HtmlTagStyle{HtmlTagKind::inlineElement, false}}});
  EXPECT_EQ(dumpNodes(parseInlineText(u"<abbr title=\"x &amp; y\">A *b*</abbr><wbr>",
                                      MarkdownDefinitions::empty(), tags)),
            "MdHtmlNode tag=\"velmark.html\" source=\"A *b*\" closed=true\n"
            "  MdHtmlElement name=\"abbr\" attributes={\"title\":\"x & y\"} source=\"A *b*\" "
            "isBlock=false\n"
            "    MdTextNode text=\"A \"\n"
            "    MdItalicNode\n"
            "      MdTextNode text=\"b\"\n"
            "MdHtmlNode tag=\"velmark.html\" source=\"\" closed=true\n"
            "  MdHtmlElement name=\"wbr\" attributes={} source=\"\" isBlock=false\n");
}

TEST(InlineParser, PlainTextTakesTheFastPath) {
  // An underscore between letters and a lone `>` cannot start markup, so they do not rule out the
  // fast path. A leading underscore can, and a line feed needs the break handling of the full
  // parser.
  EXPECT_TRUE(isPlainInlineText(u"plain words, snake_case and 3 > 2"));
  EXPECT_FALSE(isPlainInlineText(u"_lead"));
  EXPECT_FALSE(isPlainInlineText(u"a\nb"));
  // Empty input gives an empty list, not a list with one empty text node.
  EXPECT_TRUE(parseInlineText(u"", MarkdownDefinitions::empty(), HtmlTagTable::instance()).empty());
}

TEST(InlineParser, LookupsAreRecordedInTheUsageSet) {
  const HtmlTagTable& tags = HtmlTagTable::instance();
  auto usage = std::make_shared<MdUsageSet>();
  // The usage set is attached after collection, so it holds only the lookups made by the parse
  // below.
  MarkdownDefinitions definitions =
      collectDefinitions(u"[a]: /x\n\n[^f]\n\n[^f]: n", tags).withUsage(usage);
  parseInlineText(u"[A] [^f] [b][c]", definitions, tags);
  // `[A]` is recorded under its folded label. For `[b][c]` only the second label is looked up; it
  // is undefined but still recorded, and `b` is not tried as a shortcut.
  EXPECT_EQ(*usage, (MdUsageSet{u"l:a", u"f:f", u"l:c"}));
}

TEST(InlineParser, ImageSizeFromAltText) {
  // A side that is not given is nullopt, not zero, so "64x" sets the width alone and "x" sets
  // neither. Spaces around the size are ignored, but a capital X or a third factor makes the whole
  // text an ordinary description.
  struct Case {
    const char16_t* alt;
    std::optional<double> width, height;
  } cases[] = {{u" 300x200 ", 300, 200},
               {u"x120", std::nullopt, 120},
               {u"64x", 64, std::nullopt},
               {u"x", std::nullopt, std::nullopt},
               {u"3X2", std::nullopt, std::nullopt},
               {u"a photo", std::nullopt, std::nullopt},
               {u"1x2x3", std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    ImageSize size = parseImageSize(c.alt);
    EXPECT_EQ(size.width, c.width) << test::u8(c.alt);
    EXPECT_EQ(size.height, c.height) << test::u8(c.alt);
  }
}

// The length of the chain of single-child style nodes from the top.
int styleChainLength(const MdNodeList& nodes, std::u16string* innerText) {
  int length = 0;
  const MdNodeList* level = &nodes;
  // A loop rather than recursion, so the depth of the tree under test cannot exhaust the stack
  // here. Only the first node of each level is followed; siblings after it do not end the chain.
  // An empty level stops the loop before front() is called.
  while (!level->empty()) {
    const MarkdownNode& first = *level->front();
    if (first.kind != MdNodeKind::bold && first.kind != MdNodeKind::italic)
      break;
    ++length;
    level = &static_cast<const MdStyleNode&>(first).children;
  }
  // `level` is now the first list that does not begin with a bold or italic node. Its direct text
  // nodes are appended to what the string already holds, and other kinds are passed over. A null
  // pointer skips this step.
  if (innerText) {
    for (const MdNodePtr& n : *level) {
      if (n->kind == MdNodeKind::text)
        *innerText += nodeAs<MdTextNode>(*n).text();
    }
  }
  return length;
}

TEST(InlineParser, DeeplyNestedHtmlOfTwoNamesIsCapped) {
  std::u16string text;
  // This gives 100,000 nested tags. Two alternating names are used so that a limit counted per
  // name would not by itself bound the total depth.
  for (int i = 0; i < 50000; ++i)
    text += u"<b><i>";
  text += u"x";
  for (int i = 0; i < 50000; ++i)
    text += u"</i></b>";
  MdNodeList nodes = parseInlineText(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
  // The outer tags find no end tag within the same-name bound and stay text.
  ASSERT_GE(nodes.size(), 2u);
  ASSERT_EQ(nodes.front()->kind, MdNodeKind::text);
  EXPECT_TRUE(startsWith(nodeAs<MdTextNode>(*nodes.front()).text(), u"<b><i><b><i>"));
  // The leading text node is removed because the chain is measured from the front of the list;
  // with it in place the length would be 0.
  MdNodeList rest(nodes.begin() + 1, nodes.end());
  std::u16string inner;
  // The depth must equal the cap exactly: a shallower tree would mean that tags were given up too
  // early.
  EXPECT_EQ(styleChainLength(rest, &inner), kMaxInlineHtmlNesting);
  // Tags below the cap stay as source text, so the innermost text begins with a tag and the `x` in
  // the middle is not lost.
  EXPECT_TRUE(startsWith(inner, u"<")) << test::u8(inner);
  EXPECT_TRUE(contains(inner, u"x"));
  // Dumping must also cope with a tree of this depth.
  EXPECT_FALSE(dumpNodes(nodes).empty());
}

TEST(InlineParser, DeepEmphasisIsBuiltAndReleasedWithoutRecursion) {
  // Each bold node takes two stars from both sides, so 50,000 stars make 25,000 levels. The count
  // is even, so no single star is left to add an italic one.
  const std::u16string stars(50000, u'*');
  const std::u16string text = u"![" + stars + u"a" + stars + u"](p.png) " + stars + u"a" + stars;
  MdNodeList nodes = parseInlineText(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
  // The three nodes are the image, the space after it and the emphasis. The image label holds the
  // same deep nesting, which has to be flattened to "a" for the alt text.
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodeAs<MdImageNode>(*nodes[0]).alt, u"a");
  std::u16string inner;
  // The one-element list is a temporary that lives until the call has returned, long enough for
  // the pointers the helper keeps into it.
  EXPECT_EQ(styleChainLength({nodes[2]}, &inner), 25000);
  EXPECT_EQ(inner, u"a");
}

TEST(InlineParser, ManyUnclosedConstructsStayLinear) {
  // Each would search to the end of the text without the parser's caches.
  std::u16string text;
  // No time is measured: with 20,000 repeats, a search to the end from each opener would show as a
  // very slow run rather than a failed check.
  for (int i = 0; i < 20000; ++i)
    text += u"\\( `` [a](( <i> <!-- \\[ ";
  text += u")";
  MdNodeList nodes = parseInlineText(text, MarkdownDefinitions::empty(), HtmlTagTable::instance());
  ASSERT_FALSE(nodes.empty());
  // The text starts with `\(` and contains no `\)`, so the opener becomes a literal parenthesis
  // and the tree begins with text.
  EXPECT_EQ(nodes.front()->kind, MdNodeKind::text);
}

}  // namespace
}  // namespace velmark
