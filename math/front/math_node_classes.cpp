/*
 * Gives the syntax tree nodes their debug views and their teardown. For a node, kindName,
 * debugAttributes and namedChildren supply a kind word, a list of keyed values and its children,
 * while the small helpers at the top turn field types into DebugValue entries. Arrays, commutative
 * diagrams and proof trees also build their dump themselves, as a sequence of text pieces each
 * followed by a node pointer, because their rows, rules and nesting do not fit a flat child list.
 * Destructors hand owned child pointers to a local NodeReleaser, and proof inferences additionally
 * flatten their nested premises, so that deep premise chains do not recurse.
 */
#include "math/front/math_node_classes.h"

#include <utility>

#include "math/front/node_dump.h"

namespace karvex {

namespace {

// Pass a std::u16string, not a u"..." literal: a literal decays to a pointer, and the standard
// conversion to bool beats the user-defined one to string, so the bool overload would be chosen.
DebugValue attr(const std::u16string& text) {
  return text;
}
DebugValue attr(bool flag) {
  return flag;
}
// Widened to 64 bits so that DebugValue gets its integer type exactly. There is no overload for
// double; reals go through nonZero or build a DebugValue directly.
DebugValue attr(int number) {
  return static_cast<std::int64_t>(number);
}
DebugValue attr(const MathLength& length) {
  return length;
}
DebugValue attr(const MathColor& color) {
  return color;
}
// Enumerators are reported by the text valueName gives them, not by number. The constraint keeps
// this template out of overload resolution for other types.
template <typename E>
requires std::is_enum_v<E> DebugValue attr(E e) {
  return std::u16string(valueName(e));
}
// An unset optional becomes a default DebugValue, a set one is forwarded to the overload for its
// type. Overloads for built-in and std types must be declared above this template, since
// argument-dependent lookup would not find them here later.
template <typename T>
DebugValue attr(const std::optional<T>& field) {
  return field ? attr(*field) : DebugValue();
}
// A real for which 0 means none.
DebugValue nonZero(double number) {
  return number != 0 ? DebugValue(number) : DebugValue();
}
// Unlike attr(bool), which records false as a value, this turns false into a default DebugValue.
DebugValue trueOrAbsent(bool flag) {
  return flag ? DebugValue(true) : DebugValue();
}

// The separator depends on the index and not on whether text is still empty, so empty items keep
// their place: "a" and "b" with ", " give "a, b", while "" and "b" give ", b". An empty list gives
// an empty string.
std::u16string joined(const std::vector<std::u16string>& items, std::u16string_view separator) {
  std::u16string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      text += separator;
    }
    text += items[i];
  }
  return text;
}

// Used for the row, column and label indices in child names. Decimal digits are ASCII, so widening
// each char to char16_t is exact.
std::u16string decimal(std::size_t number) {
  const std::string digits = std::to_string(number);
  return std::u16string(digits.begin(), digits.end());
}

// Widens char by char without decoding, so the input has to be ASCII. Callers pass std::to_string
// results, whose possible minus sign is covered as well.
std::u16string ascii(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

// One entry with an empty name, for nodes with a single unnamed child. The entry is made even when
// body is null, so readers of the list have to expect null pointers. A RowPtr argument converts to
// a temporary NodePtr for the call.
std::vector<NamedChild> bodyOnly(const NodePtr& body) {
  return {{u"", body}};
}

// Of the three column entry kinds only the separator owns a node; the other two hold text, lengths
// and styles. A new entry kind that owns nodes has to be handled here, as both ArrayNode and
// MultiColumnNode rely on it.
void addColumnNodes(NodeReleaser& releaser, std::vector<ColumnSpecBase>& columns) {
  for (auto& column : columns) {
    if (auto* separator = std::get_if<ColumnSeparatorSpec>(&column)) {
      releaser.add(separator->content);
    }
  }
}

// Visits every inference of a proof tree in post-order (premises first, left to right),
// without recursion: `open` is called on the way down, `close` after the premises.
template <typename Open, typename Close>
void walkInferences(const std::vector<ProofInference>& roots, Open open, Close close) {
  // The stack holds pointers into the premise vectors, so the callbacks must not change the tree
  // during the walk. Each inference is pushed twice: once to open it and once to close it.
  std::vector<std::pair<const ProofInference*, bool>> stack;  // (inference, closing)
  // Pushed last to first, so that the leftmost root is popped first.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) {
    stack.emplace_back(&*it, false);
  }
  while (!stack.empty()) {
    // The pair is copied out, not bound by reference, because pop_back destroys the stack element.
    const auto [inference, closing] = stack.back();
    stack.pop_back();
    if (closing) {
      close(*inference);
      continue;
    }
    open(*inference);
    // The closing entry goes below the premises and so is reached only after all of them. For a
    // root R with premises A and B the calls are open R, open A, close A, open B, close B, close
    // R.
    stack.emplace_back(inference, true);
    const auto& premises = inference->premises;
    for (auto it = premises.rbegin(); it != premises.rend(); ++it) {
      stack.emplace_back(&*it, false);
    }
  }
}

}  // namespace

// ---- Record text forms ----

std::u16string toString(const ColumnSpec& column) {
  // The parts follow LaTeX preamble order: before-material, alignment, width, after-material. With
  // before "a", align "c", no width and after "b" the result is ">{a}c<{b}". The alignment is
  // written even when the optional parts are missing.
  std::u16string text;
  if (column.before) {
    text += u">{" + *column.before + u"}";
  }
  text += column.align;
  if (column.width) {
    text += u"{" + toString(*column.width) + u"}";
  }
  if (column.after) {
    text += u"<{" + *column.after + u"}";
  }
  return text;
}

// Every style other than dashed is written as a plain bar.
std::u16string toString(const ColumnRuleSpec& column) {
  return column.style == LineStyle::dashed ? u":" : u"|";
}

// The braces hold the dump of the content row, not its source text.
std::u16string toString(const ColumnSeparatorSpec& column) {
  return u"@{" + dumpText(column.content.get()) + u"}";
}

// Each alternative needs its own toString overload. An alternative without one would convert
// implicitly back to the variant and select this very function, which would then call itself
// without end.
std::u16string toString(const ColumnSpecBase& column) {
  return std::visit([](const auto& entry) { return toString(entry); }, column);
}

// Builds a command word, followed by a column range for a partial rule. Thickness and spacing are
// not part of the text, so rules that differ only there look alike in a dump.
std::u16string toString(const ArrayRuleSpec& rule) {
  // Both ends must be set. With only one of them the rule is treated as spanning the full width
  // and no range is written.
  const bool partial = rule.firstColumn && rule.lastColumn;
  std::u16string text;
  if (rule.command) {
    // A leading backslash is dropped, so "\cline" and "cline" read the same. A stored command
    // takes precedence over the words derived from range and style below.
    text = rule.command->starts_with(u'\\') ? rule.command->substr(1) : *rule.command;
  } else if (partial) {
    text = u"cline";
  } else {
    // Can return at once, since a rule without a range has nothing left to append. Style matters
    // only here: a partial rule without a command reads "cline" whether dashed or not.
    return rule.style == LineStyle::dashed ? u"hdashline" : u"hline";
  }
  if (partial) {
    // The range follows the word directly: "cline" with columns 2 and 3 gives "cline2-3".
    text +=
        ascii(std::to_string(*rule.firstColumn)) + u"-" + ascii(std::to_string(*rule.lastColumn));
  }
  return text;
}

std::u16string columnsText(const std::vector<ColumnSpecBase>& columns) {
  // A left column, a solid rule and a centred column give "l|c". An empty list gives an empty
  // string, which ArrayNode avoids reporting and MultiColumnNode does not.
  std::u16string text;
  for (const auto& column : columns) {
    text += toString(column);
  }
  return text;
}

// ---- Rows, symbols, text, spaces, rules ----

RowNode::~RowNode() {
  // The releaser is a local, so it is destroyed when this body ends, before the node's own fields
  // are. The destructors below follow the same pattern; a class that gains a child pointer has to
  // add it to its destructor as well as to namedChildren.
  NodeReleaser releaser;
  releaser.add(items);
}
std::u16string_view RowNode::kindName() const {
  return u"row";
}
DebugAttributes RowNode::debugAttributes() const {
  return {{u"braced", attr(braced)}, {u"incomplete", attr(incomplete)}};
}
std::vector<NamedChild> RowNode::namedChildren() const {
  // Items keep their order and have no names, so position alone identifies them.
  std::vector<NamedChild> result;
  result.reserve(items.size());
  for (const auto& item : items) {
    result.push_back({u"", item});
  }
  return result;
}

std::u16string_view SymbolNode::kindName() const {
  return u"sym";
}
DebugAttributes SymbolNode::debugAttributes() const {
  return {{u"text", attr(text)},
          {u"atom", attr(atom)},
          {u"cmd", attr(command)},
          {u"variant", attr(variant)}};
}
std::vector<NamedChild> SymbolNode::namedChildren() const {
  return {};
}

std::u16string_view TextNode::kindName() const {
  return u"text";
}
DebugAttributes TextNode::debugAttributes() const {
  return {{u"text", attr(text)}};
}
std::vector<NamedChild> TextNode::namedChildren() const {
  return {};
}

std::u16string_view SpaceNode::kindName() const {
  return u"space";
}
DebugAttributes SpaceNode::debugAttributes() const {
  // The default kind, fixed, is left out as a default DebugValue; only the other kinds are named.
  return {{u"width", attr(amount)},
          {u"kind", kind == SpaceKind::fixed ? DebugValue() : attr(kind)},
          {u"cmd", attr(command)}};
}
std::vector<NamedChild> SpaceNode::namedChildren() const {
  return {};
}

std::u16string_view RuleNode::kindName() const {
  return u"rule";
}
DebugAttributes RuleNode::debugAttributes() const {
  return {{u"width", attr(width)}, {u"height", attr(height)}, {u"shift", attr(shift)}};
}
std::vector<NamedChild> RuleNode::namedChildren() const {
  return {};
}

std::u16string_view VerbNode::kindName() const {
  return u"verb";
}
DebugAttributes VerbNode::debugAttributes() const {
  return {{u"text", attr(text)}, {u"starred", attr(starred)}};
}
std::vector<NamedChild> VerbNode::namedChildren() const {
  return {};
}

std::u16string_view GraphicsNode::kindName() const {
  return u"graphics";
}
DebugAttributes GraphicsNode::debugAttributes() const {
  return {{u"src", attr(source)},
          {u"width", attr(width)},
          {u"height", attr(height)},
          {u"totalheight", attr(totalHeight)},
          {u"alt", attr(alt)}};
}
std::vector<NamedChild> GraphicsNode::namedChildren() const {
  return {};
}

// ---- Fractions, scripts, radicals, operators, delimiters ----

FracNode::~FracNode() {
  NodeReleaser releaser;
  releaser.add(numerator);
  releaser.add(denominator);
}
std::u16string_view FracNode::kindName() const {
  return u"frac";
}
DebugAttributes FracNode::debugAttributes() const {
  // "nobar" is the inverse of hasBar, so a node whose hasBar was left at its initial false reports
  // nobar as true. An unset delimiter gives a default value, whereas one set to an empty string is
  // reported as empty text.
  return {{u"nobar", attr(!hasBar)},      {u"bar", attr(barThickness)},
          {u"left", attr(leftDelimiter)}, {u"right", attr(rightDelimiter)},
          {u"style", attr(style)},        {u"continued", attr(continued)},
          {u"align", attr(align)}};
}
std::vector<NamedChild> FracNode::namedChildren() const {
  return {{u"num", numerator}, {u"den", denominator}};
}

ScriptsNode::~ScriptsNode() {
  NodeReleaser releaser;
  releaser.add(base);
  releaser.add(sub);
  releaser.add(sup);
  releaser.add(preSub);
  releaser.add(preSup);
}
std::u16string_view ScriptsNode::kindName() const {
  return u"scripts";
}
DebugAttributes ScriptsNode::debugAttributes() const {
  return {};
}
std::vector<NamedChild> ScriptsNode::namedChildren() const {
  // Listed in reading order, with the prescripts ahead of the base, which is not the field order.
  // Missing scripts stay in the list as null pointers, so the five positions are fixed.
  return {{u"presub", preSub}, {u"presup", preSup}, {u"base", base}, {u"sub", sub}, {u"sup", sup}};
}

SqrtNode::~SqrtNode() {
  NodeReleaser releaser;
  releaser.add(body);
  releaser.add(index);
}
std::u16string_view SqrtNode::kindName() const {
  return u"sqrt";
}
DebugAttributes SqrtNode::debugAttributes() const {
  return {};
}
std::vector<NamedChild> SqrtNode::namedChildren() const {
  // The index comes first although the body is declared first; it stays in the list as null when
  // there is none.
  return {{u"index", index}, {u"body", body}};
}

OpNode::~OpNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view OpNode::kindName() const {
  return u"op";
}
DebugAttributes OpNode::debugAttributes() const {
  // The mode auto_ is left out as a default value. defaultLimits is reported in any case, so both
  // the operator's own setting and an explicit override can be read.
  return {{u"symbol", attr(isSymbol)},
          {u"defaultLimits", attr(defaultLimits)},
          {u"limits", limitsMode == LimitsMode::auto_ ? DebugValue() : attr(limitsMode)},
          {u"cmd", attr(command)}};
}
std::vector<NamedChild> OpNode::namedChildren() const {
  return bodyOnly(body);
}

LeftRightNode::~LeftRightNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view LeftRightNode::kindName() const {
  return u"leftright";
}
DebugAttributes LeftRightNode::debugAttributes() const {
  return {{u"left", attr(left)}, {u"right", attr(right)}, {u"incomplete", attr(incomplete)}};
}
std::vector<NamedChild> LeftRightNode::namedChildren() const {
  return bodyOnly(body);
}

std::u16string_view MiddleNode::kindName() const {
  return u"middle";
}
DebugAttributes MiddleNode::debugAttributes() const {
  return {{u"delim", attr(delimiter)}};
}
std::vector<NamedChild> MiddleNode::namedChildren() const {
  return {};
}

std::u16string_view DelimSizeNode::kindName() const {
  return u"delimsize";
}
DebugAttributes DelimSizeNode::debugAttributes() const {
  return {{u"delim", attr(delimiter)}, {u"size", attr(size)}, {u"atom", attr(atom)}};
}
std::vector<NamedChild> DelimSizeNode::namedChildren() const {
  return {};
}

// ---- Accents, lines, braces, stacks, arrows, enclosures ----

AccentNode::~AccentNode() {
  NodeReleaser releaser;
  releaser.add(base);
}
std::u16string_view AccentNode::kindName() const {
  return u"accent";
}
DebugAttributes AccentNode::debugAttributes() const {
  // A skew of 0 counts as none and is not given as a number.
  return {{u"accent", attr(accent)},
          {u"stretchy", attr(stretchy)},
          {u"under", attr(under)},
          {u"cmd", attr(command)},
          {u"skew", nonZero(skew)}};
}
std::vector<NamedChild> AccentNode::namedChildren() const {
  return bodyOnly(base);
}

LineNode::~LineNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view LineNode::kindName() const {
  return over ? u"overline" : u"underline";
}
DebugAttributes LineNode::debugAttributes() const {
  // The only flag, over, already decides the kind name, so there is nothing to add here.
  return {};
}
std::vector<NamedChild> LineNode::namedChildren() const {
  return bodyOnly(body);
}

BraceNode::~BraceNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view BraceNode::kindName() const {
  return u"brace";
}
DebugAttributes BraceNode::debugAttributes() const {
  // Unlike LineNode, the direction is an attribute here and the kind name is the same for both.
  return {{u"brace", attr(brace)}, {u"over", attr(over)}};
}
std::vector<NamedChild> BraceNode::namedChildren() const {
  return bodyOnly(body);
}

OverUnderNode::~OverUnderNode() {
  NodeReleaser releaser;
  releaser.add(base);
  releaser.add(over);
  releaser.add(under);
}
std::u16string_view OverUnderNode::kindName() const {
  return u"overunder";
}
DebugAttributes OverUnderNode::debugAttributes() const {
  return {{u"atom", attr(atom)}};
}
std::vector<NamedChild> OverUnderNode::namedChildren() const {
  // Ordered from top to bottom; over or under may be null and is still listed.
  return {{u"over", over}, {u"base", base}, {u"under", under}};
}

XArrowNode::~XArrowNode() {
  NodeReleaser releaser;
  releaser.add(above);
  releaser.add(below);
}
std::u16string_view XArrowNode::kindName() const {
  return u"xarrow";
}
DebugAttributes XArrowNode::debugAttributes() const {
  return {{u"cmd", attr(command)}};
}
std::vector<NamedChild> XArrowNode::namedChildren() const {
  return {{u"above", above}, {u"below", below}};
}

EncloseNode::~EncloseNode() {
  NodeReleaser releaser;
  releaser.add(body);
  releaser.add(target);
}
std::u16string_view EncloseNode::kindName() const {
  return u"enclose";
}
DebugAttributes EncloseNode::debugAttributes() const {
  // The set iterates in code unit order, so the text does not depend on insertion order: adding
  // "circle" and then "box" gives "box,circle". With no notations the attribute is an empty
  // string, not a default value.
  std::u16string notation;
  for (const auto& word : notations) {
    if (!notation.empty()) {
      notation += u',';
    }
    notation += word;
  }
  return {{u"notation", attr(notation)}, {u"bg", attr(background)}, {u"border", attr(border)},
          {u"cmd", attr(command)},       {u"pad", attr(padding)},   {u"rule", attr(ruleThickness)}};
}
std::vector<NamedChild> EncloseNode::namedChildren() const {
  // The body keeps the empty name used for single children; only the second child, target, is
  // named.
  return {{u"", body}, {u"to", target}};
}

// ---- Boxes and shifts ----

PhantomNode::~PhantomNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view PhantomNode::kindName() const {
  return u"phantom";
}
DebugAttributes PhantomNode::debugAttributes() const {
  // The keys are shorter than the fields: true under "width" or "height" means that this dimension
  // is kept.
  return {{u"width", attr(keepWidth)}, {u"height", attr(keepHeight)}};
}
std::vector<NamedChild> PhantomNode::namedChildren() const {
  return bodyOnly(body);
}

SmashNode::~SmashNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view SmashNode::kindName() const {
  return u"smash";
}
DebugAttributes SmashNode::debugAttributes() const {
  // True means that the dimension is smashed, the opposite sense of the same "height" key in
  // PhantomNode.
  return {{u"height", attr(smashHeight)}, {u"depth", attr(smashDepth)}};
}
std::vector<NamedChild> SmashNode::namedChildren() const {
  return bodyOnly(body);
}

LapNode::~LapNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view LapNode::kindName() const {
  return u"lap";
}
DebugAttributes LapNode::debugAttributes() const {
  return {{u"side", attr(side)}};
}
std::vector<NamedChild> LapNode::namedChildren() const {
  return bodyOnly(body);
}

ReflectNode::~ReflectNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view ReflectNode::kindName() const {
  return u"reflect";
}
DebugAttributes ReflectNode::debugAttributes() const {
  return {{u"command", attr(command)}};
}
std::vector<NamedChild> ReflectNode::namedChildren() const {
  return bodyOnly(body);
}

RaiseNode::~RaiseNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view RaiseNode::kindName() const {
  return u"raise";
}
DebugAttributes RaiseNode::debugAttributes() const {
  // The shift is reported in every case, but a factor of 0 is treated as absent.
  return {{u"shift", attr(shift)},
          {u"height", nonZero(heightFactor)},
          {u"depth", nonZero(depthFactor)},
          {u"width", nonZero(widthFactor)}};
}
std::vector<NamedChild> RaiseNode::namedChildren() const {
  return bodyOnly(body);
}

VCenterNode::~VCenterNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view VCenterNode::kindName() const {
  return u"vcenter";
}
DebugAttributes VCenterNode::debugAttributes() const {
  return {};
}
std::vector<NamedChild> VCenterNode::namedChildren() const {
  return bodyOnly(body);
}

// ---- Style, size, font, colour, text, class, choice ----

StyleNode::~StyleNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view StyleNode::kindName() const {
  return u"style";
}
DebugAttributes StyleNode::debugAttributes() const {
  // With keepStyle set, the style field carries no meaning for the dump and is hidden. A node that
  // keeps its style and is cramped therefore reports only cramped.
  return {{u"style", keepStyle ? DebugValue() : attr(style)}, {u"cramped", trueOrAbsent(cramped)}};
}
std::vector<NamedChild> StyleNode::namedChildren() const {
  return bodyOnly(body);
}

SizeNode::~SizeNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view SizeNode::kindName() const {
  return u"size";
}
DebugAttributes SizeNode::debugAttributes() const {
  return {{u"size", attr(size)}};
}
std::vector<NamedChild> SizeNode::namedChildren() const {
  return bodyOnly(body);
}

FontNode::~FontNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view FontNode::kindName() const {
  return u"font";
}
DebugAttributes FontNode::debugAttributes() const {
  return {{u"font", attr(font)}};
}
std::vector<NamedChild> FontNode::namedChildren() const {
  return bodyOnly(body);
}

ColorNode::~ColorNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view ColorNode::kindName() const {
  return u"color";
}
DebugAttributes ColorNode::debugAttributes() const {
  return {{u"color", attr(color)}};
}
std::vector<NamedChild> ColorNode::namedChildren() const {
  return bodyOnly(body);
}

TextGroupNode::~TextGroupNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view TextGroupNode::kindName() const {
  return u"textgroup";
}
DebugAttributes TextGroupNode::debugAttributes() const {
  return {{u"cmd", attr(command)}};
}
std::vector<NamedChild> TextGroupNode::namedChildren() const {
  return bodyOnly(body);
}

ClassNode::~ClassNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view ClassNode::kindName() const {
  return u"class";
}
DebugAttributes ClassNode::debugAttributes() const {
  return {{u"atom", attr(atom)}};
}
std::vector<NamedChild> ClassNode::namedChildren() const {
  return bodyOnly(body);
}

MathChoiceNode::~MathChoiceNode() {
  NodeReleaser releaser;
  releaser.add(display);
  releaser.add(text);
  releaser.add(script);
  releaser.add(scriptScript);
}
std::u16string_view MathChoiceNode::kindName() const {
  return u"mathchoice";
}
DebugAttributes MathChoiceNode::debugAttributes() const {
  return {};
}
std::vector<NamedChild> MathChoiceNode::namedChildren() const {
  // The names shorten the four fields, ordered from display to scriptScript.
  return {{u"d", display}, {u"t", text}, {u"s", script}, {u"ss", scriptScript}};
}

// ---- Arrays and cells ----

ArrayNode::~ArrayNode() {
  // Nodes sit in three places: the cells, the row tags and the column separators. Rules and labels
  // hold none, so they need no release.
  NodeReleaser releaser;
  for (auto& row : rows) {
    releaser.add(row.cells);
    releaser.add(row.tag);
  }
  addColumnNodes(releaser, columns);
}
std::u16string_view ArrayNode::kindName() const {
  return u"array";
}
DebugAttributes ArrayNode::debugAttributes() const {
  // An empty column list gives a default value here instead of an empty string. The stretch is
  // built by hand because attr has no overload for double.
  return {{u"env", attr(environment)},
          {u"kind", attr(kind)},
          {u"cols", columns.empty() ? DebugValue() : attr(columnsText(columns))},
          {u"left", attr(leftDelimiter)},
          {u"right", attr(rightDelimiter)},
          {u"style", attr(style)},
          {u"stretch", stretch ? DebugValue(*stretch) : DebugValue()},
          {u"incomplete", attr(incomplete)},
          {u"container", attr(container)},
          {u"pos", attr(verticalPosition)},
          {u"colsep", attr(columnSeparation)},
          {u"jot", attr(jot)}};
}
std::vector<NamedChild> ArrayNode::namedChildren() const {
  // Names use zero-based indices: the first cell of the second row is "r1c0" and that row's tag is
  // "r1tag". Null cells are listed, null tags are not. Separator content is no child here; it
  // shows up only inside the "cols" text.
  std::vector<NamedChild> result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    for (std::size_t j = 0; j < row.cells.size(); ++j) {
      result.push_back({u"r" + decimal(i) + u"c" + decimal(j), row.cells[j]});
    }
    if (row.tag) {
      result.push_back({u"r" + decimal(i) + u"tag", row.tag});
    }
  }
  return result;
}
void ArrayNode::dumpParts(std::vector<DumpPart>& parts) const {
  // Text is gathered until a node is due, then both go out as one part. One row with cells A and B
  // gives the opening text up to "(tr " with A, then " " with B, then "))" with a null node.
  std::u16string text = u"(array";
  appendDumpAttributes(text, debugAttributes());
  for (const auto& row : rows) {
    text += u" (tr";
    // Rules, gap, numbering and label describe the row and are written before its cells. The
    // karvex:: qualifier skips class scope in name lookup, so a member named toString could not
    // hide the free functions.
    for (const auto& rule : row.rulesAbove) {
      text += u" " + karvex::toString(rule);
    }
    if (row.gap) {
      text += u" gap=" + karvex::toString(*row.gap);
    }
    if (row.numbered) {
      text += u" numbered";
    }
    if (row.label) {
      text += u" label=\"" + *row.label + u"\"";
    }
    for (const auto& cell : row.cells) {
      text += u' ';
      // The part holds a raw pointer, so it is usable only while this node keeps the cell alive.
      parts.push_back({std::move(text), cell.get()});
      // A moved-from string is valid but its content is unspecified, so it has to be cleared
      // before more text is appended.
      text.clear();
    }
    if (row.tag) {
      text += u" tag:";
      parts.push_back({std::move(text), row.tag.get()});
      text.clear();
    }
    text += u')';
  }
  // Rules below the last row belong to no row and follow the closed row groups.
  for (const auto& rule : trailingRules) {
    text += u" " + karvex::toString(rule);
  }
  text += u')';
  // The closing text has no node after it, which the null pointer marks.
  parts.push_back({std::move(text), nullptr});
}

MultiColumnNode::~MultiColumnNode() {
  NodeReleaser releaser;
  releaser.add(body);
  addColumnNodes(releaser, columns);
}
std::u16string_view MultiColumnNode::kindName() const {
  return u"multicolumn";
}
DebugAttributes MultiColumnNode::debugAttributes() const {
  // The column text is reported even if the list is empty, unlike in ArrayNode.
  return {{u"count", attr(count)}, {u"cols", attr(columnsText(columns))}};
}
std::vector<NamedChild> MultiColumnNode::namedChildren() const {
  return bodyOnly(body);
}

MultiRowNode::~MultiRowNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view MultiRowNode::kindName() const {
  return u"multirow";
}
DebugAttributes MultiRowNode::debugAttributes() const {
  // Width and move are turned into strings first, so their DebugValue holds text, whereas other
  // nodes store a MathLength there.
  return {{u"count", attr(count)},
          {u"pos", attr(position)},
          {u"width", width ? attr(karvex::toString(*width)) : DebugValue()},
          {u"move", move ? attr(karvex::toString(*move)) : DebugValue()}};
}
std::vector<NamedChild> MultiRowNode::namedChildren() const {
  return bodyOnly(body);
}

std::u16string_view CellColorNode::kindName() const {
  return u"cellcolor";
}
DebugAttributes CellColorNode::debugAttributes() const {
  return {{u"color", attr(color)}, {u"row", attr(wholeRow)}};
}
std::vector<NamedChild> CellColorNode::namedChildren() const {
  return {};
}

CdArrowNode::~CdArrowNode() {
  NodeReleaser releaser;
  releaser.add(labelA);
  releaser.add(labelB);
}
std::u16string_view CdArrowNode::kindName() const {
  return u"cdarrow";
}
DebugAttributes CdArrowNode::debugAttributes() const {
  return {{u"dir", attr(direction)}};
}
std::vector<NamedChild> CdArrowNode::namedChildren() const {
  return {{u"a", labelA}, {u"b", labelB}};
}

// ---- Tags, references, links, HTML attributes, line breaks ----

TagNode::~TagNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view TagNode::kindName() const {
  return u"tag";
}
DebugAttributes TagNode::debugAttributes() const {
  return {{u"starred", attr(starred)}, {u"left", attr(left)}};
}
std::vector<NamedChild> TagNode::namedChildren() const {
  return bodyOnly(body);
}

std::u16string_view RefNode::kindName() const {
  return u"ref";
}
DebugAttributes RefNode::debugAttributes() const {
  return {{u"name", attr(label)}, {u"eq", attr(equation)}};
}
std::vector<NamedChild> RefNode::namedChildren() const {
  return {};
}

LinkNode::~LinkNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view LinkNode::kindName() const {
  return u"link";
}
DebugAttributes LinkNode::debugAttributes() const {
  return {{u"url", attr(url)}};
}
std::vector<NamedChild> LinkNode::namedChildren() const {
  return bodyOnly(body);
}

HtmlNode::~HtmlNode() {
  NodeReleaser releaser;
  releaser.add(body);
}
std::u16string_view HtmlNode::kindName() const {
  return u"html";
}
DebugAttributes HtmlNode::debugAttributes() const {
  return {{u"attr", attr(attribute)}, {u"value", attr(value)}};
}
std::vector<NamedChild> HtmlNode::namedChildren() const {
  return bodyOnly(body);
}

std::u16string_view NewlineNode::kindName() const {
  return u"newline";
}
DebugAttributes NewlineNode::debugAttributes() const {
  return {{u"gap", attr(gap)}};
}
std::vector<NamedChild> NewlineNode::namedChildren() const {
  return {};
}

std::u16string_view BreakNode::kindName() const {
  return u"break";
}
DebugAttributes BreakNode::debugAttributes() const {
  return {{u"penalty", attr(penalty)}, {u"cmd", attr(command)}};
}
std::vector<NamedChild> BreakNode::namedChildren() const {
  return {};
}

// ---- Errors and partial input ----

std::u16string_view ErrorNode::kindName() const {
  return u"error";
}
DebugAttributes ErrorNode::debugAttributes() const {
  return {{u"code", attr(code)}, {u"raw", attr(raw)}};
}
std::vector<NamedChild> ErrorNode::namedChildren() const {
  return {};
}

std::u16string_view IncompleteNode::kindName() const {
  return u"incomplete";
}
DebugAttributes IncompleteNode::debugAttributes() const {
  // Empty partial text is reported as a default value, not as an empty string.
  return {{u"partial", partial.empty() ? DebugValue() : attr(partial)}};
}
std::vector<NamedChild> IncompleteNode::namedChildren() const {
  return {};
}

// ---- Commutative diagrams ----

TikzCdNode::~TikzCdNode() {
  // Besides the cells, the labels of the arrows own nodes; they lie two levels down and are not
  // reached through rows.
  NodeReleaser releaser;
  for (auto& row : rows) {
    releaser.add(row);
  }
  for (auto& arrow : arrows) {
    for (auto& label : arrow.labels) {
      releaser.add(label.node);
    }
  }
}
std::u16string_view TikzCdNode::kindName() const {
  return u"tikzcd";
}
DebugAttributes TikzCdNode::debugAttributes() const {
  return {{u"options", options.empty() ? DebugValue() : attr(joined(options, u", "))},
          {u"incomplete", attr(incomplete)}};
}
std::vector<NamedChild> TikzCdNode::namedChildren() const {
  // Cells come first, row by row, followed by the arrow labels. Names are zero-based: "r0c1" is
  // the second cell of the first row and "a0l1" the second label of the first arrow.
  std::vector<NamedChild> result;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (std::size_t j = 0; j < rows[i].size(); ++j) {
      result.push_back({u"r" + decimal(i) + u"c" + decimal(j), rows[i][j]});
    }
  }
  for (std::size_t i = 0; i < arrows.size(); ++i) {
    const auto& labels = arrows[i].labels;
    for (std::size_t j = 0; j < labels.size(); ++j) {
      result.push_back({u"a" + decimal(i) + u"l" + decimal(j), labels[j].node});
    }
  }
  return result;
}
void TikzCdNode::dumpParts(std::vector<DumpPart>& parts) const {
  // Same scheme as the array dump: text is collected, then emitted with the node that follows it.
  // Rows come first, each in its own group, then one group for each arrow.
  std::u16string text = u"(tikzcd";
  appendDumpAttributes(text, debugAttributes());
  for (const auto& row : rows) {
    text += u" (tr";
    for (const auto& cell : row) {
      text += u' ';
      parts.push_back({std::move(text), cell.get()});
      text.clear();
    }
    text += u')';
  }
  for (const auto& arrow : arrows) {
    // Row and column are signed ints, so they go through std::to_string and ascii rather than
    // decimal, which takes an unsigned size and would turn a negative index into a huge one.
    text += u" (arrow from=" + ascii(std::to_string(arrow.fromRow)) + u"," +
            ascii(std::to_string(arrow.fromColumn)) + u" to=" + ascii(std::to_string(arrow.toRow)) +
            u"," + ascii(std::to_string(arrow.toColumn));
    if (!arrow.options.empty()) {
      text += u" opts=" + quoteDumpString(joined(arrow.options, u", "));
    }
    // An arrow from 0,0 to 0,1 without options and with one plain label gives " (arrow from=0,0
    // to=0,1 label:", then the label's node, then ")". Arrow options are quoted, label options are
    // put in square brackets.
    for (const auto& label : arrow.labels) {
      text += u" label";
      if (!label.options.empty()) {
        text += u"[" + joined(label.options, u", ") + u"]";
      }
      text += u':';
      parts.push_back({std::move(text), label.node.get()});
      text.clear();
    }
    text += u')';
  }
  text += u')';
  parts.push_back({std::move(text), nullptr});
}

// ---- Proof trees ----

ProofInference::~ProofInference() {
  // These four pointers belong to this inference alone; those of the premises are released by the
  // premises' own destructors in the loop below.
  NodeReleaser releaser;
  releaser.add(conclusion);
  releaser.add(before);
  releaser.add(leftLabel);
  releaser.add(rightLabel);
  // Flatten the premises so that each is destroyed with no premises of its own.
  std::vector<ProofInference> work = std::move(premises);
  // For a chain P, Q, R, destroying P starts with Q in the list. Q is taken out, R is moved into
  // the list, and Q is destroyed without premises; then R goes the same way. Nested destructor
  // calls thus stay shallow however long the chain is.
  while (!work.empty()) {
    // Moved out first, because pop_back destroys the last element and its premises would go with
    // it.
    ProofInference item = std::move(work.back());
    work.pop_back();
    for (auto& premise : item.premises) {
      work.push_back(std::move(premise));
    }
    // Only moved-from shells remain, with empty premise lists. Clearing them leaves nothing for
    // the loop in item's own destructor to do.
    item.premises.clear();
  }
}

std::u16string_view ProofTreeNode::kindName() const {
  return u"prooftree";
}
DebugAttributes ProofTreeNode::debugAttributes() const {
  return {{u"rootAtTop", attr(rootAtTop)}, {u"incomplete", attr(incomplete)}};
}
std::vector<NamedChild> ProofTreeNode::namedChildren() const {
  // Numbering follows the order in which inferences close, premises before the conclusion drawn
  // from them: for a root with premises A and B, A is "s0", B is "s1" and the root is "s2".
  // Opening needs no action, as names are given on closing.
  std::vector<NamedChild> result;
  std::size_t k = 0;
  walkInferences(
      roots, [](const ProofInference&) {},
      [&](const ProofInference& inference) {
        const std::u16string prefix = u"s" + decimal(k++);
        // All four entries are added even when a label or the before row is null, so each
        // inference takes exactly four places in the list.
        result.push_back({prefix + u"left", inference.leftLabel});
        result.push_back({prefix + u"before", inference.before});
        result.push_back({prefix, inference.conclusion});
        result.push_back({prefix + u"right", inference.rightLabel});
      });
  return result;
}
void ProofTreeNode::dumpParts(std::vector<DumpPart>& parts) const {
  std::u16string text = u"(prooftree";
  appendDumpAttributes(text, debugAttributes());
  // Writes the prefix only when there is a node, so a missing label leaves no trace in the dump.
  // The lambda shares text with the callbacks below; text they add stays pending until the next
  // node that exists.
  const auto emit = [&](std::u16string_view prefix, const MathNode* node) {
    if (node) {
      text += prefix;
      parts.push_back({std::move(text), node});
      text.clear();
    }
  };
  walkInferences(
      roots,
      [&](const ProofInference& inference) {
        // Opens the group on the way down, so the groups of the premises end up nested inside it,
        // ahead of this inference's own conclusion.
        text += u" (infer cmd=" + quoteDumpString(inference.command);
        // The common cases, a single rule and a solid line, are not written.
        if (inference.rule != ProofRule::single) {
          text += u" rule=";
          text += valueName(inference.rule);
        }
        if (inference.line != DiagramLine::solid) {
          text += u" style=";
          text += valueName(inference.line);
        }
      },
      [&](const ProofInference& inference) {
        // The order matches namedChildren: left label, before, conclusion, right label.
        emit(u" left:", inference.leftLabel.get());
        emit(u" before:", inference.before.get());
        emit(u" ", inference.conclusion.get());
        emit(u" right:", inference.rightLabel.get());
        // Closes the group opened for the same inference; the walk pairs each open with one close,
        // which keeps the parentheses balanced.
        text += u')';
      });
  text += u')';
  parts.push_back({std::move(text), nullptr});
}

}  // namespace karvex
