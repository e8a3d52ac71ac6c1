#include <gtest/gtest.h>

#include <algorithm>

#include "layout_test_support.h"
#include "math/layout/leaf_layouts.h"

namespace karvex {
namespace {

using namespace karvex::testing;

// Conclusions are rules, so every size is exact: \rule{w em}{h em}.
std::u16string rule(double w, double h) {
  const auto num = [](double v) {
    std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
  };
  return u"\\rule{" + num(w) + u"em}{" + num(h) + u"em}";
}

std::u16string tree(const std::u16string& body) {
  return u"\\begin{prooftree}" + body + u"\\end{prooftree}";
}

// The filled rectangles of a box, in item order (rules and solid inference lines alike).
std::vector<std::shared_ptr<const RectItem>> proofRects(const MathBox& box) {
  return itemsOf<RectItem>(box, ItemKind::rect);
}
// An inference line is the only rectangle 0.04 em high in these trees.
std::vector<std::shared_ptr<const RectItem>> ruleLines(const MathBox& box) {
  auto all = proofRects(box);
  std::erase_if(all, [](const auto& r) { return std::abs(r->height - 0.04) > 1e-12; });
  return all;
}
std::shared_ptr<const RectItem> rectOfWidth(const MathBox& box, double w) {
  for (const auto& r : proofRects(box)) {
    if (std::abs(r->width - w) < 1e-9)
      return r;
  }
  ADD_FAILURE() << "no rectangle " << w << " wide";
  return std::make_shared<RectItem>();
}

TEST(ProofTrees, AxiomsAndInferences) {
  {
    LayoutRun run(tree(u""));
    EXPECT_EQ(run.box().width, 0);
    EXPECT_EQ(run.box().itemCount(), 0u);
  }
  {
    // A lone axiom: 0.4 em padding on either side, the rule's height.
    LayoutRun run(tree(u"\\AxiomC{" + rule(1, 0.5) + u"}"));
    EXPECT_NEAR(run.box().width, 1.8, 1e-9);
    EXPECT_NEAR(run.box().height, 0.5, 1e-9);
    EXPECT_NEAR(run.box().depth, 0, 1e-9);
    EXPECT_NEAR(rectOfWidth(run.box(), 1)->x, 0.4, 1e-9);
  }
  {
    // Two trees left on the stack stand 1.4454 em apart on one baseline.
    LayoutRun run(tree(u"\\AxiomC{" + rule(1, 0.5) + u"}\\AxiomC{" + rule(2, 0.3) + u"}"));
    EXPECT_NEAR(run.box().width, 1.8 + 1.4454 + 2.8, 1e-9);
    const auto second = rectOfWidth(run.box(), 2);
    EXPECT_NEAR(second->x, 1.8 + 1.4454 + 0.4, 1e-9);
    EXPECT_NEAR(second->y + second->height, rectOfWidth(run.box(), 1)->y + 0.5, 1e-9);
  }
  {
    // A over B: centres aligned, 0.2 em on either side of a 0.04 em line spanning the wider
    // conclusion plus 0.4 em each side; the root's baseline is the box's.
    LayoutRun run(tree(u"\\AxiomC{" + rule(1, 0.5) + u"}\\UnaryInfC{" + rule(2, 0.5) + u"}"));
    const MathBox& box = run.box();
    const auto a = rectOfWidth(box, 1);
    const auto b = rectOfWidth(box, 2);
    ASSERT_EQ(ruleLines(box).size(), 1u);
    const auto line = ruleLines(box)[0];
    EXPECT_NEAR(a->x + 0.5, b->x + 1, 1e-9);
    EXPECT_NEAR(line->width, 2.8, 1e-9);
    EXPECT_NEAR(line->x, b->x - 0.4, 1e-9);
    EXPECT_NEAR(line->y - (a->y + a->height), 0.2, 1e-9);
    EXPECT_NEAR(b->y - (line->y + line->height), 0.2, 1e-9);
    EXPECT_NEAR(box.height, 0.5 + 0.2 + 0.04 + 0.2 + 0.5, 1e-9);
    EXPECT_NEAR(box.depth, 0, 1e-9);
    EXPECT_NEAR(b->y, -0.5, 1e-9);
  }
}

TEST(ProofTrees, BinaryInferenceCentresUnderThePaddedConclusions) {
  // The right premise's tree is wide above (a 4 em axiom) and narrow at its conclusion.
  LayoutRun run(tree(u"\\AxiomC{" + rule(1, 0.5) + u"}\\AxiomC{" + rule(4, 0.5) + u"}\\UnaryInfC{" +
                     rule(1.5, 0.5) + u"}\\BinaryInfC{" + rule(0.5, 0.5) + u"}"));
  const MathBox& box = run.box();
  const auto left = rectOfWidth(box, 1);
  const auto right = rectOfWidth(box, 1.5);
  const auto root = rectOfWidth(box, 0.5);
  const double span = (left->x - 0.4 + right->x + 1.5 + 0.4) / 2;
  EXPECT_NEAR(root->x + 0.25, span, 1e-9);
  // Not the middle of the whole premise trees.
  EXPECT_GT(std::abs(root->x + 0.25 - box.width / 2), 0.1);
  // Premise conclusions share a baseline.
  EXPECT_NEAR(left->y, right->y, 1e-9);
}

TEST(ProofTrees, CenterMarksLineUp) {
  // \fCenter splits a conclusion; the marks of premise and conclusion lie on one vertical.
  LayoutRun run(tree(u"\\Axiom$" + rule(1, 1) + u"\\fCenter" + rule(2, 1) + u"$\\UnaryInf$" +
                     rule(3, 1) + u"\\fCenter" + rule(0.5, 1) + u"$"));
  const MathBox& box = run.box();
  EXPECT_NEAR(rectOfWidth(box, 1)->x + 1, rectOfWidth(box, 3)->x + 3, 1e-9);
  EXPECT_NEAR(rectOfWidth(box, 2)->x, rectOfWidth(box, 0.5)->x, 1e-9);
}

TEST(ProofTrees, RuleKinds) {
  const std::u16string a = u"\\AxiomC{" + rule(1, 0.5) + u"}";
  const std::u16string b = u"\\UnaryInfC{" + rule(2, 0.5) + u"}";
  {
    LayoutRun run(tree(a + u"\\doubleLine" + b));
    const auto two = ruleLines(run.box());
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NEAR(two[1]->y - two[0]->y, 0.2, 1e-9);
    EXPECT_NEAR(run.box().height, 1.0 + 0.2 + 0.24 + 0.2, 1e-9);
  }
  {
    // No line, but its 0.1 em and both gaps stay.
    LayoutRun run(tree(a + u"\\noLine" + b));
    EXPECT_TRUE(ruleLines(run.box()).empty());
    EXPECT_NEAR(rectOfWidth(run.box(), 2)->y - (rectOfWidth(run.box(), 1)->y + 0.5), 0.5, 1e-9);
  }
  const struct {
    const char16_t* command;
    double start, stroke;
  } dashes[] = {{u"\\dashedLine", 0.19915, 0.04}, {u"\\dottedLine", 0.16, 0.08}};
  for (const auto& d : dashes) {
    LayoutRun run(tree(a + d.command + b));
    EXPECT_TRUE(ruleLines(run.box()).empty());
    const auto paths = itemsOf<PathItem>(run.box(), ItemKind::path);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_NEAR(*paths[0]->strokeWidth, d.stroke, 1e-12);
    EXPECT_FALSE(paths[0]->fill);
    const auto& segments = paths[0]->segments();
    const double lineLeft = rectOfWidth(run.box(), 2)->x - 0.4;
    EXPECT_NEAR(std::get<PathMoveTo>(segments.front()).x, lineLeft + d.start, 1e-9);
    EXPECT_LE(std::get<PathLineTo>(segments.back()).x, lineLeft + 2.8 + 1e-9);
  }
  {
    // Root at top: the conclusion's baseline stays the box's, the premise hangs below.
    LayoutRun run(tree(a + b + u"\\rootAtTop"));
    EXPECT_NEAR(run.box().height, 0.5, 1e-9);
    EXPECT_NEAR(run.box().depth, 0.2 + 0.04 + 0.2 + 0.5, 1e-9);
    EXPECT_GT(rectOfWidth(run.box(), 1)->y, rectOfWidth(run.box(), 2)->y);
  }
}

TEST(ProofTrees, Labels) {
  LayoutRun run(tree(u"\\AxiomC{" + rule(1, 0.5) + u"}\\RightLabel{" + rule(0.3, 0.2) +
                     u"}\\LeftLabel{" + rule(0.7, 0.1) + u"}\\UnaryInfC{" + rule(2, 0.5) + u"}"));
  const MathBox& box = run.box();
  const auto line = ruleLines(box)[0];
  const auto right = rectOfWidth(box, 0.3);
  const auto left = rectOfWidth(box, 0.7);
  EXPECT_NEAR(right->x, line->x + line->width + 0.3, 1e-9);
  EXPECT_NEAR(left->x + 0.7, line->x - 0.3, 1e-9);
  // Centred on the middle of the line.
  const double middle = line->y + 0.02;
  EXPECT_NEAR(right->y + 0.1, middle, 1e-9);
  EXPECT_NEAR(left->y + 0.05, middle, 1e-9);
  EXPECT_NEAR(box.width, 0.7 + 0.3 + 2.8 + 0.3 + 0.3, 1e-9);
}

// Hand-built trees: a label on an axiom, and a chain far deeper than the parser allows.
std::shared_ptr<RuleNode> ruleNode(double w, double h) {
  auto r = node<RuleNode>();
  r->width = {w, LengthUnit::em};
  r->height = {h, LengthUnit::em};
  return r;
}

TEST(ProofTrees, HandBuiltTrees) {
  {
    auto proof = node<ProofTreeNode>();
    ProofInference axiom;
    axiom.conclusion = ruleNode(1, 0.5);
    auto label = node<TextGroupNode>();
    label->body = row({ruleNode(5, 1)});
    axiom.rightLabel = label;
    proof->roots.push_back(std::move(axiom));
    LayoutRun run(LayoutRun::tree({proof}));
    EXPECT_NEAR(run.box().width, 1.8, 1e-9);
    EXPECT_EQ(proofRects(run.box()).size(), 1u);
  }
  {
    constexpr int kDepth = 10000;
    auto proof = node<ProofTreeNode>();
    ProofInference chain;
    chain.conclusion = ruleNode(1, 0.1);
    for (int i = 0; i < kDepth; ++i) {
      ProofInference next;
      next.conclusion = ruleNode(1, 0.1);
      next.premises.push_back(std::move(chain));
      chain = std::move(next);
    }
    proof->roots.push_back(std::move(chain));
    LayoutRun run(LayoutRun::tree({proof}));
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, 1.8, 1e-9);
    EXPECT_NEAR(box.height, (kDepth + 1) * 0.1 + kDepth * 0.44, 1e-6);
    EXPECT_EQ(proofRects(box).size(), 2u * kDepth + 1);
  }
}

}  // namespace
}  // namespace karvex
