/*
 * Turns path segments and bounds into text, and measures the box around an outline. The
 * measurement walks the segments in order while tracking the current point, because a curve starts
 * where the previous segment ended. It takes in end points and the places where a curve's x or y
 * turns back, not the control points themselves. outlineBounds keeps the result in the outline's
 * mutable field, so later calls skip the walk.
 */
#include "math/render/font/glyph_outline.h"

#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>

namespace karvex {

std::string formatPathNumber(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, ec == std::errc() ? end : buf);
  // to_chars writes a whole number without a point, so 12 arrives as "12" and leaves as "12.0".
  // Text with an exponent, such as "1e+20", contains an 'e' and stays unchanged; isfinite keeps
  // infinities and NaN out.
  if (std::isfinite(value) && text.find_first_of(".en") == std::string::npos) {
    text += ".0";
  }
  return text;
}

namespace {

void appendPoint(std::string& text, double x, double y) {
  text += formatPathNumber(x);
  text += ',';
  text += formatPathNumber(y);
}

struct SegmentTexter {
  std::string operator()(const PathMoveTo& s) const { return build('M', {s.x, s.y}); }
  std::string operator()(const PathLineTo& s) const { return build('L', {s.x, s.y}); }
  std::string operator()(const PathQuadTo& s) const { return build('Q', {s.cx, s.cy, s.x, s.y}); }
  std::string operator()(const PathCubicTo& s) const {
    return build('C', {s.c1x, s.c1y, s.c2x, s.c2y, s.x, s.y});
  }
  std::string operator()(const PathClose&) const { return "Z"; }

  // Takes the values as x, y pairs: 'Q' with 1, 2, 3, 4 gives "Q1.0,2.0 3.0,4.0".
  static std::string build(char kind, std::initializer_list<double> values) {
    std::string text(1, kind);
    const double* v = values.begin();
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      if (i > 0) {
        text += ' ';
      }
      appendPoint(text, v[i], v[i + 1]);
    }
    return text;
  }
};

// Starts inverted, so the first point sets all four sides. The running value is the first argument
// of min and max, so a NaN coordinate compares false and leaves that side as it was.
struct BoundsBuilder {
  double xMin = std::numeric_limits<double>::infinity();
  double yMin = std::numeric_limits<double>::infinity();
  double xMax = -std::numeric_limits<double>::infinity();
  double yMax = -std::numeric_limits<double>::infinity();
  void include(double x, double y) {
    xMin = std::min(xMin, x);
    yMin = std::min(yMin, y);
    xMax = std::max(xMax, x);
    yMax = std::max(yMax, y);
  }
};

double quadAt(double p0, double c, double p, double t) {
  const double u = 1 - t;
  return u * u * p0 + 2 * u * t * c + t * t * p;
}

double cubicAt(double p0, double c1, double c2, double p, double t) {
  const double u = 1 - t;
  return u * u * u * p0 + 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t * p;
}

}  // namespace

std::string pathSegmentText(const PathSegment& segment) {
  return std::visit(SegmentTexter{}, segment);
}

std::string GlyphBounds::text() const {
  return "GlyphBounds(" + formatPathNumber(xMin) + ", " + formatPathNumber(yMin) + ", " +
         formatPathNumber(xMax) + ", " + formatPathNumber(yMax) + ")";
}

// Solves a t² + b t + c = 0, the derivative divided by 3. When a is nearly zero the equation is
// linear: 0, 1, 1, 0 gives a = 0, b = -2, c = 1 and t = 0.5.
ExtremaParameters cubicExtremaParameters(double p0, double p1, double p2, double p3) {
  ExtremaParameters result;
  // Runs at most twice per solve, which is what the two-element array holds. A zero discriminant
  // stores the same t twice.
  auto add = [&](double t) {
    if (t > 0 && t < 1) {
      result.t[result.count++] = t;
    }
  };
  const double a = -p0 + 3 * p1 - 3 * p2 + p3;
  const double b = 2 * (p0 - 2 * p1 + p2);
  const double c = p1 - p0;
  if (std::fabs(a) >= 1e-12) {
    const double disc = b * b - 4 * a * c;
    if (disc >= 0) {
      const double root = std::sqrt(disc);
      add((-b + root) / (2 * a));
      add((-b - root) / (2 * a));
    }
  } else if (std::fabs(b) > 1e-12) {
    add(-c / b);
  }
  return result;
}

GlyphBounds computeOutlineBounds(const GlyphOutline& outline) {
  BoundsBuilder box;
  double x0 = 0, y0 = 0;
  for (const PathSegment& segment : outline.segments) {
    if (const auto* m = std::get_if<PathMoveTo>(&segment)) {
      box.include(m->x, m->y);
      x0 = m->x;
      y0 = m->y;
    } else if (const auto* l = std::get_if<PathLineTo>(&segment)) {
      box.include(l->x, l->y);
      x0 = l->x;
      y0 = l->y;
    } else if (const auto* q = std::get_if<PathQuadTo>(&segment)) {
      box.include(q->x, q->y);
      auto extremum = [&](double p0, double c, double p) {
        // For p0 = 0, c = 10, p = 0, d is -20 and t is 0.5, where the coordinate reaches 5. With d
        // = 0 the coordinate changes at a constant rate and has no turn.
        const double d = p0 - 2 * c + p;
        if (d != 0) {
          const double t = (p0 - c) / d;
          if (t > 0 && t < 1) {
            box.include(quadAt(x0, q->cx, q->x, t), quadAt(y0, q->cy, q->y, t));
          }
        }
      };
      extremum(x0, q->cx, q->x);
      extremum(y0, q->cy, q->y);
      x0 = q->x;
      y0 = q->y;
    } else if (const auto* c = std::get_if<PathCubicTo>(&segment)) {
      box.include(c->x, c->y);
      const ExtremaParameters tx = cubicExtremaParameters(x0, c->c1x, c->c2x, c->x);
      const ExtremaParameters ty = cubicExtremaParameters(y0, c->c1y, c->c2y, c->y);
      for (const ExtremaParameters* set : {&tx, &ty}) {
        for (int i = 0; i < set->count; ++i) {
          const double t = set->t[i];
          box.include(cubicAt(x0, c->c1x, c->c2x, c->x, t), cubicAt(y0, c->c1y, c->c2y, c->y, t));
        }
      }
      x0 = c->x;
      y0 = c->y;
    }
  }
  // No point was included, as with an empty outline, so return zeros instead of infinities.
  if (box.xMin == std::numeric_limits<double>::infinity()) {
    return GlyphBounds{};
  }
  return GlyphBounds{box.xMin, box.yMin, box.xMax, box.yMax};
}

const GlyphBounds& outlineBounds(const GlyphOutline& outline) {
  // A stored value is returned without another look at the segments, so code that changes them
  // must reset bounds first.
  if (!outline.bounds) {
    outline.bounds = computeOutlineBounds(outline);
  }
  return *outline.bounds;
}

}  // namespace karvex
