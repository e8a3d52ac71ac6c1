// The filled unit shapes: check marks, crosses, the heavy exclamation mark and heavy arrows
// of the Dingbats block, and the arrows of U+2B00 to U+2BEF, as point lists.
#include <cmath>
#include <cstdint>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>

#include "math/layout/drawn_shapes.h"

namespace karvex {

namespace {

using ArrowBody = std::function<Polygons(double)>;

// The exact comparison works because the callers pass whole degrees, for which fmod has no
// rounding: 270 by 180 leaves 90, and 180 by 360 leaves 180. An angle such as 179.9999 would miss
// and select another arrow length.
bool isMultipleOf(double angle, double step) {
  return std::fmod(angle, step) == 0;
}

// ---- Arrow bodies along +x from -l to +l about y = 0 ----

Polygons triangleArrowBody(double l) {
  // With l = 0.44 the shaft, 0.06 thick, runs from -0.44 to 0.22, and the head, 0.24 across, from
  // there to the tip at 0.44.
  return {arrowPolygon(0.03, 0.12, 0.22, -l, l, 0)};
}

Polygons blackArrowBody(double l) {
  return {arrowPolygon(0.065, 0.2, 0.3, -l, l, 0)};
}

Polygons whiteArrowBody(double l) {
  // The outline takes 0.035 off the inside of each edge, so the shaft of half width 0.09 keeps a
  // hollow of half width 0.055.
  return outlinedPolygon(arrowPolygon(0.09, 0.24, 0.34, -l, l, 0));
}

Polygons doubleHeadedArrowBody(double l) {
  // Each head is 0.22 long whatever l is, so l must stay above 0.22 for a shaft to remain; at 0.44
  // it spans -0.22 to 0.22.
  return {orientClockwise({{-l, 0},
                           {-l + 0.22, 0.12},
                           {-l + 0.22, 0.03},
                           {l - 0.22, 0.03},
                           {l - 0.22, 0.12},
                           {l, 0},
                           {l - 0.22, -0.12},
                           {l - 0.22, -0.03},
                           {-l + 0.22, -0.03},
                           {-l + 0.22, -0.12}})};
}

Polygons dashedArrowBody(double l) {
  Polygons out{arrowheadTriangle(0.12, 0.22, l)};
  // The 0.34 is two gaps of 0.07 plus 0.2 at the head. For l = 0.44, d is 0.18 and the dashes
  // start at -0.44, -0.19 and 0.06; the last ends at 0.24, 0.02 inside the head that begins at
  // 0.22, so no gap shows there.
  const double d = (2 * l - 0.34) / 3;
  for (int j = 0; j < 3; ++j) {
    const double x0 = -l + j * (0.07 + d);
    out.push_back(rectanglePolygon(x0, -0.03, x0 + d, 0.03));
  }
  return out;
}

Polygons arrowToBarBody(double l) {
  // The arrow gives up 0.06 of its length to the bar, so its tip touches the bar's near edge and
  // the whole still ends at l.
  return {arrowPolygon(0.03, 0.12, 0.22, -l, l - 0.06, 0), barRectangle(0.16, l - 0.06, l)};
}

Polygons doubleStrokeArrowBody(double l) {
  Polygons out = triangleArrowBody(l);
  for (double v : {-0.13, -0.01})
    out.push_back(rectanglePolygon(v - 0.03, -0.1, v + 0.03, 0.1));
  return out;
}

Polygons twoHeadedArrowBody(double l) {
  // The second head sits 0.16 behind the first and both are 0.22 long, so they overlap by 0.06.
  // Both wind clockwise, so a nonzero fill merges them.
  return {arrowPolygon(0.03, 0.12, 0.22, -l, l, 0), arrowheadTriangle(0.12, 0.22, l - 0.16)};
}

// The length is ignored and is there only to fit ArrowBody, so the triangle has one size at each
// angle.
Polygons triangleArrowheadBody(double) {
  return {orientClockwise({{0.3, 0}, {-0.22, 0.3}, {-0.22, -0.3}})};
}

Polygons notchedArrowheadBody(double) {
  return {orientClockwise({{0.3, 0}, {-0.24, 0.3}, {-0.1, 0}, {-0.24, -0.3}})};
}

Polygons whiteArrowWithBarBody(double l) {
  // The tail bar ends at e, where the hollow arrow begins. The two small rectangles start at y =
  // 0.08 and -0.08, the outer edges of the shaft, so they make a cross stroke without covering the
  // hollow.
  const double e = 0.06 - l;
  Polygons out = outlinedPolygon(arrowPolygon(0.08, 0.22, 0.3, e, l, 0));
  out.push_back(rectanglePolygon(-l, -0.22, e, 0.22));
  out.push_back(rectanglePolygon(-0.06, 0.08, 0, 0.2));
  out.push_back(rectanglePolygon(-0.06, -0.2, 0, -0.08));
  return out;
}

// ---- Shape builders ----

Polygons joined(Polygons a, const Polygons& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The half length depends on the direction: 0.44 pointing right, 0.4 pointing left, 0.42 for all
// other angles. The body is rotated about the origin first and only then placed, so it need not
// care about margins or the baseline.
DrawnShape rotatedArrowShape(const ArrowBody& body, double theta) {
  const double l = !isMultipleOf(theta, 180) ? 0.42 : !isMultipleOf(theta, 360) ? 0.4 : 0.44;
  return normalizedShape(rotatePolygons(body(l), theta));
}

// The first angle alone sets the length and the axis of both arrows, so the two angles must be
// parallel. Horizontal arrows lie 0.17 above and below the centre, the first on top; vertical ones
// 0.17 to each side, the first on the left. Heads of half width 0.12 thus stay 0.1 apart.
DrawnShape pairedArrowsShape(const ArrowBody& body, double theta1, double theta2) {
  const double l = isMultipleOf(theta1, 360) ? 0.44 : 0.4;
  const PlanePoint o = isMultipleOf(theta1, 180) ? PlanePoint{0, 0.17} : PlanePoint{-0.17, 0};
  return normalizedShape(joined(translatePolygons(rotatePolygons(body(l), theta1), o.x, o.y),
                                translatePolygons(rotatePolygons(body(l), theta2), -o.x, -o.y)));
}

// The path starts at the origin, which is harmless because normalizedShape moves the result.
// Angles 0 and 270 with lengths 0.55 and 0.45 give (0, 0), (0.55, 0), (0.55, -0.45), so the arrow
// goes right, then down.
DrawnShape bentArrowShape(double theta1, double theta2, const ArrowSpec& spec, double l1,
                          double l2) {
  const PlanePoint p1 = l1 * unitVector(theta1);
  const PlanePoint p2 = p1 + l2 * unitVector(theta2);
  return normalizedShape(arrowStroke({{0, 0}, p1, p2}, spec));
}

DrawnShape curvedArrowShape(double theta1, double theta2) {
  const PlanePoint u1 = unitVector(theta1);
  const PlanePoint u2 = unitVector(theta2);
  // The centre is chosen so that the arc starts at 0.1 * u1 heading along u1 and ends at 0.42 * u1
  // + 0.32 * u2 heading along u2, joining both straight ends without a kink. This needs
  // perpendicular directions, as all pairs in kTurnPairs are.
  const PlanePoint c = 0.1 * u1 + 0.32 * u2;
  Polygon points{{0, 0}};
  for (int j = 0; j <= 12; ++j) {
    // Twelve steps of 7.5 degrees make the quarter turn.
    const double phi = j * std::numbers::pi / 24;
    points.push_back(c + 0.32 * (std::sin(phi) * u1 - std::cos(phi) * u2));
  }
  points.push_back(c + 0.32 * u1 + 0.3 * u2);
  return normalizedShape(arrowStroke(points, kHeavyArrow));
}

DrawnShape strokeShape(const Polygon& points) {
  return normalizedShape(arrowStroke(points, kStandardArrow));
}

// The angle of code point `first + i` from a list in code point order.
template <std::size_t N>
double angleAt(const double (&angles)[N], char32_t c, char32_t first) {
  // There is no bounds check: the caller must have tested that c lies within N code points from
  // first.
  return angles[c - first];
}

struct AnglePair {
  double first, second;
};
// The direction of travel before and after the turn, in degrees counterclockwise with y up; {270,
// 180} goes down, then left. Three ranges of eight code points index this table, so its order must
// follow theirs.
constexpr AnglePair kTurnPairs[] = {{270, 180}, {270, 0}, {90, 180},  {90, 0},
                                    {180, 90},  {0, 90},  {180, 270}, {0, 270}};

// These shapes skip normalizedShape: their coordinates are final, with the baseline at y = 0, and
// each advance is given by hand. Moving a point therefore changes the side margins unless the
// advance follows.
DrawnShape dingbatShape(char32_t c) {
  switch (c) {
    case 0x2705:
      // The frame spans x from 0.06 to 0.86, so the advance of 0.92 leaves 0.06 on both sides.
      return drawnShapeFromPolygons(
          joined(squareFrame(-0.05),
                 {strokePolyline({{0.2, 0.36}, {0.39, 0.15}, {0.72, 0.58}}, 0.06)}),
          0.92);
    case 0x2714:
      return drawnShapeFromPolygons(
          {strokePolyline({{0.08, 0.36}, {0.32, 0.07}, {0.78, 0.7}}, 0.065)}, 0.85);
    case 0x2715:
      return drawnShapeFromPolygons(saltireStrokes(0.4, 0.25, 0.25, 0.032), 0.8);
    case 0x2716:
      return drawnShapeFromPolygons(saltireStrokes(0.4, 0.25, 0.27, 0.07), 0.8);
    case 0x2717:
    case 0x2718: {
      const double h = c == 0x2717 ? 0.035 : 0.07;
      return drawnShapeFromPolygons({strokePolyline({{0.1, 0.02}, {0.7, 0.68}}, h),
                                     strokePolyline({{0.16, 0.62}, {0.66, 0.06}}, h)},
                                    0.8);
    }
    case 0x274C:
      return drawnShapeFromPolygons(saltireStrokes(0.45, 0.25, 0.33, 0.08), 0.9);
    case 0x274E:
      return drawnShapeFromPolygons(
          joined(squareFrame(-0.05), saltireStrokes(0.46, 0.35, 0.2, 0.055)), 0.92);
    case 0x2757:
      return drawnShapeFromPolygons(
          {orientClockwise({{0.15, 0.72}, {0.35, 0.72}, {0.29, 0.22}, {0.21, 0.22}}),
           circlePolygon(0.25, 0.07, 0.075)},
          0.5);
    case 0x2794:
      return drawnShapeFromPolygons({arrowPolygon(0.07, 0.24, 0.36, 0.06, 0.94)}, 1);
    case 0x279C:
      return drawnShapeFromPolygons({arrowPolygon(0.09, 0.2, 0.3, 0.06, 0.94)}, 1);
    case 0x2B95:
      return drawnShapeFromPolygons({arrowPolygon(0.06, 0.2, 0.3, 0.06, 0.94)}, 1);
    default:
      break;
  }
  throw std::logic_error("not drawn: " + std::to_string(static_cast<std::uint32_t>(c)));
}

// U+2B95 belongs here despite its block, because its case is in dingbatShape; buildArrowShape
// would throw for it.
bool isDingbat(char32_t c) {
  return c < 0x2B00 || c == 0x2B95;
}

// Single code points go through the switch and runs of related ones through range tests, where the
// offset from the start of the range picks a direction from a table. The ranges do not overlap, so
// their order is free, but each table must match its range in length and order.
DrawnShape buildArrowShape(char32_t c) {
  static constexpr double kDiagonals[] = {45, 135, 315, 225};
  static constexpr double kLeftUpRightDown[] = {180, 90, 0, 270};
  static constexpr double kDiagonalsFromUpperLeft[] = {135, 45, 315, 225};
  static constexpr AnglePair kCorners[] = {{0, 270}, {0, 90}, {180, 270}, {180, 90}};
  static constexpr AnglePair kReturns[] = {{270, 180}, {270, 0}, {90, 180}, {90, 0}};
  static constexpr AnglePair kOpposite[] = {{180, 0}, {90, 270}, {0, 180}, {270, 90}};
  static constexpr double kUTurns[] = {0, 270, 180, 90};
  if (c >= 0x2B00 && c <= 0x2B03)
    return rotatedArrowShape(whiteArrowBody, angleAt(kDiagonals, c, 0x2B00));
  if (c >= 0x2B08 && c <= 0x2B0B)
    return rotatedArrowShape(blackArrowBody, angleAt(kDiagonals, c, 0x2B08));
  if (c >= 0x2B0E && c <= 0x2B11) {
    const AnglePair p = kCorners[c - 0x2B0E];
    return bentArrowShape(p.first, p.second, kStandardArrow, 0.55, 0.45);
  }
  switch (c) {
    case 0x2B4D:
      return strokeShape({{0.12, 0.8}, {0.32, 0.42}, {0.1, 0.32}, {0.3, -0.12}});
    case 0x2B4E:
      return strokeShape({{0, 0}, {0.18, 0.5}});
    case 0x2B4F:
      return strokeShape({{0, 0.5}, {0.18, 0}});
    case 0x2B5A:
      return normalizedShape(
          {strokePolyline({{0, -0.15}, {0.26, 0.65}}, 0.03),
           strokePolyline({{0.26, 0.65}, {0.08, 0.5}}, 0.03),
           strokePolyline({{0.26, 0.65}, {0.37, 0.62}, {0.44, 0.54}, {0.45, 0.44}}, 0.03)});
    case 0x2B5B:
      return normalizedShape(joined(
          arrowStroke({{0.1, 0.65}, {0.36, -0.15}}, kStandardArrow),
          {strokePolyline({{0.115, 0.6}, {0.1, 0.65}, {0.05, 0.75}, {-0.04, 0.8}, {-0.14, 0.77}},
                          0.03)}));
    case 0x2B5C:
      return strokeShape({{0, -0.15}, {0.16, -0.15}, {0.4, 0.65}});
    case 0x2B5D:
      return strokeShape({{0, 0.65}, {0.16, 0.65}, {0.4, -0.15}});
    case 0x2B5E:
      return strokeShape({{0, 0.65}, {0.16, -0.12}, {0.62, 0.45}});
    case 0x2B5F:
      return strokeShape({{0, 0.45}, {0.1, 0}, {0.42, 0.32}});
    case 0x2B64:
      return rotatedArrowShape(doubleHeadedArrowBody, 0);
    case 0x2B65:
      return rotatedArrowShape(doubleHeadedArrowBody, 90);
    case 0x2B6E:
      // The arc runs clockwise through 310 degrees and ends at -245, the same direction as 115,
      // which leaves a gap of 50 degrees at the top. The next case swaps the ends and runs
      // counterclockwise.
      return strokeShape(arcPoints(0.3, 65, -245));
    case 0x2B6F:
      return strokeShape(arcPoints(0.3, 115, 425));
    case 0x2B7E:
      return pairedArrowsShape(arrowToBarBody, 0, 180);
    case 0x2B7F:
      return pairedArrowsShape(arrowToBarBody, 90, 270);
    case 0x2B94: {
      Polygons all;
      // Four turned copies of one corner arrow form a square ring. The tip at (0.3, -0.02) faces
      // the tail of the next copy at (0.3, 0.02), so a gap of 0.04 stays between them.
      for (double theta : {0.0, 90.0, 180.0, 270.0}) {
        all = joined(
            std::move(all),
            rotatePolygons(
                arrowStroke({{0.02, -0.3}, {0.3, -0.3}, {0.3, -0.02}}, {0.03, 0.08, 0.14}), theta));
      }
      return normalizedShape(all);
    }
    case 0x2BB8:
      return rotatedArrowShape(whiteArrowWithBarBody, 90);
    default:
      break;
  }
  if (c >= 0x2B60 && c <= 0x2B63)
    return rotatedArrowShape(triangleArrowBody, angleAt(kLeftUpRightDown, c, 0x2B60));
  if (c >= 0x2B66 && c <= 0x2B69)
    return rotatedArrowShape(triangleArrowBody, angleAt(kDiagonalsFromUpperLeft, c, 0x2B66));
  if (c >= 0x2B6A && c <= 0x2B6D)
    return rotatedArrowShape(dashedArrowBody, angleAt(kLeftUpRightDown, c, 0x2B6A));
  if (c >= 0x2B70 && c <= 0x2B73)
    return rotatedArrowShape(arrowToBarBody, angleAt(kLeftUpRightDown, c, 0x2B70));
  if (c >= 0x2B76 && c <= 0x2B79)
    return rotatedArrowShape(arrowToBarBody, angleAt(kDiagonalsFromUpperLeft, c, 0x2B76));
  if (c >= 0x2B7A && c <= 0x2B7D)
    return rotatedArrowShape(doubleStrokeArrowBody, angleAt(kLeftUpRightDown, c, 0x2B7A));
  if (c >= 0x2B80 && c <= 0x2B83) {
    const AnglePair p = kOpposite[c - 0x2B80];
    return pairedArrowsShape(triangleArrowBody, p.first, p.second);
  }
  if (c >= 0x2B84 && c <= 0x2B87) {
    const double theta = angleAt(kLeftUpRightDown, c, 0x2B84);
    return pairedArrowsShape(triangleArrowBody, theta, theta);
  }
  if (c >= 0x2B88 && c <= 0x2B8B) {
    Polygons shape{circlePolygon(0, 0, 0.4)};
    for (const Polygon& p : rotatePolygons({arrowPolygon(0.065, 0.17, 0.2, -0.27, 0.27, 0)},
                                           angleAt(kLeftUpRightDown, c, 0x2B88))) {
      // Reversing the points gives the arrow the opposite winding to the circle, which cuts it out
      // as a hole; in the same direction it would vanish into the disc.
      shape.push_back(Polygon(p.rbegin(), p.rend()));
    }
    return normalizedShape(shape);
  }
  if (c >= 0x2B8C && c <= 0x2B8F) {
    Polygon points{{-0.25, -0.2}, {0, -0.2}};
    // The arc stops at 80 degrees on both sides because its ends at 90 degrees, (0, -0.2) and (0,
    // 0.2), are added by hand together with the straight legs.
    const Polygon arc = arcPoints(0.2, -80, 80);
    points.insert(points.end(), arc.begin(), arc.end());
    points.push_back({0, 0.2});
    points.push_back({-0.25, 0.2});
    return normalizedShape(
        rotatePolygons(arrowStroke(points, kStandardArrow), angleAt(kUTurns, c, 0x2B8C)));
  }
  if (c >= 0x2B90 && c <= 0x2B93) {
    const AnglePair p = kReturns[c - 0x2B90];
    return bentArrowShape(p.first, p.second, kStandardArrow, 0.4, 0.55);
  }
  if (c >= 0x2B98 && c <= 0x2B9B)
    return rotatedArrowShape(notchedArrowheadBody, angleAt(kLeftUpRightDown, c, 0x2B98));
  if (c >= 0x2B9C && c <= 0x2B9F)
    return rotatedArrowShape(triangleArrowheadBody, angleAt(kLeftUpRightDown, c, 0x2B9C));
  if (c >= 0x2BA0 && c <= 0x2BA7) {
    const AnglePair p = kTurnPairs[c - 0x2BA0];
    return bentArrowShape(p.first, p.second, kStandardArrow, 0.32, 0.6);
  }
  if (c >= 0x2BA8 && c <= 0x2BAF) {
    const AnglePair p = kTurnPairs[c - 0x2BA8];
    return curvedArrowShape(p.first, p.second);
  }
  if (c >= 0x2BB0 && c <= 0x2BB7) {
    const AnglePair p = kTurnPairs[c - 0x2BB0];
    return bentArrowShape(p.first, p.second, kHeavyArrow, 0.4, 0.55);
  }
  if (c >= 0x2BEC && c <= 0x2BEF)
    return rotatedArrowShape(twoHeadedArrowBody, angleAt(kLeftUpRightDown, c, 0x2BEC));
  throw std::logic_error("not drawn: " + std::to_string(static_cast<std::uint32_t>(c)));
}

}  // namespace

// Throws std::logic_error for a code point without a shape, so callers test isDrawnShapeCodePoint
// first, as cachedDrawnShape does.
DrawnShape buildDrawnShape(char32_t c) {
  return isDingbat(c) ? dingbatShape(c) : buildArrowShape(c);
}

}  // namespace karvex
