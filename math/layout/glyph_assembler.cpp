#include "math/layout/glyph_assembler.h"

namespace karvex {

MathBox glyphBox(const GlyphAssembler& assembler, std::uint32_t glyph, const ItemSource& source,
                 double size, bool joinable) {
  MathFontFace& face = assembler.face();
  const GlyphMetrics& m = face.cachedGlyphMetrics(glyph);
  auto item = std::make_shared<GlyphItem>();
  item->source = source;
  item->face = &face;
  item->glyph = glyph;
  item->size = size;
  item->joinable = joinable;
  MathBox box;
  box.width = m.advance * size;
  box.height = m.height * size;
  box.depth = m.depth * size;
  box.italicCorrection = m.italicCorrection * size;
  box.skew = (m.topAccentAttachment - m.advance / 2) * size;
  box.items = makeItemList({std::move(item)});
  return box;
}

}  // namespace karvex
