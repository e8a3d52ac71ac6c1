// The layouts that the row builder and the dispatcher hand nodes to and that are built in
// their own files: fractions, radicals, operators, scripts, delimiters, accents, stacks,
// arrows, enclosures, arrays, diagrams, proof trees, drawn and substitute shapes, ellipses,
// fills and line breaking. Until a layout is built its entry gives the empty box (or none,
// or one unbroken line).
#pragma once

#include <optional>
#include <vector>

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

// ---- Fractions, radicals, operators, scripts ----

// The numerator's and denominator's boxes may be given (re-layout for a narrower width).
MathBox layoutFraction(MathTypesetter& typesetter, const FracNode& node, const LayoutStyle& style,
                       const std::optional<MathBox>& numerator = std::nullopt,
                       const std::optional<MathBox>& denominator = std::nullopt);
LayoutStyle fractionNumeratorStyle(const LayoutStyle& style);
LayoutStyle fractionDenominatorStyle(const LayoutStyle& style);
MathBox layoutRadical(MathTypesetter& typesetter, const SqrtNode& node, const LayoutStyle& style);
MathBox layoutOperator(MathTypesetter& typesetter, const OpNode& node, const LayoutStyle& style);
// The whole atom of a scripts node; with a base box the scripts attach to that box.
RowAtom layoutScripts(MathTypesetter& typesetter, const ScriptsNode& node, const LayoutStyle& style,
                      const std::optional<MathBox>& baseBox);

// ---- Delimiters ----

MathBox layoutDelimSize(MathTypesetter& typesetter, const DelimSizeNode& node,
                        const LayoutStyle& style);
MathBox layoutLeftRight(MathTypesetter& typesetter, const LeftRightNode& node,
                        const LayoutStyle& style);
// At least that tall, centred on the axis; "." an empty box 0.12 em wide.
MathBox stretchyDelimiter(MathTypesetter& typesetter, const std::u16string& delimiter,
                          const LayoutStyle& style, const ItemSource& source, double height);
// The left delimiter atom, the content's items and the right delimiter atom.
RowItems leftRightItems(MathTypesetter& typesetter, const LeftRightNode& node,
                        const LayoutStyle& style);

// ---- Accents, lines, stacks, arrows, braces, enclosures ----

MathBox layoutAccent(MathTypesetter& typesetter, const AccentNode& node, const LayoutStyle& style);
MathBox layoutOverUnderline(MathTypesetter& typesetter, const LineNode& node,
                            const LayoutStyle& style);
MathBox layoutOverUnder(MathTypesetter& typesetter, const OverUnderNode& node,
                        const LayoutStyle& style);
MathBox layoutXArrow(MathTypesetter& typesetter, const XArrowNode& node, const LayoutStyle& style);
MathBox layoutBraceNode(MathTypesetter& typesetter, const BraceNode& node,
                        const LayoutStyle& style);
MathBox layoutEncloseNode(MathTypesetter& typesetter, const EncloseNode& node,
                          const LayoutStyle& style);
// The box's glyph of the character stretched to the width (used from 98 % of it on), else a
// shaft with the glyph as head, or two rules for "=".
MathBox extensibleArrowBody(MathTypesetter& typesetter, const std::u16string& character,
                            const LayoutStyle& style, const ItemSource& source, double width);
// The arrow on the axis with its labels above and below.
MathBox stretchStack(const MathBox& arrow, const std::optional<MathBox>& above,
                     const std::optional<MathBox>& below, const LayoutStyle& style);
// Limits centred above and below a base; the upper moves right and the lower left by half
// the italic shift.
MathBox attachLimits(const MathBox& base, const std::optional<MathBox>& upper,
                     const std::optional<MathBox>& lower, const LayoutStyle& style,
                     double italicShift = 0);
MathBox braceGlyph(MathTypesetter& typesetter, const BraceNode& node, const LayoutStyle& style,
                   double width);
// A brace with the scripts of its scripts node as labels.
MathBox layoutStretchStack(MathTypesetter& typesetter, const ScriptsNode& node,
                           const BraceNode& brace, const LayoutStyle& style);
// The class a node takes in spacing when it stands as the base of a construct.
AtomType spacingClassOfNode(MathTypesetter& typesetter, const MathNode& node);

// ---- Arrays, diagrams, proof trees ----

MathBox layoutArrayEnvironment(MathTypesetter& typesetter, const ArrayNode& node,
                               const LayoutStyle& style, bool nestedList);
MathBox layoutProofTree(MathTypesetter& typesetter, const ProofTreeNode& node,
                        const LayoutStyle& style);
MathBox layoutCommutativeDiagram(MathTypesetter& typesetter, const TikzCdNode& node,
                                 const LayoutStyle& style);
MathBox layoutCdArrow(MathTypesetter& typesetter, const CdArrowNode& node, const LayoutStyle& style,
                      double length);

// ---- Shapes the fonts lack ----

std::optional<MathBox> layoutEllipsis(MathTypesetter& typesetter, const SymbolNode& node,
                                      char32_t codePoint, const LayoutStyle& style);
std::optional<MathBox> drawSymbol(MathTypesetter& typesetter, const SymbolNode& node,
                                  char32_t codePoint, const LayoutStyle& style);
std::optional<MathBox> substituteShape(MathTypesetter& typesetter, char32_t codePoint,
                                       const SymbolNode& node, const LayoutStyle& style);

// ---- Fills and line breaking ----

// A fill command as a node of the given width.
NodePtr expandFillCommand(const SpaceNode& node, double width, const LayoutStyle& style);
// The spaced items as lines no wider than the width where breaks allow.
std::vector<MathBox> breakRowIntoLines(MathTypesetter& typesetter,
                                       const std::vector<SpacedAtom>& items,
                                       const LayoutStyle& style, double width,
                                       bool justify = false);
// A \text group as word atoms and breakable spaces.
void breakTextGroup(MathTypesetter& typesetter, const TextGroupNode& node, const LayoutStyle& style,
                    RowItems& items);

}  // namespace karvex
