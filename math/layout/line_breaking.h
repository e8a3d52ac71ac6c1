// Breaking a spaced math row into lines no wider than a width: the least total cost over
// all break candidates, with forced breaks, justification and right-to-left runs.
#pragma once

#include <optional>
#include <vector>

#include "math/layout/layout_types.h"

namespace karvex {

class RowLineBreaker {
 public:
  RowLineBreaker(const std::vector<SpacedAtom>& items, double width);

  // -1 for the start, every item but the last below penalty 10000, the last item.
  const std::vector<int>& candidates() const { return candidates_; }
  // Candidate indices of the line ends, ascending; the last is candidates().size() - 1.
  std::vector<int> chooseLineBreaks() const;
  // The cost of a line after candidate j up to candidate l; none when it is not allowed.
  // `stop` is set when no earlier start needs to be tried.
  std::optional<double> lineCost(int j, int l, bool& stop) const;
  std::vector<MathBox> lines(bool justify) const;

  double naturalLineWidth(int first, int last) const;
  int firstKeptIndex(int first, int last) const;
  int lastKeptIndex(int first, int last) const;
  // The boxes of items first..last, each right-to-left run in reverse order.
  std::vector<MathBox> lineItemBoxes(int first, int last) const;

 private:
  std::vector<MathBox> orderedBoxes(int first, int last, const std::vector<MathBox>& byIndex) const;
  // The widest item with a relayout routine among items first..last; minus infinity when
  // none has one.
  double widestRelayout(int first, int last) const;

  const std::vector<SpacedAtom>& items_;
  double width_;
  std::vector<int> candidates_;
  std::vector<double> prefix_;
  // relayoutWidths_[k][i]: the widest relayout item among items i..i + 2^k - 1.
  std::vector<std::vector<double>> relayoutWidths_;
};

bool isForcedBreak(const SpacedAtom& item);

}  // namespace karvex
