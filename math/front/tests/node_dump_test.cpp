/*
 * Builds nodes by hand and compares their text form character by character, so attribute order,
 * spacing and quoting are all fixed by the expected strings. Small helpers make lengths, columns,
 * rules and inferences, and the lambdas given to make set the fields a case is about; what is left
 * at its default shows which fields the dump omits. A node prints as a name in parentheses, then
 * its attributes, then its children, some of them with a role such as num: in front. Quoting,
 * reals and attribute lists are checked on their own first, and the last case appends diagnostics
 * to a tree.
 */
#include "math/front/node_dump.h"

#include <gtest/gtest.h>

#include "math/front/tests/math_node_test_util.h"

namespace karvex {
namespace {

using test::make;
using test::row;
using test::sym;

MathLength pt(double v) {
  return MathLength{v, LengthUnit::pt};
}
MathLength em(double v) {
  return MathLength{v, LengthUnit::em};
}

ColumnSpec column(std::u16string align) {
  ColumnSpec spec;
  spec.align = std::move(align);
  return spec;
}

// With no command and no column range set, the array case expects this rule as hline, or as
// hdashline when dashed.
ArrayRuleSpec rule(LineStyle style = LineStyle::solid) {
  ArrayRuleSpec spec;
  spec.style = style;
  return spec;
}

// The command picks the word in the dump: \cmidrule with 1 and 2 gives cmidrule1-2, while nullopt
// with 2 and 3 gives cline2-3.
ArrayRuleSpec partialRule(std::optional<std::u16string> command, int first, int last) {
  ArrayRuleSpec spec;
  spec.command = std::move(command);
  spec.firstColumn = first;
  spec.lastColumn = last;
  return spec;
}

// Narrows the dump so that failures print readably. A code unit from 0x80 up becomes one question
// mark, so comparisons made through it cannot tell two non-ASCII characters apart, and a
// supplementary character would show as two marks.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) {
    out += c < 0x80 ? static_cast<char>(c) : '?';
  }
  return out;
}

// Being a macro, it reports a failure at the line of the case. Commas in the node argument must
// stay inside parentheses, as they do within make(...), or the preprocessor would split the
// argument there.
#define EXPECT_DUMP(node, expected) EXPECT_EQ(utf8((node)->toString()), std::string(expected))

TEST(NodeDump, QuotingDoublesBackslashesThenEscapesQuotes) {
  // The input is a, backslash, quote, b. Doubling gives two backslashes and escaping the quote
  // adds a third. In the reverse order the backslash added for the quote would be doubled too,
  // which makes four.
  EXPECT_EQ(quoteDumpString(u"a\\\"b"), u"\"a\\\\\\\"b\"");
  // Empty text still yields a pair of quotes, so it differs from an absent value.
  EXPECT_EQ(quoteDumpString(u""), u"\"\"");
  EXPECT_DUMP(make<TextNode>([](TextNode& n) { n.text = u"say \"\\hi\""; }),
              R"((text text="say \"\\hi\""))");
}

TEST(NodeDump, RealsAreShortestWithPointZero) {
  EXPECT_EQ(dumpRealText(2), u"2.0");
  EXPECT_EQ(dumpRealText(0.1), u"0.1");
  EXPECT_EQ(dumpRealText(-1.5), u"-1.5");
  // These are the fewest digits that read back as the same double, here sixteen threes.
  EXPECT_EQ(dumpRealText(1.0 / 3), u"0.3333333333333333");
  // Large values are written out without an exponent: 1e21 becomes 22 digits followed by .0.
  EXPECT_EQ(dumpRealText(1e21), u"1000000000000000000000.0");
}

TEST(NodeDump, AttributeListSkipsAbsentAndFalse) {
  // Printed attributes bring their own leading space, so the list can be appended directly to a
  // node name and adds nothing when it is empty.
  std::u16string text;
  // A default DebugValue counts as absent. The value's type decides the form: true prints the bare
  // name, false nothing, the integer -3 has no point, while the double 2.0 keeps one.
  appendDumpAttributes(text, {{u"a", DebugValue()},
                              {u"b", false},
                              {u"c", true},
                              {u"d", std::int64_t{-3}},
                              {u"e", 2.0},
                              {u"f", std::u16string(u"x")},
                              {u"g", em(1.25)},
                              {u"h", MathColor{0xFF336699}}});
  // The opaque alpha FF in front of the color is dropped, which leaves six digits.
  EXPECT_EQ(utf8(text), R"( c d=-3 e=2.0 f="x" g=1.25em h=#336699)");
}

TEST(NodeDump, RowsAndSymbols) {
  EXPECT_DUMP(row({}), "(row)");
  EXPECT_DUMP(row({sym(u"x"), sym(u"y")}),
              R"((row (sym text="x" atom="ord") (sym text="y" atom="ord")))");
  // Flags that are set appear as bare words after the name; the plain rows above show that unset
  // ones leave no trace.
  EXPECT_DUMP(make<RowNode>([](RowNode& n) {
                n.braced = true;
                n.incomplete = true;
              }),
              "(row braced incomplete)");
  EXPECT_DUMP(make<SymbolNode>([](SymbolNode& n) {
                n.text = u"G";
                n.atom = AtomType::ord;
                // The field is called command but prints as cmd, and its backslash is doubled by
                // the quoting.
                n.command = u"\\varGamma";
                n.variant = true;
              }),
              R"((sym text="G" atom="ord" cmd="\\varGamma" variant))");
}

TEST(NodeDump, LeavesOfEveryKind) {
  EXPECT_DUMP(make<SpaceNode>([](SpaceNode& n) {
                n.amount = em(1);
                n.command = u"\\quad";
              }),
              R"((space width=1em cmd="\\quad"))");
  // The kind is printed when it is not the default one; the \quad case above shows a width and no
  // kind.
  EXPECT_DUMP(make<SpaceNode>([](SpaceNode& n) { n.kind = SpaceKind::interword; }),
              R"((space kind="interword"))");
  EXPECT_DUMP(make<RuleNode>([](RuleNode& n) {
                n.width = pt(2);
                // Lengths use a shorter number form than plain reals: 2pt and -1mm have no .0,
                // whereas a real of 2 prints as 2.0.
                n.height = MathLength{0.5, LengthUnit::ex};
                n.shift = MathLength{-1, LengthUnit::mm};
              }),
              "(rule width=2pt height=0.5ex shift=-1mm)");
  EXPECT_DUMP(make<VerbNode>([](VerbNode& n) {
                n.text = u"a b";
                n.starred = true;
              }),
              R"((verb text="a b" starred))");
  EXPECT_DUMP(make<GraphicsNode>([](GraphicsNode& n) {
                n.source = u"a.png";
                // The unit prints under its TeX name, so inch becomes in.
                n.width = MathLength{2.5, LengthUnit::inch};
                n.totalHeight = MathLength{3, LengthUnit::cm};
                n.alt = u"pic";
              }),
              R"((graphics src="a.png" width=2.5in totalheight=3cm alt="pic"))");
  EXPECT_DUMP(make<MiddleNode>([](MiddleNode& n) { n.delimiter = u"|"; }), R"((middle delim="|"))");
  EXPECT_DUMP(make<DelimSizeNode>([](DelimSizeNode& n) {
                n.delimiter = u"(";
                n.size = 2;
                n.atom = AtomType::open;
              }),
              R"((delimsize delim="(" size=2 atom="open"))");
  EXPECT_DUMP(make<CellColorNode>([](CellColorNode& n) {
                // The alpha is first in the constant but last in the text: 0x80FF0000 prints as
                // #ff000080. It shows here because it is not FF.
                n.color = MathColor{0x80FF0000};
                n.wholeRow = true;
              }),
              "(cellcolor color=#ff000080 row)");
  EXPECT_DUMP(make<RefNode>([](RefNode& n) {
                n.label = u"eq:1";
                n.equation = true;
              }),
              R"((ref name="eq:1" eq))");
  EXPECT_DUMP(make<NewlineNode>([](NewlineNode& n) { n.gap = pt(3); }), "(newline gap=3pt)");
  EXPECT_DUMP(make<NewlineNode>(), "(newline)");
  EXPECT_DUMP(make<BreakNode>([](BreakNode& n) {
                n.penalty = 10000;
                n.command = u"\\nobreak";
              }),
              R"((break penalty=10000 cmd="\\nobreak"))");
  // raw is printed even when empty, unlike the partial text of the incomplete node below, which
  // vanishes when it is not set.
  EXPECT_DUMP(make<ErrorNode>([](ErrorNode& n) { n.code = u"missingArgument"; }),
              R"((error code="missingArgument" raw=""))");
  EXPECT_DUMP(make<IncompleteNode>(), "(incomplete)");
  EXPECT_DUMP(make<IncompleteNode>([](IncompleteNode& n) { n.partial = u"\\fr"; }),
              R"((incomplete partial="\\fr"))");
}

TEST(NodeDump, FractionsScriptsRadicalsOperators) {
  // Nodes are shared and const, so one x can sit under several parents in this test without a
  // copy.
  const NodePtr x = sym(u"x");
  const NodePtr y = sym(u"y");
  EXPECT_DUMP(make<FracNode>([&](FracNode& n) {
                n.numerator = x;
                n.denominator = y;
                // A fraction with a bar prints nothing about it. The next case leaves the field at
                // its default and gets nobar, so a plain fraction has to set it.
                n.hasBar = true;
              }),
              R"((frac num:(sym text="x" atom="ord") den:(sym text="y" atom="ord")))");
  EXPECT_DUMP(make<FracNode>([&](FracNode& n) {
                n.numerator = x;
                n.denominator = y;
                n.barThickness = pt(0.4);
                n.leftDelimiter = u"(";
                // The dump now contains a parenthesis directly followed by a quote, which would
                // end an ordinary raw string. That is why the expected text uses the delimiter x.
                n.rightDelimiter = u")";
                n.style = MathStyle::display;
                n.continued = true;
                n.align = u"l";
              }),
              R"x((frac nobar bar=0.4pt left="(" right=")" style="display" continued align="l")x"
              R"( num:(sym text="x" atom="ord") den:(sym text="y" atom="ord")))");
  EXPECT_DUMP(make<ScriptsNode>([&](ScriptsNode& n) {
                n.base = x;
                n.sup = y;
              }),
              R"((scripts base:(sym text="x" atom="ord") sup:(sym text="y" atom="ord")))");
  // Without a base there is no base: part at all, and the scripts that go before it come first in
  // the dump.
  EXPECT_DUMP(make<ScriptsNode>([&](ScriptsNode& n) {
                n.preSub = x;
                n.preSup = y;
                n.sub = x;
              }),
              R"((scripts presub:(sym text="x" atom="ord") presup:(sym text="y" atom="ord"))"
              R"( sub:(sym text="x" atom="ord")))");
  EXPECT_DUMP(make<SqrtNode>([&](SqrtNode& n) {
                n.body = x;
                // The index prints ahead of the body although it is set after it; the dump order
                // does not follow the order of assignment.
                n.index = row({sym(u"3")});
              }),
              R"((sqrt index:(row (sym text="3" atom="ord")) body:(sym text="x" atom="ord")))");
  EXPECT_DUMP(
      make<OpNode>([&](OpNode& n) {
        // U+2211 is outside ASCII, so the expected text shows it as a question mark.
        n.body = sym(u"\u2211", AtomType::op);
        n.isSymbol = true;
        n.defaultLimits = true;
        n.limitsMode = LimitsMode::noLimits;
        n.command = u"\\sum";
        // The smash side leaves no trace in the expected dump, so two operators that differ in it
        // alone look the same there.
        n.smashSide = u"lr";
      }),
      R"((op symbol defaultLimits limits="noLimits" cmd="\\sum" (sym text="?" atom="op")))");
  EXPECT_DUMP(make<LeftRightNode>([&](LeftRightNode& n) {
                n.left = u"(";
                // The dot of an empty delimiter is kept as written and not treated as absent.
                n.right = u".";
                n.body = row({x});
                n.incomplete = true;
              }),
              R"((leftright left="(" right="." incomplete (row (sym text="x" atom="ord"))))");
}

TEST(NodeDump, AccentsLinesBracesStacksArrowsEnclosures) {
  const NodePtr x = sym(u"x");
  EXPECT_DUMP(
      make<AccentNode>([&](AccentNode& n) {
        n.base = x;
        n.accent = u"^";
        n.stretchy = true;
        n.under = true;
        n.command = u"\\widehat";
        // skew is a real, so the 2 assigned here prints as 2.0.
        n.skew = 2;
      }),
      R"((accent accent="^" stretchy under cmd="\\widehat" skew=2.0 (sym text="x" atom="ord")))");
  EXPECT_DUMP(make<LineNode>([&](LineNode& n) {
                n.body = x;
                // over chooses the name of the node, overline or underline, instead of printing as
                // a flag. The brace below handles its own over field the other way and prints the
                // word.
                n.over = true;
              }),
              R"((overline (sym text="x" atom="ord")))");
  EXPECT_DUMP(make<LineNode>([&](LineNode& n) { n.body = x; }),
              R"((underline (sym text="x" atom="ord")))");
  EXPECT_DUMP(make<BraceNode>([&](BraceNode& n) {
                n.body = x;
                n.brace = u"}";
                n.over = true;
              }),
              R"((brace brace="}" over (sym text="x" atom="ord")))");
  EXPECT_DUMP(
      make<OverUnderNode>([&](OverUnderNode& n) {
        n.base = x;
        // The part above prints before the base, and a part below that is not set is left out.
        n.over = sym(u"a");
        n.atom = AtomType::rel;
      }),
      R"((overunder atom="rel" over:(sym text="a" atom="ord") base:(sym text="x" atom="ord")))");
  EXPECT_DUMP(make<XArrowNode>([&](XArrowNode& n) {
                n.command = u"\\xrightarrow";
                n.above = x;
                // An empty row is still a child and prints as below:(row); a null pointer would
                // leave the part out.
                n.below = row({});
              }),
              R"((xarrow cmd="\\xrightarrow" above:(sym text="x" atom="ord") below:(row)))");
  EXPECT_DUMP(make<EncloseNode>([&](EncloseNode& n) {
                n.body = x;
                // The names come out in alphabetical order and not as listed here:
                // downdiagonalstrike is second in the braces but first in the dump. They are
                // joined by a comma without a space.
                n.notations = {u"updiagonalstrike", u"downdiagonalstrike"};
                n.background = MathColor{0xFFFFFF00};
                n.border = MathColor{0xFF000000};
                n.command = u"\\xcancel";
                n.padding = pt(3);
                n.ruleThickness = pt(0.4);
                // The target is a second child after the body and gets the role to:, while the
                // body has no role.
                n.target = sym(u"0");
              }),
              R"((enclose notation="downdiagonalstrike,updiagonalstrike" bg=#ffff00 border=#000000)"
              R"( cmd="\\xcancel" pad=3pt rule=0.4pt (sym text="x" atom="ord"))"
              R"( to:(sym text="0" atom="ord")))");
  EXPECT_DUMP(make<EncloseNode>([&](EncloseNode& n) {
                n.body = x;
                n.notations = {u"roundedbox"};
                n.command = u"\\ovalbox";
              }),
              R"((enclose notation="roundedbox" cmd="\\ovalbox" (sym text="x" atom="ord")))");
}

TEST(NodeDump, BoxesAndShifts) {
  const NodePtr x = sym(u"x");
  // The child's text is the same in these cases and kept as a std::string, so that the literals
  // around it can be joined with +.
  const std::string body = R"((sym text="x" atom="ord"))";
  EXPECT_DUMP(make<PhantomNode>([&](PhantomNode& n) {
                n.body = x;
                n.keepHeight = true;
              }),
              "(phantom height " + body + ")");
  EXPECT_DUMP(make<SmashNode>([&](SmashNode& n) {
                n.body = x;
                n.smashHeight = true;
                n.smashDepth = true;
              }),
              "(smash height depth " + body + ")");
  EXPECT_DUMP(make<LapNode>([&](LapNode& n) {
                n.body = x;
                n.side = u"left";
              }),
              R"((lap side="left" )" + body + ")");
  EXPECT_DUMP(make<ReflectNode>([&](ReflectNode& n) {
                n.body = x;
                // This node prints its command under the full word command, not cmd as the other
                // nodes here do.
                n.command = u"\\reflectbox";
              }),
              R"((reflect command="\\reflectbox" )" + body + ")");
  EXPECT_DUMP(make<RaiseNode>([&](RaiseNode& n) {
                n.body = x;
                n.shift = pt(-2);
              }),
              "(raise shift=-2pt " + body + ")");
  EXPECT_DUMP(make<RaiseNode>([&](RaiseNode& n) {
                n.body = x;
                // A shift of zero is printed all the same, since the node has no other way to be
                // empty of it. The three factors are optional: they are missing in the case above
                // and print as reals here, 1 as 1.0.
                n.shift = pt(0);
                n.heightFactor = 1;
                n.depthFactor = -0.5;
                n.widthFactor = 0.25;
              }),
              "(raise shift=0pt height=1.0 depth=-0.5 width=0.25 " + body + ")");
  EXPECT_DUMP(make<VCenterNode>([&](VCenterNode& n) { n.body = x; }), "(vcenter " + body + ")");
}

TEST(NodeDump, StyleSizeFontColorTextClassChoice) {
  const RowPtr r = row({sym(u"x")});
  const std::string body = R"((row (sym text="x" atom="ord")))";
  EXPECT_DUMP(make<StyleNode>([&](StyleNode& n) {
                n.style = MathStyle::scriptScript;
                n.body = r;
              }),
              R"((style style="scriptScript" )" + body + ")");
  EXPECT_DUMP(make<StyleNode>([&](StyleNode& n) {
                n.style = MathStyle::text;
                // keepStyle suppresses the style name: text is set just above but does not appear,
                // while cramped still does.
                n.keepStyle = true;
                n.cramped = true;
                n.body = r;
              }),
              "(style cramped " + body + ")");
  EXPECT_DUMP(make<SizeNode>([&](SizeNode& n) {
                n.size = 11;
                n.body = r;
              }),
              "(size size=11 " + body + ")");
  EXPECT_DUMP(make<FontNode>([&](FontNode& n) {
                n.font = u"mathbf";
                n.body = r;
              }),
              R"((font font="mathbf" )" + body + ")");
  EXPECT_DUMP(make<ColorNode>([&](ColorNode& n) {
                n.color = MathColor{0xFF0000FF};
                n.body = r;
              }),
              "(color color=#0000ff " + body + ")");
  EXPECT_DUMP(make<TextGroupNode>([&](TextGroupNode& n) {
                n.command = u"\\text";
                n.body = r;
              }),
              R"((textgroup cmd="\\text" )" + body + ")");
  EXPECT_DUMP(make<ClassNode>([&](ClassNode& n) {
                n.atom = AtomType::bin;
                n.body = r;
              }),
              R"((class atom="bin" )" + body + ")");
  EXPECT_DUMP(make<MathChoiceNode>([&](MathChoiceNode& n) {
                // The four variants print under short roles, d, t, s and ss, in the order from
                // display down to scriptScript.
                n.display = sym(u"d");
                n.text = sym(u"t");
                n.script = sym(u"s");
                n.scriptScript = sym(u"z");
              }),
              R"((mathchoice d:(sym text="d" atom="ord") t:(sym text="t" atom="ord"))"
              R"( s:(sym text="s" atom="ord") ss:(sym text="z" atom="ord")))");
}

TEST(NodeDump, CellsTagsLinks) {
  const NodePtr x = sym(u"x");
  const std::string body = R"((sym text="x" atom="ord"))";
  EXPECT_DUMP(make<MultiColumnNode>([&](MultiColumnNode& n) {
                n.count = 2;
                // Columns and rules share one list and print as a single string in list order: a
                // default rule is a bar, a dashed one a colon, so this gives |c:.
                n.columns = {ColumnRuleSpec{}, column(u"c"), ColumnRuleSpec{LineStyle::dashed}};
                n.body = x;
              }),
              R"((multicolumn count=2 cols="|c:" )" + body + ")");
  EXPECT_DUMP(make<MultiRowNode>([&](MultiRowNode& n) {
                n.count = 3;
                n.position = u"t";
                // Width and move print as quoted strings here, unlike the bare lengths of the rule
                // and raise nodes.
                n.width = MathLength{2, LengthUnit::cm};
                n.move = pt(-1.5);
                n.body = x;
              }),
              R"((multirow count=3 pos="t" width="2cm" move="-1.5pt" )" + body + ")");
  EXPECT_DUMP(make<CdArrowNode>([&](CdArrowNode& n) {
                n.direction = u"right";
                // Label b alone is set, so no part for the other label appears.
                n.labelB = x;
              }),
              R"((cdarrow dir="right" b:)" + body + ")");
  EXPECT_DUMP(make<TagNode>([&](TagNode& n) {
                n.body = row({});
                n.starred = true;
                n.left = true;
              }),
              "(tag starred left (row))");
  EXPECT_DUMP(make<LinkNode>([&](LinkNode& n) {
                // Quotes inside the address are escaped like those in other strings.
                n.url = u"https://a.b/?q=\"1\"";
                n.body = x;
              }),
              R"((link url="https://a.b/?q=\"1\"" )" + body + ")");
  EXPECT_DUMP(make<HtmlNode>([&](HtmlNode& n) {
                n.attribute = u"class";
                n.value = u"c";
                n.body = x;
              }),
              R"((html attr="class" value="c" )" + body + ")");
}

TEST(NodeDump, ArrayForm) {
  // The tag is built first and captured by reference; make runs the lambda at once, so the
  // variable is still alive when it is read.
  auto tag = make<TagNode>([](TagNode& n) { n.body = row({sym(u"1")}); });
  auto array = make<ArrayNode>([&](ArrayNode& n) {
    n.environment = u"array";
    n.kind = ArrayKind::array;
    ColumnSpec paragraph = column(u"p");
    paragraph.width = MathLength{3, LengthUnit::cm};
    // Material before a column prints as >{...} ahead of its letter, and the width follows in
    // braces, which gives >{\bfseries}p{3cm} before quoting doubles the backslash.
    paragraph.before = u"\\bfseries";
    // The separator holds a node, so a whole dump sits inside @{...}. As cols is itself a quoted
    // string, the quotes of that inner dump are escaped.
    n.columns = {column(u"c"), ColumnRuleSpec{},
                 ColumnSeparatorSpec{row({sym(u",", AtomType::punct)})}, paragraph};
    ArrayRow first;
    first.cells = {sym(u"a"), sym(u"b")};
    // Rules above a row print inside its tr, ahead of the gap, the number flag, the label and the
    // cells.
    first.rulesAbove = {rule(), rule(LineStyle::dashed)};
    first.gap = pt(2);
    first.numbered = true;
    first.label = u"x\"y";
    // The tag prints after the last cell of its row, with the role tag:.
    first.tag = tag;
    ArrayRow second;
    second.rulesAbove = {partialRule(u"\\cmidrule", 1, 2), partialRule(std::nullopt, 2, 3)};
    second.cells = {sym(u"c")};
    // Both rows are moved into the node, so they have to be filled completely before this point.
    n.rows.push_back(std::move(first));
    n.rows.push_back(std::move(second));
    ArrayRuleSpec bottom;
    bottom.command = u"\\bottomrule";
    // Rules after the last row belong to the array itself and print behind the final tr. The word
    // is the command without its backslash.
    n.trailingRules = {bottom};
    n.stretch = 1.5;
    n.verticalPosition = u"t";
    n.jot = pt(3);
  });
  EXPECT_DUMP(array,
              R"((array env="array" kind="array" cols="c|@{(row (sym text=\",\" atom=\"punct\"))})"
              R"(>{\\bfseries}p{3cm}" stretch=1.5 pos="t" jot=3pt)"
              R"( (tr hline hdashline gap=2pt numbered label="x"y" (sym text="a" atom="ord"))"
              R"( (sym text="b" atom="ord") tag:(tag (row (sym text="1" atom="ord")))))"
              R"( (tr cmidrule1-2 cline2-3 (sym text="c" atom="ord")) bottomrule))");
  // Children come row by row, cells first and then the tag. The second row has no tag, so the
  // count is two cells, one tag and one cell.
  const auto children = array->namedChildren();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[0].name, u"r0c0");
  EXPECT_EQ(children[1].name, u"r0c1");
  EXPECT_EQ(children[2].name, u"r0tag");
  EXPECT_EQ(children[3].name, u"r1c0");
  // Without columns or rows the dump has neither a cols attribute nor a tr.
  EXPECT_DUMP(make<ArrayNode>([](ArrayNode& n) {
                n.environment = u"matrix";
                n.kind = ArrayKind::matrix;
              }),
              R"((array env="matrix" kind="matrix"))");
}

TEST(NodeDump, TikzCdForm) {
  auto cd = make<TikzCdNode>([](TikzCdNode& n) {
    // The second row has no cells and still prints as an empty tr, so the row numbers used by the
    // arrows keep matching.
    n.rows = {{row({sym(u"A")}), row({sym(u"B")})}, {}};
    n.options = {u"row sep=large", u"ampersand replacement=\\&"};
    TikzCdArrow arrow;
    arrow.fromRow = 0;
    arrow.fromColumn = 0;
    arrow.toRow = 0;
    arrow.toColumn = 1;
    // Options are joined with a comma and a space into one quoted string, where the quotes around
    // q are escaped.
    arrow.options = {u"bend left", u"\"q\""};
    TikzCdLabel plain;
    plain.node = sym(u"f");
    TikzCdLabel swapped;
    swapped.node = sym(u"g");
    // Label options go in square brackets between label and the colon; a label without options
    // prints no brackets.
    swapped.options = {u"swap", u"near start"};
    arrow.labels = {plain, swapped};
    TikzCdArrow bare;
    bare.fromRow = 1;
    // Row 12 does not exist in this diagram. The dump prints the numbers as they are, and columns
    // that are not set print as 0.
    bare.toRow = 12;
    n.arrows = {arrow, bare};
    n.incomplete = true;
  });
  EXPECT_DUMP(cd,
              R"((tikzcd options="row sep=large, ampersand replacement=\\&" incomplete)"
              R"( (tr (row (sym text="A" atom="ord")) (row (sym text="B" atom="ord"))) (tr))"
              R"( (arrow from=0,0 to=0,1 opts="bend left, \"q\"" label:(sym text="f" atom="ord"))"
              R"( label[swap, near start]:(sym text="g" atom="ord")) (arrow from=1,0 to=12,0)))");
  // The two cells come first, then the labels by arrow and position. The empty row and the arrow
  // without labels contribute nothing.
  const auto children = cd->namedChildren();
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[1].name, u"r0c1");
  EXPECT_EQ(children[2].name, u"a0l0");
  EXPECT_EQ(children[3].name, u"a0l1");
}

// Rule, line, labels and premises keep their defaults, and the dump mentions neither rule nor
// style for such an inference.
ProofInference inference(std::u16string command, NodePtr conclusion) {
  ProofInference i;
  i.command = std::move(command);
  i.conclusion = std::move(conclusion);
  return i;
}

TEST(NodeDump, ProofTreeForm) {
  auto tree = make<ProofTreeNode>([](ProofTreeNode& n) {
    ProofInference left = inference(u"\\AxiomC", sym(u"A"));
    ProofInference right = inference(u"\\AxiomC", sym(u"B"));
    // Having no rule is printed as rule=none, since leaving the word out stands for the default
    // rule.
    right.rule = ProofRule::none;
    ProofInference root = inference(u"\\BinaryInfC", sym(u"C"));
    root.line = DiagramLine::dashed;
    root.rule = ProofRule::double_;
    root.leftLabel = make<TextGroupNode>([](TextGroupNode& t) { t.body = row({}); });
    // The parts print in a fixed order whatever the order of assignment: premises, left label,
    // before, conclusion, right label.
    root.before = row({sym(u"b")});
    root.rightLabel = make<TextGroupNode>([](TextGroupNode& t) {
      t.body = row({});
      t.command = u"\\RightLabel";
    });
    // Premises are moved into the root, and the root then into the tree, so each level must be
    // finished before it is handed on.
    root.premises.push_back(std::move(left));
    root.premises.push_back(std::move(right));
    n.roots.push_back(std::move(root));
    // A tree may have several roots; they print one after another.
    n.roots.push_back(inference(u"\\AxiomC", sym(u"D")));
    n.rootAtTop = true;
  });
  EXPECT_DUMP(tree, R"((prooftree rootAtTop (infer cmd="\\BinaryInfC" rule=double style=dashed)"
                    R"( (infer cmd="\\AxiomC" (sym text="A" atom="ord")))"
                    R"( (infer cmd="\\AxiomC" rule=none (sym text="B" atom="ord")))"
                    R"( left:(textgroup (row)) before:(row (sym text="b" atom="ord")))"
                    R"( (sym text="C" atom="ord") right:(textgroup cmd="\\RightLabel" (row))))"
                    R"( (infer cmd="\\AxiomC" (sym text="D" atom="ord"))))");
}

TEST(NodeDump, ToolOutputIsDumpThenDiagnostics) {
  // The fields are code, message, span and severity, whereas a line of output starts with the
  // severity.
  const std::vector<MathDiagnostic> diagnostics = {
      MathDiagnostic{u"untrusted", u"M", SourceSpan{4, 10}, Severity::warning},
      MathDiagnostic{u"undefinedControlSequence", u"Undefined control sequence \\foo",
                     SourceSpan{0, 4}, Severity::error}};
  // Diagnostics keep the order of the list: the one at 4 stays ahead of the one at 0. Messages are
  // written as they are, so the backslash of \foo is not doubled as it would be in a node.
  EXPECT_EQ(utf8(formatDumpOutput(*row({sym(u"x")}), diagnostics)),
            "(row (sym text=\"x\" atom=\"ord\"))\n"
            "warning untrusted at [4, 10): M\n"
            "error undefinedControlSequence at [0, 4): Undefined control sequence \\foo\n");
  // The tree's line ends with a line feed even when no diagnostics follow.
  EXPECT_EQ(utf8(formatDumpOutput(*row({}), {})), "(row)\n");
}

}  // namespace
}  // namespace karvex
