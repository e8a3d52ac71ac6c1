// Symbols the math fonts lack, drawn as paths: the entry of the fallback chain, the boxes of
// stroked symbol paths and of the cached filled unit shapes (pictographs and arrows), and
// the polygon geometry the unit shapes are built with.
//
// Unit shapes are point lists in ems at size 1 with y up; polygons run clockwise and holes
// counter-clockwise, so that a nonzero-winding fill shows overlaps filled and holes empty.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/diagram_geometry.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

using Polygon = std::vector<PlanePoint>;
using Polygons = std::vector<Polygon>;

// A filled unit shape in ems at size 1, segments y down.
struct DrawnShape {
  double advance = 0;
  double height = 0;
  double depth = 0;
  std::vector<PathSegment> segments;
};

// The shape of a code point from the process-wide cache, built on first request; none for a
// code point that is not a drawn shape.
std::shared_ptr<const DrawnShape> cachedDrawnShape(char32_t codePoint);
bool isDrawnShapeCodePoint(char32_t codePoint);
// Throws std::logic_error("not drawn: <decimal>") for a code point without a shape.
DrawnShape buildDrawnShape(char32_t codePoint);
// The cached shape scaled to the current em as one filled path.
std::optional<MathBox> drawnShapeBox(MathTypesetter& typesetter, char32_t codePoint,
                                     const LayoutStyle& style, const SymbolNode& node);

// Segments written y up, stroked (1.2 × fractionRuleThickness unless given) in a box of the
// advance, its height and depth from the points plus half the stroke.
MathBox strokedPathBox(MathTypesetter& typesetter, const SymbolNode& node,
                       const std::vector<PathSegment>& segments, const LayoutStyle& style,
                       double advance, std::optional<double> strokeWidth = std::nullopt);
// Display-coordinate segments stroked 1.2 × fractionRuleThickness.
std::shared_ptr<PathItem> strokedPathItem(MathTypesetter& typesetter, const SymbolNode& node,
                                          const std::vector<PathSegment>& segments,
                                          const LayoutStyle& style);
std::vector<PathSegment> flipPathVertically(const std::vector<PathSegment>& segments);
std::vector<PathSegment> mirrorPathHorizontally(const std::vector<PathSegment>& segments,
                                                double width);

// ---- Unit shape geometry (ems at size 1, y up, angles in degrees) ----

// Rounded to 9 places, so multiples of 90 degrees are exact.
PlanePoint unitVector(double degrees);
Polygons rotatePolygons(const Polygons& polygons, double degrees);
Polygons translatePolygons(const Polygons& polygons, double dx, double dy);
// Points every 10 degrees or less from θ0 to θ1, both ends included.
Polygon arcPoints(double radius, double fromDegrees, double toDegrees);
Polygon circlePolygon(double cx, double cy, double radius);
Polygon orientClockwise(const Polygon& polygon);
// The closed outline of the polyline stroked with half width h: square ends, mitred joins.
Polygon strokePolyline(const Polygon& points, double halfWidth);
Polygons saltireStrokes(double cx, double cy, double r, double halfWidth);
// An arrow pointing to +x: shaft half width w, head half width H and length L.
Polygon arrowPolygon(double w, double headHalfWidth, double headLength, double x0, double x1,
                     double yc = 0.25);
Polygon arrowheadTriangle(double headHalfWidth, double headLength, double x);
Polygon barRectangle(double halfHeight, double x0, double x1);
Polygon rectanglePolygon(double x0, double y0, double x1, double y1);
// Every edge moved 0.035 inwards.
Polygon insetPolygon(const Polygon& polygon);
// A ring 0.035 wide: the outline and its inset as a hole.
Polygons outlinedPolygon(const Polygon& polygon);
Polygons squareFrame(double y0);
struct ArrowSpec {
  double shaftHalfWidth;
  double headHalfWidth;
  double headLength;
};
inline constexpr ArrowSpec kStandardArrow{0.03, 0.12, 0.22};
inline constexpr ArrowSpec kHeavyArrow{0.07, 0.19, 0.27};
// The polyline as a shaft with a head at its last point.
Polygons arrowStroke(const Polygon& points, const ArrowSpec& spec);
DrawnShape drawnShapeFromPolygons(const Polygons& polygons, double advance);
// The ink moved to start 0.06 from the left with its middle at 0.25; 0.06 after it.
DrawnShape normalizedShape(const Polygons& polygons);

}  // namespace karvex
