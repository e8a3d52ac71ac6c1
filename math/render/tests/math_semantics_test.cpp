/*
 * Checks the spoken labels and the tree of nodes that a formula offers to accessibility tools.
 * Most tests lay out a formula and run two steps on its box: describeMathSemantics says whether
 * there is anything to offer and fills a configuration, then assembleMathSemantics turns that into
 * nodes with labels and rectangles. The remaining tests look at the entry tree taken straight from
 * a parse, and at the Qt accessibility interfaces of a live widget. Node identity matters as much
 * as content, because assistive tools hold on to nodes between layouts.
 */
#include "math/render/math_semantics.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>

#include "math/render/math_formula_widget.h"
#include "math/render/output/semantics_entries.h"
#include "render_test_support.h"

namespace karvex {
namespace {

// The labels of a node list, children in brackets: "x squared [x 2], plus, 1".
QString shape(const std::vector<MathSemanticsNodePtr>& nodes) {
  QStringList parts;
  for (const auto& node : nodes) {
    QString part = node->label();
    if (!node->children().empty())
      part += QStringLiteral(" [") + shape(node->children()) + "]";
    parts << part;
  }
  return parts.join(QStringLiteral(", "));
}

// Keeps the formula together with its semantics, so that tests can go on using the box after the
// first assembly.
struct Assembled {
  std::unique_ptr<BuiltFormula> formula;
  MathSemanticsNode own;
  bool hasOwn = false;
};

std::unique_ptr<Assembled> assemble(const std::u16string& tex) {
  auto result = std::make_unique<Assembled>();
  result->formula = buildFormula(tex, 20);
  MathSemanticsConfiguration configuration;
  // Assembly runs only when the description reports content. Otherwise own keeps its default
  // state, which the empty formula in the label table relies on for its empty label and child
  // list.
  result->hasOwn = result->formula->box->describeMathSemantics(configuration);
  if (result->hasOwn)
    result->formula->box->assembleMathSemantics(result->own, configuration, {});
  return result;
}

TEST(MathSemantics, LabelsAndChildNodes) {
  struct Case {
    std::u16string tex;
    QString label;
    QString children;
  };
  // Label and children are checked apart because grouping shows in the children alone: {ab}+c and
  // ab+c are both read "a b plus c", but the braces gather a and b under one child.
  const Case cases[] = {
      {u"x", "x", ""},
      {u"x+1", "x plus 1", "x, plus, 1"},
      {u"\\frac{a}{b}", "a over b", "a, b"},
      {u"x^2+1", "x squared plus 1", "x squared [x, 2], plus, 1"},
      {u"{ab}+c", "a b plus c", "a b [a, b], plus, c"},
      {u"ab+c", "a b plus c", "a, b, plus, c"},
      // A colour stands for its content; a size keeps the row as its one child.
      {u"\\color{red}{x+y}", "x plus y", "x, plus, y"},
      {u"{\\color{red}{x+y}}+z", "x plus y plus z", "x plus y [x, plus, y], plus, z"},
      {u"{\\Large x+y}+z", "x plus y plus z", "x plus y, plus, z"},
      // Nothing drawn, nothing offered.
      {u"\\phantom{x}+y", "plus y", "plus, y"},
      {u"", "", ""},
  };
  for (const Case& c : cases) {
    const auto a = assemble(c.tex);
    // Narrows each character to one byte, which is enough for these ASCII sources; the result is
    // used in failure messages only.
    const std::string tex(c.tex.begin(), c.tex.end());
    EXPECT_EQ(a->hasOwn, !c.label.isEmpty()) << tex;
    EXPECT_EQ(a->own.label(), c.label) << tex;
    EXPECT_EQ(shape(a->own.children()), c.children) << tex;
  }
}

TEST(MathSemantics, RectanglesCoverTheirGlyphsLeftToRight) {
  const auto a = assemble(u"x+1");
  const auto& nodes = a->own.children();
  ASSERT_EQ(nodes.size(), 3u);
  const QRectF whole(QPointF(0, 0), a->formula->box->size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const QRectF r = nodes[i]->rect();
    EXPECT_GT(r.width(), 0);
    EXPECT_GT(r.height(), 0);
    // Allows one pixel on each side, as glyph bounds need not stop exactly at the edge of the box.
    EXPECT_TRUE(whole.adjusted(-1, -1, 1, 1).contains(r)) << i;
    if (i > 0) {
      // Neighbours may overlap by up to half a pixel.
      EXPECT_GE(r.left(), nodes[i - 1]->rect().right() - 0.5);
    }
  }
  // The rectangle of a range is the union of its items; an empty range has none.
  MathRenderBox& box = *a->formula->box;
  const QRectF all = *box.sourceSpanRect(SourceSpan{0, 3});
  EXPECT_EQ(all, nodes[0]->rect().united(nodes[1]->rect()).united(nodes[2]->rect()));
  EXPECT_FALSE(box.sourceSpanRect(SourceSpan{1, 1}));
}

TEST(MathSemantics, NodesStopAtDepthSix) {
  // Eight nested braced pairs: each level holds a letter and the next group.
  std::u16string tex = u"z";
  // Wraps from the inside out: {az}, then {b{az}}, up to the group that starts with h. Without a
  // limit the groups would take depths 0 to 7 and the innermost letters depth 8.
  for (char16_t c = u'a'; c < u'a' + 8; ++c)
    tex = u"{" + std::u16string(1, c) + tex + u"}";
  const auto a = assemble(tex + u"+w");
  // Starts at -1 so that the top level counts as depth 0.
  int depth = -1;
  const MathSemanticsNode* node = nullptr;
  // Follow the group (the last child) down to the deepest node offered.
  for (auto* level = &a->own.children(); !level->empty(); level = &node->children()) {
    // On the top level the group comes first and has children, so the first node is taken. Further
    // down a letter comes first, and the group is the second node.
    node = level->front()->children().empty() && level->size() > 1 ? (*level)[1].get()
                                                                   : level->front().get();
    ++depth;
  }
  EXPECT_EQ(depth, kMaxSemanticsDepth);
}

TEST(MathSemantics, NodesAreReusedAcrossAssemblies) {
  auto a = assemble(u"\\def\\twice#1{#1#1}\\twice{y}+1");
  MathRenderBox& box = *a->formula->box;
  // The list is copied, so first keeps the old node pointers when own is given new children below.
  // The four nodes are y, y, plus and 1.
  const auto first = a->own.children();
  ASSERT_EQ(first.size(), 4u);
  // The two y's come from one source range: they are two nodes all the same.
  EXPECT_NE(first[0], first[1]);
  EXPECT_EQ(first[0]->rect().width() > 0, true);
  // A new font size needs a new layout before the semantics are described again. Rectangles may
  // change with it, but the nodes must stay the same objects.
  box.setFontSize(40);
  box.layout(MathConstraints{});
  MathSemanticsConfiguration configuration;
  ASSERT_TRUE(box.describeMathSemantics(configuration));
  box.assembleMathSemantics(a->own, configuration, {});
  const auto second = a->own.children();
  ASSERT_EQ(second.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_EQ(second[i], first[i]) << i;
  EXPECT_GT(second[3]->rect().width(), 0);
  // Forgets the kept nodes, so the next assembly has to make new ones even though the formula is
  // unchanged.
  box.clearMathSemantics();
  box.assembleMathSemantics(a->own, configuration, {});
  EXPECT_NE(a->own.children()[0], first[0]);
}

TEST(MathSemantics, EntryTree) {
  const MathParseResult colour = parseMath(u"\\color{red}{x+y}");
  const auto entries = semanticsEntriesOf(colour);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].node->kindName(), u"color");
  // The three children x, + and y hang directly under the colour, whereas the size below has the
  // row in between.
  EXPECT_EQ(entries[0].children.size(), 3u);
  const auto sized = semanticsEntriesOf(parseMath(u"{\\Large x+y}"));
  ASSERT_EQ(sized.size(), 1u);
  EXPECT_EQ(sized[0].node->kindName(), u"size");
  ASSERT_EQ(sized[0].children.size(), 1u);
  EXPECT_EQ(sized[0].children[0].children.size(), 3u);
  // Spaces and line breaks give no entries, not even empty ones.
  EXPECT_TRUE(semanticsEntriesOf(parseMath(u"\\, \\\\ \\quad")).empty());
}

TEST(MathSemantics, FormulaWidgetOffersNodesToAccessibility) {
  // Qt needs its application object before the first widget is made.
  app();
  MathFormulaWidget widget;
  widget.setFontSize(24);
  widget.setSource(QStringLiteral("x^2+1"));
  widget.resize(widget.sizeHint());
  widget.show();
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&widget);
  ASSERT_NE(iface, nullptr);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("x squared plus 1"));
  // Stops here on a wrong count, because children 0 to 2 are used without further checks.
  ASSERT_EQ(iface->childCount(), 3);
  QAccessibleInterface* power = iface->child(0);
  EXPECT_EQ(power->text(QAccessible::Name), QStringLiteral("x squared"));
  EXPECT_EQ(power->parent(), iface);
  ASSERT_EQ(power->childCount(), 2);
  EXPECT_EQ(power->child(1)->text(QAccessible::Name), QStringLiteral("2"));
  EXPECT_EQ(power->child(1)->parent(), power);
  EXPECT_EQ(iface->indexOfChild(iface->child(2)), 2);
  // Qt gives accessible rectangles in screen coordinates and childAt takes the same, so the centre
  // can be passed back unchanged to find the node it came from.
  const QRect plus = iface->child(1)->rect();
  EXPECT_TRUE(iface->rect().contains(plus));
  EXPECT_EQ(iface->childAt(plus.center().x(), plus.center().y()), iface->child(1));
  // A change of size keeps the interfaces (and a screen reader's focus on them).
  widget.setFontSize(48);
  widget.resize(widget.sizeHint());
  EXPECT_EQ(iface->child(0), power);
  EXPECT_GT(iface->child(1)->rect().width(), plus.width());
  // A source that does not parse offers no nodes, and its text is read out as written.
  widget.setSource(QStringLiteral("\\qwertyuiop"));
  EXPECT_EQ(iface->childCount(), 0);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("\\qwertyuiop"));
}

}  // namespace
}  // namespace karvex
