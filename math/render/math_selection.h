// Selection of a formula by atoms (the leaves of its syntax tree with the rectangles of the
// items they made) and copying as TeX: the slice of the source the selected atoms cover,
// widened to the smallest well-formed piece.
#pragma once

#include <QPointF>
#include <QRectF>
#include <optional>
#include <utility>
#include <vector>

#include "math/render/math_render_box.h"

namespace karvex {

// The atoms in source order, each with the union of its items' bounds (ems).
std::vector<MathNodeBox> collectSelectableAtoms(const MathParseResult& parse,
                                                const TypesetResult& typeset);
// Whether any atom made an item: collectSelectableAtoms is not empty.
bool hasSelectableAtoms(const MathParseResult& parse, const TypesetResult& typeset);
// The top-level nodes (plain rows opened) with their items' bounds; no ancestors.
std::vector<MathNodeBox> topLevelBoxes(const MathParseResult& parse, const TypesetResult& typeset);
// The line each atom is on, for highlighting one rectangle per line.
std::vector<int> atomLineNumbers(const std::vector<MathNodeBox>& atoms, bool rightToLeft);
// The first direct child of the node whose span holds the target's span.
NodePtr childContaining(const MathNode& node, const MathNode& target);
// The well-formed span covering atoms [lo, hi).
SourceSpan selectedSourceSpan(const std::vector<MathNodeBox>& atoms, int lo, int hi);

// An atom's rectangle in box pixels.
QRectF atomRectToPixels(const MathRect& rect, double fontSize, QPointF origin);

}  // namespace karvex
