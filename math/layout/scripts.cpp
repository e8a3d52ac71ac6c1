/*
 * Places superscripts, subscripts and prescripts around a base. layoutScripts sends operators with
 * limits and braces to their own stacked layouts; for other bases it merges leading primes into
 * the base, lays out the scripts, settles their vertical shifts and only then their horizontal
 * places, since the corner kerns depend on the final shifts. Those kerns pass from
 * scriptCornerKern through mathKernValue to tables read from the font, which a static cache keeps
 * for each font table and glyph.
 */
#include "math/layout/scripts.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/math_alphabets.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_cast.h"
#include "math/layout/small_layouts.h"
#include "math/layout/symbol_layout.h"

namespace karvex {

// An explicit mode decides before the operator's own default; displayLimits ignores that default
// and asks only for display style.
bool usesLimits(const OpNode& op, const LayoutStyle& style) {
  switch (op.limitsMode) {
    case LimitsMode::limits:
      return true;
    case LimitsMode::noLimits:
      return false;
    case LimitsMode::displayLimits:
      return style.style == MathStyle::display;
    default:
      return op.defaultLimits && style.style == MathStyle::display;
  }
}

// The command must match too, so a U+2032 carrying no command is set as an ordinary superscript.
bool isPrimeSymbol(const MathNode& node) {
  const auto* symbol = nodeAs<SymbolNode>(&node);
  return symbol && symbol->text == u"\u2032" &&
         (symbol->command == u"'" || symbol->command == u"\\prime");
}

MathBox layoutLimitsOperator(MathTypesetter& ts, const ScriptsNode& node, const OpNode& op,
                             const LayoutStyle& style) {
  const MathBox o = layoutOperator(ts, op, style);
  std::optional<MathBox> upper, lower;
  if (node.sup)
    upper = layoutNodeAsRow(ts, *node.sup, labelStyleAbove(style));
  if (node.sub)
    lower = layoutNodeAsRow(ts, *node.sub, subscriptStyle(style));
  const MathBox s = attachLimits(o, upper, lower, style, op.isSymbol ? o.italicCorrection : 0);
  // Limits wider than the operator stick out by h on each side, and a negative space takes that
  // back on the sides named. With an operator 1 wide and a stack 3 wide, h is 1, and "lr" brings
  // the total back to 1.
  if (op.smashSide && s.width > o.width) {
    const double h = (s.width - o.width) / 2;
    std::vector<MathBox> parts;
    if (op.smashSide->find(u'l') != std::u16string::npos)
      parts.push_back(spaceBox(-h));
    parts.push_back(s);
    if (op.smashSide->find(u'r') != std::u16string::npos)
      parts.push_back(spaceBox(-h));
    return packHorizontal(parts);
  }
  return s;
}

// Heights must ascend, and there is one more kern than heights. With heights 100 and 300, y = 99
// takes the first kern, y = 100 the second and y = 300 the last. An empty table gives 0.
std::int32_t kernAtHeight(const MathKernTable& table, double y) {
  for (std::size_t i = 0; i < table.heights.size(); ++i) {
    if (y < table.heights[i])
      return table.kerns[i];
  }
  return table.kerns.empty() ? 0 : table.kerns.back();
}

MathKernTable readMathKern(const MathTableInfo& info, std::int64_t t) {
  const FontByteReader& reader = info.reader();
  const int n = reader.readFontUint16(t);
  MathKernTable table;
  for (int i = 0; i < n; ++i) {
    table.heights.push_back(info.readMathValueRecord(t + 2 + 4 * i, t));
  }
  // This loop runs to n inclusive for the extra kern above the top height. For n = 2 the heights
  // start at t + 2 and t + 6, the kerns at t + 10, t + 14 and t + 18.
  for (int i = 0; i <= n; ++i) {
    table.kerns.push_back(info.readMathValueRecord(t + 2 + 4 * n + 4 * i, t));
  }
  return table;
}

const MathKernInfo* mathKernInfoOf(MathFontFace& face, std::uint32_t glyph) {
  // The returned pointers lead into this cache; growth of an unordered_map does not move its
  // elements, so they survive later insertions. Glyphs without kern data are not stored and take
  // the record lookup each time.
  static std::unordered_map<const MathTableInfo*, std::unordered_map<std::uint32_t, MathKernInfo>>
      cache;
  MathTableInfo& info = face.mathTable();
  auto& perFace = cache[&info];
  if (const auto it = perFace.find(glyph); it != perFace.end())
    return &it->second;
  const auto& records = info.mathKernInfoOffsets();
  const auto record = records.find(glyph);
  if (record == records.end() || !info.mathGlyphInfoOffset())
    return nullptr;
  const FontByteReader& reader = info.reader();
  const std::int64_t glyphInfo = *info.mathGlyphInfoOffset();
  const std::int64_t k = glyphInfo + reader.readFontUint16(glyphInfo + 6);
  MathKernInfo kerns;
  for (int corner = 0; corner < 4; ++corner) {
    // Offset 0 means that the corner has no table; it stays unset and mathKernValue returns 0 for
    // it. The loop order must match the values of MathKernCorner, which serve as the index there.
    const int offset = reader.readFontUint16(record->second + 2 * corner);
    if (offset != 0)
      kerns.corners[corner] = readMathKern(info, k + offset);
  }
  return &perFace.emplace(glyph, std::move(kerns)).first->second;
}

double mathKernValue(MathFontFace& face, std::uint32_t glyph, MathKernCorner corner,
                     double height) {
  const MathKernInfo* info = mathKernInfoOf(face, glyph);
  if (!info)
    return 0;
  const auto& table = info->corners[static_cast<int>(corner)];
  if (!table)
    return 0;
  // The height arrives in ems and the table is in font units, so it is converted on the way in and
  // the kern on the way out: 0.4 em at 1000 units per em is looked up as 400.
  return face.fontUnitsToEm(kernAtHeight(*table, height * face.unitsPerEm()));
}

double scriptCornerKern(MathTypesetter& ts, const SymbolNode& base, MathKernCorner corner,
                        const LayoutStyle& style, double height) {
  if (base.text.empty())
    return 0;
  const char32_t c = firstCodePoint(base.text);
  const MathVariant variant =
      style.alphabet ? variantForCommand(*style.alphabet, c) : defaultVariant(c);
  const std::uint32_t g = faceGlyphId(ts.face(), styledCodePoint(c, variant));
  if (g == 0)
    return 0;
  const double e = styleEm(style);
  // The height is divided by the em of the style and the kern multiplied by it, because the font
  // data knows only the unscaled size: 0.35 at an em of 0.7 is looked up at 0.5.
  return mathKernValue(ts.face(), g, corner, height / e) * e;
}

RowAtom layoutScripts(MathTypesetter& ts, const ScriptsNode& node, const LayoutStyle& style,
                      const std::optional<MathBox>& baseBox) {
  // A ready base box replaces the node's base entirely: b stays null, so the atom is ordinary and
  // gets no symbol or operator corrections.
  const MathNode* b = baseBox ? nullptr : node.base.get();
  RowAtom atom;
  atom.style = style;
  const auto* op = nodeAs<OpNode>(b);
  if (op && usesLimits(*op, style) && !node.preSub && !node.preSup) {
    atom.box = layoutLimitsOperator(ts, node, *op, style);
    atom.atomType = AtomType::op;
    return atom;
  }
  if (const auto* brace = nodeAs<BraceNode>(b)) {
    atom.box = layoutStretchStack(ts, node, *brace, style);
    atom.atomType = AtomType::op;
    return atom;
  }
  atom.atomType = b ? spacingClassOfNode(ts, *b) : AtomType::ord;
  const auto* symbol = nodeAs<SymbolNode>(b);
  MathBox base = baseBox  ? *baseBox
                 : !b     ? emptyBox()
                 : symbol ? layoutSymbol(ts, *symbol, style)
                          : layoutNodeAsRow(ts, *b, style);
  const bool symbolBase = symbol != nullptr;
  const bool opSymbol = op && op->isSymbol;
  const bool italicBase = symbolBase || opSymbol;
  // Read before primes are packed, because base is replaced by the packed box further down while
  // the later shifts still need the symbol's own correction.
  const double delta = base.italicCorrection;

  // Primes join the base at its size.
  NodePtr p = node.sup;
  bool primesMerged = false;
  if (p && isPrimeSymbol(*p)) {
    // A lone prime is wrapped in a row so that the code below handles it like a prime at the head
    // of a longer superscript.
    auto row = std::make_shared<RowNode>();
    row->span = p->span;
    row->items.push_back(p);
    p = row;
  }
  if (const auto* row = nodeAs<RowNode>(p.get());
      row && !row->items.empty() && row->items.front() && isPrimeSymbol(*row->items.front())) {
    std::size_t count = 0;
    // Counts only the leading primes. For a prime followed by 2, count is 1: the prime joins the
    // base and the 2 remains as the superscript.
    while (count < row->items.size() && row->items[count] && isPrimeSymbol(*row->items[count])) {
      ++count;
    }
    const std::vector<NodePtr> primes(row->items.begin(),
                                      row->items.begin() + static_cast<std::ptrdiff_t>(count));
    std::vector<MathBox> parts{base};
    if (italicBase)
      parts.push_back(spaceBox(delta));
    parts.push_back(layoutRow(ts, primes, style));
    base = packHorizontal(parts);
    if (count < row->items.size()) {
      auto rest = std::make_shared<RowNode>();
      rest->span = row->span;
      rest->items.assign(row->items.begin() + static_cast<std::ptrdiff_t>(count), row->items.end());
      p = rest;
    } else {
      p = nullptr;
    }
    primesMerged = true;
  } else if (p != node.sup) {
    p = node.sup;
  }

  const LayoutStyle supStyle = labelStyleAbove(style);
  const LayoutStyle subStyle = subscriptStyle(style);
  const auto layout = [&](const NodePtr& n, const LayoutStyle& s) -> std::optional<MathBox> {
    if (!n)
      return std::nullopt;
    return layoutNodeAsRow(ts, *n, s);
  };
  std::optional<MathBox> up = layout(p, supStyle);
  std::optional<MathBox> down = layout(node.sub, subStyle);
  std::optional<MathBox> preUp = layout(node.preSup, supStyle);
  std::optional<MathBox> preDown = layout(node.preSub, subStyle);

  const bool characterBase = symbolBase && !primesMerged;
  double u = 0, v = 0;
  // A single character starts from zero shifts, while a composed base ties them to its edges: a
  // height of 2 with a drop limit of 0.4 raises the superscript by at least 1.6.
  if (!characterBase) {
    u = std::max(0.0, base.height - mathConstant(style, "superscriptBaselineDropMax"));
    v = std::max(0.0, base.depth + mathConstant(style, "subscriptBaselineDropMin"));
  }
  const bool hasSup = up || preUp;
  const bool hasSub = down || preDown;
  const auto extent = [](const std::optional<MathBox>& a, const std::optional<MathBox>& b,
                         double MathBox::*field) {
    return std::max(a ? (*a).*field : 0.0, b ? (*b).*field : 0.0);
  };
  const double supDepth = extent(up, preUp, &MathBox::depth);
  const double subHeight = extent(down, preDown, &MathBox::height);
  if (hasSup) {
    u = std::max(
        u, mathConstant(style, style.cramped ? "superscriptShiftUpCramped" : "superscriptShiftUp"));
    u = std::max(u, supDepth + mathConstant(style, "superscriptBottomMin"));
  }
  if (hasSub) {
    v = std::max(v, mathConstant(style, "subscriptShiftDown"));
    // The limit on the subscript's top applies only when it stands alone; with a superscript the
    // gap rule below takes over.
    if (!hasSup)
      v = std::max(v, subHeight - mathConstant(style, "subscriptTopMax"));
  }
  if (hasSup && hasSub) {
    const double gapMin = mathConstant(style, "subSuperscriptGapMin");
    // The bottom of the superscript minus the top of the subscript. With u = 0.4, supDepth = 0.1,
    // subHeight = 0.5 and v = 0.2 the gap is 0, so a minimum of 0.2 lowers the subscript to v =
    // 0.4.
    const double gap = (u - supDepth) - (subHeight - v);
    if (gap < gapMin)
      v += gapMin - gap;
    const double psi = mathConstant(style, "superscriptBottomMaxWithSubscript") - (u - supDepth);
    // Moves both scripts up by the same amount, which leaves the gap as it was.
    if (psi > 0) {
      u += psi;
      v -= psi;
    }
  }
  const double afterScript = mathConstant(style, "spaceAfterScript");
  // The parts are moved into their places: items only they hold are not copied.
  std::vector<BoxPlacement> placements;
  placements.reserve(4);
  double x = 0;
  if (preUp || preDown) {
    const double w = std::max(preUp ? preUp->width : 0.0, preDown ? preDown->width : 0.0);
    if (preUp) {
      // Prescripts are aligned at their right edge, next to the base. The offset is worked out
      // before the box is moved from, since its width is read here.
      const double dx = w - preUp->width;
      placements.push_back({std::move(*preUp), -u, dx});
    }
    if (preDown) {
      const double dx = w - preDown->width;
      placements.push_back({std::move(*preDown), v, dx});
    }
    x = w + afterScript;
  }
  // Must be read before base is moved into the list on the next step.
  const double x1 = x + base.width;
  placements.push_back({std::move(base), 0, x});
  double right = x1;
  if (up) {
    // The superscript clears the slant of a symbol base. Merged primes already have that space in
    // front of them, so it is not added twice.
    const double i = symbolBase && !primesMerged ? delta : 0;
    const double k =
        symbolBase ? scriptCornerKern(ts, *symbol, MathKernCorner::topRight, style, u) : 0;
    right = std::max(x1, x1 + i + k + up->width);
    placements.push_back({std::move(*up), -u, x1 + i + k});
  }
  if (down) {
    // For a symbol operator the subscript moves left by the italic correction instead, tucking in
    // under the slant.
    const double j = opSymbol ? delta : 0;
    const double k =
        symbolBase ? scriptCornerKern(ts, *symbol, MathKernCorner::bottomRight, style, -v) : 0;
    right = std::max(right, x1 - j + k + down->width);
    placements.push_back({std::move(*down), v, x1 - j + k});
  }
  // Prescripts alone add no space on the right; theirs was added between them and the base.
  if (up || down)
    right += afterScript;
  atom.box = overlayBoxes(std::move(placements), right);
  return atom;
}

}  // namespace karvex
