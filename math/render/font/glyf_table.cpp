/*
 * Reads glyf outlines into path segments and, in a variable font, first moves the points by their
 * gvar deltas. GlyfTableReader finds a glyph through loca, then decodes a simple glyph's points or
 * recurses into a composite's components with a composed transform. GvarTable adds scaled tuple
 * deltas to coordinate arrays that end in four phantom points, from which gvarAdvance also derives
 * the advance. readCount_ and glyphStack_ are shared by the whole recursion and reset by
 * glyfGlyphOutline, so a reader can build only one outline at a time.
 */
#include "math/render/font/glyf_table.h"

#include <algorithm>

#include "math/render/font/item_variation_store.h"

namespace karvex {

namespace {

// Depth starts at 0, so levels 0 to 8 are read and deeper components are left out.
constexpr int kMaxDepth = 9;
// Limits the reads for one outline. The depth limit alone does not, since components fan out: ten
// per glyph already make 100,000 reads at the fifth level down.
constexpr int kMaxGlyphReads = 4096;

// Component flags.
constexpr std::uint32_t kArgsAreWords = 0x0001;
constexpr std::uint32_t kArgsAreXyValues = 0x0002;
constexpr std::uint32_t kHaveScale = 0x0008;
constexpr std::uint32_t kMoreComponents = 0x0020;
constexpr std::uint32_t kHaveXyScale = 0x0040;
constexpr std::uint32_t kHaveTwoByTwo = 0x0080;

// Signed fixed point with 14 fraction bits: 0x6000 gives 1.5 and 0xC000 gives -1.
double f2dot14(const FontByteReader& r, std::int64_t pos) {
  return r.readFontInt16(pos) / 16384.0;
}

}  // namespace

// The result applies c first and this transform second. If this one doubles both axes and c moves
// by (10, 0), the point (1, 1) goes to (11, 1) and then to (22, 2), so the combined dx is 20.
AffineTransform2D AffineTransform2D::composedWith(const AffineTransform2D& c) const {
  const AffineTransform2D& p = *this;
  return {p.xx * c.xx + p.xy * c.yx,        c.xx * p.yx + c.yx * p.yy,
          p.xx * c.xy + p.xy * c.yy,        c.xy * p.yx + c.yy * p.yy,
          p.xx * c.dx + p.xy * c.dy + p.dx, c.dx * p.yx + c.dy * p.yy + p.dy};
}

std::pair<double, double> AffineTransform2D::map(double x, double y) const {
  return {xx * x + xy * y + dx, yx * x + yy * y + dy};
}

// A count byte of 0 leaves points unset, which applyGvarDeltas takes to mean every point of the
// glyph. The end position is set in either case, because the deltas follow directly.
PackedPoints readPackedPointNumbers(const FontByteReader& r, std::int64_t pos) {
  PackedPoints result;
  std::int64_t count = r.readFontUint8(pos++);
  if (count == 0) {
    result.end = pos;
    return result;
  }
  // Counts from 128 up take two bytes, the high bit of the first being only a marker: 0x81 0x05 is
  // 261.
  if (count & 0x80) {
    count = ((count & 0x7F) << 8) | r.readFontUint8(pos++);
  }
  std::vector<std::int64_t> points;
  points.reserve(static_cast<std::size_t>(count));
  std::int64_t last = 0;
  while (static_cast<std::int64_t>(points.size()) < count) {
    const std::uint32_t control = r.readFontUint8(pos++);
    const bool words = (control & 0x80) != 0;
    const std::int64_t run = (control & 0x7F) + 1;
    // Stored numbers are increments on the previous point, and last carries over from run to run:
    // 3, 2, 4 means points 3, 5, 9. The second condition cuts off a run that is longer than the
    // declared count.
    for (std::int64_t i = 0; i < run && static_cast<std::int64_t>(points.size()) < count; ++i) {
      last += words ? r.readFontUint16(pos) : r.readFontUint8(pos);
      pos += words ? 2 : 1;
      points.push_back(last);
    }
  }
  result.points = std::move(points);
  result.end = pos;
  return result;
}

// Reads exactly k deltas in runs. The low six bits of a control byte are the run length minus one
// and the top two select the storage: 0x41 is followed by two 16-bit values, while 0x83 stands for
// four zeros and has no data after it. The position after the last value goes to end unless that
// is null.
std::vector<double> readPackedDeltas(const FontByteReader& r, std::int64_t pos, std::int64_t k,
                                     std::int64_t* end) {
  std::vector<double> deltas;
  deltas.reserve(static_cast<std::size_t>(k));
  while (static_cast<std::int64_t>(deltas.size()) < k) {
    const std::uint32_t control = r.readFontUint8(pos++);
    const std::int64_t run = (control & 0x3F) + 1;
    const std::uint32_t kind = control & 0xC0;
    for (std::int64_t i = 0; i < run && static_cast<std::int64_t>(deltas.size()) < k; ++i) {
      switch (kind) {
        case 0x00:
          deltas.push_back(static_cast<std::int8_t>(r.readFontUint8(pos)));
          pos += 1;
          break;
        case 0x40:
          deltas.push_back(r.readFontInt16(pos));
          pos += 2;
          break;
        case 0x80:
          deltas.push_back(0);
          break;
        default:
          deltas.push_back(r.readFontInt32(pos));
          pos += 4;
          break;
      }
    }
  }
  if (end)
    *end = pos;
  return deltas;
}

// Multiplies one factor per axis, with a missing coordinate counting as 0. Without an explicit
// region the tuple spans from 0 to its peak: a peak of 0.5 gives start 0 and end 0.5, and a peak
// of -0.5 gives start -0.5 and end 0.
double tupleScalar(const std::vector<double>& coordinates, const std::vector<double>& peak,
                   const std::vector<double>& start, const std::vector<double>& end) {
  double scalar = 1;
  for (std::size_t j = 0; j < peak.size(); ++j) {
    const double coord = j < coordinates.size() ? coordinates[j] : 0;
    const double p = peak[j];
    const double s = start.empty() ? std::min(p, 0.0) : start[j];
    const double e = end.empty() ? std::max(p, 0.0) : end[j];
    scalar *= variationAxisFactor(coord, s, p, e);
    if (scalar == 0) {
      return 0;
    }
  }
  return scalar;
}

// Works on one coordinate direction at a time and fills in the deltas of points the tuple did not
// name, contour by contour. The reference holds the coordinates before any delta. A contour
// without a touched point keeps the deltas it came with, and phantom points belong to no contour,
// so they are not changed here.
void interpolateUntouchedPoints(std::vector<double>& deltas, const std::vector<double>& reference,
                                const std::vector<bool>& touched, const std::vector<int>& ends) {
  int start = 0;
  for (int end : ends) {
    if (end >= static_cast<int>(deltas.size())) {
      throw FontFormatException("Contour end point past the glyph's points");
    }
    if (end < start) {
      continue;
    }
    std::vector<int> marked;
    for (int i = start; i <= end; ++i) {
      if (touched[i])
        marked.push_back(i);
    }
    // A single touched point moves its whole contour by the same amount.
    if (marked.size() == 1) {
      for (int i = start; i <= end; ++i)
        deltas[i] = deltas[marked[0]];
    } else if (marked.size() >= 2) {
      const int length = end - start + 1;
      for (std::size_t k = 0; k < marked.size(); ++k) {
        const int p = marked[k];
        // The modulo pairs the last touched point with the first, so the stretch across the
        // contour's start is covered too.
        const int q = marked[(k + 1) % marked.size()];
        const double c1 = reference[p], c2 = reference[q];
        const double d1 = deltas[p], d2 = deltas[q];
        // Visits the points strictly between p and q, wrapping at the contour's end. In a contour
        // 4 to 7 with p = 6 and q = 5 it visits 7 and then 4. Touched points are not written, so
        // d1 and d2 stay the tuple's own deltas.
        for (int m = start + (p - start + 1) % length; m != q;
             m = start + (m - start + 1) % length) {
          double delta;
          // Equal reference coordinates leave no span to interpolate over, so the point takes the
          // delta both ends share, or 0 when they differ.
          if (c1 == c2) {
            delta = d1 == d2 ? d1 : 0;
          } else {
            const bool firstLower = c1 < c2;
            const double lo = firstLower ? c1 : c2, hi = firstLower ? c2 : c1;
            const double dlo = firstLower ? d1 : d2, dhi = firstLower ? d2 : d1;
            const double v = reference[m];
            // Outside the span a point takes the delta of the nearer end. Inside it is linear:
            // with ends at 100 and 200 and deltas 10 and 30, a point at 150 gets 20.
            if (v <= lo) {
              delta = dlo;
            } else if (v >= hi) {
              delta = dhi;
            } else {
              delta = dlo + (v - lo) * (dhi - dlo) / (hi - lo);
            }
          }
          deltas[m] = delta;
        }
      }
    }
    start = end + 1;
  }
}

// Emits the closed contour of points a to b inclusive. TrueType curves are quadratic and may leave
// out the on-curve point between two control points, which is then their midpoint. An empty range
// emits nothing.
void trueTypeContourToSegments(int a, int b, const std::vector<double>& xs,
                               const std::vector<double>& ys,
                               const std::vector<std::uint8_t>& flags,
                               std::vector<PathSegment>& segments, const AffineTransform2D& t) {
  const int count = b - a + 1;
  if (count < 1) {
    return;
  }
  // Indices count from a and wrap, so the walk can begin at any point of the contour.
  auto point = [&](int i) { return t.map(xs[a + i % count], ys[a + i % count]); };
  auto onCurve = [&](int i) { return (flags[a + i % count] & 1) != 0; };
  int j = -1;
  for (int i = 0; i < count; ++i) {
    if (onCurve(i)) {
      j = i;
      break;
    }
  }
  std::pair<double, double> s;
  if (j >= 0) {
    s = point(j);
  } else {
    // With no point on the curve, the path starts at the implied midpoint of the first two points.
    // Setting j to 0 makes the walk begin at point 1 and finish at point 0.
    const auto p0 = point(0), p1 = point(1);
    s = {(p0.first + p1.first) / 2, (p0.second + p1.second) / 2};
    j = 0;
  }
  segments.push_back(PathMoveTo{s.first, s.second});
  std::optional<std::pair<double, double>> q;
  // Running l up to count returns to point j, so an on-curve start is also the end of the last
  // segment.
  for (int l = 1; l <= count; ++l) {
    const auto p = point(j + l);
    if (onCurve(j + l)) {
      if (q) {
        segments.push_back(PathQuadTo{q->first, q->second, p.first, p.second});
      } else {
        segments.push_back(PathLineTo{p.first, p.second});
      }
      q.reset();
    } else {
      // Two control points in a row meet at their midpoint: (0, 10) and (20, 10) join at (10, 10).
      if (q) {
        segments.push_back(
            PathQuadTo{q->first, q->second, (q->first + p.first) / 2, (q->second + p.second) / 2});
      }
      q = p;
    }
  }
  // A control point is left over only when the contour has no on-curve point, since the walk
  // otherwise ends on point j. It curves back to the start.
  if (q) {
    segments.push_back(PathQuadTo{q->first, q->second, s.first, s.second});
  }
  segments.push_back(PathClose{});
}

// ---- gvar ----

GvarTable::GvarTable(std::shared_ptr<const FontByteReader> reader, std::int64_t offset,
                     std::vector<double> coordinates)
    : reader_(std::move(reader)), offset_(offset), coordinates_(std::move(coordinates)) {}

// Read on first use. The stored offsets are relative to the start of gvar and are made absolute
// here, and header_ is set only after every read has succeeded.
const GvarTable::Header& GvarTable::header() {
  if (!header_) {
    const FontByteReader& r = *reader_;
    Header h;
    h.axisCount = r.readFontUint16(offset_ + 4);
    h.sharedTuples = offset_ + r.readFontUint32(offset_ + 8);
    h.glyphCount = r.readFontUint16(offset_ + 12);
    h.longOffsets = (r.readFontUint16(offset_ + 14) & 1) != 0;
    h.dataArray = offset_ + r.readFontUint32(offset_ + 16);
    header_ = h;
  }
  return *header_;
}

// The range is relative to the data array, not to gvar. Entry glyph + 1 supplies the end, and
// short entries hold half the offset, so 25 means byte 50.
std::pair<std::int64_t, std::int64_t> GvarTable::gvarGlyphDataRange(std::int64_t glyph) {
  const Header& h = header();
  const FontByteReader& r = *reader_;
  const std::int64_t offsets = offset_ + 20;
  if (h.longOffsets) {
    return {r.readFontUint32(offsets + 4 * glyph), r.readFontUint32(offsets + 4 * glyph + 4)};
  }
  return {2 * std::int64_t{r.readFontUint16(offsets + 2 * glyph)},
          2 * std::int64_t{r.readFontUint16(offsets + 2 * glyph + 2)}};
}

// Uses header_ directly, so header() must have run before; applyGvarDeltas calls it first.
std::vector<double> GvarTable::readTuple(std::int64_t pos) const {
  std::vector<double> tuple;
  for (std::int64_t j = 0; j < header_->axisCount; ++j) {
    tuple.push_back(f2dot14(*reader_, pos + 2 * j));
  }
  return tuple;
}

// The arrays must hold the glyph's points, or one point per component, followed by the four
// phantom points, because gvar numbers them in that order. A glyph outside the table or without
// data leaves them unchanged.
void GvarTable::applyGvarDeltas(std::int64_t glyph, std::vector<double>& xs,
                                std::vector<double>& ys, const std::vector<int>& ends) {
  const Header& h = header();
  if (glyph < 0 || glyph >= h.glyphCount) {
    return;
  }
  const auto [start, end] = gvarGlyphDataRange(glyph);
  if (start >= end) {
    return;
  }
  const FontByteReader& r = *reader_;
  const std::int64_t d = h.dataArray + start;
  const std::uint32_t countField = r.readFontUint16(d);
  const std::int64_t tupleCount = countField & 0x0FFF;
  std::int64_t data = d + r.readFontUint16(d + 2);
  PackedPoints shared;
  // The shared point numbers come before the first tuple's data, so data has to move past them.
  if (countField & 0x8000) {
    shared = readPackedPointNumbers(r, data);
    data = shared.end;
  }
  // Each tuple interpolates against the points as they came in, not as earlier tuples moved them,
  // so the tuples add up independently of their order.
  const std::vector<double> referenceX = xs, referenceY = ys;
  const std::int64_t pointCount = static_cast<std::int64_t>(xs.size());
  std::int64_t headerPos = d + 4;
  for (std::int64_t t = 0; t < tupleCount; ++t) {
    const std::int64_t dataSize = r.readFontUint16(headerPos);
    const std::uint32_t tupleIndex = r.readFontUint16(headerPos + 2);
    headerPos += 4;
    std::vector<double> peak, intermediateStart, intermediateEnd;
    // The peak is either embedded after the tuple header or picked from the shared tuples by the
    // low 12 bits. Embedded values are stepped over even if the tuple turns out not to apply, or
    // the next header would be read from the wrong place.
    if (tupleIndex & 0x8000) {
      peak = readTuple(headerPos);
      headerPos += 2 * h.axisCount;
    } else {
      peak = readTuple(h.sharedTuples + 2 * h.axisCount * (tupleIndex & 0x0FFF));
    }
    if (tupleIndex & 0x4000) {
      intermediateStart = readTuple(headerPos);
      intermediateEnd = readTuple(headerPos + 2 * h.axisCount);
      headerPos += 4 * h.axisCount;
    }
    const double scalar = tupleScalar(coordinates_, peak, intermediateStart, intermediateEnd);
    if (scalar != 0) {
      std::int64_t pos = data;
      PackedPoints own;
      const PackedPoints* points = &shared;
      if (tupleIndex & 0x2000) {
        own = readPackedPointNumbers(r, pos);
        pos = own.end;
        points = &own;
      }
      const std::int64_t k =
          points->points ? static_cast<std::int64_t>(points->points->size()) : pointCount;
      // All x deltas come first and then all y deltas, so the y delta of entry i is at k + i.
      const std::vector<double> deltas = readPackedDeltas(r, pos, 2 * k);
      if (!points->points) {
        for (std::int64_t i = 0; i < std::min(pointCount, k); ++i) {
          xs[i] += deltas[i] * scalar;
          ys[i] += deltas[k + i] * scalar;
        }
      } else {
        // Deltas are gathered unscaled for this tuple alone, so that untouched points can be
        // interpolated before the scalar is applied.
        std::vector<double> dx(xs.size(), 0.0), dy(xs.size(), 0.0);
        std::vector<bool> touched(xs.size(), false);
        for (std::int64_t i = 0; i < k; ++i) {
          const std::int64_t n = (*points->points)[i];
          // Point numbers past the arrays are ignored, and a number listed twice adds both deltas.
          if (n < pointCount) {
            dx[n] += deltas[i];
            dy[n] += deltas[k + i];
            touched[n] = true;
          }
        }
        // Composites pass no contour ends, so components the tuple does not name keep a delta of
        // 0.
        if (!ends.empty()) {
          interpolateUntouchedPoints(dx, referenceX, touched, ends);
          interpolateUntouchedPoints(dy, referenceY, touched, ends);
        }
        for (std::int64_t i = 0; i < pointCount; ++i) {
          xs[i] += dx[i] * scalar;
          ys[i] += dy[i] * scalar;
        }
      }
    }
    // Advances by the declared size whether the tuple was decoded or skipped, which keeps the
    // later tuples aligned.
    data += dataSize;
  }
}

// ---- glyf ----

GlyfTableReader::GlyfTableReader(std::shared_ptr<const FontByteReader> reader, std::int64_t glyf,
                                 std::int64_t loca, std::int64_t numGlyphs, bool longOffsets,
                                 std::unique_ptr<GvarTable> gvar, MetricsFunction metrics)
    : reader_(std::move(reader)),
      glyf_(glyf),
      loca_(loca),
      numGlyphs_(numGlyphs),
      longOffsets_(longOffsets),
      gvar_(std::move(gvar)),
      metrics_(std::move(metrics)) {}

// Reads entries glyph and glyph + 1, so callers check the glyph against numGlyphs_ first. Short
// entries hold half the byte offset, and equal entries mean a glyph without an outline.
std::pair<std::int64_t, std::int64_t> GlyfTableReader::locaGlyphRange(std::int64_t glyph) const {
  const FontByteReader& r = *reader_;
  if (longOffsets_) {
    return {r.readFontUint32(loca_ + 4 * glyph), r.readFontUint32(loca_ + 4 * glyph + 4)};
  }
  return {2 * std::int64_t{r.readFontUint16(loca_ + 2 * glyph)},
          2 * std::int64_t{r.readFontUint16(loca_ + 2 * glyph + 2)}};
}

GlyphOutline GlyfTableReader::glyfGlyphOutline(std::int64_t glyph) {
  readCount_ = 0;
  glyphStack_.clear();
  GlyphOutline outline;
  readGlyfGlyph(glyph, outline.segments, AffineTransform2D{}, 0);
  return outline;
}

// Appends the glyph's segments under the given transform. A bad glyph id, a cycle or an exhausted
// limit ends only this branch without an exception, so the other components are still drawn.
void GlyfTableReader::readGlyfGlyph(std::int64_t glyph, std::vector<PathSegment>& segments,
                                    const AffineTransform2D& transform, int depth) {
  if (glyph < 0 || glyph >= numGlyphs_ || depth >= kMaxDepth) {
    return;
  }
  // The stack holds only the composites being expanded, so 5 using 7 using 5 stops here, while a
  // glyph used twice side by side is drawn twice.
  if (std::find(glyphStack_.begin(), glyphStack_.end(), glyph) != glyphStack_.end()) {
    return;
  }
  if (++readCount_ > kMaxGlyphReads) {
    return;
  }
  const auto [start, end] = locaGlyphRange(glyph);
  if (start >= end) {
    return;
  }
  const std::int64_t offset = glyf_ + start;
  const std::int32_t contours = reader_->readFontInt16(offset);
  // A negative contour count marks a composite glyph.
  if (contours < 0) {
    readCompositeGlyph(glyph, offset, segments, transform, depth);
    return;
  }
  const SimpleGlyphPoints points = readSimpleGlyph(glyph, offset, contours);
  int first = 0;
  for (int last : points.contourEnds) {
    trueTypeContourToSegments(first, last, points.xs, points.ys, points.flags, segments, transform);
    first = last + 1;
  }
}

SimpleGlyphPoints GlyfTableReader::readSimpleGlyph(std::int64_t glyph, std::int64_t offset,
                                                   std::int64_t n) {
  const FontByteReader& r = *reader_;
  SimpleGlyphPoints g;
  for (std::int64_t i = 0; i < n; ++i) {
    g.contourEnds.push_back(static_cast<int>(r.readFontUint16(offset + 10 + 2 * i)));
  }
  // The last contour end fixes the number of points, since the format stores no separate count.
  const std::int64_t pointCount = n > 0 ? g.contourEnds.back() + 1 : 0;
  // End points that do not increase can point past the glyph's points.
  for (int end : g.contourEnds) {
    if (end >= pointCount) {
      throw FontFormatException("Contour end point past the glyph's points");
    }
  }
  const std::int64_t instructionLength = r.readFontUint16(offset + 10 + 2 * n);
  std::int64_t pos = offset + 12 + 2 * n + instructionLength;
  while (static_cast<std::int64_t>(g.flags.size()) < pointCount) {
    const std::uint8_t flag = static_cast<std::uint8_t>(r.readFontUint8(pos++));
    g.flags.push_back(flag);
    // The next byte is the number of extra copies: flag 0x09 followed by 3 yields four flags. A
    // repeat may run past pointCount, and the surplus flags are not used for coordinates.
    if (flag & 0x08) {
      const std::uint32_t repeat = r.readFontUint8(pos++);
      g.flags.insert(g.flags.end(), repeat, flag);
    }
  }
  auto readCoordinates = [&](std::vector<double>& out, std::uint8_t shortBit,
                             std::uint8_t sameBit) {
    double value = 0;
    for (std::int64_t i = 0; i < pointCount; ++i) {
      const std::uint8_t flag = g.flags[i];
      // Coordinates are steps from the previous point. A short step is one byte with sameBit as
      // its sign, set for plus; without the short bit, sameBit means no change and no stored
      // bytes, and otherwise a 16-bit step follows.
      if (flag & shortBit) {
        const double step = r.readFontUint8(pos++);
        value += (flag & sameBit) ? step : -step;
      } else if (!(flag & sameBit)) {
        value += r.readFontInt16(pos);
        pos += 2;
      }
      out.push_back(value);
    }
  };
  // Both calls advance the same pos, and the x values are stored before the y values, so this
  // order is required.
  readCoordinates(g.xs, 0x02, 0x10);
  readCoordinates(g.ys, 0x04, 0x20);
  // After this xs and ys are four entries longer than flags. The contour ends stay below
  // pointCount, so the phantom points are never drawn.
  if (gvar_) {
    appendPhantomPoints(glyph, offset, g.xs, g.ys);
    gvar_->applyGvarDeltas(glyph, g.xs, g.ys, g.contourEnds);
  }
  return g;
}

std::vector<CompositeGlyphPart> GlyfTableReader::readCompositeComponents(
    std::int64_t offset) const {
  const FontByteReader& r = *reader_;
  std::vector<CompositeGlyphPart> parts;
  std::int64_t pos = offset + 10;
  std::uint32_t flags = 0;
  do {
    flags = r.readFontUint16(pos);
    CompositeGlyphPart part;
    part.glyph = r.readFontUint16(pos + 2);
    pos += 4;
    double arg1, arg2;
    if (flags & kArgsAreWords) {
      arg1 = r.readFontInt16(pos);
      arg2 = r.readFontInt16(pos + 2);
      pos += 4;
    } else {
      arg1 = static_cast<std::int8_t>(r.readFontUint8(pos));
      arg2 = static_cast<std::int8_t>(r.readFontUint8(pos + 1));
      pos += 2;
    }
    AffineTransform2D& t = part.transform;
    if (flags & kHaveScale) {
      t.xx = t.yy = f2dot14(r, pos);
      pos += 2;
    } else if (flags & kHaveXyScale) {
      t.xx = f2dot14(r, pos);
      t.yy = f2dot14(r, pos + 2);
      pos += 4;
    } else if (flags & kHaveTwoByTwo) {
      // The second stored value is the share of x in the new y and the third the share of y in the
      // new x, hence yx before xy.
      t.xx = f2dot14(r, pos);
      t.yx = f2dot14(r, pos + 2);
      t.xy = f2dot14(r, pos + 4);
      t.yy = f2dot14(r, pos + 6);
      pos += 8;
    }
    part.offsets = (flags & kArgsAreXyValues) != 0;
    if (part.offsets) {
      t.dx = arg1;
      t.dy = arg2;
    }
    parts.push_back(part);
  } while (flags & kMoreComponents);
  return parts;
}

// To gvar a composite is a list of points, one per component, whose coordinates are the
// component's offset.
std::vector<CompositeGlyphPart> GlyfTableReader::variedComponents(std::int64_t glyph,
                                                                  std::int64_t offset) {
  std::vector<CompositeGlyphPart> parts = readCompositeComponents(offset);
  if (gvar_) {
    std::vector<double> xs, ys;
    for (const CompositeGlyphPart& part : parts) {
      xs.push_back(part.transform.dx);
      ys.push_back(part.transform.dy);
    }
    appendPhantomPoints(glyph, offset, xs, ys);
    gvar_->applyGvarDeltas(glyph, xs, ys, {});
    for (std::size_t i = 0; i < parts.size(); ++i) {
      // Only parts placed by an offset take the moved values, but every part has an entry in the
      // arrays so that the point numbers match the component order.
      if (parts[i].offsets) {
        parts[i].transform.dx = xs[i];
        parts[i].transform.dy = ys[i];
      }
    }
  }
  return parts;
}

void GlyfTableReader::readCompositeGlyph(std::int64_t glyph, std::int64_t offset,
                                         std::vector<PathSegment>& segments,
                                         const AffineTransform2D& transform, int depth) {
  const std::vector<CompositeGlyphPart> parts = variedComponents(glyph, offset);
  glyphStack_.push_back(glyph);
  // Pops in the destructor, so the stack is also restored when a nested read throws.
  struct Pop {
    std::vector<std::int64_t>& stack;
    ~Pop() { stack.pop_back(); }
  } pop{glyphStack_};
  for (const CompositeGlyphPart& part : parts) {
    readGlyfGlyph(part.glyph, segments, transform.composedWith(part.transform), depth + 1);
  }
}

// The first two points are the left and right ends of the advance: xMin 50, bearing 40 and advance
// 600 give 10 and 610. The other two stay at 0, as do all y values. Without an offset there is no
// glyph header to read, and xMin counts as 0.
void GlyfTableReader::appendPhantomPoints(std::int64_t glyph, std::optional<std::int64_t> offset,
                                          std::vector<double>& xs, std::vector<double>& ys) {
  const auto [advance, lsb] = metrics_(glyph);
  const double xMin = offset ? reader_->readFontInt16(*offset + 2) : 0;
  xs.insert(xs.end(), {xMin - lsb, xMin - lsb + advance, 0, 0});
  ys.insert(ys.end(), {0, 0, 0, 0});
}

// The advance is the distance between the first two phantom points after the deltas: 10 and 610
// moved to 12 and 640 give 628. Without gvar data or for a glyph id out of range there is no
// value.
std::optional<double> GlyfTableReader::gvarAdvance(std::int64_t glyph) {
  if (!gvar_ || glyph < 0 || glyph >= numGlyphs_) {
    return std::nullopt;
  }
  const auto [start, end] = locaGlyphRange(glyph);
  std::vector<double> xs, ys;
  // A glyph without an outline, such as a space, can still have deltas for its phantom points.
  if (start >= end) {
    appendPhantomPoints(glyph, std::nullopt, xs, ys);
    gvar_->applyGvarDeltas(glyph, xs, ys, {});
  } else {
    const std::int64_t offset = glyf_ + start;
    const std::int32_t contours = reader_->readFontInt16(offset);
    if (contours < 0) {
      // variedComponents would discard the phantom points, so the components are read and varied
      // here instead.
      for (const CompositeGlyphPart& part : readCompositeComponents(offset)) {
        xs.push_back(part.transform.dx);
        ys.push_back(part.transform.dy);
      }
      appendPhantomPoints(glyph, offset, xs, ys);
      gvar_->applyGvarDeltas(glyph, xs, ys, {});
    } else {
      // readSimpleGlyph has already added the phantom points and applied the deltas, as gvar_ is
      // set.
      SimpleGlyphPoints points = readSimpleGlyph(glyph, offset, contours);
      xs = std::move(points.xs);
    }
  }
  // Every branch leaves the four phantom points last, so n is at least 4.
  const std::size_t n = xs.size();
  return xs[n - 3] - xs[n - 4];
}

}  // namespace karvex
