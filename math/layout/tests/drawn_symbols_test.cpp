#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout_test_support.h"
#include "math/layout/drawn_shapes.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/substitute_shapes.h"
#include "math/layout/symbol_layout.h"

namespace karvex {
namespace {

using namespace karvex::testing;

struct Extent {
  double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
};
// The end points of every segment (controls included).
std::vector<PlanePoint> pointsOf(const std::vector<PathSegment>& segments) {
  std::vector<PlanePoint> out;
  for (const PathSegment& s : segments) {
    std::visit(
        [&](const auto& v) {
          using S = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<S, PathMoveTo> || std::is_same_v<S, PathLineTo>) {
            out.push_back({v.x, v.y});
          } else if constexpr (std::is_same_v<S, PathQuadTo>) {
            out.push_back({v.cx, v.cy});
            out.push_back({v.x, v.y});
          } else if constexpr (std::is_same_v<S, PathCubicTo>) {
            out.push_back({v.c1x, v.c1y});
            out.push_back({v.c2x, v.c2y});
            out.push_back({v.x, v.y});
          }
        },
        s);
  }
  return out;
}
Extent extentOf(const std::vector<PathSegment>& segments) {
  Extent e;
  for (const PlanePoint& p : pointsOf(segments)) {
    e.minX = std::min(e.minX, p.x);
    e.maxX = std::max(e.maxX, p.x);
    e.minY = std::min(e.minY, p.y);
    e.maxY = std::max(e.maxY, p.y);
  }
  return e;
}
// The contours of a polygon path (moves and lines) with their shoelace areas, y down.
std::vector<double> contourAreas(const std::vector<PathSegment>& segments) {
  std::vector<double> areas;
  std::vector<PlanePoint> contour;
  const auto flush = [&] {
    double a = 0;
    for (std::size_t i = 0; i < contour.size(); ++i) {
      const PlanePoint p = contour[i];
      const PlanePoint q = contour[(i + 1) % contour.size()];
      a += p.x * q.y - q.x * p.y;
    }
    if (!contour.empty())
      areas.push_back(a / 2);
    contour.clear();
  };
  for (const PathSegment& s : segments) {
    if (std::holds_alternative<PathClose>(s)) {
      flush();
    } else if (const auto* m = std::get_if<PathMoveTo>(&s)) {
      flush();
      contour.push_back({m->x, m->y});
    } else if (const auto* l = std::get_if<PathLineTo>(&s)) {
      contour.push_back({l->x, l->y});
    }
  }
  flush();
  return areas;
}

// The one path item of a drawn symbol's box.
std::shared_ptr<const PathItem> onlyPath(const MathBox& box) {
  const auto paths = itemsOf<PathItem>(box, ItemKind::path);
  EXPECT_EQ(paths.size(), 1u);
  return paths.empty() ? nullptr : paths[0];
}

std::u16string text(char32_t c) {
  return textOfCodePoint(c);
}

TEST(SubstituteShapes, ReplacementsForMissingCharacters) {
  // Full-width punctuation becomes the default face's own glyph.
  {
    LayoutRun run(text(0xFF08));
    const auto g = itemsOf<GlyphItem>(run.box(), ItemKind::glyph);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0]->face, &lm());
    EXPECT_EQ(g[0]->glyph, gid('('));
  }
  // Full-width letters are not mapped; an unknown character stays a text run of itself.
  for (char32_t c : {char32_t(0xFF21), char32_t(0x10FFFD)}) {
    SCOPED_TRACE(static_cast<int>(c));
    LayoutRun run(text(c));
    const auto runs = itemsOf<TextRunItem>(run.box(), ItemKind::textRun);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->text, text(c));
  }
  // Roman numerals: upright glyphs at 1 em side by side.
  {
    LayoutRun run(text(0x2173));
    const auto g = itemsOf<GlyphItem>(run.box(), ItemKind::glyph);
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0]->glyph, gid('i'));
    EXPECT_EQ(g[1]->glyph, gid('v'));
    EXPECT_DOUBLE_EQ(g[0]->size, 1.0);
    EXPECT_NEAR(g[1]->x, lm().cachedGlyphMetrics(gid('i')).advance, 1e-12);
  }
  // A vulgar fraction: 1 raised by 0.33 em, both digits at 0.6 em, the slash pulled in.
  {
    LayoutRun run(text(0x2150));
    const auto g = itemsOf<GlyphItem>(run.box(), ItemKind::glyph);
    ASSERT_EQ(g.size(), 3u);
    const std::uint32_t slash = gid(0x2044) ? gid(0x2044) : gid('/');
    EXPECT_EQ(g[0]->glyph, gid('1'));
    EXPECT_DOUBLE_EQ(g[0]->size, 0.6);
    EXPECT_NEAR(g[0]->y, -0.33, 1e-12);
    EXPECT_EQ(g[1]->glyph, slash);
    const double one = 0.6 * lm().cachedGlyphMetrics(gid('1')).advance;
    EXPECT_NEAR(g[1]->x, one - 0.08, 1e-12);
    EXPECT_EQ(g[2]->glyph, gid('7'));
    EXPECT_NEAR(g[2]->x, one - 0.16 + lm().cachedGlyphMetrics(slash).advance, 1e-12);
    EXPECT_NEAR(g[2]->y, 0, 1e-12);
  }
  // A turned 2 keeps the box of the 2 and its outline turned by 180 degrees.
  {
    LayoutRun run(text(0x218A));
    const MathBox& box = run.box();
    const GlyphMetrics& two = lm().cachedGlyphMetrics(gid('2'));
    EXPECT_NEAR(box.width, two.advance, 1e-12);
    EXPECT_NEAR(box.height, two.height, 1e-12);
    EXPECT_NEAR(box.depth, two.depth, 1e-12);
    const auto path = onlyPath(box);
    ASSERT_TRUE(path && path->outline);
    EXPECT_EQ(path->outline->glyph, gid('2'));
    EXPECT_TRUE(path->fill);
    // Ink turned: left becomes W - right, the top the bottom, within the same box.
    const Extent e = extentOf(path->segments());
    EXPECT_NEAR(e.minX, two.advance - two.right, 1e-9);
    EXPECT_NEAR(e.maxX, two.advance - two.left, 1e-9);
    EXPECT_NEAR(e.minY, -two.height, 2e-3);
    EXPECT_NEAR(e.maxY, two.depth, 2e-3);
  }
  // Arabic mathematical letters become Arabic text with joining controls.
  const struct {
    char32_t c;
    std::u16string text;
  } arabic[] = {{0x1EE21, u"\u0628\u200D"}, {0x1EE61, u"\u0628\u0640"}, {0x1EE01, u"\u0628"}};
  for (const auto& c : arabic) {
    LayoutRun run(text(c.c));
    const auto runs = itemsOf<TextRunItem>(run.box(), ItemKind::textRun);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0]->text, c.text);
  }
}

TEST(SubstituteShapes, DirectEntries) {
  LayoutRun run(u"x");
  MathTypesetter& ts = run.ts();
  const LayoutStyle& style = ts.baseStyle();
  const auto node = sym(u"\u3000");
  const auto space = substituteShape(ts, 0x3000, *node, style);
  ASSERT_TRUE(space);
  EXPECT_DOUBLE_EQ(space->width, 1.0);
  EXPECT_EQ(space->height + space->depth, 0.0);
  EXPECT_EQ(space->itemCount(), 0u);
  // The mirrored c is the c's outline reflected within its advance.
  const auto mirrored = substituteShape(ts, 0x2184, *node, style);
  ASSERT_TRUE(mirrored);
  const GlyphMetrics& c = lm().cachedGlyphMetrics(gid('c'));
  const Extent e = extentOf(onlyPath(*mirrored)->segments());
  EXPECT_NEAR(e.minX, c.advance - c.right, 1e-9);
  EXPECT_NEAR(e.maxX, c.advance - c.left, 1e-9);
  EXPECT_FALSE(substituteShape(ts, 0x10FFFD, *node, style));
  // The subscript schwa: the fallback face's schwa at 0.65 em, its top on a subscript a's.
  const auto schwa = substituteShape(ts, 0x2094, *node, style);
  ASSERT_TRUE(schwa);
  const auto g = itemsOf<GlyphItem>(*schwa, ItemKind::glyph);
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0]->face, &fallbackMathFontFace());
  EXPECT_DOUBLE_EQ(g[0]->size, 0.65);
  const double top =
      gid(0x2090) ? lm().cachedGlyphMetrics(gid(0x2090)).height : 0.75 * lm().xHeight();
  EXPECT_NEAR(schwa->height, top, 1e-12);
  // An empty denominator still makes a fraction; a missing digit gives none.
  EXPECT_TRUE(vulgarFractionBox(ts, u"1", u"", *node, style));
  EXPECT_FALSE(digitRunBox(ts, u"1\U0010FFFD", 1, *node));
}

// ---- Drawn math symbols ----

struct DrawnCase {
  const char16_t* source;
  bool display;
  double width, height, depth;  // already in ems
};

TEST(DrawnSymbols, BoxesInTextAndDisplayStyle) {
  const double a = constant("axisHeight");
  const double t = constant("fractionRuleThickness");
  const double mu = 1.0 / 18;
  const double big = 0.065;
  const DrawnCase cases[] = {
      {u"\\llceil", false, 0.46, 0.75, 0.25},
      {u"\\rrfloor", true, 0.46, 0.75, 0.25},
      // Centred on the axis: 1.4 em in display, 1.0 em in text style, plus the stroke.
      {u"\\bignplus", true, 20 * mu, a + (1.4 + big) / 2, (1.4 + big) / 2 - a},
      {u"\\bignplus", false, 15 * mu, a + (1.0 + big) / 2, (1.0 + big) / 2 - a},
      {u"\\bigparallel", true, 10 * mu, a + (1.4 + big) / 2, (1.4 + big) / 2 - a},
      {u"\\bigparallel", false, 8 * mu, a + (1.0 + big) / 2, (1.0 + big) / 2 - a},
      // Not centred: it stands on the baseline.
      {u"\\nplus", false, 12 * mu, 0.5552 + 0.6 * t, 0.6 * t},
      // The wave may lie wholly above the baseline.
      {u"\\photon", false, 1.2, a + 0.12, 0.12 - a},
      {u"\\gluon", false, 1.2, a + 4.4 * 0.3 / (2 * std::numbers::pi), 0.12 - a},
      {u"\u244A", false, 0.78, 0.75, 0.25},
      {u"\\davidsstar", false, 0.88, a + 0.38, 0.38 - a},
      {u"\\fullnote", false, 0.62, 0.34, 0},
  };
  for (const DrawnCase& c : cases) {
    SCOPED_TRACE(std::string(c.source, c.source + std::char_traits<char16_t>::length(c.source)) +
                 (c.display ? " display" : " text"));
    LayoutRun run(c.source, c.display);
    const MathBox& box = run.box();
    EXPECT_NEAR(box.width, c.width, 1e-9);
    EXPECT_NEAR(box.height, c.height, 1e-9);
    EXPECT_NEAR(box.depth, c.depth, 1e-9);
    ASSERT_TRUE(onlyPath(box));
  }
  // \llceil: three strokes of 1.2 × the rule thickness.
  LayoutRun run(u"\\llceil", false);
  const auto path = onlyPath(run.box());
  ASSERT_TRUE(path->strokeWidth);
  EXPECT_NEAR(*path->strokeWidth, 1.2 * t, 1e-12);
  EXPECT_FALSE(path->fill);
  EXPECT_EQ(
      std::count_if(path->segments().begin(), path->segments().end(),
                    [](const PathSegment& s) { return std::holds_alternative<PathMoveTo>(s); }),
      3);
}

TEST(DrawnSymbols, MirroredAndTurnedPairs) {
  const auto pathOf = [](const char16_t* source) {
    LayoutRun run(source, false);
    return std::pair{run.box(), pointsOf(onlyPath(run.box())->segments())};
  };
  const struct {
    const char16_t* left;
    const char16_t* right;
  } mirrors[] = {{u"\\inplus", u"\\niplus"}, {u"\\subsetpluseq", u"\\supsetpluseq"}};
  for (const auto& m : mirrors) {
    const auto [box, a] = pathOf(m.left);
    const auto [mirrorBox, b] = pathOf(m.right);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_DOUBLE_EQ(box.width, mirrorBox.width);
    for (std::size_t i = 0; i < a.size(); ++i) {
      EXPECT_NEAR(b[i].x, box.width - a[i].x, 1e-12);
      EXPECT_NEAR(b[i].y, a[i].y, 1e-12);
    }
  }
  // \curlyveedownarrow is \curlywedgeuparrow upside down about y = 0.25 em.
  const auto [up, a] = pathOf(u"\\curlywedgeuparrow");
  const auto [down, b] = pathOf(u"\\curlyveedownarrow");
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(b[i].x, a[i].x, 1e-12);
    EXPECT_NEAR(a[i].y + b[i].y, -0.5, 1e-12);
  }
}

TEST(DrawnSymbols, DispatchAndFallThrough) {
  LayoutRun run(u"x");
  MathTypesetter& ts = run.ts();
  const auto node = sym(u"?");
  const LayoutStyle& style = ts.baseStyle();
  for (char32_t c : {char32_t(0xF0000), char32_t(0xF0027), char32_t(0xF0028), char32_t(0xF002F),
                     char32_t(0x2B04), char32_t('A')}) {
    EXPECT_FALSE(drawSymbol(ts, *node, c, style)) << static_cast<int>(c);
  }
  // Every private-use member of the table draws something.
  for (char32_t c = 0xF0001; c <= 0xF002E; ++c) {
    if (c == 0xF0027 || c == 0xF0028)
      continue;
    const auto box = drawSymbol(ts, *node, c, style);
    ASSERT_TRUE(box) << std::hex << static_cast<int>(c);
    EXPECT_GT(box->width, 0);
    EXPECT_GE(box->itemCount(), 1u);
  }
  // \Finv is the default face's F turned upside down, drawn before the fallback face.
  LayoutRun finv(u"\\Finv");
  const auto path = onlyPath(finv.box());
  ASSERT_TRUE(path && path->outline);
  EXPECT_EQ(path->outline->face, &lm());
  EXPECT_EQ(path->outline->glyph, gid('F'));
  // A script-style drawn symbol scales with the style.
  const LayoutStyle script = copyLayoutStyle(style, {.style = MathStyle::script});
  const auto small = drawSymbol(ts, *node, 0xF0001, script);
  EXPECT_NEAR(small->width, 0.46 * styleEm(script), 1e-12);
}

// ---- Pictographs and arrows ----

TEST(DrawnPictographs, ShapesAndCache) {
  const struct {
    char32_t c;
    double advance, inkWidth, inkTop, inkBottom;  // ink in ems, y up
  } cases[] = {
      {0x2794, 1.0, 0.88, 0.49, 0.01},   {0x2B62, 1.0, 0.88, 0.37, 0.13},
      {0x2B60, 0.92, 0.80, 0.37, 0.13},  {0x2B61, 0.36, 0.24, 0.67, -0.17},
      {0x2705, 0.92, 0.80, 0.75, -0.05}, {0x2757, 0.5, 0.2, 0.72, -0.005},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.c));
    const auto shape = cachedDrawnShape(c.c);
    ASSERT_TRUE(shape);
    EXPECT_NEAR(shape->advance, c.advance, 1e-9);
    const Extent e = extentOf(shape->segments);
    EXPECT_NEAR(e.maxX - e.minX, c.inkWidth, 1e-9);
    EXPECT_NEAR(-e.minY, c.inkTop, 1e-9);
    EXPECT_NEAR(-e.maxY, c.inkBottom, 1e-9);
    EXPECT_NEAR(shape->height, std::max(0.0, c.inkTop), 1e-9);
    EXPECT_NEAR(shape->depth, std::max(0.0, -c.inkBottom), 1e-9);
  }
  // Two arrows one above the other, 0.34 em between their axes, or side by side.
  for (char32_t c : {char32_t(0x2B80), char32_t(0x2B82)}) {
    const auto e = extentOf(cachedDrawnShape(c)->segments);
    EXPECT_NEAR(e.maxY - e.minY, 0.34 + 0.24, 1e-9);
  }
  for (char32_t c : {char32_t(0x2B81), char32_t(0x2B83)}) {
    const auto e = extentOf(cachedDrawnShape(c)->segments);
    EXPECT_NEAR(e.maxX - e.minX, 0.34 + 0.24, 1e-9);
  }
  // The shape is built once and scaled per use.
  const auto first = cachedDrawnShape(0x2B88);
  EXPECT_EQ(first.get(), cachedDrawnShape(0x2B88).get());
  LayoutRun run(u"x");
  const auto node = sym(u"\u2B88");
  const LayoutStyle script = copyLayoutStyle(run.ts().baseStyle(), {.style = MathStyle::script});
  const auto box = drawnShapeBox(run.ts(), 0x2B88, script, *node);
  ASSERT_TRUE(box);
  const double k = styleEm(script);
  EXPECT_NEAR(box->width, first->advance * k, 1e-12);
  EXPECT_NEAR(box->height, first->height * k, 1e-12);
  const auto path = onlyPath(*box);
  EXPECT_TRUE(path->fill);
  EXPECT_FALSE(path->strokeWidth);
  EXPECT_NEAR(extentOf(path->segments()).maxX - extentOf(path->segments()).minX, 0.8 * k, 1e-9);
  EXPECT_FALSE(cachedDrawnShape(0x2B04));
  EXPECT_THROW(buildDrawnShape(0x2B04), std::logic_error);
}

TEST(DrawnPictographs, HolesWindTheOtherWay) {
  // Display coordinates (y down) reverse the orientation: outlines positive, holes negative.
  for (char32_t c : {char32_t(0x2B88), char32_t(0x2B00), char32_t(0x2BB8)}) {
    SCOPED_TRACE(static_cast<int>(c));
    const std::vector<double> areas = contourAreas(cachedDrawnShape(c)->segments);
    ASSERT_GE(areas.size(), 2u);
    EXPECT_GT(areas[0], 0);
    EXPECT_LT(areas[1], 0);
    EXPECT_GT(areas[0] + areas[1], 0);
  }
  // Every shape of the set builds, and every filled piece of a shape without holes winds
  // the same way.
  for (char32_t c = 0x2700; c <= 0x2BFF; ++c) {
    if (!isDrawnShapeCodePoint(c))
      continue;
    SCOPED_TRACE(static_cast<int>(c));
    const auto shape = cachedDrawnShape(c);
    ASSERT_TRUE(shape);
    EXPECT_GT(shape->advance, 0);
    EXPECT_TRUE(std::isfinite(shape->height) && std::isfinite(shape->depth));
    if (c == 0x2B00 || c == 0x2B01 || c == 0x2B02 || c == 0x2B03 || c == 0x2BB8 ||
        (c >= 0x2B88 && c <= 0x2B8B))
      continue;
    for (double area : contourAreas(shape->segments))
      EXPECT_GE(area, -1e-12);
  }
}

TEST(DrawnGeometry, PolygonsAndStrokes) {
  // Rotations by right angles are exact.
  EXPECT_EQ(unitVector(90), (PlanePoint{0, 1}));
  EXPECT_EQ(unitVector(180), (PlanePoint{-1, 0}));
  const Polygons turned = rotatePolygons({{{0.3, 0.1}}}, 270);
  EXPECT_EQ(turned[0][0], (PlanePoint{0.1, -0.3}));
  // Orientation: a counter-clockwise square is reversed, a clockwise one kept.
  const Polygon ccw{{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  const Polygon cw(ccw.rbegin(), ccw.rend());
  EXPECT_EQ(orientClockwise(ccw), cw);
  EXPECT_EQ(orientClockwise(cw), cw);
  // A straight stroke is a rectangle 2h wide with square ends at the points.
  const Polygon bar = strokePolyline({{0, 0}, {2, 0}}, 0.1);
  ASSERT_EQ(bar.size(), 4u);
  for (const PlanePoint& p : bar) {
    EXPECT_TRUE(p.x == 0 || p.x == 2);
    EXPECT_NEAR(std::abs(p.y), 0.1, 1e-15);
  }
  // A head longer than the polyline: the base on the first point, the shaft to 30 %.
  const Polygons arrow = arrowStroke({{0, 0}, {0.1, 0}}, kStandardArrow);
  ASSERT_EQ(arrow.size(), 2u);
  double shaftEnd = 0;
  for (const PlanePoint& p : arrow[0])
    shaftEnd = std::max(shaftEnd, p.x);
  EXPECT_NEAR(shaftEnd, 0.03, 1e-12);
  const Polygon& head = arrow[1];
  EXPECT_TRUE(std::any_of(head.begin(), head.end(),
                          [](PlanePoint p) { return p.x == 0 && std::abs(p.y - 0.12) < 1e-12; }));
}

TEST(DrawnGeometry, StrokedPathBoxExtents) {
  LayoutRun run(u"x");
  const auto node = sym(u"?");
  const LayoutStyle& style = run.ts().baseStyle();
  const double s = 0.2;
  const MathBox above =
      strokedPathBox(run.ts(), *node, {PathMoveTo{0, 0}, PathLineTo{1, 0.5}}, style, 1, s);
  EXPECT_NEAR(above.height, 0.6, 1e-12);
  EXPECT_NEAR(above.depth, 0.1, 1e-12);
  const MathBox below =
      strokedPathBox(run.ts(), *node, {PathMoveTo{0, -0.5}, PathLineTo{1, 0}}, style, 1, s);
  EXPECT_NEAR(below.height, 0.1, 1e-12);
  EXPECT_NEAR(below.depth, 0.6, 1e-12);
  // Display coordinates: y flipped.
  EXPECT_EQ(extentOf(onlyPath(below)->segments()).maxY, 0.5);
}

}  // namespace
}  // namespace karvex
