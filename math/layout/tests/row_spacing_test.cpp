/*
 * Checks how a row of math atoms is turned into spaced, breakable items and then into one packed
 * box. Most tests hand-build rows of blank atoms one em wide, so that class and style alone decide
 * the result, and print what spaceAndPenalize returns as a short string to compare. The later
 * tests take that function's output, packed by packHorizontal, as the reference for finishRow, and
 * finishRow in turn as the reference for layoutFlattenedRow. An error in spaceAndPenalize can
 * therefore pass the packing tests, and the string tests before them have to catch it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "layout_test_support.h"
#include "math/layout/layout_style.h"
#include "math/layout/math_row.h"

namespace karvex {
namespace {

using namespace karvex::testing;
using A = AtomType;

LayoutStyle styleOf(MathStyle s) {
  LayoutStyle style;
  style.face = &defaultMathFontFace();
  style.style = s;
  return style;
}

// The source text is set only when one is given, since an operator's text can change its break
// penalty. The delta is +1 on an opening atom and -1 on a closing one, which is how a row tells
// how deeply its later atoms are nested.
RowAtom atom(A type, const std::u16string& text = u"", MathStyle s = MathStyle::display,
             int delta = 0) {
  RowAtom a;
  a.box = spaceBox(1);
  a.atomType = type;
  a.style = styleOf(s);
  if (!text.empty())
    a.sourceText = text;
  a.nestingDelta = delta;
  return a;
}

// The widths of the spaced items, atoms written as their class letter.
std::string shape(const std::vector<SpacedAtom>& items, double em) {
  // A space is told from an atom by its missing atomType. Its width is written in mu, 18 to the
  // em, and rounded: a width of 4/18 at em 1 gives "4mu". A script space only comes out whole when
  // em is the script scale.
  std::string out;
  for (const SpacedAtom& s : items) {
    if (!out.empty())
      out += ' ';
    if (s.atomType) {
      // Indexed by the numeric value of AtomType, so the names have to keep the order of that
      // enum.
      static const char* kNames[] = {"ord", "op", "bin", "rel", "open", "close", "punct", "inner"};
      out += kNames[static_cast<int>(*s.atomType)];
    } else {
      out += std::to_string(static_cast<int>(std::lround(s.box.width * 18 / em))) + "mu";
    }
  }
  return out;
}

TEST(RowSpacing, ClassRulesAndSpacesByStyle) {
  struct Case {
    const char* name;
    RowItems items;
    const char* expected;
    double em = 1;  // the spaces in mu of this em
  };
  const MathStyle script = MathStyle::script;
  // One em wide, so it prints as 18mu. Neither optional is set, which makes it a space that offers
  // no line break.
  RowKern quad{spaceBox(1), std::nullopt, std::nullopt};
  // A bin atom only stays bin between two operands: first, last, after an open or rel, or before a
  // close it counts as ord and loses its 4mu. In script style the spaces around bin and after
  // punct vanish while the 3mu after op stays, measured in the smaller em. A kern does not hide
  // its neighbours from each other, so ord and rel still get their 5mu beside the quad.
  const Case cases[] = {
      {"a+b display", {atom(A::ord), atom(A::bin, u"+"), atom(A::ord)}, "ord 4mu bin 4mu ord"},
      {"a+b script",
       {atom(A::ord, u"", script), atom(A::bin, u"+", script), atom(A::ord, u"", script)},
       "ord bin ord"},
      {"leading +", {atom(A::bin, u"+"), atom(A::ord)}, "ord ord"},
      {"+ after (", {atom(A::open), atom(A::bin, u"+"), atom(A::ord)}, "open ord ord"},
      {"+ after =",
       {atom(A::ord), atom(A::rel), atom(A::bin, u"+"), atom(A::ord)},
       "ord 5mu rel 5mu ord ord"},
      {"trailing +", {atom(A::ord), atom(A::bin, u"+")}, "ord ord"},
      {"+ before )", {atom(A::ord), atom(A::bin, u"+"), atom(A::close)}, "ord ord close"},
      {"f(x)", {atom(A::ord), atom(A::open), atom(A::ord), atom(A::close)}, "ord open ord close"},
      {"a,b", {atom(A::ord), atom(A::punct), atom(A::ord)}, "ord punct 3mu ord"},
      {"a,b script",
       {atom(A::ord, u"", script), atom(A::punct, u"", script), atom(A::ord, u"", script)},
       "ord punct ord"},
      {"op in script",
       {atom(A::op, u"", script), atom(A::ord, u"", script)},
       "op 3mu ord",
       rawMathConstant(defaultMathFontFace(), "scriptPercentScaleDown")},
      {"kern before rel",
       {atom(A::ord), quad, atom(A::rel), atom(A::ord)},
       "ord 18mu 5mu rel 5mu ord"},
      {"inner", {atom(A::inner), atom(A::op), atom(A::inner)}, "inner 3mu op 3mu inner"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With line breaking off, only the classes and widths are under test here; the penalties have
    // tests of their own.
    EXPECT_EQ(shape(spaceAndPenalize(c.items, LineBreaking::none), c.em), c.expected);
  }
}

TEST(RowSpacing, SpaceTableIsTeXs) {
  // Rows left, columns right: ord op bin rel open close punct inner.
  const int expected[8][8] = {{0, 1, -2, -3, 0, 0, 0, -1},     {1, 1, 0, -3, 0, 0, 0, -1},
                              {-2, -2, 0, 0, -2, 0, 0, -2},    {-3, -3, 0, 0, -3, 0, 0, -3},
                              {0, 0, 0, 0, 0, 0, 0, 0},        {0, 1, -2, -3, 0, 0, 0, -1},
                              {-1, -1, 0, -1, -1, -1, -1, -1}, {-1, 1, -2, -3, -1, 0, -1, -1}};
  // The size of a code picks the space, 1, 2 and 3 for 3, 4 and 5 mu, and a minus sign marks a
  // space that script styles drop. So ord before op is 1 and keeps its 3mu in script, while ord
  // before bin is -2 and gives 4mu in display only. The casts need AtomType to number its classes
  // from 0 to 7 in the table's order.
  for (int l = 0; l < 8; ++l) {
    for (int r = 0; r < 8; ++r) {
      EXPECT_EQ(interAtomSpaceCode(static_cast<A>(l), static_cast<A>(r)), expected[l][r])
          << l << " " << r;
    }
  }
}

// The penalties of the atoms in order ("-" for none).
std::string penalties(const std::vector<SpacedAtom>& items) {
  std::string out;
  for (const SpacedAtom& s : items) {
    // Spaces are passed over, so the penalty of a breakable kern does not show in this string and
    // has to be checked on the item itself.
    if (!s.atomType)
      continue;
    if (!out.empty())
      out += ' ';
    out += s.breakPenalty ? std::to_string(*s.breakPenalty) : "-";
  }
  return out;
}

TEST(RowSpacing, BreakPenalties) {
  const RowItems abc = {atom(A::ord), atom(A::rel, u"="), atom(A::ord), atom(A::bin, u"+"),
                        atom(A::ord)};
  // A penalty sits on the atom after which the line may break. The automatic and display modes
  // break before an operator, so the 0 for = is on the first atom and the 300 for + on the third.
  // The tex mode breaks after it, which moves both numbers one place right, onto the operators.
  EXPECT_EQ(penalties(spaceAndPenalize(abc, LineBreaking::auto_)), "0 - 300 - -");
  EXPECT_EQ(penalties(spaceAndPenalize(abc, LineBreaking::display)), "0 - 300 - -");
  EXPECT_EQ(penalties(spaceAndPenalize(abc, LineBreaking::tex)), "- 0 - 300 -");
  EXPECT_EQ(penalties(spaceAndPenalize(abc, LineBreaking::none)), "- - - - -");

  // The operator's text matters: the multiplication sign costs 600, and a bin atom without text
  // costs 400, against 300 for the plus above.
  const RowItems times = {atom(A::ord), atom(A::bin, u"\u00D7"), atom(A::ord), atom(A::bin),
                          atom(A::ord)};
  EXPECT_EQ(penalties(spaceAndPenalize(times, LineBreaking::auto_)), "600 - 400 - -");

  const RowItems nested = {atom(A::open, u"(", MathStyle::display, 1), atom(A::ord),
                           atom(A::bin, u"+"), atom(A::ord),
                           atom(A::close, u")", MathStyle::display, -1)};
  // One open level adds 5000 to the 300 of the plus. The break before the closing atom is not
  // offered at all.
  EXPECT_EQ(penalties(spaceAndPenalize(nested, LineBreaking::auto_)), "- 5300 - - -");

  // A breakable space raises operator and punctuation penalties by 400.
  RowItems spaced = abc;
  // Put at index 1, right after the first atom, which is where withKern[1] finds it again below.
  spaced.insert(spaced.begin() + 1, RowKern{spaceBox(0.3), 100, std::nullopt});
  const auto withKern = spaceAndPenalize(spaced, LineBreaking::auto_);
  // Both operators go up, from 0 to 400 and from 300 to 700, although the kern stands beside the
  // first one only: one breakable space affects the whole row.
  EXPECT_EQ(penalties(withKern), "400 - 700 - -");
  EXPECT_TRUE(withKern[1].discardable && withKern[1].stretchable);
  EXPECT_EQ(withKern[1].breakPenalty, 100);

  // ) ( breaks at 1500; a comma before an atom at 500.
  const RowItems pairs = {atom(A::close, u")", MathStyle::display, -1),
                          atom(A::open, u"(", MathStyle::display, 1), atom(A::ord),
                          atom(A::punct, u","), atom(A::ord)};
  // The comma's 5500 is its 500 plus 5000 for the parenthesis still open. The closing atom that
  // comes first has no partner, yet it does not take the depth below zero, or the opening one
  // would only bring it back to zero and the comma would cost 500.
  EXPECT_EQ(penalties(spaceAndPenalize(pairs, LineBreaking::auto_)), "1500 - - 5500 -");
}

TEST(RowSpacing, BreakCommands) {
  const MathBox hyphen = spaceBox(0.3);
  // \nolinebreak after a removes the break before = as well.
  const RowItems noBreak = {atom(A::ord), RowBreak{10000, emptyBox(), std::nullopt},
                            atom(A::rel, u"="), atom(A::ord)};
  // As in TeX, a penalty of 10000 forbids a break. Without this command the first atom would carry
  // the 0 of a break before the relation.
  const auto kept = spaceAndPenalize(noBreak, LineBreaking::auto_);
  EXPECT_EQ(penalties(kept), "- - -");
  EXPECT_TRUE(kept[0].noBreak);
  // A break first in the row is dropped; one after an atom lowers its penalty and brings its
  // break material.
  const RowItems explicitBreaks = {RowBreak{-10000, emptyBox(), std::nullopt}, atom(A::ord),
                                   RowBreak{50, emptyBox(), hyphen}, atom(A::ord)};
  const auto broken = spaceAndPenalize(explicitBreaks, LineBreaking::auto_);
  // The breaks themselves leave no items behind, only the two atoms. The indexing below depends on
  // this count.
  ASSERT_EQ(broken.size(), 2u);
  // Two neighbouring ord atoms offer no break of their own, so the 50 comes from the command
  // alone.
  EXPECT_EQ(penalties(broken), "50 -");
  ASSERT_TRUE(broken[0].breakMaterial);
  EXPECT_DOUBLE_EQ(broken[0].breakMaterial->width, 0.3);
}

TEST(RowSpacing, ItalicCorrectionWidensSymbols) {
  RowAtom letter = atom(A::ord);
  letter.symbol = true;
  letter.box.italicCorrection = 0.1;
  letter.box.skew = 0.2;
  const auto items = spaceAndPenalize({letter}, LineBreaking::none);
  // The correction is added to the advance, 1 + 0.1, and the skew is cleared. With the symbol flag
  // off, the same box keeps its width of 1.
  EXPECT_DOUBLE_EQ(items[0].box.width, 1.1);
  EXPECT_EQ(items[0].box.skew, 0);
  letter.symbol = false;
  EXPECT_DOUBLE_EQ(spaceAndPenalize({letter}, LineBreaking::none)[0].box.width, 1);
}

// A row's finished box is its spaced boxes packed: the same size and every item in the same
// place, for rows of kerns, breaks, every class, script styles and italic corrections.
TEST(RowSpacing, FinishedRowsPackTheirSpacedBoxes) {
  // Each box holds the same glyph twice, at x 0 and 0.5, so an item that is shifted wrongly or
  // twice shows up by its position. The symbol flag follows from a positive correction, because
  // only symbols are widened by it.
  const auto glyphAtom = [](A type, MathStyle s = MathStyle::display, double correction = 0) {
    RowAtom a = atom(type, type == A::bin ? u"+" : u"", s);
    auto g = std::make_shared<GlyphItem>();
    g->face = &defaultMathFontFace();
    g->glyph = gid('x');
    g->y = 0.125;
    a.box.height = 0.5;
    a.box.depth = 0.25;
    a.box.italicCorrection = correction;
    a.symbol = correction > 0;
    a.box.items = makeItemList({g, g->translate(0.5, 0)});
    return a;
  };
  const RowKern kern{spaceBox(0.3), std::nullopt, std::nullopt};
  const RowKern breakable{spaceBox(0.2), 100, std::nullopt};
  const RowBreak brk{50, emptyBox(), spaceBox(0.4)};
  const MathStyle script = MathStyle::script;
  // A function and not a plain list, because every call builds new glyphs. A row given up to
  // finishRow then shares nothing with the rows that are kept for comparison.
  const auto makeRows = [&]() -> std::vector<RowItems> {
    return {
        {},
        {brk},
        {kern},
        {glyphAtom(A::ord)},
        {glyphAtom(A::ord), glyphAtom(A::bin), glyphAtom(A::ord), glyphAtom(A::rel), kern,
         glyphAtom(A::open), glyphAtom(A::punct), glyphAtom(A::close), glyphAtom(A::inner)},
        {glyphAtom(A::bin), brk, glyphAtom(A::op), glyphAtom(A::bin), glyphAtom(A::rel)},
        {glyphAtom(A::ord, script), glyphAtom(A::bin, script), glyphAtom(A::op, script), breakable,
         glyphAtom(A::ord, script)},
        {glyphAtom(A::ord, MathStyle::display, 0.1), glyphAtom(A::ord, MathStyle::display, 0.1),
         brk, glyphAtom(A::punct, MathStyle::text, 0.2)},
    };
  };
  const std::vector<RowItems> rows = makeRows();
  LayoutRun run(u"x");
  const LayoutStyle style = styleOf(MathStyle::display);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::vector<MathBox> boxes;
    for (const SpacedAtom& s : spaceAndPenalize(rows[r], LineBreaking::none))
      boxes.push_back(s.box);
    // The reference is built the long way, space first and pack afterwards, with an empty row
    // standing for the empty box.
    const MathBox expected = flattenBox(boxes.empty() ? emptyBox() : packHorizontal(boxes));
    // Packed and flattened, from rows kept (shared) and from rows given up (their own items
    // moved in place).
    for (const bool flattened : {false, true}) {
      for (const bool givenUp : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "row " << r << (flattened ? " flattened" : "")
                                          << (givenUp ? " given up" : ""));
        // The vector from makeRows ends with this statement, so given is then the only holder of
        // that row. In the other case rows still holds the row as well, and its items must not be
        // moved.
        RowItems given = givenUp ? std::move(makeRows()[r]) : rows[r];
        const MathBox got = flattenBox(finishRow(run.ts(), std::move(given), style, flattened));
        // Compared without a tolerance: even a different rounding along the faster path counts as
        // a failure.
        EXPECT_EQ(got.width, expected.width);
        EXPECT_EQ(got.height, expected.height);
        EXPECT_EQ(got.depth, expected.depth);
        EXPECT_EQ(got.italicCorrection, expected.italicCorrection);
        ASSERT_EQ(got.itemList().size(), expected.itemList().size());
        for (std::size_t k = 0; k < got.itemList().size(); ++k) {
          const auto& a = static_cast<const GlyphItem&>(*got.itemList()[k]);
          const auto& b = static_cast<const GlyphItem&>(*expected.itemList()[k]);
          EXPECT_EQ(a.x, b.x) << "item " << k;
          EXPECT_EQ(a.y, b.y) << "item " << k;
        }
      }
    }
  }
  // The kept rows' items stay where they were made.
  for (const RowItems& row : rows) {
    for (const RowItem& item : row) {
      const auto& glyphs = rowItemBox(item).itemList();
      // Glyph k was made at 0.5 * k, so any other place means that a layout above wrote into items
      // it did not own.
      for (std::size_t k = 0; k < glyphs.size(); ++k)
        EXPECT_EQ(static_cast<const GlyphItem&>(*glyphs[k]).x, 0.5 * static_cast<double>(k));
    }
  }
}

// A formula's line packed as its items come gives what its items collected and then packed
// give: the class rules reach across the atoms packed already, kerns wait behind an atom.
TEST(RowSpacing, RowsPackedAsTheyComeMatchRowsPackedWhole) {
  const std::u16string sources[] = {u"",
                                    u"+",
                                    u"a",
                                    u"-a+b",
                                    u"a+",
                                    u"a+=b",
                                    u"a+,b",
                                    u"a+)b",
                                    u"(+a",
                                    u"a\\,+\\;b",
                                    u"x_{1}+x_{12}+x_{123}+x_{12345}",
                                    u"\\left(a+b\\right)+c",
                                    u"12+3.5-\\sqrt{2}",
                                    u"a+\\text{ab}+",
                                    u"\\color{red}{+a}+b",
                                    u"\\href{u}{a+}b",
                                    u"f'(x)=\\frac{1}{x}",
                                    u"\\alpha\\beta\\sum_{k}k!\\,\\mathrm{d}x"};
  // The two paths are most likely to part where a later atom changes an earlier one. In "a+" the
  // plus turns into ord only when the row ends, and in "a+)b" only when the parenthesis arrives,
  // by which time the atoms before it may be packed already.
  for (std::size_t f = 0; f < std::size(sources); ++f) {
    SCOPED_TRACE(::testing::Message() << "formula " << f);
    LayoutRun run(sources[f]);
    const RowPtr& root = run.result->root;
    ASSERT_TRUE(root);
    const LayoutStyle& style = run.ts().baseStyle();
    RowItems items;
    collectRowItems(run.ts(), root->items, style, items);
    // The items are collected first and handed over whole, which makes this the reference for the
    // direct path on the next line.
    const MathBox expected = flattenBox(finishRow(run.ts(), std::move(items), style));
    const MathBox got = layoutFlattenedRow(run.ts(), root->items, style);
    EXPECT_EQ(got.text(), expected.text());
    EXPECT_EQ(got.italicCorrection, expected.italicCorrection);
    EXPECT_EQ(got.skew, expected.skew);
    ASSERT_EQ(got.itemList().size(), expected.itemList().size());
    for (std::size_t k = 0; k < got.itemList().size(); ++k) {
      const DisplayItem& a = *got.itemList()[k];
      const DisplayItem& b = *expected.itemList()[k];
      // The kinds have to agree before the two items can be compared any further. The source spans
      // are checked too, so that packing early cannot lose an item's place in the formula.
      ASSERT_EQ(a.kind(), b.kind()) << "item " << k;
      EXPECT_EQ(itemAcross(a), itemAcross(b)) << "item " << k;
      EXPECT_EQ(a.source.span, b.source.span) << "item " << k;
    }
  }
}

TEST(RowSpacing, PackHorizontal) {
  EXPECT_EQ(packHorizontal({}).text(), emptyBox().text());
  MathBox low = spaceBox(1);
  // A negative depth means that the box ends above the baseline. Alone it keeps its -0.5, but in a
  // row of two the depth does not go below 0.
  low.depth = -0.5;
  low.italicCorrection = 0.25;
  EXPECT_DOUBLE_EQ(packHorizontal({low}).depth, -0.5);
  const MathBox two = packHorizontal({low, low});
  EXPECT_DOUBLE_EQ(two.width, 2);
  EXPECT_EQ(two.depth, 0);
  // The correction of a single box is passed on, not the sum, which would be 0.5.
  EXPECT_DOUBLE_EQ(two.italicCorrection, 0.25);
}

}  // namespace
}  // namespace karvex
