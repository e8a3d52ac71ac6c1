#include "math/layout/diagram_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace karvex {
namespace {

void expectNear(PlanePoint a, PlanePoint b, double tolerance = 1e-12) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
}

TEST(DiagramGeometry, RayExitPoint) {
  const PlaneRect cell{0, 0, 2, 1};
  const struct {
    PlanePoint anchor, direction, expected;
  } cases[] = {
      {{1, 0.5}, {1, 0}, {2, 0.5}},           // through the right side
      {{1, 0.5}, {-1, -1}, {0.5, 0}},         // the nearer side wins
      {{2, 0.5}, {1, 0}, {2, 0.5}},           // on the edge, pointing out
      {{3, 0.5}, {1, 0}, {3, 0.5}},           // outside, pointing away
      {{1, 0.5}, {1e-10, -1e-10}, {1, 0.5}},  // no direction
  };
  for (const auto& c : cases)
    expectNear(rayExitPoint(c.anchor, c.direction, cell), c.expected);
}

TEST(DiagramGeometry, CurvesAndFlattening) {
  const DiagramArrowPath straight{{0, 0}, {1, 0}, {2, 0}, {3, 0}};
  EXPECT_TRUE(isStraightArrowPath(straight));
  EXPECT_EQ(flattenArrowPath(straight), (Polyline{{0, 0}, {3, 0}}));
  const DiagramArrowPath bent{{0, 0}, {1, -1}, {2, -1}, {3, 0}};
  const Polyline points = flattenArrowPath(bent);
  ASSERT_EQ(points.size(), 41u);
  expectNear(points[20], arrowPathPoint(bent, 0.5));
  expectNear(points[20], {1.5, -0.75});
  expectNear(arrowPathTangent(bent, 0), normalized({1, -1}));
  // A vanishing derivative falls back to the chord.
  const DiagramArrowPath pinched{{0, 0}, {0, 0}, {2, 0}, {2, 0}};
  expectNear(arrowPathTangent(pinched, 0), {1, 0});
  expectNear(normalized({0, 0}), {1, 0});
}

TEST(DiagramGeometry, TrimAndOffset) {
  const Polyline unit{{0, 0}, {0.5, 0}, {1, 0}};
  EXPECT_TRUE(trimPolyline(unit, 0.5, 0.5).empty());
  EXPECT_TRUE(trimPolyline(unit, 0.8, 0.4).empty());
  const Polyline kept = trimPolyline(unit, 0.2, 0.2);
  ASSERT_EQ(kept.size(), 3u);
  expectNear(kept.front(), {0.2, 0});
  expectNear(kept[1], {0.5, 0});
  expectNear(kept.back(), {0.8, 0});
  // A straight line stays two points.
  EXPECT_EQ(trimPolyline({{0, 0}, {1, 0}}, 0.1, 0.1).size(), 2u);
  // The normal (y, -x) points up the screen for a rightward line.
  const Polyline up = offsetPolyline({{0, 0}, {1, 0}}, 0.5);
  expectNear(up[0], {0, -0.5});
  expectNear(up[1], {1, -0.5});
  EXPECT_NEAR(pointAtLength(unit, 5).x, 1, 0);
}

TEST(DiagramGeometry, Crossings) {
  const auto hits = polylineIntersections({{0, 0}, {2, 2}}, {{0, 2}, {2, 0}});
  ASSERT_EQ(hits.size(), 1u);
  expectNear(hits[0].point, {1, 1});
  EXPECT_NEAR(hits[0].sine, 1, 1e-12);
  // Parallel segments never cross, even overlapping ones.
  EXPECT_TRUE(polylineIntersections({{0, 0}, {2, 0}}, {{1, 0}, {3, 0}}).empty());
  EXPECT_TRUE(polylineIntersections({{0, 0}, {1, 0}}, {{2, -1}, {2, 1}}).empty());
}

TEST(DiagramGeometry, Knockouts) {
  const Polyline line{{0, 0}, {1, 0}};
  EXPECT_EQ(splitAtKnockouts(line, {}, {}), std::vector<Polyline>{line});
  const auto runs = splitAtKnockouts(line, {{0.4, -0.1, 0.6, 0.1}}, {});
  ASSERT_EQ(runs.size(), 2u);
  for (const Polyline& run : runs)
    EXPECT_EQ(run.size(), 2u);
  EXPECT_EQ(runs[0].front(), (PlanePoint{0, 0}));
  EXPECT_NEAR(runs[0].back().x, 0.4, 0.01 + 1e-12);
  EXPECT_LE(runs[0].back().x, 0.4);
  EXPECT_NEAR(runs[1].front().x, 0.6, 0.01 + 1e-12);
  EXPECT_GE(runs[1].front().x, 0.6);
  // A gap covering the whole line leaves nothing.
  EXPECT_TRUE(splitAtKnockouts(line, {}, {{{0.5, 0}, 2}}).empty());
  // A long sampled run is thinned to about 40 points, its last point kept.
  const Polyline curve{{0, 0}, {5, 0}, {10, 0}};
  const auto thinned = splitAtKnockouts(curve, {{20, 0, 21, 1}}, {});
  ASSERT_EQ(thinned.size(), 1u);
  EXPECT_LE(thinned[0].size(), 42u);
  EXPECT_GE(thinned[0].size(), 38u);
  EXPECT_EQ(thinned[0].back(), (PlanePoint{10, 0}));
}

TEST(DiagramGeometry, Dashes) {
  const auto count = [](const PathCommandList& c, auto kind) {
    return std::count_if(c.begin(), c.end(), [&](const PathSegment& s) {
      return std::holds_alternative<decltype(kind)>(s);
    });
  };
  // Shorter than one dash: one move and one line to the end.
  const PathCommandList shortLine = dashPolyline({{0, 0}, {0.3, 0}}, 0.5, 0.2);
  ASSERT_EQ(shortLine.size(), 2u);
  EXPECT_EQ(std::get<PathLineTo>(shortLine[1]), (PathLineTo{0.3, 0}));
  // A phase ending on the end leaves no trailing move.
  const PathCommandList exact = dashPolyline({{0, 0}, {1.2, 0}}, 0.5, 0.2);
  EXPECT_EQ(count(exact, PathMoveTo{}), 2);
  EXPECT_EQ(count(exact, PathLineTo{}), 2);
  EXPECT_TRUE(std::holds_alternative<PathLineTo>(exact.back()));
  // A dash carries on around a vertex as one subpath.
  const PathCommandList corner = dashPolyline({{0, 0}, {0.2, 0}, {0.2, 0.2}}, 1, 1);
  EXPECT_EQ(count(corner, PathMoveTo{}), 1);
  EXPECT_EQ(count(corner, PathLineTo{}), 2);
  // A zero dash draws nothing instead of looping.
  EXPECT_TRUE(dashPolyline({{0, 0}, {1, 0}}, 0, 0).empty());
}

TEST(DiagramGeometry, TipsAndShortening) {
  const PlanePoint p{0, 0};
  const PlanePoint u{1, 0};
  // The +n barb of a harpoon lies on the screen's upper side (y < 0) of a rightward line.
  const auto barbSide = [&](DiagramTip tip, bool mirrored) {
    const auto contours = arrowTipContours(tip, p, u, false, 0.25, 0.19, mirrored);
    EXPECT_EQ(contours.size(), 1u);
    double side = 0;
    for (const PathSegment& s : contours[0]) {
      if (const auto* m = std::get_if<PathMoveTo>(&s))
        side += m->y;
      if (const auto* q = std::get_if<PathQuadTo>(&s))
        side += q->y;
      if (const auto* c = std::get_if<PathCubicTo>(&s))
        side += c->y;
    }
    return side < 0 ? -1 : 1;
  };
  EXPECT_EQ(barbSide(DiagramTip::harpoon, false), -1);
  EXPECT_EQ(barbSide(DiagramTip::harpoon, true), 1);
  EXPECT_EQ(barbSide(DiagramTip::harpoonOpposite, false), 1);
  EXPECT_EQ(barbSide(DiagramTip::harpoonOpposite, true), -1);
  EXPECT_EQ(barbSide(DiagramTip::hook, false), -1);
  EXPECT_EQ(barbSide(DiagramTip::hook, true), 1);
  EXPECT_EQ(barbSide(DiagramTip::hookOpposite, false), 1);
  EXPECT_EQ(barbSide(DiagramTip::hookOpposite, true), -1);
  // Mirroring leaves the other tips alone.
  for (DiagramTip tip :
       {DiagramTip::arrow, DiagramTip::twoHeads, DiagramTip::tail, DiagramTip::bar}) {
    EXPECT_EQ(arrowTipContours(tip, p, u, false, 0.25, 0.19, false),
              arrowTipContours(tip, p, u, false, 0.25, 0.19, true));
  }
  EXPECT_EQ(arrowTipContours(DiagramTip::twoHeads, p, u, false, 0.25, 0.19, false).size(), 2u);
  EXPECT_TRUE(arrowTipContours(DiagramTip::none, p, u, false, 0.25, 0.19, false).empty());
  // The full head ends in its back corners R behind the point, F to each side.
  const auto head = arrowTipContours(DiagramTip::arrow, p, u, false, 0.25, 0.19, false)[0];
  ASSERT_EQ(head.size(), 3u);
  const auto move = std::get<PathMoveTo>(head[0]);
  expectNear({move.x, move.y}, {-0.25, -0.19});
  const auto toTip = std::get<PathQuadTo>(head[1]);
  expectNear({toTip.x, toTip.y}, p);
  expectNear({toTip.cx, toTip.cy}, {-0.125, -0.057});
  const auto back = std::get<PathQuadTo>(head[2]);
  expectNear({back.cx, back.cy}, {-0.125, 0.057});
  expectNear({back.x, back.y}, {-0.25, 0.19});
  // A bar is 0.8 F to each side on a single line, F on a double one.
  const auto bar = arrowTipContours(DiagramTip::bar, p, u, false, 0.25, 0.19, false)[0];
  EXPECT_NEAR(std::get<PathMoveTo>(bar[0]).y, -0.8 * 0.19, 1e-15);
  EXPECT_DOUBLE_EQ(tipShortening(DiagramTip::arrow, false, 0.25, 0.19, 0, 0.04), 0.04);
  EXPECT_DOUBLE_EQ(tipShortening(DiagramTip::arrow, true, 0.3, 0.3, 0.1, 0.04),
                   0.14 / (0.6 * 0.3 / 0.3));
  EXPECT_DOUBLE_EQ(tipShortening(DiagramTip::hook, true, 0.3, 0.3, 0.1, 0.04), 0);
}

}  // namespace
}  // namespace karvex
