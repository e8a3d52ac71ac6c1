/*
 * Lays out single syntax nodes through two chains of exact type tests, one for math, which fills
 * in a row atom, and one for text mode. Math bodies go back through layoutNodeAsRow and text
 * bodies through layoutTextRow, and the chains lead into each other: text nodes in math enter text
 * mode, and a node the text chain has no case for is set as math in text style. Text ends in
 * boxTextRun, which scales one measurement to the current em. The shared state, such as the
 * nesting depth and the breakable switch, lives in the typesetter.
 */
#include "math/layout/node_dispatch.h"

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

namespace {

// A missing body takes no space instead of being an error. Wrappers such as ClassNode and
// RaiseNode rely on this, since they use the returned box without testing the body.
MathBox bodyAsRow(MathTypesetter& ts, const NodePtr& body, const LayoutStyle& style) {
  return body ? layoutNodeAsRow(ts, *body, style) : emptyBox();
}

// The match is on the exact final class, so at most one branch of a chain can match, and the order
// of the branches does not change the result.
template <typename T>
const T* as(const MathNode& node) {
  return nodeAs<T>(&node);
}

// Kinds that normally dissolve into the row around them; one that arrives by itself is laid out
// whole through layoutNodeAsRow. A kind belongs here only if row collection expands it: otherwise
// the row of one node would ask for its atom again, and the two functions would call each other in
// a circle.
bool expandsAsRow(const MathNode& node) {
  return as<BreakNode>(node) || as<NewlineNode>(node) || as<HtmlNode>(node) || as<LinkNode>(node) ||
         as<CellColorNode>(node) || as<MathChoiceNode>(node) || as<ColorNode>(node) ||
         as<FontNode>(node) || as<SizeNode>(node) || as<StyleNode>(node) || as<SpaceNode>(node) ||
         as<RowNode>(node);
}

}  // namespace

// Branches that set no atomType keep RowAtom's default. An IncompleteNode still yields an atom,
// with an empty box, so it is not the same as the empty result for an unknown kind.
std::optional<RowAtom> layoutNodeToAtom(MathTypesetter& ts, const MathNode& node,
                                        const LayoutStyle& style) {
  RowAtom atom;
  atom.style = style;
  const double em = styleEm(style);
  if (const auto* n = as<SymbolNode>(node)) {
    atom.box = layoutSymbol(ts, *n, style);
    atom.atomType = atomClassOfSymbol(*n);
    atom.symbol = true;
    atom.sourceText = n->text;
    // An opening symbol adds a level and a closing one takes it away, so a running sum over a row
    // tells how deep a point is nested: open, ordinary, close gives 1, 0, -1 and ends at 0.
    atom.nestingDelta = atom.atomType == AtomType::open    ? 1
                        : atom.atomType == AtomType::close ? -1
                                                           : 0;
  } else if (const auto* n = as<ScriptsNode>(node)) {
    // layoutScripts supplies the whole atom, replacing what was set above, so the nesting change
    // has to be set after the call. It comes from the base symbol: a closing delimiter with a
    // superscript still closes its level.
    atom = layoutScripts(ts, *n, style, std::nullopt);
    if (const auto* base = nodeAs<SymbolNode>(n->base.get())) {
      atom.nestingDelta = base->atom == AtomType::open ? 1 : base->atom == AtomType::close ? -1 : 0;
    }
  } else if (const auto* n = as<FracNode>(node)) {
    atom.box = layoutFraction(ts, *n, style);
    atom.atomType = AtomType::inner;
    if (ts.breakable) {
      MathTypesetter* typesetter = &ts;
      // The closure copies the style but holds the node and the typesetter by plain pointer, so
      // both must outlive every call of relayout.
      atom.relayout = [typesetter, n, style](double width) {
        return relayoutFraction(*typesetter, *n, style, width);
      };
    }
  } else if (const auto* n = as<ProofTreeNode>(node)) {
    atom.box = layoutProofTree(ts, *n, style);
  } else if (const auto* n = as<TikzCdNode>(node)) {
    atom.box = layoutCommutativeDiagram(ts, *n, style);
  } else if (as<IncompleteNode>(node)) {
    atom.box = emptyBox();
  } else if (const auto* n = as<ErrorNode>(node)) {
    atom.box = layoutErrorNode(ts, *n, style);
  } else if (expandsAsRow(node)) {
    atom.box = layoutNodeAsRow(ts, node, style);
  } else if (const auto* n = as<RefNode>(node)) {
    atom.box = layoutRefNode(ts, *n, style);
  } else if (const auto* n = as<TagNode>(node)) {
    atom.box = layoutTag(ts, *n, style);
  } else if (const auto* n = as<CdArrowNode>(node)) {
    atom.box = layoutCdArrow(ts, *n, style, 2.5 * em);
    atom.atomType = AtomType::rel;
  } else if (const auto* n = as<MultiRowNode>(node)) {
    atom.box = bodyAsRow(ts, n->body, style);
  } else if (const auto* n = as<MultiColumnNode>(node)) {
    atom.box = bodyAsRow(ts, n->body, style);
  } else if (const auto* n = as<ArrayNode>(node)) {
    atom.box = layoutArrayNode(ts, *n, style);
  } else if (const auto* n = as<ClassNode>(node)) {
    atom.box = bodyAsRow(ts, n->body, style);
    atom.atomType = n->atom;
  } else if (const auto* n = as<TextGroupNode>(node)) {
    // Used for a missing body; layoutTextRow gives the empty box for it.
    static const RowNode emptyRow;
    atom.box = layoutTextRow(ts, n->body ? *n->body : emptyRow, textGroupStyle(style));
  } else if (const auto* n = as<VCenterNode>(node)) {
    atom.box = centerOnAxis(bodyAsRow(ts, n->body, style), style);
  } else if (const auto* n = as<RaiseNode>(node)) {
    // The body is laid out first because the factors are multiples of its own measures: a shift
    // that converts to 0.1 with a heightFactor of 0.5 on a body 0.8 high raises it by 0.1 + 0.4 =
    // 0.5.
    const MathBox body = bodyAsRow(ts, n->body, style);
    atom.box = raiseBox(body, dimensionToEm(style, n->shift) + n->heightFactor * body.height +
                                  n->depthFactor * body.depth + n->widthFactor * body.width);
  } else if (const auto* n = as<ReflectNode>(node)) {
    atom.box = reflectBox(bodyAsRow(ts, n->body, style));
  } else if (const auto* n = as<LapNode>(node)) {
    atom.box = layoutLap(ts, *n, style);
  } else if (const auto* n = as<SmashNode>(node)) {
    const MathBox body = bodyAsRow(ts, n->body, style);
    atom.box =
        withHeightDepth(body, n->smashDepth ? 0 : body.depth, n->smashHeight ? 0 : body.height);
  } else if (const auto* n = as<PhantomNode>(node)) {
    atom.box = layoutPhantom(ts, *n, style);
  } else if (const auto* n = as<EncloseNode>(node)) {
    atom.box = layoutEncloseNode(ts, *n, style);
    atom.atomType = n->command == u"\\centernot" ? AtomType::rel : AtomType::ord;
  } else if (const auto* n = as<XArrowNode>(node)) {
    atom.box = layoutXArrow(ts, *n, style);
    atom.atomType = AtomType::rel;
  } else if (const auto* n = as<OverUnderNode>(node)) {
    atom.box = layoutOverUnder(ts, *n, style);
    // A class given on the node wins; otherwise the construct is spaced like its base, so a
    // relation with something set above it stays a relation.
    atom.atomType = n->atom ? *n->atom : n->base ? spacingClassOfNode(ts, *n->base) : AtomType::ord;
  } else if (const auto* n = as<BraceNode>(node)) {
    atom.box = layoutBraceNode(ts, *n, style);
    atom.atomType = AtomType::op;
  } else if (const auto* n = as<LineNode>(node)) {
    atom.box = layoutOverUnderline(ts, *n, style);
  } else if (const auto* n = as<AccentNode>(node)) {
    atom.box = layoutAccent(ts, *n, style);
  } else if (const auto* n = as<DelimSizeNode>(node)) {
    atom.box = layoutDelimSize(ts, *n, style);
    atom.atomType = n->atom;
    // Sized delimiters count towards nesting as plain symbols do. A LeftRightNode holds both of
    // its delimiters in one box, so its branch sets no nesting change.
    atom.nestingDelta = n->atom == AtomType::open ? 1 : n->atom == AtomType::close ? -1 : 0;
  } else if (const auto* n = as<MiddleNode>(node)) {
    atom.box = stretchyDelimiter(ts, n->delimiter, style, sourceOfNode(ts, node), em);
  } else if (const auto* n = as<LeftRightNode>(node)) {
    atom.box = layoutLeftRight(ts, *n, style);
    atom.atomType = AtomType::inner;
  } else if (const auto* n = as<OpNode>(node)) {
    atom.box = layoutOperator(ts, *n, style);
    atom.atomType = AtomType::op;
  } else if (const auto* n = as<SqrtNode>(node)) {
    atom.box = layoutRadical(ts, *n, style);
  } else if (const auto* n = as<GraphicsNode>(node)) {
    atom.box = layoutGraphicsPlaceholder(ts, *n, style);
  } else if (as<VerbNode>(node) || as<TextNode>(node)) {
    atom.box = layoutTextModeNode(ts, node, style);
  } else if (const auto* n = as<RuleNode>(node)) {
    atom.box = layoutRule(ts, *n, style);
  } else {
    return std::nullopt;
  }
  return atom;
}

namespace {

// A row body is set as text whether or not it is braced, whereas layoutTextModeNode would set an
// unbraced one as math.
MathBox textBody(MathTypesetter& ts, const NodePtr& body, const LayoutStyle& style) {
  if (!body)
    return emptyBox();
  if (const auto* row = nodeAs<RowNode>(body.get())) {
    return layoutTextRow(ts, *row, style);
  }
  return layoutTextModeNode(ts, *body, style);
}

MathBox textRow(MathTypesetter& ts, const RowPtr& body, const LayoutStyle& style) {
  return body ? layoutTextRow(ts, *body, style) : emptyBox();
}

}  // namespace

MathBox layoutTextModeNode(MathTypesetter& ts, const MathNode& node, const LayoutStyle& style) {
  // Nested text comes back here through textBody and layoutTextRow, which count no levels
  // themselves, so this guard is what bounds that recursion.
  NodeDepthGuard depth(ts);
  if (as<BreakNode>(node) || as<NewlineNode>(node) || as<CellColorNode>(node)) {
    return emptyBox();
  }
  if (const auto* n = as<HtmlNode>(node)) {
    // A class is recorded by its bare value, any other attribute with its name in front: attribute
    // id with value a becomes "id:a".
    const std::u16string name =
        n->attribute == u"class" ? n->value : n->attribute + u":" + n->value;
    return annotateBox(textBody(ts, n->body, style), std::nullopt, name);
  }
  if (const auto* n = as<LinkNode>(node)) {
    return annotateBox(textBody(ts, n->body, style), std::nullopt, std::nullopt, n->url);
  }
  if (const auto* n = as<TextGroupNode>(node)) {
    return textRow(ts, n->body, style);
  }
  if (const auto* n = as<ColorNode>(node)) {
    return textRow(ts, n->body, copyLayoutStyle(style, {.color = n->color}));
  }
  if (const auto* n = as<FontNode>(node)) {
    return textBody(ts, n->body, applyFontCommand(ts, style, n->font));
  }
  if (const auto* n = as<SizeNode>(node)) {
    // The factor replaces the current size instead of multiplying it, so nested size commands do
    // not add up. An index without a factor keeps the size.
    const std::optional<double> factor = sizeFactorOfIndex(n->size);
    return textRow(ts, n->body, factor ? copyLayoutStyle(style, {.size = *factor}) : style);
  }
  if (const auto* n = as<StyleNode>(node)) {
    // A math style switch does not change text, so the body keeps the surrounding style.
    return textRow(ts, n->body, style);
  }
  if (const auto* n = as<VerbNode>(node)) {
    std::u16string text = n->text;
    // The starred form shows its spaces as U+2423. They are replaced in a copy before measuring,
    // so the measured width fits the drawn text and the node stays as parsed.
    if (n->starred) {
      for (char16_t& c : text) {
        if (c == u' ')
          c = u'\u2423';
      }
    }
    return textRunBox(ts, text, TextFontSpec{TextFamily::mono}, style, sourceOfNode(ts, node));
  }
  if (const auto* n = as<SpaceNode>(node)) {
    return layoutSpace(ts, *n, style);
  }
  if (const auto* n = as<TextNode>(node)) {
    return textRunBox(ts, n->text, style.font, style, sourceOfNode(ts, node));
  }
  if (const auto* n = as<SymbolNode>(node)) {
    return textRunBox(ts, n->text, style.font, style, sourceOfNode(ts, node));
  }
  // Everything from here on is math inside text, so it leaves text mode and starts in text style.
  const LayoutStyle math = copyLayoutStyle(style, {.style = MathStyle::text, .textMode = false});
  if (const auto* n = as<RowNode>(node)) {
    // Braces only group text, so a braced row stays in text mode with the style unchanged.
    if (n->braced)
      return layoutTextRow(ts, *n, style);
    return layoutRow(ts, n->items, math);
  }
  return layoutNodeAsRow(ts, node, math);
}

MathBox layoutTextRow(MathTypesetter& ts, const RowNode& row, const LayoutStyle& style) {
  if (row.items.empty()) {
    return emptyBox();
  }
  std::vector<MathBox> boxes;
  boxes.reserve(row.items.size());
  for (const NodePtr& child : row.items) {
    if (child)
      boxes.push_back(layoutTextModeNode(ts, *child, style));
  }
  return packHorizontal(boxes);
}

MathBox textRunBox(MathTypesetter& ts, const std::u16string& text, const TextFontSpec& spec,
                   const LayoutStyle& style, const ItemSource& source) {
  // Measured without a size, so one cached measurement of a text and font serves every size.
  const TextMetrics metrics = ts.measurer().measureTextCached(text, spec);
  return boxTextRun(ts, text, spec, style, source, metrics);
}

MathBox boxTextRun(MathTypesetter& ts, const std::u16string& text, const TextFontSpec& spec,
                   const LayoutStyle& style, const ItemSource& source, const TextMetrics& metrics) {
  const double s = styleEm(style);
  auto item = std::make_shared<TextRunItem>();
  item->color = style.color;
  item->source = source;
  // Any other option value leaves the item's direction as it was constructed.
  switch (ts.options().textRunDirection) {
    case TextRunDirection::ltr:
      item->direction = false;
      break;
    case TextRunDirection::rtl:
      item->direction = true;
      break;
    default:
      break;
  }
  item->text = text;
  item->font = spec;
  item->size = s;
  item->width = metrics.width * s;
  MathBox box;
  // The metrics are per em and are scaled here: a measured width of 1.2 at an em of 0.7 gives
  // 0.84. The item and the box must carry the same width, or the text would not fill the space
  // reserved for it.
  box.width = metrics.width * s;
  box.height = metrics.ascent * s;
  box.depth = metrics.descent * s;
  box.items = makeItemList({std::move(item)});
  return box;
}

}  // namespace karvex
