/*
 * Presents a formula's node tree to Qt accessibility clients. MathFormulaAccessible is the root:
 * most of its tree queries first fetch the current node through own_ and pass its children to
 * MathAccessibleNodes. That class records each node's parent, creates interfaces on first request
 * and answers the navigation queries. MathNodeAccessible only forwards to it with its own node,
 * where null stands for the top level. Parents and interfaces are looked up by node address, so
 * the maps have to match the latest setNodes call.
 */
#include "math/render/math_accessibility.h"

namespace karvex {

namespace {

// One sub-formula: a static text with the node's label and rectangle.
class MathNodeAccessible : public QAccessibleInterface {
 public:
  MathNodeAccessible(MathAccessibleNodes& owner, MathSemanticsNodePtr node)
      : owner_(owner), node_(std::move(node)) {}

  bool isValid() const override { return true; }
  QObject* object() const override { return nullptr; }
  // Nodes have no window of their own; the answer comes from the interface above the top level, or
  // is null without one.
  QWindow* window() const override {
    QAccessibleInterface* root = owner_.rootParent();
    return root ? root->window() : nullptr;
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    return owner_.childAt(node_.get(), x, y);
  }
  QAccessibleInterface* parent() const override { return owner_.parentOf(node_.get()); }
  QAccessibleInterface* child(int index) const override { return owner_.child(node_.get(), index); }
  int childCount() const override { return owner_.childCount(node_.get()); }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return owner_.indexOfChild(node_.get(), child);
  }
  // Only the name is provided; every other kind of text is empty.
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? node_->label() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return owner_.screenRect(*node_); }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    return s;
  }

 private:
  // The owner must outlive this object, which holds because its destructor deletes the interfaces
  // it registered.
  MathAccessibleNodes& owner_;
  // Keeps the node alive as long as its interface, so the address used as key in interfaces_
  // cannot pass to a new node while the entry exists.
  MathSemanticsNodePtr node_;
};

}  // namespace

MathAccessibleNodes::MathAccessibleNodes(QAccessibleInterface* parent,
                                         std::function<QPointF()> screenOrigin)
    : parent_(parent), screenOrigin_(std::move(screenOrigin)) {}

// Qt's registry owns the interfaces, so they are released by id and not with delete.
MathAccessibleNodes::~MathAccessibleNodes() {
  for (const auto& [node, id] : interfaces_)
    QAccessible::deleteAccessibleInterface(id);
}

// Rebuilds the parent map, then drops the interfaces of nodes that are gone. Identity is the node
// object: an equal node at a new address gets a new interface.
void MathAccessibleNodes::setNodes(std::vector<MathSemanticsNodePtr> topLevel) {
  topLevel_ = std::move(topLevel);
  parents_.clear();
  std::vector<std::pair<const MathSemanticsNode*, const MathSemanticsNode*>> work;
  for (const auto& node : topLevel_)
    work.emplace_back(node.get(), nullptr);
  // An explicit stack replaces recursion; visiting order does not matter because only the map is
  // filled. A top-level A with child B gives A to null and B to A.
  while (!work.empty()) {
    const auto [node, parent] = work.back();
    work.pop_back();
    parents_[node] = parent;
    for (const auto& child : node->children())
      work.emplace_back(child.get(), node);
  }
  // Runs after parents_ is complete, since membership there decides what survives. The iterator
  // advances either by increment or by the result of erase.
  for (auto it = interfaces_.begin(); it != interfaces_.end();) {
    if (parents_.contains(it->first)) {
      ++it;
    } else {
      QAccessible::deleteAccessibleInterface(it->second);
      it = interfaces_.erase(it);
    }
  }
}

// The returned reference may point into topLevel_, so it must not be kept across setNodes.
const std::vector<MathSemanticsNodePtr>& MathAccessibleNodes::childrenOf(
    const MathSemanticsNode* node) const {
  return node ? node->children() : topLevel_;
}

int MathAccessibleNodes::childCount(const MathSemanticsNode* node) const {
  return static_cast<int>(childrenOf(node).size());
}

QAccessibleInterface* MathAccessibleNodes::child(const MathSemanticsNode* node, int index) {
  const auto& children = childrenOf(node);
  if (index < 0 || index >= static_cast<int>(children.size()))
    return nullptr;
  return interfaceFor(children[static_cast<std::size_t>(index)]);
}

// Creates no interface while searching: a child that was never requested has none, and the result
// is then -1.
int MathAccessibleNodes::indexOfChild(const MathSemanticsNode* node,
                                      const QAccessibleInterface* child) const {
  const auto& children = childrenOf(node);
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto it = interfaces_.find(children[i].get());
    if (it != interfaces_.end() && QAccessible::accessibleInterface(it->second) == child) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Tests direct children only, in list order, so the first one wins where rectangles overlap.
QAccessibleInterface* MathAccessibleNodes::childAt(const MathSemanticsNode* node, int x, int y) {
  const auto& children = childrenOf(node);
  for (const auto& child : children) {
    if (screenRect(*child).contains(x, y))
      return interfaceFor(child);
  }
  return nullptr;
}

// The parent map holds raw pointers, but interfaceFor needs the owning pointer, so the parent is
// searched for in its own parent's child list. For C under B under A, B is found among A's
// children. Top-level and unknown nodes yield parent_.
QAccessibleInterface* MathAccessibleNodes::parentOf(const MathSemanticsNode* node) {
  auto it = parents_.find(node);
  if (it == parents_.end() || it->second == nullptr)
    return parent_;
  const MathSemanticsNode* parent = it->second;
  auto grand = parents_.find(parent);
  const auto& siblings = childrenOf(grand == parents_.end() ? nullptr : grand->second);
  for (const auto& candidate : siblings) {
    if (candidate.get() == parent)
      return interfaceFor(candidate);
  }
  return parent_;
}

QRect MathAccessibleNodes::screenRect(const MathSemanticsNode& node) const {
  // The aligned rectangle is rounded outwards, so a span from 10.3 to 20.6 covers 10 to 21 and no
  // part of the node is cut off.
  return node.rect().translated(screenOrigin_()).toAlignedRect();
}

// The first request creates and registers the interface; later ones find it by id and return the
// same object.
QAccessibleInterface* MathAccessibleNodes::interfaceFor(const MathSemanticsNodePtr& node) {
  if (auto it = interfaces_.find(node.get()); it != interfaces_.end()) {
    return QAccessible::accessibleInterface(it->second);
  }
  auto* iface = new MathNodeAccessible(*this, node);
  interfaces_.emplace(node.get(), QAccessible::registerAccessibleInterface(iface));
  return iface;
}

MathFormulaAccessible::MathFormulaAccessible(QAccessibleInterface* parent,
                                             std::function<const MathSemanticsNode*()> own,
                                             std::function<QPointF()> screenOrigin,
                                             std::function<QRect()> screenRect)
    : parent_(parent),
      own_(std::move(own)),
      screenRect_(std::move(screenRect)),
      nodes_(this, std::move(screenOrigin)) {}

QWindow* MathFormulaAccessible::window() const {
  return parent_ ? parent_->window() : nullptr;
}

// Const because Qt's queries are const, which is why nodes_ is mutable. A null formula node sets
// an empty list, and that deletes all node interfaces.
const MathSemanticsNode* MathFormulaAccessible::refresh() const {
  const MathSemanticsNode* own = own_();
  nodes_.setNodes(own ? own->children() : std::vector<MathSemanticsNodePtr>{});
  return own;
}

QAccessibleInterface* MathFormulaAccessible::childAt(int x, int y) const {
  refresh();
  return nodes_.childAt(nullptr, x, y);
}

QAccessibleInterface* MathFormulaAccessible::child(int index) const {
  refresh();
  return nodes_.child(nullptr, index);
}

int MathFormulaAccessible::childCount() const {
  refresh();
  return nodes_.childCount(nullptr);
}

// Searches the nodes of the last refresh without fetching new ones, so the interface passed in is
// not deleted during the call.
int MathFormulaAccessible::indexOfChild(const QAccessibleInterface* child) const {
  return nodes_.indexOfChild(nullptr, child);
}

QString MathFormulaAccessible::text(QAccessible::Text t) const {
  const MathSemanticsNode* own = refresh();
  return t == QAccessible::Name && own ? own->label() : QString();
}

}  // namespace karvex
