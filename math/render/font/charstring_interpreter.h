// Type 2 charstring interpreter: runs one glyph's charstring and collects its path segments.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "math/render/font/cff_table.h"
#include "math/render/font/font_byte_reader.h"
#include "math/render/font/glyph_outline.h"
#include "math/render/font/item_variation_store.h"

namespace karvex {

// One interpreter serves one glyph. Hints are only counted (to skip mask bytes); the width
// operand is dropped. Nesting is capped at 10 subroutine levels, a glyph at 65,536 tokens.
class CharstringInterpreter {
 public:
  CharstringInterpreter(const FontByteReader& reader, const CffIndex& globalSubrs,
                        std::optional<CffIndex> localSubrs, bool cff2 = false,
                        ItemVariationStore* variationStore = nullptr, std::int64_t vsindex = 0);

  void runCharstring(std::int64_t start, std::int64_t end, int depth);
  void closeCharstringPath();

  const std::vector<PathSegment>& segments() const { return segments_; }
  std::vector<PathSegment> takeSegments() { return std::move(segments_); }
  int hintCount() const { return hintCount_; }

 private:
  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void curveTo(double c1x, double c1y, double c2x, double c2y, double x, double y);
  void takeWidth(bool hasWidth);
  double pop();
  void push(double v) { stack_.push_back(v); }
  bool callSubroutine(const std::optional<CffIndex>& index, int depth);
  void blend();
  void escape(int op);
  void alternatingCurves(bool startVertical);

  const FontByteReader& reader_;
  CffIndex globalSubrs_;
  std::optional<CffIndex> localSubrs_;
  bool cff2_;
  ItemVariationStore* variationStore_;
  std::int64_t vsindex_;
  std::vector<PathSegment> segments_;
  std::vector<double> stack_;
  std::array<double, 32> transient_{};
  double x_ = 0, y_ = 0;
  int hintCount_ = 0;
  bool contourOpen_ = false;
  bool widthDone_;
  bool ended_ = false;
  std::int64_t tokenCount_ = 0;
};

}  // namespace karvex
