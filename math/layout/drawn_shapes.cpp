/*
 * Turns point lists into filled shapes for symbols that are drawn as paths, and wraps stroked or
 * filled paths as layout items. The geometry helpers work in ems with y up and wind their solid
 * contours clockwise, so that a reversed contour makes a hole; drawnShapeFromPolygons flips y when
 * it writes the path. A request enters at drawnShapeBox, which takes the unit shape from
 * cachedDrawnShape and scales it to the current em. The cache builds each shape on first use
 * through buildDrawnShape and is the only state kept between calls.
 */
#include "math/layout/drawn_shapes.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "math/layout/glyph_assembler.h"
#include "math/layout/layout_style.h"
#include "math/layout/node_ids.h"

namespace karvex {

std::vector<PathSegment> flipPathVertically(const std::vector<PathSegment>& segments) {
  return transformOutline(ItemTransform{1, 0, 0, -1, 0, 0}, segments);
}

// Maps x to width - x, so a path within 0 to width stays there: with width 1, x = 0.2 becomes 0.8.
std::vector<PathSegment> mirrorPathHorizontally(const std::vector<PathSegment>& segments,
                                                double width) {
  return transformOutline(ItemTransform{-1, 0, 0, 1, width, 0}, segments);
}

// Expects segments with y up and flips them for the item. Without a given strokeWidth the line is
// 1.2 times the fraction rule.
MathBox strokedPathBox(MathTypesetter& ts, const SymbolNode& node,
                       const std::vector<PathSegment>& segments, const LayoutStyle& style,
                       double advance, std::optional<double> strokeWidth) {
  const double s = strokeWidth ? *strokeWidth : 1.2 * mathConstant(style, "fractionRuleThickness");
  // Starting both at 0 keeps the baseline inside the box: a path from y = 0.1 to 0.5 with a stroke
  // of 0.04 gets height 0.52 and depth 0.02, the half stroke added at each end.
  double top = 0;
  double bottom = 0;
  mapPathPoints(segments, [&](double&, double& y) {
    top = std::max(top, y);
    bottom = std::min(bottom, y);
  });
  MathBox box;
  box.width = advance;
  box.height = top + s / 2;
  box.depth = -bottom + s / 2;
  // The negated test also catches NaN, which depth <= 0 would let through.
  if (!(box.depth > 0))
    box.depth = 0;
  auto item = std::make_shared<PathItem>();
  item->color = style.color;
  item->source = sourceOfNode(ts, node);
  item->commands = std::make_shared<const std::vector<PathSegment>>(flipPathVertically(segments));
  item->strokeWidth = s;
  box.items = makeItemList({std::move(item)});
  return box;
}

// Unlike strokedPathBox it stores the segments unflipped and measures nothing, so the caller
// supplies them with y down and works out the box.
std::shared_ptr<PathItem> strokedPathItem(MathTypesetter& ts, const SymbolNode& node,
                                          const std::vector<PathSegment>& segments,
                                          const LayoutStyle& style) {
  auto item = std::make_shared<PathItem>();
  item->color = style.color;
  item->source = sourceOfNode(ts, node);
  item->commands = std::make_shared<const std::vector<PathSegment>>(segments);
  item->strokeWidth = 1.2 * mathConstant(style, "fractionRuleThickness");
  return item;
}

// ---- The shape cache ----

bool isDrawnShapeCodePoint(char32_t c) {
  // This list and the ranges below must agree with the cases in buildDrawnShape: a code point
  // accepted here without a shape there makes cachedDrawnShape throw.
  switch (c) {
    case 0x2705:
    case 0x2714:
    case 0x2715:
    case 0x2716:
    case 0x2717:
    case 0x2718:
    case 0x274C:
    case 0x274E:
    case 0x2757:
    case 0x2794:
    case 0x279C:
    case 0x2B95:
      return true;
    default:
      break;
  }
  static constexpr std::pair<char32_t, char32_t> kRanges[] = {
      {0x2B00, 0x2B03}, {0x2B08, 0x2B0B}, {0x2B0E, 0x2B11}, {0x2B4D, 0x2B4F},
      {0x2B5A, 0x2B73}, {0x2B76, 0x2B94}, {0x2B98, 0x2BB8}, {0x2BEC, 0x2BEF}};
  return std::any_of(std::begin(kRanges), std::end(kRanges),
                     [c](const auto& r) { return c >= r.first && c <= r.second; });
}

std::shared_ptr<const DrawnShape> cachedDrawnShape(char32_t c) {
  if (!isDrawnShapeCodePoint(c))
    return nullptr;
  // Layout runs on one thread; the shapes live for the process.
  static auto* cache = new std::unordered_map<char32_t, std::shared_ptr<const DrawnShape>>();
  auto it = cache->find(c);
  // The shape is built before anything is inserted, so an exception leaves no empty entry behind.
  if (it == cache->end())
    it = cache->emplace(c, std::make_shared<const DrawnShape>(buildDrawnShape(c))).first;
  return it->second;
}

std::optional<MathBox> drawnShapeBox(MathTypesetter& ts, char32_t c, const LayoutStyle& style,
                                     const SymbolNode& node) {
  const std::shared_ptr<const DrawnShape> shape = cachedDrawnShape(c);
  if (!shape)
    return std::nullopt;
  const double k = styleEm(style);
  MathBox box;
  box.width = shape->advance * k;
  box.height = shape->height * k;
  box.depth = shape->depth * k;
  auto item = std::make_shared<PathItem>();
  item->color = style.color;
  item->source = sourceOfNode(ts, node);
  // Scaling writes a new list, which leaves the cached unit shape untouched for other sizes. Both
  // factors are positive because the cached segments already have y down.
  item->commands = std::make_shared<const std::vector<PathSegment>>(
      transformOutline(ItemTransform{k, 0, 0, k, 0, 0}, shape->segments));
  item->fill = true;
  box.items = makeItemList({std::move(item)});
  return box;
}

// ---- Unit shape geometry ----

PlanePoint unitVector(double degrees) {
  const double r = degrees * std::numbers::pi / 180;
  // Rounding to nine decimals makes quarter turns exact: the cosine of 90 degrees becomes 0
  // instead of about 6e-17, so upright arrows keep straight edges.
  const auto round9 = [](double v) { return std::round(v * 1e9) / 1e9; };
  return {round9(std::cos(r)), round9(std::sin(r))};
}

// Turns counterclockwise with y up, so (1, 0) at 90 degrees becomes (0, 1). A rotation keeps the
// winding, so holes remain holes.
Polygons rotatePolygons(const Polygons& polygons, double degrees) {
  const PlanePoint u = unitVector(degrees);
  Polygons out = polygons;
  for (Polygon& p : out) {
    for (PlanePoint& q : p)
      q = {q.x * u.x - q.y * u.y, q.x * u.y + q.y * u.x};
  }
  return out;
}

Polygons translatePolygons(const Polygons& polygons, double dx, double dy) {
  Polygons out = polygons;
  for (Polygon& p : out) {
    for (PlanePoint& q : p)
      q = {q.x + dx, q.y + dy};
  }
  return out;
}

Polygon arcPoints(double r, double from, double to) {
  const double delta = to - from;
  // Steps are at most 10 degrees and there is at least one: from 65 to -245 takes 31 steps and
  // gives 32 points, both ends included. When to is below from, the arc runs clockwise.
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / 10)));
  Polygon out;
  for (int j = 0; j <= n; ++j) {
    const double phi = (j * delta / n + from) * std::numbers::pi / 180;
    // + 0.0 writes -0 as 0.
    out.push_back({r * std::cos(phi) + 0.0, r * std::sin(phi) + 0.0});
  }
  return out;
}

Polygon circlePolygon(double cx, double cy, double r) {
  // Larger circles get more sides: a radius of 0.4 gives 64, one of 0.075 the minimum of 24.
  const int n = std::max(24, static_cast<int>(std::ceil(160 * r)));
  Polygon out;
  for (int j = 0; j < n; ++j) {
    const double phi = 2 * std::numbers::pi * j / n;
    out.push_back({cx + r * std::cos(phi), cy + r * std::sin(phi)});
  }
  return orientClockwise(out);
}

// The sum is twice the signed area, positive for a counterclockwise contour with y up. The square
// (0, 0), (1, 0), (1, 1), (0, 1) gives 2 and is reversed; an area of 0 leaves the order alone.
Polygon orientClockwise(const Polygon& p) {
  double area = 0;
  for (std::size_t j = 0; j < p.size(); ++j) {
    const PlanePoint& a = p[j];
    const PlanePoint& b = p[(j + 1) % p.size()];
    area += a.x * b.y - b.x * a.y;
  }
  if (area > 0)
    return Polygon(p.rbegin(), p.rend());
  return p;
}

namespace {

// The unit left normal (y up) of the segment a -> b.
PlanePoint leftNormal(PlanePoint a, PlanePoint b) {
  const PlanePoint d = b - a;
  const double l = vectorLength(d);
  // Two coinciding points have no direction; a fixed normal avoids a division by 0.
  if (!(l > 0))
    return {0, 1};
  return {-d.y / l, d.x / l};
}

double dot(PlanePoint a, PlanePoint b) {
  return a.x * b.x + a.y * b.y;
}

}  // namespace

Polygon strokePolyline(const Polygon& p, double h) {
  const std::size_t m = p.size();
  if (m < 2)
    return {};
  std::vector<PlanePoint> offsets(m);
  offsets[0] = leftNormal(p[0], p[1]);
  offsets[m - 1] = leftNormal(p[m - 2], p[m - 1]);
  for (std::size_t j = 1; j + 1 < m; ++j) {
    const PlanePoint q1 = leftNormal(p[j - 1], p[j]);
    const PlanePoint q2 = leftNormal(p[j], p[j + 1]);
    const PlanePoint s = q1 + q2;
    // Dividing the sum of the normals by this product puts the corner at distance h from both
    // segments. For a left turn of 90 degrees the normals (0, 1) and (-1, 0) give a product of 1
    // and the offset (-1, 1). There is no mitre limit, so sharp turns grow long points.
    const double along = dot(q1, s);
    // A full turn back has no mitre; it keeps the normal of the segment before.
    offsets[j] = std::abs(along) > 1e-12 ? (1 / along) * s : q1;
  }
  Polygon out;
  out.reserve(2 * m);
  // The contour goes out along the left side and back along the right, which closes both ends with
  // flat caps.
  for (std::size_t j = 0; j < m; ++j)
    out.push_back(p[j] + h * offsets[j]);
  for (std::size_t j = m; j-- > 0;)
    out.push_back(p[j] - h * offsets[j]);
  return orientClockwise(out);
}

Polygons saltireStrokes(double cx, double cy, double r, double h) {
  return {strokePolyline({{cx - r, cy - r}, {cx + r, cy + r}}, h),
          strokePolyline({{cx - r, cy + r}, {cx + r, cy - r}}, h)};
}

// w and hh are half widths of shaft and head, l is the head's length. x1 - l should lie beyond x0,
// or the shaft runs backwards.
Polygon arrowPolygon(double w, double hh, double l, double x0, double x1, double yc) {
  return orientClockwise({{x0, yc + w},
                          {x1 - l, yc + w},
                          {x1 - l, yc + hh},
                          {x1, yc},
                          {x1 - l, yc - hh},
                          {x1 - l, yc - w},
                          {x0, yc - w}});
}

Polygon arrowheadTriangle(double hh, double l, double x) {
  return orientClockwise({{x, 0}, {x - l, hh}, {x - l, -hh}});
}

Polygon rectanglePolygon(double x0, double y0, double x1, double y1) {
  return orientClockwise({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
}

Polygon barRectangle(double h, double x0, double x1) {
  return rectanglePolygon(x0, -h, x1, h);
}

Polygon insetPolygon(const Polygon& p) {
  const std::size_t n = p.size();
  if (n < 3)
    return p;
  // The right side is the inside only for a clockwise contour; a counterclockwise one would grow
  // instead of shrink.
  const auto rightNormal = [&](std::size_t i) { return -leftNormal(p[i], p[(i + 1) % n]); };
  Polygon out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const PlanePoint before = rightNormal((i + n - 1) % n);
    const PlanePoint after = rightNormal(i);
    const PlanePoint s = before + after;
    const double along = dot(before, s);
    // Both edges at a corner move in by 0.035, so a right angle shifts by 0.035 along each axis.
    out.push_back(std::abs(along) > 1e-12 ? p[i] + (0.035 / along) * s : p[i] + 0.035 * before);
  }
  return out;
}

// Orienting comes first because insetPolygon depends on it; the inner contour is then reversed to
// become the hole.
Polygons outlinedPolygon(const Polygon& p) {
  const Polygon outer = orientClockwise(p);
  const Polygon inner = insetPolygon(outer);
  return {outer, Polygon(inner.rbegin(), inner.rend())};
}

Polygons squareFrame(double y0) {
  return {rectanglePolygon(0.06, y0, 0.86, y0 + 0.05), rectanglePolygon(0.06, 0.7, 0.86, 0.75),
          rectanglePolygon(0.06, y0, 0.11, 0.75), rectanglePolygon(0.81, y0, 0.86, 0.75)};
}

Polygons arrowStroke(const Polygon& p, const ArrowSpec& spec) {
  const std::size_t m = p.size();
  if (m < 2)
    return {};
  const PlanePoint tip = p[m - 1];
  // Walks back from the tip along the path until the head's length is used up. With a head of 0.14
  // and a last segment of 0.1, the base lies 0.04 back on the segment before. A path shorter than
  // the head ends the loop with j = 0 and the base at its first point.
  double rest = spec.headLength;
  PlanePoint base = p[0];
  std::size_t j = m - 1;
  for (; j >= 1; --j) {
    const double d = vectorLength(p[j] - p[j - 1]);
    if (rest <= d) {
      base = p[j] + (d > 0 ? rest / d : 0) * (p[j - 1] - p[j]);
      break;
    }
    rest -= d;
  }
  Polygon shaft(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(j));
  shaft.push_back(base);
  // The shaft reaches 0.3 of the way into the head, so no seam shows at the base and its flat end
  // stays behind the tip.
  shaft.push_back(base + 0.3 * (tip - base));
  const PlanePoint u = normalized(tip - base);
  const PlanePoint n{-u.y, u.x};
  return {strokePolyline(shaft, spec.shaftHalfWidth),
          orientClockwise({tip, base + spec.headHalfWidth * n, base - spec.headHalfWidth * n})};
}

DrawnShape drawnShapeFromPolygons(const Polygons& polygons, double advance) {
  DrawnShape shape;
  shape.advance = advance;
  for (const Polygon& p : polygons) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const PlanePoint q = p[i];
      if (i == 0) {
        shape.segments.push_back(PathMoveTo{q.x, -q.y});
      } else {
        shape.segments.push_back(PathLineTo{q.x, -q.y});
      }
      // Height and depth use y before the flip, so height counts upwards from the baseline and
      // depth downwards.
      shape.height = std::max(shape.height, q.y);
      shape.depth = std::max(shape.depth, -q.y);
    }
    if (!p.empty())
      shape.segments.push_back(PathClose{});
  }
  return shape;
}

DrawnShape normalizedShape(const Polygons& polygons) {
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
  for (const Polygon& p : polygons) {
    for (const PlanePoint& q : p) {
      minX = std::min(minX, q.x);
      maxX = std::max(maxX, q.x);
      minY = std::min(minY, q.y);
      maxY = std::max(maxY, q.y);
    }
  }
  // Fails only when there are no points, as the limits then still hold their infinite starting
  // values.
  if (!(minX <= maxX))
    return {};
  // Puts the left edge at 0.06 and the vertical middle at 0.25. A right arrow from -0.44 to 0.44
  // with y within 0.12 of 0 gets an advance of 1 and spans y from 0.13 to 0.37.
  return drawnShapeFromPolygons(translatePolygons(polygons, 0.06 - minX, 0.25 - (minY + maxY) / 2),
                                maxX - minX + 0.12);
}

}  // namespace karvex
