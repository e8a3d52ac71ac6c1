// Small node layouts (rules, graphic placeholders, references, error nodes, laps, phantoms,
// reflections), the vertical shifts of boxes and the styles of scripts, labels and text.
#pragma once

#include "math/front/math_node_classes.h"
#include "math/layout/layout_types.h"

namespace karvex {

class MathTypesetter;

// Every item moved up by the amount; height + amount, depth - amount.
MathBox raiseBox(const MathBox& box, double amount);
// The box's vertical middle on the math axis.
MathBox centerOnAxis(const MathBox& box, const LayoutStyle& style);
// Script (scriptScript below text) and cramped: labels below, subscripts, lower limits.
LayoutStyle subscriptStyle(const LayoutStyle& style);
// Script (scriptScript below text), cramping kept: labels above.
LayoutStyle labelStyleAbove(const LayoutStyle& style);
// Text style in text mode at the current em.
LayoutStyle textGroupStyle(const LayoutStyle& style);

MathBox layoutRule(MathTypesetter& typesetter, const RuleNode& node, const LayoutStyle& style);
// The graphic is never loaded: a placeholder of its size.
MathBox layoutGraphicsPlaceholder(MathTypesetter& typesetter, const GraphicsNode& node,
                                  const LayoutStyle& style);
// References are never resolved: "??".
MathBox layoutRefNode(MathTypesetter& typesetter, const RefNode& node, const LayoutStyle& style);
MathBox layoutErrorNode(MathTypesetter& typesetter, const ErrorNode& node,
                        const LayoutStyle& style);
MathBox layoutLap(MathTypesetter& typesetter, const LapNode& node, const LayoutStyle& style);
MathBox layoutPhantom(MathTypesetter& typesetter, const PhantomNode& node,
                      const LayoutStyle& style);
MathBox reflectBox(const MathBox& box);
ItemPtr mirrorItem(const DisplayItem& item, double width);

}  // namespace karvex
