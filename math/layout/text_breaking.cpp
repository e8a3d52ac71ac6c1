/*
 * Turns a text group into row items that a line can be broken between. breakTextGroup walks the
 * group's nodes recursively, carrying one style for measuring text and another that is stored on
 * the atoms. Each text node is cut at the positions from lineBreakOpportunities, which decodes the
 * UTF-16 text, gives every code point a class and asks breakPairRule about each neighbouring pair.
 * The words become atoms, with kerns between them and, when justifying, hyphen breaks inside them.
 * sourceOffsetMap and pieceSource tie each piece back to its stretch of the source, and the items
 * are appended in reading order to the caller's list.
 */
#include "math/layout/text_breaking.h"

#include <algorithm>

#include "math/layout/hyphenation.h"
#include "math/layout/layout_style.h"
#include "math/layout/leaf_layouts.h"
#include "math/layout/linebreak_data/line_break_table.h"
#include "math/layout/math_row.h"
#include "math/layout/math_typesetter.h"
#include "math/layout/node_dispatch.h"
#include "math/layout/node_ids.h"
#include "math/layout/row_helpers.h"
#include "math/layout/small_layouts.h"

namespace karvex {

namespace {

using C = LineBreakClass;

template <typename... Classes>
bool isOneOf(C c, Classes... classes) {
  return ((c == classes) || ...);
}
template <typename... Classes>
bool isOneOf(std::optional<C> c, Classes... classes) {
  return c && isOneOf(*c, classes...);
}

// Classes that cannot carry a combining mark: a mark that follows one of them has no base and is
// treated as a letter of its own.
bool isLineEnd(C c) {
  return isOneOf(c, C::BK, C::CR, C::LF, C::NL, C::SP, C::ZW);
}

bool isWhiteSpace(char16_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

bool isAsciiLetter(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool isWordCharacter(char16_t c) {
  return isAsciiLetter(c) || (c >= u'0' && c <= u'9') || c == u'_';
}

struct CodePoint {
  char32_t value;
  int position;
};

// Joins surrogate pairs into one code point but keeps the UTF-16 offset of the first unit, so
// later positions index the original string. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A
// surrogate without its partner passes through as its own value.
std::vector<CodePoint> decode(std::u16string_view text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      out.push_back(
          {0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), static_cast<int>(i)});
      ++i;
    } else {
      out.push_back({c, static_cast<int>(i)});
    }
  }
  return out;
}

}  // namespace

// The table must be sorted by the first code point of each range. upper_bound finds the first
// range that starts after the code point, so the entry before it is the one that holds it. The
// table's first range has to start at 0, or a smaller code point would step in front of the array.
LineBreakClass lineBreakClassOf(char32_t codePoint) {
  const LineBreakRange* end = kLineBreakRanges + kLineBreakRangeCount;
  const LineBreakRange* it =
      std::upper_bound(kLineBreakRanges, end, codePoint,
                       [](char32_t c, const LineBreakRange& range) { return c < range.first; });
  return static_cast<LineBreakClass>((it - 1)->lineBreakClass);
}

// Looks back from just before index, skipping spaces, so that a rule can see through them; none
// when only spaces or nothing precede.
std::optional<LineBreakClass> previousNonSpaceClass(const std::vector<LineBreakClass>& resolved,
                                                    std::size_t index) {
  for (std::size_t k = std::min(index, resolved.size()); k > 0; --k) {
    if (resolved[k - 1] != C::SP)
      return resolved[k - 1];
  }
  return std::nullopt;
}

// Decides on a break between before (b, at i - 1) and after (a, at i). The first rule that matches
// wins, so their order is part of the result: moving a later rule above an earlier one changes the
// outcome for pairs that both cover. R holds classes with marks folded into their base, O the
// classes before that folding.
BreakAction breakPairRule(const std::vector<LineBreakClass>& R,
                          const std::vector<LineBreakClass>& O, std::size_t i, C b, C a, int ri) {
  using enum BreakAction;
  const std::optional<C> P = previousNonSpaceClass(R, i);
  if (b == C::BK)
    return mandatory;
  // CR LF counts as one line end, so this pair has to be tested before the rule that breaks after
  // a lone CR.
  if (b == C::CR && a == C::LF)
    return noBreak;
  if (isOneOf(b, C::CR, C::LF, C::NL))
    return mandatory;
  // No break goes in front of a space or line end; it falls after the spaces instead. In "a b"
  // nothing is allowed at 1, and the break comes at 2.
  if (isOneOf(a, C::BK, C::CR, C::LF, C::NL, C::SP, C::ZW))
    return noBreak;
  if (P == C::ZW)
    return allowed;
  // Reads O because R has already replaced the joiner by the class of its base.
  if (i >= 1 && O[i - 1] == C::ZWJ)
    return noBreak;
  if (b == C::WJ || a == C::WJ || b == C::GL)
    return noBreak;
  if (a == C::GL && !isOneOf(b, C::SP, C::BA, C::HY))
    return noBreak;
  if (isOneOf(a, C::CL, C::CP, C::EX, C::IS, C::SY))
    return noBreak;
  // These rules look through spaces by way of P, so they must come before the rule that allows a
  // break after a space: in "( a" the letter stays with the parenthesis.
  if (P == C::OP || (P == C::QU && a == C::OP) || (isOneOf(P, C::CL, C::CP) && a == C::NS) ||
      (P == C::B2 && a == C::B2))
    return noBreak;
  // From here on b is not a space, so the remaining rules concern directly adjacent characters
  // only.
  if (b == C::SP)
    return allowed;
  if (b == C::QU || a == C::QU)
    return noBreak;
  if (b == C::CB || a == C::CB)
    return allowed;
  if (isOneOf(a, C::BA, C::HY, C::NS) || b == C::BB)
    return noBreak;
  // A hyphen that follows a Hebrew letter keeps the next character too, which takes a look two
  // places back; i > 1 guards that index.
  if (i > 1 && R[i - 2] == C::HL && isOneOf(b, C::HY, C::BA))
    return noBreak;
  if ((b == C::SY && a == C::HL) || a == C::IN)
    return noBreak;
  const bool letter_b = isOneOf(b, C::AL, C::HL);
  const bool letter_a = isOneOf(a, C::AL, C::HL);
  if ((letter_b && a == C::NU) || (b == C::NU && letter_a))
    return noBreak;
  if ((b == C::PR && isOneOf(a, C::ID, C::EB, C::EM)) ||
      (isOneOf(b, C::ID, C::EB, C::EM) && a == C::PO))
    return noBreak;
  if ((isOneOf(b, C::PR, C::PO) && letter_a) || (letter_b && isOneOf(a, C::PR, C::PO)))
    return noBreak;
  // Keeps numbers whole together with their signs, prefixes, suffixes and brackets: "$5" is PR NU
  // and "-4" is HY NU, so neither is split.
  static const std::pair<C, C> kNumberPairs[] = {
      {C::CL, C::PO}, {C::CP, C::PO}, {C::CL, C::PR}, {C::CP, C::PR}, {C::NU, C::PO},
      {C::NU, C::PR}, {C::PO, C::OP}, {C::PO, C::NU}, {C::PR, C::OP}, {C::PR, C::NU},
      {C::HY, C::NU}, {C::IS, C::NU}, {C::NU, C::NU}, {C::SY, C::NU}};
  if (std::find(std::begin(kNumberPairs), std::end(kNumberPairs), std::pair{b, a}) !=
      std::end(kNumberPairs))
    return noBreak;
  if ((b == C::JL && isOneOf(a, C::JL, C::JV, C::H2, C::H3)) ||
      (isOneOf(b, C::JV, C::H2) && isOneOf(a, C::JV, C::JT)) ||
      (isOneOf(b, C::JT, C::H3) && a == C::JT))
    return noBreak;
  const bool korean_b = isOneOf(b, C::JL, C::JV, C::JT, C::H2, C::H3);
  const bool korean_a = isOneOf(a, C::JL, C::JV, C::JT, C::H2, C::H3);
  if ((korean_b && a == C::PO) || (b == C::PR && korean_a))
    return noBreak;
  if (letter_b && letter_a)
    return noBreak;
  if (b == C::IS && letter_a)
    return noBreak;
  if ((isOneOf(b, C::AL, C::HL, C::NU) && a == C::OP) ||
      (b == C::CP && isOneOf(a, C::AL, C::HL, C::NU)))
    return noBreak;
  // Pairs regional indicators into flags. For four in a row ri is 1, 2 and 3 at the three gaps, so
  // only the middle gap may break.
  if (b == C::RI && a == C::RI && ri % 2 == 1)
    return noBreak;
  if (b == C::EB && a == C::EM)
    return noBreak;
  return allowed;
}

// Resolves the classes in one forward pass, then tests every gap between neighbouring code points.
// The second loop starts at 1, so an empty text or a single code point gives no opportunities.
std::vector<LineBreakOpportunity> lineBreakOpportunities(std::u16string_view text) {
  const std::vector<CodePoint> points = decode(text);
  const std::size_t n = points.size();
  std::vector<C> O(n), R(n);
  for (std::size_t i = 0; i < n; ++i) {
    C c = lineBreakClassOf(points[i].value);
    // Classes that the pair rules do not handle are mapped to ones they do: ambiguous, surrogate,
    // unknown and South East Asian characters act as letters, small kana as non-starters.
    if (isOneOf(c, C::AI, C::SG, C::XX, C::SA))
      c = C::AL;
    else if (c == C::CJ)
      c = C::NS;
    O[i] = c;
    const bool mark = isOneOf(c, C::CM, C::ZWJ);
    // A mark takes the resolved class of its predecessor, so a chain of marks passes the base's
    // class along. At the start or after a line end or space it has no base and becomes AL.
    R[i] = !mark ? c : i == 0 || isLineEnd(R[i - 1]) ? C::AL : R[i - 1];
  }
  std::vector<LineBreakOpportunity> out;
  int regional = 0;
  for (std::size_t i = 1; i < n; ++i) {
    regional = R[i - 1] == C::RI ? regional + 1 : 0;
    // A mark that has a base is never separated from it, whatever the pair rules would say about
    // the two equal classes.
    if (isOneOf(O[i], C::CM, C::ZWJ) && !isLineEnd(R[i - 1]))
      continue;
    const BreakAction action = breakPairRule(R, O, i, R[i - 1], R[i], regional);
    if (action != BreakAction::noBreak)
      out.push_back({points[i].position, action == BreakAction::mandatory});
  }
  return out;
}

// The first code point in one of these ranges decides. Spaces, ASCII digits and ASCII punctuation
// lie in none of them and are passed over, so "12 " before a Hebrew word still gives true; a text
// with no deciding code point counts as left to right.
bool firstStrongIsRtl(std::u16string_view text) {
  for (const CodePoint& p : decode(text)) {
    const char32_t c = p.value;
    if ((c >= 0x590 && c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
        (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
        (c >= 0x1E800 && c <= 0x1EFFF))
      return true;
    if ((c < 0x80 && isAsciiLetter(static_cast<char16_t>(c))) || (c >= 0xC0 && c <= 0x24F) ||
        (c >= 0x370 && c <= 0x58F) || (c >= 0x900 && c <= 0x1FFF) || (c >= 0x3040 && c <= 0x9FFF) ||
        (c >= 0xAC00 && c <= 0xD7AF))
      return false;
  }
  return false;
}

// Walks both strings together, i in the typeset text and k in the source. For the text "a–b" from
// the source "a--b" the map is 0, 1, 3 and 4: the dash points at the first hyphen and the last
// entry is the end of the source.
std::optional<std::vector<int>> sourceOffsetMap(std::u16string_view t, std::u16string_view src) {
  const std::size_t n = t.size();
  std::vector<int> r(n + 1);
  if (src == t) {
    for (std::size_t i = 0; i <= n; ++i)
      r[i] = static_cast<int>(i);
    return r;
  }
  const std::size_t size = src.size();
  std::size_t i = 0;
  std::size_t k = 0;
  while (i < n) {
    // The source ran out while typeset text remains, so there is no alignment.
    if (k >= size)
      return std::nullopt;
    const char16_t c = src[k];
    if (c == t[i]) {
      r[i] = static_cast<int>(k);
      ++i;
      ++k;
      continue;
    }
    const std::size_t start = k;
    // A command stands for the typeset character at i. Its name is a run of letters with the
    // spaces after it, or else one single character.
    if (c == u'\\') {
      std::size_t l = k + 1;
      if (l < size && isAsciiLetter(src[l])) {
        while (l < size && isAsciiLetter(src[l]))
          ++l;
        while (l < size && src[l] == u' ')
          ++l;
      } else if (l < size) {
        ++l;
      }
      if (l < size && src[l] == u'{') {
        // A closed argument of at most three characters is consumed with the command; a longer or
        // unclosed one is left, and its brace is skipped on the next round.
        const std::size_t q = src.find(u'}', l);
        k = q == std::u16string_view::npos || q - l > 4 ? l : q + 1;
      } else {
        k = l;
        // The letter under an accent belongs to the command: for \'e giving é, k moves past the e,
        // and é maps to the backslash.
        if (l < size && src[l] != t[i] && isAsciiLetter(src[l]))
          k = l + 1;
      }
    } else if (c == u'-' || c == u'`' || c == u'\'') {
      // A run of hyphens or quotes that did not match literally was joined into one typeset
      // character, so the whole run is consumed.
      while (k < size && src[k] == c)
        ++k;
    } else if (c == u'~') {
      // Braces and spaces without a counterpart in the text are skipped without using up a typeset
      // character, hence the continue further down.
      ++k;
    } else if (c == u'{' || c == u'}' || c == u' ') {
      ++k;
      continue;
    } else {
      return std::nullopt;
    }
    r[i] = static_cast<int>(start);
    std::size_t next = i + 1;
    // One construct may yield several typeset units. Those that follow share its start until one
    // matches the source again or is a space or word character, which should find a place of its
    // own.
    while (next < n) {
      if ((k < size && src[k] == t[next]) || isWhiteSpace(t[next]) || isWordCharacter(t[next]))
        break;
      r[next] = static_cast<int>(start);
      ++next;
    }
    i = next;
  }
  r[n] = static_cast<int>(size);
  return r;
}

// With a span starting at 10 and the map 0, 1, 3, 4, the piece [1, 3) gets the span 11 to 14.
// Offsets outside the map fall back to the whole node.
ItemSource pieceSource(const ItemSource& nodeSource, const std::optional<std::vector<int>>& map,
                       int a, int b) {
  if (!map || a < 0 || b < a || static_cast<std::size_t>(b) >= map->size())
    return nodeSource;
  const int start = nodeSource.span.start;
  return nodeSource.withSpan(SourceSpan{start + (*map)[a], start + (*map)[b]});
}

namespace {

// The words of one text node in the text style: pieces, hyphen breaks and breakable spaces.
void appendTextWords(MathTypesetter& typesetter, const TextNode& text, const LayoutStyle& textStyle,
                     const LayoutStyle& atomStyle, RowItems& items) {
  const TextFontSpec& font = textStyle.font;
  const double em = styleEm(textStyle);
  TextMeasurer& measurer = typesetter.measurer();
  // Measured at font size 1, so it is multiplied by em where the kern is made.
  const double spaceWidth = measurer.measureTextCached(u" ", font).width;
  const std::u16string& sourceText = typesetter.parseResult().source.normalizedText;
  const auto atomOf = [&](MathBox box, std::optional<int> run) {
    RowAtom atom;
    atom.box = std::move(box);
    atom.atomType = AtomType::ord;
    atom.style = atomStyle;
    atom.runIndex = run;
    items.push_back(std::move(atom));
  };
  const std::u16string& t = text.text;
  std::optional<int> run;
  // One number serves the whole node: all its atoms and kerns carry it, and left-to-right text has
  // none.
  if (firstStrongIsRtl(t))
    run = ++typesetter.runCounter;
  // Cut positions with both ends added, so neighbours bound a segment: "ab cd" gives 0, 3, 5 and
  // the segments "ab " and "cd". Mandatory and allowed breaks are cut alike.
  std::vector<int> cuts{0};
  for (const LineBreakOpportunity& o : lineBreakOpportunities(t))
    cuts.push_back(o.position);
  cuts.push_back(static_cast<int>(t.size()));
  const SourceSpan span = text.span;
  // A span that does not fit the source leaves src empty; a non-empty text then gets no map and
  // its pieces keep the node's whole source.
  const bool inside = span.start >= 0 && span.start <= span.end &&
                      static_cast<std::size_t>(span.end) <= sourceText.size();
  const std::u16string_view src =
      inside ? std::u16string_view(sourceText).substr(span.start, span.end - span.start)
             : std::u16string_view();
  const std::optional<std::vector<int>> map = sourceOffsetMap(t, src);
  const ItemSource nodeSource = sourceOfNode(typesetter, text);
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int segStart = cuts[k];
    const std::u16string_view seg = std::u16string_view(t).substr(segStart, cuts[k + 1] - segStart);
    std::size_t kept = seg.size();
    while (kept > 0 && isWhiteSpace(seg[kept - 1]))
      --kept;
    const std::u16string_view w = seg.substr(0, kept);
    if (!w.empty()) {
      std::vector<int> pieceCuts{0};
      // Only the first run of ASCII letters in a word is hyphenated, and only in justified
      // left-to-right text. The points count from the start of that run, so a is added: point 2 in
      // "(table" becomes cut 3.
      if (typesetter.justify && !run) {
        std::size_t a = 0;
        while (a < w.size() && !isAsciiLetter(w[a]))
          ++a;
        std::size_t b = a;
        while (b < w.size() && isAsciiLetter(w[b]))
          ++b;
        if (b > a) {
          for (const int p : hyphenationPoints(w.substr(a, b - a)))
            pieceCuts.push_back(static_cast<int>(a) + p);
        }
      }
      pieceCuts.push_back(static_cast<int>(w.size()));
      for (std::size_t p = 0; p + 1 < pieceCuts.size(); ++p) {
        const int a = pieceCuts[p];
        const int b = pieceCuts[p + 1];
        const ItemSource source = pieceSource(nodeSource, map, segStart + a, segStart + b);
        // The break goes between two pieces, so the first has none before it. The hyphen takes the
        // source of the piece that follows.
        if (p > 0) {
          const MathBox hyphen = boxTextRun(typesetter, u"-", font, textStyle, source,
                                            measurer.measureTextCached(u"-", font));
          items.push_back(RowBreak{300, emptyBox(), annotateBox(hyphen, textStyle.color)});
        }
        const std::u16string piece(w.substr(a, b - a));
        const MathBox box = boxTextRun(typesetter, piece, font, textStyle, source,
                                       measurer.measureTextCached(piece, font));
        atomOf(annotateBox(box, textStyle.color), run);
      }
    }
    if (kept < seg.size()) {
      // The trailing spaces are merged into one kern as wide as all of them together.
      items.push_back(
          RowKern{spaceBox(spaceWidth * em * static_cast<double>(seg.size() - kept)), 100, run});
    } else if (k + 2 < cuts.size()) {
      // A break without a space, as after the hyphen of "well-known", needs an item of zero width
      // to break at. The last segment gets none, since nothing of this node follows it.
      items.push_back(RowKern{emptyBox(), 50, run});
    }
  }
}

// An empty atom that bounds inline math, so that its first and last atoms are spaced and
// classed as at the ends of a formula of their own.
RowAtom mathBoundary(AtomType type, const LayoutStyle& style) {
  RowAtom atom;
  atom.box = emptyBox();
  atom.atomType = type;
  atom.style = style;
  return atom;
}

// The children of a text group in the text style. Text is cut into words; nested groups,
// font and colour switches are broken inside with their own style; inline math gives the
// atoms of a math row, so that it breaks as one; anything else is one atom.
void appendTextChildren(MathTypesetter& typesetter, const std::vector<NodePtr>& children,
                        const LayoutStyle& textStyle, const LayoutStyle& atomStyle,
                        RowItems& items) {
  NodeDepthGuard depth(typesetter);
  // Unpacks a row that is the body of a command or group. Passed on as a child, an unbraced row
  // would be taken for inline math below. A null body adds nothing.
  const auto body = [&](const NodePtr& node, const LayoutStyle& bodyStyle) {
    if (const auto* row = dynamic_cast<const RowNode*>(node.get()))
      appendTextChildren(typesetter, row->items, bodyStyle, atomStyle, items);
    else if (node)
      appendTextChildren(typesetter, {node}, bodyStyle, atomStyle, items);
  };
  for (const NodePtr& child : children) {
    if (!child)
      continue;
    if (const auto* text = dynamic_cast<const TextNode*>(child.get())) {
      appendTextWords(typesetter, *text, textStyle, atomStyle, items);
    } else if (const auto* font = dynamic_cast<const FontNode*>(child.get())) {
      body(font->body, applyFontCommand(typesetter, textStyle, font->font));
    } else if (const auto* color = dynamic_cast<const ColorNode*>(child.get())) {
      body(color->body, copyLayoutStyle(textStyle, {.color = color->color}));
    } else if (const auto* group = dynamic_cast<const TextGroupNode*>(child.get())) {
      body(group->body, textStyle);
    } else if (const auto* size = dynamic_cast<const SizeNode*>(child.get())) {
      const std::optional<double> factor = sizeFactorOfIndex(size->size);
      // A size index without a factor leaves the current text style in force.
      body(size->body, factor ? copyLayoutStyle(textStyle, {.size = *factor}) : textStyle);
    } else if (const auto* styled = dynamic_cast<const StyleNode*>(child.get())) {
      // The row declared in this condition stays in scope for the next branch, which therefore
      // sees only rows without braces: inline math.
      body(styled->body, textStyle);
    } else if (const auto* row = dynamic_cast<const RowNode*>(child.get()); row && row->braced) {
      body(child, textStyle);
    } else if (row) {
      const LayoutStyle math =
          copyLayoutStyle(textStyle, {.style = MathStyle::text, .textMode = false});
      items.push_back(mathBoundary(AtomType::open, math));
      collectRowItems(typesetter, row->items, math, items);
      items.push_back(mathBoundary(AtomType::close, math));
    } else {
      // Laid out in the nested text style, but the atom records the outer style, as the word atoms
      // do.
      RowAtom atom;
      atom.box = layoutTextModeNode(typesetter, *child, textStyle);
      atom.style = atomStyle;
      items.push_back(std::move(atom));
    }
  }
}

}  // namespace

// The items are measured in the text style derived from style, while style itself is what the
// atoms carry. A group without a body appends nothing.
void breakTextGroup(MathTypesetter& typesetter, const TextGroupNode& node, const LayoutStyle& style,
                    RowItems& items) {
  if (node.body)
    appendTextChildren(typesetter, node.body->items, textGroupStyle(style), style, items);
}

}  // namespace karvex
