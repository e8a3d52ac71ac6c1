// Glyph outlines: path segments in font units (y up), their bounds with curve extrema.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace karvex {

struct PathMoveTo {
  double x = 0, y = 0;
  bool operator==(const PathMoveTo&) const = default;
};
struct PathLineTo {
  double x = 0, y = 0;
  bool operator==(const PathLineTo&) const = default;
};
struct PathQuadTo {
  double cx = 0, cy = 0, x = 0, y = 0;
  bool operator==(const PathQuadTo&) const = default;
};
struct PathCubicTo {
  double c1x = 0, c1y = 0, c2x = 0, c2y = 0, x = 0, y = 0;
  bool operator==(const PathCubicTo&) const = default;
};
struct PathClose {
  bool operator==(const PathClose&) const = default;
};

// One drawing command of an outline or path.
using PathSegment = std::variant<PathMoveTo, PathLineTo, PathQuadTo, PathCubicTo, PathClose>;

// Text form of a segment, e.g. "M12.0,-3.5", "Z".
std::string pathSegmentText(const PathSegment& segment);
// Shortest decimal form that reads back to the same real, with a digit after the point.
std::string formatPathNumber(double value);

struct GlyphBounds {
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  bool operator==(const GlyphBounds&) const = default;
  std::string text() const;
};

struct GlyphOutline {
  std::vector<PathSegment> segments;
  // Computed on first use with computeOutlineBounds (see outlineBounds).
  mutable std::optional<GlyphBounds> bounds;
};

GlyphBounds computeOutlineBounds(const GlyphOutline& outline);
// The stored bounds of the outline, computed and stored when absent.
const GlyphBounds& outlineBounds(const GlyphOutline& outline);

// Parameters in (0, 1) where the derivative of a cubic coordinate is zero (0, 1 or 2 values).
struct ExtremaParameters {
  double t[2] = {0, 0};
  int count = 0;
};
ExtremaParameters cubicExtremaParameters(double p0, double p1, double p2, double p3);

}  // namespace karvex
