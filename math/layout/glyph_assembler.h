// Glyph boxes of one math face; every glyph box of the layout is made here.
#pragma once

#include <cstdint>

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

}  // namespace karvex
