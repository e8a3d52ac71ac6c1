/*
 * Helper steps for laying out a row of math nodes: they gather neighbouring characters into runs,
 * rewrite radical characters as root nodes, class CJK punctuation, derive styles from font
 * commands, and size spaces and fractions. The run helpers split the work: numberRunEnd only finds
 * where a digit run stops, while layoutScriptRun lays its run out, appends it and returns the
 * index to go on from. Refusals are ordinary results here: nullopt, a null node or an unchanged
 * index tells the caller that the special case does not apply. The only typesetter state changed
 * directly is the group counter, which each number run advances.
 */
#include "math/layout/row_helpers.h"

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_cast.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/symbol_layout.h"
#include "math/parser/symbol_table.h"

namespace karvex {

// Changes only the items from first on, so a caller can note the size of the list, append a nested
// group and mark just that group. Atom and kern boxes are replaced by their annotated result; an
// item of another kind keeps its place untouched.
void annotateRowItems(MathTypesetter&, RowItems& items, std::size_t first,
                      const std::optional<std::u16string>& className,
                      const std::optional<std::u16string>& link) {
  for (std::size_t i = first; i < items.size(); ++i) {
    if (auto* atom = std::get_if<RowAtom>(&items[i])) {
      atom->box = annotateBox(atom->box, std::nullopt, className, link);
    } else if (auto* kern = std::get_if<RowKern>(&items[i])) {
      kern->box = annotateBox(kern->box, std::nullopt, className, link);
    }
  }
}

// Looks up each name of the list and multiplies the factors found; a name not in the map counts as
// 1. With factors 2 for "a" and 0.5 for "b", the value "a x b" gives 2 * 0.5 = 1.
double classSizeFactor(const MathTypesetter& ts, const std::u16string& value) {
  const auto& scales = ts.options().classScales;
  if (scales.empty())
    return 1;
  double product = 1;
  std::size_t start = 0;
  // The bound includes value.size(), where substr still yields an empty string, so an empty value
  // or a trailing blank costs one harmless lookup of the empty name. After the last name, start
  // becomes size + 1 and the loop ends.
  while (start <= value.size()) {
    std::size_t end = value.find(u' ', start);
    if (end == std::u16string::npos)
      end = value.size();
    const auto it = scales.find(value.substr(start, end - start));
    if (it != scales.end())
      product *= it->second;
    start = end + 1;
  }
  return product;
}

std::optional<char32_t> mapCjkPunctuation(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) {
    // Full-width Latin letters lie inside the shifted range but are not punctuation, so they are
    // turned away before the subtraction below.
    if ((c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A))
      return std::nullopt;
    // The asterisk and the hyphen are caught before the shift, which would give the ASCII
    // characters 0x2A and 0x2D instead of the math operators.
    if (c == 0xFF0A)
      return 0x2217;
    if (c == 0xFF0D)
      return 0x2212;
    // Full-width forms keep ASCII order, so one constant offset serves them: 0xFF0B - 0xFEE0 =
    // 0x2B, the plus sign. Full-width digits pass through here too, 0xFF11 becoming 0x31.
    return c - 0xFEE0;
  }
  static constexpr std::pair<char32_t, char32_t> kTable[] = {
      {0x3001, U','},   {0x3002, U'.'},   {0x3008, 0x27E8}, {0x3009, 0x27E9}, {0x300A, 0x27EA},
      {0x300B, 0x27EB}, {0x300C, 0x231C}, {0x300D, 0x231F}, {0x3010, 0x3016}, {0x3011, 0x3017},
      {0x3014, 0x2997}, {0x3015, 0x2998}, {0x3018, 0x27EC}, {0x3019, 0x27ED}, {0x301A, 0x27E6},
      {0x301B, 0x27E7}, {0xFF5F, 0x2985}, {0xFF60, 0x2986}, {0xFFE2, 0x00AC}, {0xFFE4, 0x00A6},
      {0xFFE8, 0x2502}, {0xFFE9, 0x2190}, {0xFFEA, 0x2191}, {0xFFEB, 0x2192}, {0xFFEC, 0x2193}};
  for (const auto& [from, to] : kTable) {
    if (from == c)
      return to;
  }
  return std::nullopt;
}

// The class is chosen from the mapped character, so each bracket target in the table of
// mapCjkPunctuation needs a case here; without one it falls to the general character lookup at the
// end.
std::optional<AtomType> ideographicAtomClass(char32_t c) {
  const std::optional<char32_t> mapped = mapCjkPunctuation(c);
  if (!mapped)
    return std::nullopt;
  const char32_t m = *mapped;
  switch (m) {
    case 0x2190:
    case 0x2191:
    case 0x2192:
    case 0x2193:
      return AtomType::rel;
    case 0x2212:
    case 0x2217:
      return AtomType::bin;
    case 0x231C:
    case 0x27E6:
    case 0x27E8:
    case 0x27EA:
    case 0x27EC:
    case 0x2985:
    case 0x2997:
    case 0x3016:
      return AtomType::open;
    case 0x231F:
    case 0x27E7:
    case 0x27E9:
    case 0x27EB:
    case 0x27ED:
    case 0x2986:
    case 0x2998:
    case 0x3017:
      return AtomType::close;
    default:
      break;
  }
  // This tests the original character, not the mapped one: 0xFF0C also maps to a comma, but it
  // goes on to the general lookup below.
  if (c == 0x3001 || c == 0x3002)
    return AtomType::punct;
  return atomTypeOfCharacter(textOfCodePoint(m));
}

AtomType atomClassOfSymbol(const SymbolNode& node) {
  // Only an ordinary symbol typed as a character is reclassified; an explicit class or a command
  // wins. The test reads one UTF-16 unit, so surrogate halves pass it as well, but characters
  // beyond the 16-bit range match no mapping and keep their own class.
  if (node.atom != AtomType::ord || node.command || node.text.empty() ||
      node.text.front() <= 0x2FFF) {
    return node.atom;
  }
  return ideographicAtomClass(firstCodePoint(node.text)).value_or(node.atom);
}

namespace {

const SymbolNode* plainSymbol(const MathNode* node) {
  const auto* symbol = nodeAs<SymbolNode>(node);
  return symbol && !symbol->command ? symbol : nullptr;
}

bool isDigitNode(const MathNode* node) {
  const SymbolNode* s = plainSymbol(node);
  return s && s->text.size() == 1 && s->text[0] >= u'0' && s->text[0] <= u'9';
}

}  // namespace

bool isNumberSeparator(const MathNode& node) {
  const SymbolNode* s = plainSymbol(&node);
  return s && (s->text == u"." || s->text == u"," || s->text == u"\u066B" || s->text == u"\u066C");
}

// A separator is taken only when a digit follows at once. For the nodes 1 , 2 3 . the result is
// start + 4: the comma joins the run and the final point stays outside. In 1 , , 2 the run stops
// after the first digit.
std::size_t numberRunEnd(const MathTypesetter&, const std::vector<NodePtr>& nodes,
                         std::size_t start) {
  if (start >= nodes.size() || !isDigitNode(nodes[start].get()))
    return start;
  std::size_t k = start + 1;
  while (k < nodes.size()) {
    if (isDigitNode(nodes[k].get())) {
      ++k;
    } else if (nodes[k] && isNumberSeparator(*nodes[k]) && k + 1 < nodes.size() &&
               isDigitNode(nodes[k + 1].get())) {
      // Steps over the separator and the digit already checked behind it, so a run can never end
      // on a separator.
      k += 2;
    } else {
      break;
    }
  }
  return k;
}

MathBox layoutNumberRun(MathTypesetter& ts, const std::vector<const SymbolNode*>& nodes,
                        const LayoutStyle& style) {
  // The number is taken once and kept in a local, so every digit box of this run gets the same
  // group and the next run gets another.
  const int group = ++ts.groupCounter;
  std::vector<MathBox> boxes;
  boxes.reserve(nodes.size());
  for (const SymbolNode* node : nodes)
    boxes.push_back(layoutSymbol(ts, *node, style));
  return packHorizontalWithGroup(std::move(boxes), group);
}

// The results are labels to be compared for equality, with 0 meaning that no run is needed. The
// tests climb through the code points and each relies on the ones above having returned, so their
// order must be kept.
int writingSystemOf(char32_t c) {
  if (c <= 0x05AF)
    return 0;
  if (c <= 0x05FF)
    return 1;
  if (c <= 0x06FF) {
    // Punctuation and digits inside this block get 0, which keeps them out of the runs of the
    // letters around them.
    if (c == 0x060C || c == 0x061B || c == 0x061F || (c >= 0x0660 && c <= 0x066D) ||
        (c >= 0x06F0 && c <= 0x06F9)) {
      return 0;
    }
    return 2;
  }
  if (c <= 0x074F)
    return 3;
  if (c <= 0x077F)
    return 2;
  if (c <= 0x07BF)
    return 4;
  if (c <= 0x07FF)
    return 5;
  if (c <= 0x086F)
    return 6;
  if (c <= 0x08FF)
    return 2;
  if (c <= 0x0D7F) {
    // The blocks from 0x0900 to 0x0D7F are 128 code points each and share one inner layout, with
    // digits at offsets 0x66 to 0x6F. 0x0985 lies 0x85 = 133 above the start, so it gets 16 + 1 =
    // 17, while the digit 0x0967 gets 0. The last block reaches 24, just below the 25 used next.
    const char32_t offset = (c - 0x0900) % 128;
    if (offset >= 0x66 && offset <= 0x6F)
      return 0;
    return 16 + static_cast<int>((c - 0x0900) / 128);
  }
  if (c <= 0x0DFF)
    return 25;
  if (c <= 0x0E7F)
    return 32;
  if (c <= 0x0EFF)
    return 33;
  if (c <= 0x0FFF)
    return 34;
  if (c <= 0x109F)
    return 35;
  if (c <= 0x177F)
    return 0;
  if (c <= 0x17FF)
    return 36;
  if (c <= 0x18AF)
    return 37;
  if (c <= 0xA7FF)
    return 0;
  if (c <= 0xAAFF)
    return 38;
  // Presentation forms return the same number as the base letters of their script, so both can
  // stand in one run.
  if (c >= 0xFB1D && c <= 0xFB4F)
    return 1;
  if ((c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFE))
    return 2;
  return 0;
}

int writingSystemOfNode(const MathNode& node) {
  const SymbolNode* s = plainSymbol(&node);
  if (!s || s->text.empty())
    return 0;
  return writingSystemOf(firstCodePoint(s->text));
}

// The caller must pass a non-empty range, start < end, holding nothing but symbol nodes: the first
// and last nodes are read unchecked and the text loop casts without a test.
std::size_t layoutScriptRun(MathTypesetter& ts, const std::vector<NodePtr>& nodes,
                            std::size_t start, std::size_t end, const LayoutStyle& style,
                            RowItems& items) {
  if (end < nodes.size()) {
    const auto* scripts = nodeAs<ScriptsNode>(nodes[end].get());
    // A scripts node right after the run joins it when its base belongs to the same writing
    // system, so that base is not set apart from its word. Nodes with prescripts are left out,
    // because the merged node carries over only sub and sup.
    if (scripts && !scripts->preSub && !scripts->preSup && scripts->base &&
        writingSystemOfNode(*scripts->base) == writingSystemOfNode(*nodes[start])) {
      auto base = std::make_shared<RowNode>();
      base->items.assign(nodes.begin() + static_cast<std::ptrdiff_t>(start),
                         nodes.begin() + static_cast<std::ptrdiff_t>(end));
      base->items.push_back(scripts->base);
      base->span = mergeSourceSpans(nodes[start]->span, scripts->base->span);
      // A fresh node is built and the parsed one stays unchanged; the script subtrees are shared,
      // not copied. With start 3 and end 5, nodes 3 and 4 plus the base of node 5 form the new
      // base, and 6 is returned since node 5 is used up.
      auto merged = std::make_shared<ScriptsNode>();
      merged->base = base;
      merged->sub = scripts->sub;
      merged->sup = scripts->sup;
      merged->span = mergeSourceSpans(nodes[start]->span, scripts->span);
      appendNodeItems(ts, *merged, style, items);
      return end + 1;
    }
  }
  std::u16string text;
  for (std::size_t k = start; k < end; ++k) {
    text += static_cast<const SymbolNode&>(*nodes[k]).text;
  }
  ItemSource source;
  source.span = SourceSpan{nodes[start]->span.start, nodes[end - 1]->span.end};
  RowAtom atom;
  atom.box = textRunBox(ts, text, style.font, style, source);
  atom.style = style;
  items.push_back(std::move(atom));
  return end;
}

// Returns null when nothing that could stand under a root follows: no node, an operator, relation,
// punctuation or closing symbol, a break, a cell colour or a space. The sign must have non-empty
// text, as its first unit is read directly.
NodePtr radicalSignToNode(const SymbolNode& sign, const NodePtr& next) {
  if (!next)
    return nullptr;
  if (const auto* symbol = nodeAs<SymbolNode>(next.get())) {
    if (symbol->atom == AtomType::bin || symbol->atom == AtomType::rel ||
        symbol->atom == AtomType::punct || symbol->atom == AtomType::close) {
      return nullptr;
    }
  }
  if (nodeAs<BreakNode>(next.get()) || nodeAs<NewlineNode>(next.get()) ||
      nodeAs<CellColorNode>(next.get()) || nodeAs<SpaceNode>(next.get())) {
    return nullptr;
  }
  RowPtr index;
  const char16_t kind = sign.text.front();
  // The plain root sign leaves the index null. 0x221B gets the index 3 and any other sign gets 4,
  // so callers should pass only the three radical characters.
  if (kind != 0x221A) {
    auto digit = std::make_shared<SymbolNode>();
    digit->span = sign.span;
    digit->text = kind == 0x221B ? u"3" : u"4";
    auto row = std::make_shared<RowNode>();
    row->span = sign.span;
    row->items.push_back(std::move(digit));
    index = std::move(row);
  }
  const auto* scripts = nodeAs<ScriptsNode>(next.get());
  // The root covers just the base and the scripts move outside it: a root sign before x with
  // superscript 2 becomes the root of x, squared. With prescripts the whole scripts node goes
  // under the root instead.
  if (scripts && scripts->base && !scripts->preSub && !scripts->preSup) {
    auto root = std::make_shared<SqrtNode>();
    root->body = scripts->base;
    root->index = index;
    root->span = mergeSourceSpans(sign.span, scripts->base->span);
    auto out = std::make_shared<ScriptsNode>();
    out->base = std::move(root);
    out->sub = scripts->sub;
    out->sup = scripts->sup;
    out->span = mergeSourceSpans(sign.span, scripts->span);
    return out;
  }
  auto root = std::make_shared<SqrtNode>();
  root->body = next;
  root->index = index;
  root->span = mergeSourceSpans(sign.span, next->span);
  return root;
}

// Each test asks whether a change is present, not whether it is true, so bold = false switches
// bold off while an absent field keeps the old value.
TextFontSpec copyTextFontSpec(const TextFontSpec& spec, const TextFontChanges& c) {
  TextFontSpec out = spec;
  if (c.family)
    out.family = *c.family;
  if (c.bold)
    out.bold = *c.bold;
  if (c.italic)
    out.italic = *c.italic;
  if (c.smallCaps)
    out.smallCaps = *c.smallCaps;
  if (c.slanted)
    out.slanted = *c.slanted;
  return out;
}

// The text commands change only the font. Every other name, known or not, reaches the end and
// becomes the alphabet of the style.
LayoutStyle applyFontCommand(MathTypesetter&, const LayoutStyle& style,
                             const std::u16string& name) {
  const TextFontSpec& f = style.font;
  const auto withFont = [&](const TextFontChanges& changes) {
    return copyLayoutStyle(style, {.font = copyTextFontSpec(f, changes)});
  };
  if (name == u"textrm")
    return withFont({.family = TextFamily::roman});
  if (name == u"textsf")
    return withFont({.family = TextFamily::sans});
  if (name == u"texttt")
    return withFont({.family = TextFamily::mono});
  if (name == u"textbf")
    return withFont({.bold = true});
  if (name == u"textmd")
    return withFont({.bold = false});
  // Italic and slanted exclude each other, so each command that sets one clears the other.
  if (name == u"textit")
    return withFont({.italic = true, .slanted = false});
  if (name == u"textsl")
    return withFont({.italic = false, .slanted = true});
  if (name == u"textup")
    return withFont({.italic = false, .slanted = false});
  if (name == u"textsc")
    return withFont({.smallCaps = true});
  if (name == u"textnormal")
    return copyLayoutStyle(style, {.font = TextFontSpec{}});
  // Emphasis toggles: inside italic text it turns upright.
  if (name == u"emph")
    return withFont({.italic = !f.italic});
  TextFontSpec font = f;
  if (name == u"mathbf" || name == u"boldsymbol" || name == u"pmb") {
    font.bold = true;
  } else if (name == u"mathit") {
    font.italic = true;
  } else if (name == u"mathsf") {
    font.family = TextFamily::sans;
  } else if (name == u"mathtt") {
    font.family = TextFamily::mono;
  }
  return copyLayoutStyle(style, {.alphabet = name, .font = font});
}

MathBox layoutSpace(MathTypesetter& ts, const SpaceNode& node, const LayoutStyle& style) {
  const std::u16string command = node.command.value_or(u"");
  if (command == u"\\vspace") {
    return emptyBox();
  }
  if (command == u"\\dotfill" || command == u"\\hrulefill" || command == u"\\upbracefill" ||
      command == u"\\downbracefill" || command == u"\\hdotsfor") {
    return layoutFillAtNaturalWidth(ts, node, style);
  }
  double width = 0;
  if (node.kind == SpaceKind::interword || node.kind == SpaceKind::nonBreaking) {
    MathFontFace& face = ts.face();
    const std::uint32_t space = faceGlyphId(face, 0x20);
    // A font without a space glyph reports glyph 0, and a third of an em stands in for its
    // advance. Both values are in ems until styleEm scales them to the style.
    const double advance = space ? face.cachedGlyphMetrics(space).advance : 0.3333;
    // A space of another kind with no amount keeps the width 0.
    width = advance * styleEm(style);
  } else if (node.amount) {
    width = dimensionToEm(style, *node.amount);
  }
  return spaceBox(width);
}

MathBox layoutFillAtNaturalWidth(MathTypesetter& ts, const SpaceNode& node,
                                 const LayoutStyle& style) {
  const NodePtr fill = expandFillCommand(node, 2, style);
  return layoutNodeAsRow(ts, *fill, style);
}

// Lays both parts out again so that they can break within the given width, then hands the finished
// boxes to layoutFraction. A missing part stays nullopt.
MathBox relayoutFraction(MathTypesetter& ts, const FracNode& node, const LayoutStyle& style,
                         double width) {
  const LayoutStyle s1 =
      node.style ? copyLayoutStyle(style, {.style = *node.style, .cramped = false}) : style;
  // Parts of a continued fraction stay in display style instead of shrinking with each level; the
  // denominator is cramped as well.
  const LayoutStyle numeratorStyle = node.continued
                                         ? copyLayoutStyle(s1, {.style = MathStyle::display})
                                         : fractionNumeratorStyle(s1);
  const LayoutStyle denominatorStyle =
      node.continued ? copyLayoutStyle(s1, {.style = MathStyle::display, .cramped = true})
                     : fractionDenominatorStyle(s1);
  // Both parts get the width less 0.24 em: a width of 10 at an em of 1 leaves 9.76 for the lines.
  const double w = width - 0.24 * styleEm(s1);
  std::optional<MathBox> numerator, denominator;
  if (node.numerator)
    numerator = layoutBreakableGroup(ts, *node.numerator, numeratorStyle, w);
  if (node.denominator) {
    denominator = layoutBreakableGroup(ts, *node.denominator, denominatorStyle, w);
  }
  return layoutFraction(ts, node, style, numerator, denominator);
}

}  // namespace karvex
