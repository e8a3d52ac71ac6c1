// The node classes of the syntax tree and the records that arrays, commutative diagrams and
// proof trees are built from. Nodes are built field by field and then shared as
// std::shared_ptr<const ...>; no class validates or normalises its fields.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "math/front/math_node.h"

namespace karvex {

class RowNode;
// ArrayRow holds a TagPtr before TagNode is defined, which shared_ptr allows for an incomplete
// type.
class TagNode;
class TextGroupNode;
using RowPtr = std::shared_ptr<const RowNode>;
using TagPtr = std::shared_ptr<const TagNode>;
using TextGroupPtr = std::shared_ptr<const TextGroupNode>;

// Declares the three functions that supply a node's debug view. The last declaration has no
// semicolon, so the one after the macro's use completes it. The macro is undefined at the end of
// the header to keep it from leaking into includers.
#define KARVEX_NODE_OVERRIDES                       \
  std::u16string_view kindName() const override;    \
  DebugAttributes debugAttributes() const override; \
  std::vector<NamedChild> namedChildren() const override

// ---- Rows, symbols, text, spaces, rules ----

class RowNode final : public MathNode {
 public:
  std::vector<NodePtr> items;
  bool braced = false;
  bool incomplete = false;
  // Destructors are declared in the node classes that hold node pointers directly. Classes without
  // such fields, like SymbolNode, rely on the implicit one.
  ~RowNode() override;
  KARVEX_NODE_OVERRIDES;
};

class SymbolNode final : public MathNode {
 public:
  std::u16string text;
  AtomType atom = AtomType::ord;
  std::optional<std::u16string> command;
  bool variant = false;
  KARVEX_NODE_OVERRIDES;
};

class TextNode final : public MathNode {
 public:
  std::u16string text;
  KARVEX_NODE_OVERRIDES;
};

class SpaceNode final : public MathNode {
 public:
  std::optional<MathLength> amount;
  // fixed is the value that the debug attributes leave out.
  SpaceKind kind = SpaceKind::fixed;
  std::optional<std::u16string> command;
  KARVEX_NODE_OVERRIDES;
};

class RuleNode final : public MathNode {
 public:
  MathLength width;
  MathLength height;
  std::optional<MathLength> shift;
  KARVEX_NODE_OVERRIDES;
};

class VerbNode final : public MathNode {
 public:
  std::u16string text;
  bool starred = false;
  KARVEX_NODE_OVERRIDES;
};

class GraphicsNode final : public MathNode {
 public:
  std::u16string source;
  std::optional<MathLength> width;
  std::optional<MathLength> height;
  std::optional<MathLength> totalHeight;
  std::optional<std::u16string> alt;
  KARVEX_NODE_OVERRIDES;
};

// ---- Fractions, scripts, radicals, operators, delimiters ----

class FracNode final : public MathNode {
 public:
  NodePtr numerator;
  NodePtr denominator;
  // Starts as false, so code that builds an ordinary fraction has to set it. It is independent of
  // barThickness; nothing here ties the two together.
  bool hasBar = false;
  std::optional<MathLength> barThickness;
  // Unset and empty are different states and are reported differently.
  std::optional<std::u16string> leftDelimiter;
  std::optional<std::u16string> rightDelimiter;
  std::optional<MathStyle> style;
  bool continued = false;
  std::optional<std::u16string> align;
  ~FracNode() override;
  KARVEX_NODE_OVERRIDES;
};

class ScriptsNode final : public MathNode {
 public:
  // Any of the five pointers may be left null; each still has its place in namedChildren.
  NodePtr base;
  NodePtr sub;
  NodePtr sup;
  NodePtr preSub;
  NodePtr preSup;
  ~ScriptsNode() override;
  KARVEX_NODE_OVERRIDES;
};

class SqrtNode final : public MathNode {
 public:
  NodePtr body;
  // Null when the root has no index. Typed as a row, whereas body can be any node.
  RowPtr index;
  ~SqrtNode() override;
  KARVEX_NODE_OVERRIDES;
};

class OpNode final : public MathNode {
 public:
  NodePtr body;
  bool isSymbol = false;
  bool defaultLimits = false;
  // auto_ means that no explicit choice was made; defaultLimits is kept separately.
  LimitsMode limitsMode = LimitsMode::auto_;
  std::optional<std::u16string> command;
  std::optional<std::u16string> smashSide;
  ~OpNode() override;
  KARVEX_NODE_OVERRIDES;
};

class LeftRightNode final : public MathNode {
 public:
  std::u16string left;
  std::u16string right;
  RowPtr body;
  bool incomplete = false;
  ~LeftRightNode() override;
  KARVEX_NODE_OVERRIDES;
};

class MiddleNode final : public MathNode {
 public:
  std::u16string delimiter;
  KARVEX_NODE_OVERRIDES;
};

class DelimSizeNode final : public MathNode {
 public:
  std::u16string delimiter;
  int size = 1;
  AtomType atom = AtomType::ord;
  KARVEX_NODE_OVERRIDES;
};

// ---- Accents, lines, braces, stacks, arrows, enclosures ----

class AccentNode final : public MathNode {
 public:
  NodePtr base;
  std::u16string accent;
  bool stretchy = false;
  bool under = false;
  std::optional<std::u16string> command;
  // 0 stands for no skew in the debug attributes.
  double skew = 0;
  ~AccentNode() override;
  KARVEX_NODE_OVERRIDES;
};

// Kind "overline" or "underline" by `over`.
class LineNode final : public MathNode {
 public:
  NodePtr body;
  bool over = false;
  ~LineNode() override;
  KARVEX_NODE_OVERRIDES;
};

class BraceNode final : public MathNode {
 public:
  NodePtr body;
  std::u16string brace;
  bool over = false;
  ~BraceNode() override;
  KARVEX_NODE_OVERRIDES;
};

class OverUnderNode final : public MathNode {
 public:
  NodePtr base;
  NodePtr over;
  NodePtr under;
  std::optional<AtomType> atom;
  ~OverUnderNode() override;
  KARVEX_NODE_OVERRIDES;
};

class XArrowNode final : public MathNode {
 public:
  std::u16string command;
  // Any node may stand above, but only a row below; both may be null.
  NodePtr above;
  RowPtr below;
  ~XArrowNode() override;
  KARVEX_NODE_OVERRIDES;
};

// Notations drawn: "box", "roundedbox", "circle", "updiagonalstrike", "downdiagonalstrike",
// "horizontalstrike", "slash", "updiagonalarrow", "overprint", "actuarial", "phasorangle",
// "longdiv", and any word given to \enclose.
class EncloseNode final : public MathNode {
 public:
  NodePtr body;
  std::optional<MathLength> padding;
  std::optional<MathLength> ruleThickness;
  // Being a set, it drops repeated notations, and its order makes the dumped list deterministic.
  std::set<std::u16string> notations;  // ordered by code units
  std::optional<MathColor> background;
  std::optional<MathColor> border;
  // Second child, listed as "to" and null if the enclosure has none.
  NodePtr target;
  std::optional<std::u16string> command;
  ~EncloseNode() override;
  KARVEX_NODE_OVERRIDES;
};

// ---- Boxes and shifts ----

class PhantomNode final : public MathNode {
 public:
  NodePtr body;
  // With both flags at their initial false, neither dimension is kept.
  bool keepWidth = false;
  bool keepHeight = false;
  ~PhantomNode() override;
  KARVEX_NODE_OVERRIDES;
};

class SmashNode final : public MathNode {
 public:
  NodePtr body;
  // The two flags are independent, so height and depth can be smashed separately or together.
  bool smashHeight = false;
  bool smashDepth = false;
  ~SmashNode() override;
  KARVEX_NODE_OVERRIDES;
};

class LapNode final : public MathNode {
 public:
  NodePtr body;
  std::u16string side;
  ~LapNode() override;
  KARVEX_NODE_OVERRIDES;
};

class ReflectNode final : public MathNode {
 public:
  std::u16string command;
  NodePtr body;
  ~ReflectNode() override;
  KARVEX_NODE_OVERRIDES;
};

class RaiseNode final : public MathNode {
 public:
  NodePtr body;
  MathLength shift;
  // The three factors are plain numbers beside the shift length; 0 counts as not given and is left
  // out of the debug attributes.
  double heightFactor = 0;
  double depthFactor = 0;
  double widthFactor = 0;
  ~RaiseNode() override;
  KARVEX_NODE_OVERRIDES;
};

class VCenterNode final : public MathNode {
 public:
  NodePtr body;
  ~VCenterNode() override;
  KARVEX_NODE_OVERRIDES;
};

// ---- Style, size, font, colour, text, class, choice ----

class StyleNode final : public MathNode {
 public:
  // Ignored by the debug attributes when keepStyle is set, so the initial value can stay in place
  // then.
  MathStyle style = MathStyle::display;
  RowPtr body;
  bool cramped = false;
  // Lets a node change only cramped while leaving the style as it is.
  bool keepStyle = false;
  ~StyleNode() override;
  KARVEX_NODE_OVERRIDES;
};

class SizeNode final : public MathNode {
 public:
  int size = 6;
  RowPtr body;
  ~SizeNode() override;
  KARVEX_NODE_OVERRIDES;
};

class FontNode final : public MathNode {
 public:
  std::u16string font;
  NodePtr body;
  ~FontNode() override;
  KARVEX_NODE_OVERRIDES;
};

class ColorNode final : public MathNode {
 public:
  MathColor color;
  RowPtr body;
  ~ColorNode() override;
  KARVEX_NODE_OVERRIDES;
};

class TextGroupNode final : public MathNode {
 public:
  RowPtr body;
  std::optional<std::u16string> command;
  ~TextGroupNode() override;
  KARVEX_NODE_OVERRIDES;
};

class ClassNode final : public MathNode {
 public:
  AtomType atom = AtomType::ord;
  NodePtr body;
  ~ClassNode() override;
  KARVEX_NODE_OVERRIDES;
};

class MathChoiceNode final : public MathNode {
 public:
  NodePtr display;
  NodePtr text;
  NodePtr script;
  NodePtr scriptScript;
  ~MathChoiceNode() override;
  KARVEX_NODE_OVERRIDES;
};

// ---- Array records ----

struct ColumnSpec {
  std::u16string align;  // "l", "c", "r", "p", "m", "b" or "X"
  // Width, before and after are optional and appear in the text form only when set.
  std::optional<MathLength> width;
  std::optional<std::u16string> before;
  std::optional<std::u16string> after;
};

struct ColumnRuleSpec {
  LineStyle style = LineStyle::solid;
};

struct ColumnSeparatorSpec {
  // The only node pointer within a column list; ArrayNode and MultiColumnNode release it through a
  // shared helper.
  RowPtr content;
};

// An entry of a column list.
using ColumnSpecBase = std::variant<ColumnSpec, ColumnRuleSpec, ColumnSeparatorSpec>;

struct ArrayRuleSpec {
  LineStyle style = LineStyle::solid;
  double thickness = 0;   // multiple of the default rule thickness
  double spaceAbove = 0;  // em
  double spaceBelow = 0;  // em
  // When set, it is used as the word in the text form, minus a leading backslash; otherwise the
  // word follows from range and style.
  std::optional<std::u16string> command;
  // The rule is partial only if this and lastColumn are both set.
  std::optional<int> firstColumn;
  std::optional<int> lastColumn;
};

struct ArrayRow {
  // Rows may differ in length. Nothing pads them, so code must go by each row's own size and not
  // by the column list.
  std::vector<NodePtr> cells;
  std::optional<MathLength> gap;
  // Rules drawn before this row. Those after the last row are kept in ArrayNode::trailingRules.
  std::vector<ArrayRuleSpec> rulesAbove;
  // Null for a row without a tag, in which case no tag child is listed.
  TagPtr tag;
  std::optional<std::u16string> label;
  bool numbered = false;
};

// Text forms used in "cols" attributes and in array dumps.
std::u16string toString(const ColumnSpec& column);
std::u16string toString(const ColumnRuleSpec& column);
std::u16string toString(const ColumnSeparatorSpec& column);
// Dispatches to the overload for the alternative held; a new alternative needs an overload of its
// own.
std::u16string toString(const ColumnSpecBase& column);
std::u16string toString(const ArrayRuleSpec& rule);
// The text forms of the entries joined without separators.
std::u16string columnsText(const std::vector<ColumnSpecBase>& columns);

// ---- Arrays and cells ----

class ArrayNode final : public MathNode {
 public:
  std::u16string environment;
  ArrayKind kind = ArrayKind::array;
  std::vector<ArrayRow> rows;
  std::vector<ColumnSpecBase> columns;
  // Rules below the last row, which have no following ArrayRow to hold them.
  std::vector<ArrayRuleSpec> trailingRules;
  std::optional<std::u16string> leftDelimiter;
  std::optional<std::u16string> rightDelimiter;
  std::optional<MathStyle> style;
  std::optional<double> stretch;
  bool incomplete = false;
  std::optional<std::u16string> container;
  std::optional<std::u16string> verticalPosition;
  std::optional<MathLength> columnSeparation;
  std::optional<MathLength> jot;
  ~ArrayNode() override;
  KARVEX_NODE_OVERRIDES;
  // Overridden because row breaks, rules, gaps, numbering and labels have no place in the flat
  // list of named children.
  void dumpParts(std::vector<DumpPart>& parts) const override;
};

class MultiColumnNode final : public MathNode {
 public:
  int count = 1;
  // Uses the same entry type as ArrayNode, so bars and separators can be part of a spanning cell's
  // layout too.
  std::vector<ColumnSpecBase> columns;
  NodePtr body;
  ~MultiColumnNode() override;
  KARVEX_NODE_OVERRIDES;
};

class MultiRowNode final : public MathNode {
 public:
  int count = 1;
  NodePtr body;
  std::optional<std::u16string> position;
  std::optional<MathLength> width;
  std::optional<MathLength> move;
  ~MultiRowNode() override;
  KARVEX_NODE_OVERRIDES;
};

class CellColorNode final : public MathNode {
 public:
  MathColor color;
  bool wholeRow = false;
  KARVEX_NODE_OVERRIDES;
};

class CdArrowNode final : public MathNode {
 public:
  std::u16string direction;  // "right", "left", "up", "down", "equals", "vequals", "none"
  // Both labels may be null; they are listed as "a" and "b" in either case.
  NodePtr labelA;
  NodePtr labelB;
  ~CdArrowNode() override;
  KARVEX_NODE_OVERRIDES;
};

// ---- Tags, references, links, HTML attributes, line breaks ----

class TagNode final : public MathNode {
 public:
  RowPtr body;
  bool starred = false;
  bool left = false;
  ~TagNode() override;
  KARVEX_NODE_OVERRIDES;
};

class RefNode final : public MathNode {
 public:
  std::u16string label;
  bool equation = false;
  KARVEX_NODE_OVERRIDES;
};

class LinkNode final : public MathNode {
 public:
  std::u16string url;
  NodePtr body;
  ~LinkNode() override;
  KARVEX_NODE_OVERRIDES;
};

class HtmlNode final : public MathNode {
 public:
  std::u16string attribute;
  std::u16string value;
  NodePtr body;
  ~HtmlNode() override;
  KARVEX_NODE_OVERRIDES;
};

class NewlineNode final : public MathNode {
 public:
  std::optional<MathLength> gap;
  KARVEX_NODE_OVERRIDES;
};

class BreakNode final : public MathNode {
 public:
  int penalty = 0;
  std::u16string command;
  KARVEX_NODE_OVERRIDES;
};

// ---- Errors and partial input ----

class ErrorNode final : public MathNode {
 public:
  std::u16string code;
  std::u16string raw;
  KARVEX_NODE_OVERRIDES;
};

class IncompleteNode final : public MathNode {
 public:
  std::u16string partial;
  KARVEX_NODE_OVERRIDES;
};

// ---- Commutative diagrams ----

struct TikzCdLabel {
  NodePtr node;
  std::vector<std::u16string> options;
  bool swapped = false;
  double position = 0.5;  // 0 at the tail, 1 at the head
  DiagramLabelPlacement placement = DiagramLabelPlacement::auto_;
  std::optional<MathColor> color;
};

struct TikzCdArrow {
  SourceSpan span;
  // Cell positions as signed ints. Nothing here checks them against the rows, so code that indexes
  // with them has to do so.
  int fromRow = 0;
  int fromColumn = 0;
  int toRow = 0;
  int toColumn = 0;
  // An arrow can carry several labels, each with its own node, options and placement.
  std::vector<TikzCdLabel> labels;
  std::vector<std::u16string> options;
  DiagramTip head = DiagramTip::arrow;
  DiagramTip tail = DiagramTip::none;
  bool doubleLine = false;
  DiagramLine line = DiagramLine::solid;
  bool draw = true;
  double bend = 0;  // degrees, positive to the left
  std::optional<MathLength> shift;
  bool crossingOver = false;
  std::optional<MathColor> color;
};

class TikzCdNode final : public MathNode {
 public:
  // Cells are typed as rows, and the outer vectors may differ in length.
  std::vector<std::vector<RowPtr>> rows;
  std::vector<TikzCdArrow> arrows;
  std::vector<std::u16string> options;
  std::optional<MathLength> rowSeparation;
  std::optional<MathLength> columnSeparation;
  bool rowSeparationBetweenOrigins = false;
  bool columnSeparationBetweenOrigins = false;
  bool incomplete = false;
  ~TikzCdNode() override;
  KARVEX_NODE_OVERRIDES;
  // Overridden to write rows and arrows as groups. For arrows it gives endpoints, options and
  // labels; fields such as bend, line or the tips are not written separately.
  void dumpParts(std::vector<DumpPart>& parts) const override;
};

// ---- Proof trees ----

// One inference; its premises nest by value. Move-only, and destroyed iteratively, so a
// chain of any length is safe.
struct ProofInference {
  std::u16string command;
  NodePtr conclusion;
  RowPtr before;
  // A vector of the type being defined, which std::vector permits for an incomplete type as long
  // as no member is used before the type is complete.
  std::vector<ProofInference> premises;  // left to right
  TextGroupPtr leftLabel;
  TextGroupPtr rightLabel;
  ProofRule rule = ProofRule::single;
  DiagramLine line = DiagramLine::solid;

  ProofInference() = default;
  ProofInference(const ProofInference&) = delete;
  // Has to be spelled out, because a declared destructor suppresses the implicit moves. The
  // destructor depends on it to take premises out of their vectors, and vector growth moves
  // elements.
  ProofInference(ProofInference&&) noexcept = default;
  ProofInference& operator=(const ProofInference&) = delete;
  // Memberwise. Premises that are replaced run their own destructor, so they are flattened as
  // well.
  ProofInference& operator=(ProofInference&&) noexcept = default;
  ~ProofInference();
};

class ProofTreeNode final : public MathNode {
 public:
  // ProofTreeNode needs no destructor of its own: destroying this vector runs the flattening
  // destructor of each root. There can be several roots, and the walks visit them from left to
  // right.
  std::vector<ProofInference> roots;
  bool rootAtTop = false;
  bool incomplete = false;
  KARVEX_NODE_OVERRIDES;
  void dumpParts(std::vector<DumpPart>& parts) const override;
};

#undef KARVEX_NODE_OVERRIDES

}  // namespace karvex
