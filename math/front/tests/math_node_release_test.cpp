/*
 * Builds trees 100000 levels deep and checks that they can be destroyed and written out without
 * using stack space for each level. Chains are grown from the inside out, with the node made so
 * far becoming the child of the next one. Several tests have no result to compare: a recursive
 * release would crash the program, so reaching the end is the check. Another test makes sure that
 * a node with a second owner is left intact.
 */
#include <gtest/gtest.h>

#include "math/front/math_node_classes.h"
#include "math/front/tests/math_node_test_util.h"

namespace karvex {
namespace {

using test::make;
using test::row;
using test::sym;

constexpr int kDepth = 100000;

// A chain alternating through several kinds, kDepth levels deep.
NodePtr deepChain() {
  NodePtr node = sym(u"x");
  for (int i = 0; i < kDepth; ++i) {
    // Mixing the kinds makes the release pass from one class to another, through plain child
    // fields as well as rows of cells.
    switch (i % 4) {
      case 0:
        node = row({node});
        break;
      case 1:
        node = make<FracNode>([&](FracNode& n) {
          // The callback copies the old node before the assignment replaces it, so the chain never
          // loses its inner part.
          n.numerator = node;
          n.denominator = sym(u"y");
        });
        break;
      case 2:
        node = make<ArrayNode>([&](ArrayNode& n) {
          ArrayRow r;
          r.cells = {node};
          n.rows.push_back(std::move(r));
        });
        break;
      default:
        node = make<ScriptsNode>([&](ScriptsNode& n) { n.sup = node; });
        break;
    }
  }
  return node;
}

TEST(MathNodeRelease, DeepTreeIsReleasedWithoutRecursion) {
  NodePtr root = deepChain();
  root.reset();  // would overflow the stack if released recursively
  SUCCEED();
}

TEST(MathNodeRelease, DeepTreeDumpsIteratively) {
  NodePtr node = sym(u"x");
  for (int i = 0; i < kDepth; ++i) {
    node = make<LineNode>([&](LineNode& n) { n.body = node; });
  }
  const std::u16string text = node->toString();
  // Each level adds the 11 characters of "(underline " and one closing parenthesis, and the symbol
  // adds 25, which makes 1200025.
  EXPECT_EQ(text.size(), kDepth * std::u16string(u"(underline ").size() +
                             std::u16string(u"(sym text=\"x\" atom=\"ord\")").size() + kDepth);
  EXPECT_EQ(text.substr(0, 22), u"(underline (underline ");
}

TEST(MathNodeRelease, SharedChildSurvivesItsFirstParent) {
  const NodePtr child = sym(u"x");
  NodePtr first = row({child});
  const NodePtr second = make<LineNode>([&](LineNode& n) { n.body = child; });
  // The release of the row may drop only its own reference and must not empty a child that others
  // still hold.
  first.reset();
  EXPECT_EQ(second->toString(), u"(underline (sym text=\"x\" atom=\"ord\"))");
}

TEST(MathNodeRelease, DeepProofChainIsReleasedAndDumped) {
  ProofInference chain;
  chain.command = u"\\AxiomC";
  chain.conclusion = sym(u"A");
  for (int i = 0; i < kDepth; ++i) {
    ProofInference next;
    next.command = u"\\UnaryInfC";
    next.conclusion = sym(u"B");
    // Inferences are held by value, so the chain is moved, not copied, into the next one.
    next.premises.push_back(std::move(chain));
    chain = std::move(next);
  }
  auto tree = std::make_shared<ProofTreeNode>();
  tree->roots.push_back(std::move(chain));
  const auto children = tree->namedChildren();
  // Four places for each of the 100001 inferences, the axiom included.
  ASSERT_EQ(children.size(), 4u * (kDepth + 1));
  EXPECT_EQ(children[2].name, u"s0");  // the axiom, innermost, comes first
  EXPECT_EQ(children.back().name, u"s100000right");
  // The dump starts from the outermost inference, whereas namedChildren starts from the innermost.
  EXPECT_EQ(tree->toString().substr(0, 30), u"(prooftree (infer cmd=\"\\\\Unary");
  // Moving hands over the only reference; with a copy, the reset below would release nothing.
  NodePtr root = std::move(tree);
  root.reset();
}

TEST(MathNodeRelease, DeepProofChainOutsideATreeIsReleased) {
  ProofInference chain;
  for (int i = 0; i < kDepth; ++i) {
    ProofInference next;
    next.premises.push_back(std::move(chain));
    chain = std::move(next);
  }
  // The check itself comes after this line, when chain is destroyed at the end of the scope. No
  // tree node is involved, so ProofInference has to unwind its premises by itself.
  SUCCEED();
}

TEST(MathNodeRelease, NestedReleasesInsideADrainStayBounded) {
  // Trees whose nodes hold trees in records (cells, labels, separators, inferences).
  NodePtr node = sym(u"x");
  // Each turn hides the previous node inside a record and not in a direct child field: an arrow
  // label, a column separator or an inference.
  for (int i = 0; i < kDepth; ++i) {
    switch (i % 3) {
      case 0:
        node = make<TikzCdNode>([&](TikzCdNode& n) {
          TikzCdArrow arrow;
          TikzCdLabel label;
          label.node = node;
          arrow.labels.push_back(label);
          n.arrows.push_back(arrow);
        });
        break;
      case 1:
        node = make<MultiColumnNode>(
            [&](MultiColumnNode& n) { n.columns = {ColumnSeparatorSpec{row({node})}}; });
        break;
      default:
        node = make<ProofTreeNode>([&](ProofTreeNode& n) {
          ProofInference axiom;
          axiom.conclusion = node;
          n.roots.push_back(std::move(axiom));
        });
        break;
    }
  }
  // Destroying such a record releases the next node while the current release is still running,
  // and this must not add stack depth at each level.
  node.reset();
  SUCCEED();
}

}  // namespace
}  // namespace karvex
