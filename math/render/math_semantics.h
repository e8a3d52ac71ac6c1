// The accessibility description of a formula: the box's own node with the spoken text of the
// whole formula, and child nodes for its sub-formulas with their screen rectangles and their
// own spoken labels. Nodes are plain objects; math_accessibility.h offers them to Qt.
#pragma once

#include <QRectF>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "math/front/source_span.h"
#include "math/render/output/semantics_entries.h"

namespace karvex {

struct MathSemanticsConfiguration {
  bool isSemanticBoundary = false;
  bool explicitChildNodes = false;
  bool hasInformation = false;
  std::optional<QString> label;
  Qt::LayoutDirection textDirection = Qt::LeftToRight;
};

// Sets the label and marks the configuration as carrying information.
void setSemanticsLabel(MathSemanticsConfiguration& configuration, const QString& text);

class MathSemanticsNode;
using MathSemanticsNodePtr = std::shared_ptr<MathSemanticsNode>;

// One node of the accessibility tree: a rectangle in box pixels, a configuration and
// children. The same object stands for the same sub-formula across assemblies.
class MathSemanticsNode {
 public:
  const QRectF& rect() const { return rect_; }
  void setRect(const QRectF& rect) { rect_ = rect; }
  const MathSemanticsConfiguration& configuration() const { return configuration_; }
  const std::vector<MathSemanticsNodePtr>& children() const { return children_; }
  QString label() const { return configuration_.label.value_or(QString()); }
  void update(MathSemanticsConfiguration configuration, std::vector<MathSemanticsNodePtr> children);

 private:
  QRectF rect_;
  MathSemanticsConfiguration configuration_;
  std::vector<MathSemanticsNodePtr> children_;
};

// The semantics state a render box keeps.
struct MathSemanticsCache {
  std::optional<std::u16string> spokenLabel;
  std::optional<std::vector<MathSemanticsEntry>> entries;
  std::map<std::u16string, std::u16string> sliceLabels;
  std::map<std::tuple<int, int, int>, int> occurrences;
  std::map<std::tuple<int, int, int, int>, MathSemanticsNodePtr> nodes;
};

class MathRenderBox;

// A host's node for its render box: described and assembled on first use after a change.
class MathSemanticsHolder {
 public:
  // Rectangles or entries changed: the next use assembles again.
  void invalidate() { dirty_ = true; }
  // The box's own node, or null when the box has none (nothing to speak, or no box).
  const MathSemanticsNode* node(MathRenderBox* box);

 private:
  MathSemanticsNode own_;
  const MathRenderBox* box_ = nullptr;
  bool has_ = false;
  bool dirty_ = true;
};

// Deepest level of child nodes (the top level is 0).
inline constexpr int kMaxSemanticsDepth = 6;

}  // namespace karvex
