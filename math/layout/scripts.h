// Scripts: shifts by the MATH script constants, primes at the base's size, pre-scripts,
// cut-in kerns of a glyph's corners, and operators whose scripts are limits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"
#include "math/render/font/math_font_face.h"

namespace karvex {

class MathTypesetter;

enum class MathKernCorner { topRight, topLeft, bottomRight, bottomLeft };

// n correction heights and n + 1 kern values, in font units.
struct MathKernTable {
  std::vector<std::int32_t> heights;
  std::vector<std::int32_t> kerns;
};

struct MathKernInfo {
  std::optional<MathKernTable> corners[4];
};

bool usesLimits(const OpNode& op, const LayoutStyle& style);
bool isPrimeSymbol(const MathNode& node);
MathBox layoutLimitsOperator(MathTypesetter& typesetter, const ScriptsNode& node, const OpNode& op,
                             const LayoutStyle& style);
// The kern of a symbol base's corner at a script baseline height above the base's baseline.
double scriptCornerKern(MathTypesetter& typesetter, const SymbolNode& base, MathKernCorner corner,
                        const LayoutStyle& style, double height);
// In ems of the font, at a height in ems of the font; 0 without a kern.
double mathKernValue(MathFontFace& face, std::uint32_t glyph, MathKernCorner corner, double height);
std::int32_t kernAtHeight(const MathKernTable& table, double height);
const MathKernInfo* mathKernInfoOf(MathFontFace& face, std::uint32_t glyph);
MathKernTable readMathKern(const MathTableInfo& info, std::int64_t position);

}  // namespace karvex
