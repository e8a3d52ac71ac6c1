// The dispatcher: every node that row collection does not expand becomes one atom, with the
// layout and the atom class of its kind. Text mode has its own dispatcher, and text is set
// as text runs measured through the run's text measurer.
#pragma once

#include <optional>
#include <string>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"
#include "math/layout/text_measurer.h"

namespace karvex {

class MathTypesetter;

// The atom of the node, or none for a kind the dispatcher does not know.
std::optional<RowAtom> layoutNodeToAtom(MathTypesetter& typesetter, const MathNode& node,
                                        const LayoutStyle& style);
MathBox layoutTextModeNode(MathTypesetter& typesetter, const MathNode& node,
                           const LayoutStyle& style);
// The children through layoutTextModeNode, packed.
MathBox layoutTextRow(MathTypesetter& typesetter, const RowNode& row, const LayoutStyle& style);
MathBox textRunBox(MathTypesetter& typesetter, const std::u16string& text, const TextFontSpec& spec,
                   const LayoutStyle& style, const ItemSource& source);
// One TextRunItem at the current em, its direction from the options.
MathBox boxTextRun(MathTypesetter& typesetter, const std::u16string& text, const TextFontSpec& spec,
                   const LayoutStyle& style, const ItemSource& source, const TextMetrics& metrics);

}  // namespace karvex
