// Symbols: the box of every character a formula shows, through the fallback chain (default
// face with script-style alternates, drawn symbol, fallback face, substitute shape, text
// run), with clusters, combining marks, enclosing marks and U+0338 negation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"
#include "math/render/font/math_font_face.h"

namespace karvex {

class MathTypesetter;

// Code points of a UTF-16 text; a lone surrogate stands for itself.
std::vector<char32_t> codePointsOf(const std::u16string& text);
// The first code point of a text (0 for an empty one).
char32_t firstCodePoint(const std::u16string& text);
std::u16string textOfCodePoint(char32_t codePoint);

// Default-ignorable code points, which give no box.
bool isIgnorableCodePoint(char32_t codePoint);
// Every code point ignorable (true for an empty text; a lone surrogate is not ignorable).
bool isOnlyIgnorable(const std::u16string& text);
bool isCombiningMark(char32_t codePoint);
// The joinable flag of a symbol's glyph: open, close and op atoms, arrows and the join set.
bool isJoinableGlyph(char32_t codePoint, AtomType atomType);

MathBox layoutSymbol(MathTypesetter& typesetter, const SymbolNode& node, const LayoutStyle& style);
// None when no face, drawn symbol or substitute has the character.
std::optional<MathBox> layoutCodePoint(MathTypesetter& typesetter, const SymbolNode& node,
                                       char32_t codePoint, const LayoutStyle& style);
MathBox symbolTextRun(MathTypesetter& typesetter, const SymbolNode& node, const LayoutStyle& style);
MathBox layoutCluster(MathTypesetter& typesetter, const SymbolNode& node,
                      const std::vector<char32_t>& codePoints, const LayoutStyle& style);
MathBox layoutCombiningSequence(MathTypesetter& typesetter, const SymbolNode& node,
                                const std::vector<char32_t>& codePoints, const LayoutStyle& style);
MathBox enclosingMarkBox(MathTypesetter& typesetter, const MathBox& base, char32_t mark,
                         const SymbolNode& node, const LayoutStyle& style);
// The 'ssty' alternate of a script level (1 script, 2 scriptscript), clamped to the list.
std::uint32_t scriptStyleAlternate(MathFontFace& face, std::uint32_t glyph, int level);

PathSegment quarterArc(bool horizontalFirst, double x0, double y0, double x1, double y1);
std::vector<PathSegment> circlePath(double cx, double cy, double r);

}  // namespace karvex
