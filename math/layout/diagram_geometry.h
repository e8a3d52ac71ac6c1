// Plane geometry of diagram arrows and inference lines: points, the cubic of an arrow with
// its tangents and flattening, the exit of a ray from a cell's rectangle, polylines
// (trimming, sideways offset, crossings, knock-outs, thinning), dash patterns and the
// outlines of arrow tips. Pure functions; ems, y down.
#pragma once

#include <vector>

#include "math/front/math_node.h"
#include "math/render/font/glyph_outline.h"

namespace karvex {

struct PlanePoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const PlanePoint&, const PlanePoint&) = default;
};

inline PlanePoint operator+(PlanePoint a, PlanePoint b) {
  return {a.x + b.x, a.y + b.y};
}
inline PlanePoint operator-(PlanePoint a, PlanePoint b) {
  return {a.x - b.x, a.y - b.y};
}
inline PlanePoint operator-(PlanePoint a) {
  return {-a.x, -a.y};
}
inline PlanePoint operator*(double k, PlanePoint a) {
  return {k * a.x, k * a.y};
}
inline PlanePoint operator*(PlanePoint a, double k) {
  return {k * a.x, k * a.y};
}
double vectorLength(PlanePoint v);
// (1, 0) for a vector of length 0.
PlanePoint normalized(PlanePoint v);
// (y, -x): the left side of a direction of travel as seen on the screen.
inline PlanePoint normalOf(PlanePoint v) {
  return {v.y, -v.x};
}

using Polyline = std::vector<PlanePoint>;
using PathCommandList = std::vector<PathSegment>;

struct PlaneRect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

struct KnockoutGap {
  PlanePoint centre;
  double radius = 0;
};

// One cubic Bézier curve.
struct DiagramArrowPath {
  PlanePoint start, control1, control2, end;
};

// Where the ray from the anchor along the direction leaves the rectangle; the anchor itself
// for a null direction or a ray that never meets the far sides ahead.
PlanePoint rayExitPoint(PlanePoint anchor, PlanePoint direction, const PlaneRect& rect);

PlanePoint arrowPathPoint(const DiagramArrowPath& path, double t);
// The unit tangent at t; the chord's direction where the derivative vanishes.
PlanePoint arrowPathTangent(const DiagramArrowPath& path, double t);
bool isStraightArrowPath(const DiagramArrowPath& path);
// Two points for a straight path, else 41 points at t = j/40.
Polyline flattenArrowPath(const DiagramArrowPath& path);

double polylineLength(const Polyline& line);
PlanePoint pointAtLength(const Polyline& line, double s);
// The part from arc length startCut to length - endCut; empty when nothing is left.
Polyline trimPolyline(const Polyline& line, double startCut, double endCut);
// Every point moved sideways along the local normal.
Polyline offsetPolyline(const Polyline& line, double distance);

struct PolylineCrossing {
  PlanePoint point;
  double sine = 0;  // of the crossing angle
};
std::vector<PolylineCrossing> polylineIntersections(const Polyline& a, const Polyline& b);

bool isKnockedOut(PlanePoint p, const std::vector<PlaneRect>& rects,
                  const std::vector<KnockoutGap>& gaps);
// Every 40th point or so, the last kept.
Polyline thinPolyline(const Polyline& run);
// The runs of the polyline outside the rectangles and gaps, sampled every 0.01 em.
std::vector<Polyline> splitAtKnockouts(const Polyline& line, const std::vector<PlaneRect>& rects,
                                       const std::vector<KnockoutGap>& gaps);

PathCommandList polylinePath(const Polyline& line);
// Dashes from the first point on, carried around the vertices; may be empty.
PathCommandList dashPolyline(const Polyline& line, double dashLength, double gapLength);

// The contours of a tip at a point, pointing along the unit direction; mirrored for a tail.
std::vector<PathCommandList> arrowTipContours(DiagramTip tip, PlanePoint point,
                                              PlanePoint direction, bool doubleLine, double length,
                                              double halfWidth, bool mirrored);
// How far a line is cut back under the tip.
double tipShortening(DiagramTip tip, bool doubleLine, double length, double halfWidth,
                     double lineOffset, double thickness);

}  // namespace karvex
