#include "math/render/font/glyph_outline.h"

#include <gtest/gtest.h>

namespace karvex {
namespace {

GlyphBounds boundsOf(std::vector<PathSegment> segments) {
  GlyphOutline outline;
  outline.segments = std::move(segments);
  return computeOutlineBounds(outline);
}

TEST(GlyphOutline, BoundsUseCurveExtrema) {
  EXPECT_EQ(boundsOf({PathMoveTo{0, 0}, PathQuadTo{50, 100, 100, 0}}),
            (GlyphBounds{0, 0, 100, 50}));
  // A symmetric cubic bulge reaches 3/4 of its control height.
  EXPECT_EQ(boundsOf({PathMoveTo{0, 0}, PathCubicTo{0, 100, 100, 100, 100, 0}}),
            (GlyphBounds{0, 0, 100, 75}));
  // A cubic whose points are all equal adds only its end point.
  EXPECT_EQ(boundsOf({PathMoveTo{5, 5}, PathCubicTo{5, 5, 5, 5, 5, 5}}), (GlyphBounds{5, 5, 5, 5}));
  EXPECT_EQ(boundsOf({PathClose{}, PathClose{}}), (GlyphBounds{0, 0, 0, 0}));
  EXPECT_EQ(boundsOf({}), (GlyphBounds{0, 0, 0, 0}));
  // The current point survives a close: the curve starts at the last end point.
  EXPECT_EQ(
      boundsOf({PathMoveTo{0, 0}, PathLineTo{10, -10}, PathClose{}, PathQuadTo{10, 30, 10, -10}}),
      (GlyphBounds{0, -10, 10, 10}));
  GlyphOutline outline;
  outline.segments = {PathMoveTo{1, 2}, PathLineTo{-3, 4}};
  EXPECT_EQ(outlineBounds(outline), (GlyphBounds{-3, 2, 1, 4}));
  EXPECT_TRUE(outline.bounds.has_value());
}

TEST(GlyphOutline, ExtremaParameters) {
  const ExtremaParameters two = cubicExtremaParameters(0, 100, -100, 0);
  ASSERT_EQ(two.count, 2);
  EXPECT_NEAR(two.t[0] + two.t[1], 1.0, 1e-12);
  const ExtremaParameters one = cubicExtremaParameters(0, 1, 1, 0);  // a = 0: quadratic case
  ASSERT_EQ(one.count, 1);
  EXPECT_DOUBLE_EQ(one.t[0], 0.5);
  EXPECT_EQ(cubicExtremaParameters(0, 1, 2, 3).count, 0);
}

TEST(GlyphOutline, SegmentText) {
  EXPECT_EQ(pathSegmentText(PathMoveTo{12, -3.5}), "M12.0,-3.5");
  EXPECT_EQ(pathSegmentText(PathLineTo{0.1, 2}), "L0.1,2.0");
  EXPECT_EQ(pathSegmentText(PathQuadTo{1, 2, 3, 4}), "Q1.0,2.0 3.0,4.0");
  EXPECT_EQ(pathSegmentText(PathCubicTo{1, 2, 3, 4, 5, 6}), "C1.0,2.0 3.0,4.0 5.0,6.0");
  EXPECT_EQ(pathSegmentText(PathClose{}), "Z");
  EXPECT_EQ((GlyphBounds{0, -1.25, 3, 4}).text(), "GlyphBounds(0.0, -1.25, 3.0, 4.0)");
}

}  // namespace
}  // namespace karvex
