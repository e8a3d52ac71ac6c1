// TrueType outlines: glyphs from glyf (located through loca), simple and composite, with the
// gvar variations of their points, and the varied advance from the phantom points.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "math/render/font/font_byte_reader.h"
#include "math/render/font/glyph_outline.h"

namespace karvex {

// (x, y) -> (xx x + xy y + dx, yx x + yy y + dy).
struct AffineTransform2D {
  double xx = 1, yx = 0, xy = 0, yy = 1, dx = 0, dy = 0;
  // This transform after the child.
  AffineTransform2D composedWith(const AffineTransform2D& child) const;
  std::pair<double, double> map(double x, double y) const;
  bool operator==(const AffineTransform2D&) const = default;
};

struct CompositeGlyphPart {
  std::int64_t glyph = 0;
  AffineTransform2D transform;  // dx, dy: the component offset
  bool offsets = false;         // ARGS_ARE_XY_VALUES
};

// The points of a simple glyph (phantom points appended when varied).
struct SimpleGlyphPoints {
  std::vector<double> xs, ys;
  std::vector<std::uint8_t> flags;
  std::vector<int> contourEnds;
};

// Point numbers of a tuple; none means all points.
struct PackedPoints {
  std::optional<std::vector<std::int64_t>> points;
  std::int64_t end = 0;  // position after the data
};
PackedPoints readPackedPointNumbers(const FontByteReader& reader, std::int64_t pos);
// k deltas from pos; the position after them in `end`.
std::vector<double> readPackedDeltas(const FontByteReader& reader, std::int64_t pos, std::int64_t k,
                                     std::int64_t* end = nullptr);
// The scalar of a gvar tuple at the coordinates; start and end are empty without an
// intermediate region.
double tupleScalar(const std::vector<double>& coordinates, const std::vector<double>& peak,
                   const std::vector<double>& start, const std::vector<double>& end);
// Fills the deltas of untouched points of each contour from the touched ones around them.
void interpolateUntouchedPoints(std::vector<double>& deltas, const std::vector<double>& reference,
                                const std::vector<bool>& touched, const std::vector<int>& ends);
// One closed contour of points [a, b] as path segments, each point mapped through t first.
void trueTypeContourToSegments(int a, int b, const std::vector<double>& xs,
                               const std::vector<double>& ys,
                               const std::vector<std::uint8_t>& flags,
                               std::vector<PathSegment>& segments, const AffineTransform2D& t);

class GvarTable {
 public:
  GvarTable(std::shared_ptr<const FontByteReader> reader, std::int64_t offset,
            std::vector<double> coordinates);

  // Varies the points in place; ends are the contour ends (empty for composites and phantom
  // points alone, whose untouched points are not inferred).
  void applyGvarDeltas(std::int64_t glyph, std::vector<double>& xs, std::vector<double>& ys,
                       const std::vector<int>& ends);

 private:
  struct Header {
    std::int64_t axisCount = 0;
    std::int64_t sharedTuples = 0;
    std::int64_t glyphCount = 0;
    bool longOffsets = false;
    std::int64_t dataArray = 0;
  };
  const Header& header();
  std::pair<std::int64_t, std::int64_t> gvarGlyphDataRange(std::int64_t glyph);
  std::vector<double> readTuple(std::int64_t pos) const;

  std::shared_ptr<const FontByteReader> reader_;
  std::int64_t offset_;
  std::vector<double> coordinates_;
  std::optional<Header> header_;
};

class GlyfTableReader {
 public:
  // glyph -> (advance, left side bearing) from hmtx, unvaried.
  using MetricsFunction = std::function<std::pair<int, int>(std::int64_t)>;

  GlyfTableReader(std::shared_ptr<const FontByteReader> reader, std::int64_t glyf,
                  std::int64_t loca, std::int64_t numGlyphs, bool longOffsets,
                  std::unique_ptr<GvarTable> gvar, MetricsFunction metrics);

  // The outline in font units, y up, at the reader's coordinates.
  GlyphOutline glyfGlyphOutline(std::int64_t glyph);
  // The varied advance from the phantom points; none without variations.
  std::optional<double> gvarAdvance(std::int64_t glyph);

  std::pair<std::int64_t, std::int64_t> locaGlyphRange(std::int64_t glyph) const;
  SimpleGlyphPoints readSimpleGlyph(std::int64_t glyph, std::int64_t offset,
                                    std::int64_t contourCount);
  std::vector<CompositeGlyphPart> readCompositeComponents(std::int64_t offset) const;

 private:
  void readGlyfGlyph(std::int64_t glyph, std::vector<PathSegment>& segments,
                     const AffineTransform2D& transform, int depth);
  void readCompositeGlyph(std::int64_t glyph, std::int64_t offset,
                          std::vector<PathSegment>& segments, const AffineTransform2D& transform,
                          int depth);
  // Component offsets (varied when the font varies).
  std::vector<CompositeGlyphPart> variedComponents(std::int64_t glyph, std::int64_t offset);
  void appendPhantomPoints(std::int64_t glyph, std::optional<std::int64_t> offset,
                           std::vector<double>& xs, std::vector<double>& ys);

  std::shared_ptr<const FontByteReader> reader_;
  std::int64_t glyf_;
  std::int64_t loca_;
  std::int64_t numGlyphs_;
  bool longOffsets_;
  std::unique_ptr<GvarTable> gvar_;
  MetricsFunction metrics_;
  int readCount_ = 0;
  std::vector<std::int64_t> glyphStack_;
};

}  // namespace karvex
