// The accessibility nodes of formulas as Qt accessible interfaces: one interface per node,
// kept per node object so that a screen reader's focus stays on a sub-formula across
// rebuilds.
#pragma once

#include <QAccessible>
#include <QAccessibleInterface>
#include <QPointF>
#include <functional>
#include <map>
#include <vector>

#include "math/render/math_semantics.h"

namespace karvex {

class MathAccessibleNodes {
 public:
  // `parent` is the interface the top-level nodes belong to; `screenOrigin` gives the render
  // box's top left corner in screen coordinates.
  MathAccessibleNodes(QAccessibleInterface* parent, std::function<QPointF()> screenOrigin);
  ~MathAccessibleNodes();
  MathAccessibleNodes(const MathAccessibleNodes&) = delete;
  MathAccessibleNodes& operator=(const MathAccessibleNodes&) = delete;

  // The top-level nodes of the latest assembly. Interfaces of nodes that are no longer in the
  // tree are deleted; the others stay.
  void setNodes(std::vector<MathSemanticsNodePtr> topLevel);

  // Children of a node, or of the top level for null.
  int childCount(const MathSemanticsNode* node) const;
  QAccessibleInterface* child(const MathSemanticsNode* node, int index);
  int indexOfChild(const MathSemanticsNode* node, const QAccessibleInterface* child) const;
  QAccessibleInterface* childAt(const MathSemanticsNode* node, int x, int y);

  QAccessibleInterface* parentOf(const MathSemanticsNode* node);
  QAccessibleInterface* rootParent() const { return parent_; }
  QRect screenRect(const MathSemanticsNode& node) const;

 private:
  const std::vector<MathSemanticsNodePtr>& childrenOf(const MathSemanticsNode* node) const;
  QAccessibleInterface* interfaceFor(const MathSemanticsNodePtr& node);

  QAccessibleInterface* parent_;
  std::function<QPointF()> screenOrigin_;
  std::vector<MathSemanticsNodePtr> topLevel_;
  std::map<const MathSemanticsNode*, const MathSemanticsNode*> parents_;
  std::map<const MathSemanticsNode*, QAccessible::Id> interfaces_;
};

// The interface of one formula inside a host's tree (the content view): its label is the
// spoken text of the formula, its children the formula's nodes.
class MathFormulaAccessible : public QAccessibleInterface {
 public:
  // `own` assembles the formula's node when it changed and returns it (null while the
  // formula has none); `screenRect` gives its rectangle on screen.
  MathFormulaAccessible(QAccessibleInterface* parent, std::function<const MathSemanticsNode*()> own,
                        std::function<QPointF()> screenOrigin, std::function<QRect()> screenRect);

  MathAccessibleNodes& nodes() { return nodes_; }

  bool isValid() const override { return true; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override;
  QAccessibleInterface* parent() const override { return parent_; }
  QAccessibleInterface* child(int index) const override;
  int childCount() const override;
  int indexOfChild(const QAccessibleInterface* child) const override;
  QString text(QAccessible::Text t) const override;
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return screenRect_(); }
  QAccessible::Role role() const override { return QAccessible::Equation; }
  QAccessible::State state() const override { return {}; }

 private:
  const MathSemanticsNode* refresh() const;

  QAccessibleInterface* parent_;
  std::function<const MathSemanticsNode*()> own_;
  std::function<QRect()> screenRect_;
  mutable MathAccessibleNodes nodes_;
};

}  // namespace karvex
