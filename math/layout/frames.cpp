/*
 * Draws frames, strikes and other notations around a laid-out body. layoutEncloseNode measures the
 * body, derives the padding and the outer edges from the notations present, and then collects
 * items in painting order: background, body, notations. The item and path builders above it only
 * turn coordinates into shapes. The origin is the left end of the baseline and y grows downwards,
 * so heights appear as negative y.
 */
#include "math/layout/frames.h"

#include <algorithm>
#include <cmath>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_ids.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

namespace {

// The control point distance, 4/3 * (sqrt(2) - 1), with which a cubic curve closely follows a
// quarter circle of radius 1.
constexpr double kCircleFactor = 0.5522847498;

ItemPtr strokedPath(const ItemSource& source, std::optional<MathColor> color,
                    std::vector<PathSegment> segments, double stroke) {
  auto path = std::make_shared<PathItem>();
  path->source = source;
  path->color = color;
  path->commands = std::make_shared<const std::vector<PathSegment>>(std::move(segments));
  path->strokeWidth = stroke;
  // Only the outline is drawn; a filled shape would cover the body, which is added to the list
  // earlier.
  path->fill = false;
  return path;
}

// An absent command compares unequal to every string, so it counts as no cancel.
bool isCancel(const std::optional<std::u16string>& command) {
  return command == u"\\cancel" || command == u"\\bcancel" || command == u"\\xcancel";
}

}  // namespace

ItemPtr makeRectItem(const ItemSource& source, std::optional<MathColor> color, double x, double y,
                     double width, double height) {
  auto rect = std::make_shared<RectItem>();
  rect->source = source;
  rect->color = color;
  rect->x = x;
  rect->y = y;
  rect->width = width;
  rect->height = height;
  return rect;
}

ItemPtr makeLineItem(const ItemSource& source, std::optional<MathColor> color, double x1, double y1,
                     double x2, double y2, double thickness, bool dashed) {
  auto line = std::make_shared<LineItem>();
  line->source = source;
  line->color = color;
  line->x1 = x1;
  line->y1 = y1;
  line->x2 = x2;
  line->y2 = y2;
  line->thickness = thickness;
  line->dashed = dashed;
  return line;
}

// Unwraps one-child rows, colours and fonts until a symbol or anything else turns up. A null child
// ends the loop and gives false, as does an empty row.
bool isSingleSymbol(const MathNode& node) {
  const MathNode* n = &node;
  // Bounded by the tree's depth; walked without recursion.
  while (n) {
    if (dynamic_cast<const SymbolNode*>(n))
      return true;
    if (const auto* row = dynamic_cast<const RowNode*>(n)) {
      if (row->items.size() != 1)
        return false;
      n = row->items.front().get();
    } else if (const auto* color = dynamic_cast<const ColorNode*>(n)) {
      n = color->body.get();
    } else if (const auto* font = dynamic_cast<const FontNode*>(n)) {
      n = font->body.get();
    } else {
      return false;
    }
  }
  return false;
}

std::vector<ItemPtr> diagonalArrowItems(const LayoutStyle& style, std::optional<MathColor> color,
                                        const ItemSource& source, double x1, double y1, double x2,
                                        double y2, double thickness) {
  // atan2 also copes with a vertical shaft, where a quotient of the differences would divide by
  // zero.
  const double theta = std::atan2(y2 - y1, x2 - x1);
  const double length = 0.2 * styleEm(style);
  auto head = std::make_shared<PathItem>();
  head->source = source;
  head->color = color;
  head->fill = true;
  // The head is a triangle whose sides leave the tip at 0.45 radians from the shaft. For an arrow
  // pointing right, its back corners lie 0.18 em behind the tip and 0.087 em above and below it.
  head->commands = std::make_shared<const std::vector<PathSegment>>(std::vector<PathSegment>{
      PathMoveTo{x2, y2},
      PathLineTo{x2 - length * std::cos(theta - 0.45), y2 - length * std::sin(theta - 0.45)},
      PathLineTo{x2 - length * std::cos(theta + 0.45), y2 - length * std::sin(theta + 0.45)},
      PathClose{}});
  return {makeLineItem(source, color, x1, y1, x2, y2, thickness), std::move(head)};
}

// Starts at the rightmost point and goes round in four quarter curves, by way of the bottom, the
// left and the top.
std::vector<PathSegment> ellipsePath(double cx, double cy, double rx, double ry) {
  const double k = kCircleFactor;
  return {PathMoveTo{cx + rx, cy},
          PathCubicTo{cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry},
          PathCubicTo{cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy},
          PathCubicTo{cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry},
          PathCubicTo{cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy},
          PathClose{}};
}

std::vector<PathSegment> roundedRectPath(double y0, double w, double h, double r0) {
  // The radius is limited to half the shorter side, so that the corners cannot overlap: a width of
  // 0.3 turns a radius of 0.2 into 0.15.
  const double r = std::min(r0, std::min(w, h) / 2);
  const double y1 = y0 + h;
  const double k = kCircleFactor;
  return {PathMoveTo{r, y0},
          PathLineTo{w - r, y0},
          PathCubicTo{w - r + k * r, y0, w, y0 + r - k * r, w, y0 + r},
          PathLineTo{w, y1 - r},
          PathCubicTo{w, y1 - r + k * r, w - r + k * r, y1, w - r, y1},
          PathLineTo{r, y1},
          PathCubicTo{r - k * r, y1, 0, y1 - r + k * r, 0, y1 - r},
          PathLineTo{0, y0 + r},
          PathCubicTo{0, y0 + r - k * r, r - k * r, y0, r, y0},
          PathClose{}};
}

// J, D and G are the body's width, height and depth; W, top and bottom describe the box around it.
// Strikes follow the body's own edges, while frames follow the outer ones.
MathBox layoutEncloseNode(MathTypesetter& ts, const EncloseNode& node, const LayoutStyle& style) {
  const double em = styleEm(style);
  const MathBox body = node.body ? layoutNodeAsRow(ts, *node.body, style) : emptyBox();
  const double J = body.width;
  const double D = body.height;
  const double G = body.depth;
  const bool cancel = isCancel(node.command);
  const bool single = cancel && node.body && isSingleSymbol(*node.body);
  // Cancel strokes run past the body, sideways for longer content and vertically for a single
  // symbol, which would otherwise get a very short stroke. The overhang is not added to the box,
  // so neighbours do not move.
  const double ox = cancel && !single ? 0.2 * em : 0;
  const double oy = single ? 0.2 * em : 0;
  double t = node.ruleThickness ? dimensionToEm(style, *node.ruleThickness)
             : cancel           ? 0.046 * em
                                : 0.04 * em;
  t = std::max(t, 0.0);
  const auto has = [&](const char16_t* keyword) { return node.notations.contains(keyword); };
  // A background asks for padding even without a frame. An explicit padding has no effect unless
  // one of these is present.
  const bool padded = has(u"box") || has(u"roundedbox") || has(u"circle") || node.background;
  const double pad = !padded ? 0 : node.padding ? dimensionToEm(style, *node.padding) : 0.3 * em;
  const bool longdiv = has(u"longdiv");
  const bool actuarial = has(u"actuarial");
  const double l = padded ? pad : longdiv ? 0.1 * em : 0;
  // Long division needs another 0.3 em for its curve. Without padding and with em = 1, l is 0.1
  // and left is 0.4, so a body of width 1 gives W = 0.4 + 1 + 0.1 = 1.5.
  const double left = longdiv ? l + 0.3 * em : l;
  const double right = actuarial ? l + 0.1 * em : l;
  const double top = longdiv || actuarial ? D + pad + 0.1 * em : D + pad;
  const double bottom = G + pad;
  const double W = left + J + right;
  // The border colour applies to all notation strokes, strikes included; the body keeps its own
  // colours.
  const std::optional<MathColor> c = node.border ? std::optional(*node.border) : style.color;
  const ItemSource source = sourceOfNode(ts, node);
  const double fullHeight = top + bottom;

  std::vector<ItemPtr> items;
  const auto append = [&](const MathBox& box, double dx, double dy) {
    if (const ItemList moved = translateItems(box, dx, dy))
      items.insert(items.end(), moved->begin(), moved->end());
  };
  // Goes in before the body, so that the body is painted over it.
  if (node.background)
    items.push_back(makeRectItem(source, *node.background, 0, -top, W, fullHeight));
  append(body, left, 0);
  const auto rect = [&](double x, double y, double w, double h) {
    items.push_back(makeRectItem(source, c, x, y, w, h));
  };
  const auto line = [&](double x1, double y1, double x2, double y2) {
    items.push_back(makeLineItem(source, c, x1, y1, x2, y2, t));
  };
  // A name that matches no branch draws nothing. Several notations may apply at once, each adding
  // its own items.
  for (const std::u16string& notation : node.notations) {
    if (notation == u"box") {
      rect(0, -top, W, t);
      // Edges lie inside the outer rectangle, hence the subtraction of t at the bottom and on the
      // right; the rules do not enlarge the box.
      rect(0, bottom - t, W, t);
      rect(0, -top, t, fullHeight);
      rect(W - t, -top, t, fullHeight);
    } else if (notation == u"roundedbox") {
      items.push_back(strokedPath(source, c, roundedRectPath(-top, W, fullHeight, 0.2 * em), t));
    } else if (notation == u"circle") {
      items.push_back(
          strokedPath(source, c, ellipsePath(W / 2, (bottom - top) / 2, W / 2, fullHeight / 2), t));
    } else if (notation == u"slash") {
      auto slash = std::make_shared<SymbolNode>();
      slash->span = node.span;
      slash->text = u"/";
      slash->atom = AtomType::ord;
      const MathBox glyph = layoutSymbol(ts, *slash, copyLayoutStyle(style, {.color = c}));
      // The slash is centred across the body but keeps its natural size and baseline.
      append(annotateBox(glyph, c), left + (J - glyph.width) / 2, 0);
    } else if (notation == u"updiagonalstrike") {
      line(left - ox, G + oy, left + J + ox, -D - oy);
    } else if (notation == u"downdiagonalstrike") {
      line(left - ox, -D - oy, left + J + ox, G + oy);
    } else if (notation == u"horizontalstrike") {
      line(left, (G - D) / 2, left + J, (G - D) / 2);
    } else if (notation == u"verticalstrike") {
      line(left + J / 2, -D, left + J / 2, G);
    } else if (notation == u"updiagonalarrow") {
      // The arrow runs exactly from corner to corner of the body, without the overhang of the
      // plain strikes.
      for (ItemPtr& item : diagonalArrowItems(style, c, source, left, G, left + J, -D, t))
        items.push_back(std::move(item));
    } else if (notation == u"actuarial") {
      rect(0, -top, W, t);
      rect(W - t, -top, t, fullHeight);
    } else if (notation == u"phasorangle") {
      line(0, bottom, left + 0.4 * em, -top);
      rect(0, bottom - t, W, t);
    } else if (notation == u"longdiv") {
      rect(0, -top, W, t);
      // A quadratic curve gets only halfway to its control point here, so the stroke bulges 0.15
      // em to the right and stays within the room reserved in left.
      items.push_back(strokedPath(
          source, c, {PathMoveTo{0, -top}, PathQuadTo{0.3 * em, (bottom - top) / 2, 0, bottom}},
          t));
    } else if (notation == u"top") {
      rect(0, -top, W, t);
    } else if (notation == u"bottom") {
      rect(0, bottom - t, W, t);
    } else if (notation == u"left") {
      rect(0, -top, t, fullHeight);
    } else if (notation == u"right") {
      rect(W - t, -top, t, fullHeight);
    }
  }

  MathBox box;
  box.width = W;
  box.height = top;
  box.depth = bottom;
  // The target is printed over the body, centred on it. The box grows to its height and depth, but
  // the width remains W even if the target is wider.
  if (has(u"overprint") && node.target) {
    const MathBox over = layoutNodeAsRow(ts, *node.target, style);
    append(over, left + (J - over.width) / 2, 0);
    box.height = std::max(top, over.height);
    box.depth = std::max(bottom, over.depth);
    box.items = makeItemList(std::move(items));
    return box;
  }
  box.items = makeItemList(std::move(items));
  if (!node.target)
    return box;
  const MathBox value = layoutNodeAsRow(ts, *node.target, labelStyleAbove(style));
  // Otherwise the target becomes a label to the upper right, its bottom edge 0.1 em above the
  // body's height. With D = 0.7, depth 0.2 and em = 1 its baseline is raised by 1.0.
  return overlayBoxes({{box, 0, 0}, {value, -(D + 0.1 * em + value.depth), W + 0.05 * em}});
}

}  // namespace karvex
