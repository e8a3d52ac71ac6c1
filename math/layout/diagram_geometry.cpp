/*
 * Plane geometry for diagram arrows, from a cubic path to drawable path commands. A path is
 * flattened to a polyline, which can be trimmed, offset, split where labels or crossings knock it
 * out, and turned into solid or dashed segments; arrow tips are built separately as contours at a
 * point and direction. The functions keep no state and return new values, so the steps can be
 * combined freely. A polyline of exactly two points stands for a straight line, and splitting
 * relies on this.
 */
#include "math/layout/diagram_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace karvex {

double vectorLength(PlanePoint v) {
  return std::hypot(v.x, v.y);
}

PlanePoint normalized(PlanePoint v) {
  const double l = vectorLength(v);
  // The negated test also catches NaN. Zero or non-finite vectors become (1, 0), so callers can
  // count on a unit direction.
  if (!(l > 0) || !std::isfinite(l))
    return {1, 0};
  return {v.x / l, v.y / l};
}

// Expects the anchor inside the rectangle. Each component of d can only leave by one side, and the
// nearest of these exits wins: from (0, 0) along (1, 0.5) with right = 2 and bottom = 0.5, t =
// min(2, 1) gives (1, 0.5).
PlanePoint rayExitPoint(PlanePoint anchor, PlanePoint d, const PlaneRect& r) {
  double t = std::numeric_limits<double>::infinity();
  if (d.x > 1e-9)
    t = (r.right - anchor.x) / d.x;
  if (d.x < -1e-9)
    t = std::min(t, (r.left - anchor.x) / d.x);
  if (d.y > 1e-9)
    t = std::min(t, (r.bottom - anchor.y) / d.y);
  if (d.y < -1e-9)
    t = std::min(t, (r.top - anchor.y) / d.y);
  // No direction, or an exit that lies behind the anchor, leaves the point at the anchor.
  if (!std::isfinite(t) || t < 0)
    t = 0;
  return anchor + t * d;
}

PlanePoint arrowPathPoint(const DiagramArrowPath& p, double t) {
  const double s = 1 - t;
  return s * s * s * p.start + 3 * s * s * t * p.control1 + 3 * s * t * t * p.control2 +
         t * t * t * p.end;
}

PlanePoint arrowPathTangent(const DiagramArrowPath& p, double t) {
  const double s = 1 - t;
  PlanePoint d = 3 * s * s * (p.control1 - p.start) + 6 * s * t * (p.control2 - p.control1) +
                 3 * t * t * (p.end - p.control2);
  // The derivative vanishes at an end whose control point coincides with it, so the chord's
  // direction stands in.
  if (vectorLength(d) < 1e-9)
    d = p.end - p.start;
  return normalized(d);
}

// A path counts as straight when control1 lies a third of the way along the chord: (1, 0) for a
// path from (0, 0) to (3, 0). A line with control1 elsewhere is flattened like a curve.
bool isStraightArrowPath(const DiagramArrowPath& p) {
  const PlanePoint third = p.start + (1.0 / 3.0) * (p.end - p.start);
  return vectorLength(p.control1 - third) < 1e-9;
}

Polyline flattenArrowPath(const DiagramArrowPath& p) {
  if (isStraightArrowPath(p))
    return {p.start, p.end};
  Polyline out;
  out.reserve(41);
  // Steps are equal in t, not in length, so later code measures distances along the polyline
  // instead of using t.
  for (int j = 0; j <= 40; ++j)
    out.push_back(arrowPathPoint(p, j / 40.0));
  return out;
}

double polylineLength(const Polyline& line) {
  double total = 0;
  for (std::size_t i = 1; i < line.size(); ++i)
    total += vectorLength(line[i] - line[i - 1]);
  return total;
}

PlanePoint pointAtLength(const Polyline& line, double s) {
  if (line.empty())
    return {};
  double walked = 0;
  for (std::size_t i = 1; i < line.size(); ++i) {
    const double l = vectorLength(line[i] - line[i - 1]);
    if (walked + l >= s) {
      // A zero-length segment would divide by zero, so its start is used. Lengths past the end
      // fall through to the last point.
      const double f = l > 0 ? (s - walked) / l : 0;
      return line[i - 1] + f * (line[i] - line[i - 1]);
    }
    walked += l;
  }
  return line.back();
}

Polyline trimPolyline(const Polyline& line, double a, double b) {
  const double total = polylineLength(line);
  // When the cuts meet or overlap nothing remains, and callers get an empty line.
  if (!(total > a + b))
    return {};
  Polyline out{pointAtLength(line, a)};
  double walked = 0;
  for (std::size_t i = 1; i + 1 < line.size(); ++i) {
    walked += vectorLength(line[i] - line[i - 1]);
    // Strict bounds keep a vertex that sits exactly on a cut from appearing twice. Points at 0, 1,
    // 2, 3, 4 trimmed by a = 1 and b = 0.5 give 1, 2, 3, 3.5.
    if (walked > a && walked < total - b)
      out.push_back(line[i]);
  }
  out.push_back(pointAtLength(line, total - b));
  return out;
}

Polyline offsetPolyline(const Polyline& line, double distance) {
  Polyline out;
  out.reserve(line.size());
  // Guards the empty line, where size() - 1 would wrap around.
  const std::size_t last = line.empty() ? 0 : line.size() - 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // Uses the direction between both neighbours, so inner vertices move along an averaged normal;
    // at the ends the missing neighbour is replaced by the point itself.
    const PlanePoint dir = normalized(line[std::min(i + 1, last)] - line[i == 0 ? 0 : i - 1]);
    out.push_back(line[i] + distance * normalOf(dir));
  }
  return out;
}

std::vector<PolylineCrossing> polylineIntersections(const Polyline& a, const Polyline& b) {
  std::vector<PolylineCrossing> hits;
  for (std::size_t i = 1; i < a.size(); ++i) {
    const PlanePoint a0 = a[i - 1];
    const PlanePoint d1 = a[i] - a0;
    for (std::size_t j = 1; j < b.size(); ++j) {
      const PlanePoint b0 = b[j - 1];
      const PlanePoint d2 = b[j] - b0;
      // The cross product is near zero for parallel or zero-length segments, which are skipped, so
      // overlapping lines report no crossing.
      const double m = d1.x * d2.y - d1.y * d2.x;
      if (std::abs(m) < 1e-12)
        continue;
      const PlanePoint g = b0 - a0;
      const double t = (g.x * d2.y - g.y * d2.x) / m;
      const double u = (g.x * d1.y - g.y * d1.x) / m;
      if (t < 0 || t > 1 || u < 0 || u > 1)
        continue;
      // The second value is the sine of the angle between the segments, 1 for a right angle. Since
      // t and u include both ends, a crossing exactly at a vertex can be reported once for each
      // adjoining segment.
      hits.push_back({a0 + t * d1, std::abs(m) / (vectorLength(d1) * vectorLength(d2))});
    }
  }
  return hits;
}

bool isKnockedOut(PlanePoint p, const std::vector<PlaneRect>& rects,
                  const std::vector<KnockoutGap>& gaps) {
  for (const PlaneRect& r : rects) {
    // Points on the border of a rectangle or gap are still drawn.
    if (r.left < p.x && p.x < r.right && r.top < p.y && p.y < r.bottom)
      return true;
  }
  for (const KnockoutGap& g : gaps) {
    if (vectorLength(p - g.centre) < g.radius)
      return true;
  }
  return false;
}

Polyline thinPolyline(const Polyline& run) {
  const std::size_t count = run.size();
  if (count < 4)
    return run;
  // Integer division leaves runs below 80 points as they are. 100 points give step 2: 50 points
  // are kept, and the last one is added below so that the run keeps its full length.
  const std::size_t step = std::max<std::size_t>(1, count / 40);
  Polyline out;
  for (std::size_t i = 0; i < count; i += step)
    out.push_back(run[i]);
  if ((count - 1) % step != 0)
    out.push_back(run.back());
  return out;
}

// Samples the line at steps of at most 0.01 (unless the cap applies) and collects the visible
// samples into runs, so a run ends within one step of the knockout's edge.
std::vector<Polyline> splitAtKnockouts(const Polyline& line, const std::vector<PlaneRect>& rects,
                                       const std::vector<KnockoutGap>& gaps) {
  if (rects.empty() && gaps.empty())
    return {line};
  // Lengths are clamped upstream; the cap only keeps a broken input from sampling forever.
  constexpr double kMaxSteps = 1e6;
  std::vector<Polyline> runs;
  Polyline current;
  const auto keep = [&] {
    // A lone sample has no length to draw. The clear() afterwards puts the moved-from vector back
    // into a known state.
    if (current.size() >= 2)
      runs.push_back(std::move(current));
    current.clear();
  };
  const auto visit = [&](PlanePoint p) {
    if (isKnockedOut(p, rects, gaps)) {
      keep();
    } else {
      current.push_back(p);
    }
  };
  for (std::size_t i = 1; i < line.size(); ++i) {
    const PlanePoint p = line[i - 1];
    const PlanePoint d = line[i] - p;
    const double l = vectorLength(d);
    const double wanted = std::ceil(l / 0.01);
    // A segment of length 1 takes 100 steps. Zero or non-finite lengths take one, which also keeps
    // the cast to int within range.
    const int steps =
        std::isfinite(wanted) ? static_cast<int>(std::clamp(wanted, 1.0, kMaxSteps)) : 1;
    // Later segments start at 1, because their first point was already visited as the end of the
    // one before.
    for (int k = i == 1 ? 0 : 1; k <= steps; ++k)
      visit(p + (static_cast<double>(k) / steps) * d);
  }
  keep();
  for (Polyline& run : runs) {
    // The samples of a straight line all lie on it, so its two ends are enough; curves keep a
    // thinned set.
    if (line.size() == 2) {
      run = {run.front(), run.back()};
    } else {
      run = thinPolyline(run);
    }
  }
  return runs;
}

PathCommandList polylinePath(const Polyline& line) {
  PathCommandList out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (i == 0) {
      out.push_back(PathMoveTo{line[i].x, line[i].y});
    } else {
      out.push_back(PathLineTo{line[i].x, line[i].y});
    }
  }
  return out;
}

PathCommandList dashPolyline(const Polyline& line, double dash, double gap) {
  PathCommandList out;
  // A dash this short would make no progress in the loop below, which with a zero gap would not
  // end. NaN is rejected too.
  if (!(dash > 1e-9))
    return out;
  if (!(gap >= 0))
    gap = 0;
  bool pen = true;
  // The rest of the current dash or gap carries over from segment to segment, so the pattern runs
  // on round corners.
  double remaining = dash;
  const auto isMoveOrLine = [](const PathSegment& s) {
    return std::holds_alternative<PathMoveTo>(s) || std::holds_alternative<PathLineTo>(s);
  };
  for (std::size_t i = 1; i < line.size(); ++i) {
    PlanePoint p = line[i - 1];
    const PlanePoint d = line[i] - p;
    const double l = vectorLength(d);
    const PlanePoint u = l > 0 ? (1 / l) * d : PlanePoint{1, 0};
    if (pen && (i == 1 || out.empty()))
      out.push_back(PathMoveTo{p.x, p.y});
    double left = l;
    while (left > 0) {
      const double step = std::min(left, remaining);
      const PlanePoint q = p + step * u;
      if (pen) {
        if (out.empty() || !isMoveOrLine(out.back()))
          out.push_back(PathMoveTo{p.x, p.y});
        out.push_back(PathLineTo{q.x, q.y});
      }
      remaining -= step;
      left -= step;
      p = q;
      // The tolerance absorbs rounding in the repeated subtraction. For length 10, dash 3 and gap
      // 2 this draws 0 to 3 and 5 to 8, and the second gap ends at 10 with a bare move.
      if (remaining <= 1e-9) {
        pen = !pen;
        remaining = pen ? dash : gap;
        if (pen)
          out.push_back(PathMoveTo{p.x, p.y});
      }
    }
  }
  // Removes a move that no line follows, such as one left when a gap ends exactly at the end of
  // the line.
  while (!out.empty() && std::holds_alternative<PathMoveTo>(out.back()))
    out.pop_back();
  return out;
}

namespace {

PathSegment moveTo(PlanePoint p) {
  return PathMoveTo{p.x, p.y};
}
PathSegment quadTo(PlanePoint c, PlanePoint p) {
  return PathQuadTo{c.x, c.y, p.x, p.y};
}
PathSegment cubicTo(PlanePoint c1, PlanePoint c2, PlanePoint p) {
  return PathCubicTo{c1.x, c1.y, c2.x, c2.y, p.x, p.y};
}

enum class Barbs { both, plus, minus };

// The point is shifted by o along u, with barbs reaching r back and f to each side. Controls at
// 0.3 f instead of 0.5 f halfway bend the barbs inwards: r = 4, f = 2 gives ends 4 back and 2
// aside, with controls 2 back and 0.6 aside.
PathCommandList arrowHeadContour(PlanePoint p, PlanePoint u, PlanePoint n, double o, double r,
                                 double f, Barbs barbs) {
  const PlanePoint tip = p + o * u;
  const PlanePoint backPlus = p + (o - r) * u + f * n;
  const PlanePoint backMinus = p + (o - r) * u - f * n;
  const PlanePoint controlPlus = p + (o - r / 2) * u + 0.3 * f * n;
  const PlanePoint controlMinus = p + (o - r / 2) * u - 0.3 * f * n;
  switch (barbs) {
    case Barbs::both:
      return {moveTo(backPlus), quadTo(controlPlus, tip), quadTo(controlMinus, backMinus)};
    case Barbs::plus:
      return {moveTo(backPlus), quadTo(controlPlus, tip)};
    case Barbs::minus:
      break;
  }
  return {moveTo(tip), quadTo(controlMinus, backMinus)};
}

}  // namespace

std::vector<PathCommandList> arrowTipContours(DiagramTip tip, PlanePoint p, PlanePoint u,
                                              bool doubleLine, double r, double f, bool mirrored) {
  const PlanePoint n = normalOf(u);
  // Mirroring swaps the side of hooks and harpoons; the other tips are symmetric and ignore it.
  const double sigma = mirrored ? -1 : 1;
  switch (tip) {
    case DiagramTip::none:
      return {};
    case DiagramTip::arrow:
      return {arrowHeadContour(p, u, n, 0, r, f, Barbs::both)};
    case DiagramTip::twoHeads:
      // The second head sits 0.55 r behind the first, so the two overlap.
      return {arrowHeadContour(p, u, n, 0, r, f, Barbs::both),
              arrowHeadContour(p, u, n, -0.55 * r, r, f, Barbs::both)};
    case DiagramTip::harpoon:
      return {arrowHeadContour(p, u, n, 0, r, f, mirrored ? Barbs::minus : Barbs::plus)};
    case DiagramTip::harpoonOpposite:
      return {arrowHeadContour(p, u, n, 0, r, f, mirrored ? Barbs::plus : Barbs::minus)};
    case DiagramTip::tail:
      // An arrowhead with its point r behind p and its barbs ending level with p.
      return {{moveTo(p - f * n), quadTo(p - (r / 2) * u - 0.3 * f * n, p - r * u),
               quadTo(p - (r / 2) * u + 0.3 * f * n, p + f * n)}};
    case DiagramTip::bar: {
      const double w = doubleLine ? f : 0.8 * f;
      const PlanePoint a = p + w * n;
      const PlanePoint b = p - w * n;
      return {{moveTo(a), PathLineTo{b.x, b.y}}};
    }
    case DiagramTip::hook:
    case DiagramTip::hookOpposite: {
      const double radius = f / 2;
      const double s = sigma * (tip == DiagramTip::hook ? 1 : -1);
      // Two cubic quarter circles of radius f / 2, using the usual circle constant 0.5523 with
      // 0.4477 and 1.5523 as 1 minus and 1 plus it. The hook bulges forwards and ends beside p at
      // distance f.
      return {{moveTo(p),
               cubicTo(p + 0.5523 * radius * u, p + radius * u + 0.4477 * s * radius * n,
                       p + radius * u + s * radius * n),
               cubicTo(p + radius * u + 1.5523 * s * radius * n,
                       p + 0.5523 * radius * u + 2 * s * radius * n, p + 2 * s * radius * n)}};
    }
  }
  return {};
}

double tipShortening(DiagramTip tip, bool doubleLine, double r, double f, double offset,
                     double thickness) {
  switch (tip) {
    case DiagramTip::arrow:
    case DiagramTip::twoHeads:
    case DiagramTip::harpoon:
    case DiagramTip::harpoonOpposite: {
      if (!doubleLine)
        return thickness;
      // The barb's slope at the point, 0.3 f over r / 2. A double line has to stop where the head
      // is wide enough to cover it: f = 4, r = 6 gives 0.4, so offset plus thickness of 0.14
      // shortens the line by 0.35.
      const double slope = 0.6 * f / r;
      return slope > 0 ? (offset + thickness) / slope : thickness;
    }
    default:
      return 0;
  }
}

}  // namespace karvex
