// Base of the syntax tree: MathNode, the enumerations nodes carry, debug attribute values
// and the iterative release of deep trees. The node classes are in math_node_classes.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "math/front/math_color.h"
#include "math/front/math_length.h"
#include "math/front/source_span.h"

namespace karvex {

class MathNode;
// Nodes are immutable once built and shared read-only.
using NodePtr = std::shared_ptr<const MathNode>;

enum class AtomType { ord, op, bin, rel, open, close, punct, inner };
enum class MathStyle { display, text, script, scriptScript };
// auto_ and double_ stand for the value names auto and double.
enum class LimitsMode { auto_, limits, noLimits, displayLimits };
enum class SpaceKind { fixed, interword, nonBreaking };
enum class ArrayKind { array, matrix, cases, aligned, gathered, equation, multline, cd, substack };
enum class LineStyle { solid, dashed };
enum class DiagramTip {
  none,
  arrow,
  twoHeads,
  bar,
  hook,
  hookOpposite,
  tail,
  harpoon,
  harpoonOpposite
};
enum class DiagramLine { solid, dashed, dotted };
enum class DiagramLabelPlacement { auto_, description, center, above, below, left, right };
enum class ProofRule { single, double_, none };

// Value names ("rel", "auto"), as attributes and the dump use them.
std::u16string_view valueName(AtomType value);
std::u16string_view valueName(MathStyle value);
std::u16string_view valueName(LimitsMode value);
std::u16string_view valueName(SpaceKind value);
std::u16string_view valueName(ArrayKind value);
std::u16string_view valueName(LineStyle value);
std::u16string_view valueName(DiagramTip value);
std::u16string_view valueName(DiagramLine value);
std::u16string_view valueName(DiagramLabelPlacement value);
std::u16string_view valueName(ProofRule value);

// Text forms: the enumeration's name, ".", the value name ("AtomType.rel").
std::u16string toString(AtomType value);
std::u16string toString(MathStyle value);
std::u16string toString(LimitsMode value);
std::u16string toString(SpaceKind value);
std::u16string toString(ArrayKind value);
std::u16string toString(LineStyle value);
std::u16string toString(DiagramTip value);
std::u16string toString(DiagramLine value);
std::u16string toString(DiagramLabelPlacement value);
std::u16string toString(ProofRule value);

// A debug attribute value; monostate is absent. Enumerations are given as value names.
using DebugValue =
    std::variant<std::monostate, std::u16string, bool, std::int64_t, double, MathLength, MathColor>;

struct DebugAttribute {
  std::u16string key;
  DebugValue value;
};
// Ordered: the keys of the class in their fixed order.
using DebugAttributes = std::vector<DebugAttribute>;

struct NamedChild {
  std::u16string name;
  NodePtr node;  // may be null (absent)
};

// One piece of a node's dump: literal text, or a child written in its own form.
struct DumpPart {
  std::u16string text;
  const MathNode* node = nullptr;  // written after the text; null for none
};

class MathNode {
 public:
  SourceSpan span;

  MathNode() = default;
  MathNode(const MathNode&) = delete;
  MathNode& operator=(const MathNode&) = delete;
  virtual ~MathNode() = default;

  virtual std::u16string_view kindName() const = 0;
  virtual DebugAttributes debugAttributes() const = 0;
  virtual std::vector<NamedChild> namedChildren() const = 0;
  // The present nodes of namedChildren, in order.
  std::vector<NodePtr> children() const;

  // Appends the one-line dump of this node; iterative, so any depth is safe.
  void writeDump(std::u16string& buffer) const;
  // The text form: the dump of this node alone.
  std::u16string toString() const;

  // The dump as literal pieces and children, in order. The default is the general form
  // (kind, attributes, named children).
  virtual void dumpParts(std::vector<DumpPart>& parts) const;
};

// Releases nodes from a per-thread work list instead of recursively, so that a tree of any
// depth is destroyed with a bounded stack. The destructor of every holder of nodes adds the
// nodes it owns alone; the outermost releaser frees them, and whatever they add in turn, one
// after another when it goes out of scope.
class NodeReleaser {
 public:
  NodeReleaser();
  ~NodeReleaser();
  NodeReleaser(const NodeReleaser&) = delete;
  NodeReleaser& operator=(const NodeReleaser&) = delete;

  template <typename T>
  void add(std::shared_ptr<const T>& node) {
    // A node that others still share is only unreferenced; nothing deep happens.
    if (node && node.use_count() == 1) {
      pending_->push_back(std::move(node));
    }
  }
  template <typename T>
  void add(std::vector<std::shared_ptr<const T>>& nodes) {
    for (auto& node : nodes) {
      add(node);
    }
  }

 private:
  std::vector<NodePtr> own_;
  std::vector<NodePtr>* pending_;
  bool outermost_;
};

// The dump text of an optional node ("" when null).
std::u16string dumpText(const MathNode* node);

}  // namespace karvex
