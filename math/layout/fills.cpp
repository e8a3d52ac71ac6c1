/*
 * Rewrites fill commands into ordinary spaces, rules, arrows, dots and braces of a given width.
 * countFills and expandFillCommand descend into the same container kinds, rows, text groups,
 * colours and fonts, and must keep doing so, or the number of fills found and the number replaced
 * would differ. For each fill reached, expandSpace chooses the replacement and hands dots and
 * braces on to dotsFill and braceFill. Widths are in em, input nodes stay untouched, and each
 * container on the way to a fill is rebuilt.
 */
#include "math/layout/fills.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/small_layouts.h"

namespace karvex {

namespace {

// Bounds the node list that a huge width can ask for: at the cap, one fill expands to 3 * 10000 +
// 2 = 30002 nodes.
constexpr int kMaxDots = 10000;

// Gives the new node the span of the command it replaces, so that replacement nodes still point at
// the source they came from.
template <typename T>
std::shared_ptr<T> made(const SourceSpan& span) {
  auto n = std::make_shared<T>();
  n->span = span;
  return n;
}

NodePtr fixedSpace(const SourceSpan& span, double em) {
  auto space = made<SpaceNode>(span);
  space->kind = SpaceKind::fixed;
  space->amount = MathLength{em, LengthUnit::em};
  return space;
}

NodePtr rule(const SourceSpan& span, double width, double height, std::optional<double> shift) {
  auto r = made<RuleNode>(span);
  r->width = MathLength{width, LengthUnit::em};
  r->height = MathLength{height, LengthUnit::em};
  if (shift)
    r->shift = MathLength{*shift, LengthUnit::em};
  return r;
}

NodePtr ordSymbol(const SourceSpan& span, std::u16string text,
                  std::optional<std::u16string> command) {
  auto s = made<SymbolNode>(span);
  s->text = std::move(text);
  s->atom = AtomType::ord;
  s->command = std::move(command);
  return s;
}

// Encodes a code point as a UTF-16 surrogate pair, so c must lie in 0x10000 to 0x10FFFF; a smaller
// value would wrap in the subtraction. For 983081 (0xF0029) the remainder is 0xE0029, which gives
// 0xDB80 and 0xDC29.
std::u16string codePointText(char32_t c) {
  c -= 0x10000;
  return {static_cast<char16_t>(0xD800 + (c >> 10)), static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

NodePtr bracePiece(const SourceSpan& span, const std::u16string& name) {
  // The starting value also serves any name not tested below, so a misspelt piece name yields this
  // glyph and no error.
  char32_t c = 983081;  // \braceld
  if (name == u"\\bracerd")
    c = 983082;
  else if (name == u"\\bracelu")
    c = 983083;
  else if (name == u"\\braceru")
    c = 983084;
  return ordSymbol(span, codePointText(c), name);
}

RowPtr rowOf(const SourceSpan& span, std::vector<NodePtr> items, bool braced = false) {
  auto row = made<RowNode>(span);
  row->items = std::move(items);
  row->braced = braced;
  return row;
}

// The replacement of one fill command; null for a space that is no fill.
NodePtr expandSpace(const SpaceNode& node, double x, const LayoutStyle& style) {
  const std::u16string command = node.command.value_or(u"");
  if (command == u"\\dotfill" || command == u"\\hdotsfor")
    return dotsFill(node, x);
  if (command == u"\\upbracefill" || command == u"\\downbracefill")
    return braceFill(node, x);
  if (command == u"\\rightarrowfill" || command == u"\\leftarrowfill") {
    // The negated test also catches NaN, which x <= 0 would let through.
    if (!(x > 0))
      return fixedSpace(node.span, 0);
    auto arrow = made<XArrowNode>(node.span);
    arrow->command = command == u"\\rightarrowfill" ? u"\\xrightarrow" : u"\\xleftarrow";
    // The label space is set in the label's smaller style; sized so that the arrow, 0.7 em
    // longer than its label, is x em long.
    const double labelEms = styleEm(style) / styleEm(labelStyleAbove(style));
    // With x = 2 and a label style 0.7 times as large, the space is 1.3 / 0.7 = 1.86 label ems,
    // which is 1.3 em outside. From x = 0.7 down the label has no width and the arrow no longer
    // shrinks with x.
    arrow->above = fixedSpace(node.span, std::max(x - 0.7, 0.0) * labelEms);
    return arrow;
  }
  if (command == u"\\hrulefill")
    return rule(node.span, x, 0.04, std::nullopt);
  // This test must come last, because isFillCommand also accepts the commands handled above. What
  // is left here is \hfil, \hfill, \hfilll and \hss, which all become blank space of the same
  // width.
  if (isFillCommand(command))
    return fixedSpace(node.span, x);
  return nullptr;
}

}  // namespace

// Compares whole names. A command that expandSpace handles must also be listed here, since
// expandFillCommand returns a tree early when countFills finds nothing in it.
bool isFillCommand(const std::u16string& command) {
  static const std::u16string kFills[] = {
      u"\\hfill",          u"\\hfil",          u"\\hfilll",     u"\\hss",
      u"\\rightarrowfill", u"\\leftarrowfill", u"\\dotfill",    u"\\hrulefill",
      u"\\hdotsfor",       u"\\downbracefill", u"\\upbracefill"};
  return std::find(std::begin(kFills), std::end(kFills), command) != std::end(kFills);
}

int countFills(const MathNode& node) {
  // Containers nest as deep as the parser allows; walk them without recursion.
  int count = 0;
  std::vector<const MathNode*> stack{&node};
  while (!stack.empty()) {
    const MathNode* n = stack.back();
    stack.pop_back();
    // Row items and container bodies are pushed unchecked, so null pointers are filtered out here.
    if (!n)
      continue;
    if (const auto* space = dynamic_cast<const SpaceNode*>(n)) {
      count += space->command && isFillCommand(*space->command) ? 1 : 0;
    } else if (const auto* row = dynamic_cast<const RowNode*>(n)) {
      for (const NodePtr& child : row->items)
        stack.push_back(child.get());
    } else if (const auto* text = dynamic_cast<const TextGroupNode*>(n)) {
      stack.push_back(text->body.get());
    } else if (const auto* color = dynamic_cast<const ColorNode*>(n)) {
      stack.push_back(color->body.get());
    } else if (const auto* font = dynamic_cast<const FontNode*>(n)) {
      stack.push_back(font->body.get());
    }
  }
  return count;
}

NodePtr expandFillCommand(const NodePtr& node, double width, const LayoutStyle& style) {
  // A subtree without fills is returned as the same pointer, which is how unchanged parts stay
  // shared with the given tree.
  if (!node || countFills(*node) == 0)
    return node;
  if (const auto* space = dynamic_cast<const SpaceNode*>(node.get())) {
    NodePtr replaced = expandSpace(*space, width, style);
    return replaced ? replaced : node;
  }
  if (const auto* row = dynamic_cast<const RowNode*>(node.get())) {
    std::vector<NodePtr> items;
    items.reserve(row->items.size());
    // Each child receives the full width, not a share of it: a row with two \hfill at width 3
    // gains 6 em. Dividing the free space by countFills is up to the caller.
    for (const NodePtr& child : row->items)
      items.push_back(expandFillCommand(child, width, style));
    return rowOf(row->span, std::move(items), row->braced);
  }
  // The downcast holds because a row always comes back as a row, either itself or the result of
  // rowOf; a null body stays null.
  const auto expandRow = [&](const RowPtr& body, const LayoutStyle& bodyStyle) -> RowPtr {
    NodePtr expanded = expandFillCommand(body, width, bodyStyle);
    return std::static_pointer_cast<const RowNode>(expanded);
  };
  if (const auto* text = dynamic_cast<const TextGroupNode*>(node.get())) {
    auto copy = made<TextGroupNode>(text->span);
    copy->command = text->command;
    // The style passed down affects only the arrow fills, whose label space is scaled by it.
    copy->body = expandRow(text->body, textGroupStyle(style));
    return copy;
  }
  if (const auto* color = dynamic_cast<const ColorNode*>(node.get())) {
    auto copy = made<ColorNode>(color->span);
    copy->color = color->color;
    copy->body = expandRow(color->body, style);
    return copy;
  }
  if (const auto* font = dynamic_cast<const FontNode*>(node.get())) {
    auto copy = made<FontNode>(font->span);
    copy->font = font->font;
    copy->body = expandFillCommand(font->body, width, style);
    return copy;
  }
  return node;
}

// Unlike the overload for NodePtr, this one has no shared pointer to give back, so a space that is
// no fill is copied field by field. A field added to SpaceNode has to be copied here too.
NodePtr expandFillCommand(const SpaceNode& node, double width, const LayoutStyle& style) {
  if (NodePtr replaced = expandSpace(node, width, style))
    return replaced;
  auto copy = made<SpaceNode>(node.span);
  copy->amount = node.amount;
  copy->kind = node.kind;
  copy->command = node.command;
  return copy;
}

NodePtr dotsFill(const SpaceNode& node, double x) {
  // The pad on each side of a dot. For \hdotsfor the node's amount is a multiplier, 1 when absent,
  // giving 1.5 / 18 = 0.083 em.
  const double a =
      node.command == u"\\hdotsfor" ? (node.amount ? node.amount->value : 1.0) * 1.5 / 18 : 0.081;
  // One dot cell is two pads plus 0.278 em for the dot. For \dotfill that is 0.44 em, so x = 5
  // holds 11 cells (4.84 em) and leaves a margin of 0.08 em at each end.
  const double d = 2 * a + 0.278;
  int k = 0;
  // A negative amount can make d zero or negative, and x may be infinite or NaN; k then stays 0.
  // The cap is applied before the cast, because converting a double too large for int is
  // undefined.
  if (d > 0 && x > 0 && std::isfinite(x / d))
    k = static_cast<int>(std::min(std::floor(x / d), static_cast<double>(kMaxDots)));
  // The margins take up whatever the cells leave over, including all the width beyond the dot cap.
  const double m = (x - k * d) / 2;
  std::vector<NodePtr> items;
  items.reserve(3 * static_cast<std::size_t>(k) + 2);
  items.push_back(fixedSpace(node.span, m));
  for (int i = 0; i < k; ++i) {
    items.push_back(fixedSpace(node.span, a));
    items.push_back(ordSymbol(node.span, u".", std::nullopt));
    items.push_back(fixedSpace(node.span, a));
  }
  items.push_back(fixedSpace(node.span, m));
  return rowOf(node.span, std::move(items));
}

NodePtr braceFill(const SpaceNode& node, double x) {
  const bool down = node.command == u"\\downbracefill";
  if (!(x > 0))
    return fixedSpace(node.span, 0);
  // Below 1.8 em the bars between the end pieces would need a negative length, so one stretched
  // brace over or under a blank body takes their place.
  if (x < 1.8) {
    auto brace = made<BraceNode>(node.span);
    brace->body = fixedSpace(node.span, x);
    brace->brace = down ? u"\u23DE" : u"\u23DF";
    brace->over = down;
    return brace;
  }
  // Each of the two bars gets half of what exceeds 1.8 em: x = 3 gives 0.6 em, and x = 1.8 gives
  // bars of no length.
  const double a = (x - 1.8) / 2;
  const auto bar = [&] { return rule(node.span, a, 0.08, -0.04); };
  const auto piece = [&](const char16_t* name) { return bracePiece(node.span, name); };
  std::vector<NodePtr> items;
  if (down) {
    items = {piece(u"\\braceld"), bar(), piece(u"\\braceru"),
             piece(u"\\bracelu"), bar(), piece(u"\\bracerd")};
  } else {
    items = {piece(u"\\bracelu"), bar(), piece(u"\\bracerd"),
             piece(u"\\braceld"), bar(), piece(u"\\braceru")};
  }
  return rowOf(node.span, std::move(items));
}

}  // namespace karvex
