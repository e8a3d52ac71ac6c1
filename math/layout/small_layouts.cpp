/*
 * Builds boxes for leaf nodes and for wrappers whose body goes through layoutNodeAsRow, and
 * derives the shifted boxes and changed styles that the other layouts use. Item coordinates grow
 * downwards from the baseline, so ink above it has a negative y, while a box's height counts
 * upwards. The functions keep no state of their own: they return new boxes and copied styles, and
 * take fonts and options from the typesetter.
 */
#include "math/layout/small_layouts.h"

#include <algorithm>

#include "math/layout/layout_style.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"

namespace karvex {

MathBox raiseBox(const MathBox& box, double amount) {
  MathBox out = box;
  out.items = translateItems(box, 0, -amount);
  out.height = box.height + amount;
  out.depth = box.depth - amount;
  return out;
}

MathBox centerOnAxis(const MathBox& box, const LayoutStyle& style) {
  // The middle of a box lies (height - depth) / 2 above the baseline. With height 0.7, depth 0.1
  // and an axis at 0.25 the middle is at 0.3, so the box is raised by -0.05 and ends with height
  // 0.65 and depth 0.15.
  return raiseBox(box, mathConstant(style, "axisHeight") - (box.height - box.depth) / 2);
}

namespace {
// scriptScript is the floor: it maps to itself, so nested scripts stop shrinking there.
MathStyle scriptStyleBelow(MathStyle style) {
  return style == MathStyle::display || style == MathStyle::text ? MathStyle::script
                                                                 : MathStyle::scriptScript;
}
}  // namespace

LayoutStyle subscriptStyle(const LayoutStyle& style) {
  return copyLayoutStyle(style, {.style = scriptStyleBelow(style.style), .cramped = true});
}

LayoutStyle labelStyleAbove(const LayoutStyle& style) {
  return copyLayoutStyle(style, {.style = scriptStyleBelow(style.style)});
}

LayoutStyle textGroupStyle(const LayoutStyle& style) {
  return copyLayoutStyle(style,
                         {.style = MathStyle::text, .size = styleEm(style), .textMode = true});
}

MathBox layoutRule(MathTypesetter& ts, const RuleNode& node, const LayoutStyle& style) {
  const double w = dimensionToEm(style, node.width);
  const double h = std::max(0.0, dimensionToEm(style, node.height));
  const double s = node.shift ? dimensionToEm(style, *node.shift) : 0;
  auto rect = std::make_shared<RectItem>();
  rect->color = style.color;
  rect->source = sourceOfNode(ts, node);
  // The rectangle's y is its top edge. With height 0.4 and shift 0.1 it starts at -0.5, and the
  // box gets height 0.5 and depth -0.1: a raised rule has a negative depth.
  rect->y = -(h + s);
  rect->width = w;
  rect->height = h;
  MathBox box;
  box.width = w;
  box.height = h + s;
  box.depth = -s;
  box.items = makeItemList({std::move(rect)});
  return box;
}

MathBox layoutGraphicsPlaceholder(MathTypesetter& ts, const GraphicsNode& node,
                                  const LayoutStyle& style) {
  const double w = node.width ? dimensionToEm(style, *node.width) : styleEm(style);
  const std::optional<double> total =
      node.totalHeight ? std::optional(dimensionToEm(style, *node.totalHeight)) : std::nullopt;
  // An explicit height wins, then the total height, then the width, which gives a square. Depth is
  // what the total leaves over: height 2 and total 3 give depth 1, and a total below the height
  // gives 0.
  const double h = node.height ? dimensionToEm(style, *node.height) : total ? *total : w;
  const double d = total ? std::max(0.0, *total - h) : 0;
  auto image = std::make_shared<ImageItem>();
  image->source = sourceOfNode(ts, node);
  image->sourceText = node.source;
  image->y = -h;
  image->width = w;
  image->height = h + d;
  image->alt = node.alt;
  MathBox box;
  box.width = w;
  box.height = h;
  box.depth = d;
  box.items = makeItemList({std::move(image)});
  return box;
}

MathBox layoutRefNode(MathTypesetter& ts, const RefNode& node, const LayoutStyle& style) {
  if (node.equation && ts.parseResult().tagForm) {
    auto text = std::make_shared<TextNode>();
    text->span = node.span;
    text->text = u"??";
    RowNode body;
    body.span = node.span;
    body.items.push_back(std::move(text));
    return layoutTagWithForm(ts, body, copyLayoutStyle(style, {.textMode = true}), node);
  }
  // The escaped question mark keeps the literal from containing a trigraph, which older language
  // modes would replace by a bracket.
  return textRunBox(ts, node.equation ? u"(?\?)" : u"??", TextFontSpec{}, style,
                    sourceOfNode(ts, node));
}

MathBox layoutErrorNode(MathTypesetter& ts, const ErrorNode& node, const LayoutStyle& style) {
  // Empty raw text would leave nothing to see, so a question mark stands in for it.
  return textRunBox(ts, node.raw.empty() ? u"?" : node.raw, TextFontSpec{},
                    copyLayoutStyle(style, {.color = ts.options().errorColor}),
                    sourceOfNode(ts, node));
}

MathBox layoutLap(MathTypesetter& ts, const LapNode& node, const LayoutStyle& style) {
  const MathBox body = node.body ? layoutNodeAsRow(ts, *node.body, style) : emptyBox();
  // A left lap ends at the current point, a centred one straddles it, and any other side starts
  // there. The body's width is not passed on to the box.
  const double dx = node.side == u"left"     ? -body.width
                    : node.side == u"center" ? -body.width / 2
                                             : 0;
  MathBox box;
  box.height = body.height;
  box.depth = body.depth;
  box.items = translateItems(body, dx, 0);
  return box;
}

MathBox layoutPhantom(MathTypesetter& ts, const PhantomNode& node, const LayoutStyle& style) {
  // The body is laid out just to be measured; its items are dropped.
  const MathBox body = node.body ? layoutNodeAsRow(ts, *node.body, style) : emptyBox();
  MathBox box;
  box.width = node.keepWidth ? body.width : 0;
  if (node.keepHeight) {
    box.height = body.height;
    box.depth = body.depth;
  }
  return box;
}

MathBox reflectBox(const MathBox& box) {
  MathBox out =
      mapBoxItems(box, [&](const DisplayItem& item) { return mirrorItem(item, box.width); });
  // Both values describe the slant of the unmirrored shape and would misplace scripts and accents
  // on the mirrored one.
  out.italicCorrection = 0;
  out.skew = 0;
  return out;
}

ItemPtr mirrorItem(const DisplayItem& item, double width) {
  return item.mirror(width);
}

}  // namespace karvex
