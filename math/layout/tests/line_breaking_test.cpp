// Breaking math rows into lines: costs, forced breaks, ties, justification, right-to-left
// runs and widths of zero.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_test_support.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/line_breaking.h"

namespace karvex {
namespace {
// Named, so that the helpers stay apart from their neighbours' in a unity batch.
namespace line_breaking_test {

using namespace karvex::testing;

constexpr double kEps = 1e-9;

SpacedAtom atom(double width) {
  SpacedAtom a;
  a.box = spaceBox(width);
  a.atomType = AtomType::ord;
  return a;
}
// A breakable space: discardable and stretchable, with a penalty.
SpacedAtom space(double width, int penalty = 0) {
  SpacedAtom a;
  a.box = spaceBox(width);
  a.discardable = true;
  a.stretchable = true;
  a.breakPenalty = penalty;
  return a;
}
// Words of the widths with breakable spaces of 0.5 em between them.
std::vector<SpacedAtom> words(const std::vector<double>& widths) {
  std::vector<SpacedAtom> items;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i)
      items.push_back(space(0.5));
    items.push_back(atom(widths[i]));
  }
  return items;
}
std::vector<double> widthsOf(const std::vector<MathBox>& lines) {
  std::vector<double> out;
  for (const MathBox& line : lines)
    out.push_back(line.width);
  return out;
}

TEST(LineBreaking, CostsOfLines) {
  // One interval between candidates: (N - W) * 10000 + 1000000 + 1000 + penalty.
  std::vector<SpacedAtom> items = {atom(5), space(0.5, 50), atom(1)};
  RowLineBreaker breaker(items, 2);
  bool stop = false;
  EXPECT_NEAR(*breaker.lineCost(0, 1, stop), 3 * 10000 + 1000000 + 1000 + 50, kEps);
  // A line over more than one interval that is too wide is not allowed; beyond 1.5 W the
  // earlier starts are not tried.
  EXPECT_FALSE(breaker.lineCost(0, 2, stop));
  EXPECT_TRUE(stop);
  // An inner line: 1000 ((W - N) / W)^2; the last line is penalised when short.
  RowLineBreaker wide(items, 10);
  EXPECT_NEAR(*wide.lineCost(0, 1, stop), 1000 * 0.25 + 50 + 1000, kEps);
  EXPECT_NEAR(*wide.lineCost(1, 2, stop), 1000 * std::pow((0.4 - 0.1) / 0.4, 2) + 1000, kEps);
  EXPECT_NEAR(*wide.lineCost(0, 2, stop), 1000, kEps);  // first and last: no badness
}

TEST(LineBreaking, ChoosesTheCheapestBreaks) {
  struct Case {
    const char* name;
    std::vector<SpacedAtom> items;
    double width;
    std::vector<double> lines;
  };
  std::vector<SpacedAtom> forced = words({1, 1, 1});
  forced[1].breakPenalty = -10000;
  std::vector<SpacedAtom> unbreakable = {atom(3), atom(4)};
  const Case cases[] = {
      {"fits", words({1, 1, 1}), 10, {4}},
      {"no candidates", unbreakable, 2, {7}},
      {"balanced", words({2, 2, 2, 2}), 5, {4.5, 4.5}},
      {"forced break", forced, 100, {1, 2.5}},
      {"overfull word alone", words({1, 6, 1}), 3, {1, 6, 1}},
      {"empty row", {}, 5, {0}},
  };
  for (const Case& c : cases) {
    const auto widths = widthsOf(RowLineBreaker(c.items, c.width).lines(false));
    ASSERT_EQ(widths.size(), c.lines.size()) << c.name;
    for (std::size_t i = 0; i < widths.size(); ++i)
      EXPECT_NEAR(widths[i], c.lines[i], kEps) << c.name << " line " << i;
  }
}

TEST(LineBreaking, TiesGoToTheLaterStart) {
  // Three 1 em atoms at W = 2, penalties 0 and 250 after the first two: {1}{1 1} and
  // {1 1}{1} both cost 2250; the later start of the last line wins.
  std::vector<SpacedAtom> items = {atom(1), atom(1), atom(1)};
  items[0].breakPenalty = 0;
  items[1].breakPenalty = 250;
  RowLineBreaker breaker(items, 2);
  EXPECT_EQ(breaker.chooseLineBreaks(), (std::vector<int>{2, 3}));
}

TEST(LineBreaking, JustificationAndBreakBoxes) {
  // Five 1 em words at W = 4.5 break after the third, where a 0.25 em break box is shown.
  auto items = words({1, 1, 1, 1, 1});
  items[5].breakMaterial = spaceBox(0.25);
  const auto natural = RowLineBreaker(items, 4.5).lines(false);
  ASSERT_EQ(natural.size(), 2u);
  EXPECT_NEAR(natural[0].width, 4.25, kEps);
  // Justified, the inner line is widened to W; the last one keeps its natural width.
  const auto lines = RowLineBreaker(items, 4.5).lines(true);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].width, 4.5, kEps);
  EXPECT_NEAR(lines[1].width, 2.5, kEps);
  // A line ending in a forced break is not widened.
  auto forced = words({1, 1, 1});
  forced[1].breakPenalty = -10000;
  const auto forcedLines = RowLineBreaker(forced, 10).lines(true);
  EXPECT_NEAR(forcedLines[0].width, 1, kEps);
}

TEST(LineBreaking, RightToLeftRunsReversedPerLine) {
  // Words 1 2 3 4 of one right-to-left run.
  auto items = words({1, 2, 3, 4});
  for (SpacedAtom& item : items)
    item.runIndex = 7;
  RowLineBreaker breaker(items, 8);
  const auto boxes = breaker.lineItemBoxes(0, 2);
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_NEAR(boxes[0].width, 2, kEps);
  EXPECT_NEAR(boxes[2].width, 1, kEps);
  // Broken after the third word; the last word's line is reversed on its own.
  const auto lines = breaker.lines(false);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NEAR(lines[0].width, 7, kEps);
  EXPECT_NEAR(lines[1].width, 4, kEps);
  const auto split = breaker.lineItemBoxes(4, 6);
  ASSERT_EQ(split.size(), 3u);
  EXPECT_NEAR(split[0].width, 4, kEps);
}

TEST(LineBreaking, ZeroOrNegativeWidthGivesFiniteCosts) {
  for (const double width : {0.0, -1.0}) {
    const auto items = words({1, 1, 1});
    RowLineBreaker breaker(items, width);
    bool stop = false;
    const auto cost = breaker.lineCost(0, 1, stop);
    ASSERT_TRUE(cost);
    EXPECT_TRUE(std::isfinite(*cost));
    // Every interval between candidates ends its own line.
    EXPECT_EQ(breaker.chooseLineBreaks().size(), breaker.candidates().size() - 1);
  }
}

TEST(LineBreaking, RelayoutOffersTheRemainingWidth) {
  std::vector<SpacedAtom> items = {atom(1), space(0.5), atom(6)};
  double offered = 0;
  items[2].relayout = [&](double w) {
    offered = w;
    return spaceBox(2);
  };
  // N - 6 = 1.5 < 0.8 W: the line is kept whole and the fraction laid out narrower.
  const auto lines = RowLineBreaker(items, 4).lines(false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NEAR(offered, 4 - 1.5, kEps);
  EXPECT_NEAR(lines[0].width, 3.5, kEps);
}

TEST(LineBreaking, ParagraphCellsTakeTheColumnWidth) {
  LayoutRun run(u"\\begin{array}{p{3em}}\\rule{1em}{1em}\\end{array}");
  EXPECT_NEAR(run.box().width, 3 + 1, 1e-6);
  // A p{0pt} column does not fail.
  LayoutRun zero(u"\\begin{array}{p{0pt}}\\rule{1em}{1em}\\ \\rule{1em}{1em}\\end{array}");
  EXPECT_TRUE(std::isfinite(zero.box().height));
  EXPECT_NEAR(zero.box().width, 1, 1e-6);
}

}  // namespace line_breaking_test
}  // namespace
}  // namespace karvex
