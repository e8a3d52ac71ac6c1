#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "layout_test_support.h"
#include "math/layout/diagram_geometry.h"
#include "math/layout/leaf_layouts.h"

namespace karvex {
namespace {

using namespace karvex::testing;

double xHeight() {
  return lm().xHeight();
}
double axis() {
  return constant("axisHeight");
}
double thickness() {
  return constant("fractionRuleThickness");
}

std::u16string diagram(const std::u16string& body, const std::u16string& options = u"") {
  return u"\\begin{tikzcd}" + options + body + u"\\end{tikzcd}";
}

// Cells are rules so that their sizes are exact.
const std::u16string kA = u"\\rule{1em}{0.5em}";
const std::u16string kB = u"\\rule{2em}{0.5em}";

std::vector<std::vector<PlanePoint>> pathPoints(const MathBox& box, bool curves) {
  std::vector<std::vector<PlanePoint>> out;
  for (const auto& path : itemsOf<PathItem>(box, ItemKind::path)) {
    const auto& s = path->segments();
    const bool hasCurve = std::any_of(s.begin(), s.end(), [](const PathSegment& p) {
      return std::holds_alternative<PathQuadTo>(p) || std::holds_alternative<PathCubicTo>(p);
    });
    if (hasCurve != curves)
      continue;
    std::vector<PlanePoint> points;
    for (const PathSegment& p : s) {
      std::visit(
          [&](const auto& v) {
            using S = std::decay_t<decltype(v)>;
            if constexpr (!std::is_same_v<S, PathClose>)
              points.push_back({v.x, v.y});
          },
          p);
    }
    out.push_back(points);
  }
  return out;
}
// Stroked polylines (lines and bars); tips with curves.
auto linesOf(const MathBox& box) {
  return pathPoints(box, false);
}
auto tipsOf(const MathBox& box) {
  return pathPoints(box, true);
}

TEST(TikzCd, OneArrowBetweenTwoCells) {
  // No cells, or only empty ones and no arrows: nothing at all.
  for (const char16_t* empty : {u"", u" & \\ & "}) {
    LayoutRun run(diagram(empty));
    const MathBox& box = run.box();
    EXPECT_EQ(box.width + box.height + box.depth, 0);
  }
  LayoutRun run(diagram(kA + u"\\arrow[r] & " + kB));
  const MathBox& box = run.box();
  const double x = xHeight();
  const auto cells = itemsOf<RectItem>(box, ItemKind::rect);
  ASSERT_EQ(cells.size(), 2u);
  // One row: its baseline is the box's.
  EXPECT_NEAR(cells[0]->y + cells[0]->height, 0, 1e-9);
  EXPECT_NEAR(box.height, 0.5 + 0.85 * x, 1e-9);
  const auto lines = linesOf(box);
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 2u);
  const PlanePoint start = lines[0][0];
  const PlanePoint end = lines[0][1];
  EXPECT_NEAR(start.y, -axis(), 1e-9);
  EXPECT_NEAR(end.y, -axis(), 1e-9);
  EXPECT_NEAR(start.x, cells[0]->x + 1 + x, 1e-9);
  const double tip = cells[1]->x - x;
  EXPECT_NEAR(end.x, tip - thickness(), 1e-9);
  const auto tips = tipsOf(box);
  ASSERT_EQ(tips.size(), 1u);
  // Move to the back corner, curve to the tip, curve to the other corner.
  ASSERT_EQ(tips[0].size(), 3u);
  EXPECT_NEAR(tips[0][1].x, tip, 1e-9);
  EXPECT_NEAR(tips[0][0].x, tip - 0.25, 1e-9);
  EXPECT_NEAR(tips[0][0].y, -axis() - 0.19, 1e-9);
  EXPECT_NEAR(tips[0][2].y, -axis() + 0.19, 1e-9);
  // An arrow off the grid and one from a cell to itself draw nothing, labels included.
  LayoutRun off(diagram(kA + u"\\arrow[rr, \"x\"] \\arrow[d] \\arrow[] & " + kB));
  EXPECT_TRUE(itemsOf<PathItem>(off.box(), ItemKind::path).empty());
  EXPECT_EQ(off.box().itemCount(), 2u);
}

TEST(TikzCd, GridSeparations) {
  const double x = xHeight();
  {
    LayoutRun run(diagram(kA + u"\\\\" + kB));
    const auto cells = itemsOf<RectItem>(run.box(), ItemKind::rect);
    ASSERT_EQ(cells.size(), 2u);
    const double row0 = cells[0]->y + 0.5;
    const double row1 = cells[1]->y + 0.5;
    EXPECT_NEAR(row1 - row0, 0.85 * x + 1.8 + 0.5 + 0.85 * x, 1e-9);
    // The box's baseline lies halfway down the grid.
    EXPECT_NEAR(run.box().height, run.box().depth, 1e-9);
  }
  {
    LayoutRun run(diagram(kA + u"&" + kB + u"&" + kA, u"[column sep={2em,between origins}]"));
    const auto cells = itemsOf<RectItem>(run.box(), ItemKind::rect);
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_NEAR((cells[1]->x + 1) - (cells[0]->x + 0.5), 2, 1e-9);
    EXPECT_NEAR((cells[2]->x + 0.5) - (cells[1]->x + 1), 2, 1e-9);
  }
  {
    LayoutRun run(diagram(kA + u"\\\\" + kB, u"[row sep={3em,between origins}]"));
    const auto cells = itemsOf<RectItem>(run.box(), ItemKind::rect);
    EXPECT_NEAR(cells[1]->y - cells[0]->y, 3, 1e-9);
  }
}

TEST(TikzCd, BendsAndShifts) {
  LayoutRun bent(diagram(kA + u"\\arrow[r, bend left] & " + kB));
  const auto lines = linesOf(bent.box());
  ASSERT_EQ(lines.size(), 1u);
  ASSERT_EQ(lines[0].size(), 41u);
  // It leaves 30 degrees above the chord and enters from 30 degrees above.
  const PlanePoint out = normalized(lines[0][1] - lines[0][0]);
  EXPECT_NEAR(std::atan2(-out.y, out.x) * 180 / std::numbers::pi, 30, 1.5);
  const auto tip = tipsOf(bent.box())[0];
  const PlanePoint back = 0.5 * (tip[0] + tip[2]);
  const PlanePoint in = normalized(tip[1] - back);
  EXPECT_NEAR(std::atan2(-in.y, in.x) * 180 / std::numbers::pi, -30, 1e-6);
  // Shifted arrows stay horizontal, moved to either side of the axis.
  LayoutRun shifted(diagram(kA + u"\\arrow[r, shift left] \\arrow[r, shift right] & " + kB));
  const auto pair = linesOf(shifted.box());
  ASSERT_EQ(pair.size(), 2u);
  for (const auto& line : pair)
    EXPECT_NEAR(line[0].y, line[1].y, 1e-9);
  EXPECT_LT(pair[0][0].y, -axis());
  EXPECT_NEAR(pair[0][0].y + pair[1][0].y, -2 * axis(), 1e-9);
}

TEST(TikzCd, LabelPlacements) {
  const double x = xHeight();
  const std::u16string label = u"\\rule{0.5em}{0.3em}";
  const struct {
    const char16_t* arrow;
    const char16_t* options;
    int side;  // 0 above, 1 below, 2 right
  } cases[] = {
      {u"r", u"", 0},
      {u"r", u"'", 1},
      {u"d", u"", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    const std::u16string body =
        c.side == 2 ? kA + u"\\arrow[d, \"" + label + u"\"" + c.options + u"]\\\\" + kB
                    : kA + u"\\arrow[r, \"" + label + u"\"" + c.options + u"] & " + kB;
    LayoutRun run(diagram(body));
    const auto rects = itemsOf<RectItem>(run.box(), ItemKind::rect);
    ASSERT_EQ(rects.size(), 3u);
    const auto& l = rects[2];  // the label comes last
    const auto line = linesOf(run.box())[0];
    const double expected[] = {line[0].y - 0.5 * x, line[0].y + 0.5 * x, line[0].x + 0.5 * x};
    const double actual[] = {l->y + l->height, l->y, l->x};
    EXPECT_NEAR(actual[c.side], expected[c.side], 1e-9);
  }
  // A description label cuts the line 0.5X around its box; it is in script style.
  LayoutRun run(diagram(kA + u"\\arrow[r, \"" + label + u"\" description] & " + kB));
  const auto rects = itemsOf<RectItem>(run.box(), ItemKind::rect);
  const auto& l = rects[2];
  EXPECT_LT(l->width, 0.5);
  EXPECT_NEAR(l->y + l->height / 2, -axis(), 1e-9);
  const auto runs = linesOf(run.box());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_NEAR(runs[0].back().x, l->x - 0.5 * x, 0.011);
  EXPECT_LE(runs[0].back().x, l->x - 0.5 * x);
  EXPECT_NEAR(runs[1].front().x, l->x + l->width + 0.5 * x, 0.011);
  // A phantom arrow draws only its labels.
  LayoutRun phantom(diagram(kA + u"\\arrow[r, phantom, \"" + label + u"\"] & " + kB));
  EXPECT_TRUE(itemsOf<PathItem>(phantom.box(), ItemKind::path).empty());
  EXPECT_EQ(itemsOf<RectItem>(phantom.box(), ItemKind::rect).size(), 3u);
}

TEST(TikzCd, LineStylesAndTips) {
  const double t = thickness();
  {
    // A double line: middles G + T apart; a head 0.3 em long and 0.3 em to each side.
    LayoutRun run(diagram(kA + u"\\arrow[r, Rightarrow] & " + kB));
    const auto lines = linesOf(run.box());
    ASSERT_EQ(lines.size(), 2u);
    const double e = lm().cachedGlyphMetrics(gid('=')).height;
    const double g = std::max(t, 2 * (e - axis() - t));
    EXPECT_NEAR(std::abs(lines[0][0].y - lines[1][0].y), g + t, 1e-9);
    const auto tip = tipsOf(run.box())[0];
    EXPECT_NEAR(tip[1].x - tip[0].x, 0.3, 1e-9);
    EXPECT_NEAR(tip[2].y - tip[0].y, 0.6, 1e-9);
  }
  {
    // maps to: a bar of half length 0.8 × 0.19 em across the start.
    LayoutRun run(diagram(kA + u"\\arrow[r, mapsto] & " + kB));
    const auto lines = linesOf(run.box());
    ASSERT_EQ(lines.size(), 2u);
    const auto& bar = lines[1];
    EXPECT_NEAR(bar[0].x, lines[0][0].x, 1e-9);
    EXPECT_NEAR(std::abs(bar[1].y - bar[0].y), 2 * 0.8 * 0.19, 1e-9);
  }
  const struct {
    const char16_t* option;
    double dash, gap;
  } patterns[] = {{u"dotted", t, 0.2}, {u"dashed", 7 * t, 4 * t}};
  for (const auto& p : patterns) {
    LayoutRun run(diagram(kA + u"\\arrow[r, " + p.option + u"] & " + kB));
    const auto paths = itemsOf<PathItem>(run.box(), ItemKind::path);
    ASSERT_EQ(paths.size(), 2u);
    const auto& s = paths[0]->segments();
    ASSERT_GE(s.size(), 4u);
    const auto m0 = std::get<PathMoveTo>(s[0]);
    const auto l0 = std::get<PathLineTo>(s[1]);
    const auto m1 = std::get<PathMoveTo>(s[2]);
    EXPECT_NEAR(l0.x - m0.x, p.dash, 1e-9);
    EXPECT_NEAR(m1.x - l0.x, p.gap, 1e-9);
    EXPECT_NEAR(*paths[0]->strokeWidth, t, 1e-12);
  }
}

TEST(TikzCd, CrossingOver) {
  // A to D and C to B cross in the middle; the later one crosses over the earlier.
  LayoutRun run(
      diagram(kA + u"\\arrow[rd] & " + kA + u"\\\\" + kA + u"\\arrow[ru, crossing over] & " + kA));
  const auto lines = linesOf(run.box());
  ASSERT_EQ(lines.size(), 3u);
  // The first arrow in two pieces around a gap, the crossing one whole.
  const double gap = vectorLength(lines[1].front() - lines[0].back());
  // The gap's radius is (0.75X + T) / sine or more.
  EXPECT_GT(gap, 1.8 * (0.75 * xHeight() + thickness()));
  EXPECT_EQ(lines[2].size(), 2u);
  LayoutRun plain(diagram(kA + u"\\arrow[rd] & " + kA + u"\\\\" + kA + u"\\arrow[ru] & " + kA));
  EXPECT_EQ(linesOf(plain.box()).size(), 2u);
}

}  // namespace
}  // namespace karvex
