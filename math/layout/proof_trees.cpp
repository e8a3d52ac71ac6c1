// Proof trees: every inference's conclusion centred under (or aligned with) its premises,
// inference lines between them, labels beside the lines.
//
// Inference chains can be arbitrarily long, so the trees are laid out without recursion:
// the inferences are flattened, each is laid out in its own coordinates once its premises
// are done, and every subtree only records its offset from its parent; absolute positions
// are summed top-down at the end.
#include <algorithm>
#include <variant>

#include "math/layout/diagram_geometry.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"

namespace karvex {

namespace {

// These are multiples of the style's em. kRuleGap is both the space above and below the rule zone
// and the step between the two lines of a double rule, so changing it moves both.
constexpr double kPadding = 0.4;
constexpr double kTreeGap = 1.4454;
constexpr double kRuleThickness = 0.04;
constexpr double kRuleGap = 0.2;
constexpr double kLabelGap = 0.3;

// The y axis points down: a box covers y - height to y + depth.
struct ProofBox {
  MathBox box;
  double x = 0;  // left edge
  double y = 0;  // baseline
};

struct ProofRuleLine {
  double x1 = 0, x2 = 0;
  double y = 0;  // top edge
  DiagramLine line = DiagramLine::solid;
  double thickness = 0;
};

using ProofPiece = std::variant<ProofBox, ProofRuleLine>;

// One inference laid out in coordinates whose y origin is its conclusion's baseline; its
// premises' trees sit at their offsets.
struct ProofTree {
  // Points into the syntax tree, which must stay alive and unchanged during the layout.
  const ProofInference* inference = nullptr;
  // Indices into the layout's list of trees; unlike pointers they stay valid while that list
  // grows.
  std::vector<int> premises;
  std::vector<ProofPiece> pieces;  // this inference's own pieces
  // The full extent with premises, rule and labels, which keeps neighbouring trees apart.
  double left = 0, right = 0;
  double conclusionHeight = 0, conclusionDepth = 0;
  // The conclusion alone with its padding. The rule of the inference below spans these edges, so a
  // premise's own labels or wide premises do not lengthen it.
  double paddedLeft = 0, paddedRight = 0;
  // The point on which a conclusion and its single premise line up.
  double anchor = 0;
  // Offset from the parent's coordinates (or the diagram's for a root).
  double dx = 0, dy = 0;
};

// Moves the recorded edges along with the offset, so that they can be compared in the parent's
// coordinates. The pieces keep their own coordinates and get the offset in assemble; moving them
// here too would count it twice.
void shiftProofTree(ProofTree& tree, double dx) {
  tree.dx += dx;
  tree.left += dx;
  tree.right += dx;
  tree.paddedLeft += dx;
  tree.paddedRight += dx;
  tree.anchor += dx;
}

// Side by side on one baseline: the first tree's left edge at 0, each next one kTreeGap em
// right of the previous one's right edge.
void placeSideBySide(std::vector<ProofTree>& trees, const std::vector<int>& order, double em) {
  for (std::size_t i = 0; i < order.size(); ++i) {
    ProofTree& tree = trees[order[i]];
    // Reads the previous tree's right edge after its shift, so the trees must be placed in order.
    // At an em of 1, a first tree 2.8 wide puts the second at 2.8 + 1.4454 = 4.2454.
    const double target = i == 0 ? 0 : trees[order[i - 1]].right + kTreeGap * em;
    shiftProofTree(tree, target - tree.left);
  }
}

// Serves for one run: flatten appends to the lists and the offsets accumulate, so a second run on
// the same object would add to the first.
class ProofTreeLayout {
 public:
  ProofTreeLayout(MathTypesetter& ts, const ProofTreeNode& node, const LayoutStyle& style)
      : ts_(ts), node_(node), style_(style), em_(styleEm(style)) {}

  MathBox run() {
    // The list of trees must be complete before any layout, since layoutInference holds references
    // into it. The post-order then guarantees that the edges and heights of the premises are known
    // when their conclusion needs them.
    flatten();
    for (int index : postOrder_)
      layoutInference(trees_[index]);
    placeSideBySide(trees_, roots_, em_);
    return assemble();
  }

 private:
  // Two walks with explicit stacks: the first numbers the inferences and links each to its parent,
  // the second derives the order of layout.
  void flatten() {
    std::vector<std::pair<const ProofInference*, int>> stack;  // (inference, parent)
    for (auto it = node_.roots.rbegin(); it != node_.roots.rend(); ++it)
      stack.emplace_back(&*it, -1);
    std::vector<int> preOrder;
    while (!stack.empty()) {
      const auto [inference, parent] = stack.back();
      stack.pop_back();
      const int index = static_cast<int>(trees_.size());
      trees_.push_back({});
      trees_.back().inference = inference;
      if (parent < 0) {
        roots_.push_back(index);
      } else {
        trees_[parent].premises.push_back(index);
      }
      preOrder.push_back(index);
      for (auto it = inference->premises.rbegin(); it != inference->premises.rend(); ++it)
        stack.emplace_back(&*it, index);
    }
    // Premises before their conclusion, left to right: the drawing order.
    std::vector<std::pair<int, bool>> walk;  // (tree, premises done)
    for (auto it = roots_.rbegin(); it != roots_.rend(); ++it)
      walk.emplace_back(*it, false);
    while (!walk.empty()) {
      const auto [index, done] = walk.back();
      walk.pop_back();
      if (done) {
        postOrder_.push_back(index);
        continue;
      }
      // Goes back under its premises with the flag set, so it is popped again only when they are
      // all done: conclusion 0 with premises 1 and 2 gives the order 1, 2, 0.
      walk.emplace_back(index, true);
      const std::vector<int>& premises = trees_[index].premises;
      for (auto it = premises.rbegin(); it != premises.rend(); ++it)
        walk.emplace_back(*it, false);
    }
  }

  MathBox rowOf(const NodePtr& node) {
    return node ? layoutNodeAsRow(ts_, *node, style_) : emptyBox();
  }

  void layoutInference(ProofTree& tree) {
    const ProofInference& inference = *tree.inference;
    MathBox conclusion = rowOf(inference.conclusion);
    double ownAnchor = conclusion.width / 2;
    if (inference.before) {
      const MathBox before = rowOf(inference.before);
      // The anchor becomes the seam between the two parts, so along a chain of single premises the
      // seams line up whatever the widths beside them.
      ownAnchor = before.width;
      conclusion = packHorizontal({before, conclusion});
    }
    const double pad = kPadding * em_;
    const double w = conclusion.width;
    tree.conclusionHeight = conclusion.height;
    tree.conclusionDepth = conclusion.depth;
    if (tree.premises.empty()) {
      tree.pieces.push_back(ProofBox{conclusion, 0, 0});
      // A leaf starts left of its own origin; placing it moves that edge. At an em of 1, a
      // conclusion 2 wide spans -0.4 to 2.4, and once placed first 0 to 2.8 with the conclusion at
      // 0.4.
      tree.left = tree.paddedLeft = -pad;
      tree.right = tree.paddedRight = w + pad;
      tree.anchor = ownAnchor;
      return;
    }
    // Must come before the edges below are read, because it moves the premises.
    placeSideBySide(trees_, tree.premises, em_);
    const ProofTree& first = trees_[tree.premises.front()];
    const ProofTree& last = trees_[tree.premises.back()];
    const double pl = first.paddedLeft;
    const double pr = last.paddedRight;
    // A single premise is matched anchor to anchor, several are centred under as a group: premise
    // edges 0 and 8 with a conclusion 4 wide give v = 4 - 2 = 2. The rule then covers the wider of
    // the premises' span and the padded conclusion.
    const double v = tree.premises.size() == 1 ? first.anchor - ownAnchor : (pl + pr) / 2 - w / 2;
    const double x1 = std::min(pl, v - pad);
    const double x2 = std::max(pr, v + w + pad);
    const double thickness = clampNonNegative(kRuleThickness * em_);
    const double gap = kRuleGap * em_;
    // The height kept between the two gaps. Without a rule, 0.1 em still remains there.
    const double zone = inference.rule == ProofRule::single    ? thickness
                        : inference.rule == ProofRule::double_ ? thickness + gap
                                                               : 0.1 * em_;
    // The premises share one baseline, so the one reaching furthest towards the rule decides the
    // distance for all: depths count when they stand above it, heights when they hang below.
    double premiseExtent = 0;
    for (int p : tree.premises) {
      premiseExtent = std::max(
          premiseExtent, node_.rootAtTop ? trees_[p].conclusionHeight : trees_[p].conclusionDepth);
    }
    double zoneTop = 0;
    double lift = 0;
    if (!node_.rootAtTop) {
      // At an em of 1, with premise depth 0.2, a single rule and conclusion height 0.7, the lift
      // is -(0.2 + 0.2 + 0.04 + 0.2 + 0.7) = -1.34 and the zone starts at -0.94, 0.2 below the
      // premises' lower edge at -1.14.
      lift = -(premiseExtent + gap + zone + gap + conclusion.height);
      zoneTop = -(conclusion.height + gap + zone);
    } else {
      zoneTop = conclusion.depth + gap;
      lift = conclusion.depth + gap + zone + gap + premiseExtent;
    }
    for (int p : tree.premises)
      trees_[p].dy += lift;
    tree.pieces.push_back(ProofBox{conclusion, v, 0});
    if (inference.rule != ProofRule::none) {
      tree.pieces.push_back(ProofRuleLine{x1, x2, zoneTop, inference.line, thickness});
      if (inference.rule == ProofRule::double_)
        tree.pieces.push_back(ProofRuleLine{x1, x2, zoneTop + gap, inference.line, thickness});
    }
    tree.left = std::min(0.0, x1);
    tree.right = std::max(last.right, x2);
    // Centres the label on the middle of the rule zone: with the middle at -0.92, height 0.7 and
    // depth 0.1 the baseline is -0.62, so the label runs from -1.32 to -0.52.
    const auto labelBaseline = [&](const MathBox& label) {
      return zoneTop + zone / 2 + (label.height - label.depth) / 2;
    };
    if (inference.rightLabel) {
      const MathBox label = rowOf(inference.rightLabel);
      const double x = x2 + kLabelGap * em_;
      tree.pieces.push_back(ProofBox{label, x, labelBaseline(label)});
      tree.right = std::max(tree.right, x + label.width);
    }
    if (inference.leftLabel) {
      const MathBox label = rowOf(inference.leftLabel);
      const double x = x1 - kLabelGap * em_ - label.width;
      tree.pieces.push_back(ProofBox{label, x, labelBaseline(label)});
      tree.left = std::min(tree.left, x);
    }
    tree.paddedLeft = v - pad;
    tree.paddedRight = v + w + pad;
    tree.anchor = v + ownAnchor;
  }

  struct Extent {
    double left = 0, right = 0, top = 0, bottom = 0;
  };

  void emitLine(const ProofRuleLine& line, double dx, double dy, std::vector<ItemPtr>& items,
                Extent& extent) {
    const double x1 = line.x1 + dx;
    const double x2 = line.x2 + dx;
    const double y = line.y + dy;
    // The extent grows before anything is drawn, so a line too short for its pattern still counts
    // in the size.
    extent.left = std::min(extent.left, x1);
    extent.right = std::max(extent.right, x2);
    extent.top = std::min(extent.top, y);
    extent.bottom = std::max(extent.bottom, y + line.thickness);
    if (line.line == DiagramLine::solid) {
      auto rect = std::make_shared<RectItem>();
      rect->x = x1;
      rect->y = y;
      rect->width = x2 - x1;
      rect->height = line.thickness;
      rect->color = style_.color;
      rect->source = source();
      items.push_back(std::move(rect));
      return;
    }
    const bool dashed = line.line == DiagramLine::dashed;
    const double start = x1 + (dashed ? 0.19915 : 0.16) * em_;
    // A dashed stroke is as thick as the line and runs along its middle. The other pattern's
    // stroke is 0.08 em thick, so it is placed half of that above the line's lower edge.
    const double at = dashed ? y + line.thickness / 2 : y + line.thickness - 0.04 * em_;
    if (!(start < x2))
      return;
    PathCommandList commands =
        dashed ? dashPolyline({{start, at}, {x2, at}}, 0.3983 * em_, 0.3983 * em_)
               : dashPolyline({{start, at}, {x2, at}}, 0.08 * em_, 0.32 * em_);
    if (commands.empty())
      return;
    auto path = std::make_shared<PathItem>();
    path->commands = std::make_shared<const std::vector<PathSegment>>(std::move(commands));
    path->strokeWidth = dashed ? line.thickness : 0.08 * em_;
    path->color = style_.color;
    path->source = source();
    items.push_back(std::move(path));
  }

  MathBox assemble() {
    // Absolute offsets, parents before premises.
    for (auto it = postOrder_.rbegin(); it != postOrder_.rend(); ++it) {
      const ProofTree& tree = trees_[*it];
      // Parents come first, so this tree's offset is already absolute and one addition makes each
      // premise's absolute as well. In the opposite order the offsets of outer trees would not
      // reach the inner ones.
      for (int p : tree.premises) {
        trees_[p].dx += tree.dx;
        trees_[p].dy += tree.dy;
      }
    }
    // Starting from the outer trees' edges keeps their side padding in the width, and starting at
    // the baseline keeps height and depth from going negative. Needs at least one root, which
    // layoutProofTree checks.
    Extent extent{trees_[roots_.front()].left, trees_[roots_.back()].right, 0, 0};
    std::vector<ItemPtr> items;
    for (int index : postOrder_) {
      const ProofTree& tree = trees_[index];
      for (const ProofPiece& piece : tree.pieces) {
        if (const auto* line = std::get_if<ProofRuleLine>(&piece)) {
          emitLine(*line, tree.dx, tree.dy, items, extent);
          continue;
        }
        const auto& box = std::get<ProofBox>(piece);
        const double x = box.x + tree.dx;
        const double y = box.y + tree.dy;
        // A box without items draws nothing but still takes part in the extent below.
        if (box.box.items) {
          const ItemList moved = translateItems(box.box, x, y);
          items.insert(items.end(), moved->begin(), moved->end());
        }
        extent.left = std::min(extent.left, x);
        extent.right = std::max(extent.right, x + box.box.width);
        extent.top = std::min(extent.top, y - box.box.height);
        extent.bottom = std::max(extent.bottom, y + box.box.depth);
      }
    }
    MathBox out;
    out.width = extent.right - extent.left;
    out.height = -extent.top;
    out.depth = extent.bottom;
    MathBox unshifted;
    unshifted.items = makeItemList(std::move(items));
    // Moves the leftmost edge to 0, for instance when a left label reaches past it, so that the
    // items start inside the box's width.
    out.items = unshifted.items ? translateItems(unshifted, -extent.left, 0) : nullptr;
    return annotateBox(out, style_.color);
  }

  // Made when the first rule line is drawn and then shared, so the lines carry the whole tree's
  // node as their source, not a single inference.
  const ItemSource& source() {
    if (!source_)
      source_ = sourceOfNode(ts_, node_);
    return *source_;
  }

  MathTypesetter& ts_;
  const ProofTreeNode& node_;
  LayoutStyle style_;
  double em_;
  std::vector<ProofTree> trees_;
  std::vector<int> roots_;
  std::vector<int> postOrder_;
  std::optional<ItemSource> source_;
};

}  // namespace

MathBox layoutProofTree(MathTypesetter& ts, const ProofTreeNode& node, const LayoutStyle& style) {
  if (node.roots.empty())
    return emptyBox();
  // The tree is set in uncramped text style whatever surrounds it, and its em is taken from that
  // style, so the paddings and gaps follow it too.
  const LayoutStyle text = copyLayoutStyle(style, {.style = MathStyle::text, .cramped = false});
  return ProofTreeLayout(ts, node, text).run();
}

}  // namespace karvex
