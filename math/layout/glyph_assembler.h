// Glyph boxes of one math face, every glyph box of the layout: single glyphs, glyphs
// stretched through the face's size variants and assemblies, and glyph outlines drawn
// through a transform.
//
// Names: the stretched flag of a glyph box is the GlyphItem's joinable flag.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "math/layout/layout_types.h"
#include "math/render/font/math_font_face.h"

namespace karvex {

class GlyphAssembler {
 public:
  explicit GlyphAssembler(MathFontFace& face) : face_(&face) {}
  MathFontFace& face() const { return *face_; }

 private:
  MathFontFace* face_;
};

// One glyph at a size (ems per font em): its metrics times the size, skew the top-accent
// attachment from the centre of the advance, one GlyphItem at the origin.
MathBox glyphBox(const GlyphAssembler& assembler, std::uint32_t glyph, const ItemSource& source,
                 double size, bool joinable = false);
// (xMax - xMin) × size.
double inkWidth(const GlyphAssembler& assembler, std::uint32_t glyph, double size);
// At least the target height plus depth where the font allows: the glyph, a size variant,
// an assembly, else the largest variant. Every glyph made is joinable.
MathBox stretchVertically(const GlyphAssembler& assembler, std::uint32_t glyph,
                          const ItemSource& source, double target, double size);
// The same across; the glyph counts by its ink width.
MathBox stretchHorizontally(const GlyphAssembler& assembler, std::uint32_t glyph,
                            const ItemSource& source, double target, double size);
// Braces: an assembly from the fixed parts' length on, else the nearest variant.
MathBox stretchBraceGlyph(const GlyphAssembler& assembler, std::uint32_t glyph,
                          const ItemSource& source, double target, double size);
// Parts with each extender repeated (at most 500 copies) to reach the target; vertical
// assemblies stand on the baseline, horizontal ones start at x 0.
MathBox glyphAssemblyBox(const GlyphAssembler& assembler, const ScaledConstruction& construction,
                         const ItemSource& source, bool vertical, double target, double size);

// Every point of the segments (control points included) through f; closes unchanged.
std::vector<PathSegment> mapPathPoints(const std::vector<PathSegment>& segments,
                                       const std::function<void(double& x, double& y)>& f);
// The outline segments mapped through a transform (closes unchanged).
std::vector<PathSegment> transformOutline(const ItemTransform& transform,
                                          const std::vector<PathSegment>& segments);
// A filled PathItem of the glyph's outline through the reference's transform.
std::shared_ptr<PathItem> glyphOutlineItem(const GlyphOutlineRef& ref, const ItemSource& source,
                                           std::optional<MathColor> color = std::nullopt);
// The glyph stretched vertically to height h, resting on the baseline; none for a glyph
// without extent.
std::optional<MathBox> scaledGlyphBox(MathFontFace& face, std::uint32_t glyph,
                                      const LayoutStyle& style, const ItemSource& source, double h);

}  // namespace karvex
