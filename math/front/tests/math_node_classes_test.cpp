/*
 * Checks what the node classes report about themselves: their children by name, their debug
 * attributes, their kind names and the text forms of their enumerations and records. A test builds
 * a node with make, whose callback fills in the fields, and then compares the reported lists. The
 * common rule is that empty places stay visible: namedChildren keeps a null node and
 * debugAttributes keeps a key without a value, while children returns just the nodes that exist.
 */
#include "math/front/math_node_classes.h"

#include <gtest/gtest.h>

#include "math/front/tests/math_node_test_util.h"

namespace karvex {
namespace {

using test::make;
using test::row;
using test::sym;

std::vector<std::u16string> names(const std::vector<NamedChild>& children) {
  std::vector<std::u16string> result;
  for (const auto& child : children) {
    result.push_back(child.name);
  }
  return result;
}

// The result refers into the list passed in. With a temporary list it is valid only to the end of
// the full expression, so use it there and do not store it.
const DebugValue& attribute(const DebugAttributes& attributes, std::u16string_view key) {
  for (const auto& entry : attributes) {
    if (entry.key == key) {
      return entry.value;
    }
  }
  ADD_FAILURE() << "no such attribute";
  // ADD_FAILURE does not leave the function, so something must be returned, and a static object
  // keeps the reference valid.
  static const DebugValue none;
  return none;
}

TEST(MathNodeClasses, ScriptsWithoutBaseKeepTheAbsentPlace) {
  const NodePtr sup = sym(u"2");
  const auto scripts = make<ScriptsNode>([&](ScriptsNode& n) { n.sup = sup; });
  const auto named = scripts->namedChildren();
  EXPECT_EQ(names(named),
            (std::vector<std::u16string>{u"presub", u"presup", u"base", u"sub", u"sup"}));
  // The base has its place in the list even though it was never set, so positions do not shift.
  EXPECT_EQ(named[2].node, nullptr);
  EXPECT_EQ(scripts->children(), std::vector<NodePtr>{sup});
}

TEST(MathNodeClasses, AttributesKeepEveryKeyInOrder) {
  const auto frac = make<FracNode>([](FracNode& n) { n.hasBar = true; });
  const auto attributes = frac->debugAttributes();
  std::vector<std::u16string> keys;
  for (const auto& entry : attributes) {
    keys.push_back(entry.key);
  }
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"nobar", u"bar", u"left", u"right", u"style",
                                               u"continued", u"align"}));
  // The key nobar is the opposite of the field hasBar. The key bar is a separate entry that has no
  // value here, shown by monostate.
  EXPECT_EQ(attribute(attributes, u"nobar"), DebugValue(false));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(attribute(attributes, u"bar")));

  const auto binomial = make<FracNode>([](FracNode& n) {
    n.leftDelimiter = u"(";
    n.rightDelimiter = u")";
  });
  // hasBar was left alone, and its default of false turns into nobar being true.
  EXPECT_EQ(attribute(binomial->debugAttributes(), u"nobar"), DebugValue(true));
}

TEST(MathNodeClasses, EnumerationAttributesAndAbsentDefaults) {
  const auto fixed = make<SpaceNode>([](SpaceNode& n) {
    n.amount = MathLength{1, LengthUnit::em};
  });
  // Only the amount was set, so kind is listed without a value.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(attribute(fixed->debugAttributes(), u"kind")));
  const auto word = make<SpaceNode>([](SpaceNode& n) { n.kind = SpaceKind::interword; });
  EXPECT_EQ(attribute(word->debugAttributes(), u"kind"), DebugValue(std::u16string(u"interword")));

  const auto op = make<OpNode>([](OpNode& n) { n.smashSide = u"l"; });
  EXPECT_TRUE(std::holds_alternative<std::monostate>(attribute(op->debugAttributes(), u"limits")));
  // smashSide is set above but must not show up as a smash key. The loop is written out because
  // attribute() reports a missing key as a failure.
  for (const auto& entry : op->debugAttributes()) {
    EXPECT_NE(entry.key, u"smash");
  }
  const auto limits = make<OpNode>([](OpNode& n) { n.limitsMode = LimitsMode::limits; });
  EXPECT_EQ(attribute(limits->debugAttributes(), u"limits"), DebugValue(std::u16string(u"limits")));

  const auto raise = make<RaiseNode>([](RaiseNode& n) { n.heightFactor = 1; });
  // A factor that was set appears as a plain number, while the unset depth stays without a value.
  EXPECT_EQ(attribute(raise->debugAttributes(), u"height"), DebugValue(1.0));
  EXPECT_TRUE(
      std::holds_alternative<std::monostate>(attribute(raise->debugAttributes(), u"depth")));
}

TEST(MathNodeClasses, KindNames) {
  // One class serves both lines, and the over flag picks the name.
  EXPECT_EQ(make<LineNode>([](LineNode& n) { n.over = true; })->kindName(), u"overline");
  EXPECT_EQ(make<LineNode>()->kindName(), u"underline");
  EXPECT_EQ(make<RowNode>()->kindName(), u"row");
  EXPECT_EQ(make<SymbolNode>()->kindName(), u"sym");
  EXPECT_EQ(make<DelimSizeNode>()->kindName(), u"delimsize");
  EXPECT_EQ(make<MathChoiceNode>()->kindName(), u"mathchoice");
  EXPECT_EQ(make<CellColorNode>()->kindName(), u"cellcolor");
  EXPECT_EQ(make<TikzCdNode>()->kindName(), u"tikzcd");
}

TEST(MathNodeClasses, EnumerationTextForms) {
  EXPECT_EQ(toString(AtomType::rel), u"AtomType.rel");
  // The trailing underscore, needed because auto is a C++ keyword, does not appear in the text.
  EXPECT_EQ(toString(LimitsMode::auto_), u"LimitsMode.auto");
  EXPECT_EQ(toString(ProofRule::double_), u"ProofRule.double");
  EXPECT_EQ(toString(MathStyle::scriptScript), u"MathStyle.scriptScript");
  EXPECT_EQ(toString(DiagramLabelPlacement::auto_), u"DiagramLabelPlacement.auto");
  EXPECT_EQ(toString(DiagramTip::harpoonOpposite), u"DiagramTip.harpoonOpposite");
  // valueName gives the bare name, without the type in front that toString adds.
  EXPECT_EQ(valueName(ArrayKind::substack), u"substack");
}

TEST(MathNodeClasses, ColumnAndRuleTextForms) {
  ColumnSpec paragraph;
  paragraph.align = u"p";
  paragraph.width = MathLength{3, LengthUnit::cm};
  paragraph.before = u"\\bfseries";
  paragraph.after = u"\\hfill";
  // The text puts the before part in >{...}, then the letter with its width in braces, then the
  // after part in <{...}.
  EXPECT_EQ(toString(ColumnSpecBase(paragraph)), u">{\\bfseries}p{3cm}<{\\hfill}");
  EXPECT_EQ(columnsText({}), u"");

  ArrayRuleSpec rule;
  // A rule without columns runs across the whole array, and the line style chooses between the two
  // names.
  EXPECT_EQ(toString(rule), u"hline");
  rule.style = LineStyle::dashed;
  EXPECT_EQ(toString(rule), u"hdashline");
  rule.firstColumn = 2;
  rule.lastColumn = 4;
  // A column range takes precedence over the style: the rule is still dashed, but the name is now
  // cline.
  EXPECT_EQ(toString(rule), u"cline2-4");
  rule.command = u"\\cmidrule";
  // A given command replaces the chosen name, less its backslash.
  EXPECT_EQ(toString(rule), u"cmidrule2-4");
  rule.firstColumn.reset();
  // Without a first column the range is left out, even though lastColumn still holds 4.
  EXPECT_EQ(toString(rule), u"cmidrule");
}

TEST(MathNodeClasses, ArrayChildrenNameCellsAndTags) {
  const auto array = make<ArrayNode>([](ArrayNode& n) {
    // The first row has a tag and no cells, the second has cells and no tag. Names carry the row
    // and column index from 0, so the tag is r0tag and the cells start at r1c0.
    ArrayRow empty;
    empty.tag = make<TagNode>([](TagNode& t) { t.body = row({}); });
    ArrayRow cells;
    cells.cells = {sym(u"a"), sym(u"b")};
    n.rows.push_back(std::move(empty));
    n.rows.push_back(std::move(cells));
  });
  EXPECT_EQ(names(array->namedChildren()),
            (std::vector<std::u16string>{u"r0tag", u"r1c0", u"r1c1"}));
  EXPECT_TRUE(std::holds_alternative<std::monostate>(attribute(array->debugAttributes(), u"cols")));
}

TEST(MathNodeClasses, ProofTreeChildrenArePostOrder) {
  // The inferences are nested by moving each into the premises of the next, so A ends up innermost
  // and C outermost. Premises are numbered before their conclusion, which makes A s0, B s1 and C
  // s2.
  const auto tree = make<ProofTreeNode>([](ProofTreeNode& n) {
    ProofInference axiom;
    axiom.conclusion = sym(u"A");
    ProofInference middle;
    middle.conclusion = sym(u"B");
    middle.premises.push_back(std::move(axiom));
    ProofInference root;
    root.conclusion = sym(u"C");
    root.rightLabel = make<TextGroupNode>([](TextGroupNode& t) { t.body = row({}); });
    root.premises.push_back(std::move(middle));
    n.roots.push_back(std::move(root));
  });
  const auto named = tree->namedChildren();
  EXPECT_EQ(names(named), (std::vector<std::u16string>{u"s0left", u"s0before", u"s0", u"s0right",
                                                       u"s1left", u"s1before", u"s1", u"s1right",
                                                       u"s2left", u"s2before", u"s2", u"s2right"}));
  EXPECT_EQ(named[2].node->toString(), u"(sym text=\"A\" atom=\"ord\")");
  // Every inference fills four places with its conclusion third, so s2 is at 2 * 4 + 2 = 10.
  EXPECT_EQ(named[10].node->toString(), u"(sym text=\"C\" atom=\"ord\")");
  // Of the twelve places only the three conclusions and the right label of C are filled.
  EXPECT_EQ(tree->children().size(), 4u);
}

}  // namespace
}  // namespace karvex
