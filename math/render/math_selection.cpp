/*
 * Turns a parsed and typeset formula into an ordered list of atoms with rectangles, and runs text
 * selection over it. A tree walk finds the atoms, and each typeset item is matched to one by
 * source span. Selection state is two edge indexes from 0 to the atom count, where edge k lies
 * before atom k. Events move these edges, and each move recomputes the geometry that listeners and
 * the registrar see. Copying maps the selected atoms back to a source span. The atoms are cached
 * in the render box, so the cache must be dropped when the parse or the layout changes.
 */
#include "math/render/math_selection.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "math/layout/node_cast.h"

namespace karvex {

namespace {

// An atom found in the tree before it is known whether any typeset item belongs to it. The
// ancestors run from the outermost container down to the atom itself, so the list has at least one
// entry.
struct AtomCandidate {
  NodePtr node;
  std::vector<NodePtr> ancestors;
};

// A part of a container: a row walked through, or another node; pointers into the tree.
struct Part {
  // When set, the walk opens this row and visits its items instead of the row itself, whether it
  // is braced or not.
  const RowNode* row = nullptr;
  const NodePtr* node = nullptr;
};

// Leaves the node pointer null: a NodePtr made from the RowPtr here would be a temporary, and its
// address would dangle after the call.
void addPart(const RowPtr& row, std::vector<Part>& parts) {
  if (row)
    parts.push_back({row.get(), nullptr});
}

// A node that is itself a row also gets its row pointer set, so a braced row standing directly as
// a script's base is opened without becoming an ancestor of its items.
void addPart(const NodePtr& node, std::vector<Part>& parts) {
  if (node)
    parts.push_back({nodeAs<RowNode>(node.get()), &node});
}

// Adds the parts in a fixed order per kind, which need not be source order: in x^2_1 the subscript
// 1 comes before the superscript 2. Callers that need source order must sort afterwards.
void appendParts(const MathNode& node, std::vector<Part>& parts) {
  if (const auto* lr = nodeAs<LeftRightNode>(&node)) {
    addPart(lr->body, parts);
  } else if (const auto* sqrt = nodeAs<SqrtNode>(&node)) {
    addPart(sqrt->index, parts);
    addPart(sqrt->body, parts);
  } else if (const auto* scripts = nodeAs<ScriptsNode>(&node)) {
    addPart(scripts->base, parts);
    addPart(scripts->sub, parts);
    addPart(scripts->sup, parts);
  } else if (const auto* frac = nodeAs<FracNode>(&node)) {
    addPart(frac->numerator, parts);
    addPart(frac->denominator, parts);
  }
}

// Tells whether the walk goes inside a node; anything else is an atom as a whole, even if it has
// children. An unbraced row gives false here, so the walk has to deal with such rows before
// asking.
bool isContainer(const MathNode& node) {
  if (const auto* row = nodeAs<RowNode>(&node))
    return row->braced;
  return nodeAs<LeftRightNode>(&node) || nodeAs<SqrtNode>(&node) || nodeAs<ScriptsNode>(&node) ||
         nodeAs<FracNode>(&node);
}

// Iterative walk, so deep formulas cannot exhaust the stack; onAtom(node, ancestors) for each
// atom in order, until it returns true. The containers passed are kept once each, linked to
// their parents; each atom's ancestors are listed when asked for. The walk holds pointers into
// the tree.
template <typename F>
void walkAtoms(const NodePtr& root, bool withAncestors, F&& onAtom) {
  struct Link {
    const NodePtr* node;
    std::ptrdiff_t parent;
  };
  struct Work {
    const NodePtr* node;
    std::ptrdiff_t parent;  // in links; -1 at the top
  };
  std::vector<Link> links;
  // Climbs the parent links from the given one to -1 and reverses the result. For the a in
  // \frac{a}{b} this gives the fraction, then a.
  const auto ancestorsOf = [&](std::ptrdiff_t link, const NodePtr& node) {
    std::vector<NodePtr> chain{node};
    for (; link >= 0; link = links[static_cast<std::size_t>(link)].parent)
      chain.push_back(*links[static_cast<std::size_t>(link)].node);
    std::reverse(chain.begin(), chain.end());
    return chain;
  };
  // The address of the caller's root pointer goes on the stack, so that pointer must live until
  // the walk returns.
  std::vector<Work> stack{{&root, -1}};
  std::vector<Part> parts;
  while (!stack.empty()) {
    // Copied, because the pop and later pushes would invalidate a reference into the stack. The
    // node reference below points into the tree and is not affected.
    const Work work = stack.back();
    stack.pop_back();
    const NodePtr& node = *work.node;
    if (!node)
      continue;
    const auto* row = nodeAs<RowNode>(node.get());
    // An unbraced row is transparent: its items inherit the row's own parent, so it is never
    // listed among the ancestors.
    if (row && !row->braced) {
      for (auto it = row->items.rbegin(); it != row->items.rend(); ++it)
        stack.push_back({&*it, work.parent});
      continue;
    }
    if (!isContainer(*node)) {
      auto ancestors = withAncestors ? ancestorsOf(work.parent, node) : std::vector<NodePtr>{};
      if (onAtom(node, std::move(ancestors)))
        return;  // asked to stop
      continue;
    }
    links.push_back({work.node, work.parent});
    // An index rather than a pointer, since the vector of links may reallocate as it grows.
    const auto self = static_cast<std::ptrdiff_t>(links.size() - 1);
    parts.clear();
    // A braced row counts as a container in its own right, so its items get it as their parent.
    if (row)
      parts.push_back({row, work.node});
    else
      appendParts(*node, parts);
    // Pushed in reverse so that they are walked in order.
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
      if (part->row) {
        for (auto it = part->row->items.rbegin(); it != part->row->items.rend(); ++it)
          stack.push_back({&*it, self});
      } else {
        stack.push_back({part->node, self});
      }
    }
  }
}

// An empty outer span holds only an empty span at the same place. A non-empty one also holds empty
// spans at its borders: 2 to 5 holds the empty span at 5.
bool spanContains(const SourceSpan& outer, const SourceSpan& inner) {
  if (outer.empty())
    return inner.empty() && inner.start == outer.start;
  return outer.start <= inner.start && inner.end <= outer.end;
}

// The nodes whose spans hold a span, found without looking at every node: the nodes sorted by
// where their spans start, with the greatest end among each prefix. Spans that hold a span
// start at or before it, and no node of a prefix whose greatest end falls short can.
class SpanHolders {
 public:
  // Keeps a reference to the vector of nodes, which must outlive this object and stay unchanged,
  // as the sorted indexes refer to it.
  explicit SpanHolders(const std::vector<const MathNode*>& nodes) : nodes_(nodes) {
    byStart_.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i)
      byStart_[i] = i;
    std::stable_sort(byStart_.begin(), byStart_.end(), [&](std::size_t a, std::size_t b) {
      return nodes[a]->span.start < nodes[b]->span.start;
    });
    maxEnd_.reserve(nodes.size());
    for (const std::size_t i : byStart_)
      maxEnd_.push_back(maxEnd_.empty() ? nodes[i]->span.end
                                        : std::max(maxEnd_.back(), nodes[i]->span.end));
  }

  // The holder first in the nodes' order (last when lastFirst); none when no node holds it.
  std::optional<std::size_t> holder(const SourceSpan& span, bool lastFirst) const {
    // The number of nodes that start at or before the span; only these can hold it.
    auto k = static_cast<std::size_t>(
        std::upper_bound(byStart_.begin(), byStart_.end(), span.start,
                         [&](int start, std::size_t i) { return start < nodes_[i]->span.start; }) -
        byStart_.begin());
    std::optional<std::size_t> found;
    // Goes backwards and stops once no earlier node reaches far enough. With spans 0-2, 1-9 and
    // 4-5 the greatest ends are 2, 9, 9. A search for 6-7 rejects 4-5, finds 1-9, and stops before
    // 0-2 because 2 is less than 7.
    while (k > 0 && maxEnd_[k - 1] >= span.end) {
      const std::size_t i = byStart_[--k];
      // The search goes on after a match, since the order by start may differ from the order of
      // the nodes, and it is the lowest or highest index in the latter that counts.
      if (spanContains(nodes_[i]->span, span) && (!found || (lastFirst ? i > *found : i < *found)))
        found = i;
    }
    return found;
  }

 private:
  const std::vector<const MathNode*>& nodes_;
  std::vector<std::size_t> byStart_;
  std::vector<int> maxEnd_;
};

// Each root-box item goes to the first node (from the last when lastFirst) whose span holds
// it; the union of each node's item bounds, none for a node without items.
std::vector<std::optional<MathRect>> itemRects(const std::vector<const MathNode*>& nodes,
                                               const TypesetResult& typeset, bool lastFirst) {
  std::vector<std::optional<MathRect>> rects(nodes.size());
  const SpanHolders holders(nodes);
  for (const ItemPtr& item : typeset.box.itemList()) {
    // An item counts for one node at most, even when several spans hold it; an item that no span
    // holds is dropped.
    const auto i = holders.holder(item->source.span, lastFirst);
    if (!i)
      continue;
    // An item without bounds still gives its node a default rectangle, so the node counts as
    // having items and is kept by the callers.
    if (const auto bounds = displayItemBounds(*item))
      rects[*i] = rects[*i] ? rects[*i]->united(*bounds) : *bounds;
    else if (!rects[*i])
      rects[*i] = MathRect{};
  }
  return rects;
}

}  // namespace

// Scales first and then shifts: a left edge of 0.5 with scale 20 and an origin at x 3 lands at 13.
QRectF atomRectToPixels(const MathRect& r, double s, QPointF o) {
  return QRectF(QPointF(r.left * s + o.x(), r.top * s + o.y()),
                QPointF(r.right * s + o.x(), r.bottom * s + o.y()));
}

// The position of an atom in the result is the index that the selection edges count, so a change
// to the order or the filtering here shifts every stored edge.
std::vector<MathNodeBox> collectSelectableAtoms(const MathParseResult& parse,
                                                const TypesetResult& typeset) {
  std::vector<AtomCandidate> candidates;
  walkAtoms(parse.root, true, [&](const NodePtr& node, std::vector<NodePtr> ancestors) {
    candidates.push_back({node, std::move(ancestors)});
    return false;
  });
  // Puts the atoms in source order, which the walk does not guarantee for scripts. Being stable,
  // it keeps walk order between atoms that start at the same place.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const AtomCandidate& a, const AtomCandidate& b) {
                     return a.node->span.start < b.node->span.start;
                   });
  std::vector<const MathNode*> nodes;
  for (const AtomCandidate& c : candidates)
    nodes.push_back(c.node.get());
  // When several atoms hold an item's span, the last one in source order gets it.
  const auto rects = itemRects(nodes, typeset, true);
  std::vector<MathNodeBox> atoms;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Atoms that own no typeset item are left out, so indexes into the result differ from indexes
    // into the candidates.
    if (rects[i])
      atoms.push_back({candidates[i].node, *rects[i], std::move(candidates[i].ancestors)});
  }
  return atoms;
}

// Answers whether collectSelectableAtoms would return anything, but without building ancestors or
// rectangles. The two must agree on what holds an item.
bool hasSelectableAtoms(const MathParseResult& parse, const TypesetResult& typeset) {
  const std::vector<ItemPtr>& items = typeset.box.itemList();
  if (items.empty())
    return false;
  // The first item mostly lies in an atom, mostly one of the first: the walk stops there,
  // before any sort.
  const SourceSpan& first = items.front()->source.span;
  std::vector<const MathNode*> nodes;
  bool holdsFirst = false;
  walkAtoms(parse.root, false, [&](const NodePtr& node, const std::vector<NodePtr>&) {
    nodes.push_back(node.get());
    holdsFirst = spanContains(node->span, first);
    return holdsFirst;
  });
  if (holdsFirst)
    return true;
  // Reaching this point means that the walk was not stopped, so the list holds every atom of the
  // tree and the search is complete.
  const SpanHolders holders(nodes);
  // Starts at the second item because the first has already been tested against each atom.
  return std::any_of(items.begin() + 1, items.end(), [&](const ItemPtr& item) {
    return holders.holder(item->source.span, true).has_value();
  });
}

// Gives the boxes of the outermost nodes: unbraced rows are opened at any depth, while braced rows
// and all other nodes stay whole. A braced root gives a single box. These are the same nodes that
// groupKey returns for atoms, which selectionRects relies on to look them up.
std::vector<MathNodeBox> topLevelBoxes(const MathParseResult& parse, const TypesetResult& typeset) {
  std::vector<NodePtr> nodes;
  if (parse.root && parse.root->braced) {
    nodes.push_back(parse.root);
  } else if (parse.root) {
    // Holds owning copies, filled in reverse so that the first item is popped first.
    std::vector<NodePtr> stack(parse.root->items.rbegin(), parse.root->items.rend());
    while (!stack.empty()) {
      NodePtr node = std::move(stack.back());
      stack.pop_back();
      const auto* row = nodeAs<RowNode>(node.get());
      if (row && !row->braced) {
        for (auto it = row->items.rbegin(); it != row->items.rend(); ++it)
          stack.push_back(*it);
      } else if (node) {
        nodes.push_back(std::move(node));
      }
    }
  }
  std::vector<const MathNode*> plain;
  for (const NodePtr& node : nodes)
    plain.push_back(node.get());
  // Unlike the atoms, an item held by several top-level nodes goes to the first of them.
  const auto rects = itemRects(plain, typeset, false);
  std::vector<MathNodeBox> boxes;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (rects[i])
      boxes.push_back({nodes[i], *rects[i], {}});
  }
  return boxes;
}

namespace {

// The outermost node around an atom, or the atom itself when it stands at the top level. Compared
// by address, so both sides must come from the same tree.
const MathNode* groupKey(const MathNodeBox& atom) {
  return atom.ancestors.empty() ? atom.node.get() : atom.ancestors.front().get();
}

}  // namespace

// Numbers the lines from 0 by comparing whole top-level groups, not single atoms. The b in
// \frac{a}{b} lies below a, but both belong to one group and so cannot start a new line.
std::vector<int> atomLineNumbers(const std::vector<MathNodeBox>& atoms, bool rightToLeft) {
  std::vector<int> lines(atoms.size(), 0);
  const MathNode* previousKey = nullptr;
  MathRect previous;
  MathRect current;
  int line = 0;
  bool haveGroup = false;
  bool havePrevious = false;
  std::vector<std::size_t> members;
  // Decides the line of the finished group and gives it to all its members. It can only run once
  // the group's union is complete, hence the extra call after the loop for the last group.
  const auto closeGroup = [&] {
    if (!haveGroup)
      return;
    if (havePrevious) {
      // A new line needs both a step back against the reading direction and a top at or below the
      // previous group's bottom. After a group with left 4 and bottom 1, one with left 0 and top
      // 1.2 starts a line; with top 0.5 it does not. The 0.01 absorbs rounding.
      const bool backwards =
          rightToLeft ? current.right > previous.right + 0.01 : current.left < previous.left - 0.01;
      if (backwards && current.top >= previous.bottom - 0.01)
        ++line;
    }
    for (std::size_t m : members)
      lines[m] = line;
    previous = current;
    havePrevious = true;
    members.clear();
  };
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    const MathNode* key = groupKey(atoms[i]);
    // Only neighbouring atoms with the same key are merged.
    if (haveGroup && key == previousKey) {
      current = current.united(atoms[i].rect);
      members.push_back(i);
      continue;
    }
    closeGroup();
    haveGroup = true;
    previousKey = key;
    current = atoms[i].rect;
    members.push_back(i);
  }
  closeGroup();
  return lines;
}

// Returns the first direct child whose span covers the target's, or null when there is none.
NodePtr childContaining(const MathNode& node, const MathNode& target) {
  for (const NodePtr& child : node.children()) {
    if (child->span.start <= target.span.start && child->span.end >= target.span.end)
      return child;
  }
  return nullptr;
}

// Expects 0 <= lo < hi <= the number of atoms. Widens the range where needed, so that the span
// does not cut through a structure of which only some parts are selected.
SourceSpan selectedSourceSpan(const std::vector<MathNodeBox>& atoms, int lo, int hi) {
  const MathNodeBox& first = atoms[static_cast<std::size_t>(lo)];
  const MathNodeBox& last = atoms[static_cast<std::size_t>(hi - 1)];
  const auto& a = first.ancestors;
  const auto& b = last.ancestors;
  if (a.empty() || b.empty())
    return mergeSourceSpans(first.node->span, last.node->span);
  // Finds the first level at which the two chains part, stopping at the end of the shorter one.
  // For a single atom the chains are equal, so j ends on the atom itself and the result is its own
  // span.
  std::size_t j = 0;
  while (j + 1 < a.size() && j + 1 < b.size() && a[j] == b[j])
    ++j;
  if (j > 0) {
    const MathNode& parent = *a[j - 1];
    // Ends in different children of the shared parent take the whole parent: from a to b in
    // \frac{a}{b} gives the entire fraction. Within one child, as from a to b in \frac{ab}{c},
    // only the nodes from a to b are taken.
    if (childContaining(parent, *a[j]) != childContaining(parent, *b[j]))
      return parent.span;
  }
  // With j at 0 these are top-level nodes, so a selection from inside a fraction to a later symbol
  // takes the whole fraction.
  return mergeSourceSpans(a[j]->span, b[j]->span);
}

// ---- The render box's selection ----

void MathRenderBox::forgetAtoms() {
  // Both caches derive from the same parse and layout, so they are dropped together. The selection
  // edges are kept and may then exceed the new number of atoms, which is why later uses limit
  // them.
  atoms_.reset();
  hasAtoms_.reset();
}

// Uses the collected atoms if they exist and otherwise the cheaper test, whose answer is cached,
// so that asking for content does not force a full collection.
bool MathRenderBox::hasSelectableContent() {
  if (atoms_)
    return !atoms_->empty();
  if (!hasAtoms_)
    hasAtoms_ = parseResult_ && hasSelectableAtoms(*parseResult_, typesetResult_);
  return *hasAtoms_;
}

// Collects on first use. The reference returned is good only until forgetAtoms is called.
const std::vector<MathNodeBox>& MathRenderBox::selectableAtoms() {
  if (!atoms_) {
    atoms_ = parseResult_ ? collectSelectableAtoms(*parseResult_, typesetResult_)
                          : std::vector<MathNodeBox>{};
  }
  return *atoms_;
}

// Ids count upwards and are not reused after a removal, so an old id cannot remove a newer
// listener.
int MathRenderBox::addGeometryListener(std::function<void()> listener) {
  const int id = nextListenerId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void MathRenderBox::removeGeometryListener(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

// Keeps the box registered exactly while it has content. The flag is set before the registrar is
// called, so a nested call sees the new state and does not register twice.
void MathRenderBox::checkSubscription() {
  if (!registrar_)
    return;
  if (geometry_.hasContent && !subscribed_) {
    subscribed_ = true;
    registrar_->addSelectable(*this);
  } else if (!geometry_.hasContent && subscribed_) {
    subscribed_ = false;
    registrar_->removeSelectable(*this);
  }
}

void MathRenderBox::setSelectionRegistrar(MathSelectionRegistrar* registrar) {
  if (registrar == registrar_)
    return;
  // The listener exists only while there is a registrar, and stays in place when one registrar
  // replaces another.
  if (!registrar_ && registrar) {
    subscriptionListener_ = addGeometryListener([this] { checkSubscription(); });
  } else if (!registrar && subscriptionListener_) {
    removeGeometryListener(*subscriptionListener_);
    subscriptionListener_.reset();
  }
  // The old registrar must be left before the pointer is replaced; with the flag cleared, the
  // final check can then register with the new one.
  if (registrar_ && subscribed_) {
    subscribed_ = false;
    registrar_->removeSelectable(*this);
  }
  registrar_ = registrar;
  checkSubscription();
}

// Equal geometry notifies nobody.
void MathRenderBox::setGeometry(MathSelectionGeometry geometry) {
  if (geometry == geometry_)
    return;
  geometry_ = std::move(geometry);
  // Iterates over a copy, since a listener may add or remove listeners. One removed during this
  // round is still called once more.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners)
    listener();
}

namespace {

// Places a handle at the bottom of the leading side of the atom at the index, or of the trailing
// side of the last atom when the index is at or past the end. Right-to-left swaps the sides. The
// index must not be negative.
QPointF handlePoint(const std::vector<MathNodeBox>& atoms, int index, double s, QPointF origin,
                    bool rtl, double boxHeight) {
  if (atoms.empty())
    return {0, boxHeight};
  const int n = static_cast<int>(atoms.size());
  if (index < n) {
    const QRectF r = atomRectToPixels(atoms[static_cast<std::size_t>(index)].rect, s, origin);
    return {rtl ? r.right() : r.left(), r.bottom()};
  }
  const QRectF r = atomRectToPixels(atoms.back().rect, s, origin);
  return {rtl ? r.left() : r.right(), r.bottom()};
}

// Gives one rectangle per line touched by the atoms from lo up to but not including hi.
std::vector<QRectF> selectionRects(const MathParseResult& parse, const TypesetResult& typeset,
                                   const std::vector<MathNodeBox>& atoms, int lo, int hi, double s,
                                   QPointF origin) {
  std::vector<QRectF> out;
  if (lo >= hi)
    return out;
  const SourceSpan span = selectedSourceSpan(atoms, lo, hi);
  std::vector<QRectF> covered;
  for (const ItemPtr& item : typeset.box.itemList()) {
    const SourceSpan& itemSpan = item->source.span;
    // Takes only items lying wholly in the selected span. This also brings in items that have no
    // atom of their own in the range, such as the bar of a wholly selected fraction.
    if (itemSpan.empty() || itemSpan.start < span.start || itemSpan.end > span.end)
      continue;
    if (const auto bounds = displayItemBounds(*item))
      covered.push_back(atomRectToPixels(*bounds, s, origin));
  }
  const std::vector<int> lines = atomLineNumbers(atoms, typeset.rightToLeft);
  std::unordered_map<const MathNode*, MathRect> tops;
  for (const MathNodeBox& top : topLevelBoxes(parse, typeset))
    tops.emplace(top.node.get(), top.rect);
  // Uses the box of the whole top-level node, so that a line's height does not depend on which
  // part of a fraction is selected. Falls back to the atom's own box.
  const auto keyRect = [&](const MathNodeBox& atom) {
    const auto top = tops.find(groupKey(atom));
    return atomRectToPixels(top != tops.end() ? top->second : atom.rect, s, origin);
  };
  // Each line's box and the selected atoms' union on it, in one pass over the atoms.
  const int firstLine = lines[static_cast<std::size_t>(lo)];
  const int lastLine = lines[static_cast<std::size_t>(hi - 1)];
  const auto lineCount = static_cast<std::size_t>(std::max(0, lastLine - firstLine + 1));
  std::vector<std::optional<QRectF>> lineBoxes(lineCount);
  std::vector<std::optional<QRectF>> selectedOnLine(lineCount);
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (lines[i] < firstLine || lines[i] > lastLine)
      continue;
    const auto line = static_cast<std::size_t>(lines[i] - firstLine);
    const QRectF key = keyRect(atoms[i]);
    // Every atom on the line counts here, selected or not, while the union below takes only the
    // selected ones.
    lineBoxes[line] = lineBoxes[line] ? lineBoxes[line]->united(key) : key;
    if (static_cast<int>(i) >= lo && static_cast<int>(i) < hi) {
      const QRectF own = atomRectToPixels(atoms[i].rect, s, origin);
      selectedOnLine[line] = selectedOnLine[line] ? selectedOnLine[line]->united(own) : own;
    }
  }
  // The covered items by their centres, for each line those whose centre lies on it.
  std::sort(covered.begin(), covered.end(),
            [](const QRectF& a, const QRectF& b) { return a.center().y() < b.center().y(); });
  for (std::size_t line = 0; line < lineCount; ++line) {
    std::optional<QRectF> selected = selectedOnLine[line];
    if (!selected)
      continue;
    // Present whenever the selected union is, since the loop above sets it for the same atom
    // first.
    const QRectF& lineBox = *lineBoxes[line];
    auto c =
        std::lower_bound(covered.begin(), covered.end(), lineBox.top(),
                         [](const QRectF& rect, double top) { return rect.center().y() < top; });
    for (; c != covered.end() && c->center().y() <= lineBox.bottom(); ++c)
      selected = selected->united(*c);
    // Width comes from the selection and height from the line: a selection from 10 to 25 on a line
    // from 0 to 30 gives a box from 10, 0 to 25, 30.
    out.push_back(QRectF(QPointF(selected->left(), lineBox.top()),
                         QPointF(selected->right(), lineBox.bottom())));
  }
  return out;
}

// Turns a point into an edge index from 0 to n, and reports whether the point lies before, within
// or after the content. With boxes from 0 to 10 and 10 to 20, x 12 is past the first centre, 5,
// but before the second, 15, and gives edge 1; x 17 gives edge 2, and x 25 gives edge 2 with next.
std::pair<int, MathSelectionResult> edgeIndexAt(const std::vector<QRectF>& rects, QPointF p,
                                                bool rtl) {
  const int n = static_cast<int>(rects.size());
  if (n == 0)
    return {0, MathSelectionResult::next};
  double top = rects[0].top();
  double bottom = rects[0].bottom();
  for (const QRectF& r : rects) {
    top = std::min(top, r.top());
    bottom = std::max(bottom, r.bottom());
  }
  if (p.y() < top)
    return {0, MathSelectionResult::previous};
  if (p.y() > bottom)
    return {n, MathSelectionResult::next};
  std::vector<int> candidates;
  for (int i = 0; i < n; ++i)
    if (rects[static_cast<std::size_t>(i)].top() <= p.y() &&
        p.y() <= rects[static_cast<std::size_t>(i)].bottom())
      candidates.push_back(i);
  // Between the top and the bottom but level with no atom, as in a gap between lines, the atom
  // with the nearest vertical centre is used.
  if (candidates.empty()) {
    int best = 0;
    double bestDistance = std::abs(rects[0].center().y() - p.y());
    for (int i = 1; i < n; ++i) {
      const double d = std::abs(rects[static_cast<std::size_t>(i)].center().y() - p.y());
      if (d < bestDistance) {
        best = i;
        bestDistance = d;
      }
    }
    candidates.push_back(best);
  }
  for (int i : candidates) {
    const QRectF& r = rects[static_cast<std::size_t>(i)];
    const double cx = r.center().x();
    if (rtl ? p.x() > cx : p.x() < cx) {
      const bool outside = rtl ? p.x() > rects[0].right() : p.x() < rects[0].left();
      // Only the first atom can report previous; left of a later line's start the edge stays in
      // this formula.
      if (i == 0 && outside)
        return {0, MathSelectionResult::previous};
      return {i, MathSelectionResult::end};
    }
  }
  // The point is past the centres of all atoms at this height, so the edge goes after the last of
  // them. That may just be the end of a line, so next is reported only for the final atom.
  const int k = candidates.back();
  const QRectF& last = rects[static_cast<std::size_t>(k)];
  const bool beyond = rtl ? p.x() < last.left() : p.x() > last.right();
  if (k + 1 == n && beyond)
    return {k + 1, MathSelectionResult::next};
  return {k + 1, MathSelectionResult::end};
}

}  // namespace

// Rebuilds everything from the two edges. Unless both are set, only the content flag is filled in,
// which still keeps the registration up to date.
void MathRenderBox::updateSelectionGeometry() {
  MathSelectionGeometry geometry;
  geometry.hasContent = hasSelectableContent();
  if (start_ && end_) {
    // The atoms are collected on the first selection.
    const std::vector<MathNodeBox>& atoms = selectableAtoms();
    const int n = static_cast<int>(atoms.size());
    const int a = *start_;
    const int b = *end_;
    const double s = fontSize_;
    const QPointF origin = formulaOrigin();
    const bool rtl = typesetResult_.rightToLeft;
    // The edges may be in either order and, after a new parse, beyond the end, so they are sorted
    // and the upper one is limited to n. If the lower one is beyond it too, no rectangles result.
    if (parseResult_ && n > 0)
      geometry.rects = selectionRects(*parseResult_, typesetResult_, atoms, std::min(a, b),
                                      std::min(std::max(a, b), n), s, origin);
    const double lineHeight = 0.9 * (formulaAscent() + formulaDescent());
    // When the end lies before the start, the handles swap kinds, so that the left handle stays on
    // the earlier edge. Equal edges count as forward.
    const bool forward = b >= a;
    geometry.startPoint =
        MathSelectionPoint{handlePoint(atoms, a, s, origin, rtl, size_.height()), lineHeight,
                           forward ? MathHandleKind::left : MathHandleKind::right};
    geometry.endPoint =
        MathSelectionPoint{handlePoint(atoms, b, s, origin, rtl, size_.height()), lineHeight,
                           forward ? MathHandleKind::right : MathHandleKind::left};
    geometry.status = a == b ? MathSelectionStatus::collapsed : MathSelectionStatus::uncollapsed;
    setGeometry(std::move(geometry));
    requestPaint();
    return;
  }
  setGeometry(std::move(geometry));
}

void MathRenderBox::clearSelection() {
  start_.reset();
  end_.reset();
  // Before layout there is no geometry to recompute, so only the edges are dropped.
  if (laidOut_)
    updateSelectionGeometry();
}

// Maps the atoms with the same scale and origin as the highlight, so the point must be in this
// box's coordinates.
std::pair<int, MathSelectionResult> MathRenderBox::selectionEdgeAt(QPointF local) {
  std::vector<QRectF> rects;
  rects.reserve(selectableAtoms().size());
  for (const MathNodeBox& atom : selectableAtoms())
    rects.push_back(atomRectToPixels(atom.rect, fontSize_, formulaOrigin()));
  return edgeIndexAt(rects, local, typesetResult_.rightToLeft);
}

// Limits both indexes to the valid edges but keeps their order, so a start greater than the end
// makes a backward selection.
void MathRenderBox::setSelectionIndexes(int start, int end) {
  const int n = static_cast<int>(selectableAtoms().size());
  start_ = std::clamp(start, 0, n);
  end_ = std::clamp(end, 0, n);
  updateSelectionGeometry();
}

MathSelectionResult MathRenderBox::handleSelectionEvent(const MathSelectionEvent& event) {
  const int n = static_cast<int>(selectableAtoms().size());
  const auto local = [&](QPointF global) {
    return globalToLocal_ ? globalToLocal_(global) : global;
  };
  switch (event.type) {
    case MathSelectionEventType::startEdgeUpdate:
    case MathSelectionEventType::endEdgeUpdate: {
      const auto [index, result] = selectionEdgeAt(local(event.globalPosition));
      if (event.type == MathSelectionEventType::startEdgeUpdate) {
        start_ = index;
        // The first edge to arrive also sets the missing one, giving a collapsed selection that
        // the next update can stretch.
        if (!end_)
          end_ = index;
      } else {
        end_ = index;
        if (!start_)
          start_ = index;
      }
      updateSelectionGeometry();
      return result;
    }
    case MathSelectionEventType::selectWord:
    case MathSelectionEventType::selectParagraph: {
      const QPointF p = local(event.globalPosition);
      // A word or paragraph selection inside the box takes the whole formula. The right and bottom
      // borders count as outside.
      if (p.x() >= 0 && p.y() >= 0 && p.x() < size_.width() && p.y() < size_.height()) {
        start_ = 0;
        end_ = n;
        updateSelectionGeometry();
        return MathSelectionResult::end;
      }
      // A point left of or above the box gives previous, even when it is also beyond the opposite
      // side on the other axis.
      return p.x() >= 0 && p.y() >= 0 ? MathSelectionResult::next : MathSelectionResult::previous;
    }
    case MathSelectionEventType::selectAll:
      start_ = 0;
      end_ = n;
      updateSelectionGeometry();
      return MathSelectionResult::none;
    case MathSelectionEventType::clear:
      clearSelection();
      return MathSelectionResult::none;
    case MathSelectionEventType::granularlyExtend: {
      const bool forward = event.direction == MathSelectionDirection::forward ||
                           event.direction == MathSelectionDirection::nextLine;
      // References to the members themselves, so the assignments below change the selection.
      std::optional<int>& moved = event.isEnd ? end_ : start_;
      std::optional<int>& other = event.isEnd ? start_ : end_;
      // An unset edge starts at the side from which the movement enters: 0 going forward, n going
      // back.
      int p = moved ? *moved : (forward ? 0 : n);
      p += forward ? 1 : -1;
      // Judged before the clamp, which would hide the overrun: with 3 atoms and the edge at 3, a
      // forward step gives 4, so next is reported and the edge stays at 3.
      const MathSelectionResult result = p > n   ? MathSelectionResult::next
                                         : p < 0 ? MathSelectionResult::previous
                                                 : MathSelectionResult::end;
      moved = std::clamp(p, 0, n);
      if (!other)
        other = moved;
      updateSelectionGeometry();
      return result;
    }
    case MathSelectionEventType::directionallyExtend: {
      const bool forward = event.direction == MathSelectionDirection::forward ||
                           event.direction == MathSelectionDirection::nextLine;
      std::optional<int>& moved = event.isEnd ? end_ : start_;
      std::optional<int>& other = event.isEnd ? start_ : end_;
      // Goes straight to the far edge and always reports that the movement continues past the
      // formula.
      moved = forward ? n : 0;
      if (!other)
        other = moved;
      updateSelectionGeometry();
      return forward ? MathSelectionResult::next : MathSelectionResult::previous;
    }
    case MathSelectionEventType::other:
      break;
  }
  return MathSelectionResult::none;
}

// Gives nothing for a missing, collapsed or empty selection.
std::optional<std::u16string> MathRenderBox::selectedContent() {
  const std::vector<MathNodeBox>& atoms = selectableAtoms();
  if (!start_ || !end_ || *start_ == *end_ || atoms.empty() || !parseResult_)
    return std::nullopt;
  const int n = static_cast<int>(atoms.size());
  const int lo = std::min(*start_, *end_);
  const int hi = std::min(std::max(*start_, *end_), n);
  if (lo >= hi)
    return std::nullopt;
  const MathSource& source = parseResult_->source;
  const bool whole = lo == 0 && hi == n;
  std::u16string tex;
  // A full selection copies the given text as it stands, including anything that the atoms' spans
  // do not cover.
  if (whole) {
    tex = source.givenText;
  } else {
    // Node spans refer to the parsed text, so they are converted before being used to cut the
    // given text.
    const SourceSpan span = toOriginalSpan(source, selectedSourceSpan(atoms, lo, hi));
    const int size = static_cast<int>(source.givenText.size());
    // Limits both ends to the text, with the end not before the start, so that substr cannot throw
    // or get a negative length.
    const int from = std::clamp(span.start, 0, size);
    const int to = std::clamp(span.end, from, size);
    tex = source.givenText.substr(static_cast<std::size_t>(from),
                                  static_cast<std::size_t>(to - from));
  }
  return copyFormat_.encode ? copyFormat_.encode(tex, whole) : tex;
}

}  // namespace karvex
