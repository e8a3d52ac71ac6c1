// The entries of layouts that are not built yet: each gives the empty box, none, or one
// unbroken line, so that the row builder and the dispatcher reach them through one place.
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/layout/small_layouts.h"

namespace karvex {

AtomType spacingClassOfNode(MathTypesetter& ts, const MathNode& node) {
  if (const auto* n = nodeAs<ClassNode>(&node))
    return n->atom;
  if (const auto* n = nodeAs<EncloseNode>(&node)) {
    return n->command == u"\\centernot" ? AtomType::rel : AtomType::ord;
  }
  if (nodeAs<XArrowNode>(&node))
    return AtomType::rel;
  if (const auto* n = nodeAs<OverUnderNode>(&node)) {
    if (n->atom)
      return *n->atom;
    if (n->base) {
      // A base row of one child stands for that child.
      const auto* row = nodeAs<RowNode>(n->base.get());
      const MathNode& base =
          row && row->items.size() == 1 && row->items.front() ? *row->items.front() : *n->base;
      const AtomType inner = spacingClassOfNode(ts, base);
      if (inner == AtomType::rel || inner == AtomType::bin)
        return inner;
    }
    return AtomType::ord;
  }
  if (nodeAs<BraceNode>(&node) || nodeAs<OpNode>(&node)) {
    return AtomType::op;
  }
  if (nodeAs<LeftRightNode>(&node) || nodeAs<FracNode>(&node)) {
    return AtomType::inner;
  }
  if (const auto* n = nodeAs<DelimSizeNode>(&node))
    return n->atom;
  if (const auto* n = nodeAs<ScriptsNode>(&node)) {
    return n->base ? spacingClassOfNode(ts, *n->base) : AtomType::ord;
  }
  if (const auto* n = nodeAs<RowNode>(&node)) {
    if (!n->braced && n->items.size() == 1 && n->items.front()) {
      return spacingClassOfNode(ts, *n->items.front());
    }
    return AtomType::ord;
  }
  if (const auto* n = nodeAs<SymbolNode>(&node))
    return atomClassOfSymbol(*n);
  return AtomType::ord;
}

}  // namespace karvex
