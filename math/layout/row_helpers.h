// Decisions taken around the row builder: digit runs as one atom, runs of a complex script
// as one text run, typed radical signs as roots, the classes of ideographic punctuation,
// font commands, spaces, class names and links on row items, and the fraction re-layout.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

void annotateRowItems(MathTypesetter& typesetter, RowItems& items, std::size_t first,
                      const std::optional<std::u16string>& className,
                      const std::optional<std::u16string>& link);
// The product of the factors of the blank-separated class names (1 without the map).
double classSizeFactor(const MathTypesetter& typesetter, const std::u16string& classValue);

AtomType atomClassOfSymbol(const SymbolNode& node);
// The mathematical counterpart of full-width and CJK punctuation, or none.
std::optional<char32_t> mapCjkPunctuation(char32_t codePoint);
std::optional<AtomType> ideographicAtomClass(char32_t codePoint);

bool isNumberSeparator(const MathNode& node);
// The index after the run of ASCII digits (single separators between digits) starting at
// start; start when no digit stands there.
std::size_t numberRunEnd(const MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                         std::size_t start);
// The digits packed, every item carrying a new group number.
MathBox layoutNumberRun(MathTypesetter& typesetter, const std::vector<const SymbolNode*>& nodes,
                        const LayoutStyle& style);

// The group of a complex writing system, 0 for none.
int writingSystemOf(char32_t codePoint);
int writingSystemOfNode(const MathNode& node);
// Appends nodes start..end-1 as one text atom (or, with a script after them, one scripts
// node over the run); the index to continue at.
std::size_t layoutScriptRun(MathTypesetter& typesetter, const std::vector<NodePtr>& nodes,
                            std::size_t start, std::size_t end, const LayoutStyle& style,
                            RowItems& items);
// √x, ∛x, ∜x typed as characters as a root node, or null.
NodePtr radicalSignToNode(const SymbolNode& sign, const NodePtr& next);

LayoutStyle applyFontCommand(MathTypesetter& typesetter, const LayoutStyle& style,
                             const std::u16string& fontName);
struct TextFontChanges {
  std::optional<TextFamily> family = {};
  std::optional<bool> bold = {};
  std::optional<bool> italic = {};
  std::optional<bool> smallCaps = {};
  std::optional<bool> slanted = {};
};
TextFontSpec copyTextFontSpec(const TextFontSpec& spec, const TextFontChanges& changes);

MathBox layoutSpace(MathTypesetter& typesetter, const SpaceNode& node, const LayoutStyle& style);
MathBox layoutFillAtNaturalWidth(MathTypesetter& typesetter, const SpaceNode& node,
                                 const LayoutStyle& style);
MathBox relayoutFraction(MathTypesetter& typesetter, const FracNode& node, const LayoutStyle& style,
                         double width);

}  // namespace karvex
