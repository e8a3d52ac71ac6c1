/*
 * Supplies what the node classes share: names for enumeration values, the text dump, and the
 * release of deep trees. The dump and the release both replace recursion with an explicit list, so
 * their stack use does not grow with the depth of the tree. A dump asks each node for its pieces
 * and descends into a child when its piece is reached; a release drains one list per thread that
 * nested releasers add to.
 */
#include "math/front/math_node.h"

#include "math/front/node_dump.h"

namespace karvex {

namespace {

// The work list of the outermost NodeReleaser of this thread, or null.
thread_local std::vector<NodePtr>* tPendingNodes = nullptr;

// The array length N is deduced from the table, and a value outside it gives "?" instead of
// reading past the end.
template <typename E, std::size_t N>
std::u16string_view nameOf(E value, const std::u16string_view (&names)[N]) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::u16string_view(u"?");
}

std::u16string qualified(std::u16string_view enumName, std::u16string_view valueName) {
  std::u16string text(enumName);
  text += u'.';
  text += valueName;
  return text;
}

// In this and the following tables the position is the enumerator's value, so a new or moved
// enumerator needs the same change here.
const std::u16string_view kAtomTypeNames[] = {u"ord",  u"op",    u"bin",   u"rel",
                                              u"open", u"close", u"punct", u"inner"};
const std::u16string_view kMathStyleNames[] = {u"display", u"text", u"script", u"scriptScript"};
const std::u16string_view kLimitsModeNames[] = {u"auto", u"limits", u"noLimits", u"displayLimits"};
const std::u16string_view kSpaceKindNames[] = {u"fixed", u"interword", u"nonBreaking"};
const std::u16string_view kArrayKindNames[] = {u"array",    u"matrix",   u"cases",
                                               u"aligned",  u"gathered", u"equation",
                                               u"multline", u"cd",       u"substack"};
const std::u16string_view kLineStyleNames[] = {u"solid", u"dashed"};
const std::u16string_view kDiagramTipNames[] = {u"none", u"arrow",   u"twoHeads",
                                                u"bar",  u"hook",    u"hookOpposite",
                                                u"tail", u"harpoon", u"harpoonOpposite"};
const std::u16string_view kDiagramLineNames[] = {u"solid", u"dashed", u"dotted"};
const std::u16string_view kPlacementNames[] = {u"auto",  u"description", u"center", u"above",
                                               u"below", u"left",        u"right"};
const std::u16string_view kProofRuleNames[] = {u"single", u"double", u"none"};

}  // namespace

std::u16string_view valueName(AtomType value) {
  return nameOf(value, kAtomTypeNames);
}
std::u16string_view valueName(MathStyle value) {
  return nameOf(value, kMathStyleNames);
}
std::u16string_view valueName(LimitsMode value) {
  return nameOf(value, kLimitsModeNames);
}
std::u16string_view valueName(SpaceKind value) {
  return nameOf(value, kSpaceKindNames);
}
std::u16string_view valueName(ArrayKind value) {
  return nameOf(value, kArrayKindNames);
}
std::u16string_view valueName(LineStyle value) {
  return nameOf(value, kLineStyleNames);
}
std::u16string_view valueName(DiagramTip value) {
  return nameOf(value, kDiagramTipNames);
}
std::u16string_view valueName(DiagramLine value) {
  return nameOf(value, kDiagramLineNames);
}
std::u16string_view valueName(DiagramLabelPlacement value) {
  return nameOf(value, kPlacementNames);
}
std::u16string_view valueName(ProofRule value) {
  return nameOf(value, kProofRuleNames);
}

std::u16string toString(AtomType value) {
  return qualified(u"AtomType", valueName(value));
}
std::u16string toString(MathStyle value) {
  return qualified(u"MathStyle", valueName(value));
}
std::u16string toString(LimitsMode value) {
  return qualified(u"LimitsMode", valueName(value));
}
std::u16string toString(SpaceKind value) {
  return qualified(u"SpaceKind", valueName(value));
}
std::u16string toString(ArrayKind value) {
  return qualified(u"ArrayKind", valueName(value));
}
std::u16string toString(LineStyle value) {
  return qualified(u"LineStyle", valueName(value));
}
std::u16string toString(DiagramTip value) {
  return qualified(u"DiagramTip", valueName(value));
}
std::u16string toString(DiagramLine value) {
  return qualified(u"DiagramLine", valueName(value));
}
std::u16string toString(DiagramLabelPlacement value) {
  return qualified(u"DiagramLabelPlacement", valueName(value));
}
std::u16string toString(ProofRule value) {
  return qualified(u"ProofRule", valueName(value));
}

std::vector<NodePtr> MathNode::children() const {
  std::vector<NodePtr> result;
  for (auto& child : namedChildren()) {
    if (child.node) {
      result.push_back(std::move(child.node));
    }
  }
  return result;
}

// Text gathers until a child is met, then goes out as one piece together with that child. A kind
// "k" without attributes and with children "a" and "b" gives "(k a:" and the first child, " b:"
// and the second, then ")".
void MathNode::dumpParts(std::vector<DumpPart>& parts) const {
  std::u16string text = u"(";
  text += kindName();
  appendDumpAttributes(text, debugAttributes());
  for (const auto& child : namedChildren()) {
    if (!child.node) {
      continue;
    }
    text += u' ';
    if (!child.name.empty()) {
      text += child.name;
      text += u':';
    }
    // The part keeps a bare pointer, and the shared pointers from namedChildren end with the loop,
    // so the child must stay alive through the node itself.
    parts.push_back({std::move(text), child.node.get()});
    // A moved-from string has an unspecified value, so it is cleared before being used again.
    text.clear();
  }
  text += u')';
  parts.push_back({std::move(text), nullptr});
}

void MathNode::writeDump(std::u16string& buffer) const {
  // An explicit stack of the nodes being written, each with its remaining pieces.
  struct Frame {
    std::vector<DumpPart> parts;
    std::size_t next = 0;
  };
  std::vector<Frame> stack(1);
  dumpParts(stack.back().parts);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    // All pieces of this node are written; the parent continues at its own saved position.
    if (frame.next == frame.parts.size()) {
      stack.pop_back();
      continue;
    }
    // The position advances before a child is pushed, because emplace_back may relocate the frames
    // and leave this reference dangling.
    const DumpPart& part = frame.parts[frame.next++];
    buffer += part.text;
    if (const MathNode* child = part.node) {
      stack.emplace_back();
      child->dumpParts(stack.back().parts);
    }
  }
}

std::u16string MathNode::toString() const {
  std::u16string buffer;
  writeDump(buffer);
  return buffer;
}

std::u16string dumpText(const MathNode* node) {
  return node ? node->toString() : u"";
}

// The first releaser on a thread publishes its own list; those created while it lives use that
// list and free nothing themselves.
NodeReleaser::NodeReleaser() : pending_(tPendingNodes), outermost_(tPendingNodes == nullptr) {
  if (outermost_) {
    pending_ = &own_;
    tPendingNodes = &own_;
  }
}

NodeReleaser::~NodeReleaser() {
  if (!outermost_) {
    return;
  }
  // Each release may add the released node's own children to the list.
  while (!own_.empty()) {
    // The node is taken off the list before it is released, since its destructor may push to the
    // same list. In a chain where each node is the sole owner of the next, a release adds one node
    // and the loop takes it up.
    NodePtr node = std::move(own_.back());
    own_.pop_back();
    node.reset();
  }
  // Cleared only once the list is empty. Earlier, a releaser inside a node's destructor would
  // count as outermost and start a nested drain, bringing the recursion back.
  tPendingNodes = nullptr;
}

}  // namespace karvex
