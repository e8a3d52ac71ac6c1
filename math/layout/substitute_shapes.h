// Replacements for characters no face has (substituteShape is declared in leaf_layouts.h):
// glyphs mirrored or turned through their outlines, the subscript schwa, vulgar fractions
// built from digits, and strings of glyphs.
#pragma once

#include <optional>
#include <string>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

// The default face's glyph of the code point mirrored left to right in its own box; none
// when the face lacks it.
std::optional<MathBox> mirroredGlyphBox(MathTypesetter& typesetter, char32_t codePoint,
                                        const LayoutStyle& style, const SymbolNode& node);
// Turned by 180 degrees with rotate, else flipped upside down; the glyph's box kept.
std::optional<MathBox> turnedGlyphBox(MathTypesetter& typesetter, char32_t codePoint,
                                      const LayoutStyle& style, const SymbolNode& node,
                                      bool rotate);
// The fallback face's schwa at 0.65 em, its top on the top of a subscript a.
std::optional<MathBox> subscriptSchwaBox(MathTypesetter& typesetter, const SymbolNode& node,
                                         const LayoutStyle& style);
// The numerator raised and the denominator at 0.6 em around a fraction slash.
std::optional<MathBox> vulgarFractionBox(MathTypesetter& typesetter,
                                         const std::u16string& numerator,
                                         const std::u16string& denominator, const SymbolNode& node,
                                         const LayoutStyle& style);
// The default face's glyphs of the text at the size, packed; none when one is missing.
std::optional<MathBox> digitRunBox(MathTypesetter& typesetter, const std::u16string& text,
                                   double size, const SymbolNode& node);
// The same at the current em, coloured.
std::optional<MathBox> glyphStringBox(MathTypesetter& typesetter, const std::u16string& text,
                                      const SymbolNode& node, const LayoutStyle& style);

}  // namespace karvex
