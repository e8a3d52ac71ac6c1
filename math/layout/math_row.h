// Math rows: nodes collected into row items, TeX's inter-atom spacing and break penalties,
// and boxes packed side by side.
#pragma once

#include <optional>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

// A pointer to a node that someone else owns (for node lists built during layout).
NodePtr borrowNode(const MathNode& node);

// The size factor of a size command's index (1 \tiny ... 11 \Huge), none outside 1..11.
std::optional<double> sizeFactorOfIndex(int index);

// Appends the row items of the nodes: digit runs and runs of one complex script as single
// atoms, typed radical signs as roots, every other node through appendNodeItems.
void collectRowItems(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                     const LayoutStyle& style, RowItems& items);
void appendNodeItems(MathTypesetter& typesetter, const MathNode& node, const LayoutStyle& style,
                     RowItems& items);
// In text mode the boxes packed; else spaced first (the empty box when nothing is left).
// flattened: the box's items flattened (flattenBox) as they are placed. The items' boxes are
// moved into the row's box.
MathBox finishRow(MathTypesetter& typesetter, RowItems items, const LayoutStyle& style,
                  bool flattened = false);
// finishRow of the nodes' row items, flattened, each part packed as soon as its place is known
// rather than all the items kept first.
MathBox layoutFlattenedRow(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                           const LayoutStyle& style);

// The space code of TeX's table between two atom classes: 0 none, 1 thin, 2 medium,
// 3 thick; negative where it applies only in display and text styles.
int interAtomSpaceCode(AtomType left, AtomType right);
// Class rules, inter-atom spaces, italic corrections and (unless the mode is none) break
// penalties.
std::vector<SpacedAtom> spaceAndPenalize(const RowItems& items, LineBreaking mode);
// Side by side; one box is returned as it is, no boxes give the empty box.
MathBox packHorizontal(const std::vector<MathBox>& boxes);

}  // namespace karvex
