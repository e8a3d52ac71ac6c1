#include "math/layout/math_row.h"

#include <algorithm>
#include <array>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/row_helpers.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

NodePtr borrowNode(const MathNode& node) {
  return NodePtr(NodePtr(), &node);
}

std::optional<double> sizeFactorOfIndex(int index) {
  static constexpr std::array<double, 11> kFactors = {0.5, 0.6,  0.7,   0.8,   0.9,  1.0,
                                                      1.2, 1.44, 1.728, 2.074, 2.488};
  if (index < 1 || index > 11) {
    return std::nullopt;
  }
  return kFactors[index - 1];
}

namespace {

bool isCharacterSymbol(const MathNode& node, const SymbolNode*& symbol) {
  symbol = nodeAs<SymbolNode>(&node);
  return symbol && !symbol->command && !symbol->text.empty();
}

}  // namespace

namespace {

// How many nodes ahead a row's walk fetches: each node's layout takes long enough for the
// fetch to land.
constexpr std::size_t kRowNodesAhead = 2;

// collectRowItems, with step() after each node or run of nodes is collected: the items
// before are complete then.
template <typename Step>
void collectRowItemsStepping(MathTypesetter& ts, const std::vector<NodePtr>& nodes,
                             const LayoutStyle& style, RowItems& items, Step&& step) {
  std::size_t i = 0;
  while (i < nodes.size()) {
    if (i + kRowNodesAhead < nodes.size())
      prefetchNode(nodes[i + kRowNodesAhead].get());
    if (!nodes[i]) {
      ++i;
      continue;
    }
    if (!style.textMode) {
      const std::size_t end = numberRunEnd(ts, nodes, i);
      if (end > i) {
        std::vector<const SymbolNode*> digits;
        digits.reserve(end - i);
        for (std::size_t k = i; k < end; ++k) {
          digits.push_back(static_cast<const SymbolNode*>(nodes[k].get()));
        }
        RowAtom atom;
        atom.box = layoutNumberRun(ts, digits, style);
        atom.style = style;
        items.push_back(std::move(atom));
        i = end;
        step();
        continue;
      }
      const SymbolNode* symbol = nullptr;
      if (isCharacterSymbol(*nodes[i], symbol)) {
        const char16_t first = symbol->text.front();
        if (first > 0x058F) {
          const int system = writingSystemOfNode(*nodes[i]);
          if (system != 0) {
            std::size_t end = i + 1;
            while (end < nodes.size() && nodes[end]) {
              const SymbolNode* next = nullptr;
              if (!isCharacterSymbol(*nodes[end], next) ||
                  writingSystemOf(firstCodePoint(next->text)) != system) {
                break;
              }
              ++end;
            }
            i = layoutScriptRun(ts, nodes, i, end, style, items);
            step();
            continue;
          }
        }
        if ((first == 0x221A || first == 0x221B || first == 0x221C) && i + 1 < nodes.size() &&
            nodes[i + 1]) {
          if (NodePtr root = radicalSignToNode(*symbol, nodes[i + 1])) {
            appendNodeItems(ts, *root, style, items);
            i += 2;
            step();
            continue;
          }
        }
      }
    }
    appendNodeItems(ts, *nodes[i], style, items);
    ++i;
    step();
  }
}

}  // namespace

void collectRowItems(MathTypesetter& ts, const std::vector<NodePtr>& nodes,
                     const LayoutStyle& style, RowItems& items) {
  collectRowItemsStepping(ts, nodes, style, items, [] {});
}

namespace {

// A switch's body is collected like a row, so its number runs, script runs and typed
// radicals form as they do outside it.
void appendChildren(MathTypesetter& ts, const RowPtr& body, const LayoutStyle& style,
                    RowItems& items) {
  if (body)
    collectRowItems(ts, body->items, style, items);
}

// The items of one body node: an unbraced row's children, any other node on its own.
void appendBody(MathTypesetter& ts, const NodePtr& body, const LayoutStyle& style,
                RowItems& items) {
  if (body)
    appendNodeItems(ts, *body, style, items);
}

bool breakableTopLevel(const MathTypesetter& ts, const LayoutStyle& style) {
  return ts.breakable && ts.rowDepth == 0 && !style.textMode;
}

}  // namespace

void appendNodeItems(MathTypesetter& ts, const MathNode& node, const LayoutStyle& style,
                     RowItems& items) {
  NodeDepthGuard depth(ts);
  if (const auto* brk = nodeAs<BreakNode>(&node)) {
    if (ts.breakable && ts.rowDepth == 0) {
      items.push_back(RowBreak{brk->penalty, emptyBox(), std::nullopt});
    }
    return;
  }
  if (nodeAs<NewlineNode>(&node) || nodeAs<CellColorNode>(&node)) {
    return;
  }
  if (const auto* html = nodeAs<HtmlNode>(&node)) {
    LayoutStyle inner = style;
    const bool isClass = html->attribute == u"class";
    if (isClass) {
      const double factor = classSizeFactor(ts, html->value);
      if (factor != 1)
        inner = copyLayoutStyle(style, {.size = style.size * factor});
    }
    const std::size_t start = items.size();
    appendBody(ts, html->body, inner, items);
    annotateRowItems(ts, items, start, isClass ? html->value : html->attribute + u":" + html->value,
                     std::nullopt);
    return;
  }
  if (const auto* link = nodeAs<LinkNode>(&node)) {
    const std::size_t start = items.size();
    appendBody(ts, link->body, style, items);
    annotateRowItems(ts, items, start, std::nullopt, link->url);
    return;
  }
  if (const auto* choice = nodeAs<MathChoiceNode>(&node)) {
    const NodePtr* pick = &choice->display;
    switch (style.style) {
      case MathStyle::text:
        pick = &choice->text;
        break;
      case MathStyle::script:
        pick = &choice->script;
        break;
      case MathStyle::scriptScript:
        pick = &choice->scriptScript;
        break;
      default:
        break;
    }
    appendBody(ts, *pick, style, items);
    return;
  }
  if (const auto* color = nodeAs<ColorNode>(&node)) {
    if (color->body) {
      appendNodeItems(ts, *color->body, copyLayoutStyle(style, {.color = color->color}), items);
    }
    return;
  }
  if (const auto* font = nodeAs<FontNode>(&node)) {
    appendBody(ts, font->body, applyFontCommand(ts, style, font->font), items);
    return;
  }
  if (const auto* size = nodeAs<SizeNode>(&node)) {
    const std::optional<double> factor = sizeFactorOfIndex(size->size);
    appendChildren(ts, size->body, factor ? copyLayoutStyle(style, {.size = *factor}) : style,
                   items);
    return;
  }
  if (const auto* styled = nodeAs<StyleNode>(&node)) {
    appendChildren(ts, styled->body,
                   copyLayoutStyle(style, {.style = styled->keepStyle ? style.style : styled->style,
                                           .cramped = styled->cramped}),
                   items);
    return;
  }
  if (const auto* space = nodeAs<SpaceNode>(&node)) {
    items.push_back(RowKern{layoutSpace(ts, *space, style), std::nullopt, std::nullopt});
    return;
  }
  if (const auto* row = nodeAs<RowNode>(&node)) {
    if (!row->braced) {
      collectRowItems(ts, row->items, style, items);
    } else {
      RowAtom atom;
      atom.box = row->items.empty() ? emptyBox() : layoutRow(ts, row->items, style);
      atom.style = style;
      items.push_back(std::move(atom));
    }
    return;
  }
  if (breakableTopLevel(ts, style)) {
    if (const auto* text = nodeAs<TextGroupNode>(&node)) {
      breakTextGroup(ts, *text, style, items);
      return;
    }
    if (const auto* group = nodeAs<LeftRightNode>(&node)) {
      RowItems groupItems = leftRightItems(ts, *group, style);
      items.insert(items.end(), std::make_move_iterator(groupItems.begin()),
                   std::make_move_iterator(groupItems.end()));
      return;
    }
    if (const auto* scripts = nodeAs<ScriptsNode>(&node)) {
      const auto* group = nodeAs<LeftRightNode>(scripts->base.get());
      if (group && !scripts->preSub && !scripts->preSup) {
        RowItems groupItems = leftRightItems(ts, *group, style);
        std::optional<MathBox> closing;
        if (!groupItems.empty()) {
          closing = rowItemBox(groupItems.back());
          groupItems.pop_back();
        }
        items.insert(items.end(), std::make_move_iterator(groupItems.begin()),
                     std::make_move_iterator(groupItems.end()));
        RowAtom atom = layoutScripts(ts, *scripts, style, closing);
        atom.atomType = AtomType::close;
        atom.nestingDelta = -1;
        items.push_back(std::move(atom));
        return;
      }
    }
  }
  if (!style.textMode) {
    if (const auto* symbol = nodeAs<SymbolNode>(&node)) {
      if (!symbol->text.empty() && symbol->text.front() > 0x00AC && isOnlyIgnorable(symbol->text)) {
        return;
      }
      if (symbol->text == u"\u3000") {
        items.push_back(RowKern{spaceBox(styleEm(style)), std::nullopt, std::nullopt});
        return;
      }
    }
    if (std::optional<RowAtom> atom = layoutNodeToAtom(ts, node, style)) {
      items.push_back(std::move(*atom));
    }
    return;
  }
  items.push_back(RowKern{layoutTextModeNode(ts, node, style), std::nullopt, std::nullopt});
}

int interAtomSpaceCode(AtomType left, AtomType right) {
  // Rows: left atom; columns: right atom; order ord op bin rel open close punct inner.
  static constexpr int kTable[8][8] = {
      {0, 1, -2, -3, 0, 0, 0, -1},      // ord
      {1, 1, 0, -3, 0, 0, 0, -1},       // op
      {-2, -2, 0, 0, -2, 0, 0, -2},     // bin
      {-3, -3, 0, 0, -3, 0, 0, -3},     // rel
      {0, 0, 0, 0, 0, 0, 0, 0},         // open
      {0, 1, -2, -3, 0, 0, 0, -1},      // close
      {-1, -1, 0, -1, -1, -1, -1, -1},  // punct
      {-1, 1, -2, -3, -1, 0, -1, -1},   // inner
  };
  return kTable[static_cast<int>(left)][static_cast<int>(right)];
}

namespace {

bool isAdditive(const std::u16string& t) {
  return t == u"+" || t == u"-" || t == u"\u2212" || t == u"\u00B1" || t == u"\u2213" ||
         t == u"\u2214";
}

bool isMultiplicative(const std::u16string& t) {
  static const std::u16string kTexts[] = {u"\u00D7", u"\u00B7", u"\u22C5", u"\u2217", u"*",
                                          u"\u2218", u"\u00F7", u"\u2297", u"\u2299", u"\u2298",
                                          u"\u22C6", u"\u2219", u"\u2A2F", u"/"};
  return std::find(std::begin(kTexts), std::end(kTexts), t) != std::end(kTexts);
}

bool isOneOf(AtomType t, std::initializer_list<AtomType> types) {
  return std::find(types.begin(), types.end(), t) != types.end();
}

void placePenalty(SpacedAtom& item, int penalty) {
  item.breakPenalty = item.breakPenalty ? std::min(*item.breakPenalty, penalty) : penalty;
}

// An atom's class after the first class rule: a binary atom first or after a binary,
// operator, relation, opening or punctuation atom (their classes after the rule) is ordinary.
AtomType classAfterFirstRule(AtomType type, std::optional<AtomType> previous) {
  using A = AtomType;
  if (type == A::bin &&
      (!previous || isOneOf(*previous, {A::bin, A::op, A::rel, A::open, A::punct})))
    return A::ord;
  return type;
}

// An atom's class after all rules, from its class and the next atom's (none for the last)
// after the first: a binary atom before a relation, closing or punctuation atom, or last, is
// ordinary.
AtomType finalClass(AtomType type, std::optional<AtomType> next) {
  using A = AtomType;
  if (type == A::bin && (!next || isOneOf(*next, {A::rel, A::close, A::punct})))
    return A::ord;
  return type;
}

// The atoms' classes (kerns and breaks skipped) after the class rules.
std::vector<AtomType> atomClasses(const RowItems& items) {
  std::vector<AtomType> classes;
  for (const RowItem& item : items) {
    if (const auto* atom = std::get_if<RowAtom>(&item)) {
      classes.push_back(classAfterFirstRule(
          atom->atomType, classes.empty() ? std::nullopt : std::optional(classes.back())));
    }
  }
  for (std::size_t k = 0; k < classes.size(); ++k) {
    classes[k] = finalClass(classes[k],
                            k + 1 < classes.size() ? std::optional(classes[k + 1]) : std::nullopt);
  }
  return classes;
}

// The space in ems between neighbouring atoms, the right one in this style; none for none.
std::optional<double> spaceBetween(AtomType left, AtomType right, const LayoutStyle& style) {
  const int code = interAtomSpaceCode(left, right);
  const bool bigStyle = style.style == MathStyle::display || style.style == MathStyle::text;
  if (code > 0 || (code < 0 && bigStyle)) {
    const int mu = code > 0 ? code : -code;
    return (2 + mu) * styleEm(style) / 18;
  }
  return std::nullopt;
}

// The atom's box; a symbol's italic correction follows it as a kern.
MathBox atomBoxWithCorrection(const RowAtom& atom) {
  if (atom.symbol && atom.box.italicCorrection > 0)
    return packHorizontal({atom.box, spaceBox(atom.box.italicCorrection)});
  return atom.box;
}

// The same, the atom's box given up.
MathBox atomBoxWithCorrection(RowAtom&& atom) {
  if (atom.symbol && atom.box.italicCorrection > 0) {
    const double correction = atom.box.italicCorrection;
    std::vector<MathBox> parts;
    parts.reserve(2);
    parts.push_back(std::move(atom.box));
    parts.push_back(spaceBox(correction));
    return packHorizontal(parts);
  }
  return std::move(atom.box);
}

}  // namespace

namespace {

// The row's boxes in order, given up to add(box): in text mode the items' boxes, else the
// boxes spaceAndPenalize would give, without its other fields.
template <typename Add>
void giveRowBoxes(RowItems& items, const LayoutStyle& style, Add&& add) {
  if (style.textMode) {
    for (RowItem& item : items)
      add(std::visit([](auto& i) { return std::move(i.box); }, item));
    return;
  }
  const std::vector<AtomType> classes = atomClasses(items);
  std::size_t atomIndex = 0;
  std::optional<AtomType> previous;
  for (RowItem& item : items) {
    if (auto* kern = std::get_if<RowKern>(&item)) {
      add(std::move(kern->box));
    } else if (auto* atom = std::get_if<RowAtom>(&item)) {
      const AtomType cls = classes[atomIndex++];
      if (previous) {
        if (const auto space = spaceBetween(*previous, cls, atom->style))
          add(spaceBox(*space));
      }
      previous = cls;
      add(atomBoxWithCorrection(std::move(*atom)));
    }
  }
}

// Boxes set side by side as they come, their items flattened: packHorizontalFlattened of all
// of them, without keeping them. The items only the boxes hold are moved.
class FlattenedRow {
 public:
  explicit FlattenedRow(std::size_t entries) : entries_(entries) {}

  void add(MathBox&& box) {
    if (++count_ == 1) {
      first_ = std::move(box);  // one box is the row as it is
      return;
    }
    if (count_ == 2) {
      items_.reserve(entries_);
      place(std::move(first_));
    }
    place(std::move(box));
  }

  // The empty box for no boxes.
  MathBox finish() {
    if (count_ == 0)
      return emptyBox();
    if (count_ == 1)
      return flattenBox(first_);
    extent_.items = makeItemList(std::move(items_));
    return extent_;
  }

 private:
  void place(MathBox&& box) {
    const double width = box.width;
    extent_.height = std::max(extent_.height, box.height);
    extent_.depth = std::max(extent_.depth, box.depth);
    extent_.width += width;
    extent_.italicCorrection = box.italicCorrection;
    appendFlattenedItems(items_, std::move(box), x_, 0);
    x_ += width;
  }

  std::size_t entries_;
  std::size_t count_ = 0;
  MathBox first_;
  MathBox extent_;
  double x_ = 0;
  std::vector<ItemPtr> items_;
};

// A row's items packed and flattened while they are collected: each box as soon as its place
// is known (an atom's class, and so the space before it, waits for the next atom), the items
// packed dropped. What finishRow of all the items, flattened, gives.
class StreamedRow {
 public:
  // entries: about how many items the row will have.
  StreamedRow(const LayoutStyle& style, std::size_t entries)
      : textMode_(style.textMode), row_(entries) {}

  // Packs the items whose places are known, all of them at the end, and drops them.
  void take(RowItems& items, bool end) {
    if (textMode_) {
      for (RowItem& item : items)
        row_.add(std::visit([](auto& i) { return std::move(i.box); }, item));
      items.clear();
      return;
    }
    for (std::size_t k = seen_; k < items.size(); ++k) {
      if (const auto* atom = std::get_if<RowAtom>(&items[k])) {
        lastClass_ = classAfterFirstRule(atom->atomType, lastClass_);
        classes_.push_back(*lastClass_);
      }
    }
    std::size_t packed = 0, atoms = 0;
    for (; packed < items.size(); ++packed) {
      RowItem& item = items[packed];
      if (auto* kern = std::get_if<RowKern>(&item)) {
        row_.add(std::move(kern->box));
      } else if (auto* atom = std::get_if<RowAtom>(&item)) {
        const bool last = atoms + 1 == classes_.size();
        if (last && !end)
          break;
        const AtomType cls =
            finalClass(classes_[atoms], last ? std::nullopt : std::optional(classes_[atoms + 1]));
        ++atoms;
        if (previous_) {
          if (const auto space = spaceBetween(*previous_, cls, atom->style))
            row_.add(spaceBox(*space));
        }
        previous_ = cls;
        row_.add(atomBoxWithCorrection(std::move(*atom)));
      }
    }
    items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(packed));
    classes_.erase(classes_.begin(), classes_.begin() + static_cast<std::ptrdiff_t>(atoms));
    seen_ = items.size();
  }

  MathBox finish() { return row_.finish(); }

 private:
  bool textMode_;
  FlattenedRow row_;
  std::size_t seen_ = 0;  // the items whose classes are in classes_
  // The classes after the first rule of the atoms not yet packed, and of the last atom seen.
  std::vector<AtomType> classes_;
  std::optional<AtomType> lastClass_;
  std::optional<AtomType> previous_;  // the final class of the last atom packed
};

}  // namespace

MathBox layoutFlattenedRow(MathTypesetter& ts, const std::vector<NodePtr>& nodes,
                           const LayoutStyle& style) {
  RowItems items;
  StreamedRow row(style, 2 * nodes.size());
  collectRowItemsStepping(ts, nodes, style, items, [&] { row.take(items, false); });
  row.take(items, true);
  return row.finish();
}

MathBox finishRow(MathTypesetter&, RowItems items, const LayoutStyle& style, bool flattened) {
  if (flattened) {
    std::size_t entries = 0;
    for (const RowItem& item : items) {
      const MathBox& box = rowItemBox(item);
      entries += box.items ? box.items->size() : 0;
    }
    FlattenedRow row(entries);
    giveRowBoxes(items, style, [&](MathBox&& box) { row.add(std::move(box)); });
    return row.finish();
  }
  std::vector<MathBox> boxes;
  boxes.reserve(style.textMode ? items.size() : 2 * items.size());
  giveRowBoxes(items, style, [&](MathBox&& box) { boxes.push_back(std::move(box)); });
  items.clear();  // the atoms' styles and re-layouts go before the boxes are packed
  return boxes.empty() ? emptyBox() : packHorizontal(boxes);
}

std::vector<SpacedAtom> spaceAndPenalize(const RowItems& items, LineBreaking mode) {
  using A = AtomType;
  // 1. Class rules on the atoms (kerns and breaks skipped).
  const std::vector<A> classes = atomClasses(items);

  // 2. Spacing.
  std::vector<SpacedAtom> out;
  out.reserve(items.size() + classes.size());
  bool breakableKerns = false;
  std::size_t atomIndex = 0;
  std::optional<A> previous;
  for (const RowItem& item : items) {
    if (const auto* brk = std::get_if<RowBreak>(&item)) {
      if (out.empty())
        continue;
      SpacedAtom& last = out.back();
      if (brk->breakMaterial)
        last.breakMaterial = brk->breakMaterial;
      if (brk->penalty < 10000) {
        placePenalty(last, brk->penalty);
      } else {
        last.noBreak = true;
      }
    } else if (const auto* kern = std::get_if<RowKern>(&item)) {
      SpacedAtom s;
      s.box = kern->box;
      s.breakPenalty = kern->breakPenalty;
      s.runIndex = kern->runIndex;
      s.discardable = s.stretchable = kern->breakPenalty.has_value();
      breakableKerns = breakableKerns || kern->breakPenalty.has_value();
      out.push_back(std::move(s));
    } else {
      const RowAtom& atom = std::get<RowAtom>(item);
      const A cls = classes[atomIndex++];
      if (previous) {
        if (const auto width = spaceBetween(*previous, cls, atom.style)) {
          SpacedAtom space;
          space.box = spaceBox(*width);
          space.discardable = true;
          out.push_back(std::move(space));
        }
      }
      previous = cls;
      SpacedAtom s;
      s.box = atomBoxWithCorrection(atom);
      s.atomType = cls;
      s.relayout = atom.relayout;
      s.runIndex = atom.runIndex;
      s.sourceText = atom.sourceText;
      s.nestingDelta = atom.nestingDelta;
      out.push_back(std::move(s));
    }
  }
  if (mode == LineBreaking::none) {
    return out;
  }

  // 4. Penalties on the atoms.
  std::vector<std::size_t> atoms;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i].atomType)
      atoms.push_back(i);
  }
  const int bonus = breakableKerns ? 400 : 0;
  std::vector<int> depths(atoms.size());
  int depth = 0;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const int delta = out[atoms[k]].nestingDelta;
    if (delta < 0)
      depth = std::max(0, depth - 1);
    depths[k] = depth;
    if (delta > 0)
      ++depth;
  }
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    SpacedAtom& atom = out[atoms[k]];
    const A cls = *atom.atomType;
    const int base = bonus + 5000 * depths[k];
    const bool hasNext = k + 1 < atoms.size();
    if (cls == A::bin || cls == A::rel) {
      int penalty = base;
      if (cls == A::bin) {
        const std::u16string text = atom.sourceText.value_or(u"");
        penalty += isAdditive(text) ? 300 : isMultiplicative(text) ? 600 : 400;
      }
      if (mode == LineBreaking::tex) {
        if (hasNext && !isOneOf(*out[atoms[k + 1]].atomType, {A::rel, A::close, A::punct})) {
          placePenalty(atom, penalty);
        }
      } else if (k > 0 &&
                 !isOneOf(*out[atoms[k - 1]].atomType, {A::bin, A::rel, A::open, A::punct})) {
        placePenalty(out[atoms[k - 1]], penalty);
      }
      continue;
    }
    if (!hasNext)
      continue;
    const SpacedAtom& next = out[atoms[k + 1]];
    if (cls == A::punct && !isOneOf(*next.atomType, {A::close, A::punct})) {
      placePenalty(atom, base + 500);
    } else if (atom.nestingDelta < 0 && next.nestingDelta > 0) {
      placePenalty(atom, base + 1500);
    }
  }
  // 5. No break where a break command forbade one.
  for (SpacedAtom& s : out) {
    if (s.noBreak)
      s.breakPenalty.reset();
  }
  return out;
}

MathBox packHorizontal(const std::vector<MathBox>& boxes) {
  if (boxes.size() == 1) {
    return boxes.front();
  }
  MathBox out = horizontalExtent(boxes);
  std::size_t entries = 0;
  double x = 0;
  for (const MathBox& box : boxes) {
    entries += translatedEntryCount(box, x, 0);
    x += box.width;
  }
  if (entries == 0)
    return out;
  std::vector<ItemPtr> items;
  items.reserve(entries);
  x = 0;
  for (const MathBox& box : boxes) {
    appendTranslatedItems(items, box, x, 0);
    x += box.width;
  }
  out.items = makeItemList(std::move(items));
  return out;
}

}  // namespace karvex
