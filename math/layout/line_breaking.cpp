/*
 * Splits a spaced row into packed line boxes by dynamic programming over the places where a break
 * is allowed. The constructor gathers the candidates and prefix sums once, so that lineCost can
 * price a line without adding up its items again and chooseLineBreaks can try many starts for each
 * end. lines then turns the chosen ends into item ranges, narrows or stretches items by index, and
 * reverses runs last. The breaker holds a reference to the items, which must outlive it and stay
 * unchanged.
 */
#include "math/layout/line_breaking.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"

namespace karvex {

namespace {

constexpr double kInfinite = std::numeric_limits<double>::infinity();

// Relative measures of a line against the width; 0 where the width is not positive, so that
// every interval between candidates ends its own line at a finite cost.
double relative(double part, double width) {
  return width > 0 ? part / width : 0;
}

}  // namespace

bool isForcedBreak(const SpacedAtom& item) {
  return item.breakPenalty && *item.breakPenalty <= -10000;
}

RowLineBreaker::RowLineBreaker(const std::vector<SpacedAtom>& items, double width)
    : items_(items), width_(width) {
  const int count = static_cast<int>(items.size());
  // With -1 in front, candidates_[j] + 1 is the first item of a line even at the row's start. Five
  // items with a penalty of 300 on item 2 alone give {-1, 2, 4}.
  candidates_.push_back(-1);
  // The last item is left to the line below, whatever its penalty; taken twice it would add an
  // empty last line.
  for (int i = 0; i + 1 < count; ++i) {
    if (items[i].breakPenalty && *items[i].breakPenalty < 10000)
      candidates_.push_back(i);
  }
  if (count > 0)
    candidates_.push_back(count - 1);
  // One entry more than items: widths 5, 2, 7 give 0, 5, 7, 14, so items 1..2 measure 14 - 5 = 9.
  prefix_.assign(items.size() + 1, 0);
  for (std::size_t i = 0; i < items.size(); ++i)
    prefix_[i + 1] = prefix_[i] + items[i].box.width;
  // Ranges of every power-of-two length, so that any range's widest relayout item is the
  // larger of two overlapping ones.
  if (std::none_of(items.begin(), items.end(), [](const SpacedAtom& s) { return !!s.relayout; }))
    return;
  std::vector<double>& single = relayoutWidths_.emplace_back(items.size(), -kInfinite);
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].relayout)
      single[i] = items[i].box.width;
  }
  for (std::size_t span = 2; span <= items.size(); span *= 2) {
    // This reference points into relayoutWidths_, so the push_back, which may reallocate, has to
    // wait until the level is filled. Five items give levels of 5, 4 and 2 entries.
    const std::vector<double>& half = relayoutWidths_.back();
    std::vector<double> level(items.size() - span + 1);
    for (std::size_t i = 0; i < level.size(); ++i)
      level[i] = std::max(half[i], half[i + span / 2]);
    relayoutWidths_.push_back(std::move(level));
  }
}

double RowLineBreaker::widestRelayout(int first, int last) const {
  if (relayoutWidths_.empty() || first > last)
    return -kInfinite;
  // Items 2..6 are five, so k = 2 and the two ranges read are 2..5 and 3..6; the overlap does no
  // harm to a maximum.
  const auto count = static_cast<unsigned>(last - first + 1);
  const int k = static_cast<int>(std::bit_width(count)) - 1;
  const std::vector<double>& level = relayoutWidths_[static_cast<std::size_t>(k)];
  return std::max(level[static_cast<std::size_t>(first)],
                  level[static_cast<std::size_t>(last + 1 - (1 << k))]);
}

int RowLineBreaker::firstKeptIndex(int first, int last) const {
  int i = first;
  while (i <= last && items_[i].discardable)
    ++i;
  return i;
}

int RowLineBreaker::lastKeptIndex(int first, int last) const {
  int i = last;
  while (i >= first && items_[i].discardable)
    --i;
  return i;
}

// Discardable items count inside the line but not at its ends; a line of nothing else has width 0.
double RowLineBreaker::naturalLineWidth(int first, int last) const {
  const int a = firstKeptIndex(first, last);
  const int b = lastKeptIndex(first, last);
  return a <= b ? prefix_[b + 1] - prefix_[a] : 0;
}

std::optional<double> RowLineBreaker::lineCost(int j, int l, bool& stop) const {
  stop = false;
  const int first = candidates_[j] + 1;
  const int last = candidates_[l];
  const bool lastLine = l == static_cast<int>(candidates_.size()) - 1;
  const SpacedAtom& end = items_[last];
  double natural = naturalLineWidth(first, last);
  if (!lastLine && end.breakMaterial)
    natural += end.breakMaterial->width;
  const double penalty = lastLine ? 0 : end.breakPenalty.value_or(0);
  const double W = width_;
  double badness = 0;
  // With W = 100 and natural 130, a relayout item of 60 leaves 70 beside it and the line is
  // accepted at badness 0; one of 45 leaves 85, too much. Without such an item the remainder is
  // infinite and never fits.
  if (natural > W) {
    // The widest relayout item is the one that can leave the least beside it.
    const bool fits = natural - widestRelayout(first, last) < 0.8 * W;
    if (!fits) {
      // Only lines that could have been broken earlier are refused. A single interval stays
      // allowed at a huge finite cost, so every candidate can be reached from the one before it.
      if (l - j > 1) {
        stop = natural > 1.5 * W;
        return std::nullopt;
      }
      badness = (natural - W) * 10000 + 1000000;
    }
  } else if (lastLine) {
    const double r = relative(natural, W);
    // A last line shorter than 0.4 of the width is charged, unless it is the whole row: a fifth of
    // the width costs 1000 * 0.5 * 0.5 = 250.
    badness = j == 0 || r >= 0.4 ? 0 : 1000 * ((0.4 - r) / 0.4) * ((0.4 - r) / 0.4);
  } else {
    const double slack = relative(W - natural, W);
    badness = 1000 * slack * slack;
  }
  // The flat 1000 for each line favours fewer lines.
  return badness + penalty + 1000;
}

std::vector<int> RowLineBreaker::chooseLineBreaks() const {
  const int L = static_cast<int>(candidates_.size());
  std::vector<double> cost(static_cast<std::size_t>(L), kInfinite);
  std::vector<int> previous(static_cast<std::size_t>(L), -1);
  cost[0] = 0;
  for (int l = 1; l < L; ++l) {
    for (int j = l - 1; j >= 0; --j) {
      // A line from j to l would run over the forced break at j + 1, and so would one from any
      // earlier start.
      if (j < l - 1 && isForcedBreak(items_[candidates_[j + 1]]))
        break;
      if (cost[j] == kInfinite)
        continue;
      bool stop = false;
      const std::optional<double> line = lineCost(j, l, stop);
      if (stop)
        break;
      // Starts are tried from the nearest backwards and the comparison is strict, so equal costs
      // keep the later start.
      if (line && cost[j] + *line < cost[l]) {
        cost[l] = cost[j] + *line;
        previous[l] = j;
      }
    }
  }
  std::vector<int> ends;
  // Follows the links back from the last candidate; 0 is the row's start and ends no line.
  for (int l = L - 1; l > 0; l = previous[l])
    ends.push_back(l);
  std::reverse(ends.begin(), ends.end());
  return ends;
}

std::vector<MathBox> RowLineBreaker::lineItemBoxes(int first, int last) const {
  std::vector<MathBox> byIndex;
  for (int i = first; i <= last; ++i)
    byIndex.push_back(items_[i].box);
  return orderedBoxes(first, last, byIndex);
}

// byIndex[0] belongs to item first. Neighbours with the same run index form one run, so items 3,
// 4, 5 of a run come out as 5, 4, 3, while an adjacent run with another index is reversed on its
// own.
std::vector<MathBox> RowLineBreaker::orderedBoxes(int first, int last,
                                                  const std::vector<MathBox>& byIndex) const {
  std::vector<MathBox> boxes;
  boxes.reserve(byIndex.size() + 1);
  int i = first;
  while (i <= last) {
    const std::optional<int>& run = items_[i].runIndex;
    int k = i + 1;
    if (run) {
      while (k <= last && items_[k].runIndex == run)
        ++k;
      for (int m = k - 1; m >= i; --m)
        boxes.push_back(byIndex[m - first]);
    } else {
      boxes.push_back(byIndex[i - first]);
    }
    i = k;
  }
  return boxes;
}

std::vector<MathBox> RowLineBreaker::lines(bool justify) const {
  if (items_.empty())
    return {emptyBox()};
  const std::vector<int> ends = chooseLineBreaks();
  std::vector<MathBox> result;
  int start = 0;
  for (const int e : ends) {
    const bool lastLine = e == static_cast<int>(candidates_.size()) - 1;
    const int a = firstKeptIndex(candidates_[start] + 1, candidates_[e]);
    const int b = lastKeptIndex(candidates_[start] + 1, candidates_[e]);
    start = e;
    // A line of discardable items alone still yields a box, so the count of lines matches the
    // chosen ends.
    if (a > b) {
      result.push_back(emptyBox());
      continue;
    }
    const double natural = prefix_[b + 1] - prefix_[a];
    // Boxes by item index first, so that re-layout and justification replace the right ones.
    std::vector<MathBox> byIndex;
    byIndex.reserve(static_cast<std::size_t>(b - a + 1));
    for (int i = a; i <= b; ++i)
      byIndex.push_back(items_[i].box);
    if (natural > width_) {
      for (int i = a; i <= b; ++i) {
        if (!items_[i].relayout)
          continue;
        // Each item is offered what the others leave at their original widths: at width 100 and
        // natural 130, an item of 60 is offered 30.
        const double offered = width_ - (natural - items_[i].box.width);
        if (offered > 0) {
          MathBox narrower = items_[i].relayout(offered);
          if (narrower.width < items_[i].box.width)
            byIndex[i - a] = std::move(narrower);
        }
      }
    }
    const SpacedAtom& end = items_[candidates_[e]];
    const std::optional<MathBox> breakBox =
        !lastLine && end.breakMaterial ? end.breakMaterial : std::nullopt;
    // The last line and lines ended by a forced break keep their natural spacing.
    if (justify && !lastLine && !isForcedBreak(end)) {
      std::vector<int> stretchable;
      for (int i = a + 1; i < b; ++i) {
        if (items_[i].stretchable)
          stretchable.push_back(i);
      }
      // The material added at the break takes its share first. What remains is split evenly, so 12
      // over three spaces widens each by 4; an overfull line has nothing to share, even after a
      // re-layout.
      const double free = width_ - natural - (breakBox ? breakBox->width : 0);
      if (!stretchable.empty() && free > 0) {
        const double extra = free / static_cast<double>(stretchable.size());
        for (const int i : stretchable)
          byIndex[i - a] = spaceBox(items_[i].box.width + extra);
      }
    }
    std::vector<MathBox> line = orderedBoxes(a, b, byIndex);
    // Appended after the runs are reversed, so it stands at the right end of the line.
    if (breakBox)
      line.push_back(*breakBox);
    result.push_back(line.empty() ? emptyBox() : packHorizontal(line));
  }
  if (result.empty())
    result.push_back(emptyBox());
  return result;
}

std::vector<MathBox> breakRowIntoLines(MathTypesetter&, const std::vector<SpacedAtom>& items,
                                       const LayoutStyle&, double width, bool justify) {
  return RowLineBreaker(items, width).lines(justify);
}

}  // namespace karvex
