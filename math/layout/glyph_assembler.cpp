/*
 * Turns font glyphs into boxes, including glyphs stretched to a wanted length. A stretch tries the
 * plain glyph, then the font's larger variants, then an assembly of parts whose extenders repeat
 * and whose joints overlap. Where a glyph must be scaled freely, its outline is converted into a
 * path item instead. Glyph metrics are per em and are multiplied by the size, while outlines are
 * in font units and need a division by unitsPerEm.
 */
#include "math/layout/glyph_assembler.h"

#include <algorithm>
#include <cmath>

#include "math/layout/layout_style.h"

namespace karvex {

MathBox glyphBox(const GlyphAssembler& assembler, std::uint32_t glyph, const ItemSource& source,
                 double size, bool joinable) {
  MathFontFace& face = assembler.face();
  const GlyphMetrics& m = face.cachedGlyphMetrics(glyph);
  auto item = makeItem<GlyphItem>();
  item->source = source;
  // The item keeps a plain pointer, so the face has to outlive each box made from it.
  item->face = &face;
  item->glyph = glyph;
  item->size = size;
  item->joinable = joinable;
  MathBox box;
  box.width = m.advance * size;
  box.height = m.height * size;
  box.depth = m.depth * size;
  box.italicCorrection = m.italicCorrection * size;
  // The distance of the accent position from the middle of the glyph: an advance of 0.6 and an
  // attachment at 0.35 give 0.05 times the size.
  box.skew = (m.topAccentAttachment - m.advance / 2) * size;
  std::vector<ItemPtr> items;
  items.push_back(std::move(item));
  box.items = makeItemList(std::move(items));
  return box;
}

// Measures the drawn shape without its side bearings, so the result can differ from the box width,
// which is the advance.
double inkWidth(const GlyphAssembler& assembler, std::uint32_t glyph, double size) {
  const GlyphMetrics& m = assembler.face().cachedGlyphMetrics(glyph);
  return (m.right - m.left) * size;
}

namespace {

// Returns the base glyph if it is long enough or the font offers nothing else. The result may be
// longer or shorter than the target, so callers must read the size from the box.
MathBox stretch(const GlyphAssembler& assembler, std::uint32_t glyph, const ItemSource& source,
                double target, double size, bool vertical) {
  const MathBox base = glyphBox(assembler, glyph, source, size, true);
  const double extent = vertical ? base.height + base.depth : inkWidth(assembler, glyph, size);
  if (!(target > extent)) {  // also a NaN target
    return base;
  }
  MathFontFace& face = assembler.face();
  const std::optional<ScaledConstruction> construction =
      vertical ? face.verticalConstruction(glyph) : face.horizontalConstruction(glyph);
  if (!construction) {
    return base;
  }
  // Takes the first variant in the font's list that is long enough: for a target of 1.5 and
  // variants of 1.0, 1.2 and 1.8, the last one.
  for (const auto& [variant, advance] : construction->variants) {
    if (advance * size >= target) {
      return glyphBox(assembler, variant, source, size, true);
    }
  }
  if (!construction->parts.empty()) {
    return glyphAssemblyBox(assembler, *construction, source, vertical, target, size);
  }
  // Without parts to assemble, the last variant is used although it falls short of the target.
  if (!construction->variants.empty()) {
    return glyphBox(assembler, construction->variants.back().first, source, size, true);
  }
  return base;
}

}  // namespace

MathBox stretchVertically(const GlyphAssembler& assembler, std::uint32_t glyph,
                          const ItemSource& source, double target, double size) {
  return stretch(assembler, glyph, source, target, size, true);
}

MathBox stretchHorizontally(const GlyphAssembler& assembler, std::uint32_t glyph,
                            const ItemSource& source, double target, double size) {
  return stretch(assembler, glyph, source, target, size, false);
}

// Prefers the assembly over the variants, unlike stretch, so a brace matches its target closely as
// soon as the fixed parts fit. Below that length it settles for the variant nearest in size.
MathBox stretchBraceGlyph(const GlyphAssembler& assembler, std::uint32_t glyph,
                          const ItemSource& source, double target, double size) {
  MathFontFace& face = assembler.face();
  const std::optional<ScaledConstruction> construction = face.horizontalConstruction(glyph);
  if (!construction || construction->parts.empty()) {
    return stretchHorizontally(assembler, glyph, source, target, size);
  }
  const double m = face.faceMinConnectorOverlap() * size;
  double fixed = 0;
  int count = 0;
  for (const ScaledGlyphPart& part : construction->parts) {
    if (!part.extender) {
      fixed += part.fullAdvance * size;
      ++count;
    }
  }
  // Neighbouring parts overlap by at least m, once per joint: three fixed parts of 0.5 with m =
  // 0.1 need 1.5 - 0.2 = 1.3.
  fixed -= (count - 1) * m;
  if (target >= fixed) {
    return glyphAssemblyBox(assembler, *construction, source, false, target, size);
  }
  std::uint32_t best = glyph;
  // The nearest variant may be longer or shorter than the target. With a NaN target no distance
  // compares as smaller, and the base glyph stays.
  double bestDistance = INFINITY;
  for (const auto& [variant, advance] : construction->variants) {
    const double distance = std::abs(advance * size - target);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = variant;
    }
  }
  return glyphBox(assembler, best, source, size, true);
}

MathBox glyphAssemblyBox(const GlyphAssembler& assembler, const ScaledConstruction& construction,
                         const ItemSource& source, bool vertical, double target, double size) {
  MathFontFace& face = assembler.face();
  const double m = face.faceMinConnectorOverlap() * size;
  const auto& parts = construction.parts;
  // No length compares as reaching NaN, so the search below would run to its limit and build a
  // huge assembly.
  if (std::isnan(target))
    target = 0;
  double fixedLength = 0, extenderLength = 0;
  int fixedCount = 0, extenderCount = 0;
  for (const ScaledGlyphPart& part : parts) {
    if (part.extender) {
      extenderLength += part.fullAdvance * size;
      ++extenderCount;
    } else {
      fixedLength += part.fullAdvance * size;
      ++fixedCount;
    }
  }
  // The first repetition count whose longest length reaches the target, at most 500.
  int repeat = 1;
  for (; repeat < 500; ++repeat) {
    const int n = fixedCount + repeat * extenderCount;
    // The longest length has the minimum overlap at each joint. With two fixed parts totalling
    // 1.0, an extender of 0.4 and m = 0.05, the lengths are 1.3, 1.65 and 2.0; a target of 1.9
    // needs three repetitions.
    if (fixedLength + repeat * extenderLength - (n - 1) * m >= target)
      break;
  }
  std::vector<const ScaledGlyphPart*> sequence;
  for (const ScaledGlyphPart& part : parts) {
    for (int k = 0; k < (part.extender ? repeat : 1); ++k)
      sequence.push_back(&part);
  }
  const std::size_t n = sequence.size();
  // The size is unsigned, so n - 1 would wrap round for an empty part list.
  std::vector<double> overlaps(n > 0 ? n - 1 : 0, m);
  double total = 0;
  for (const ScaledGlyphPart* part : sequence)
    total += part->fullAdvance * size;
  if (n >= 2 && total > target) {
    // Spreads the surplus evenly over the joints. In the example above the parts total 2.2, and
    // (2.2 - 1.9) / 4 = 0.075 per joint brings the assembly down to 1.9.
    const double e = std::max((total - target) / static_cast<double>(n - 1), m);
    for (std::size_t k = 0; k + 1 < n; ++k) {
      const double connector =
          std::min(sequence[k]->endConnectorLength, sequence[k + 1]->startConnectorLength) * size;
      // An overlap may not exceed the shorter of the two connectors, but the font's minimum takes
      // precedence. Where the connectors limit it, the assembly ends up longer than the target.
      overlaps[k] = std::max(m, std::min(e, connector));
    }
  }
  std::vector<ItemPtr> items;
  items.reserve(n);
  MathBox box;
  double u = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t glyph = sequence[k]->glyph;
    const GlyphMetrics& metrics = face.cachedGlyphMetrics(glyph);
    auto item = std::make_shared<GlyphItem>();
    item->source = source;
    item->face = &face;
    item->glyph = glyph;
    item->size = size;
    item->joinable = true;
    if (vertical) {
      // Parts are stacked upwards from the baseline, each with its lowest point at u, so a
      // vertical assembly has no depth.
      item->y = -(u + metrics.depth * size);
      box.width = std::max(box.width, metrics.advance * size);
      if (k == 0)
        box.width = std::max(box.width, metrics.right * size);
    } else {
      // Removing the left bearing makes the ink start exactly at u; otherwise the bearings would
      // show up as gaps at the joints.
      item->x = u - metrics.left * size;
      box.height = std::max(box.height, metrics.height * size);
      box.depth = std::max(box.depth, metrics.depth * size);
    }
    items.push_back(std::move(item));
    // The last part has no joint after it, so its full length counts.
    u += sequence[k]->fullAdvance * size - (k + 1 < n ? overlaps[k] : 0);
  }
  if (vertical) {
    box.height = u;
    box.italicCorrection = construction.italicsCorrection * size;
  } else {
    box.width = u;
  }
  box.items = makeItemList(std::move(items));
  return box;
}

// Applies f to end points and control points alike and returns a new list. The visitor takes each
// segment by value, so f changes a copy; a closing segment has no points and passes through.
std::vector<PathSegment> mapPathPoints(const std::vector<PathSegment>& segments,
                                       const std::function<void(double& x, double& y)>& f) {
  std::vector<PathSegment> out;
  out.reserve(segments.size());
  for (const PathSegment& segment : segments) {
    out.push_back(std::visit(
        [&](auto s) -> PathSegment {
          using S = decltype(s);
          if constexpr (std::is_same_v<S, PathMoveTo> || std::is_same_v<S, PathLineTo>) {
            f(s.x, s.y);
          } else if constexpr (std::is_same_v<S, PathQuadTo>) {
            f(s.cx, s.cy);
            f(s.x, s.y);
          } else if constexpr (std::is_same_v<S, PathCubicTo>) {
            f(s.c1x, s.c1y);
            f(s.c2x, s.c2y);
            f(s.x, s.y);
          }
          return s;
        },
        segment));
  }
  return out;
}

std::vector<PathSegment> transformOutline(const ItemTransform& t,
                                          const std::vector<PathSegment>& segments) {
  return mapPathPoints(segments, [&](double& x, double& y) {
    // The new x is kept aside because the formula for y still needs the old one.
    const double nx = t.a * x + t.c * y + t.tx;
    y = t.b * x + t.d * y + t.ty;
    x = nx;
  });
}

std::shared_ptr<PathItem> glyphOutlineItem(const GlyphOutlineRef& ref, const ItemSource& source,
                                           std::optional<MathColor> color) {
  auto item = std::make_shared<PathItem>();
  item->outline = ref;
  item->source = source;
  item->color = color;
  item->fill = true;
  // The stored commands are already transformed; the reference kept in outline records the glyph
  // and the transform they came from.
  item->commands = std::make_shared<const std::vector<PathSegment>>(
      transformOutline(ref.transform, ref.face->font().cachedGlyphOutline(ref.glyph).segments));
  return item;
}

// Stretches a glyph vertically to the height h while its width stays natural. A glyph without
// vertical extent yields no box, which also avoids the division by zero below.
std::optional<MathBox> scaledGlyphBox(MathFontFace& face, std::uint32_t glyph,
                                      const LayoutStyle& style, const ItemSource& source,
                                      double h) {
  const double s = styleEm(style);
  const GlyphMetrics& m = face.cachedGlyphMetrics(glyph);
  const double extent = m.height + m.depth;
  if (extent <= 0) {
    return std::nullopt;
  }
  const double k = h / (extent * s);
  const double u = face.unitsPerEm();
  // The vertical offset lifts the lowest point onto the baseline, so the box has height h and no
  // depth. With height 0.6, depth 0.2, s = 1 and h = 2, k is 2.5, the offset is -0.5 and the top
  // lands at -1.5 - 0.5 = -2.
  const ItemTransform transform{s / u, 0, 0, -k * s / u, 0, -k * m.depth * s};
  MathBox box;
  box.width = m.advance * s;
  box.height = h;
  box.items = makeItemList({glyphOutlineItem({&face, glyph, transform}, source, style.color)});
  return box;
}

}  // namespace karvex
